#pragma once
// Inside the Wayland backend. Three kinds of object share one compositor:
//
//  - TWlDisplay: the backend's own connection, opened once. It proves that
//    the compositor answers and keeps the outputs (monitors) up to date.
//  - TWlConn: one connection per thread that uses the window system. Its
//    windows and buffers live and die with it; its events are read and
//    dispatched only by that thread (its Wait, and a push waiting for a free
//    buffer).
//  - TWlWindow: one native window, an xdg toplevel while it shows.
//
// libwayland-client lets any thread send requests, so the operations the
// shared code may call from other threads (show, title, size) send them on
// the window's connection and flush. Window state is guarded by the window's
// mutex, which is never held while a report goes to the shared code.

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/core/clock.h"
#include "platform/window/backend_p.h"
#include "platform/window/xkb_keys_p.h"

struct wl_cursor_theme;
struct xdg_activation_v1;
struct zxdg_output_manager_v1;
struct zxdg_output_v1;
struct wp_viewporter;
struct wp_viewport;
struct xdg_wm_base;
struct xdg_surface;
struct xdg_toplevel;

namespace lvx::wl {

// Lets go of an output proxy: released where the compositor can be told,
// else destroyed on our side only.
void ReleaseWlOutput(wl_output* output);

// One wl_output as the compositor describes it.
struct TWlOutput {
  wl_output* output = nullptr;
  uint32_t globalName = 0;
  uint32_t version = 0;  // as the registry announced it
  std::string name;     // wl_output 4
  std::string xdgName;  // xdg-output 2, for compositors without the above
  std::string model;    // from the geometry
  zxdg_output_v1* xdgOutput = nullptr;
  int32_t x = 0, y = 0;            // the geometry's place (wlroots gives 0,0 to every output)
  int32_t xdgX = 0, xdgY = 0;      // xdg-output's place in the compositor's layout
  bool xdgPlaced = false;
  int32_t width = 0, height = 0;  // the current mode, in device pixels
  int32_t scale = 1;               // wl_output's whole-number scale
  int32_t xdgWidth = 0, xdgHeight = 0;  // xdg-output's logical size, 0 when not told
};

// The process's one connection to the compositor (a launcher's
// WAYLAND_SOCKET serves only one): the outputs, on its default queue, read
// on demand by a round trip. Each thread's objects live on event queues of
// their own on it (TWlConn).
class TWlDisplay {
 public:
  // Connects to the compositor (WAYLAND_DISPLAY / WAYLAND_SOCKET); nullptr
  // with error naming it when it cannot, or when it lacks what a window needs.
  static std::shared_ptr<TWlDisplay> Open(std::string& error);
  ~TWlDisplay();
  TWlDisplay(const TWlDisplay&) = delete;
  TWlDisplay& operator=(const TWlDisplay&) = delete;

  wl_display* Display() const { return FDisplay; }
  std::vector<TMonitorInfo> Monitors();
  // The scale of the output whose area (as Monitors gives it) holds the
  // centre of rect; 1 when none does. From what is known, no round trip.
  double ScaleAt(const TRect& rect);
  // The registry name of the output whose area holds the centre of rect
  // (the one whose centre is nearest when areas overlap, as outputs of
  // different scales can), and its version; 0 when none does. No round trip.
  uint32_t OutputAt(const TRect& rect, uint32_t* version);

  // ---- registry and output listeners ----
  void Global(wl_registry* registry, uint32_t name, const char* interface, uint32_t version);
  void GlobalRemove(uint32_t name);

 private:
  TWlDisplay() = default;
  // Asks for the xdg-output of an output that has none yet.
  void WatchXdgOutput(TWlOutput& o);
  static void ReleaseOutput(TWlOutput& o);
  // The area Monitors gives an output, in device pixels.
  static TRect AreaOf(const TWlOutput& o);
  // Device pixels per logical pixel: the mode's size over xdg-output's
  // logical size (a fractional scale, as the compositor renders the
  // output), else wl_output's whole-number scale.
  static double ScaleOf(const TWlOutput& o);
  const TWlOutput* OutputAtLocked(const TRect& rect) const;

