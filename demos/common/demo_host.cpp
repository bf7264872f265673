/*
 * Carries one demo program from start-up to its exit code. The session chooses real or virtual
 * time, builds the graphics layer and the application, and then follows each watched splash
 * through its destroy handler. That handler runs as the splash goes and moves it from the live set
 * to a list of dying windows, which the closing wait polls until nothing is left. FLock guards
 * this shared state, while the start-up flags change only on the main thread, reached through the
 * application's queue. Execute wraps the entry point's body and Run is called inside it; the
 * recording is written last, after the splashes have closed.
 */
#include "demos/common/demo_host.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "demos/common/demo_main.h"
#include "platform/core/text.h"
#include "platform/window/headless.h"
#include "platform/window/window_p.h"

namespace lvx::demos {

namespace {

// The desktop colour the recordings show behind the splash.
constexpr uint32_t kRecordingBackdrop = 0x2E3A4C;

std::function<void(uint32_t)>& Probe() {
  static std::function<void(uint32_t)> probe;
  return probe;
}

std::string WithSlash(std::string folder) {
  // An empty folder stays empty, since a lone slash would turn a relative path into the root.
  // "data" becomes "data/", and "data/" is left as it is.
  if (!folder.empty() && folder.back() != '/') folder.push_back('/');
  return folder;
}

}  // namespace

TDemoOptions ParseCommandLine(int argc, char** argv) {
  TDemoOptions options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // As the last argument, --out has no value to take, so it fails this test and is ignored like
    // any unknown argument.
    if (arg == "--out" && i + 1 < argc)
      options.OutDir = argv[++i];
    else if (arg == "--no-record")
      options.Record = false;
    else if (arg == "--no-visitor")
      options.Visitor = false;
    else if (arg == "--quit-after-startup")
      options.QuitAfterStartup = true;
  }
  return options;
}

std::string ExecutableFolder() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "./";
  return WithSlash(exe.parent_path().string());
}

// Drops the global pointer before the object is freed, so a later load cannot find a dead splash.
// The exchange leaves GlobalSplash alone if it already holds another one.
TSplashBuildGuard::~TSplashBuildGuard() {
  if (!FSplash) return;
  TLumivex* expected = FSplash;
  GlobalSplash.compare_exchange_strong(expected, nullptr);
  FSplash->Free();
}

// The initialisers run in the order the members are declared, and Options has been moved from by
// then, so the later ones read FOptions.
TDemoSession::TDemoSession(std::string ProgramName, TDemoOptions Options)
    : FProgramName(std::move(ProgramName)),
      FOptions(std::move(Options)),
      FProgramFolder(WithSlash(FOptions.ProgramFolder.empty() ? ExecutableFolder() : FOptions.ProgramFolder)),
      FHeadless(ActiveDisplay() == TDisplayKind::Headless),
      FQuitAfterStartup(FHeadless || FOptions.QuitAfterStartup) {
  // The virtual clock goes in before graphics and application exist, so they start under it. The
  // scope precedes the participation, which asks Clock() for the clock to join.
  if (FQuitAfterStartup) {
    FClock = std::make_shared<TTestClock>(TTestClock::TMode::Virtual, 1000);
    FClockScope = std::make_unique<TClockScope>(FClock);
    FParticipation = std::make_unique<TClockParticipation>(Clock());
  }
  FGraphics = std::make_unique<TGraphicsStartup>();
  // Every demo shows a splash soon: fontconfig loads meanwhile.
  TGraphicsStartup::BeginWarmUp();
  FApplication = std::make_unique<TApplication>();
  FApplication->SetTitle(Utf8ToUtf16(FProgramName));
  // A run on a real display with QuitAfterStartup gets the virtual clock but no recorder. The hook
  // keeps raw pointers to recorder and application, so it must be removed before either is
  // destroyed.
  if (FHeadless && FOptions.Record) {
    FRecorder = std::make_unique<TRecorder>(kRecordingBackdrop);
    TRecorder* recorder = FRecorder.get();
    TApplication* app = FApplication.get();
    // The recording follows the first splash window that shows a picture; the
    // application's own windows (the main form, tooltips) are not recorded.
    ::lvx::Headless().SetPushHook(
        [recorder, app](HWND w, const TLayeredSource& picture, uint8_t opacity, TPoint, uint64_t time) {
          if (app->OwnsWindow(w)) return;
          recorder->AddFrame(w, picture, opacity, time);
        });
  }
}

