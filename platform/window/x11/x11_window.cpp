// A native window: a 32-bit ARGB window whose picture lives in a pixmap of
// the same depth: one of two shared-memory pixmaps that pushes alternate
// between, or a backing pixmap where the server has none. A push writes the
// picture (or only the areas that changed) into the pixmap and copies it to
// the window; exposures are repaired from the pixmap, so the window shows the
// last picture and nothing else, composited or not.

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>

#include "platform/core/text.h"
#include "platform/window/startup_p.h"
#include "platform/window/x11/x11_p.h"

namespace lvx::x11 {

namespace {

constexpr uint32_t kEventMask =
    XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_FOCUS_CHANGE | XCB_EVENT_MASK_KEY_PRESS |
    XCB_EVENT_MASK_KEY_RELEASE | XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
    XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_ENTER_WINDOW | XCB_EVENT_MASK_LEAVE_WINDOW;

// ICCCM WM_SIZE_HINTS flags.
constexpr uint32_t kUSPosition = 1, kUSSize = 2, kPPosition = 4, kPSize = 8, kPMinSize = 16, kPMaxSize = 32;
// ICCCM WM_HINTS flags.
constexpr uint32_t kInputHint = 1, kStateHint = 2;
constexpr uint32_t kNormalState = 1;
// The Motif hints' "decorations" field is valid.
constexpr uint32_t kMotifDecorations = 2;

// X coordinates are 16-bit; sizes at least 1.
int16_t Coord(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX)); }
uint16_t Extent(int32_t v) { return static_cast<uint16_t>(std::clamp<int32_t>(v, 1, INT16_MAX)); }

bool Decorated(uint32_t style) { return (style & WS_CAPTION) == WS_CAPTION; }

// r within a picture of width x height; empty when it lies outside.
TRect ClipTo(const TRect& r, int32_t width, int32_t height) {
  return TRect{std::max(r.Left, 0), std::max(r.Top, 0), std::min(r.Right, width), std::min(r.Bottom, height)};
}

}  // namespace

TX11Window::TX11Window(std::shared_ptr<TX11Conn> conn, HWND handle)
    : FConn(std::move(conn)), FC(FConn->Conn()), FHandle(handle) {}

std::unique_ptr<TX11Window> TX11Window::Create(std::shared_ptr<TX11Conn> conn, const TNativeWindowDesc& desc) {
  if (!conn || conn->Lost()) return nullptr;
  TX11Display& d = conn->Display();
  std::unique_ptr<TX11Window> w(new TX11Window(conn, desc.window));
  xcb_connection_t* c = w->FC;
  w->FRect = desc.rect;
  w->FStyle = desc.style;
  w->FExStyle = desc.exStyle;
  w->FParent = d.Root();
  int32_t width = desc.rect.Right - desc.rect.Left, height = desc.rect.Bottom - desc.rect.Top;

  // A depth-32 window on a 24-bit root needs its own colormap and an explicit
  // border pixel, or the server refuses it. No background: only our picture
  // ever paints the window.
  w->FId = xcb_generate_id(c);
  const uint32_t values[] = {XCB_BACK_PIXMAP_NONE, 0, kEventMask, d.Colormap()};
  xcb_generic_error_t* err =
      xcb_request_check(c, xcb_create_window_checked(
                               c, d.Depth(), w->FId, d.Root(), Coord(desc.rect.Left), Coord(desc.rect.Top),
                               Extent(width), Extent(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, d.Visual(),
                               XCB_CW_BACK_PIXMAP | XCB_CW_BORDER_PIXEL | XCB_CW_EVENT_MASK | XCB_CW_COLORMAP, values));
  if (err) {
    std::free(err);
    w->FId = XCB_NONE;
    return nullptr;
  }
  // Copies between the pixmap and the window must not produce exposure events.
  w->FGc = xcb_generate_id(c);
  const uint32_t noExposures = 0;
  if (d.PixmapDepth() == d.Depth()) {
    xcb_create_gc(c, w->FGc, w->FId, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
    w->FWinGc = w->FGc;
  } else {
    // 32-bit pictures on a 24-bit window: a context for each depth.
    xcb_pixmap_t probe = xcb_generate_id(c);
    xcb_create_pixmap(c, d.PixmapDepth(), probe, w->FId, 1, 1);
    xcb_create_gc(c, w->FGc, probe, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
    xcb_free_pixmap(c, probe);
    w->FWinGc = xcb_generate_id(c);
    xcb_create_gc(c, w->FWinGc, w->FId, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
  }
  w->FBlend = w->BlendsItself(conn->Composited());

  const TAtoms& a = d.Atoms();
  const xcb_atom_t protocols[] = {a.WM_DELETE_WINDOW, a._NET_WM_PING};
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w->FId, a.WM_PROTOCOLS, XCB_ATOM_ATOM, 32, 2, protocols);
  const uint32_t pid = static_cast<uint32_t>(getpid());
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w->FId, a._NET_WM_PID, XCB_ATOM_CARDINAL, 32, 1, &pid);
  // _NET_WM_PID means something only together with the machine it names.
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) == 0)
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w->FId, a.WM_CLIENT_MACHINE, XCB_ATOM_STRING, 8,
                        static_cast<uint32_t>(std::strlen(host)), host);
  w->SetAppClass({});
  // Until the start-up is completed, the program's windows name it.
  w->FStartupId = PendingStartupId();
  if (!w->FStartupId.empty() && a._NET_STARTUP_ID != XCB_NONE)
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w->FId, a._NET_STARTUP_ID, a.UTF8_STRING, 8,
                        static_cast<uint32_t>(w->FStartupId.size()), w->FStartupId.data());

  {
    std::lock_guard<std::mutex> g(w->FLock);
    w->WriteTitle(desc.title);
    w->WriteStyleProperties(desc.style, desc.exStyle);
    w->WriteSizeHints(desc.rect.Left, desc.rect.Top, width, height, desc.style);
    w->ResizeBackingLocked(width, height);
  }
  w->SetEnabled(true);
  conn->AddWindow(w->FId, w.get());
  xcb_flush(c);
  return w;
}

