// A window as an xdg toplevel, its pictures in a small pool of wl_shm buffers.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/core/text.h"
#include "platform/window/pixel_scale_p.h"
#include "platform/window/startup_p.h"
#include "platform/window/wayland/wayland_p.h"
#include "viewporter-client-protocol.h"
#include "xdg-activation-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace lvx::wl {

namespace {

// Rectangles kept per buffer and per commit before they become "everything".
constexpr size_t kMaxRects = 16;

void SurfaceConfigure(void* data, xdg_surface*, uint32_t serial) { static_cast<TWlWindow*>(data)->Configured(serial); }

const xdg_surface_listener kSurfaceListener = {SurfaceConfigure};

// The size is the window's own (min = max): whatever the compositor proposes is ignored.
void ToplevelConfigure(void*, xdg_toplevel*, int32_t, int32_t, wl_array*) {}

void ToplevelClose(void* data, xdg_toplevel*) { static_cast<TWlWindow*>(data)->CloseRequested(); }

// Bound at version 1: configure_bounds and wm_capabilities never come.
const xdg_toplevel_listener kToplevelListener = {ToplevelConfigure, ToplevelClose, nullptr, nullptr};

// The layer surface's events, in its interface's order.
void LayerConfigure(void* data, wl_proxy*, uint32_t serial, uint32_t, uint32_t) {
  static_cast<TWlWindow*>(data)->LayerConfigured(serial);
}
void LayerClosed(void* data, wl_proxy*) { static_cast<TWlWindow*>(data)->CloseRequested(); }
using TLayerEvent = void (*)();
const TLayerEvent kLayerListener[] = {reinterpret_cast<TLayerEvent>(&LayerConfigure),
                                      reinterpret_cast<TLayerEvent>(&LayerClosed)};

void FrameDoneCb(void* data, wl_callback*, uint32_t) { static_cast<TWlWindow*>(data)->FrameDone(); }

const wl_callback_listener kFrameListener = {FrameDoneCb};

void BufferRelease(void* data, wl_buffer* buffer) { static_cast<TWlWindow*>(data)->Released(buffer); }

const wl_buffer_listener kBufferListener = {BufferRelease};

TRect Clip(const TRect& r, int32_t width, int32_t height) {
  return TRect{std::max(r.Left, 0), std::max(r.Top, 0), std::min(r.Right, width), std::min(r.Bottom, height)};
}

bool Empty(const TRect& r) { return r.Right <= r.Left || r.Bottom <= r.Top; }

// Adds rects to a list, or makes it "everything" when it grows too long.
void AddRects(std::vector<TRect>& list, bool& whole, const std::vector<TRect>& rects) {
  if (whole) return;
  list.insert(list.end(), rects.begin(), rects.end());
  if (list.size() > kMaxRects) {
    whole = true;
    list.clear();
  }
}

}  // namespace

void CopyArea(uint8_t* dst, int32_t dstStride, const uint8_t* src, int32_t srcStride, const TRect& r, uint8_t opacity) {
  const size_t bytes = static_cast<size_t>(r.Right - r.Left) * 4;
  for (int32_t y = r.Top; y < r.Bottom; ++y) {
    const uint8_t* s = src + static_cast<ptrdiff_t>(y) * srcStride + static_cast<ptrdiff_t>(r.Left) * 4;
    uint8_t* d = dst + static_cast<ptrdiff_t>(y) * dstStride + static_cast<ptrdiff_t>(r.Left) * 4;
    if (opacity == 255) {
      std::memcpy(d, s, bytes);
      continue;
    }
    // Premultiplied B,G,R,A is ARGB8888 in little-endian memory order.
    ScaleBytes(d, s, bytes, opacity);
  }
}

