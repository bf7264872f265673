// A host starting LVXDemoFull's splash, for the start-up benchmark's measure
// of what StartSplash costs beyond the timer period before the first frame:
// it builds the splash as the demo does, appends "start <ns>" to the
// LVX_TRACE_PUSH file just before StartSplash (the window layer then appends
// "push <ns>" for each frame, same clock), and waits to be ended. The display
// is the one LVX_DISPLAY selects; the clock is the real one.
//
// Usage: lvx_startup_splash <LVXDemoFull's img folder>

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "demos/full/lvx_demo_full.h"
#include "platform/graphics/graphics.h"
#include "splash/lumivex.h"

namespace {

void Trace(const char* what) {
  const char* path = std::getenv("LVX_TRACE_PUSH");
  if (!path || !*path) return;
  std::FILE* f = std::fopen(path, "a");
  if (!f) return;
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  std::fprintf(f, "%s %lld\n", what, static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec);
  std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <img folder>\n", argv[0]);
    return 2;
  }
  using namespace lvx;
  const std::string folder = std::string(argv[1]) + "/";
  TGraphicsStartup graphics;
  TLumivex* s = TLumivex::CreateFrom(folder + "Splash.png");
  LVXDemoFull::SetUpSplash(s, folder);
  Trace("start");
  s->StartSplash();
  pause();
  return 0;
}
