// render and play: a splash file shown through a timeline, recorded on the
// headless display in virtual time, or shown on the X11 display in real time.

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <mutex>

#include "platform/app/recorder.h"
#include "platform/core/core.h"
#include "platform/graphics/graphics.h"
#include "platform/window/headless.h"
#include "platform/window/window_p.h"
#include "tools/lvx/commands.h"
#include "tools/lvx/commands_p.h"
#include "tools/lvx/files.h"
#include "tools/lvx/formats.h"
#include "tools/lvx/tool_error.h"
#include "tools/lvx/info_report.h"

namespace lvx::tool {

namespace {

// Fails at once, naming path, when a file cannot be made there: a recording
// can take a while, and a folder that cannot be written should be found out
// before it, not after. The folder is tried by making a file of a name no one
// else uses in it and removing it at once, so permissions, a read-only file
// system and a missing folder all show.
void CheckCanWrite(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::is_directory(path, ec)) throw TToolError(ExitIo, path, "is a folder, not a file");
  const fs::path parent = fs::path(path).parent_path();
  std::string probe = ((parent.empty() ? fs::path(".") : parent) / ".lvx-probe-XXXXXX").string();
  const int fd = ::mkstemp(probe.data());
  if (fd < 0) throw TToolError(ExitIo, path, "cannot write into its folder: " + std::string(std::strerror(errno)));
  ::unlink(probe.c_str());
  ::close(fd);
}

// Writes every pushed frame as a numbered PNG with its opacity applied and its
// transparency kept, and an index of their times. Frames arrive on the splash
// thread; the index is written on the host thread once the splash is gone.
class TFrameSink {
 public:
  explicit TFrameSink(std::string folder) : FFolder(std::move(folder)) {}

  void SetStart(uint64_t start) { FStart = start; }

  void Add(const TLayeredSource& p, uint8_t opacity, uint64_t time) {
    if (FFolder.empty() || p.width <= 0 || p.height <= 0 || !p.bgra) return;
    std::lock_guard<std::mutex> g(FLock);
    FRgba.resize(static_cast<size_t>(p.width) * p.height * 4);
    for (int32_t y = 0; y < p.height; ++y) {
      const uint8_t* src = p.bgra + static_cast<size_t>(y) * p.stride;
      uint8_t* dst = FRgba.data() + static_cast<size_t>(y) * p.width * 4;
      for (int32_t x = 0; x < p.width; ++x, src += 4, dst += 4) {
        // Premultiplied and scaled by the opacity, then back to straight colour.
        const uint32_t a = (src[3] * opacity + 127) / 255;
        const uint32_t c[3] = {(src[2] * opacity + 127) / 255u, (src[1] * opacity + 127) / 255u,
                               (src[0] * opacity + 127) / 255u};
        for (int i = 0; i < 3; ++i)
          dst[i] = a ? static_cast<uint8_t>(std::min<uint32_t>(255, (c[i] * 255 + a / 2) / a)) : 0;
        dst[3] = static_cast<uint8_t>(a);
      }
    }
    char name[32];
    std::snprintf(name, sizeof name, "frame-%05zu.png", FIndex.size());
    const std::string path = (std::filesystem::path(FFolder) / name).string();
    if (!WritePng(path, FRgba.data(), p.width, p.height, p.width * 4, TPixelOrder::RGBA) && FFailed.empty())
      FFailed = path;
    FIndex.push_back({{"file", name}, {"time", time - FStart}, {"opacity", opacity}});
  }

  // Writes frames.json: each frame's file, its time from the start and how
  // long it shows (until the next frame; the last one for one timer period).
  void Finish(int64_t lastDelay) {
    if (FFolder.empty()) return;
    std::lock_guard<std::mutex> g(FLock);
    if (!FFailed.empty()) throw TToolError(ExitIo, FFailed, "cannot write the frame");
    for (size_t i = 0; i < FIndex.size(); ++i)
      FIndex[i]["delay"] =
          i + 1 < FIndex.size() ? FIndex[i + 1]["time"].get<int64_t>() - FIndex[i]["time"].get<int64_t>() : lastDelay;
    WriteWholeFile((std::filesystem::path(FFolder) / "frames.json").string(), PrettyJson(TJson{{"frames", FIndex}}));
  }