TX11Window::~TX11Window() {
  if (FId == XCB_NONE) return;
  FConn->RemoveWindow(FId);
  FConn->Display().SetSteppingBack(FId, false);
  if (FBacking != XCB_NONE) xcb_free_pixmap(FC, FBacking);
  for (TShmPixmap& p : FShared) FConn->FreeShmPixmap(p);
  {
    std::lock_guard<std::mutex> g(FLock);
    FreeBlendLocked();
  }
  if (FWinGc != XCB_NONE && FWinGc != FGc) xcb_free_gc(FC, FWinGc);
  if (FGc != XCB_NONE) xcb_free_gc(FC, FGc);
  xcb_destroy_window(FC, FId);
  xcb_flush(FC);
}

void TX11Window::WriteTitle(const std::u16string& title) {
  const TAtoms& a = FConn->Atoms();
  std::string utf8 = Utf16ToUtf8(title);
  xcb_change_property(FC, XCB_PROP_MODE_REPLACE, FId, a._NET_WM_NAME, a.UTF8_STRING, 8,
                      static_cast<uint32_t>(utf8.size()), utf8.data());
  // WM_NAME is Latin-1 text for window managers without EWMH. A title that
  // Latin-1 cannot hold is left to _NET_WM_NAME rather than shown as
  // question marks.
  std::string latin1;
  for (char16_t ch : title) {
    if (ch >= 0x100) {
      xcb_delete_property(FC, FId, XCB_ATOM_WM_NAME);
      return;
    }
    latin1.push_back(static_cast<char>(ch));
  }
  xcb_change_property(FC, XCB_PROP_MODE_REPLACE, FId, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                      static_cast<uint32_t>(latin1.size()), latin1.data());
}

void TX11Window::SetAppClass(const std::string& appClass) {
  // Both parts (instance and class) name the program, so that docks and a
  // launcher's StartupWMClass find it.
  const std::string name = appClass.empty() ? std::string(program_invocation_short_name) : appClass;
  std::string wmClass = name;
  wmClass.push_back('\0');
  wmClass += name;
  wmClass.push_back('\0');
  xcb_change_property(FC, XCB_PROP_MODE_REPLACE, FId, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                      static_cast<uint32_t>(wmClass.size()), wmClass.data());
  xcb_flush(FC);
}

