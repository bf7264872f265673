// Start-up, on the headless display and on a private Xvfb, each run a fresh
// child process (a splash starts early in a host's life, before fonts and
// libraries are warm):
// - process start to the first pushed frame: LVXDemoFull against a minimal
//   program that links the same libraries, maps a window of the same size and
//   pushes one frame a timer period later (lvx_startup_minimal). The clock
//   starts just before the child is spawned and stops at the first "push" line
//   the child writes to its LVX_TRACE_PUSH file (see UpdateLayeredWindow).
// - StartSplash to the first pushed frame, LVXDemoFull's splash started by a
//   bare host (lvx_startup_splash): from its "start" line to its first "push"
//   line. The first frame comes at the first tick, one timer period after the
//   window exists; the target is that period plus 3 ms.
// The child is killed after its first push.
//
// Without Xvfb the X11 cases are skipped with a message.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/ratio.h"
#include "tests/platform/window/x11/xserver.h"

extern char** environ;

namespace {

lvx::x11test::TXServer* gServer = nullptr;
std::string gTemp;
std::string gSplashWidth = "0", gSplashHeight = "0";

int64_t MonotonicNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// The size of a PNG picture from its header.
bool PngSize(const std::string& path, uint32_t& width, uint32_t& height) {
  std::ifstream in(path, std::ios::binary);
  unsigned char head[24];
  if (!in.read(reinterpret_cast<char*>(head), sizeof head)) return false;
  width = uint32_t(head[16]) << 24 | uint32_t(head[17]) << 16 | uint32_t(head[18]) << 8 | head[19];
  height = uint32_t(head[20]) << 24 | uint32_t(head[21]) << 16 | uint32_t(head[22]) << 8 | head[23];
  return width > 0 && height > 0;
}

// The number of the root window's children; 0 without a server.
int RootChildren() {
  if (!gServer) return 0;
  xcb_connection_t* c = gServer->Conn();
  xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, gServer->Root()), nullptr);
  const int children = tree ? xcb_query_tree_children_length(tree) : 0;
  std::free(tree);
  return children;
}

// Waits (up to a second) until the X server has closed down the last child,
// whose windows went with it: a server still freeing a killed client's
// windows and pictures when the next child connects would add that work to
// the next measure, which no real start-up meets.
void WaitUntilServerIdle(int children) {
  if (!gServer) return;
  for (int i = 0; i < 1000 && RootChildren() > children; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // A short settle for what the server frees after the windows.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// Starts program with args and env added and waits for its first push.
// Returns the seconds from the spawn to that push, or a negative value when it
// ended or took longer than 20 s; fromStart gets the seconds from its "start"
// line to that push (negative without one).
double TimeToFirstPush(const std::string& program, const std::vector<std::string>& args,
                       const std::vector<std::string>& env, double* fromStart = nullptr) {
  const std::string trace = gTemp + "/trace";
  std::filesystem::remove(trace);
  std::vector<std::string> envStrings;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    if (entry.rfind("LVX_DISPLAY=", 0) == 0 || entry.rfind("DISPLAY=", 0) == 0 ||
        entry.rfind("LVX_TRACE_PUSH=", 0) == 0)
      continue;
    envStrings.push_back(entry);
  }
  envStrings.insert(envStrings.end(), env.begin(), env.end());
  envStrings.push_back("LVX_TRACE_PUSH=" + trace);
  envStrings.push_back("LVX_RECORD_DIR=" + gTemp + "/out");
  std::vector<char*> argv{const_cast<char*>(program.c_str())}, envp;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const std::string& e : envStrings) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

  const int children = RootChildren();
  const int64_t start = MonotonicNs();
  pid_t pid;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  int64_t pushed = -1, started = -1;
  while (MonotonicNs() - start < 20'000'000'000LL) {
    std::ifstream in(trace);
    std::string word;
    long long ns;
    while (in >> word >> ns) {
      if (word == "start") started = ns;
      if (word == "push") {
        pushed = ns;
        break;
      }
    }
    if (pushed >= 0) break;
    if (waitpid(pid, nullptr, WNOHANG) == pid) return -1;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  WaitUntilServerIdle(children);
  if (fromStart) *fromStart = pushed < 0 || started < 0 ? -1 : double(pushed - started) / 1e9;
  return pushed < 0 ? -1 : double(pushed - start) / 1e9;
}

std::vector<std::string> DisplayEnv(bool x11) {
  if (x11) return {"DISPLAY=" + gServer->Display(), "LVX_DISPLAY=x11"};
  return {"LVX_DISPLAY=headless"};
}

void Measure(benchmark::State& state, const std::string& program, const std::vector<std::string>& args, bool x11) {
  if (x11 && !gServer) {
    state.SkipWithError("Xvfb cannot start");
    return;
  }
  const std::vector<std::string> env = DisplayEnv(x11);
  for (auto _ : state) {
    double s = TimeToFirstPush(program, args, env);
    if (s < 0) {
      state.SkipWithError(("no frame pushed by " + program).c_str());
      return;
    }
    state.SetIterationTime(s);
  }
}

// StartSplash to the first push, in a fresh process each time.
void MeasureStartSplash(benchmark::State& state, bool x11) {
  if (x11 && !gServer) {
    state.SkipWithError("Xvfb cannot start");
    return;
  }
  const std::vector<std::string> env = DisplayEnv(x11);
  for (auto _ : state) {
    double fromStart = -1;
    if (TimeToFirstPush(LVX_STARTUP_SPLASH, {std::string(LVX_DEMO_ROOT) + "/LVXDemoFull/img"}, env, &fromStart) < 0 ||
        fromStart < 0) {
      state.SkipWithError("no frame pushed after StartSplash");
      return;
    }
    state.SetIterationTime(fromStart);
  }
}

// LVXDemoFull's timer period (its SetUpSplash), which the minimal program
// waits before its push as the splash waits for its first tick.
constexpr int kFullTimerIntervalMs = 15;

const std::string kFull = std::string(LVX_DEMO_ROOT) + "/LVXDemoFull/LVXDemoFull";
const std::string kMinimal = LVX_STARTUP_MINIMAL;
const std::string kPeriod = std::to_string(kFullTimerIntervalMs);

void BM_Startup_Full_Headless(benchmark::State& s) { Measure(s, kFull, {"--no-record"}, false); }
void BM_Startup_Minimal_Headless(benchmark::State& s) {
  Measure(s, kMinimal, {gSplashWidth, gSplashHeight, kPeriod}, false);
}
void BM_Startup_Full_X11(benchmark::State& s) { Measure(s, kFull, {"--no-record"}, true); }
void BM_Startup_Minimal_X11(benchmark::State& s) { Measure(s, kMinimal, {gSplashWidth, gSplashHeight, kPeriod}, true); }
void BM_StartSplash_Full_Headless(benchmark::State& s) { MeasureStartSplash(s, false); }
void BM_StartSplash_Full_X11(benchmark::State& s) { MeasureStartSplash(s, true); }

}  // namespace

