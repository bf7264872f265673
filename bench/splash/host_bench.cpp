// What a running splash costs the program it decorates: a CPU-bound host loop
// with the Full demo splash running beside it (15 ms timer, headless display,
// real clock) against the same loop alone, in wall time. Also the splash
// thread's share of one CPU while it runs, from the scheduler's own count of
// its run time (/proc/self/task/<tid>/schedstat).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/ratio.h"
#include "bench/splash/scenes.h"

namespace lvx::bench {
namespace {

// One slice of host work: integer hashing over a small table, about a
// millisecond, with no memory traffic to speak of.
uint64_t HostWork(uint64_t seed) {
  uint64_t h = seed;
  for (int i = 0; i < 400000; ++i) h = (h ^ (h >> 29)) * 0xBF58476D1CE4E5B9ull + static_cast<uint64_t>(i);
  return h;
}

std::set<int> ThreadIds() {
  std::set<int> ids;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/task"))
    ids.insert(std::stoi(e.path().filename()));
  return ids;
}

// Nanoseconds the thread has run on a CPU.
uint64_t ThreadRunNs(int tid) {
  std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/schedstat");
  uint64_t ns = 0;
  f >> ns;
  return ns;
}

// The Full demo splash on its own thread; freed (and waited for) on leaving.
class TRunningSplash {
 public:
  TRunningSplash() {
    TSceneState st = MakeScene(TScene::Full, false);
    FSplash = st.Splash.release();
    FSplash->SetTimerInterval(15);
    FSplash->SetFadeSpeed(7);
    FSplash->SetonDestroySplash([this](TLumivex*) {
      std::lock_guard<std::mutex> g(FLock);
      FGone = true;
      FCv.notify_all();
    });
    const std::set<int> before = ThreadIds();
    FSplash->StartSplash();
    // The splash thread is the one that StartSplash added.
    for (int i = 0; i < 100 && FTid == 0; ++i) {
      for (int t : ThreadIds())
        if (!before.count(t)) FTid = t;
      if (FTid == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  ~TRunningSplash() {
    FSplash->SetFadeSpeed(255);
    FSplash->CloseSplash(-1, true);
    std::unique_lock<std::mutex> l(FLock);
    FCv.wait_for(l, std::chrono::seconds(10), [this] { return FGone; });
  }
  TRunningSplash(const TRunningSplash&) = delete;
  TRunningSplash& operator=(const TRunningSplash&) = delete;

  // What the start-up script does now and then: the next section, with a new time.
  void NextSection(int32_t k) {
    FSplash->SetProgressBarCurrentSection(k % 5 + 1);
    FSplash->IncCurrentItemIcon();
    FSplash->SetLoadingSectionTime(1000);
  }
  int Tid() const { return FTid; }

 private:
  TLumivex* FSplash = nullptr;
  int FTid = 0;
  std::mutex FLock;
  std::condition_variable FCv;
  bool FGone = false;
};

// The splash thread's share of a CPU in each run with a splash, in percent.
std::vector<double> gSplashShares;

void HostLoop(benchmark::State& state, bool withSplash) {
  std::unique_ptr<TRunningSplash> splash;
  if (withSplash) {
    splash = std::make_unique<TRunningSplash>();
    // Past the fade-in, as most of a start-up is.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
  }
  const auto t0 = std::chrono::steady_clock::now();
  const uint64_t cpu0 = splash && splash->Tid() ? ThreadRunNs(splash->Tid()) : 0;
  uint64_t h = 1;
  int32_t k = 0;
  for (auto _ : state) {
    h = HostWork(h);
    // A new section every 50 slices, as a start-up script moves on.
    if (splash && ++k % 50 == 0) splash->NextSection(k / 50);
  }
  benchmark::DoNotOptimize(h);
  if (splash && splash->Tid()) {
    const double wall = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = static_cast<double>(ThreadRunNs(splash->Tid()) - cpu0);
    state.counters["splash_cpu_%"] = 100.0 * cpu / wall;
    gSplashShares.push_back(100.0 * cpu / wall);
  }
}

void BM_HostLoop_Alone(benchmark::State& state) { HostLoop(state, false); }
BENCHMARK(BM_HostLoop_Alone)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_HostLoop_WithSplash(benchmark::State& state) { HostLoop(state, true); }
BENCHMARK(BM_HostLoop_WithSplash)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace lvx::bench

int main(int argc, char** argv) {
  // Made before the benchmarks and gone before the program's static objects.
  lvx::bench::TDisplay display;
  return lvx::bench::RunWithRatios(argc, argv, [](const lvx::bench::TRatioReporter& r) {
    r.PrintRatio("host loop with the Full splash at 15 ms / alone", "BM_HostLoop_WithSplash/real_time",
                 "BM_HostLoop_Alone/real_time", "<= 1.03", lvx::bench::TTimeKind::Real);
    // The host thread's own CPU time: what the splash costs it through caches
    // and memory, without the waits for a core on a busy machine.
    r.PrintRatio("host loop CPU time with the Full splash at 15 ms / alone", "BM_HostLoop_WithSplash/real_time",
                 "BM_HostLoop_Alone/real_time", "", lvx::bench::TTimeKind::Cpu);
    std::vector<double> v = lvx::bench::gSplashShares;
    if (!v.empty()) {
      std::sort(v.begin(), v.end());
      lvx::bench::TRatioReporter::PrintFigure("splash thread CPU share at 15 ms, Full", "share", v[v.size() / 2], "%",
                                              "");
    }
  });
}
