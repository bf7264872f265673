// One frame of each demo scene, composed by the splash's own ComposeFrame and
// pushed to its window on the headless display, against the frame's floor: the
// pixel work no splash can avoid, one copy of the background into a frame-size
// buffer and one copy of that frame into the push buffer (the opacity of the
// shown splash is 255, so folding it in is a plain copy). The pool scene runs
// its water as LVXDemoPool does; its target is on the composition with the
// water's own step left out, which is printed on its own.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "bench/common/ratio.h"
#include "bench/splash/scenes.h"
#include "ripple/wave_eng.h"

namespace lvx::bench {
namespace {

void BM_Compose(benchmark::State& state, TScene scene) {
  TSceneState st = MakeScene(scene, true);
  TLumivex* s = st.Splash.get();
  const int32_t w = static_cast<int32_t>(s->Background()->GetWidth());
  const int32_t h = static_cast<int32_t>(s->Background()->GetHeight());
  // Warm up: the first frames make caches and, in the pool, the water.
  for (int i = 0; i < 3; ++i) Frame(*s, st.SectionTime);
  int64_t frame = 0;
  for (auto _ : state) {
    if (st.Pool) {
      // The pointer circles through the pool, stirring the water.
      const double a = static_cast<double>(frame) * 0.05;
      st.Pool->MouseMove(s, TShiftState{}, static_cast<int32_t>(w / 2 + 60 * std::cos(a)),
                         static_cast<int32_t>(h / 2 - 20 + 30 * std::sin(a)));
    }
    Frame(*s, st.SectionTime);
    ++frame;
  }
  state.SetLabel(std::to_string(w) + " x " + std::to_string(h));
}
BENCHMARK_CAPTURE(BM_Compose, Full, TScene::Full)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Compose, Tarvo, TScene::Tarvo)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Compose, Pool, TScene::Pool)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Compose, Marlo, TScene::Marlo)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Compose, Magic, TScene::Magic)->Unit(benchmark::kMicrosecond);

// The pool scene with what its water's own step costs left out: the hook
// draws a picture of the pool's size at the pool's place, another one in
// each frame (two alternate), as the water does once it has moved. The water
// moves colours and keeps its picture's alpha (its mask): the second picture
// is the first with red and blue swapped. What the composition costs a host
// that redraws one area in every frame.
void BM_ComposePoolPicture(benchmark::State& state) {
  TSceneState st = MakeScene(TScene::Pool, true);
  TLumivex* s = st.Splash.get();
  std::shared_ptr<TGPBitmap> pictures[2] = {TGPBitmap::FromFile(DataPath("LVXDemoPool", "Splashbg.png")),
                                            TGPBitmap::FromFile(DataPath("LVXDemoPool", "Splashbg.png"))};
  const int32_t pw = static_cast<int32_t>(pictures[0]->GetWidth()), ph = static_cast<int32_t>(pictures[0]->GetHeight());
  {
    uint8_t* pixels = pictures[1]->PremultipliedData();
    for (int32_t y = 0; y < ph; ++y)
      for (int32_t x = 0; x < pw; ++x) std::swap(pixels[y * pictures[1]->Stride() + x * 4], pixels[y * pictures[1]->Stride() + x * 4 + 2]);
    pictures[1]->MarkDirty();
  }
  const TGPRect pool = s->AfterDrawArea();
  int64_t frame = 0;
  s->SetonAfterDraw([&](TLumivex*, TGPGraphics* g) {
    g->DrawImage(pictures[frame % 2].get(), pool, 0, 0, pw, ph, UnitPixel);
  });
  for (int i = 0; i < 3; ++i) Frame(*s, st.SectionTime);
  for (auto _ : state) {
    Frame(*s, st.SectionTime);
    ++frame;
  }
}
BENCHMARK(BM_ComposePoolPicture)->Unit(benchmark::kMicrosecond);

// The water's own step in the pool scene, stirred as BM_Compose stirs it:
// the surface's step and its rendering into the water's picture.
void BM_WaterStep(benchmark::State& state) {
  TWave water;
  water.SetSourceBitmap(TGPBitmap::FromFile(DataPath("LVXDemoPool", "Splashbg.png")));
  water.SetDestBitmap(TGPBitmap::FromFile(DataPath("LVXDemoPool", "Splashbg.png")));
  water.Init();
  int64_t frame = 0;
  for (auto _ : state) {
    const double a = static_cast<double>(frame++) * 0.05;
    water.HeightBlob(water.Width() / 2 + static_cast<int32_t>(60 * std::cos(a)),
                     water.Height() / 2 + static_cast<int32_t>(30 * std::sin(a)), TSplashCustomEvent::kMovePower,
                     TSplashCustomEvent::kMoveRadius);
    water.CalcStep();
    water.ApplyMaskToBmp();
  }
}
BENCHMARK(BM_WaterStep)->Unit(benchmark::kMicrosecond);

// A whole push of a frame of the scene's size to the headless window, as the
// first frame and every frame after a hook drew are pushed (a frame drawn only
// where it changed hands the display only those areas).
void BM_Push(benchmark::State& state, TScene scene) {
  TSceneState st = MakeScene(scene, true);
  TLumivex* s = st.Splash.get();
  TGPBitmap frame(static_cast<int32_t>(s->Background()->GetWidth()),
                  static_cast<int32_t>(s->Background()->GetHeight()));
  for (auto _ : state) PushOnly(*s, frame);
}
BENCHMARK_CAPTURE(BM_Push, Full, TScene::Full)->Unit(benchmark::kMicrosecond);

// The floor of a scene's frame: the background copied into a frame buffer and
// that frame copied into a push buffer of the same size.
void BM_Floor(benchmark::State& state, TScene scene) {
  TSceneState st = MakeScene(scene, true);
  const TGPBitmap* background = st.Splash->Background();
  const size_t bytes = static_cast<size_t>(background->Stride()) * background->GetHeight();
  std::vector<uint8_t> frame(bytes), push(bytes);
  const uint8_t* pixels = background->PremultipliedData();
  for (auto _ : state) {
    std::memcpy(frame.data(), pixels, bytes);
    benchmark::ClobberMemory();
    std::memcpy(push.data(), frame.data(), bytes);
    benchmark::DoNotOptimize(push.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK_CAPTURE(BM_Floor, Full, TScene::Full)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Floor, Tarvo, TScene::Tarvo)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Floor, Pool, TScene::Pool)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Floor, Marlo, TScene::Marlo)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Floor, Magic, TScene::Magic)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace lvx::bench

int main(int argc, char** argv) {
  // Made before the benchmarks and gone before the program's static objects.
  lvx::bench::TDisplay display;
  using lvx::bench::TRatioReporter;
  return lvx::bench::RunWithRatios(argc, argv, [](const TRatioReporter& r) {
    for (const char* scene : {"Full", "Tarvo", "Marlo", "Magic"})
      r.PrintRatio(std::string("compose ") + scene + " / floor", std::string("BM_Compose/") + scene,
                   std::string("BM_Floor/") + scene, "<= 1.5");
    // The pool's water steps and renders itself in its hook, work of the
    // host's own that no splash can take over: the target is on the rest.
    r.PrintRatio("compose Pool, its water's own step left out / floor", "BM_ComposePoolPicture", "BM_Floor/Pool",
                 "<= 1.5");
    r.PrintRatio("compose Pool with its water / floor", "BM_Compose/Pool", "BM_Floor/Pool", "");
    r.PrintRatio("the pool water's own step / floor", "BM_WaterStep", "BM_Floor/Pool", "");
  });
}
