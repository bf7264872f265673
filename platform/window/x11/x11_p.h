#pragma once
// Inside the X11 backend. Three kinds of object share one X server:
//
//  - TX11Display: the backend's own connection, opened once. It learns what
//    every other connection needs (visual, colormap, atoms, RENDER formats)
//    and makes the cursors, which any connection may then use by id.
//  - TX11Conn: one connection per thread that uses the window system. Its
//    windows, backing pixmaps, shared-memory segments and keyboard state live
//    and die with it; its events are read only by that thread's Wait.
//  - TX11Window: one native window, made and destroyed on its owning thread.
//
// XCB connections are thread-safe, so the operations the shared code may call
// from other threads (show, activate, cursor, title, rectangle) just send
// requests on the window's connection. Everything else a connection or window
// holds is guarded by its own mutex, which is never held while a report goes
// to the shared code.

#include <xcb/render.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/core/clock.h"
#include "platform/window/backend_p.h"
#include "platform/window/xkb_keys_p.h"

typedef struct xcb_cursor_context_t xcb_cursor_context_t;

namespace lvx::x11 {

// Interned once per server; atoms are server-wide, so every connection to the
// same display may use them.
struct TAtoms {
  xcb_atom_t WM_PROTOCOLS = XCB_NONE;
  xcb_atom_t WM_DELETE_WINDOW = XCB_NONE;
  xcb_atom_t WM_CLIENT_MACHINE = XCB_NONE;
  xcb_atom_t UTF8_STRING = XCB_NONE;
  xcb_atom_t _NET_WM_NAME = XCB_NONE;
  xcb_atom_t _NET_WM_PID = XCB_NONE;
  xcb_atom_t _NET_WM_PING = XCB_NONE;
  xcb_atom_t _NET_WM_WINDOW_TYPE = XCB_NONE;
  xcb_atom_t _NET_WM_WINDOW_TYPE_SPLASH = XCB_NONE;
  xcb_atom_t _NET_WM_WINDOW_TYPE_NORMAL = XCB_NONE;
  xcb_atom_t _NET_WM_STATE = XCB_NONE;
  xcb_atom_t _NET_WM_STATE_ABOVE = XCB_NONE;
  xcb_atom_t _NET_WM_STATE_SKIP_TASKBAR = XCB_NONE;
  xcb_atom_t _NET_WM_STATE_SKIP_PAGER = XCB_NONE;
  xcb_atom_t _NET_ACTIVE_WINDOW = XCB_NONE;
  xcb_atom_t _NET_CLIENT_LIST_STACKING = XCB_NONE;
  xcb_atom_t _NET_RESTACK_WINDOW = XCB_NONE;
  xcb_atom_t _NET_WORKAREA = XCB_NONE;
  xcb_atom_t _NET_CURRENT_DESKTOP = XCB_NONE;
  xcb_atom_t _MOTIF_WM_HINTS = XCB_NONE;
  xcb_atom_t _NET_STARTUP_ID = XCB_NONE;
  xcb_atom_t _NET_STARTUP_INFO_BEGIN = XCB_NONE;
  xcb_atom_t _NET_STARTUP_INFO = XCB_NONE;
  xcb_atom_t _NET_WM_CM_S = XCB_NONE;  // _NET_WM_CM_S<screen>: owned by a compositing manager
  xcb_atom_t _XROOTPMAP_ID = XCB_NONE;
  xcb_atom_t ESETROOT_PMAP_ID = XCB_NONE;
  xcb_atom_t _NET_WM_ICON = XCB_NONE;
};

// The backend's connection and what it learned about the server.
class TX11Display {
 public:
  // Connects to $DISPLAY; nullptr when it is unset, unreachable, or offers no
  // visual this backend can draw on, with error saying which and naming it.
  static std::shared_ptr<TX11Display> Open(std::string& error);
  static std::shared_ptr<TX11Display> Open() {
    std::string error;
    return Open(error);
  }
  ~TX11Display();
  TX11Display(const TX11Display&) = delete;
  TX11Display& operator=(const TX11Display&) = delete;

