// The headless display: windows as records on a virtual screen, pictures in
// memory, input injected by tests and tools.
//
// Lock order: the window system's lock, then FLock of the display. Reports
// to the window system are made with the display's lock released.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/codec/codec.h"
#include "platform/core/clock.h"
#include "platform/window/backend_p.h"
#include "platform/window/headless.h"

namespace lvx {

// Keeps a whole desktop in one locked record. Native windows join a stacking list when constructed
// and leave it when destroyed; their setters and pushes store fields that hit-testing, Window and
// Screenshot read later. An injected pointer event finds its window under the lock, works out
// client coordinates, snapshots the input state, and only after unlocking passes those copies to a
// Report function. Key events ask the window system for the active window first and take the lock
// afterwards. Buttons and the wheel aim at the stored pointer position, so MovePointer has to come
// before them.
class THeadlessNativeWindow;

// FLock guards the fields here and also those of every window in FZOrder. It is a plain mutex that
// its holder cannot take again, so code holding it must call the Locked helpers and not the public
// methods.
struct THeadlessDisplay::TImpl {
  std::mutex FLock;
  // Never empty: SetMonitors puts the default monitor in place of an empty list, and
  // ScreenRectLocked relies on that when it reads front().
  std::vector<TMonitorInfo> FMonitors = DefaultMonitors();
  uint32_t FDesktop = 0x204080;
  // Bottom to top; topmost windows stay above the others.
  std::vector<THeadlessNativeWindow*> FZOrder;
  TPoint FPointer;
  // The window that last got a pointer move, or null for the desktop. It changes only in
  // MovePointer and when that window is destroyed, so it can differ from the window now under the
  // pointer after a window is shown, hidden, moved or raised.
  HWND FHover = nullptr;
  // Buttons and modifiers held now. They are tracked even while no window receives the input, so a
  // Shift pressed over nothing still counts for the next key.
  TInputState FState;
  THeadlessPushHook FPushHook;
  THeadlessShellHook FShellHook;

  static std::vector<TMonitorInfo> DefaultMonitors() { return {Monitor(1280, 1024, 1280, 984)}; }
  static TMonitorInfo Monitor(int32_t width, int32_t height, int32_t fullWidth, int32_t fullHeight) {
    TMonitorInfo m;
    m.name = "headless-0";
    m.rect = TRect{0, 0, width, height};
    m.workArea = TRect{0, 0, fullWidth, fullHeight};
    m.primary = true;
    return m;
  }
  // Grows from the first monitor to the union of all. Monitors at (0, 0)-(1280, 1024) and (-1920,
  // 0)-(0, 1080) give (-1920, 0)-(1280, 1080), so the top left can be negative. The caller holds
  // FLock.
  TRect ScreenRectLocked() const {
    TRect r = FMonitors.front().rect;
    for (const auto& m : FMonitors) {
      r.Left = std::min(r.Left, m.rect.Left);
      r.Top = std::min(r.Top, m.rect.Top);
      r.Right = std::max(r.Right, m.rect.Right);
      r.Bottom = std::max(r.Bottom, m.rect.Bottom);
    }
    return r;
  }
  THeadlessNativeWindow* WindowAtLocked(TPoint p);
  THeadlessNativeWindow* FindLocked(HWND hwnd);
  void RaiseLocked(THeadlessNativeWindow* w);
};

class THeadlessNativeWindow : public TNativeWindow {
 public:
  // The fields are filled before the lock is taken because no other thread can reach the window
  // until it enters FZOrder. RaiseLocked then moves it from the end of the list to its proper
  // place, below any topmost windows if it is not one itself.
  THeadlessNativeWindow(THeadlessDisplay::TImpl& d, const TNativeWindowDesc& desc) : FD(d) {
    FHandle = desc.window;
    FTitle = desc.title;
    FStyle = desc.style;
    FExStyle = desc.exStyle;
    FRect = desc.rect;
    std::lock_guard<std::mutex> g(FD.FLock);
    FD.FZOrder.push_back(this);
    FD.RaiseLocked(this);
  }

