// One frame of each demo scene, composed by the splash's own ComposeFrame and
// pushed to its window on the headless display, against the frame's floor: the
// pixel work no splash can avoid, one copy of the background into a frame-size
// buffer and one copy of that frame into the push buffer (the opacity of the
// shown splash is 255, so folding it in is a plain copy).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "bench/common/ratio.h"
#include "bench/splash/scenes.h"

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
    r.PrintRatio("compose Full / floor", "BM_Compose/Full", "BM_Floor/Full", "<= 1.5");
    for (const char* scene : {"Tarvo", "Pool", "Marlo", "Magic"})
      r.PrintRatio(std::string("compose ") + scene + " / floor", std::string("BM_Compose/") + scene,
                   std::string("BM_Floor/") + scene, "");
  });
}
