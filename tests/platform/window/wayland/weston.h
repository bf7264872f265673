#pragma once
// A private Wayland compositor for the Wayland tests: weston's headless
// backend with the pixman renderer, a 1280x1024 output on a plain background,
// in a runtime folder of its own, and its screenshooter to look at it.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace lvx::wltest {

class TWeston {
 public:
  static constexpr int kWidth = 1280;
  static constexpr int kHeight = 1024;
  static constexpr uint32_t kBackground = 0x204080;

  TWeston() = default;
  ~TWeston();
  TWeston(const TWeston&) = delete;
  TWeston& operator=(const TWeston&) = delete;

  // Starts weston and waits for its socket; false with Error() set on
  // failure. Then points this process at it (XDG_RUNTIME_DIR,
  // WAYLAND_DISPLAY) and asks for the Wayland backend (LVX_DISPLAY). The
  // output has kWidth x kHeight device pixels at every scale (at scale 2 it
  // is half as many surface units across).
  bool Start(int scale = 1);
  const std::string& Error() const { return FError; }
  bool Running() const { return FPid > 0; }
  pid_t Pid() const { return FPid; }
  // Ends the compositor at once (SIGKILL), as a crash would.
  void Kill();

  // The output as weston-screenshooter captures it: 0x00RRGGBB per pixel,
  // kWidth x kHeight; empty (with Error() set) when no shot could be taken.
  std::vector<uint32_t> Screenshot();

 private:
  pid_t FPid = -1;
  std::string FDir;  // the runtime folder; the socket, log and shots go here
  std::string FError;
};

// A file's whole text; empty when it cannot be read.
std::string ReadAll(const std::string& path);

// True when the user asked to skip the Wayland tests (LVX_SKIP_WAYLAND_TESTS=1).
bool SkipRequested();

// A screenshot file of a whole output as 0x00RRGGBB per pixel; empty (with
// error set) when it is not a picture of width x height.
std::vector<uint32_t> ReadScreenshot(const std::string& file, int width, int height, std::string& error);

}  // namespace lvx::wltest
