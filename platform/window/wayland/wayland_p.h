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

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/core/clock.h"
#include "platform/window/backend_p.h"

struct xdg_wm_base;
struct xdg_surface;
struct xdg_toplevel;

namespace lvx::wl {

// One wl_output as the compositor describes it.
struct TWlOutput {
  wl_output* output = nullptr;
  uint32_t globalName = 0;
  std::string name;   // wl_output 4
  std::string model;  // from the geometry
  int32_t x = 0, y = 0;
  int32_t width = 0, height = 0;  // the current mode, in device pixels
  int32_t scale = 1;
};

// The backend's connection: the outputs, read on demand by a round trip.
class TWlDisplay {
 public:
  // Connects to the compositor (WAYLAND_DISPLAY / WAYLAND_SOCKET); nullptr
  // with error naming it when it cannot, or when it lacks what a window needs.
  static std::shared_ptr<TWlDisplay> Open(std::string& error);
  ~TWlDisplay();
  TWlDisplay(const TWlDisplay&) = delete;
  TWlDisplay& operator=(const TWlDisplay&) = delete;

  std::vector<TMonitorInfo> Monitors();

  // ---- registry and output listeners ----
  void Global(wl_registry* registry, uint32_t name, const char* interface, uint32_t version);
  void GlobalRemove(uint32_t name);

 private:
  TWlDisplay() = default;

  std::mutex FLock;  // guards the connection and the outputs; Monitors comes from any thread
  wl_display* FDisplay = nullptr;
  wl_registry* FRegistry = nullptr;
  std::vector<std::unique_ptr<TWlOutput>> FOutputs;
  bool FHasCompositor = false, FHasShm = false, FHasShell = false;
};

class TWlWindow;

// One thread's connection.
class TWlConn {
 public:
  // A connection of its own to the compositor; Lost() at once when it fails.
  TWlConn();
  ~TWlConn();
  TWlConn(const TWlConn&) = delete;
  TWlConn& operator=(const TWlConn&) = delete;

  wl_display* Display() const { return FDisplay; }
  wl_compositor* Compositor() const { return FCompositor; }
  wl_shm* Shm() const { return FShm; }
  xdg_wm_base* Shell() const { return FShell; }
  // The queue of buffer releases and frame callbacks: a push may dispatch it
  // while it waits for a free buffer without running anything that reports.
  wl_event_queue* PushQueue() const { return FPushQueue; }
  // The compositor went away or ended the connection for a protocol error.
  bool Lost() const;
  int Fd() const;
  // Sends what is buffered; any thread.
  void Flush();

  void AddWindow(TWlWindow* window);
  void RemoveWindow(TWlWindow* window);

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

 private:
  // prepare_read, poll (timeout ms), read_events or cancel_read.
  void ReadEvents(int timeoutMs);

  wl_display* FDisplay = nullptr;
  wl_registry* FRegistry = nullptr;
  wl_compositor* FCompositor = nullptr;
  wl_shm* FShm = nullptr;
  xdg_wm_base* FShell = nullptr;
  wl_event_queue* FPushQueue = nullptr;

  mutable std::mutex FLock;  // guards FWindows
  std::vector<TWlWindow*> FWindows;
  bool FLossHandled = false;  // owning thread
};

// The per-thread object the shared code waits on. As on X11: with the real
// clock a wait polls the connection and a wake-up descriptor; with a test
// clock it waits on the clock, and a watcher thread (made on the first such
// wait) wakes it when the compositor sends something.
class TWlThread : public TBackendThread {
 public:
  TWlThread();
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
  static std::unique_ptr<TWlWindow> Create(std::shared_ptr<TWlConn> conn, const TNativeWindowDesc& desc);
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
  void SetCursor(HCURSOR, const TNativeCursor*) override {}
  void SetAppClass(const std::string& appClass) override;

  HWND Handle() const { return FHandle; }

  // ---- listeners, owning thread ----
  void Configured(uint32_t serial);
  void CloseRequested();
  void FrameDone();
  void Released(wl_buffer* buffer);

 private:
  static constexpr int kPoolSize = 3;
  TWlWindow(std::shared_ptr<TWlConn> conn, HWND handle) : FConn(std::move(conn)), FHandle(handle) {}
  bool MakeBuffer(TWlBuffer& b, int32_t width, int32_t height);
  void FreeBuffer(TWlBuffer& b);
  // A buffer of the size that the compositor does not hold; null when all are busy.
  TWlBuffer* FreeBufferLocked(int32_t width, int32_t height);
  void MapLocked();
  void UnmapLocked();
  void SizeHintsLocked();
  // Attaches the latest picture with the damage gathered since the last
  // commit, asks for a frame callback, and commits.
  void CommitLocked();

  std::shared_ptr<TWlConn> FConn;
  HWND FHandle;
  wl_surface* FSurface = nullptr;  // made with the window, owning thread

  std::mutex FLock;  // guards everything below
  xdg_surface* FXdgSurface = nullptr;
  xdg_toplevel* FToplevel = nullptr;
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
};

}  // namespace lvx::wl
