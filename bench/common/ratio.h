#pragma once
// The ratio report every benchmark program ends with. Each ratio compares a
// subject with a baseline measured in the same process, so the machine's load
// affects both alike. With --benchmark_repetitions the median repetition of each
// benchmark is used; --benchmark_enable_random_interleaving then also mixes
// the repetitions of subject and baseline in time.
//
// Every result line has the one form that scripts/bench collects:
//   "<name>: <kind> <value>[ <unit>] (target <op> <limit>)"  or  "(no target)".
//
// Threads: the main thread only (Google Benchmark reports from it).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lvx::bench {

// CPU time suits work on one thread; wall time is for what several threads
// share (the host loop beside a splash thread).
enum class TTimeKind { Cpu, Real };

class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
      TSamples& s = FSamples[r.benchmark_name()];
      s.Cpu.push_back(r.GetAdjustedCPUTime());
      s.Real.push_back(r.GetAdjustedRealTime());
    }
  }

  // The median time per iteration of a benchmark (by its full name), in the
  // unit it reported in; nothing when it did not run.
  std::optional<double> Median(const std::string& name, TTimeKind kind = TTimeKind::Cpu) const {
    auto it = FSamples.find(name);
    if (it == FSamples.end()) return std::nullopt;
    std::vector<double> v = kind == TTimeKind::Cpu ? it->second.Cpu : it->second.Real;
    if (v.empty()) return std::nullopt;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  }

  // Prints "what: ratio X (target T)" for num / den; target is for example
  // "<= 1.5" or ">= 4", empty for none. Nothing when either did not run.
  void PrintRatio(const std::string& what, const std::string& num, const std::string& den, const std::string& target,
                  TTimeKind kind = TTimeKind::Cpu) const {
    auto n = Median(num, kind), d = Median(den, kind);
    if (!n || !d || *d <= 0) return;
    PrintFigure(what, "ratio", *n / *d, "", target);
  }

  // Any other figure in the same form, e.g. a CPU share in percent.
  static void PrintFigure(const std::string& what, const char* kind, double value, const std::string& unit,
                          const std::string& target) {
    std::printf("%s: %s %.3f%s%s (%s%s)\n", what.c_str(), kind, value, unit.empty() ? "" : " ", unit.c_str(),
                target.empty() ? "no target" : "target ", target.c_str());
    std::fflush(stdout);
  }

 private:
  struct TSamples {
    std::vector<double> Cpu, Real;
  };
  std::map<std::string, TSamples> FSamples;
};

// The usual main: runs the benchmarks with the reporter, then calls report
// with it to print the program's ratios.
template <typename F>
int RunWithRatios(int argc, char** argv, F report) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nRatios\n");
  report(reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace lvx::bench
