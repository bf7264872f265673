#pragma once
// CPU per push of a display benchmark: the pushing thread's CPU plus that of
// the display server's process (its scheduler statistics), which a shared
// machine's load blurs less than wall-clock time. Each run records its
// figure; the median over the runs with the final iteration count (with
// --benchmark_repetitions: over the repetitions) is what a ratio uses.
// Main thread only, as Google Benchmark runs.

#include <benchmark/benchmark.h>
#include <sys/types.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bench/common/ratio.h"

namespace lvx::bench {

// Seconds of CPU the calling thread has used.
inline double ThreadCpu() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Seconds of CPU a process has used (nanoseconds in its schedstat).
inline double ProcessCpu(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  unsigned long long ns = 0;
  in >> ns;
  return double(ns) / 1e9;
}

// Per key: each run's iteration count and CPU seconds per push.
inline std::map<std::string, std::vector<std::pair<int64_t, double>>> gCpuPerPush;

inline std::optional<double> MedianCpuPerPush(const std::string& key) {
  auto it = gCpuPerPush.find(key);
  if (it == gCpuPerPush.end() || it->second.empty()) return std::nullopt;
  int64_t most = 0;
  for (const auto& [iterations, perPush] : it->second) most = std::max(most, iterations);
  std::vector<double> v;
  for (const auto& [iterations, perPush] : it->second)
    if (iterations == most) v.push_back(perPush);
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Counts the CPU of one benchmark run: the client side is added push by
// push (it may run on another thread), the server's over the whole run.
class TCpuMeter {
 public:
  TCpuMeter(benchmark::State& state, std::string key, pid_t server)
      : FState(state), FKey(std::move(key)), FServerPid(server), FServer0(ProcessCpu(server)) {}
  ~TCpuMeter() {
    const double server = ProcessCpu(FServerPid) - FServer0;
    if (FState.iterations() == 0) return;
    const double perPush = (FClient + server) / double(FState.iterations());
    FState.counters["cpu_us_per_push"] = perPush * 1e6;
    gCpuPerPush[FKey].emplace_back(int64_t(FState.iterations()), perPush);
  }
  TCpuMeter(const TCpuMeter&) = delete;
  TCpuMeter& operator=(const TCpuMeter&) = delete;
  void AddClient(double seconds) { FClient += seconds; }

 private:
  benchmark::State& FState;
  std::string FKey;
  pid_t FServerPid;
  double FServer0;
  double FClient = 0;
};

// A premultiplied frame with some variety in it (alpha from 128 up,
// colours across and down), the same on every display's push benchmark.
inline std::vector<uint8_t> SampleFrame(int32_t width, int32_t height) {
  std::vector<uint8_t> f(size_t(width) * size_t(height) * 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint8_t a = uint8_t(128 + (x + y) % 128);
      uint8_t* p = &f[(size_t(y) * size_t(width) + size_t(x)) * 4];
      p[0] = uint8_t(x * a / 400), p[1] = uint8_t(y * a / 300), p[2] = uint8_t(a / 2), p[3] = a;
    }
  return f;
}

// Prints the CPU ratio of two keys in the report's form.
inline void PrintCpuRatio(const std::string& what, const std::string& num, const std::string& den,
                          const std::string& target) {
  const std::optional<double> n = MedianCpuPerPush(num), d = MedianCpuPerPush(den);
  if (!n || !d || *d <= 0) return;
  TRatioReporter::PrintFigure(what, "ratio", *n / *d, "", target);
}

}  // namespace lvx::bench