// Splashes go first because their destroy handlers use this session and queue work on the
// application. The hook is cleared before the recorder it points to, and the clock goes last, as
// the other parts ran on it.
TDemoSession::~TDemoSession() {
  CloseAndWaitForSplashes();
  if (FRecorder) ::lvx::Headless().SetPushHook(nullptr);
  GlobalSplash.store(nullptr);
  FApplication.reset();
  FRecorder.reset();
  FGraphics.reset();
  FParticipation.reset();
  FClockScope.reset();
}

void TDemoSession::Watch(TLumivex* Splash, bool StartupSplash) {
  if (!Splash) return;
  {
    std::lock_guard<std::mutex> g(FLock);
    FLive.insert(Splash);
  }
  TApplication* app = FApplication.get();
  // Copied before the handler is replaced; the closure keeps it so that it can still be called.
  TlvxSplashEvent previous = Splash->onDestroySplash();
  Splash->SetonDestroySplash([this, app, previous, StartupSplash](TLumivex* Sender) {
    // The bookkeeping runs even when the program's handler fails. The destroy
    // handler comes first in the splash's teardown; its window goes last, so
    // the window tells when the splash is really gone.
    struct TGone {
      TDemoSession* Session;
      TApplication* App;
      TLumivex* Sender;
      bool Startup;
      ~TGone() {
        {
          // A script step using this splash finishes first (see OnSplash).
          std::lock_guard<std::recursive_mutex> access(SplashAccessLock());
          // The exchange writes the current value into its first argument on failure, hence the
          // local copy. This lock is released before FLock is taken, so the two are never nested
          // here.
          TLumivex* expected = Sender;
          GlobalSplash.compare_exchange_strong(expected, nullptr);
        }
        {
          // Leaving one list and joining the other under a single lock keeps LiveSplashes from
          // seeing a gap: the count stays 1 until the window is destroyed, then falls to 0.
          std::lock_guard<std::mutex> g(Session->FLock);
          Session->FLive.erase(Sender);
          if (HWND w = Sender->Handle()) Session->FDying.push_back(w);
          if (Startup) Session->FStartupWindow = Sender->Handle();
        }
        // The session pointer is copied into the task because this local object is gone when the
        // main thread runs it.
        if (Startup) App->Queue([s = Session] { s->StartupGone(); });
      }
    } gone{this, app, Sender, StartupSplash};
    if (previous) previous(Sender);
  });
}

// Handles stay in FDying for good; one whose window no longer exists simply adds nothing.
int32_t TDemoSession::LiveSplashes() const {
  std::lock_guard<std::mutex> g(FLock);
  int32_t dying = 0;
  for (HWND w : FDying) dying += IsWindow(w) ? 1 : 0;
  return static_cast<int32_t>(FLive.size()) + dying;
}

int TDemoSession::Execute(const std::function<void()>& Body) {
  int code = 0;
  try {
    Body();
  } catch (...) {
    FApplication->HandleException(nullptr);
    code = 1;
  }
  // Also reached after a failed body, so no splash is left running. A failure so far means exit
  // code 1 and no recording.
  if (!CloseAndWaitForSplashes()) {
    std::fprintf(stderr, "%s: a splash did not close\n", FProgramName.c_str());
    code = 1;
  }
  if (FRecorder) {
    ::lvx::Headless().SetPushHook(nullptr);
    if (code == 0 && !WriteRecording()) code = 1;
  }
  return code;
}

