#pragma once
// A private sway for the Wayland tests that need what weston lacks: input
// through the virtual pointer and keyboard protocols, and the layer shell.
// wlroots' headless backend with the pixman renderer, one 1280x1024 output on
// a plain background. sway refuses to run as root: a root test runs it as
// the user "nobody" in a runtime folder of that user's, and reaches its
// socket by path.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace lvx::wltest {

class TSway {
 public:
  static constexpr int kWidth = 1280;
  static constexpr int kHeight = 1024;
  static constexpr uint32_t kBackground = 0x336699;

  TSway() = default;
  ~TSway();
  TSway(const TSway&) = delete;
  TSway& operator=(const TSway&) = delete;

  // Starts sway and waits for its socket; false with Error() set on failure.
  // Then points this process at it (WAYLAND_DISPLAY by path) and asks for
  // the Wayland backend (LVX_DISPLAY).
  bool Start();
  const std::string& Error() const { return FError; }
  bool Running() const { return FPid > 0; }

  // Runs a sway command (swaymsg); its output, or empty with Error() set.
  std::string Command(const std::string& command);
  // Starts typing through the virtual keyboard protocol (wtype), without
  // waiting: the client under test must read its events meanwhile. The
  // process, or -1.
  pid_t StartTyping(const std::vector<std::string>& wtypeArgs);
  // Waits for a process Start* began; whether it succeeded.
  bool Finish(pid_t pid);
  // The output as grim captures it (with the pointer when asked):
  // 0x00RRGGBB per pixel, kWidth x kHeight; empty (with Error() set) when no
  // shot could be taken.
  std::vector<uint32_t> Screenshot(bool withPointer = false);
  // One output as grim captures it, width x height (its size in pixels).
  std::vector<uint32_t> ScreenshotOf(const std::string& output, int width, int height);

 private:
  bool Run(const std::vector<std::string>& argv, std::string* out);
  pid_t Spawn(const std::vector<std::string>& argv);

  pid_t FPid = -1;
  std::string FDir;     // the runtime folder: sockets, log and shots
  std::string FSocket;  // the Wayland socket's path
  std::string FIpc;     // sway's command socket
  std::string FError;
};

}  // namespace lvx::wltest