std::unique_ptr<TWlWindow> TWlWindow::Create(std::shared_ptr<TWlConn> conn, std::shared_ptr<TWlDisplay> display,
                                             const TNativeWindowDesc& desc) {
  if (!conn || conn->Lost()) return nullptr;
  std::unique_ptr<TWlWindow> w(new TWlWindow(conn, std::move(display), desc.window));
  w->FSurface = wl_compositor_create_surface(conn->Compositor());
  if (!w->FSurface) return nullptr;
  w->FTitle = Utf16ToUtf8(desc.title);
  w->FRect = desc.rect;
  w->FExStyle = desc.exStyle;
  w->FBufferScale = w->FDisplay ? w->FDisplay->ScaleAt(desc.rect) : 1;
  conn->AddWindow(w.get());
  return w;
}

TWlWindow::~TWlWindow() {
  FConn->RemoveWindow(this);
  {
    std::lock_guard<std::mutex> g(FLock);
    UnmapLocked();
    for (TWlBuffer& b : FBuffers) FreeBuffer(b);
    if (FViewport) wp_viewport_destroy(FViewport);
  }
  if (FSurface) wl_surface_destroy(FSurface);
  FConn->Flush();
}

TPoint TWlWindow::Origin() {
  std::lock_guard<std::mutex> g(FLock);
  return TPoint{FRect.Left, FRect.Top};
}

double TWlWindow::BufferScale() {
  std::lock_guard<std::mutex> g(FLock);
  return FBufferScale;
}

void TWlWindow::SetCursor(HCURSOR handle, const TNativeCursor* cursor) {
  std::lock_guard<std::mutex> g(FLock);
  FCursorHidden = handle == 0;
  FCursor = cursor ? static_cast<const TWlCursor*>(cursor)->Data() : nullptr;
}

std::shared_ptr<const TWlCursor::TData> TWlWindow::Cursor(bool& hidden) {
  std::lock_guard<std::mutex> g(FLock);
  hidden = FCursorHidden;
  return FCursor;
}

void TWlWindow::SetTitle(const std::u16string& title) {
  std::lock_guard<std::mutex> g(FLock);
  FTitle = Utf16ToUtf8(title);
  if (FToplevel) xdg_toplevel_set_title(FToplevel, FTitle.c_str());
  FConn->Flush();
}

void TWlWindow::SetAppClass(const std::string& appClass) {
  std::lock_guard<std::mutex> g(FLock);
  FAppId = appClass;
  if (FToplevel) xdg_toplevel_set_app_id(FToplevel, FAppId.c_str());
  FConn->Flush();
}

// Decorations, taskbar entries and stacking are the compositor's on Wayland.
// A topmost tool window (a splash without a taskbar button) becomes an
// overlay surface where the compositor has a layer shell, from its next map.
void TWlWindow::SetStyles(uint32_t, uint32_t exStyle) {
  std::lock_guard<std::mutex> g(FLock);
  FExStyle = exStyle;
}

void TWlWindow::SetRect(const TRect& rect) {
  std::lock_guard<std::mutex> g(FLock);
  const bool resized =
      rect.Right - rect.Left != FRect.Right - FRect.Left || rect.Bottom - rect.Top != FRect.Bottom - FRect.Top;
  // The position is the compositor's to choose; only the size is asked for.
  // The position still names the output the window is meant for.
  FRect = rect;
  if (FDisplay) FBufferScale = FDisplay->ScaleAt(rect);
  if (resized && (FToplevel || FLayerSurface)) {
    SizeHintsLocked();
    wl_surface_commit(FSurface);
    FConn->Flush();
  }
}

int32_t TWlWindow::LogicalLocked(int32_t pixels) const {
  return std::max(1, static_cast<int32_t>(std::lround(pixels / FBufferScale)));
}

void TWlWindow::SizeHintsLocked() {
  const int32_t width = LogicalLocked(FRect.Right - FRect.Left);
  const int32_t height = LogicalLocked(FRect.Bottom - FRect.Top);
  if (FLayerSurface) {
    LayerSetSize(FLayerSurface, uint32_t(width), uint32_t(height));
    return;
  }
  // A fixed size: tiling compositors float such windows.
  xdg_toplevel_set_min_size(FToplevel, width, height);
  xdg_toplevel_set_max_size(FToplevel, width, height);
}

