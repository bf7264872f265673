#pragma once
// What every demo program does around its entry point: find its data folder
// beside its executable, run on the display it finds, and without a display
// run in virtual time on the headless display and record the splash.
//
// Headless runs. The main thread and every splash thread take part in a
// virtual clock: time jumps to the next deadline whenever all of them wait, so
// a start-up script of many seconds runs in a moment, yet every frame is
// composed at the time a user would have seen it. The pictures pushed to the
// start-up splash's window become an animated PNG and a still. Nobody is there
// to close the main window, so once the start-up splash has freed itself (and
// the main window's script has run) the session closes it after a short delay
// of that clock.
//
// Threads: a session and everything it offers belong to the main thread,
// except Watch's bookkeeping, which the splash threads update as their
// splashes free themselves.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/app/forms.h"
#include "platform/app/recorder.h"
#include "platform/core/clock.h"
#include "platform/graphics/graphics.h"
#include "splash/lumivex.h"

namespace lvx::demos {

struct TDemoOptions {
  // The folder holding the program's data ("img/" below it; Tarvo's
  // "fonts.txt" in it). Empty: the folder of the running executable.
  std::string ProgramFolder;
  // Where a headless run writes its recording. Empty: the environment
  // variable LVX_RECORD_DIR, else "out/<program>".
  std::string OutDir;
  // Headless runs record unless this is false.
  bool Record = true;
  // Headless runs of a splash that reacts to the mouse: a scripted visitor
  // moves the pointer over it, so the recording shows what a user would see.
  bool Visitor = true;
  // Headless runs: called on the main thread once the start-up splash is gone
  // and the main window's script has run, before the main window is closed.
  // It may pump messages (Application->ProcessMessages) and wait (Sleep).
  std::function<void()> AfterStartup;
  // Headless runs: how long the main window stays after that, in clock milliseconds.
  uint32_t CloseDelay = 800;
  // On any display, runs as headless runs do: the start-up on a virtual
  // clock, the main window closed once it is over (tests of the programs on
  // real displays). Headless runs always do.
  bool QuitAfterStartup = false;
};

// --out DIR chooses the output folder, --no-record turns recording off,
// --no-visitor the scripted pointer, --quit-after-startup ends the program
// after its start-up on any display.
TDemoOptions ParseCommandLine(int argc, char** argv);

// The folder of the running executable (from /proc/self/exe), with a trailing '/'.
std::string ExecutableFolder();

// Frees a splash that an entry point built but did not start, when a later step
// fails; clears GlobalSplash if it holds it. Release it once the splash started.
class TSplashBuildGuard {
 public:
  explicit TSplashBuildGuard(TLumivex* Splash) : FSplash(Splash) {}
  ~TSplashBuildGuard();
  TSplashBuildGuard(const TSplashBuildGuard&) = delete;
  TSplashBuildGuard& operator=(const TSplashBuildGuard&) = delete;
  void Release() { FSplash = nullptr; }

 private:
  TLumivex* FSplash;
};

class TDemoSession {
 public:
  // Chooses the clock, starts the graphics layer and makes the application
  // object (program start-up, before the entry point's first step).
  TDemoSession(std::string ProgramName, TDemoOptions Options);
  // Closes and waits for any splash still alive, then tears down in reverse.
  ~TDemoSession();
  TDemoSession(const TDemoSession&) = delete;
  TDemoSession& operator=(const TDemoSession&) = delete;

  const std::string& ProgramName() const { return FProgramName; }
  // The data folder's parent, with a trailing '/'.
  const std::string& ProgramFolder() const { return FProgramFolder; }
  bool Headless() const { return FHeadless; }
  const TDemoOptions& Options() const { return FOptions; }

  // Counts Splash as alive until it has freed itself and its window is gone,
  // chaining its onDestroySplash (set the program's own handler first), and
  // then clears GlobalSplash if it still holds Splash: the host's part of the
  // calling order. The start-up splash ends a headless run once it is gone.
  // Call it after StartSplash (or after a constructor that started the splash).
  void Watch(TLumivex* Splash, bool StartupSplash);
  // Splashes watched and not yet gone. Any thread.
  int32_t LiveSplashes() const;

  // Runs the entry point's body, reporting an escaping exception as the host
  // framework reports an unhandled error; then waits for the splashes and
  // writes the recording. Returns the program's exit code.
  int Execute(const std::function<void()>& Body);
  // Application->Run, with the headless end of the start-up armed.
  void Run();

  // Asks every live splash to close at once and waits (at most TimeoutMs of
  // the clock) until all have freed themselves. True when none is left.
  bool CloseAndWaitForSplashes(uint32_t TimeoutMs = 30000);

 private:
  void StartupGone();
  void MaybeEndStartup();
  bool WriteRecording();

  std::string FProgramName;
  TDemoOptions FOptions;
  std::string FProgramFolder;
  bool FHeadless;
  bool FQuitAfterStartup;  // headless, or asked for
  std::shared_ptr<TTestClock> FClock;
  std::unique_ptr<TClockScope> FClockScope;
  std::unique_ptr<TClockParticipation> FParticipation;
  std::unique_ptr<TGraphicsStartup> FGraphics;
  std::unique_ptr<TRecorder> FRecorder;
  std::unique_ptr<TApplication> FApplication;

  mutable std::mutex FLock;   // guards the members below
  std::set<TLumivex*> FLive;  // watched splashes whose destroy has not begun
  std::vector<HWND> FDying;   // windows of watched splashes that are freeing themselves
  HWND FStartupWindow = nullptr;

  // Main thread.
  bool FRunning = false;
  bool FStartupGone = false;
  bool FStartupEnded = false;
};

// The start-up script's blocking wait: Sleep on the process clock. A probe set
// by SetScriptProbe sees each wait first, with the state the script has set.
void ScriptWait(uint32_t Ms);
// Installs (or, with an empty function, removes) the probe. Main thread.
void SetScriptProbe(std::function<void(uint32_t Ms)> Probe);

}  // namespace lvx::demos
