#pragma once
// The contract between the platform-independent window system (window.cpp)
// and a display backend (headless/, x11/, ...). Private to the window
// library: hosts and tests see window.h and the headless display's test API
// (headless.h), never this.
//
// Each backend folder with a CMakeLists.txt joins the library through
// lvx_window_backend(<name> ...), which compiles its sources in and puts its
// TBackendInfo (named kLvxBackend_<name>, defined by the backend) into the
// table of backends (BackendTable below).
//
// Division of work. The shared code owns every window record, class, queue,
// timer, key state, the double-click detection and the translation of input
// into messages; it alone calls window procedures. A backend only
//  - carries out what the shared code asks of a native window (show it, give
//    it a picture, a title, a cursor ...), and
//  - reports what happened on its display (pointer moved over a window, a
//    button or key changed, the window manager asked to close a window, the
//    pointer left a window) through the Report* functions at the end of this
//    file. It never calls user code and never changes shared state itself.
// So both backends give identical messages for the same input.
//
// Threads and locks.
//  - TNativeWindow::Push runs on the window's owning thread without the
//    shared lock (a push may take a while), never two at once for a window.
//    Every other TNativeWindow operation, and CreateNativeWindow, Monitors,
//    PointerPos and CreateStandardCursor, may come from any thread with the
//    shared lock held (so they never overlap each other, but one may overlap
//    a Push). A backend must therefore never call back into the window API
//    or a Report* function from inside any of these operations.
//  - Report* functions may be called from any thread, but never while the
//    backend holds a lock of its own that one of its operations also takes
//    (the shared lock is always taken first).
//  - TBackendThread::Wait runs on its thread with no lock held; Wake may be
//    called from any thread at any time while the object lives.

#include <cstdint>
#include <memory>
#include <optional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/clock.h"
#include "platform/window/cursor_file_p.h"
#include "platform/window/window_p.h"