  xcb_connection_t* Conn() const { return FConn; }
  const std::string& Name() const { return FName; }
  int ScreenNumber() const { return FScreenNumber; }
  xcb_window_t Root() const { return FRoot; }
  uint16_t RootWidth() const { return FRootWidth; }
  uint16_t RootHeight() const { return FRootHeight; }
  xcb_visualid_t Visual() const { return FVisual; }
  uint8_t Depth() const { return FDepth; }
  xcb_colormap_t Colormap() const { return FColormap; }
  bool MsbFirst() const { return FMsbFirst; }
  const TAtoms& Atoms() const { return FAtoms; }
  // Zero when RENDER cannot make ARGB cursors.
  xcb_render_pictformat_t Argb32Format() const { return FArgb32; }
  bool AnimatedCursors() const { return FAnimCursors; }
  // The depth of the pixmaps that hold a window's picture: 32, also when the
  // window itself is 24-bit (no alpha visual) and RENDER can blend a 32-bit
  // picture onto it; else the window's depth.
  uint8_t PixmapDepth() const { return FPixmapDepth; }
  // Whether a window can show its picture blended over the desktop by
  // RENDER, for desktops without a compositing manager; and whether SHAPE
  // can then cut out its fully transparent pixels.
  bool CanBlend() const { return FBlendable; }
  bool HasShape() const { return FShape; }
  xcb_render_pictformat_t WindowFormat() const { return FWindowFormat; }
  xcb_render_pictformat_t RootFormat() const { return FRootFormat; }
  uint8_t RootDepth() const { return FRootDepth; }
  // Whether the server offers XFixes (selection-owner events).
  bool HasXFixes() const { return FXFixes; }

  // Discards the errors and events of requests made on this connection (no
  // thread reads its events otherwise). Any thread.
  void Drain();
  // Waits until the server has handled every request sent so far, so that
  // other connections can use the resources they made.
  bool Sync();

  // The cursor for handle 0: a 1x1 invisible one, made on first use.
  xcb_cursor_t EmptyCursor();
  // A named cursor of the user's theme (or the core cursor font); XCB_NONE when unknown.
  xcb_cursor_t ThemeCursor(const char* name);

  // Resource ids are never used twice by this process. The server gives a
  // new connection the id range of one that closed, and a window manager may
  // still be forgetting the closed connection's window when a new window of
  // the same id asks to be mapped; it then leaves the new window unmapped for
  // good. So a connection that ends records where its ids stopped, and a new
  // connection with the same range starts after that.
  void EndIds(xcb_connection_t* c);
  void ResumeIds(xcb_connection_t* c);

  // The windows of this process that step back for its other windows (its
  // splashes): they are not among the windows the others step back for.
  void SetSteppingBack(xcb_window_t id, bool on);
  bool SteppingBack(xcb_window_t id);

  // The monitors, each with its work area and the desktop's scale (device
  // pixels per logical pixel, 0.5 to 8, the same for every monitor).
  std::vector<TMonitorInfo> Monitors();
  TPoint PointerPos();
  // The XSETTINGS manager's Gtk/EnableAnimations (false: the desktop asks
  // programs not to animate); nullopt without a manager or that setting.
  std::optional<bool> AnimationsEnabled();

 private:
  TX11Display() = default;
  bool Init(const char* name, std::string& error);

  xcb_connection_t* FConn = nullptr;
  std::string FName;
  int FScreenNumber = 0;
  xcb_window_t FRoot = XCB_NONE;
  uint16_t FRootWidth = 0;
  uint16_t FRootHeight = 0;
  xcb_visualid_t FVisual = 0;
  uint8_t FDepth = 0;
  xcb_colormap_t FColormap = XCB_NONE;
  bool FMsbFirst = false;
  TAtoms FAtoms;
  xcb_render_pictformat_t FArgb32 = 0;
  bool FAnimCursors = false;
  uint8_t FPixmapDepth = 0;
  uint8_t FRootDepth = 0;
  bool FBlendable = false;
  bool FShape = false;
  bool FXFixes = false;
  xcb_render_pictformat_t FWindowFormat = 0;
  xcb_render_pictformat_t FRootFormat = 0;

  std::mutex FLock;  // guards the two lazily made cursor sources below
  xcb_cursor_t FEmptyCursor = XCB_NONE;
  xcb_cursor_context_t* FCursorContext = nullptr;