  ~THeadlessNativeWindow() override {
    std::lock_guard<std::mutex> g(FD.FLock);
    auto& z = FD.FZOrder;
    z.erase(std::remove(z.begin(), z.end(), this), z.end());
    // Without this a later MovePointer would report a pointer leave to a window that no longer
    // exists.
    if (FD.FHover == FHandle) FD.FHover = nullptr;
  }

  void SetTitle(const std::u16string& title) override {
    std::lock_guard<std::mutex> g(FD.FLock);
    FTitle = title;
  }

  void SetStyles(uint32_t style, uint32_t exStyle) override {
    std::lock_guard<std::mutex> g(FD.FLock);
    // Only a flip of the topmost bit restacks the window; other style changes leave its place
    // alone. RaiseLocked reads FExStyle, so the new value has to be stored before the call.
    bool topmostChanged = (FExStyle ^ exStyle) & WS_EX_TOPMOST;
    FStyle = style;
    FExStyle = exStyle;
    if (topmostChanged) FD.RaiseLocked(this);
  }

  void SetRect(const TRect& rect) override {
    std::lock_guard<std::mutex> g(FD.FLock);
    FRect = rect;
  }

  // Hiding, or showing without activation, keeps the window's place in the stack. No pointer
  // report is made here either; the next MovePointer notices the change, even at an unchanged
  // position.
  void Show(bool visible, bool activate) override {
    std::lock_guard<std::mutex> g(FD.FLock);
    FVisible = visible;
    if (visible && activate) FD.RaiseLocked(this);
  }

  void Activate() override {
    std::lock_guard<std::mutex> g(FD.FLock);
    FD.RaiseLocked(this);
  }

  void SetEnabled(bool enabled) override {
    std::lock_guard<std::mutex> g(FD.FLock);
    FEnabled = enabled;
  }

  bool Push(const TRect& rect, const uint8_t* bgra, int32_t stride, uint8_t opacity) override {
    return PushChanged(rect, bgra, stride, opacity, nullptr, 0);
  }

