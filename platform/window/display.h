#pragma once
// The window system as a host sees it: the handle of a window (a splash's
// Handle()), screen geometry, which display is in use and the choice of it,
// the monitors and the choice among them, the picture a window is given, and
// the codes of key and mouse input (the Key of a splash's key events, the
// headless display's injected input). The rest of the window system is
// private to the library.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lvx {

// ---- handles and geometry ----

// A window. Opaque; nullptr means none. A destroyed window's handle is never
// reused for another window during the life of the process.
using HWND = struct TWindowObj*;
// A cursor: a small positive integer that fits a signed 16-bit value, so that
// storing it as int16_t and sign-extending it back gives the same cursor.
// 0 means "no pointer".
using HCURSOR = intptr_t;

struct TPoint {
  int32_t X = 0;
  int32_t Y = 0;
};

struct TSize {
  int32_t cx = 0;
  int32_t cy = 0;
};

// Screen rectangle; Right and Bottom are exclusive.
struct TRect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;
};

// The picture a window is given (what the headless display's push hook and
// the recorder see of each update): premultiplied bytes B, G, R, A per pixel,
// rows stride bytes apart (top row first).
//
// changed, when not null, promises that outside these changedCount rectangles
// (picture coordinates, right and bottom exclusive) the picture is the one the
// last successful update of this window gave, at the same size: a display
// that keeps the window's picture may then copy only those parts. Null means
// the whole picture may have changed.
struct TLayeredSource {
  const uint8_t* bgra = nullptr;
  int32_t stride = 0;
  int32_t width = 0;
  int32_t height = 0;
  const TRect* changed = nullptr;
  size_t changedCount = 0;
};

// ---- display selection ----

// Unavailable: the display that LVX_DISPLAY or SelectDisplay asked for could
// not be opened (DisplayError says why); no window can be made then.
enum class TDisplayKind { Headless, X11, Other, Unavailable };

// The display in use. Chosen on first real use of the window system (a
// window, a cursor shown, a screen query, this call), never before: the
// environment variable LVX_DISPLAY=<name> (headless, x11, wayland) wins, then
// SelectDisplay; otherwise the first backend built in that opens here (X11
// when a display is reachable), else headless. A splash, when it is made,
// opens ahead the display that would be chosen then (while the host goes on
// setting up); the choice is still made on first use, and takes what was
// opened ahead only when it chooses that display. A backend asked for by name
// that cannot open is never replaced by another: the display is then
// Unavailable, and the reason is written once to standard error. Any thread.
TDisplayKind ActiveDisplay();
// The name of the display in use ("headless", "x11"), or of the one asked
// for when it is Unavailable. Any thread.
std::string ActiveDisplayName();
// Why the display asked for could not be opened, naming the display it
// tried; empty when the display is usable. Any thread.
std::string DisplayError();
// Chooses the display before the window system is first used; returns false
// (and changes nothing) once it is in use or when no backend of that name is
// built in. Any thread.
bool SelectDisplay(TDisplayKind kind);
bool SelectDisplay(const std::string& name);

// ---- monitors ----

// One monitor of the display, in screen pixels.
struct TMonitorInfo {
  std::string name;  // the display's name for it (X11: the RandR monitor's name)
  TRect rect;        // where it is on the screen
  TRect workArea;    // its share of the desktop's work area (without panels and docks), else rect
  // Device pixels per logical pixel, 0.5 to 8 (X11: Xft.dpi / 96, or
  // GDK_SCALE, or LVX_SCALE, which wins).
  double scale = 1.0;
  bool primary = false;
};

// Every monitor, in the display's order; exactly one is primary. Never
// empty. Any thread.
std::vector<TMonitorInfo> GetMonitors();

// Which monitor ChooseMonitor picks.
enum class TMonitorChoice {
  Primary,       // the primary monitor (X11: RandR's primary, else the first one)
  UnderPointer,  // the one the pointer is on (the primary when it is on none)
  Named,         // the one of the given name
};
// A choice of monitor as a value (name only for Named).
struct TMonitorSelect {
  TMonitorChoice choice = TMonitorChoice::Primary;
  std::string name;
};
// The monitor of choice; a name that no monitor has gives the primary
// monitor, and a message saying so is written to standard error once per
// name. Any thread.
TMonitorInfo ChooseMonitor(TMonitorChoice choice, const std::string& name = {});

// ---- input ----

enum class TMouseButtonId { Left, Right, Middle };

// ---- virtual-key codes ----
// Letters and digits are their upper-case ASCII codes ('A'..'Z', '0'..'9').

inline constexpr int VK_LBUTTON = 0x01;
inline constexpr int VK_RBUTTON = 0x02;
inline constexpr int VK_MBUTTON = 0x04;
inline constexpr int VK_BACK = 0x08;
inline constexpr int VK_TAB = 0x09;
inline constexpr int VK_RETURN = 0x0D;
inline constexpr int VK_SHIFT = 0x10;
inline constexpr int VK_CONTROL = 0x11;
inline constexpr int VK_MENU = 0x12;
inline constexpr int VK_PAUSE = 0x13;
inline constexpr int VK_CAPITAL = 0x14;
inline constexpr int VK_ESCAPE = 0x1B;
inline constexpr int VK_SPACE = 0x20;
inline constexpr int VK_PRIOR = 0x21;
inline constexpr int VK_NEXT = 0x22;
inline constexpr int VK_END = 0x23;
inline constexpr int VK_HOME = 0x24;
inline constexpr int VK_LEFT = 0x25;
inline constexpr int VK_UP = 0x26;
inline constexpr int VK_RIGHT = 0x27;
inline constexpr int VK_DOWN = 0x28;
inline constexpr int VK_INSERT = 0x2D;
inline constexpr int VK_DELETE = 0x2E;
inline constexpr int VK_LWIN = 0x5B;
inline constexpr int VK_RWIN = 0x5C;
inline constexpr int VK_APPS = 0x5D;
inline constexpr int VK_NUMPAD0 = 0x60;  // VK_NUMPAD0 + n for 0..9
inline constexpr int VK_MULTIPLY = 0x6A;
inline constexpr int VK_ADD = 0x6B;
inline constexpr int VK_SUBTRACT = 0x6D;
inline constexpr int VK_DECIMAL = 0x6E;
inline constexpr int VK_DIVIDE = 0x6F;
inline constexpr int VK_F1 = 0x70;  // VK_F1 + n - 1 for F1..F24
inline constexpr int VK_F2 = 0x71;
inline constexpr int VK_F3 = 0x72;
inline constexpr int VK_F4 = 0x73;
inline constexpr int VK_F5 = 0x74;
inline constexpr int VK_F6 = 0x75;
inline constexpr int VK_F7 = 0x76;
inline constexpr int VK_F8 = 0x77;
inline constexpr int VK_F9 = 0x78;
inline constexpr int VK_F10 = 0x79;
inline constexpr int VK_F11 = 0x7A;
inline constexpr int VK_F12 = 0x7B;
inline constexpr int VK_NUMLOCK = 0x90;
inline constexpr int VK_SCROLL = 0x91;
inline constexpr int VK_LSHIFT = 0xA0;
inline constexpr int VK_RSHIFT = 0xA1;
inline constexpr int VK_LCONTROL = 0xA2;
inline constexpr int VK_RCONTROL = 0xA3;
inline constexpr int VK_LMENU = 0xA4;
inline constexpr int VK_RMENU = 0xA5;
// A key that only carries a character (typed text without a key of its own).
inline constexpr int VK_PACKET = 0xE7;

}  // namespace lvx