  std::mutex FLock;  // guards the connection and the outputs; Monitors comes from any thread
  wl_display* FDisplay = nullptr;
  wl_registry* FRegistry = nullptr;
  std::vector<std::unique_ptr<TWlOutput>> FOutputs;
  zxdg_output_manager_v1* FXdgOutputs = nullptr;  // names of outputs where wl_output has none
  bool FHasCompositor = false, FHasShm = false, FHasShell = false;
};

class TWlWindow;
class TWlConn;

// ---- the layer shell (wayland_layer_shell.cpp) ----
extern const wl_interface kLayerShellInterface;
extern const wl_interface kLayerSurfaceInterface;
constexpr uint32_t kLayerOverlay = 3;
// A layer surface of surface in layer, on output (null: the one the
// compositor chooses).
wl_proxy* GetLayerSurface(wl_proxy* shell, wl_surface* surface, wl_output* output, uint32_t layer,
                          const char* nameSpace);
void LayerSetSize(wl_proxy* layerSurface, uint32_t width, uint32_t height);
void LayerSetAnchor(wl_proxy* layerSurface, uint32_t anchor);  // 0: centred
void LayerSetKeyboardInteractivity(wl_proxy* layerSurface, uint32_t mode);
void LayerAckConfigure(wl_proxy* layerSurface, uint32_t serial);
void LayerDestroy(wl_proxy* layerSurface);

// A cursor as the window system hands it to windows: pictures made once from
// the decoded frames (or a shape of the user's cursor theme), shared by the
// windows of every thread. Each connection makes its own buffers of it when
// the pointer shows it.
class TWlCursor : public TNativeCursor {
 public:
  struct TData {
    TCursorImage image;                   // premultiplied frames; empty for a theme shape
    std::vector<std::string> themeNames;  // tried in order
  };
  explicit TWlCursor(std::shared_ptr<const TData> data) : FData(std::move(data)) {}
  const std::shared_ptr<const TData>& Data() const { return FData; }

 private:
  std::shared_ptr<const TData> FData;
};

// The pointer picture of one connection: a cursor surface that shows the
// cursor of the window under the pointer, its frames in wl_shm buffers made
// when it is first shown, animated on the thread's clock.
class TWlPointerPicture {
 public:
  explicit TWlPointerPicture(TWlConn& conn) : FConn(conn) {}
  ~TWlPointerPicture();
  TWlPointerPicture(const TWlPointerPicture&) = delete;
  TWlPointerPicture& operator=(const TWlPointerPicture&) = delete;

  // Shows data (null: no picture, the pointer hidden; hidden false and data
  // null: the compositor's own) for the pointer at serial.
  void Show(wl_pointer* pointer, uint32_t serial, const std::shared_ptr<const TWlCursor::TData>& data, bool hidden);
  // When the next animation step is due (kNoDeadline: never), and taking it.
  uint64_t NextStep() const { return FNextStep; }
  void Step(uint64_t now);

 private:
  struct TFrame {
    wl_buffer* buffer = nullptr;
    int32_t width = 0, height = 0, hotX = 0, hotY = 0;
    void* map = nullptr;  // our own buffer's memory (a theme's buffers are the theme's)
    size_t size = 0;
  };
  void Clear();
  bool Build(const TWlCursor::TData& data);
  void Attach(size_t step);

  TWlConn& FConn;
  wl_pointer* FPointer = nullptr;
  uint32_t FSerial = 0;
  wl_surface* FSurface = nullptr;
  wl_cursor_theme* FTheme = nullptr;
  std::shared_ptr<const TWlCursor::TData> FShown;
  bool FHidden = false;
  std::vector<TFrame> FFrames;
  std::vector<std::pair<size_t, uint32_t>> FSteps;  // frame index, milliseconds
  size_t FStep = 0;
  uint64_t FNextStep = kNoDeadline;
};

// The first seat of a connection: its pointer and keyboard, translated into
// the window system's reports as the X11 backend translates its events.
// Everything here runs on the connection's owning thread (its listeners are
// dispatched there).
class TWlSeat {
 public:
  TWlSeat(TWlConn& conn, wl_seat* seat);
  ~TWlSeat();
  TWlSeat(const TWlSeat&) = delete;
  TWlSeat& operator=(const TWlSeat&) = delete;

