#pragma once
// LVXDemoFull: a complete splash built by code on a background picture (a
// status line, a version line, a sectioned bar, progress icons and one
// animation), driven by the main window's start-up script.

#include <cstdint>
#include <string>

#include "demos/common/demo_host.h"
#include "demos/common/demo_main.h"

namespace lvx::LVXDemoFull {

class Tfrm_Main : public demos::TDemoMainForm {
 public:
  explicit Tfrm_Main(TApplication* Owner);
  // The start-up script: sections, icons and Russian status texts.
  void FormCreate(TComponent* Sender);
};

// Program-wide state of the program and its main window (main thread).
extern Tfrm_Main* frm_Main;
extern std::string ImagePath;
extern int32_t StatusTextIndex;

// Gives a splash made from Folder + "Splash.png" the program's settings, its
// status and version lines, bar, icons (Folder + "Icons.dat") and animation
// (Folder + "Animation.dat"); returns the status line's index in TextData.
// Host thread, before StartSplash.
int32_t SetUpSplash(TLumivex* Splash, const std::string& Folder);

// The entry point: builds and starts the splash, creates the main window,
// closes the splash and runs the application. Returns the exit code.
int Run(const demos::TDemoOptions& Options);

}  // namespace lvx::LVXDemoFull
