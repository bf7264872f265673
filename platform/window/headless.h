#pragma once
// The headless display: a virtual screen in memory. It is the display where
// no X server is reachable, the one tests drive, and the one that records
// what a user would have seen. This is its test API: configuration, input
// injection, observation, screenshots and the recording and shell hooks.
//
// Input injected here goes through the same translation as X11 input: the
// pointer's window is the topmost visible window under the pointer (a
// disabled one swallows the input, as on X11), keys go to the active window.
// Timers and waits run on the process clock, so a TTestClock steps message
// loops deterministically.
//
// Threads: every operation may be called from any thread; each takes the
// display's lock for a short time (after the window system's lock, never
// before). Injection only queues messages: the owning threads' loops handle
// them (with a TTestClock, Settle() waits for that).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/window/display.h"

namespace lvx {

// What a window shows now.
struct THeadlessWindowState {
  bool exists = false;
  bool visible = false;
  bool layered = false;  // has been given a picture
  TRect rect;
  uint8_t opacity = 255;
  uint32_t pushes = 0;               // pictures received so far
  std::vector<uint8_t> picture;      // premultiplied B,G,R,A, rect's size, tightly packed
  HCURSOR cursor = 0;
  std::u16string title;
  uint32_t style = 0;
  uint32_t exStyle = 0;
  std::string appClass;            // SetWindowAppClass; empty: the program's name
  int32_t iconWidth = 0;           // SetWindowIcon's picture, straight B,G,R,A
  int32_t iconHeight = 0;
  std::vector<uint8_t> icon;
};

enum class TPixelOrder { BGRA, RGBA };

// Called on every layered update, on the pushing thread, with no lock held:
// the window, its picture (premultiplied B,G,R,A, valid during the call),
// the constant opacity, the window's position and Clock().Now().
using THeadlessPushHook =
    std::function<void(HWND window, const TLayeredSource& picture, uint8_t opacity, TPoint position, uint64_t time)>;
// Replaces starting xdg-open in ShellOpen while set; its result is ShellOpen's.
using THeadlessShellHook = std::function<bool(const std::string& urlOrMailto)>;

class THeadlessDisplay {
 public:
  THeadlessDisplay(const THeadlessDisplay&) = delete;
  THeadlessDisplay& operator=(const THeadlessDisplay&) = delete;

  // ---- configuration ----
  // One monitor at (0, 0) of width x height with a work area of fullWidth x
  // fullHeight at its top left (default 1280 x 1024 and 1280 x 984).
  void SetScreen(int32_t width, int32_t height, int32_t fullWidth, int32_t fullHeight);
  // Any number of monitors (an empty list: the default one). The screen is
  // the smallest rectangle holding them all.
  void SetMonitors(std::vector<TMonitorInfo> monitors);
  // The screen's rectangle: what Screenshot shows, its top left first.
  TRect ScreenRect();
  // The colour the screenshot shows where no window covers it, 0xRRGGBB (default 0x204080).
  void SetDesktopColor(uint32_t rgb);
  void SetPushHook(THeadlessPushHook hook);
  void SetShellHook(THeadlessShellHook hook);

  // ---- input ----
  void MovePointer(int32_t x, int32_t y);
  void ButtonDown(TMouseButtonId button);
  void ButtonUp(TMouseButtonId button);
  // Moves to (x, y), then down and up.
  void Click(int32_t x, int32_t y, TMouseButtonId button = TMouseButtonId::Left);
  // Moves to (x, y), then down, up, down, up at once (a double click when the
  // window's class has CS_DBLCLKS).
  void DoubleClick(int32_t x, int32_t y, TMouseButtonId button = TMouseButtonId::Left);
  void Wheel(int32_t delta);
  // A key goes down (again: auto-repeat) or up. Shift, Control and Menu keys
  // change the modifier state. text is what the key types; by default the
  // usual text of the key in a US layout (DefaultKeyText).
  void KeyDown(int vk);
  void KeyDown(int vk, const std::u32string& text);
  void KeyUp(int vk);
  // KeyDown then KeyUp.
  void PressKey(int vk);
  // Types text: each character as a VK_PACKET key down and up carrying it.
  void TypeText(const std::u32string& text);
  // The window manager's close (title-bar button or its Alt+F4) on a window.
  void SystemClose(HWND window);

  // ---- observation ----
  TPoint Pointer();
  HWND WindowAtPointer();
  // The pointer shape shown now: the cursor of the window under the pointer,
  // LoadCursor(IDC_ARROW) over the desktop; 0 when hidden.
  HCURSOR CursorAtPointer();
  HWND ActiveWindow();
  THeadlessWindowState Window(HWND window);
  // The screen as a user would see it: layered windows, bottom to top, blended
  // over the desktop colour. Opaque; width * height * 4 bytes.
  std::vector<uint8_t> Screenshot(TPixelOrder order = TPixelOrder::BGRA);
  // Writes the screenshot as a PNG file; false on failure.
  bool WriteScreenshotPng(const std::string& path);

 private:
  friend bool RunHeadlessShellHook(const std::string& urlOrMailto, bool& result);
  friend THeadlessDisplay& Headless();
  friend class THeadlessNativeWindow;
  friend class THeadlessBackend;
  THeadlessDisplay();
  struct TImpl;
  TImpl* F;  // lives as long as the process
};

// The process's headless display (it exists also while X11 is in use, but
// then shows no window).
THeadlessDisplay& Headless();

// Writes straight (not premultiplied) pixels, 4 bytes each in the given
// order, rows stride bytes apart, as a PNG file. False on failure.
bool WritePng(const std::string& path, const uint8_t* pixels, int32_t width, int32_t height, int32_t stride,
              TPixelOrder order);

}  // namespace lvx