  // When the held key repeats next on the process clock; kNoDeadline when
  // no key repeats.
  uint64_t NextRepeat() const { return FRepeatAt; }
  // Reports the held key again when its time has come.
  void RunRepeat(uint64_t now);
  // A window is going away: input stops naming it.
  void Forget(TWlWindow* window);
  // Shows the cursor the window under the pointer asks for now. Owning thread.
  void UpdateCursor();
  // The pointer picture's next animation step, and taking it.
  uint64_t NextCursorStep() const { return FPicture.NextStep(); }
  void StepCursor(uint64_t now) { FPicture.Step(now); }

  // ---- listeners ----
  void Capabilities(uint32_t caps);
  void PointerEnter(uint32_t serial, wl_surface* surface, wl_fixed_t x, wl_fixed_t y);
  void PointerLeave(wl_surface* surface);
  void PointerMotion(wl_fixed_t x, wl_fixed_t y);
  void PointerButton(uint32_t button, uint32_t state);
  void PointerAxis(uint32_t axis, wl_fixed_t value);
  void PointerAxisDiscrete(uint32_t axis, int32_t discrete);
  void PointerFrame();
  void Keymap(uint32_t format, int fd, uint32_t size);
  void KeyboardEnter(wl_surface* surface);
  void KeyboardLeave();
  void Key(uint32_t key, uint32_t state);
  void Modifiers(uint32_t depressed, uint32_t latched, uint32_t locked, uint32_t group);
  void RepeatInfo(int32_t rate, int32_t delay);

 private:
  TInputState State() const;
  // The pointer's place in the window's and the screen's pixels.
  bool Place(TPoint& client, TPoint& screen) const;
  void ReportKeyOf(uint32_t keycode, bool down);

  TWlConn& FConn;
  wl_seat* FSeat;
  wl_pointer* FPointer = nullptr;
  wl_keyboard* FKeyboard = nullptr;

  TWlWindow* FPointerWindow = nullptr;  // the window the pointer is over
  uint32_t FEnterSerial = 0;
  TWlPointerPicture FPicture;
  wl_fixed_t FPointerX = 0, FPointerY = 0;
  uint32_t FButtons = 0;   // held: 1 left, 2 right, 4 middle
  int32_t FDiscrete = 0;   // wheel notches of this frame
  double FContinuous = 0;  // wheel movement of this frame without notches

  TWlWindow* FKeyWindow = nullptr;  // the window with the keyboard focus
  xkb_context* FXkb = nullptr;
  xkb_keymap* FKeymap = nullptr;
  xkb_state* FKeyState = nullptr;
  int32_t FRepeatRate = 25;    // keys per second; 0: keys do not repeat
  int32_t FRepeatDelay = 600;  // ms before the first repeat
  uint32_t FRepeatKey = 0;     // the xkb code of the key that repeats
  uint64_t FRepeatAt = kNoDeadline;
};

// One thread's share of the connection: its own registry and objects on an
// event queue of its own, which only this thread reads and dispatches.
class TWlConn {
 public:
  // Lost() at once when the connection is already broken.
  explicit TWlConn(std::shared_ptr<TWlDisplay> display);
  ~TWlConn();
  TWlConn(const TWlConn&) = delete;
  TWlConn& operator=(const TWlConn&) = delete;

  wl_display* Display() const { return FDisplay; }
  wl_compositor* Compositor() const { return FCompositor; }
  wl_shm* Shm() const { return FShm; }
  xdg_wm_base* Shell() const { return FShell; }
  wp_viewporter* Viewporter() const { return FViewporter; }      // null when not offered
  xdg_activation_v1* Activation() const { return FActivation; }  // null when not offered
  wl_proxy* LayerShell() const { return FLayerShell; }           // null when not offered
  // This connection's proxy of the output with that registry name and
  // version (the compositor's, the same on every connection), bound when
  // first asked for: this connection may not have read the output's
  // announcement yet. Any thread.
  wl_output* Output(uint32_t globalName, uint32_t version);
  // The queue of buffer releases and frame callbacks: a push may dispatch it
  // while it waits for a free buffer without running anything that reports.
  wl_event_queue* PushQueue() const { return FPushQueue; }
  // The queue of everything else of this thread's.
  wl_event_queue* Queue() const { return FQueue; }
  // The compositor went away or ended the connection for a protocol error.
  bool Lost() const;
  int Fd() const;
  // Sends what is buffered; any thread.
  void Flush();

