// Recordings of the demos' headless runs (LVXDemoPool, LVXDemoFull):
// - size: the recording the recorder writes, against the same frames each
//   stored whole as RGBA at zlib level 6 (as recordings were made before the
//   recorder kept only each frame's changed area). Both come from one run of
//   the demo in this process, through the display's push hook; the sizes do
//   not depend on the machine, so they are measured once.
// - time: the demo program run headless with recording against the same run
//   with --no-record, each a fresh child process; the time is the child's CPU
//   time (user + system of all its threads, from wait4), which the load of a
//   shared machine disturbs far less than wall time.

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <spng.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/common/ratio.h"
#include "demos/full/lvx_demo_full.h"
#include "demos/pool/lvx_demo_pool.h"
#include "platform/app/recorder.h"
#include "platform/window/headless.h"
#include "platform/window/window_p.h"

extern char** environ;

namespace {

using namespace lvx;

std::string gTemp;

struct TSpngFree {
  void operator()(spng_ctx* c) const { spng_ctx_free(c); }
};

// The bytes one frame took in a recording that stored every frame whole: its
// RGBA pixels (opaque; their values do not change the size much) compressed at
// level 6, plus the chunks around them (fcTL, fdAT's sequence number).
size_t WholeFrameBytes(const TLayeredSource& picture, std::vector<uint8_t>& rgba) {
  rgba.resize(static_cast<size_t>(picture.width) * picture.height * 4);
  for (int32_t y = 0; y < picture.height; ++y) {
    const uint8_t* s = picture.bgra + static_cast<ptrdiff_t>(y) * picture.stride;
    uint8_t* d = rgba.data() + static_cast<size_t>(y) * picture.width * 4;
    for (int32_t x = 0; x < picture.width; ++x, s += 4, d += 4) {
      d[0] = s[2];
      d[1] = s[1];
      d[2] = s[0];
      d[3] = 255;
    }
  }
  std::unique_ptr<spng_ctx, TSpngFree> ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, 6);
  spng_ihdr ihdr{};
  ihdr.width = static_cast<uint32_t>(picture.width);
  ihdr.height = static_cast<uint32_t>(picture.height);
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  spng_set_ihdr(ctx.get(), &ihdr);
  if (spng_encode_image(ctx.get(), rgba.data(), rgba.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) != 0) return 0;
  size_t len = 0;
  int err = 0;
  void* png = spng_get_png_buffer(ctx.get(), &len, &err);
  std::free(png);
  // A PNG of one image: signature 8, IHDR 25, IEND 12; the rest is IDAT.
  return len - 8 - 25 - 12 + 38 + 4;
}

struct TSizes {
  double recording = 0, whole = 0;
  int frames = 0;
};

// Runs a demo in this process without its own recorder; the hook feeds the
// recorder and counts what whole frames would take.
template <typename TRun>
TSizes MeasureSizes(const std::string& program, TRun run) {
  TSizes sizes;
  TRecorder recorder(0x202830);
  HWND splash = nullptr;
  std::vector<uint8_t> rgba;
  Headless().SetPushHook([&](HWND w, const TLayeredSource& picture, uint8_t opacity, TPoint, uint64_t time) {
    if (!splash) splash = w;  // the splash pushes first; its frames are the recording
    if (w != splash) return;
    recorder.AddFrame(w, picture, opacity, time);
    sizes.whole += static_cast<double>(WholeFrameBytes(picture, rgba));
    ++sizes.frames;
  });
  demos::TDemoOptions options;
  options.ProgramFolder = std::string(LVX_DEMO_ROOT) + "/" + program + "/";
  options.Record = false;
  const int code = run(options);
  Headless().SetPushHook(nullptr);
  const std::string file = gTemp + "/" + program + ".apng";
  if (code != 0 || !recorder.WriteApng(file)) return TSizes{};
  sizes.recording = static_cast<double>(std::filesystem::file_size(file));
  // Signature, IHDR, acTL and IEND of the whole-frame file.
  sizes.whole += 8 + 25 + 20 + 12;
  return sizes;
}

