// One frame of the pool, a ripple under the pointer then a step and a render of
// a 300 x 200 surface, with TWave and with the line-by-line reference of the
// recurrence, in the same run. Prints the ratio at the end (target >= 4).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "bench/common/ratio.h"
#include "bench/ripple/wave_reference.h"
#include "platform/graphics/graphics.h"
#include "ripple/wave_eng.h"

namespace lvx {
namespace {

constexpr int32_t kWidth = 300, kHeight = 200;

// A pool picture like a real one: bands of colour to refract, opaque inside
// and a soft translucent rim.
std::unique_ptr<TGPBitmap> PoolPicture() {
  auto bmp = std::make_unique<TGPBitmap>(kWidth, kHeight);
  TBitmapData data;
  bmp->LockBits(TGPRect{0, 0, kWidth, kHeight}, ImageLockModeWrite, PixelFormat32bppARGB, data);
  for (int32_t y = 0; y < kHeight; ++y)
    for (int32_t x = 0; x < kWidth; ++x) {
      uint8_t* p = data.Scan0 + y * data.Stride + x * 4;
      const int32_t edge = std::min(std::min(x, kWidth - 1 - x), std::min(y, kHeight - 1 - y));
      p[0] = static_cast<uint8_t>(160 + 90 * std::sin(x * 0.11));
      p[1] = static_cast<uint8_t>(100 + 80 * std::sin((x + y) * 0.07));
      p[2] = static_cast<uint8_t>(((x / 12 + y / 12) % 2) * 120);
      p[3] = static_cast<uint8_t>(edge >= 8 ? 255 : 40 + edge * 26);
    }
  bmp->UnlockBits(data);
  return bmp;
}

// The same disturbance for both: a rain of blobs, then some steps, so the
// surface is busy everywhere as under a moving pointer in rain.
template <typename W>
void Disturb(W& wave) {
  uint32_t seed = 2024;
  for (int i = 0; i < 60; ++i) {
    seed = seed * 1664525u + 1013904223u;
    wave.HeightBlob(static_cast<int32_t>(seed % kWidth), static_cast<int32_t>((seed >> 12) % kHeight), 2000, 2);
    wave.CalcStep();
  }
}

template <typename W>
void Frame(W& wave, int64_t i) {
  const auto x = static_cast<int32_t>(i * 7 % kWidth), y = static_cast<int32_t>(i * 3 % kHeight);
  wave.HeightBlob(x, y, 500, 5);
  wave.CalcStep();
  wave.ApplyMaskToBmp();
}

void BM_PoolFrame_TWave(benchmark::State& state) {
  TGraphicsStartup graphics;
  auto picture = PoolPicture();
  TWave wave;
  wave.SetSourceBitmap(picture->CloneBitmap());
  wave.SetDestBitmap(picture->CloneBitmap());
  wave.Init();
  Disturb(wave);
  int64_t i = 0;
  for (auto _ : state) Frame(wave, i++);
  benchmark::DoNotOptimize(wave.HeightAt(kWidth / 2, kHeight / 2));
}
BENCHMARK(BM_PoolFrame_TWave)->Unit(benchmark::kMicrosecond);

void BM_PoolFrame_Reference(benchmark::State& state) {
  TGraphicsStartup graphics;
  auto picture = PoolPicture();
  auto source = picture->CloneBitmap(), dest = picture->CloneBitmap();
  reference::TReferenceWave wave(source.get(), dest.get());
  wave.Init();
  Disturb(wave);
  int64_t i = 0;
  for (auto _ : state) Frame(wave, i++);
  benchmark::DoNotOptimize(wave.HeightAt(0, kWidth / 2, kHeight / 2));
}
BENCHMARK(BM_PoolFrame_Reference)->Unit(benchmark::kMicrosecond);

// The step and the render apart, to see where the time goes.
void BM_CalcStep_TWave(benchmark::State& state) {
  TGraphicsStartup graphics;
  auto picture = PoolPicture();
  TWave wave;
  wave.SetSourceBitmap(picture->CloneBitmap());
  wave.SetDestBitmap(picture->CloneBitmap());
  wave.Init();
  Disturb(wave);
  for (auto _ : state) wave.CalcStep();
}
BENCHMARK(BM_CalcStep_TWave)->Unit(benchmark::kMicrosecond);

void BM_ApplyMask_TWave(benchmark::State& state) {
  TGraphicsStartup graphics;
  auto picture = PoolPicture();
  TWave wave;
  wave.SetSourceBitmap(picture->CloneBitmap());
  wave.SetDestBitmap(picture->CloneBitmap());
  wave.Init();
  Disturb(wave);
  for (auto _ : state) wave.ApplyMaskToBmp();
}
BENCHMARK(BM_ApplyMask_TWave)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace lvx

int main(int argc, char** argv) {
  return lvx::bench::RunWithRatios(argc, argv, [](const lvx::bench::TRatioReporter& r) {
    r.PrintRatio("pool frame 300 x 200, reference / TWave", "BM_PoolFrame_Reference", "BM_PoolFrame_TWave", ">= 4");
  });
}