  std::mutex FIdLock;                               // guards FNextIds and FSteppingBack; taken alone
  std::unordered_map<uint32_t, uint32_t> FNextIds;  // id base -> first id not yet used
  std::unordered_set<xcb_window_t> FSteppingBack;
};

class TX11Window;

// One shared-memory segment attached to the server.
struct TShmSegment {
  xcb_shm_seg_t seg = XCB_NONE;
  int shmid = -1;
  uint8_t* data = nullptr;
  size_t size = 0;
  bool busy = false;  // the server may still read it (no completion event yet)
};

// A pixmap whose pixels live in a shared-memory segment: the client writes
// a frame straight into it and the server only copies it to the window.
struct TShmPixmap {
  TShmSegment segment;
  xcb_pixmap_t pixmap = XCB_NONE;
  int32_t width = 0;
  int32_t height = 0;
  // A round trip sent after the last copy from the pixmap; once its reply is
  // in, the server has done that copy and the pixels may be rewritten.
  bool fenced = false;
  xcb_get_input_focus_cookie_t fence{};
  // Which of the window's pushes last wrote the pixels (0: none), and with
  // which opacity.
  uint64_t push = 0;
  uint8_t opacity = 0;
};

// One thread's connection.
class TX11Conn {
 public:
  // A connection to the display's server; Lost() at once when it fails.
  explicit TX11Conn(std::shared_ptr<TX11Display> display);
  ~TX11Conn();
  TX11Conn(const TX11Conn&) = delete;
  TX11Conn& operator=(const TX11Conn&) = delete;

  xcb_connection_t* Conn() const { return FConn; }
  TX11Display& Display() const { return *FDisplay; }
  const TAtoms& Atoms() const { return FDisplay->Atoms(); }
  // The server went away or refused a request in a way that closed the connection.
  bool Lost() const;
  int Fd() const;

  void AddWindow(xcb_window_t id, TX11Window* window);
  void RemoveWindow(xcb_window_t id);
  // Listens to the root's list of managed windows and its active window, for
  // the windows that step back (once per connection). Any thread.
  void WatchClientList();
  // The viewable top-level windows of this process other than the stepping
  // ones, lowest first (none when no window manager lists its windows), and
  // the active window, whoever's it is. Owning thread.
  std::vector<xcb_window_t> OwnWindows(xcb_window_t& active);

  // Uploads width x height premultiplied B,G,R,A pixels, multiplied by
  // opacity/255, into drawable (depth of the display's visual) at 0,0.
  // Shared memory when the server takes it, else plain image requests in
  // bands below the maximum request length. Owning thread.
  bool Upload(xcb_drawable_t drawable, xcb_gcontext_t gc, uint8_t depth, const uint8_t* bgra, int32_t stride,
              int32_t width, int32_t height, uint8_t opacity);

  // Whether windows may draw into shared-memory pixmaps: MIT-SHM with
  // shared pixmaps in Z format. Turns false for good when the server refuses one.
  bool SharedPixmaps() const { return FSharedPixmaps; }
  // Makes p a shared-memory pixmap of width x height in the display's depth,
  // next to drawable; false when the server refuses. Owning thread.
  bool CreateShmPixmap(TShmPixmap& p, xcb_drawable_t drawable, int32_t width, int32_t height);
  // Waits for p's fence, if any. Owning thread.
  void WaitForFence(TShmPixmap& p);
  // Releases p (waiting for its fence first). Owning thread.
  void FreeShmPixmap(TShmPixmap& p);

  // Whether a compositing manager runs, as last seen on this connection
  // (without XFixes: as at the connection's start).
  bool Composited() const { return FComposited; }

  // Handles the events already read from the connection (and those a push
  // put aside); returns whether there were any. Owning thread.
  bool DispatchQueued();
  // Reads and handles everything the server has sent. Owning thread.
  void DispatchAll();
  // After the connection is lost: asks each of its windows to close, once.
  void CloseWindowsOnLoss();

 private:
  // Shared memory, the compositing manager and the keyboard, as the
  // connection starts.
  void Setup();
  bool SetupKeyboard(uint8_t firstEvent, int32_t device);
  void ReloadKeymap();
  TShmSegment* AcquireSegment(size_t bytes);
  bool WaitForCompletion(TShmSegment& seg);
  // Handles what needs no report; false when the event is for Report.
  bool HandleLocal(xcb_generic_event_t* ev);
  void Report(xcb_generic_event_t* ev);
  void Handle(xcb_generic_event_t* ev);
  void HandleKey(xcb_key_press_event_t* ev, bool down);
  TX11Window* Find(xcb_window_t id);