  // Stores the new picture under the lock, then calls the push hook without it. The changed
  // rectangles are in picture coordinates, not screen coordinates, and are honoured only when the
  // previous picture had the same width and height; otherwise the whole picture is copied.
  bool PushChanged(const TRect& rect, const uint8_t* bgra, int32_t stride, uint8_t opacity, const TRect* changed,
                   size_t count) override {
    const int32_t w = rect.Right - rect.Left;
    const int32_t h = rect.Bottom - rect.Top;
    const size_t row = static_cast<size_t>(w) * 4, bytes = row * static_cast<size_t>(h);
    THeadlessPushHook hook;
    bool keptOutside = false;
    {
      // The window keeps its picture and its opacity apart, as a compositor
      // does; Screenshot blends the two in one rounding. So the picture is a
      // plain copy, made into the buffer of the last push when the size is the
      // same, and without clearing a new buffer first; of a picture that
      // changed only in parts, only those parts are copied.
      std::lock_guard<std::mutex> g(FD.FLock);
      // Width and height are compared separately because the byte count alone is not enough: going
      // from 100 x 50 to 50 x 100 keeps 20000 bytes, so the buffer is reused, but its old rows no
      // longer line up and a full copy is needed.
      const bool same = FPicture && FPictureW == w && FPictureH == h;
      if (FPictureBytes != bytes) {
        FPicture = std::make_unique_for_overwrite<uint8_t[]>(bytes);
        FPictureBytes = bytes;
      }
      // With a count of 0 nothing is copied, yet the position, opacity and push count below are
      // still updated, so a pure move or fade costs no pixel copy.
      if (changed && same) {
        keptOutside = true;
        for (size_t i = 0; i < count; ++i) {
          // Clips the area to the picture so the copy stays within both buffers. In a picture 200
          // pixels wide, an area from -10 to 50 becomes 0 to 50, which is 200 bytes per row.
          const int32_t x0 = std::max(changed[i].Left, 0), y0 = std::max(changed[i].Top, 0);
          const int32_t x1 = std::min(changed[i].Right, w), y1 = std::min(changed[i].Bottom, h);
          if (x1 <= x0 || y1 <= y0) continue;
          const size_t part = static_cast<size_t>(x1 - x0) * 4;
          for (int32_t y = y0; y < y1; ++y)
            std::memcpy(FPicture.get() + static_cast<size_t>(y) * row + static_cast<size_t>(x0) * 4,
                        bgra + static_cast<ptrdiff_t>(y) * stride + static_cast<ptrdiff_t>(x0) * 4, part);
        }
      } else if (static_cast<size_t>(stride) == row) {
        std::memcpy(FPicture.get(), bgra, bytes);
      } else {
        // Drops the padding between source rows, since the stored picture is tightly packed. A
        // negative stride also lands here, because as a size_t it cannot equal the row length, and
        // the signed offsets then step backwards through the source.
        for (int32_t y = 0; y < h; ++y)
          std::memcpy(FPicture.get() + static_cast<size_t>(y) * row, bgra + static_cast<ptrdiff_t>(y) * stride, row);
      }
      // Position, size and picture change within one locked step, so hit-testing and Screenshot
      // cannot see the new rectangle with the old picture.
      FRect = rect;
      FPictureW = w;
      FPictureH = h;
      FOpacity = opacity;
      FLayered = true;
      ++FPushes;
      // The hook is copied so that it can run after unlocking. It may then call the display's own
      // methods without deadlock, and a SetPushHook from another thread cannot destroy it in the
      // middle of a call.
      if (FD.FPushHook) hook = FD.FPushHook;
    }
    if (hook) {
      // Only this thread writes the picture (pushes of a window come from its
      // owning thread, one at a time), so the hook may read it unlocked.
      // The picture's changed areas reach the hook only when this push kept
      // the window's previous picture outside them (same size); otherwise they
      // are null. A hook that saw the previous push may then look at those
      // areas alone (the recorder does).
      TLayeredSource src{FPicture.get(), w * 4, w, h};
      if (keptOutside) {
        src.changed = changed;
        src.changedCount = count;
      }
      hook(FHandle, src, opacity, TPoint{rect.Left, rect.Top}, Clock().Now());
    }
    return true;
  }

  void SetAppClass(const std::string& appClass) override {
    std::lock_guard<std::mutex> g(FD.FLock);
    FAppClass = appClass;
  }

  void SetIcon(const std::vector<uint8_t>& bgra, int32_t width, int32_t height) override {
    std::lock_guard<std::mutex> g(FD.FLock);
    FIcon = bgra;
    FIconW = width;
    FIconH = height;
  }

  // Only the handle is kept, for CursorAtPointer and Window to return; the native cursor object is
  // not needed because no pointer is drawn.
  void SetCursor(HCURSOR handle, const TNativeCursor*) override {
    std::lock_guard<std::mutex> g(FD.FLock);
    FCursor = handle;
  }