// Runs program with args as a child process on the headless display; its CPU
// time in seconds, or a negative value when it failed.
double ChildCpuSeconds(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> envStrings;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    if (entry.rfind("LVX_DISPLAY=", 0) == 0 || entry.rfind("LVX_RECORD_DIR=", 0) == 0) continue;
    envStrings.push_back(entry);
  }
  envStrings.push_back("LVX_DISPLAY=headless");
  envStrings.push_back("LVX_RECORD_DIR=" + gTemp + "/out");
  std::vector<char*> argv{const_cast<char*>(program.c_str())}, envp;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const std::string& e : envStrings) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  std::unique_ptr<std::FILE, decltype(&std::fclose)> devNull(std::fopen("/dev/null", "w"), &std::fclose);
  if (!devNull) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fileno(devNull.get()), 1);
  posix_spawn_file_actions_adddup2(&actions, fileno(devNull.get()), 2);
  pid_t pid;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void MeasureRun(benchmark::State& state, const std::string& program, bool record) {
  const std::string path = std::string(LVX_DEMO_ROOT) + "/" + program + "/" + program;
  std::vector<std::string> args;
  if (!record) args.push_back("--no-record");
  for (auto _ : state) {
    const double s = ChildCpuSeconds(path, args);
    if (s < 0) {
      state.SkipWithError((program + " failed").c_str());
      return;
    }
    state.SetIterationTime(s);
  }
}

void BM_Run_Pool_Plain(benchmark::State& s) { MeasureRun(s, "LVXDemoPool", false); }
void BM_Run_Pool_Recorded(benchmark::State& s) { MeasureRun(s, "LVXDemoPool", true); }
void BM_Run_Full_Plain(benchmark::State& s) { MeasureRun(s, "LVXDemoFull", false); }
void BM_Run_Full_Recorded(benchmark::State& s) { MeasureRun(s, "LVXDemoFull", true); }

}  // namespace

int main(int argc, char** argv) {
  char dir[] = "/tmp/lvx-recording-bench-XXXXXX";
  if (!mkdtemp(dir)) return 1;
  gTemp = dir;
  SelectDisplay(TDisplayKind::Headless);
  // The sizes first (in this process, once): only the brief smoke run skips them.
  bool smoke = false;
  for (int i = 1; i < argc; ++i) smoke = smoke || std::string(argv[i]).rfind("--benchmark_min_time=0.0", 0) == 0;
  TSizes pool, full;
  if (!smoke) {
    pool = MeasureSizes("LVXDemoPool", [](const demos::TDemoOptions& o) { return LVXDemoPool::Run(o); });
    full = MeasureSizes("LVXDemoFull", [](const demos::TDemoOptions& o) { return LVXDemoFull::Run(o); });
  }
  using TBody = void (*)(benchmark::State&);
  const std::pair<const char*, TBody> cases[] = {{"BM_Run_Pool_Plain", BM_Run_Pool_Plain},
                                                 {"BM_Run_Pool_Recorded", BM_Run_Pool_Recorded},
                                                 {"BM_Run_Full_Plain", BM_Run_Full_Plain},
                                                 {"BM_Run_Full_Recorded", BM_Run_Full_Recorded}};
  for (const auto& [name, body] : cases)
    benchmark::RegisterBenchmark(name, body)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
  const int code = lvx::bench::RunWithRatios(argc, argv, [&](const lvx::bench::TRatioReporter& r) {
    for (const auto& [name, sizes] : {std::pair{"LVXDemoPool", pool}, std::pair{"LVXDemoFull", full}}) {
      if (sizes.whole <= 0 || sizes.recording <= 0) continue;
      std::printf("%s: %d frames, recording %.2f MB, every frame whole %.2f MB\n", name, sizes.frames,
                  sizes.recording / 1e6, sizes.whole / 1e6);
      r.PrintFigure(std::string("recording size, ") + name + " / every frame whole (level 6)", "ratio",
                    sizes.recording / sizes.whole, "", "<= 0.1");
    }
    r.PrintRatio("recorded run, LVXDemoPool / the same run unrecorded (CPU time)",
                 "BM_Run_Pool_Recorded/iterations:1/manual_time", "BM_Run_Pool_Plain/iterations:1/manual_time", "<= 3",
                 lvx::bench::TTimeKind::Real);
    r.PrintRatio("recorded run, LVXDemoFull / the same run unrecorded (CPU time)",
                 "BM_Run_Full_Recorded/iterations:1/manual_time", "BM_Run_Full_Plain/iterations:1/manual_time", "<= 3",
                 lvx::bench::TTimeKind::Real);
  });
  std::error_code ec;
  std::filesystem::remove_all(gTemp, ec);
  return code;
}