  std::shared_ptr<TX11Display> FDisplay;
  xcb_connection_t* FConn = nullptr;

  mutable std::mutex FLock;  // guards FWindows
  std::unordered_map<xcb_window_t, TX11Window*> FWindows;

  // Owning thread only.
  // Events a push read while it waited for a segment; handled by the loop.
  std::deque<xcb_generic_event_t*> FUnhandled;
  bool FUseShm = false;
  bool FSharedPixmaps = false;
  uint8_t FShmEvent = 0;
  TShmSegment FSegments[2];
  int FNextSegment = 0;
  std::vector<uint8_t> FStaging;
  uint8_t FXkbEvent = 0;
  int32_t FKeyboardDevice = -1;
  xkb_context* FXkbContext = nullptr;
  xkb_keymap* FKeymap = nullptr;
  xkb_state* FKeyState = nullptr;
  // The keymap is fetched and compiled at the first key event after the
  // connection is made or the server reports a new map: most threads (a
  // splash's) never see a key, and compiling it costs milliseconds.
  bool FKeymapStale = false;
  bool FLossHandled = false;
  uint8_t FXFixesEvent = 0;
  std::atomic<bool> FComposited{true};
  std::atomic<bool> FWatchingClients{false};
  // Owning thread: whether each managed window seen belongs to this process
  // (pid and machine do not change while a window lives).
  std::unordered_map<xcb_window_t, bool> FOwnProcess;
};

// The per-thread object the shared code waits on.
//
// With the real clock a wait polls the connection and a wake-up descriptor.
// With a test clock it waits on the clock instead, so that the clock counts
// the thread as idle (Settle, virtual time) while nothing is due; a watcher
// thread, made on the first such wait, then wakes it when the server sends
// something. Time may move on while an event is still on its way: a test
// that injects input waits for its effect, not for the clock.
class TX11Thread : public TBackendThread {
 public:
  explicit TX11Thread(std::shared_ptr<TX11Display> display);
  // With a connection made ahead (on another thread) for it.
  explicit TX11Thread(std::shared_ptr<TX11Conn> conn);
  ~TX11Thread() override;
  void Wait(uint64_t deadline) override;
  void Wake() override;
  const std::shared_ptr<TX11Conn>& Conn() const { return FConn; }

 private:
  void WaitOnClock(const std::shared_ptr<TClock>& clock, uint64_t deadline, bool live);
  void Watch();

  std::shared_ptr<TX11Conn> FConn;
  int FWakeFd = -1;

  std::mutex FLock;  // guards FSignal and FArmed
  std::shared_ptr<TClockSignal> FSignal;
  bool FArmed = false;  // the owning thread waits on FSignal for the server
  int FArmFd = -1;      // tells the watcher that FArmed changed, or to end
  bool FStopping = false;
  std::thread FWatcher;
};

// A cursor made on the display's connection.
class TX11Cursor : public TNativeCursor {
 public:
  TX11Cursor(std::shared_ptr<TX11Display> display, xcb_cursor_t id) : FDisplay(std::move(display)), FId(id) {}
  ~TX11Cursor() override;
  xcb_cursor_t Id() const { return FId; }