void TWlWindow::Show(bool visible, bool) {
  std::lock_guard<std::mutex> g(FLock);
  if (visible == FVisible || FConn->Lost()) return;
  FVisible = visible;
  if (visible)
    MapLocked();
  else
    UnmapLocked();
  FConn->Flush();
}

void TWlWindow::MapLocked() {
  if (FConn->LayerShell() && (FExStyle & WS_EX_TOPMOST) && (FExStyle & WS_EX_TOOLWINDOW)) {
    // Centred (no anchor) on the overlay layer, above every window, on the
    // output its rectangle was placed on (the monitor the splash chose), or
    // the compositor's choice when it is on none. It takes no keyboard focus
    // from the program's own windows; the pointer reaches it as any surface.
    wl_output* output = nullptr;
    uint32_t version = 0;
    if (FDisplay)
      if (const uint32_t name = FDisplay->OutputAt(FRect, &version)) output = FConn->Output(name, version);
    FLayerSurface = GetLayerSurface(FConn->LayerShell(), FSurface, output, kLayerOverlay, "lumivex-splash");
    wl_proxy_add_listener(FLayerSurface, const_cast<TLayerEvent*>(kLayerListener), this);
    LayerSetAnchor(FLayerSurface, 0);
    LayerSetKeyboardInteractivity(FLayerSurface, 0);
    SizeHintsLocked();
    FConfigured = false;
    wl_surface_commit(FSurface);
    return;
  }
  FXdgSurface = xdg_wm_base_get_xdg_surface(FConn->Shell(), FSurface);
  xdg_surface_add_listener(FXdgSurface, &kSurfaceListener, this);
  FToplevel = xdg_surface_get_toplevel(FXdgSurface);
  xdg_toplevel_add_listener(FToplevel, &kToplevelListener, this);
  xdg_toplevel_set_title(FToplevel, FTitle.c_str());
  if (!FAppId.empty()) xdg_toplevel_set_app_id(FToplevel, FAppId.c_str());
  SizeHintsLocked();
  // The first commit carries no buffer: the compositor answers with a
  // configure, and the picture is attached once that is acknowledged.
  FConfigured = false;
  wl_surface_commit(FSurface);
}

void TWlWindow::UnmapLocked() {
  if (FFrame) {
    wl_callback_destroy(FFrame);
    FFrame = nullptr;
  }
  if (FLayerSurface) {
    wl_surface_attach(FSurface, nullptr, 0, 0);
    wl_surface_commit(FSurface);
    LayerDestroy(FLayerSurface);
    FLayerSurface = nullptr;
  }
  if (FToplevel) {
    // A null buffer unmaps; the role objects go after it, so that the
    // surface has no buffer when it is given a role again.
    wl_surface_attach(FSurface, nullptr, 0, 0);
    wl_surface_commit(FSurface);
    xdg_toplevel_destroy(FToplevel);
    xdg_surface_destroy(FXdgSurface);
    FToplevel = nullptr;
    FXdgSurface = nullptr;
  }
  FConfigured = false;
  // The next map shows the latest picture whole.
  FUncommitted = FLatest >= 0;
  FDamageWhole = true;
  FDamage.clear();
}

void TWlWindow::LayerConfigured(uint32_t serial) {
  std::lock_guard<std::mutex> g(FLock);
  if (!FLayerSurface) return;
  LayerAckConfigure(FLayerSurface, serial);
  ConfiguredLocked();
}

void TWlWindow::Configured(uint32_t serial) {
  std::lock_guard<std::mutex> g(FLock);
  if (!FXdgSurface) return;
  xdg_surface_ack_configure(FXdgSurface, serial);
  ConfiguredLocked();
}

void TWlWindow::ConfiguredLocked() {
  if (!FConfigured) {
    FConfigured = true;
    if (FLatest >= 0) {
      FDamageWhole = true;
      CommitLocked();
      return;
    }
  }
  // Every acknowledged configure needs a commit.
  wl_surface_commit(FSurface);
  FConn->Flush();
}

void TWlWindow::CloseRequested() { ReportCloseRequest(FHandle); }

