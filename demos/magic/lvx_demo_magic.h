#pragma once
// LVXDemoMagic: a complete splash built by code on a background picture (a
// status line, a version line, a sectioned bar, progress icons and one
// animation), driven by the main window's start-up script.

#include <cstdint>
#include <string>

#include "demos/common/demo_host.h"
#include "demos/common/demo_main.h"

namespace lvx::LVXDemoMagic {

class Tfrm_Main : public demos::TDemoMainForm {
 public:
  explicit Tfrm_Main(TApplication* Owner);
  // The start-up script: the first icon, one long section, a wait.
  void FormCreate(TComponent* Sender);
};

// Program-wide state of the program and its main window (main thread).
extern Tfrm_Main* frm_Main;
extern std::string ImagePath;

// The entry point: builds and starts the splash, creates the main window,
// closes the splash and runs the application. Returns the exit code.
// Gives a splash made from Folder + "Splash.png" the program's settings, its
// sliding icons (Folder + "Icons.dat") and its animation (Folder +
// "Animation.dat"). Host thread, before StartSplash.
void SetUpSplash(TLumivex* Splash, const std::string& Folder);

int Run(const demos::TDemoOptions& Options);

}  // namespace lvx::LVXDemoMagic