  void AddWindow(TWlWindow* window);
  void RemoveWindow(TWlWindow* window);
  // The window of one of this connection's surfaces; null for another's.
  // Owning thread.
  TWlWindow* WindowOf(wl_surface* surface);
  // The seat's input; null without one. Owning thread.
  TWlSeat* Seat() const { return FSeat.get(); }

  // Handles the events already read (both queues); true when there were
  // any. Owning thread.
  bool DispatchQueued();
  // Reads what the compositor has sent, without blocking, and handles it.
  // Owning thread.
  void DispatchAll();
  // Reads and handles push-queue events until done() or timeoutMs passed;
  // whether done() became true. Owning thread.
  bool WaitPushEvents(const std::function<bool()>& done, int timeoutMs);
  // After the connection is lost: asks each of its windows to close, once.
  void CloseWindowsOnLoss();

  // ---- registry listener ----
  void Global(wl_registry* registry, uint32_t name, const char* interface, uint32_t version);
  void GlobalRemove(uint32_t name);

 private:
  // prepare_read, poll (timeout ms), read_events or cancel_read.
  void ReadEvents(int timeoutMs);

  wl_display* FDisplay = nullptr;
  wl_registry* FRegistry = nullptr;
  wl_compositor* FCompositor = nullptr;
  wl_shm* FShm = nullptr;
  xdg_wm_base* FShell = nullptr;
  wp_viewporter* FViewporter = nullptr;
  xdg_activation_v1* FActivation = nullptr;
  wl_proxy* FLayerShell = nullptr;
  wl_event_queue* FPushQueue = nullptr;
  wl_event_queue* FQueue = nullptr;  // everything else of this thread's
  wl_display* FWrapper = nullptr;    // the display on FQueue, for the registry
  std::shared_ptr<TWlDisplay> FShared;
  std::unique_ptr<TWlSeat> FSeat;

  mutable std::mutex FLock;  // guards FWindows and FOutputs
  std::vector<TWlWindow*> FWindows;
  std::vector<std::pair<uint32_t, wl_output*>> FOutputs;  // registry name, proxy; those asked for
  bool FLossHandled = false;  // owning thread
};

// The per-thread object the shared code waits on. As on X11: with the real
// clock a wait polls the connection and a wake-up descriptor; with a test
// clock it waits on the clock, and a watcher thread (made on the first such
// wait) wakes it when the compositor sends something.
class TWlThread : public TBackendThread {
 public:
  explicit TWlThread(std::shared_ptr<TWlDisplay> display);
  ~TWlThread() override;
  void Wait(uint64_t deadline) override;
  void Wake() override;
  const std::shared_ptr<TWlConn>& Conn() const { return FConn; }

 private:
  void WaitOnClock(const std::shared_ptr<TClock>& clock, uint64_t deadline, bool live);
  void Watch();

  std::shared_ptr<TWlConn> FConn;
  int FWakeFd = -1;

  std::mutex FLock;  // guards FSignal, FArmed and FStopping
  std::shared_ptr<TClockSignal> FSignal;
  bool FArmed = false;
  int FArmFd = -1;
  bool FStopping = false;
  std::thread FWatcher;
};

// One wl_shm buffer of a window's pool, in a memory file of its own.
struct TWlBuffer {
  wl_buffer* buffer = nullptr;
  uint8_t* data = nullptr;
  size_t size = 0;
  int32_t width = 0, height = 0;
  bool busy = false;         // attached and not yet released by the compositor
  bool whole = true;         // its pixels are stale everywhere
  std::vector<TRect> dirty;  // else: where they differ from the latest picture
  uint8_t opacity = 0;       // the opacity its pixels were written with
};

// Multiplies premultiplied B,G,R,A rows by opacity/255 (rounded) into dst,
// which is ARGB8888 in memory order, for the area r of a picture.
void CopyArea(uint8_t* dst, int32_t dstStride, const uint8_t* src, int32_t srcStride, const TRect& r, uint8_t opacity);

// A window's native side.
class TWlWindow : public TNativeWindow {
 public:
  // nullptr when the connection is lost.
  // The display tells the scale of the output the window is meant for.
  static std::unique_ptr<TWlWindow> Create(std::shared_ptr<TWlConn> conn, std::shared_ptr<TWlDisplay> display,
                                           const TNativeWindowDesc& desc);
  ~TWlWindow() override;