  // Guarded by the display's lock.
  THeadlessDisplay::TImpl& FD;
  HWND FHandle = nullptr;
  std::u16string FTitle;
  uint32_t FStyle = 0;
  uint32_t FExStyle = 0;
  TRect FRect;
  bool FVisible = false;
  bool FEnabled = true;
  bool FLayered = false;
  // Tightly packed, FPictureW x FPictureH pixels; FPictureBytes long.
  std::unique_ptr<uint8_t[]> FPicture;
  size_t FPictureBytes = 0;
  int32_t FPictureW = 0;
  int32_t FPictureH = 0;
  uint8_t FOpacity = 255;
  uint32_t FPushes = 0;
  HCURSOR FCursor = -1;  // never set: the desktop's arrow shows
  std::string FAppClass;
  std::vector<uint8_t> FIcon;
  int32_t FIconW = 0;
  int32_t FIconH = 0;
};

// Walks from the top of the stack down and returns the first visible hit. Right and bottom edges
// are outside: a window from 100 to 200 contains 199 but not 200, so adjoining windows never share
// a pixel. A window without a picture still receives input, although Screenshot skips it.
THeadlessNativeWindow* THeadlessDisplay::TImpl::WindowAtLocked(TPoint p) {
  for (auto it = FZOrder.rbegin(); it != FZOrder.rend(); ++it) {
    const TRect& r = (*it)->FRect;
    if ((*it)->FVisible && p.X >= r.Left && p.X < r.Right && p.Y >= r.Top && p.Y < r.Bottom) return *it;
  }
  return nullptr;
}

THeadlessNativeWindow* THeadlessDisplay::TImpl::FindLocked(HWND hwnd) {
  for (auto* w : FZOrder)
    if (w->FHandle == hwnd) return w;
  return nullptr;
}

// Takes the window out and puts it back as high as its kind allows. With A and B normal and T
// topmost, raising A turns A, B, T into B, A, T; raising a topmost window puts it at the very end.
// A window not in the list is simply added.
void THeadlessDisplay::TImpl::RaiseLocked(THeadlessNativeWindow* w) {
  auto& z = FZOrder;
  z.erase(std::remove(z.begin(), z.end(), w), z.end());
  if (w->FExStyle & WS_EX_TOPMOST) {
    z.push_back(w);
    return;
  }
  auto firstTop = std::find_if(z.begin(), z.end(), [](auto* o) { return (o->FExStyle & WS_EX_TOPMOST) != 0; });
  z.insert(firstTop, w);
}

namespace {

class THeadlessCursor : public TNativeCursor {};

// Adds no event source to TClockThread, since injected input reaches the window system through
// direct Report calls.
class THeadlessThread : public TClockThread {};

}  // namespace

class THeadlessBackend : public TWindowBackend {
 public:
  explicit THeadlessBackend(THeadlessDisplay& d) : FDisplay(d) {}
  const char* Name() const override { return "headless"; }
  std::unique_ptr<TBackendThread> AttachThread() override { return std::make_unique<THeadlessThread>(); }
  // The window registers itself with the display in its constructor and removes itself in its
  // destructor, so the returned pointer's lifetime decides how long it is on the screen.
  std::unique_ptr<TNativeWindow> CreateNativeWindow(TBackendThread&, const TNativeWindowDesc& desc) override {
    return std::make_unique<THeadlessNativeWindow>(*FDisplay.F, desc);
  }
  std::unique_ptr<TNativeCursor> CreateCursor(const TCursorImage& image) override {
    if (image.frames.empty()) return nullptr;
    return std::make_unique<THeadlessCursor>();
  }
  std::unique_ptr<TNativeCursor> CreateStandardCursor(int) override { return std::make_unique<THeadlessCursor>(); }
  std::vector<TMonitorInfo> Monitors() override {
    std::lock_guard<std::mutex> g(FDisplay.F->FLock);
    return FDisplay.F->FMonitors;
  }
  TPoint PointerPos() override { return FDisplay.Pointer(); }

  static std::unique_ptr<TWindowBackend> Create(std::string&) { return std::make_unique<THeadlessBackend>(Headless()); }