 private:
  std::string FFolder;
  uint64_t FStart = 0;
  std::mutex FLock;
  std::vector<uint8_t> FRgba;     // FLock
  TJson FIndex = TJson::array();  // FLock
  std::string FFailed;            // FLock
};

// Removes the headless push hook on every path out of a render.
struct TPushHookScope {
  explicit TPushHookScope(THeadlessPushHook hook) { Headless().SetPushHook(std::move(hook)); }
  ~TPushHookScope() { Headless().SetPushHook(nullptr); }
  TPushHookScope(const TPushHookScope&) = delete;
  TPushHookScope& operator=(const TPushHookScope&) = delete;
};

// A progress bar on standard error for renders that take a while: drawn only
// on a terminal, only after the first second, at most ten times a second.
class TProgressLine {
 public:
  TProgressLine(std::ostream& err, bool enabled) : FErr(err), FEnabled(enabled) {}

  void Show(int64_t elapsed, int64_t total) {
    if (!FEnabled || total <= 0) return;
    FTotal = total;
    const auto now = std::chrono::steady_clock::now();
    if (now - FBegin < std::chrono::seconds(1) || now - FLast < std::chrono::milliseconds(100)) return;
    FLast = now;
    Draw(elapsed, total);
  }

  void Done() {
    if (!FDrawn) return;
    Draw(FTotal, FTotal);
    FErr << "\n" << std::flush;
  }

 private:
  void Draw(int64_t elapsed, int64_t total) {
    constexpr int kWidth = 30;
    const double share = std::clamp(static_cast<double>(elapsed) / static_cast<double>(total), 0.0, 1.0);
    const int filled = static_cast<int>(share * kWidth);
    char line[128];
    std::snprintf(line, sizeof line, "\rlvx render: [%-*s] %3d%%  %.1f / %.1f s", kWidth,
                  std::string(static_cast<size_t>(filled), '#').c_str(), static_cast<int>(share * 100),
                  static_cast<double>(elapsed) / 1000.0, static_cast<double>(total) / 1000.0);
    FErr << line << std::flush;
    FDrawn = true;
  }

  std::ostream& FErr;
  bool FEnabled;
  bool FDrawn = false;
  int64_t FTotal = 1;
  std::chrono::steady_clock::time_point FBegin = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point FLast{};
};

// A splash from a full splash file, never started yet, freed unless handed on.
struct TLoadedSplash {
  TLumivex* Splash = nullptr;
  ~TLoadedSplash() {
    if (Splash) Splash->Free();
  }
  TLumivex* Release() {
    TLumivex* s = Splash;
    Splash = nullptr;
    return s;
  }
};

void LoadSplash(const std::string& file, TLoadedSplash& into) {
  const std::vector<uint8_t> data = ReadWholeFile(file);
  const TFileKind kind = DetectKind(data).Kind;
  if (kind != TFileKind::FullSplash)
    throw TToolError(ExitInvalid, file,
                     std::string("a full splash file is needed; this is ") +
                         (kind == TFileKind::Unknown ? "no file lvx knows" : KindTitle(kind)),
                     0);
  TMemoryStream stream;
  stream.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
  stream.SetPosition(0);
  into.Splash = TLumivex::CreateFullFrom(stream, false);
}

std::atomic<bool> gInterrupted{false};

extern "C" void OnInterrupt(int) { gInterrupted.store(true); }

// Sends Ctrl+C to the player (the splash closes at once) for the scope.
class TInterruptScope {
 public:
  TInterruptScope() {
    gInterrupted.store(false);
    struct sigaction sa {};
    sa.sa_handler = &OnInterrupt;
    sigemptyset(&sa.sa_mask);
    FInstalled = sigaction(SIGINT, &sa, &FPrevious) == 0;
  }
  ~TInterruptScope() {
    if (FInstalled) sigaction(SIGINT, &FPrevious, nullptr);
  }
  TInterruptScope(const TInterruptScope&) = delete;
  TInterruptScope& operator=(const TInterruptScope&) = delete;

 private:
  struct sigaction FPrevious {};
  bool FInstalled = false;
};

}  // namespace