void TX11Window::SetIcon(const std::vector<uint8_t>& bgra, int32_t width, int32_t height) {
  const xcb_atom_t atom = FConn->Atoms()._NET_WM_ICON;
  if (atom == XCB_NONE) return;
  if (width <= 0 || height <= 0) {
    xcb_delete_property(FC, FId, atom);
  } else {
    // Width, height, then one 0xAARRGGBB CARDINAL per pixel, straight alpha.
    std::vector<uint32_t> data;
    data.reserve(2 + static_cast<size_t>(width) * static_cast<size_t>(height));
    data.push_back(static_cast<uint32_t>(width));
    data.push_back(static_cast<uint32_t>(height));
    for (size_t i = 0; i + 3 < bgra.size(); i += 4)
      data.push_back(uint32_t(bgra[i + 3]) << 24 | uint32_t(bgra[i + 2]) << 16 | uint32_t(bgra[i + 1]) << 8 | bgra[i]);
    xcb_change_property(FC, XCB_PROP_MODE_REPLACE, FId, atom, XCB_ATOM_CARDINAL, 32,
                        static_cast<uint32_t>(data.size()), data.data());
  }
  xcb_flush(FC);
}

void TX11Window::WriteStyleProperties(uint32_t style, uint32_t exStyle) {
  const TAtoms& a = FConn->Atoms();
  bool app = exStyle & WS_EX_APPWINDOW;
  bool tool = exStyle & WS_EX_TOOLWINDOW;
  // The splash type alone: with more types in the list, or a transient-for
  // hint, some window managers take the window for a dialog.
  xcb_atom_t type = !app && (tool || (style & WS_POPUP)) ? a._NET_WM_WINDOW_TYPE_SPLASH : a._NET_WM_WINDOW_TYPE_NORMAL;
  xcb_change_property(FC, XCB_PROP_MODE_REPLACE, FId, a._NET_WM_WINDOW_TYPE, XCB_ATOM_ATOM, 32, 1, &type);

  if (Decorated(style)) {
    xcb_delete_property(FC, FId, a._MOTIF_WM_HINTS);
  } else {
    const uint32_t motif[5] = {kMotifDecorations, 0, 0, 0, 0};
    xcb_change_property(FC, XCB_PROP_MODE_REPLACE, FId, a._MOTIF_WM_HINTS, a._MOTIF_WM_HINTS, 32, 5, motif);
  }

  // Before the window is mapped its state is a property; afterwards the
  // window manager owns the property and takes changes as requests.
  bool above = exStyle & WS_EX_TOPMOST, skip = tool && !app;
  bool wasAbove = FExStyle & WS_EX_TOPMOST;
  bool wasSkip = (FExStyle & WS_EX_TOOLWINDOW) && !(FExStyle & WS_EX_APPWINDOW);
  if (!FMapped) {
    std::vector<xcb_atom_t> states;
    if (above) states.push_back(a._NET_WM_STATE_ABOVE);
    if (skip) {
      states.push_back(a._NET_WM_STATE_SKIP_TASKBAR);
      states.push_back(a._NET_WM_STATE_SKIP_PAGER);
    }
    xcb_change_property(FC, XCB_PROP_MODE_REPLACE, FId, a._NET_WM_STATE, XCB_ATOM_ATOM, 32,
                        static_cast<uint32_t>(states.size()), states.data());
  } else {
    // While the window has stepped back it stays out of the above layer.
    if (above != wasAbove && FBelow == XCB_NONE) SendState(above, a._NET_WM_STATE_ABOVE);
    if (skip != wasSkip) {
      SendState(skip, a._NET_WM_STATE_SKIP_TASKBAR);
      SendState(skip, a._NET_WM_STATE_SKIP_PAGER);
    }
  }
  FStyle = style;
  FExStyle = exStyle;
}

void TX11Window::SendState(bool add, xcb_atom_t state) {
  // _NET_WM_STATE_ADD / _REMOVE; the request comes from an application.
  SendToWindowManager(FConn->Atoms()._NET_WM_STATE, {add ? 1u : 0u, state, 0, 1});
}

