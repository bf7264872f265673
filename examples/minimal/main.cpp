// The smallest host: shows the splash of a full splash file while a simulated
// start-up runs, then closes it.
//
//   minimal_host [SPLASH_FILE]        (default: splash.dat)
//
// With CMake (see CMakeLists.txt) splash.dat is built beside the program. By hand:
//
//   lvx build ../splash/description.json -o splash.dat
//   g++ -std=c++20 main.cpp -o minimal_host $(pkg-config --cflags --libs lumivex)
//
// On a desktop the splash shows on the X display; without one ($DISPLAY unset) it
// runs on the in-memory headless display, so the program works anywhere.

#include <lumivex/splash/lumivex.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <thread>

int main(int argc, char** argv) {
  const char* file = argc > 1 ? argv[1] : "splash.dat";
  lvx::TGraphicsStartup graphics;  // the drawing layer, once per program
  std::atomic<bool> gone{false};
  try {
    lvx::TLumivex* splash = lvx::TLumivex::CreateFullFrom(file, false);
    // The splash frees itself when it is gone; this program waits for that
    // before it ends, and keeps using the splash until then, so the user may not
    // close it early.
    splash->SetClosingAllow(false);
    splash->SetonDestroySplash([&gone](lvx::TLumivex*) { gone = true; });
    splash->SetProgressBarSectionsCount(3);
    splash->SetLoadingSectionTime(400);
    splash->StartSplash();  // from here on it animates on a thread of its own

    auto status = splash->TextData()->Items(0);  // the file's status line
    const char16_t* steps[] = {u"Reading settings…", u"Loading plug-ins…", u"Opening the workspace…"};
    for (int i = 0; i < 3; ++i) {
      if (i > 0) splash->IncCurrentSection();
      if (status) status->SetText(steps[i]);
      std::this_thread::sleep_for(std::chrono::milliseconds(400));  // the program's own work
    }
    splash->CloseSplash(5, true);  // waits 5 ticks, fades out, frees itself
  } catch (const std::exception& e) {
    std::fprintf(stderr, "minimal_host: %s\n", e.what());
    return 1;
  }
  // A real program would run its main window now. This one has nothing left to
  // do, so it waits for the splash to finish fading before the process ends.
  while (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::puts("minimal_host: done");
  return 0;
}