void TWlWindow::FrameDone() {
  std::lock_guard<std::mutex> g(FLock);
  if (FFrame) {
    wl_callback_destroy(FFrame);
    FFrame = nullptr;
  }
  // Pictures pushed while the compositor was busy drawing go out now, as one.
  if (FUncommitted && FConfigured) CommitLocked();
}

void TWlWindow::Released(wl_buffer* buffer) {
  std::lock_guard<std::mutex> g(FLock);
  for (TWlBuffer& b : FBuffers)
    if (b.buffer == buffer) b.busy = false;
}

void TWlWindow::CommitLocked() {
  TWlBuffer& b = FBuffers[FLatest];
  if (FBufferScale != 1) {
    // The picture has the output's pixels: the surface is that many times
    // smaller in surface units, so the compositor shows it one to one.
    if (FConn->Viewporter()) {
      if (!FViewport) FViewport = wp_viewporter_get_viewport(FConn->Viewporter(), FSurface);
      const int32_t w = LogicalLocked(b.width), h = LogicalLocked(b.height);
      if (w != FViewWidth || h != FViewHeight) {
        wp_viewport_set_destination(FViewport, w, h);
        FViewWidth = w;
        FViewHeight = h;
      }
    } else {
      // Only a whole-number scale that divides the sizes can be told;
      // otherwise the compositor scales the picture.
      const int32_t whole = static_cast<int32_t>(FBufferScale);
      const bool divides = whole == FBufferScale && whole > 1 && b.width % whole == 0 && b.height % whole == 0;
      wl_surface_set_buffer_scale(FSurface, divides ? whole : 1);
    }
  }
  wl_surface_attach(FSurface, b.buffer, 0, 0);
  if (FDamageWhole) {
    wl_surface_damage_buffer(FSurface, 0, 0, b.width, b.height);
  } else {
    for (const TRect& r : FDamage)
      wl_surface_damage_buffer(FSurface, r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
  }
  FDamage.clear();
  FDamageWhole = false;
  FFrame = wl_surface_frame(FSurface);
  wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(FFrame), FConn->PushQueue());
  wl_callback_add_listener(FFrame, &kFrameListener, this);
  wl_surface_commit(FSurface);
  // The launcher's token, once, for the first window that shows (now that
  // it has a picture): the compositor gives it the focus its focus-stealing
  // rules allow, and the launcher's busy feedback ends.
  if (!FActivated) {
    FActivated = true;
    const std::string token = FConn->Activation() ? TakeActivationToken() : std::string();
    if (!token.empty()) xdg_activation_v1_activate(FConn->Activation(), token.c_str(), FSurface);
  }
  b.busy = true;
  FUncommitted = false;
  FConn->Flush();
}

bool TWlWindow::MakeBuffer(TWlBuffer& b, int32_t width, int32_t height) {
  const int32_t stride = width * 4;
  const size_t size = static_cast<size_t>(stride) * static_cast<size_t>(height);
  const int fd = memfd_create("lumivex-picture", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return false;
  if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
    close(fd);
    return false;
  }
  void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (data == MAP_FAILED) {
    close(fd);
    return false;
  }
  wl_shm_pool* pool = wl_shm_create_pool(FConn->Shm(), fd, static_cast<int32_t>(size));
  b.buffer = wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_ARGB8888);
  wl_shm_pool_destroy(pool);
  close(fd);
  wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(b.buffer), FConn->PushQueue());
  wl_buffer_add_listener(b.buffer, &kBufferListener, this);
  b.data = static_cast<uint8_t*>(data);
  b.size = size;
  b.width = width;
  b.height = height;
  b.busy = false;
  b.whole = true;
  b.dirty.clear();
  return true;
}

void TWlWindow::FreeBuffer(TWlBuffer& b) {
  if (b.buffer) wl_buffer_destroy(b.buffer);
  if (b.data) munmap(b.data, b.size);
  b = TWlBuffer{};
}