void TX11Window::SendToWindowManager(xcb_atom_t type, std::initializer_list<uint32_t> data) {
  xcb_client_message_event_t ev{};
  ev.response_type = XCB_CLIENT_MESSAGE;
  ev.format = 32;
  ev.window = FId;
  ev.type = type;
  std::copy(data.begin(), data.begin() + std::min<size_t>(data.size(), 5), ev.data.data32);
  xcb_send_event(FC, 0, FConn->Display().Root(),
                 XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                 reinterpret_cast<const char*>(&ev));
}

void TX11Window::WriteSizeHints(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t style) {
  // A user-given position and, unless the window has a sizing frame, a fixed
  // size: the window manager keeps both.
  uint32_t hints[18] = {};
  hints[0] = kUSPosition | kUSSize | kPPosition | kPSize;
  hints[1] = static_cast<uint32_t>(x);
  hints[2] = static_cast<uint32_t>(y);
  hints[3] = Extent(width);
  hints[4] = Extent(height);
  if (!(style & WS_THICKFRAME)) {
    hints[0] |= kPMinSize | kPMaxSize;
    hints[5] = hints[7] = Extent(width);
    hints[6] = hints[8] = Extent(height);
  }
  xcb_change_property(FC, XCB_PROP_MODE_REPLACE, FId, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
}

namespace {

// Marks a copy from p that the server has yet to do: p is not rewritten before it.
void Refence(xcb_connection_t* c, TShmPixmap& p) {
  if (p.fenced) xcb_discard_reply(c, p.fence.sequence);
  p.fence = xcb_get_input_focus(c);
  p.fenced = true;
}

}  // namespace

xcb_pixmap_t TX11Window::PictureLocked(int32_t& width, int32_t& height) const {
  if (FSharedLatest >= 0) {
    width = FShared[FSharedLatest].width;
    height = FShared[FSharedLatest].height;
    return FShared[FSharedLatest].pixmap;
  }
  width = FBackWidth;
  height = FBackHeight;
  return FBacking;
}

void TX11Window::ResizeBackingLocked(int32_t width, int32_t height) {
  width = Extent(width);
  height = Extent(height);
  int32_t oldWidth = 0, oldHeight = 0;
  xcb_pixmap_t old = PictureLocked(oldWidth, oldHeight);
  if (old != XCB_NONE && width == oldWidth && height == oldHeight) return;
  xcb_pixmap_t pix = xcb_generate_id(FC);
  xcb_create_pixmap(FC, FConn->Display().PixmapDepth(), pix, FId, static_cast<uint16_t>(width),
                    static_cast<uint16_t>(height));
  // Transparent until a picture comes; what the old picture covered stays.
  xcb_rectangle_t all{0, 0, static_cast<uint16_t>(width), static_cast<uint16_t>(height)};
  xcb_poly_fill_rectangle(FC, pix, FGc, 1, &all);
  if (old != XCB_NONE) {
    xcb_copy_area(FC, old, pix, FGc, 0, 0, 0, 0, static_cast<uint16_t>(std::min(width, oldWidth)),
                  static_cast<uint16_t>(std::min(height, oldHeight)));
    if (FSharedLatest >= 0) Refence(FC, FShared[FSharedLatest]);
  }
  if (FBacking != XCB_NONE) xcb_free_pixmap(FC, FBacking);
  FBacking = pix;
  FBackWidth = width;
  FBackHeight = height;
  FSharedLatest = -1;
}

bool TX11Window::PushSharedLocked(int32_t width, int32_t height, const uint8_t* bgra, int32_t stride, uint8_t opacity,
                                  const TRect* changed, size_t count) {
  const int next = FSharedLatest < 0 ? 0 : FSharedLatest ^ 1;
  TShmPixmap& p = FShared[next];
  if (p.pixmap == XCB_NONE || p.width != width || p.height != height) {
    if (!FConn->CreateShmPixmap(p, FId, width, height)) return false;
  } else {
    FConn->WaitForFence(p);
  }
  const bool msb = FConn->Display().MsbFirst();
  const size_t pitch = size_t(width) * 4;
  // The pixmap holds the picture of two pushes ago and the window that of the
  // last one, both at this opacity: then only the areas that changed since
  // the older of the two need writing, and only this push's changes need
  // copying to the window.
  const TShmPixmap* latest = FSharedLatest >= 0 ? &FShared[FSharedLatest] : nullptr;
  const bool partial = changed && !FLastWhole && latest && p.push != 0 && p.push + 2 == FPushes &&
                       latest->push + 1 == FPushes && p.opacity == opacity && latest->opacity == opacity &&
                       latest->width == width && latest->height == height;
  if (partial) {
    auto write = [&](const TRect& r) {
      CopyPixels(p.segment.data + size_t(r.Top) * pitch + size_t(r.Left) * 4,
                 bgra + ptrdiff_t(r.Top) * stride + ptrdiff_t(r.Left) * 4, stride, r.Right - r.Left, r.Bottom - r.Top,
                 opacity, msb, pitch);
    };
    for (const TRect& r : FLastChanged) write(r);
    for (size_t i = 0; i < count; ++i) {
      const TRect r = ClipTo(changed[i], width, height);
      if (r.Left >= r.Right || r.Top >= r.Bottom) continue;
      write(r);
      if (!FBlend)
        xcb_copy_area(FC, p.pixmap, FId, FGc, Coord(r.Left), Coord(r.Top), Coord(r.Left), Coord(r.Top),
                      static_cast<uint16_t>(r.Right - r.Left), static_cast<uint16_t>(r.Bottom - r.Top));
    }
  } else {
    // The frame goes straight into the pixmap; the server only copies it.
    CopyPixels(p.segment.data, bgra, stride, width, height, opacity, msb);
    if (!FBlend)
      xcb_copy_area(FC, p.pixmap, FId, FGc, 0, 0, 0, 0, static_cast<uint16_t>(width), static_cast<uint16_t>(height));
  }
  Refence(FC, p);
  p.push = FPushes;
  p.opacity = opacity;
  FSharedLatest = next;
  if (FBacking != XCB_NONE) {
    xcb_free_pixmap(FC, FBacking);
    FBacking = XCB_NONE;
    FBackWidth = FBackHeight = 0;
  }
  return true;
}

void TX11Window::SetTitle(const std::u16string& title) {
  std::lock_guard<std::mutex> g(FLock);
  WriteTitle(title);
  xcb_flush(FC);
}

void TX11Window::SetStyles(uint32_t style, uint32_t exStyle) {
  std::lock_guard<std::mutex> g(FLock);
  WriteStyleProperties(style, exStyle);
  WriteSizeHints(FRect.Left, FRect.Top, FRect.Right - FRect.Left, FRect.Bottom - FRect.Top, style);
  xcb_flush(FC);
}

void TX11Window::SetRect(const TRect& rect) {
  std::lock_guard<std::mutex> g(FLock);
  int32_t width = rect.Right - rect.Left, height = rect.Bottom - rect.Top;
  WriteSizeHints(rect.Left, rect.Top, width, height, FStyle);
  const uint32_t values[] = {static_cast<uint32_t>(Coord(rect.Left)), static_cast<uint32_t>(Coord(rect.Top)),
                             Extent(width), Extent(height)};
  xcb_configure_window(
      FC, FId, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
  ResizeBackingLocked(width, height);
  FRect = rect;
  xcb_flush(FC);
}

void TX11Window::FocusLocked() {
  // Fails harmlessly (an ignored error) when the window is not viewable yet.
  xcb_set_input_focus(FC, XCB_INPUT_FOCUS_PARENT, FId, XCB_CURRENT_TIME);
}

void TX11Window::Show(bool visible, bool activate) {
  {
    std::lock_guard<std::mutex> g(FLock);
    if (!visible) {
      if (FMapped) xcb_unmap_window(FC, FId);
      FMapped = false;
      FFocusOnMap = false;
      xcb_flush(FC);
      return;
    }
    if (!FMapped) {
      // What the window will cover, while it does not yet.
      if (FConn->Display().CanBlend()) PrepareBackgroundLocked();
      xcb_map_window(FC, FId);
      FMapped = true;
    }
  }
  if (activate) Activate();
  xcb_flush(FC);
}

void TX11Window::Activate() {
  std::lock_guard<std::mutex> g(FLock);
  const uint32_t above = XCB_STACK_MODE_ABOVE;
  xcb_configure_window(FC, FId, XCB_CONFIG_WINDOW_STACK_MODE, &above);
  // Without a window manager nobody else gives the window the keyboard; with
  // one, it is asked to activate the window and may then do so itself.
  if (FViewable)
    FocusLocked();
  else
    FFocusOnMap = true;
  // From an application, at no particular time.
  SendToWindowManager(FConn->Atoms()._NET_ACTIVE_WINDOW, {1, XCB_CURRENT_TIME});
  xcb_flush(FC);
}

void TX11Window::SetEnabled(bool enabled) {
  std::lock_guard<std::mutex> g(FLock);
  FEnabled = enabled;
  // A disabled window does not ask for the keyboard.
  uint32_t hints[9] = {kInputHint | kStateHint, enabled ? 1u : 0u, kNormalState, 0, 0, 0, 0, 0, 0};
  xcb_change_property(FC, XCB_PROP_MODE_REPLACE, FId, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9, hints);
  xcb_flush(FC);
}

void TX11Window::PrepareLayered(int32_t width, int32_t height) {
  if (width > INT16_MAX || height > INT16_MAX) return;
  std::lock_guard<std::mutex> g(FLock);
  if (FConn->Lost()) return;
  // What the window will cover, for blending over it where no compositor
  // does (as the first show would take it): the window does not cover it yet.
  if (FConn->Display().CanBlend() && !FMapped) PrepareBackgroundLocked();
  if (!FConn->SharedPixmaps() || FSharedLatest >= 0) return;
  // The pixmap the first push writes into, made and attached now (two round
  // trips) rather than when the first frame waits for it. Its pages are
  // touched too: that push then writes into memory that is already there.
  TShmPixmap& p = FShared[0];
  if (p.pixmap != XCB_NONE && p.width == width && p.height == height) return;
  if (FConn->CreateShmPixmap(p, FId, width, height)) std::memset(p.segment.data, 0, p.segment.size);
}

bool TX11Window::Push(const TRect& rect, const uint8_t* bgra, int32_t stride, uint8_t opacity) {
  return PushChanged(rect, bgra, stride, opacity, nullptr, 0);
}

bool TX11Window::PushChanged(const TRect& rect, const uint8_t* bgra, int32_t stride, uint8_t opacity,
                             const TRect* changed, size_t count) {
  int32_t width = rect.Right - rect.Left, height = rect.Bottom - rect.Top;
  if (width <= 0 || height <= 0 || width > INT16_MAX || height > INT16_MAX) return false;
  std::lock_guard<std::mutex> g(FLock);
  if (FConn->Lost()) return false;
  ++FPushes;
  bool moved = rect.Left != FRect.Left || rect.Top != FRect.Top;
  bool resized = width != FRect.Right - FRect.Left || height != FRect.Bottom - FRect.Top;
  if (moved || resized) {
    WriteSizeHints(rect.Left, rect.Top, width, height, FStyle);
    const uint32_t values[] = {static_cast<uint32_t>(Coord(rect.Left)), static_cast<uint32_t>(Coord(rect.Top)),
                               static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
    xcb_configure_window(FC, FId,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                         values);
    FRect = rect;
  }
  bool pushed = false;
  if (FConn->SharedPixmaps() && PushSharedLocked(width, height, bgra, stride, opacity, changed, count)) {
    pushed = true;
  } else {
    ResizeBackingLocked(width, height);
    if (FConn->Upload(FBacking, FGc, FConn->Display().PixmapDepth(), bgra, stride, width, height, opacity)) {
      if (!FBlend)
        xcb_copy_area(FC, FBacking, FId, FGc, 0, 0, 0, 0, static_cast<uint16_t>(width), static_cast<uint16_t>(height));
      pushed = true;
    }
  }
  // What the next push may leave out: the areas in which this picture differs
  // from the last one.
  FLastWhole = !pushed || !changed;
  FLastChanged.clear();
  for (size_t i = 0; i < count && !FLastWhole; ++i) {
    const TRect r = ClipTo(changed[i], width, height);
    if (r.Left < r.Right && r.Top < r.Bottom) FLastChanged.push_back(r);
  }
  if (!pushed) return false;
  if (FBlend) PresentBlendLocked(bgra + 3, 4, stride, opacity);
  // The loop's wait does not flush; a push must reach the server now.
  xcb_flush(FC);
  return !FConn->Lost();
}

void TX11Window::SetCursor(HCURSOR handle, const TNativeCursor* cursor) {
  xcb_cursor_t id = XCB_NONE;
  if (handle == 0)
    id = FConn->Display().EmptyCursor();
  else if (cursor)
    id = static_cast<const TX11Cursor*>(cursor)->Id();
  std::lock_guard<std::mutex> g(FLock);
  xcb_change_window_attributes(FC, FId, XCB_CW_CURSOR, &id);
  xcb_flush(FC);
}

void TX11Window::Expose(int32_t x, int32_t y, int32_t width, int32_t height) {
  std::lock_guard<std::mutex> g(FLock);
  if (FBlend) {
    if (FBlendPixmap == XCB_NONE || x >= FBlendWidth || y >= FBlendHeight) return;
    xcb_copy_area(FC, FBlendPixmap, FId, FWinGc, Coord(x), Coord(y), Coord(x), Coord(y),
                  static_cast<uint16_t>(std::min(width, FBlendWidth - x)),
                  static_cast<uint16_t>(std::min(height, FBlendHeight - y)));
    return;
  }
  int32_t pictureWidth = 0, pictureHeight = 0;
  xcb_pixmap_t picture = PictureLocked(pictureWidth, pictureHeight);
  if (picture == XCB_NONE || x >= pictureWidth || y >= pictureHeight) return;
  width = std::min(width, pictureWidth - x);
  height = std::min(height, pictureHeight - y);
  xcb_copy_area(FC, picture, FId, FGc, Coord(x), Coord(y), Coord(x), Coord(y), static_cast<uint16_t>(width),
                static_cast<uint16_t>(height));
  if (FSharedLatest >= 0) Refence(FC, FShared[FSharedLatest]);
}

void TX11Window::Mapped(bool mapped) {
  std::lock_guard<std::mutex> g(FLock);
  FViewable = mapped;
  if (mapped && !FStartupId.empty()) {
    // The first window to show ends the launcher's busy pointer.
    const std::string id = TakeStartupIdToComplete();
    if (!id.empty()) SendStartupMessage(FC, FConn->Atoms(), FConn->Display().Root(), FId, StartupRemoveMessage(id));
    FStartupId.clear();
  }
  if (mapped && FFocusOnMap) {
    FFocusOnMap = false;
    FocusLocked();
  }
}

void TX11Window::Reparented(xcb_window_t parent) {
  std::lock_guard<std::mutex> g(FLock);
  FParent = parent;
}

bool TX11Window::Configured(const xcb_configure_notify_event_t& ev, TRect& screenRect) {
  std::lock_guard<std::mutex> g(FLock);
  // Real events of a reparented window give the place inside the frame; the
  // window manager's synthetic ones and those of a top-level window give the
  // place on the screen.
  bool screenPos = (ev.response_type & 0x80) || FParent == FConn->Display().Root();
  int32_t x = screenPos ? ev.x : FRect.Left, y = screenPos ? ev.y : FRect.Top;
  TRect r{x, y, x + ev.width, y + ev.height};
  if (r.Left == FRect.Left && r.Top == FRect.Top && r.Right == FRect.Right && r.Bottom == FRect.Bottom) return false;
  FRect = r;
  screenRect = r;
  return true;
}

bool TX11Window::Inside(int32_t x, int32_t y) {
  std::lock_guard<std::mutex> g(FLock);
  return x >= 0 && y >= 0 && x < FRect.Right - FRect.Left && y < FRect.Bottom - FRect.Top;
}

bool TX11Window::NewPointerPosition(int32_t x, int32_t y, uint16_t state) {
  std::lock_guard<std::mutex> g(FLock);
  if (FHavePointer && x == FPointerX && y == FPointerY && state == FPointerState) return false;
  FHavePointer = true;
  FPointerX = x;
  FPointerY = y;
  FPointerState = state;
  return true;
}

void TX11Window::ForgetPointer() {
  std::lock_guard<std::mutex> g(FLock);
  FHavePointer = false;
}

}  // namespace lvx::x11