  void SetTitle(const std::u16string& title) override;
  void SetStyles(uint32_t style, uint32_t exStyle) override;
  void SetRect(const TRect& rect) override;
  void Show(bool visible, bool activate) override;
  void Activate() override {}
  void SetEnabled(bool) override {}
  bool Push(const TRect& rect, const uint8_t* bgra, int32_t stride, uint8_t opacity) override;
  bool PushChanged(const TRect& rect, const uint8_t* bgra, int32_t stride, uint8_t opacity, const TRect* changed,
                   size_t count) override;
  void SetCursor(HCURSOR handle, const TNativeCursor* cursor) override;
  // The cursor the window asks for: hidden (handle 0), or data (null: the
  // compositor's own pointer). Any thread.
  std::shared_ptr<const TWlCursor::TData> Cursor(bool& hidden);
  void SetAppClass(const std::string& appClass) override;

  HWND Handle() const { return FHandle; }
  wl_surface* Surface() const { return FSurface; }
  // Where the window's top-left corner is on the screen as far as the
  // window system knows (the compositor never says), and how many buffer
  // pixels make one surface unit. Any thread.
  TPoint Origin();
  double BufferScale();

  // ---- listeners, owning thread ----
  void Configured(uint32_t serial);
  void LayerConfigured(uint32_t serial);
  void CloseRequested();
  void FrameDone();
  void Released(wl_buffer* buffer);

 private:
  static constexpr int kPoolSize = 3;
  TWlWindow(std::shared_ptr<TWlConn> conn, std::shared_ptr<TWlDisplay> display, HWND handle)
      : FConn(std::move(conn)), FDisplay(std::move(display)), FHandle(handle) {}
  // The window's size in surface units for its pixels' size.
  int32_t LogicalLocked(int32_t pixels) const;
  bool MakeBuffer(TWlBuffer& b, int32_t width, int32_t height);
  void FreeBuffer(TWlBuffer& b);
  // A buffer of the size that the compositor does not hold; null when all are busy.
  TWlBuffer* FreeBufferLocked(int32_t width, int32_t height);
  void MapLocked();
  void UnmapLocked();
  // After the role's configure was acknowledged: the first picture, or a commit.
  void ConfiguredLocked();
  void SizeHintsLocked();
  // Attaches the latest picture with the damage gathered since the last
  // commit, asks for a frame callback, and commits.
  void CommitLocked();

  std::shared_ptr<TWlConn> FConn;
  std::shared_ptr<TWlDisplay> FDisplay;
  HWND FHandle;
  wl_surface* FSurface = nullptr;  // made with the window, owning thread

  std::mutex FLock;  // guards everything below
  xdg_surface* FXdgSurface = nullptr;
  xdg_toplevel* FToplevel = nullptr;
  wl_proxy* FLayerSurface = nullptr;  // instead of the two above: a splash on the overlay layer
  uint32_t FExStyle = 0;
  wl_callback* FFrame = nullptr;  // the frame callback asked for with the last commit
  bool FVisible = false;          // as requested
  bool FConfigured = false;       // the toplevel's first configure was acknowledged
  std::string FTitle;
  std::string FAppId;
  TRect FRect;
  TWlBuffer FBuffers[kPoolSize];
  int FLatest = -1;           // the buffer holding the latest picture
  bool FUncommitted = false;  // the latest picture waits for a commit
  bool FDamageWhole = true;   // surface damage since the last commit
  std::vector<TRect> FDamage;
  // Device pixels per surface unit: the output's scale. The window's
  // pictures are composed at it and shown pixel for pixel, through a
  // viewport (any size and scale) or the buffer scale (a whole-number scale
  // that divides the sizes).
  double FBufferScale = 1;
  wp_viewport* FViewport = nullptr;
  int32_t FViewWidth = 0, FViewHeight = 0;  // the viewport's destination set last
  bool FActivated = false;                  // the activation token was asked for
  bool FCursorHidden = false;
  std::shared_ptr<const TWlCursor::TData> FCursor;
};

}  // namespace lvx::wl