 private:
  std::shared_ptr<TX11Display> FDisplay;
  xcb_cursor_t FId;
};

std::unique_ptr<TNativeCursor> MakeCursor(const std::shared_ptr<TX11Display>& display, const TCursorImage& image);
std::unique_ptr<TNativeCursor> MakeStandardCursor(const std::shared_ptr<TX11Display>& display, int standardId);

// Copies rows of premultiplied B,G,R,A pixels into the server's 32-bit pixel
// layout, multiplying every byte by opacity/255 (rounded). Destination rows
// are dstStride bytes apart; 0 means they follow each other.
// A reply of the server, freed with the C library's free.
struct TFreeReply {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using TReply = std::unique_ptr<T, TFreeReply>;

// The integer setting name in an XSETTINGS manager's _XSETTINGS_SETTINGS
// property (either byte order); nullopt when it is not there, is not an
// integer, or the data is cut short or malformed.
std::optional<int32_t> XSettingsInteger(const uint8_t* data, size_t size, std::string_view name);

void CopyPixels(uint8_t* dst, const uint8_t* src, int32_t srcStride, int32_t width, int32_t rows, uint8_t opacity,
                bool msbFirst, size_t dstStride = 0);
// Sends a depth-bit ZPixmap picture with plain put_image requests, split into
// bands of rows that each fit the server's maximum request length.
bool PutImageBands(xcb_connection_t* conn, xcb_drawable_t drawable, xcb_gcontext_t gc, uint8_t depth,
                   const uint8_t* pixels, int32_t width, int32_t height);

// Start-up notification: the message that completes the start-up id, and
// sending a message to whoever watches the root (the launcher), from a
// window of ours. Nothing is sent when the server lacks the atoms.
std::string StartupRemoveMessage(const std::string& id);
void SendStartupMessage(xcb_connection_t* c, const TAtoms& atoms, xcb_window_t root, xcb_window_t from,
                        const std::string& message);

// A window's native side.
class TX11Window : public TNativeWindow {
 public:
  // nullptr when the server refuses the window.
  static std::unique_ptr<TX11Window> Create(std::shared_ptr<TX11Conn> conn, const TNativeWindowDesc& desc);
  ~TX11Window() override;

  void SetTitle(const std::u16string& title) override;
  void SetStyles(uint32_t style, uint32_t exStyle) override;
  void SetRect(const TRect& rect) override;
  void Show(bool visible, bool activate) override;
  void Activate() override;
  void SetEnabled(bool enabled) override;
  bool Push(const TRect& rect, const uint8_t* bgra, int32_t stride, uint8_t opacity) override;
  bool PushChanged(const TRect& rect, const uint8_t* bgra, int32_t stride, uint8_t opacity, const TRect* changed,
                   size_t count) override;
  void PrepareLayered(int32_t width, int32_t height) override;
  void SetCursor(HCURSOR handle, const TNativeCursor* cursor) override;
  void SetAppClass(const std::string& appClass) override;
  void SetIcon(const std::vector<uint8_t>& bgra, int32_t width, int32_t height) override;
  void SetStepBack(bool on) override;

  // ---- called by the connection's event handling, owning thread ----
  HWND Handle() const { return FHandle; }
  xcb_window_t Id() const { return FId; }
  // Repaints an exposed area from the backing pixmap.
  void Expose(int32_t x, int32_t y, int32_t width, int32_t height);
  // The server (or a window manager) mapped or unmapped the window.
  void Mapped(bool mapped);
  void Reparented(xcb_window_t parent);
  // Returns whether the reported position is a screen position worth telling.
  bool Configured(const xcb_configure_notify_event_t& ev, TRect& screenRect);
  bool Inside(int32_t x, int32_t y);
  // Whether a pointer event at x, y with state differs from the last one reported.
  bool NewPointerPosition(int32_t x, int32_t y, uint16_t state);
  void ForgetPointer();
  // A compositing manager started or stopped: the window shows its picture
  // as it is, or blended by us.
  void SetComposited(bool composited);
  // The process's other windows may have come, gone or been activated: a
  // window that steps back goes below them, or comes back (x11_stepback.cpp).
  void OwnWindowsChanged();

 private:
  TX11Window(std::shared_ptr<TX11Conn> conn, HWND handle);
  void WriteStyleProperties(uint32_t style, uint32_t exStyle);
  void WriteSizeHints(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t style);
  void WriteTitle(const std::u16string& title);
  void SendState(bool add, xcb_atom_t state);
  // A client message of type about this window (up to five 32-bit values),
  // sent to the root where the window manager listens.
  void SendToWindowManager(xcb_atom_t type, std::initializer_list<uint32_t> data);
  // Asks the window manager to stack the window mode (XCB_STACK_MODE_*)
  // sibling, or the top of its layer for XCB_NONE.
  void Restack(xcb_window_t sibling, uint32_t mode);
  void ResizeBackingLocked(int32_t width, int32_t height);
  // Pushes through the shared pixmaps; false when they cannot be used.
  // changed (count rectangles, or null for the whole picture) as in PushChanged.
  bool PushSharedLocked(int32_t width, int32_t height, const uint8_t* bgra, int32_t stride, uint8_t opacity,
                        const TRect* changed, size_t count);
  // The pixmap that holds the window's picture: the backing pixmap, or the
  // shared pixmap last pushed. XCB_NONE before any.
  xcb_pixmap_t PictureLocked(int32_t& width, int32_t& height) const;
  void FocusLocked();

