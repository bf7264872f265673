#pragma once
// The window system: window classes, top-level windows, per-thread message
// queues, timers, layered (per-pixel alpha) output, cursors, key state and the
// shell's "open this address". One API over two backends: X11 for users'
// desktops and a headless in-memory display (see headless.h) for tests, tools
// and machines without a display. Every message a window receives is built by
// the platform-independent code from what the backend reports, so both
// backends deliver the same messages with the same parameters.
//
// Threads. A window belongs to the thread that created it; its window
// procedure only ever runs on that thread, from DispatchMessage, from
// SendMessage on that thread, or from the operations below that say they call
// it. Each thread has its own message queue, created on first use. Unless an
// operation says otherwise it must be called on the thread that owns the
// window it names; called from another thread it fails (returns false / 0)
// rather than touching the window. The operations take the window system's
// internal lock for a short time; none of them holds it while a window
// procedure runs, so a window procedure may call any operation.
//
// Strings: class names are UTF-8, titles UTF-16.
//
// Private to the library: what hosts see of it (window handles, geometry, the
// display and monitor choices, key codes) is display.h.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/window/display.h"

namespace lvx {

// ---- records ----

struct TMsg {
  HWND hwnd = nullptr;
  uint32_t message = 0;
  uintptr_t wParam = 0;
  intptr_t lParam = 0;
  // GetTickCount() when the message was posted or the input happened.
  uint32_t time = 0;
  // The pointer's screen position at that moment.
  int32_t ptX = 0;
  int32_t ptY = 0;
};

using TWndProc = intptr_t (*)(HWND, uint32_t, uintptr_t, intptr_t);

struct TWndClass {
  uint32_t style = 0;  // CS_*
  TWndProc wndProc = nullptr;
  std::string className;
  // Accepted for completeness; windows show only what UpdateLayeredWindow gives them.
  intptr_t background = 0;
  // Shown by DefWindowProc's WM_SETCURSOR when not 0.
  HCURSOR cursor = 0;
};

// ---- message identifiers ----

inline constexpr uint32_t WM_NULL = 0x0000;
inline constexpr uint32_t WM_CREATE = 0x0001;
inline constexpr uint32_t WM_DESTROY = 0x0002;
inline constexpr uint32_t WM_ACTIVATE = 0x0006;
inline constexpr uint32_t WM_SETFOCUS = 0x0007;
inline constexpr uint32_t WM_KILLFOCUS = 0x0008;
inline constexpr uint32_t WM_ENABLE = 0x000A;
inline constexpr uint32_t WM_CLOSE = 0x0010;
inline constexpr uint32_t WM_QUIT = 0x0012;
inline constexpr uint32_t WM_SHOWWINDOW = 0x0018;
inline constexpr uint32_t WM_SETCURSOR = 0x0020;
inline constexpr uint32_t WM_KEYDOWN = 0x0100;
inline constexpr uint32_t WM_KEYUP = 0x0101;
inline constexpr uint32_t WM_CHAR = 0x0102;
inline constexpr uint32_t WM_SYSKEYDOWN = 0x0104;
inline constexpr uint32_t WM_SYSKEYUP = 0x0105;
inline constexpr uint32_t WM_SYSCHAR = 0x0106;
inline constexpr uint32_t WM_SYSCOMMAND = 0x0112;
inline constexpr uint32_t WM_TIMER = 0x0113;
inline constexpr uint32_t WM_MOUSEMOVE = 0x0200;
inline constexpr uint32_t WM_LBUTTONDOWN = 0x0201;
inline constexpr uint32_t WM_LBUTTONUP = 0x0202;
inline constexpr uint32_t WM_LBUTTONDBLCLK = 0x0203;
inline constexpr uint32_t WM_RBUTTONDOWN = 0x0204;
inline constexpr uint32_t WM_RBUTTONUP = 0x0205;
inline constexpr uint32_t WM_RBUTTONDBLCLK = 0x0206;
inline constexpr uint32_t WM_MBUTTONDOWN = 0x0207;
inline constexpr uint32_t WM_MBUTTONUP = 0x0208;
inline constexpr uint32_t WM_MBUTTONDBLCLK = 0x0209;
inline constexpr uint32_t WM_MOUSEWHEEL = 0x020A;
inline constexpr uint32_t WM_MOUSELEAVE = 0x02A3;
inline constexpr uint32_t WM_USER = 0x0400;

// WM_SYSCOMMAND codes (compare with wParam & 0xFFF0).
inline constexpr uintptr_t SC_CLOSE = 0xF060;

// WM_ACTIVATE wParam.
inline constexpr uintptr_t WA_INACTIVE = 0;
inline constexpr uintptr_t WA_ACTIVE = 1;

// Hit-test code in the low word of WM_SETCURSOR's lParam (the high word is the mouse message).
inline constexpr intptr_t HTCLIENT = 1;

// Mouse-key flags in the wParam of mouse messages.
inline constexpr uintptr_t MK_LBUTTON = 0x0001;
inline constexpr uintptr_t MK_RBUTTON = 0x0002;
inline constexpr uintptr_t MK_SHIFT = 0x0004;
inline constexpr uintptr_t MK_CONTROL = 0x0008;
inline constexpr uintptr_t MK_MBUTTON = 0x0010;

// One notch of the wheel in the high word of WM_MOUSEWHEEL's wParam (signed; positive away from the user).
inline constexpr int32_t WHEEL_DELTA = 120;

// Key data (lParam of key messages): bits 0-15 repeat count, 16-23 scan code,
// 24 extended key, 29 context code (Alt held), 30 previous key state, 31 transition (1 = release).
inline constexpr intptr_t KF_EXTENDED_BIT = intptr_t(1) << 24;
inline constexpr intptr_t KF_ALTDOWN_BIT = intptr_t(1) << 29;
inline constexpr intptr_t KF_REPEAT_BIT = intptr_t(1) << 30;
inline constexpr intptr_t KF_UP_BIT = intptr_t(1) << 31;

// ---- styles ----

inline constexpr uint32_t CS_VREDRAW = 0x0001;
inline constexpr uint32_t CS_HREDRAW = 0x0002;
inline constexpr uint32_t CS_DBLCLKS = 0x0008;

inline constexpr uint32_t WS_POPUP = 0x80000000u;
inline constexpr uint32_t WS_VISIBLE = 0x10000000u;
inline constexpr uint32_t WS_DISABLED = 0x08000000u;
inline constexpr uint32_t WS_CAPTION = 0x00C00000u;
inline constexpr uint32_t WS_SYSMENU = 0x00080000u;
inline constexpr uint32_t WS_THICKFRAME = 0x00040000u;
inline constexpr uint32_t WS_MINIMIZEBOX = 0x00020000u;
inline constexpr uint32_t WS_MAXIMIZEBOX = 0x00010000u;
// A decorated top-level window (title bar, close button, resizable frame).
inline constexpr uint32_t WS_OVERLAPPEDWINDOW = WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;

inline constexpr uint32_t WS_EX_TOPMOST = 0x00000008u;
inline constexpr uint32_t WS_EX_TOOLWINDOW = 0x00000080u;
inline constexpr uint32_t WS_EX_APPWINDOW = 0x00040000u;
inline constexpr uint32_t WS_EX_LAYERED = 0x00080000u;

// Window long indices.
inline constexpr int GWL_STYLE = -16;
inline constexpr int GWL_EXSTYLE = -20;
inline constexpr int GWLP_USERDATA = -21;
inline constexpr int GWL_USERDATA = GWLP_USERDATA;

// System metrics.
inline constexpr int SM_CXSCREEN = 0;
inline constexpr int SM_CYSCREEN = 1;
inline constexpr int SM_CXFULLSCREEN = 16;
inline constexpr int SM_CYFULLSCREEN = 17;
inline constexpr int SM_CXDOUBLECLK = 36;
inline constexpr int SM_CYDOUBLECLK = 37;

// ShowWindow commands.
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOWNOACTIVATE = 4;
inline constexpr int SW_SHOW = 5;

// Standard cursors for LoadCursor.
inline constexpr int IDC_ARROW = 32512;
inline constexpr int IDC_IBEAM = 32513;
inline constexpr int IDC_WAIT = 32514;
inline constexpr int IDC_CROSS = 32515;
inline constexpr int IDC_HAND = 32649;
inline constexpr int IDC_APPSTARTING = 32650;

// ---- classes ----

// Fails for an empty name, a missing procedure or a name in use. Any thread.
bool RegisterClass(const TWndClass& wc);
// Fails for an unknown name and while windows of the class exist. Any thread.
bool UnregisterClass(const std::string& className);

// ---- windows ----

// Creates a hidden top-level window owned by the calling thread (WS_VISIBLE
// in style shows it at once). parent is recorded as the owner only; windows
// are never clipped to it. Sends WM_CREATE (lParam 0) to the procedure before
// returning; a result of -1 destroys the window and fails the creation.
// Returns nullptr for an unknown class or when the backend cannot make the window.
HWND CreateWindowEx(uint32_t exStyle, const std::string& className, const std::u16string& title, uint32_t style,
                    int32_t x, int32_t y, int32_t width, int32_t height, HWND parent = nullptr);
// Sends WM_DESTROY to the procedure, then removes the window, its timers and
// its queued messages. Owning thread only.
bool DestroyWindow(HWND hwnd);
// True while hwnd names a live window. Any thread.
bool IsWindow(HWND hwnd);
bool IsWindowVisible(HWND hwnd);  // any thread
bool IsWindowEnabled(HWND hwnd);  // any thread

// GWL_STYLE, GWL_EXSTYLE, GWLP_USERDATA. Any thread (a frame may be pushed
// from a thread that does not own the window). Writes return the previous
// value (0 on failure). The WS_VISIBLE and WS_DISABLED bits of GWL_STYLE
// follow ShowWindow and EnableWindow and are not changed by writes.
intptr_t GetWindowLongPtr(HWND hwnd, int index);
intptr_t SetWindowLongPtr(HWND hwnd, int index, intptr_t value);
// The window's rectangle on the screen. Any thread.
bool GetWindowRect(HWND hwnd, TRect& rect);
bool SetWindowText(HWND hwnd, const std::u16string& title);  // any thread
std::u16string GetWindowText(HWND hwnd);  // any thread
// Moves and resizes the window. Any thread.
bool MoveWindow(HWND hwnd, int32_t x, int32_t y, int32_t width, int32_t height);

// SW_SHOW makes the window visible and active (foreground, keyboard focus);
// SW_SHOWNOACTIVATE only visible; SW_HIDE hides it. Returns whether it was
// visible before. Any thread.
bool ShowWindow(HWND hwnd, int cmd);
// Makes the window active: it is raised and gets the keyboard focus. The
// windows that lose or gain activation get WM_ACTIVATE posted to their
// threads' queues. Any thread (the host gives its window the foreground).
bool SetForegroundWindow(HWND hwnd);
HWND GetForegroundWindow();  // any thread
// The host application's main window, set by the host framework (any thread).
// A splash gives it the foreground when the splash goes away.
void SetApplicationWindow(HWND hwnd);
HWND GetApplicationWindow();
// A disabled window gets no mouse or key input (nor the window manager's
// close); over it, pointer input is swallowed, not passed to windows below.
// Returns whether it was disabled before. Any thread.
bool EnableWindow(HWND hwnd, bool enable);

// Screen metrics (SM_*) of the primary monitor: SM_CXSCREEN / SM_CYSCREEN
// its size, SM_CXFULLSCREEN / SM_CYFULLSCREEN its work area's size; 0 for an
// unknown index. Any thread.
int32_t GetSystemMetrics(int index);

// The monitor the process's dialogs are centred on: the one holding the
// centre of its visible topmost window (a splash that shows), else the
// primary one. Any thread.
TMonitorInfo DialogMonitor();

// Replaces the window's picture. The window must have WS_EX_LAYERED. The
// window shows exactly the picture of size (or the source's size when size is
// null), at dst (or where it is when dst is null), with every pixel's alpha
// and premultiplied colour multiplied by opacity/255; nothing else paints it.
// The bytes are copied before the call returns. Owning thread.
//
// Tracing: with the environment variable LVX_TRACE_PUSH=<file> set when the
// display is opened, each successful call appends one line "push <ns>" to that
// file, <ns> being CLOCK_MONOTONIC in nanoseconds as the call returns (the
// start-up benchmark reads the first one). Unset, it costs one test per call.
bool UpdateLayeredWindow(HWND hwnd, const TPoint* dst, const TSize* size, const TLayeredSource& src, uint8_t opacity);
// Makes ahead what the window system needs for the first UpdateLayeredWindow
// of a picture of width x height, so that the first frame shows as quickly as
// the next ones. Nothing shows; a push of another size simply does without.
// Owning thread.
bool PrepareLayeredWindow(HWND hwnd, int32_t width, int32_t height);

// Opens ahead, on a thread of its own, the display the first use of the
// window system would choose as things stand (LVX_DISPLAY, SelectDisplay's
// choice, else the first that opens), with what the first thread to use it
// needs (X11: its connection), so that a splash's window does not wait for
// the display to open. Nothing is chosen: the first use still chooses (so
// SelectDisplay keeps working until then) and takes what was opened ahead
// only when it is the display chosen, waiting for the opening if it still
// runs; one chosen against is closed. Once per process, and nothing once the
// display is chosen or when it would be the headless one. Any thread.
void PrepareDisplay();

// ---- identity ----

// The application class the desktop groups the window under (docks,
// task switchers, a launcher's StartupWMClass); by default the program's
// name. Any thread.
bool SetWindowAppClass(HWND hwnd, const std::string& appClass);
// The window's icon from premultiplied B,G,R,A bytes (rows stride bytes
// apart); width or height 0 removes it. Any thread.
bool SetWindowIcon(HWND hwnd, const uint8_t* bgra, int32_t width, int32_t height, int32_t stride);
// Whether the window steps back for the process's other top-level windows:
// while one of them shows, the window leaves its topmost layer and stacks
// itself below them; when none is left it comes back, topmost again if it
// was. Off for a new window; the displays that stack windows themselves
// (X11 with a window manager) honour it. Any thread.
bool SetWindowStepBack(HWND hwnd, bool on);

// ---- timers ----

// Arms (or re-arms) timer id of the window with a period of elapseMs (at least
// 10 ms; shorter periods run at 10 ms). While the thread's queue holds nothing
// else and the timer is due, GetMessage returns WM_TIMER (wParam id, lParam 0).
// At most one WM_TIMER per timer is pending; after one is delivered the next
// deadline is max(previous deadline + period, now), so on a steady clock the
// ticks come at start + k * period and a late loop never gets a burst.
// Returns a non-zero value on success (id, or 1 when id is 0), 0 on failure. Owning thread.
uintptr_t SetTimer(HWND hwnd, uintptr_t id, uint32_t elapseMs);
bool KillTimer(HWND hwnd, uintptr_t id);

// ---- messages ----

// Waits for the next message of the calling thread (of window filter only
// when filter is not null). Returns 0 for WM_QUIT, -1 for a filter that is
// not a window of this thread, else 1. Order: posted and input messages in
// the order they came, then WM_QUIT (only without a filter, as a thread
// message), then due timers. Before a mouse move or button message is
// returned, WM_SETCURSOR (wParam the window, lParam HTCLIENT | message << 16)
// is sent to that window's procedure. Waiting goes through the process clock
// (platform/core/clock.h), so a TTestClock drives it.
int GetMessage(TMsg& msg, HWND filter = nullptr);
// Like GetMessage without waiting; returns false when nothing is there.
bool PeekMessage(TMsg& msg, HWND filter, bool remove);
// For WM_KEYDOWN / WM_SYSKEYDOWN posts the typed character as WM_CHAR /
// WM_SYSCHAR (UTF-16 code units; a character outside the BMP as two
// messages, high surrogate first; lParam the key data) ahead of everything
// else in the queue, so they come next. Returns whether anything was posted.
// Calling thread.
bool TranslateMessage(const TMsg& msg);
// Calls the procedure of msg.hwnd and returns its result (0 without a window).
intptr_t DispatchMessage(const TMsg& msg);
// Calls the procedure at once. Owning thread only (0 from any other).
intptr_t SendMessage(HWND hwnd, uint32_t msg, uintptr_t wParam, intptr_t lParam);
// Queues a message for the window's thread (hwnd null: for the calling
// thread, as a thread message). Any thread; false for a dead window.
bool PostMessage(HWND hwnd, uint32_t msg, uintptr_t wParam, intptr_t lParam);
// The calling thread's next unfiltered GetMessage, once its queue holds no
// posted or input messages, returns WM_QUIT with wParam exitCode.
void PostQuitMessage(int exitCode);
// The default processing: WM_SYSCOMMAND SC_CLOSE sends WM_CLOSE; WM_CLOSE
// destroys the window; WM_SYSKEYDOWN of F4 with Alt held sends WM_SYSCOMMAND
// SC_CLOSE; WM_SETCURSOR sets the class cursor when it has one (else leaves
// the cursor as it is) and returns 0; everything else returns 0.
intptr_t DefWindowProc(HWND hwnd, uint32_t msg, uintptr_t wParam, intptr_t lParam);

// ---- input state ----

// The state of a key when the message being handled was generated: high bit
// (0x8000, so the value is negative) while down, low bit toggled by each
// press. Per thread.
int16_t GetKeyState(int vk);
// The pointer's screen position now. Any thread.
bool GetCursorPos(TPoint& pt);

// ---- cursors ----

// Sets the calling thread's cursor and shows it over that thread's windows;
// 0 hides the pointer there. Returns the previous cursor. Any thread.
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
// A standard cursor (IDC_*); 0 for an unknown id. The same id gives the same handle. Any thread.
HCURSOR LoadCursor(int standardId);
// Loads an animated (.ani) or static (.cur, .ico) cursor file at cx by cy
// pixels (0 for the file's own size). 0 when loading fails. Any thread.
HCURSOR LoadCursorFromFile(const std::string& path, int cx = 0, int cy = 0);
// Frees a loaded cursor; standard cursors stay. Any thread.
bool DestroyCursor(HCURSOR cursor);

// ---- the desktop's wishes ----

// Whether the desktop lets programs animate, as the window system itself
// publishes it (X11: the settings manager's Gtk/EnableAnimations); nullopt
// where it says nothing. Any thread.
std::optional<bool> WindowSystemAnimationsEnabled();

// ---- shell ----

// Opens a web address or mail link with the desktop's default handler:
// starts `xdg-open` with the argument directly (never through a shell) and
// does not wait; the child is reaped in the background. False when it could
// not be started. Any thread.
bool ShellOpen(const std::string& urlOrMailto);

}  // namespace lvx