int RunRender(const TRenderArgs& a, TCommandIo& io) {
  return Guarded(io, a.File, [&] {
    if (a.Output.empty() && a.Frames.empty() && a.Still.empty())
      throw TToolError(ExitUsage, "", "nothing to write: give -o, --frames or --still");
    if (a.Duration && *a.Duration < 0) throw TToolError(ExitUsage, "", "--duration must not be negative");
    SelectDisplay(TDisplayKind::Headless);
    if (ActiveDisplay() != TDisplayKind::Headless)
      throw TToolError(ExitFailed, "", "render needs the headless display, but this process already uses X11");
    TGraphicsStartup graphics;
    TPlayOptions options;
    if (!a.Timeline.empty()) options.Timeline = LoadTimeline(a.Timeline);
    options.Duration = a.Duration;
    if (!a.Output.empty()) CheckCanWrite(a.Output);
    if (!a.Still.empty()) CheckCanWrite(a.Still);
    if (!a.Frames.empty()) {
      std::error_code ec;
      std::filesystem::create_directories(a.Frames, ec);
      if (ec) throw TToolError(ExitIo, a.Frames, "cannot make the folder: " + ec.message());
      CheckCanWrite((std::filesystem::path(a.Frames) / "frames.json").string());
    }

    // Virtual time: the splash's seconds pass as fast as its frames can be
    // made, and every frame still carries the time a user would have seen it at.
    auto clock = std::make_shared<TTestClock>(TTestClock::TMode::Virtual, 1000);
    TClockScope clockScope(clock);
    TClockParticipation host(*clock);

    TRecorder recorder(a.Backdrop);
    TFrameSink sink(a.Frames);
    TPushHookScope hook([&](HWND w, const TLayeredSource& picture, uint8_t opacity, TPoint, uint64_t time) {
      recorder.AddFrame(w, picture, opacity, time);
      sink.Add(picture, opacity, time);
    });

    TLoadedSplash loaded;
    LoadSplash(a.File, loaded);
    try {
      CheckTimeline(options.Timeline, *loaded.Splash);
    } catch (const TJsonInputError& e) {
      throw TToolError(ExitInvalid, a.Timeline, e.Where() + ": " + e.what());
    }
    const int64_t interval = std::max<int32_t>(loaded.Splash->TimerInterval(), 1);
    TProgressLine progress(io.Err, io.ErrIsTerminal && !a.Quiet);
    options.Progress = [&](int64_t elapsed, int64_t total) { progress.Show(elapsed, total); };
    sink.SetStart(Clock().Now());
    const TPlayResult result = PlaySplash(loaded.Release(), options);
    progress.Done();

    if (recorder.FrameCount() == 0) throw TToolError(ExitFailed, "", "the splash showed no frame");
    if (!a.Output.empty() && !recorder.WriteApng(a.Output))
      throw TToolError(ExitIo, a.Output, "cannot write the animated PNG");
    if (!a.Still.empty() && !recorder.WriteLastFramePng(a.Still))
      throw TToolError(ExitIo, a.Still, "cannot write the picture");
    sink.Finish(interval);
    io.Out << (a.Output.empty() ? a.Frames.empty() ? a.Still : a.Frames : a.Output) << ": " << recorder.FrameCount()
           << " frames; the splash was asked to close at " << result.CloseAt << " ms\n";
    return ExitOk;
  });
}

int RunPlay(const TPlayArgs& a, TCommandIo& io) {
  return Guarded(io, a.File, [&] {
    if (a.Duration && *a.Duration < 0) throw TToolError(ExitUsage, "", "--duration must not be negative");
    SelectDisplay(TDisplayKind::X11);
    if (ActiveDisplay() != TDisplayKind::X11)
      throw TToolError(ExitFailed, "", "no X display to show the splash on (is DISPLAY set?); lvx render records it");
    TGraphicsStartup graphics;
    TPlayOptions options;
    if (!a.Timeline.empty()) options.Timeline = LoadTimeline(a.Timeline);
    options.Duration = a.Duration;
    TLoadedSplash loaded;
    LoadSplash(a.File, loaded);
    try {
      CheckTimeline(options.Timeline, *loaded.Splash);
    } catch (const TJsonInputError& e) {
      throw TToolError(ExitInvalid, a.Timeline, e.Where() + ": " + e.what());
    }
    TInterruptScope interrupt;
    options.Interrupt = &gInterrupted;
    const TPlayResult result = PlaySplash(loaded.Release(), options);
    io.Out << a.File << ": " << result.FramesComposed << " frames shown" << (result.Interrupted ? " (interrupted)" : "")
           << "\n";
    return ExitOk;
  });
}

}  // namespace lvx::tool
