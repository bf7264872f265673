// Peak resident memory of LVXDemoFull on the headless display, run as a child
// process without recording, against what it cannot do without: its decoded
// pictures (background, icons, animation frames) and two frames.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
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

double gRatio = -1;

void BM_DemoFullPeakMemory(benchmark::State& state) {
  uint64_t pictures = 0, frame = 0;
  for (const char* file : {"Splash.png", "Icons.dat", "Animation.dat"}) {
    const std::vector<TSize> sizes = PictureSizes(ReadFile(kFolder + "img/" + file));
    for (const TSize& s : sizes) pictures += s.Width * s.Height * 4;
    if (std::strcmp(file, "Splash.png") == 0 && !sizes.empty()) frame = sizes[0].Width * sizes[0].Height * 4;
  }
  if (pictures == 0) {
    state.SkipWithError("no demo data");
    return;
  }
  const uint64_t floor = pictures + 2 * frame;
  long peakKiB = 0;
  for (auto _ : state) {
    const pid_t pid = fork();
    if (pid == 0) {
      setenv("LVX_DISPLAY", "headless", 1);
      const std::string program = kFolder + "LVXDemoFull";
      execl(program.c_str(), program.c_str(), "--no-record", static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("LVXDemoFull failed");
      return;
    }
    peakKiB = usage.ru_maxrss;
  }
  const double peak = static_cast<double>(peakKiB) * 1024.0;
  state.counters["peak_KiB"] = static_cast<double>(peakKiB);
  state.counters["floor_KiB"] = static_cast<double>(floor) / 1024.0;
  gRatio = peak / static_cast<double>(floor);
}
BENCHMARK(BM_DemoFullPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace lvx::bench

int main(int argc, char** argv) {
  return lvx::bench::RunWithRatios(argc, argv, [](const lvx::bench::TRatioReporter&) {
    if (lvx::bench::gRatio >= 0)
      lvx::bench::TRatioReporter::PrintFigure("LVXDemoFull peak resident memory / decoded pictures and two frames",
                                              "ratio", lvx::bench::gRatio, "", "");
  });
}