namespace lvx {

// What a window is made with.
struct TNativeWindowDesc {
  HWND window = nullptr;  // the handle the backend names in its reports
  HWND owner = nullptr;   // recorded owner (transient-for), may be null
  std::u16string title;
  uint32_t style = 0;    // WS_*
  uint32_t exStyle = 0;  // WS_EX_*
  TRect rect;            // screen rectangle
};

// A cursor made by the backend from decoded frames or a standard shape.
// Usable on the windows of every thread.
class TNativeCursor {
 public:
  virtual ~TNativeCursor() = default;
};

// One window on the display. Destroyed (by the shared code, on the owning
// thread) when the window is destroyed.
class TNativeWindow {
 public:
  virtual ~TNativeWindow() = default;
  virtual void SetTitle(const std::u16string& title) = 0;
  // Style changes, e.g. WS_EX_LAYERED added before the first picture,
  // WS_EX_TOPMOST, WS_EX_TOOLWINDOW / WS_EX_APPWINDOW (taskbar entry).
  virtual void SetStyles(uint32_t style, uint32_t exStyle) = 0;
  virtual void SetRect(const TRect& rect) = 0;
  // Maps or unmaps the window. Showing with activate also raises it and gives
  // it the keyboard focus.
  virtual void Show(bool visible, bool activate) = 0;
  // Raises the window and gives it the keyboard focus.
  virtual void Activate() = 0;
  // Whether the window accepts input; a disabled window's input is dropped by
  // the shared code anyway, so this only informs the display.
  virtual void SetEnabled(bool enabled) = 0;
  // Shows the picture (premultiplied B,G,R,A bytes, width x height, rows
  // stride bytes apart) with every byte multiplied by opacity/255, with its
  // top-left corner at rect.Left/Top (rect has the picture's size). Nothing
  // else ever paints the window. Returns false when the display refused it;
  // the window then keeps its previous picture. The bytes are only read
  // during the call.
  virtual bool Push(const TRect& rect, const uint8_t* bgra, int32_t stride, uint8_t opacity) = 0;
  // The same, where outside the count rectangles of changed (picture
  // coordinates) the picture equals the last one pushed at the same size
  // (see TLayeredSource). A display that keeps the picture may copy only
  // those; by default the picture is pushed whole.
  virtual bool PushChanged(const TRect& rect, const uint8_t* bgra, int32_t stride, uint8_t opacity,
                           const TRect* /*changed*/, size_t /*count*/) {
    return Push(rect, bgra, stride, opacity);
  }
  // Makes ahead, while nothing waits for it, what the first push of a
  // picture of this size needs (X11: its shared-memory pixmap), so that push
  // is quick. By default nothing. Owning thread.
  virtual void PrepareLayered(int32_t /*width*/, int32_t /*height*/) {}
  // The application class docks and task switchers group the window by (X11:
  // both parts of WM_CLASS). Made with the program's name.
  virtual void SetAppClass(const std::string& /*appClass*/) {}
  // The window's icon: straight (not premultiplied) B,G,R,A bytes, width x
  // height, tightly packed; an empty picture removes it.
  virtual void SetIcon(const std::vector<uint8_t>& /*bgra*/, int32_t /*width*/, int32_t /*height*/) {}
  // Whether the window steps back for the process's other top-level windows:
  // while one of them shows, it leaves its above state and stacks itself
  // below them; when none is left it comes back (above again if topmost).
  // Off when made. Any thread.
  virtual void SetStepBack(bool /*on*/) {}
  // The pointer shape over this window. handle is the window system's handle:
  // 0 hides the pointer; a non-zero handle whose cursor is null (a standard
  // shape the display lacks) shows the display's default pointer. Any thread.
  virtual void SetCursor(HCURSOR handle, const TNativeCursor* cursor) = 0;
};

// The backend's side of one thread that owns windows or waits for messages
// (an X11 connection per thread, for example). Made on that thread, on its
// first use of the window system; destroyed on that thread when it ends.
class TBackendThread {
 public:
  virtual ~TBackendThread() = default;
  // Blocks until Wake is called or the process clock (Clock().Now()) reaches
  // deadline (kNoDeadline: none). A Wake that came before the call makes it
  // return at once; spurious returns are allowed. A backend that reads its
  // display here reports what it read before returning (the shared code
  // wakes the owning thread for every queued message, so reporting is
  // enough). Owning thread.
  virtual void Wait(uint64_t deadline) = 0;
  // Ends a Wait of the owning thread, or the next one. Any thread.
  virtual void Wake() = 0;
};

// A thread that waits on the process clock alone: thread messages and timers
// work, with no display events to read (the headless display, a display that
// could not be opened).
class TClockThread : public TBackendThread {
 public:
  void Wait(uint64_t deadline) override {
    std::shared_ptr<TClockSignal> signal;
    {
      std::lock_guard<std::mutex> g(FLock);
      // A test may install another clock between waits; a new signal starts
      // set, so that no wake-up is lost in the change.
      if (!FSignal || &FSignal->Clock() != &Clock()) {
        FSignal = std::make_shared<TClockSignal>(ClockPtr());
        FSignal->Set();
      }
      signal = FSignal;
    }
    signal->Clock().Wait(*signal, deadline);
  }

  void Wake() override {
    std::shared_ptr<TClockSignal> signal;
    {
      std::lock_guard<std::mutex> g(FLock);
      signal = FSignal;
    }
    if (signal) signal->Set();
  }