 private:
  THeadlessDisplay& FDisplay;
};

// Always there, and the last one tried.
extern const TBackendInfo kLvxBackend_headless{"headless", 0, [] { return true; }, &THeadlessBackend::Create};

// Created on first use, which the language makes safe when threads race, and never deleted, so
// windows and hooks that outlive other statics can still reach it at process exit.
THeadlessDisplay& Headless() {
  static THeadlessDisplay* display = new THeadlessDisplay;
  return *display;
}

THeadlessDisplay::THeadlessDisplay() : F(new TImpl) {}

void THeadlessDisplay::SetScreen(int32_t width, int32_t height, int32_t fullWidth, int32_t fullHeight) {
  std::lock_guard<std::mutex> g(F->FLock);
  F->FMonitors = {TImpl::Monitor(width, height, fullWidth, fullHeight)};
}

void THeadlessDisplay::SetMonitors(std::vector<TMonitorInfo> monitors) {
  std::lock_guard<std::mutex> g(F->FLock);
  F->FMonitors = monitors.empty() ? TImpl::DefaultMonitors() : std::move(monitors);
}

TRect THeadlessDisplay::ScreenRect() {
  std::lock_guard<std::mutex> g(F->FLock);
  return F->ScreenRectLocked();
}

void THeadlessDisplay::SetDesktopColor(uint32_t rgb) {
  std::lock_guard<std::mutex> g(F->FLock);
  // Keeps the 24 colour bits and drops whatever the caller left in the top byte.
  F->FDesktop = rgb & 0xFFFFFF;
}

void THeadlessDisplay::SetPushHook(THeadlessPushHook hook) {
  std::lock_guard<std::mutex> g(F->FLock);
  F->FPushHook = std::move(hook);
}

void THeadlessDisplay::SetShellHook(THeadlessShellHook hook) {
  std::lock_guard<std::mutex> g(F->FLock);
  F->FShellHook = std::move(hook);
}

// The return value says whether a hook was set, and the hook's own answer goes to result, which
// stays untouched when there is none. The hook runs from a copy with the lock released, so it may
// use the display itself.
bool RunHeadlessShellHook(const std::string& urlOrMailto, bool& result) {
  THeadlessDisplay& d = Headless();
  THeadlessShellHook hook;
  {
    std::lock_guard<std::mutex> g(d.F->FLock);
    hook = d.F->FShellHook;
  }
  if (!hook) return false;
  result = hook(urlOrMailto);
  return true;
}

// ---- input ----

void THeadlessDisplay::MovePointer(int32_t x, int32_t y) {
  HWND left = nullptr;
  HWND target = nullptr;
  TPoint client;
  TInputState state;
  {
    std::lock_guard<std::mutex> g(F->FLock);
    // Like a real pointer, one that stays where it is reports nothing.
    const bool same = F->FPointer.X == x && F->FPointer.Y == y;
    THeadlessNativeWindow* w = F->WindowAtLocked(TPoint{x, y});
    // An unmoved pointer still has something to report when the window beneath it has changed, for
    // instance after the hovered window was hidden, so both the position and the hovered window
    // must match before returning.
    if (same && F->FHover == (w ? w->FHandle : nullptr)) return;
    F->FPointer = TPoint{x, y};
    target = w ? w->FHandle : nullptr;
    if (F->FHover != target) left = F->FHover;
    F->FHover = target;
    // Client coordinates count from the window's top left: a pointer at (130, 90) over a window at
    // (100, 50) gives (30, 40).
    if (w) client = TPoint{x - w->FRect.Left, y - w->FRect.Top};
    state = F->FState;
  }
  // The old window hears of the leave before the new one hears of the move. Going from a window to
  // the desktop yields only the leave, and a move within one window only the move.
  if (left) ReportPointerLeave(left);
  if (target) ReportPointerMove(target, client, TPoint{x, y}, state);
}

namespace {

// Returns a reference into st, so assigning to the result changes the state itself. Any button
// other than left or right uses the middle flag.
bool& ButtonFlag(TInputState& st, TMouseButtonId b) {
  return b == TMouseButtonId::Left ? st.left : b == TMouseButtonId::Right ? st.right : st.middle;
}

}  // namespace

void THeadlessDisplay::ButtonDown(TMouseButtonId button) {
  HWND target = nullptr;
  TPoint client, screen;
  TInputState before;
  {
    std::lock_guard<std::mutex> g(F->FLock);
    screen = F->FPointer;
    THeadlessNativeWindow* w = F->WindowAtLocked(screen);
    if (w) {
      target = w->FHandle;
      client = TPoint{screen.X - w->FRect.Left, screen.Y - w->FRect.Top};
    }
    // The report carries the state from before the change: a first left press is reported with
    // left still false, and its release in ButtonUp with left true.
    before = F->FState;
    ButtonFlag(F->FState, button) = true;
  }
  if (target) ReportButton(target, button, true, client, screen, before);
}

void THeadlessDisplay::ButtonUp(TMouseButtonId button) {
  HWND target = nullptr;
  TPoint client, screen;
  TInputState before;
  {
    std::lock_guard<std::mutex> g(F->FLock);
    screen = F->FPointer;
    THeadlessNativeWindow* w = F->WindowAtLocked(screen);
    if (w) {
      target = w->FHandle;
      client = TPoint{screen.X - w->FRect.Left, screen.Y - w->FRect.Top};
    }
    before = F->FState;
    ButtonFlag(F->FState, button) = false;
  }
  // Nothing captures the pointer: a release outside every window reaches none.
  if (target) ReportButton(target, button, false, client, screen, before);
}

void THeadlessDisplay::Click(int32_t x, int32_t y, TMouseButtonId button) {
  MovePointer(x, y);
  ButtonDown(button);
  ButtonUp(button);
}

void THeadlessDisplay::DoubleClick(int32_t x, int32_t y, TMouseButtonId button) {
  MovePointer(x, y);
  ButtonDown(button);
  ButtonUp(button);
  ButtonDown(button);
  ButtonUp(button);
}

// Leaves the input state as it is, so the report carries the buttons and modifiers held at this
// moment.
void THeadlessDisplay::Wheel(int32_t delta) {
  HWND target = nullptr;
  TPoint client, screen;
  TInputState state;
  {
    std::lock_guard<std::mutex> g(F->FLock);
    screen = F->FPointer;
    THeadlessNativeWindow* w = F->WindowAtLocked(screen);
    if (w) {
      target = w->FHandle;
      client = TPoint{screen.X - w->FRect.Left, screen.Y - w->FRect.Top};
    }
    state = F->FState;
  }
  if (target) ReportWheel(target, delta, client, screen, state);
}

namespace {

// Folds left and right modifier keys into one, since the state has a single flag per modifier:
// releasing either Shift clears it. Applying it twice changes nothing, which lets both KeyDown
// overloads call it.
int GenericKey(int vk) {
  switch (vk) {
    case VK_LSHIFT:
    case VK_RSHIFT:
      return VK_SHIFT;
    case VK_LCONTROL:
    case VK_RCONTROL:
      return VK_CONTROL;
    case VK_LMENU:
    case VK_RMENU:
      return VK_MENU;
    default:
      return vk;
  }
}

}  // namespace

void THeadlessDisplay::KeyDown(int vk) {
  TInputState st;
  {
    std::lock_guard<std::mutex> g(F->FLock);
    // The state is copied and the lock released before the other overload runs, because that one
    // takes the same lock again. The text thus depends on the modifiers held before this key.
    st = F->FState;
  }
  KeyDown(vk, DefaultKeyText(GenericKey(vk), st));
}

void THeadlessDisplay::KeyDown(int vk, const std::u32string& text) {
  vk = GenericKey(vk);
  // Keys go to the active window when it is shown.
  HWND target = GetForegroundWindow();
  if (target && !IsWindowVisible(target)) target = nullptr;
  TInputState before;
  {
    std::lock_guard<std::mutex> g(F->FLock);
    // The snapshot precedes the change, so a modifier does not count for its own press. Shift down
    // is reported with shift false, and a letter pressed next is reported with shift true.
    before = F->FState;
    if (vk == VK_SHIFT) F->FState.shift = true;
    if (vk == VK_CONTROL) F->FState.control = true;
    if (vk == VK_MENU) F->FState.alt = true;
  }
  if (target) ReportKey(target, vk, 0, false, true, text, before);
}

void THeadlessDisplay::KeyUp(int vk) {
  vk = GenericKey(vk);
  HWND target = GetForegroundWindow();
  if (target && !IsWindowVisible(target)) target = nullptr;
  TInputState before;
  {
    std::lock_guard<std::mutex> g(F->FLock);
    before = F->FState;
    if (vk == VK_SHIFT) F->FState.shift = false;
    if (vk == VK_CONTROL) F->FState.control = false;
    if (vk == VK_MENU) F->FState.alt = false;
  }
  if (target) ReportKey(target, vk, 0, false, false, {}, before);
}

void THeadlessDisplay::PressKey(int vk) {
  KeyDown(vk);
  KeyUp(vk);
}

// Held modifiers neither alter the text nor change, because each character is passed on
// explicitly. Each code point makes one key pair, also beyond the 16-bit range.
void THeadlessDisplay::TypeText(const std::u32string& text) {
  for (char32_t c : text) {
    KeyDown(VK_PACKET, std::u32string(1, c));
    KeyUp(VK_PACKET);
  }
}

void THeadlessDisplay::SystemClose(HWND window) { ReportCloseRequest(window); }

// ---- observation ----

TPoint THeadlessDisplay::Pointer() {
  std::lock_guard<std::mutex> g(F->FLock);
  return F->FPointer;
}

HWND THeadlessDisplay::WindowAtPointer() {
  std::lock_guard<std::mutex> g(F->FLock);
  THeadlessNativeWindow* w = F->WindowAtLocked(F->FPointer);
  return w ? w->FHandle : nullptr;
}

HCURSOR THeadlessDisplay::CursorAtPointer() {
  // Fetched before locking, so that no window system call is made while the display's lock is
  // held.
  HCURSOR arrow = LoadCursor(IDC_ARROW);
  std::lock_guard<std::mutex> g(F->FLock);
  THeadlessNativeWindow* w = F->WindowAtLocked(F->FPointer);
  // A negative handle means that no cursor was ever set and gives the arrow, while 0 passes
  // through as a hidden pointer. Window, by contrast, returns 0 in both cases.
  if (!w || w->FCursor < 0) return arrow;
  return w->FCursor;
}

HWND THeadlessDisplay::ActiveWindow() { return GetForegroundWindow(); }

THeadlessWindowState THeadlessDisplay::Window(HWND window) {
  THeadlessWindowState st;
  std::lock_guard<std::mutex> g(F->FLock);
  THeadlessNativeWindow* w = F->FindLocked(window);
  // An unknown or destroyed window gives the default state with exists false, not an error.
  if (!w) return st;
  st.exists = true;
  st.visible = w->FVisible;
  st.layered = w->FLayered;
  st.rect = w->FRect;
  st.opacity = w->FOpacity;
  st.pushes = w->FPushes;
  // Before the first push the pointer is null and the length 0, which gives an empty picture.
  st.picture.assign(w->FPicture.get(), w->FPicture.get() + w->FPictureBytes);
  st.cursor = w->FCursor < 0 ? 0 : w->FCursor;
  st.title = w->FTitle;
  st.style = w->FStyle;
  st.exStyle = w->FExStyle;
  st.appClass = w->FAppClass;
  st.iconWidth = w->FIconW;
  st.iconHeight = w->FIconH;
  st.icon = w->FIcon;
  return st;
}

std::vector<uint8_t> THeadlessDisplay::Screenshot(TPixelOrder order) {
  std::lock_guard<std::mutex> g(F->FLock);
  // Screen coordinates relative to the screen's top left.
  const TRect screen = F->ScreenRectLocked();
  const int32_t sw = screen.Right - screen.Left;
  const int32_t sh = screen.Bottom - screen.Top;
  std::vector<uint8_t> out(static_cast<size_t>(sw) * static_cast<size_t>(sh) * 4);
  // Splits 0xRRGGBB into bytes: the default 0x204080 gives blue 0x80, green 0x40 and red 0x20.
  const uint8_t db = F->FDesktop & 0xFF, dg = (F->FDesktop >> 8) & 0xFF, dr = (F->FDesktop >> 16) & 0xFF;
  for (size_t i = 0; i < out.size(); i += 4) {
    out[i] = db;
    out[i + 1] = dg;
    out[i + 2] = dr;
    out[i + 3] = 255;
  }
  for (THeadlessNativeWindow* w : F->FZOrder) {
    // FZOrder runs from bottom to top, so painting in list order lets higher windows cover lower
    // ones.
    if (!w->FVisible || !w->FLayered) continue;
    const uint32_t op = w->FOpacity;
    // Turns screen positions into image positions: if the screen starts at -1920, a window at
    // -1000 begins in column 920. The 64-bit type keeps the differences and the sums below from
    // overflowing.
    const int64_t left = int64_t(w->FRect.Left) - screen.Left, top = int64_t(w->FRect.Top) - screen.Top;
    const int64_t x0 = std::max<int64_t>(left, 0), y0 = std::max<int64_t>(top, 0);
    // The extent is that of the stored picture, not of FRect, because SetRect can resize the
    // window before a matching picture arrives and reading by FRect could run past the buffer.
    const int64_t x1 = std::min<int64_t>(left + w->FPictureW, sw);
    const int64_t y1 = std::min<int64_t>(top + w->FPictureH, sh);
    for (int64_t y = y0; y < y1; ++y) {
      const uint8_t* src = w->FPicture.get() + static_cast<size_t>(y - top) * w->FPictureW * 4;
      uint8_t* dst = out.data() + static_cast<size_t>(y) * sw * 4;
      for (int64_t x = x0; x < x1; ++x) {
        const uint8_t* s = src + (x - left) * 4;
        uint8_t* d = dst + x * 4;
        // Premultiplied source, scaled by the opacity, over an opaque
        // destination, in one rounding: out = (s*op*255 + d*(255*255 - sa*op)) / 255^2.
        const uint32_t keep = 255u * 255u - uint32_t(s[3]) * op;
        for (int c = 0; c < 3; ++c) {
          // With s = 100, alpha 128, opacity 128 and d = 64, keep is 65025 - 16384 = 48641 and the
          // result is (3264000 + 3113024 + 32512) / 65025 = 98. Even the largest inputs stay near
          // 33 million, well within 32 bits. The clamp matters for sources whose colour exceeds
          // their alpha, where the sum can pass 255.
          uint32_t v = (uint32_t(s[c]) * op * 255u + uint32_t(d[c]) * keep + 255u * 255u / 2) / (255u * 255u);
          d[c] = static_cast<uint8_t>(std::min<uint32_t>(v, 255));
        }
      }
    }
  }
  if (order == TPixelOrder::RGBA)
    for (size_t i = 0; i < out.size(); i += 4) std::swap(out[i], out[i + 2]);
  return out;
}

bool THeadlessDisplay::WriteScreenshotPng(const std::string& path) {
  const TRect r = ScreenRect();
  const int32_t w = r.Right - r.Left, h = r.Bottom - r.Top;
  std::vector<uint8_t> pixels = Screenshot(TPixelOrder::RGBA);
  return WritePng(path, pixels.data(), w, h, w * 4, TPixelOrder::RGBA);
}

bool WritePng(const std::string& path, const uint8_t* pixels, int32_t width, int32_t height, int32_t stride,
              TPixelOrder order) {
  // Rejects empty pictures and rows that would overlap; a larger stride is fine and its padding is
  // not written.
  if (!pixels || width <= 0 || height <= 0 || stride < width * 4) return false;
  const codec::TPixelView view{pixels, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                               static_cast<size_t>(stride),
                               order == TPixelOrder::BGRA ? codec::TLayout::Bgra : codec::TLayout::Rgba};
  std::vector<uint8_t> png;
  // Encoding comes before opening, so a failed encode leaves an existing file at the path
  // untouched. A write that fails later can leave a partial file.
  if (!codec::EncodePng(view, codec::TEncodeOptions{}, png)) return false;
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
  if (!file) return false;
  if (std::fwrite(png.data(), 1, png.size(), file.get()) != png.size()) return false;
  // Buffered data may reach the disk only at closing, so the result of fclose decides success.
  // release() gives up ownership first, or the deleter would close the file a second time; on the
  // earlier failure return the deleter does the closing.
  return std::fclose(file.release()) == 0;
}

}  // namespace lvx