void TDemoSession::Run() {
  FRunning = true;
  // The splash may have gone before FRunning was set, in which case StartupGone had no effect.
  // This queued call makes up for it.
  FApplication->Queue([this] { MaybeEndStartup(); });
  FApplication->Run();
}

void TDemoSession::StartupGone() {
  FStartupGone = true;
  MaybeEndStartup();
}

void TDemoSession::MaybeEndStartup() {
  // Both Run and StartupGone lead here, in either order, and only the call that finds all
  // conditions met goes on.
  if (!FQuitAfterStartup || !FRunning || !FStartupGone || FStartupEnded) return;
  HWND window;
  {
    std::lock_guard<std::mutex> g(FLock);
    window = FStartupWindow;
  }
  if (window && IsWindow(window)) {
    // Freeing itself, the splash destroys its window last: look again shortly.
    FApplication->SetTimeout(5, [this] { MaybeEndStartup(); });
    return;
  }
  // Set before the callback, which may pump messages and so let another queued call in; that call
  // then returns at the top.
  FStartupEnded = true;
  if (FOptions.AfterStartup) {
    try {
      FOptions.AfterStartup();
    } catch (...) {
      FApplication->HandleException(nullptr);
    }
  }
  FApplication->SetTimeout(FOptions.CloseDelay, [this] {
    if (TForm* f = FApplication->MainForm())
      f->Close();
    else
      FApplication->Terminate();
  });
}

bool TDemoSession::CloseAndWaitForSplashes(uint32_t TimeoutMs) {
  {
    // Under FLock a watched splash cannot finish its destroy handler, so each
    // one named here is still alive while it is asked to close.
    std::lock_guard<std::mutex> g(FLock);
    // FLock is not recursive, so CloseSplash must not run the destroy handler on this thread
    // before it returns.
    for (TLumivex* s : FLive) s->CloseSplash(0, true);
  }
  // Measured on the process clock: with Now() at 5000 and the default timeout, the wait ends at
  // 35000, which in a virtual run may take a moment.
  const uint64_t deadline = Clock().Now() + TimeoutMs;
  while (LiveSplashes() > 0 && Clock().Now() < deadline) {
    if (FApplication) FApplication->ProcessMessages();
    Sleep(10);
  }
  // Runs what the last destroy handlers queued while the session still exists. The count is then
  // taken afresh, so a splash that finished right at the deadline still counts as closed.
  if (FApplication) FApplication->ProcessMessages();
  return LiveSplashes() == 0;
}

bool TDemoSession::WriteRecording() {
  std::string dir = FOptions.OutDir;
  // The option wins over the environment variable, and a variable that is set but empty counts as
  // unset.
  if (dir.empty()) {
    const char* env = std::getenv("LVX_RECORD_DIR");
    dir = env && *env ? env : "out/" + FProgramName;
  }
  std::error_code ec;
  // The error code is not examined: a folder that could not be made shows up as a failed write
  // below.
  std::filesystem::create_directories(dir, ec);
  const std::string anim = WithSlash(dir) + FProgramName + ".apng";
  const std::string still = WithSlash(dir) + FProgramName + ".png";
  if (!FRecorder->WriteApng(anim) || !FRecorder->WriteLastFramePng(still)) {
    std::fprintf(stderr, "%s: could not write the recording to %s\n", FProgramName.c_str(), dir.c_str());
    return false;
  }
  std::printf("No display: recorded to %s (still: %s)\n", anim.c_str(), still.c_str());
  std::fflush(stdout);
  return true;
}

void ScriptWait(uint32_t Ms) {
  if (Probe()) Probe()(Ms);
  Sleep(Ms);
}

// The trailing underscore keeps the parameter from hiding the function Probe(). An empty function
// makes the test in ScriptWait false.
void SetScriptProbe(std::function<void(uint32_t Ms)> Probe_) { Probe() = std::move(Probe_); }

}  // namespace lvx::demos
