// Peak resident memory of LVXDemoFull on the headless display, run as a child
// process without recording, against a baseline program that links the same
// libraries, finds the same fonts and draws one of its texts into a frame of
// its size (lvx_memory_baseline): what the drawing and text libraries need by
// themselves. What LVXDemoFull holds beyond that is split into its decoded
// pictures (background, icons, animation frames), two frames, and the rest
// (caches, the window system, the demo's own).

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/common/ratio.h"

namespace lvx::bench {
namespace {

const std::string kFolder = std::string(LVX_DEMO_ROOT) + "/LVXDemoFull/";

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

struct TSize {
  uint64_t Width = 0, Height = 0;
};

// The sizes of every PNG picture inside a file, found by signature.
std::vector<TSize> PictureSizes(const std::vector<uint8_t>& file) {
  static const uint8_t kSig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<TSize> out;
  for (size_t i = 0; i + 24 <= file.size(); ++i) {
    if (std::memcmp(file.data() + i, kSig, 8) != 0 || std::memcmp(file.data() + i + 12, "IHDR", 4) != 0) continue;
    auto be32 = [&](size_t at) {
      return (uint64_t{file[at]} << 24) | (uint64_t{file[at + 1]} << 16) | (uint64_t{file[at + 2]} << 8) | file[at + 3];
    };
    out.push_back({be32(i + 16), be32(i + 20)});
  }
  return out;
}

double gRatio = -1, gBaselineRatio = -1;
uint64_t gWidth = 0, gHeight = 0;  // the splash's
uint64_t gPeak = 0, gBaseline = 0, gPictures = 0, gFrames = 0;

// The peak resident memory of a child running argv (headless), in bytes; 0
// when it fails.
uint64_t PeakOf(const std::vector<std::string>& argv) {
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("LVX_DISPLAY", "headless", 1);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return 0;
  return static_cast<uint64_t>(usage.ru_maxrss) * 1024;
}

void BM_DemoFullPeakMemory(benchmark::State& state) {
  uint64_t pictures = 0, frame = 0;
  for (const char* file : {"Splash.png", "Icons.dat", "Animation.dat"}) {
    const std::vector<TSize> sizes = PictureSizes(ReadFile(kFolder + "img/" + file));
    for (const TSize& s : sizes) pictures += s.Width * s.Height * 4;
    if (std::strcmp(file, "Splash.png") == 0 && !sizes.empty()) {
      frame = sizes[0].Width * sizes[0].Height * 4;
      gWidth = sizes[0].Width, gHeight = sizes[0].Height;
    }
  }
  if (pictures == 0) {
    state.SkipWithError("no demo data");
    return;
  }
  const uint64_t floor = pictures + 2 * frame;
  uint64_t peak = 0, baseline = 0;
  for (auto _ : state) {
    peak = PeakOf({kFolder + "LVXDemoFull", "--no-record"});
    baseline = PeakOf({LVX_MEMORY_BASELINE, std::to_string(gWidth), std::to_string(gHeight)});
    if (peak == 0 || baseline == 0) {
      state.SkipWithError(peak == 0 ? "LVXDemoFull failed" : "lvx_memory_baseline failed");
      return;
    }
  }
  state.counters["peak_KiB"] = static_cast<double>(peak) / 1024.0;
  state.counters["baseline_KiB"] = static_cast<double>(baseline) / 1024.0;
  state.counters["floor_KiB"] = static_cast<double>(floor) / 1024.0;
  gRatio = static_cast<double>(peak) / static_cast<double>(floor);
  gBaselineRatio = static_cast<double>(peak) / static_cast<double>(baseline);
  gPeak = peak, gBaseline = baseline, gPictures = pictures, gFrames = 2 * frame;
}
BENCHMARK(BM_DemoFullPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace lvx::bench

int main(int argc, char** argv) {
  using namespace lvx::bench;
  return RunWithRatios(argc, argv, [](const TRatioReporter&) {
    if (gBaselineRatio < 0) return;
    TRatioReporter::PrintFigure("LVXDemoFull peak resident memory / a program drawing one of its texts", "ratio",
                                gBaselineRatio, "", "<= 1.5");
    TRatioReporter::PrintFigure("LVXDemoFull peak resident memory / decoded pictures and two frames", "ratio", gRatio,
                                "", "");
    // Where LVXDemoFull's memory beyond the baseline goes.
    const double over = (static_cast<double>(gPeak) - static_cast<double>(gBaseline)) / 1024.0;
    std::printf("LVXDemoFull: %.0f KiB at its peak, %.0f KiB more than the baseline's %.0f KiB: decoded pictures %.0f "
                "KiB, two frames %.0f KiB, the rest (caches, window system, the demo's own) %.0f KiB\n",
                static_cast<double>(gPeak) / 1024.0, over, static_cast<double>(gBaseline) / 1024.0,
                static_cast<double>(gPictures) / 1024.0, static_cast<double>(gFrames) / 1024.0,
                over - static_cast<double>(gPictures + gFrames) / 1024.0);
  });
}
