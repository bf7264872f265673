#pragma once
// A private X server for the X11 tests: Xvfb on a display number it picks
// itself, optionally a compositing manager, and the tools a test needs to
// look at the screen and act as the user (XTest input, client messages).

#include <sys/types.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <string>
#include <vector>

namespace lvx::x11test {

// A child process, ended (SIGTERM, then SIGKILL) and reaped when destroyed.
class TChild {
 public:
  TChild() = default;
  ~TChild() { Stop(); }
  TChild(const TChild&) = delete;
  TChild& operator=(const TChild&) = delete;
  // Starts argv[0] (looked up in PATH) with stdout and stderr going to
  // logPath and env ("NAME=value") added to the environment. keepFd stays
  // open in the child (-1: none).
  bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& logPath,
             int keepFd = -1);
  void Stop();
  void Kill();  // SIGKILL without waiting for a clean end
  bool Running();
  pid_t Pid() const { return FPid; }

 private:
  pid_t FPid = -1;
};

// Xvfb with a 24-bit 1280x1024 screen, Composite on, started with
// -displayfd so it never collides with another server, and -noreset so that
// state set by our short-lived clients (the root picture) stays.
class TXServer {
 public:
  static constexpr int kWidth = 1280;
  static constexpr int kHeight = 1024;
  static constexpr uint32_t kRootColor = 0x204080;

  TXServer() = default;
  ~TXServer();
  TXServer(const TXServer&) = delete;
  TXServer& operator=(const TXServer&) = delete;

  // Starts the server and connects to it; false with Error() set on failure.
  // extraArgs go to Xvfb as well (e.g. "-extension", "Composite": a server
  // without a 32-bit visual).
  bool Start(const std::vector<std::string>& extraArgs = {});
  const std::string& Error() const { return FError; }
  const std::string& Display() const { return FDisplay; }
  xcb_connection_t* Conn() const { return FConn; }
  xcb_window_t Root() const { return FRoot; }
  void Kill() { FServer.Kill(); }
  // The Xvfb process (for benchmarks that count its CPU time).
  pid_t ServerPid() const { return FServer.Pid(); }

  // Paints the root with a pixmap of kRootColor and publishes it as
  // _XROOTPMAP_ID / _XSETROOT_ID, where compositors look for the desktop.
  bool SetRootColor(uint32_t rgb);
  // Starts picom (xrender backend, no configuration) and waits until it owns
  // the compositing-manager selection.
  bool StartCompositor();
  void StopCompositor();
  // Starts openbox with its stock configuration and waits until it manages
  // the screen (owns WM_S0).
  bool StartWindowManager();

  // The screen as a user sees it (composited): 0x00RRGGBB per pixel.
  std::vector<uint32_t> Screenshot(int x, int y, int width, int height);
  uint32_t Pixel(int x, int y) { return Screenshot(x, y, 1, 1).at(0); }

  // XTest input, synchronised with the server.
  void MovePointer(int x, int y);
  void Button(int button, bool down);
  void Key(uint8_t keycode, bool down);
  // The key code whose unshifted symbol is keysym; 0 when none.
  uint8_t KeycodeOf(uint32_t keysym);

  // The top-level window whose _NET_WM_NAME is title; XCB_NONE when none.
  xcb_window_t FindWindow(const std::string& title);
  // The window manager's client whose _NET_WM_NAME is title; XCB_NONE when none.
  xcb_window_t FindClient(const std::string& title);
  // A property's 32-bit values (empty when missing).
  std::vector<uint32_t> Property32(xcb_window_t window, const std::string& name);
  xcb_atom_t Atom(const std::string& name);
  // Sends WM_PROTOCOLS / WM_DELETE_WINDOW as a window manager's close does.
  void SendDeleteWindow(xcb_window_t window);
  // Sends WM_PROTOCOLS / _NET_WM_PING with a timestamp, as a window manager
  // checking that the client lives; PingAnswered tells whether the client
  // has sent it back to the root window.
  void SendPing(xcb_window_t window, uint32_t stamp);
  bool PingAnswered(uint32_t stamp);
  // The pointer's cursor as XFixes reports it: size, hotspot and premultiplied ARGB pixels.
  struct TCursorShot {
    int width = 0, height = 0, xhot = 0, yhot = 0;
    std::vector<uint32_t> pixels;
  };
  TCursorShot CursorImage();
  void Sync();

 private:
  TChild FServer;
  TChild FCompositor;
  TChild FWindowManager;
  // Starts argv and waits until it owns selection; false with Error() set.
  bool StartSelectionOwner(TChild& child, const std::vector<std::string>& argv, const std::string& selection,
                           const std::string& log);
  std::string FDisplay;
  std::string FError;
  std::string FLogDir;
  xcb_connection_t* FConn = nullptr;
  xcb_window_t FRoot = XCB_NONE;
  xcb_pixmap_t FRootPixmap = XCB_NONE;
  std::vector<uint32_t> FPongs;  // timestamps of answered pings
  void Note(xcb_generic_event_t* ev);
};

// True when the user asked to skip the real-X11 tests (LVX_SKIP_X11_TESTS=1).
bool SkipRequested();

}  // namespace lvx::x11test