 private:
  std::mutex FLock;
  std::shared_ptr<TClockSignal> FSignal;
};

class TWindowBackend {
 public:
  virtual ~TWindowBackend() = default;
  // The name LVX_DISPLAY and SelectDisplay use for it ("x11", "headless").
  virtual const char* Name() const = 0;
  // Called on a thread the first time it uses the window system.
  virtual std::unique_ptr<TBackendThread> AttachThread() = 0;
  // Makes ahead what the next thread to attach needs (X11: its connection),
  // for a display opened ahead of its first use (PrepareDisplay). Called at
  // most once, before the display is in use, on the thread that opened it.
  virtual void PrepareFirstThread() {}
  // Creates the native window, hidden. thread is the calling (owning) thread's
  // object. nullptr when the display cannot make it.
  virtual std::unique_ptr<TNativeWindow> CreateNativeWindow(TBackendThread& thread, const TNativeWindowDesc& desc) = 0;
  // A cursor from decoded frames (premultiplied ARGB, at least one frame). Any thread.
  virtual std::unique_ptr<TNativeCursor> CreateCursor(const TCursorImage& image) = 0;
  // A standard shape (IDC_*); nullptr when the display has none like it. Any thread.
  virtual std::unique_ptr<TNativeCursor> CreateStandardCursor(int standardId) = 0;
  // The monitors, in the display's order; any that says primary is the
  // primary one (the shared code makes the first one primary when none
  // does, and gives a default monitor when the list is empty). Any thread.
  virtual std::vector<TMonitorInfo> Monitors() = 0;
  // The pointer's screen position. Any thread.
  virtual TPoint PointerPos() = 0;
  // Whether the desktop lets programs animate, as the window system itself
  // publishes it (X11: the settings manager's Gtk/EnableAnimations); nullopt
  // where it says nothing. Any thread.
  virtual std::optional<bool> AnimationsEnabled() { return std::nullopt; }
};

// ---- reports from a backend to the shared code ----

// Modifier and button state as it was just before the reported event (the
// way X11 events carry it); the shared code applies the event's own change.
struct TInputState {
  bool shift = false;
  bool control = false;
  bool alt = false;
  bool left = false;
  bool right = false;
  bool middle = false;
};

// The pointer moved to client (window-relative) / screen position over hwnd.
void ReportPointerMove(HWND hwnd, TPoint client, TPoint screen, const TInputState& state);
// A button went down or up over hwnd.
void ReportButton(HWND hwnd, TMouseButtonId button, bool down, TPoint client, TPoint screen, const TInputState& state);
// The wheel turned by delta (WHEEL_DELTA per notch, positive away from the user) over hwnd.
void ReportWheel(HWND hwnd, int32_t delta, TPoint client, TPoint screen, const TInputState& state);
// The pointer left hwnd.
void ReportPointerLeave(HWND hwnd);
// A key went down (again, for auto-repeat) or up while hwnd has the keyboard
// focus. vk is a VK_* code (generic VK_SHIFT / VK_CONTROL / VK_MENU for the
// modifiers); text is what the key types in the current layout and state
// (UTF-32, empty for none), used by TranslateMessage.
void ReportKey(HWND hwnd, int vk, uint32_t scanCode, bool extended, bool down, const std::u32string& text,
               const TInputState& state);
// The window manager (close button, its Alt+F4) asks to close hwnd: arrives as WM_SYSCOMMAND SC_CLOSE.
void ReportCloseRequest(HWND hwnd);
// The display moved the window (a window manager placed it elsewhere).
void ReportWindowRect(HWND hwnd, const TRect& rect);
// The display gave hwnd the keyboard focus (active true) or took it away.
void ReportActivation(HWND hwnd, bool active);

// The freedesktop cursor theme names of a standard shape (IDC_*), best
// first; empty for a shape the themes do not have.
inline std::vector<const char*> StandardCursorNames(int standardId) {
  switch (standardId) {
    case IDC_ARROW:
      return {"left_ptr"};
    case IDC_HAND:
      return {"hand2"};
    case IDC_WAIT:
      return {"watch"};
    case IDC_IBEAM:
      return {"xterm"};
    case IDC_CROSS:
      return {"crosshair"};
    case IDC_APPSTARTING:
      return {"left_ptr_watch", "watch"};
    default:
      return {};
  }
}

// The text a key types when the display does not say (the headless display,
// and keys without a layout symbol): letters by Shift, digits, space, Return,
// Tab, Backspace, Escape, control characters with Ctrl.
std::u32string DefaultKeyText(int vk, const TInputState& state);

// ---- the table of backends ----

struct TBackendInfo {
  // What LVX_DISPLAY and SelectDisplay name it by.
  const char* name;
  // Without LVX_DISPLAY or SelectDisplay, the available backends are tried
  // from the highest preference down until one opens.
  int preference;
  // A quick check, without connecting, that the backend may work here (for
  // X11: DISPLAY is set).
  bool (*available)();
  // Opens the display. On failure returns nullptr and sets error to a
  // sentence naming the display it tried.
  std::unique_ptr<TWindowBackend> (*create)(std::string& error);
};

// Every backend built into the library, ending with nullptr. Generated at
// build time from the backend folders.
extern const TBackendInfo* const kBackendTable[];

// Runs the headless display's shell hook when a test set one; false when none is set.
bool RunHeadlessShellHook(const std::string& urlOrMailto, bool& result);

// Called after every successful layered update on the pushing thread, with
// no lock held; at most one. Set once, before the first window exists.
using TPushObserver = void (*)(HWND window);
void SetPushObserver(TPushObserver observer);
// The observer that writes LVX_TRACE_PUSH's trace, or nullptr when the
// variable is unset.
TPushObserver PushTraceFromEnvironment();

}  // namespace lvx