  // ---- without a compositing manager (x11_shape.cpp) ----
  // Whether this window blends its picture itself: no compositor, or no
  // alpha visual, and the server can.
  bool BlendsItself(bool composited) const;
  // Makes the picture of what lies under the window: the root's background
  // pixmap, else a copy of the screen there (taken before the window shows).
  void PrepareBackgroundLocked();
  // Shows the picture blended over the background, and shapes the window to
  // the picture's visible pixels (alpha of each pixel at alpha, step bytes
  // apart, rows stride apart, times opacity/255); alpha null: read the
  // picture back from the server.
  void PresentBlendLocked(const uint8_t* alpha, size_t step, ptrdiff_t stride, uint8_t opacity);
  // Back to showing the picture as it is, unshaped.
  void PresentPlainLocked();
  void FreeBlendLocked();

  std::shared_ptr<TX11Conn> FConn;
  xcb_connection_t* FC;
  HWND FHandle;
  xcb_window_t FId = XCB_NONE;
  xcb_gcontext_t FGc = XCB_NONE;     // for the picture pixmaps (and the window at the same depth)
  xcb_gcontext_t FWinGc = XCB_NONE;  // for the window, when its depth differs from the pixmaps'

  std::mutex FLock;  // guards everything below
  // The picture: either a backing pixmap (plain uploads, and the size set
  // before the first push) or, once pushes go through shared pixmaps, the
  // latest of two that alternate, so that one is written while the server
  // may still copy from the other.
  xcb_pixmap_t FBacking = XCB_NONE;
  int32_t FBackWidth = 0;
  int32_t FBackHeight = 0;
  TShmPixmap FShared[2];
  int FSharedLatest = -1;  // index into FShared of the picture, -1 when FBacking holds it
  // Pushes so far, and the areas in which the last one differed from the one
  // before it (clipped to the picture); FLastWhole when that is unknown.
  uint64_t FPushes = 0;
  std::vector<TRect> FLastChanged;
  bool FLastWhole = true;
  TRect FRect;  // as last requested or reported
  uint32_t FStyle = 0;
  uint32_t FExStyle = 0;
  bool FMapped = false;    // as requested by us
  bool FViewable = false;  // as last reported by the server
  bool FStepBack = false;  // steps back for the process's other windows
  // While stepped back: the window it went below. The process's windows that
  // showed when the window appeared, and the active window at the last look.
  xcb_window_t FBelow = XCB_NONE;
  bool FOwnSeen = false;
  std::vector<xcb_window_t> FOwnBefore;
  xcb_window_t FActiveBefore = XCB_NONE;
  bool FFocusOnMap = false;
  bool FEnabled = true;
  // Blending by ourselves (no compositor, or no alpha visual): the blended
  // picture the window shows, the background under the window (a repeating
  // root pixmap at screen coordinates, or a snapshot taken at FSnapX/Y) and
  // the shape last set (FShaped: any).
  bool FBlend = false;
  xcb_pixmap_t FBlendPixmap = XCB_NONE;
  int32_t FBlendWidth = 0;
  int32_t FBlendHeight = 0;
  xcb_render_picture_t FBackground = XCB_NONE;
  xcb_pixmap_t FSnapshot = XCB_NONE;
  bool FBackgroundIsRoot = false;
  int32_t FSnapX = 0;
  int32_t FSnapY = 0;
  std::vector<xcb_rectangle_t> FShape;
  bool FShaped = false;
  // The start-up id the window carries; the first window of the program to
  // show completes it.
  std::string FStartupId;
  xcb_window_t FParent = XCB_NONE;
  bool FHavePointer = false;
  int32_t FPointerX = 0;
  int32_t FPointerY = 0;
  uint16_t FPointerState = 0;
};

}  // namespace lvx::x11