int main(int argc, char** argv) {
  char dir[] = "/tmp/lvx-startup-bench-XXXXXX";
  if (!mkdtemp(dir)) return 1;
  gTemp = dir;
  uint32_t w = 0, h = 0;
  if (!PngSize(std::string(LVX_DEMO_ROOT) + "/LVXDemoFull/img/Splash.png", w, h)) {
    std::printf("lvx_startup_bench: LVXDemoFull's Splash.png is missing; build lvx_demo_data\n");
    return 1;
  }
  gSplashWidth = std::to_string(w);
  gSplashHeight = std::to_string(h);
  lvx::x11test::TXServer server;
  if (server.Start())
    gServer = &server;
  else
    std::printf("lvx_startup_bench: the X11 cases are skipped, Xvfb cannot start: %s\n", server.Error().c_str());
  using TBody = void (*)(benchmark::State&);
  const std::pair<const char*, TBody> cases[] = {{"BM_Startup_Full_Headless", BM_Startup_Full_Headless},
                                                 {"BM_Startup_Minimal_Headless", BM_Startup_Minimal_Headless},
                                                 {"BM_Startup_Full_X11", BM_Startup_Full_X11},
                                                 {"BM_Startup_Minimal_X11", BM_Startup_Minimal_X11},
                                                 {"BM_StartSplash_Full_Headless", BM_StartSplash_Full_Headless},
                                                 {"BM_StartSplash_Full_X11", BM_StartSplash_Full_X11}};
  for (const auto& [name, body] : cases)
    benchmark::RegisterBenchmark(name, body)->UseManualTime()->Unit(benchmark::kMillisecond);
  int code = lvx::bench::RunWithRatios(argc, argv, [](const lvx::bench::TRatioReporter& r) {
    using lvx::bench::TTimeKind;
    r.PrintRatio("start-up to first frame, LVXDemoFull / minimal program, headless",
                 "BM_Startup_Full_Headless/manual_time", "BM_Startup_Minimal_Headless/manual_time", "<= 1.5",
                 TTimeKind::Real);
    r.PrintRatio("start-up to first frame, LVXDemoFull / minimal program, X11", "BM_Startup_Full_X11/manual_time",
                 "BM_Startup_Minimal_X11/manual_time", "<= 1.5", TTimeKind::Real);
    const std::string limit = "<= " + std::to_string(kFullTimerIntervalMs + 3);
    for (const char* display : {"headless", "X11"}) {
      const std::string name = std::string("BM_StartSplash_Full_") + (display[0] == 'h' ? "Headless" : "X11");
      if (auto ms = r.Median(name + "/manual_time", TTimeKind::Real))
        r.PrintFigure(std::string("StartSplash to first frame, LVXDemoFull (timer period ") +
                          std::to_string(kFullTimerIntervalMs) + " ms), " + display,
                      "time", *ms, "ms", limit);
    }
  });
  std::error_code ec;
  std::filesystem::remove_all(gTemp, ec);
  return code;
}