TWlBuffer* TWlWindow::FreeBufferLocked(int32_t width, int32_t height) {
  // The buffer of a picture not yet committed is written again: pictures
  // pushed faster than the compositor shows them replace each other.
  if (FUncommitted && FLatest >= 0 && FBuffers[FLatest].width == width && FBuffers[FLatest].height == height &&
      !FBuffers[FLatest].busy)
    return &FBuffers[FLatest];
  TWlBuffer* empty = nullptr;
  for (int i = 0; i < kPoolSize; ++i) {
    TWlBuffer& b = FBuffers[i];
    if (b.busy || i == FLatest) continue;
    if (b.buffer && b.width == width && b.height == height) return &b;
    if (!empty) empty = &b;
  }
  if (!empty) return nullptr;
  FreeBuffer(*empty);
  return MakeBuffer(*empty, width, height) ? empty : nullptr;
}

bool TWlWindow::Push(const TRect& rect, const uint8_t* bgra, int32_t stride, uint8_t opacity) {
  return PushChanged(rect, bgra, stride, opacity, nullptr, 0);
}

bool TWlWindow::PushChanged(const TRect& rect, const uint8_t* bgra, int32_t stride, uint8_t opacity,
                            const TRect* changed, size_t count) {
  const int32_t width = rect.Right - rect.Left;
  const int32_t height = rect.Bottom - rect.Top;
  if (width <= 0 || height <= 0 || FConn->Lost()) return false;
  std::unique_lock<std::mutex> g(FLock);
  TWlBuffer* b = FreeBufferLocked(width, height);
  if (!b) {
    // Every buffer is still with the compositor: wait a little for one to
    // come back (the lock is left, as the releases take it).
    g.unlock();
    const bool ok = FConn->WaitPushEvents(
        [this, width, height] {
          std::lock_guard<std::mutex> l(FLock);
          for (int i = 0; i < kPoolSize; ++i)
            if (!FBuffers[i].busy && i != FLatest) return true;
          return FUncommitted && FLatest >= 0 && !FBuffers[FLatest].busy;
        },
        100);
    g.lock();
    b = ok ? FreeBufferLocked(width, height) : nullptr;
    if (!b) return false;
  }

  // What differs from the last picture pushed (at the same size and opacity).
  const bool sameSize = FLatest >= 0 && FBuffers[FLatest].width == width && FBuffers[FLatest].height == height;
  bool whole = !changed || !sameSize || FBuffers[FLatest].opacity != opacity;
  std::vector<TRect> rects;
  if (!whole) {
    for (size_t i = 0; i < count; ++i) {
      const TRect r = Clip(changed[i], width, height);
      if (!Empty(r)) rects.push_back(r);
    }
    if (rects.size() > kMaxRects) whole = true;
  }

  // This buffer needs what changed now and what changed since it was written.
  const bool copyWhole = whole || b->whole || b->opacity != opacity;
  const int32_t dstStride = width * 4;
  if (copyWhole) {
    CopyArea(b->data, dstStride, bgra, stride, TRect{0, 0, width, height}, opacity);
  } else {
    for (const TRect& r : b->dirty) CopyArea(b->data, dstStride, bgra, stride, r, opacity);
    for (const TRect& r : rects) CopyArea(b->data, dstStride, bgra, stride, r, opacity);
  }
  b->whole = false;
  b->dirty.clear();
  b->opacity = opacity;
  for (TWlBuffer& other : FBuffers) {
    if (&other == b || !other.buffer) continue;
    if (whole) {
      other.whole = true;
      other.dirty.clear();
    } else {
      AddRects(other.dirty, other.whole, rects);
    }
  }
  if (whole) {
    FDamageWhole = true;
    FDamage.clear();
  } else {
    AddRects(FDamage, FDamageWhole, rects);
  }
  FLatest = static_cast<int>(b - FBuffers);
  FUncommitted = true;
  if (width != FRect.Right - FRect.Left || height != FRect.Bottom - FRect.Top) {
    FRect.Right = FRect.Left + width;
    FRect.Bottom = FRect.Top + height;
    if (FToplevel || FLayerSurface) SizeHintsLocked();
  }
  // Paced by frame callbacks: while the compositor has not drawn the last
  // commit (or does not draw the window at all), the picture waits.
  if (FConfigured && !FFrame) CommitLocked();
  return true;
}

}  // namespace lvx::wl
