// One thread's connection: its loop's wait, the events it reads and reports,
// frame uploads through shared memory or plain image requests, and the
// keyboard map.

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>
#include <xcb/shape.h>
#include <xcb/xfixes.h>
#include <xkbcommon/xkbcommon-x11.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/core/clock.h"
#include "platform/window/x11/x11_p.h"

// xcb/xkb.h names a field "explicit"; renamed for C++ only while it is read.
#define explicit xkb_explicit
#include <xcb/xkb.h>
#undef explicit

namespace lvx::x11 {

namespace {

constexpr size_t kPageBytes = 4096;

TInputState StateOf(uint16_t mask) {
  TInputState s;
  s.shift = mask & XCB_MOD_MASK_SHIFT;
  s.control = mask & XCB_MOD_MASK_CONTROL;
  s.alt = mask & XCB_MOD_MASK_1;
  s.left = mask & XCB_BUTTON_MASK_1;
  s.middle = mask & XCB_BUTTON_MASK_2;
  s.right = mask & XCB_BUTTON_MASK_3;
  return s;
}

void DetachSegment(xcb_connection_t* c, TShmSegment& s) {
  if (s.seg != XCB_NONE) xcb_shm_detach(c, s.seg);
  if (s.data) shmdt(s.data);
  s = TShmSegment{};
}

// A segment whose attachment the server has yet to confirm.
struct TPendingSegment {
  int shmid = -1;
  void* mem = nullptr;
  size_t bytes = 0;
  xcb_shm_seg_t seg = XCB_NONE;
  xcb_void_cookie_t cookie{};
};

// Makes a segment of at least bytes and asks the server to attach it; false
// when no segment can be made here. FinishAttach reads the answer.
// A segment behind a pixmap must be attached writable: the server refuses a
// pixmap on a read-only one (BadAccess), since a pixmap may be drawn into.
bool BeginAttach(xcb_connection_t* c, TPendingSegment& p, size_t bytes, bool writable) {
  p.bytes = (bytes + kPageBytes - 1) / kPageBytes * kPageBytes;
  p.shmid = shmget(IPC_PRIVATE, p.bytes, IPC_CREAT | 0600);
  if (p.shmid < 0) return false;
  p.mem = shmat(p.shmid, nullptr, 0);
  if (p.mem == reinterpret_cast<void*>(-1)) {
    shmctl(p.shmid, IPC_RMID, nullptr);
    p.mem = nullptr;
    return false;
  }
  p.seg = xcb_generate_id(c);
  p.cookie = xcb_shm_attach_checked(c, p.seg, static_cast<uint32_t>(p.shmid), writable ? 0 : 1);
  return true;
}

// The server's answer to BeginAttach; false when it refused (a remote
// display, IPC kept apart in a container).
bool FinishAttach(xcb_connection_t* c, TPendingSegment& p, TShmSegment& s) {
  xcb_generic_error_t* err = xcb_request_check(c, p.cookie);
  // Once both sides are attached the id is no longer needed; removing it now
  // means the segment goes away with the last detach, even after a crash.
  shmctl(p.shmid, IPC_RMID, nullptr);
  if (err) {
    std::free(err);
    shmdt(p.mem);
    return false;
  }
  s.seg = p.seg;
  s.shmid = p.shmid;
  s.data = static_cast<uint8_t*>(p.mem);
  s.size = p.bytes;
  s.busy = false;
  return true;
}

bool AttachSegment(xcb_connection_t* c, TShmSegment& s, size_t bytes, bool writable) {
  TPendingSegment p;
  return BeginAttach(c, p, bytes, writable) && FinishAttach(c, p, s);
}

}  // namespace

// ---- the connection ----

TX11Conn::TX11Conn(std::shared_ptr<TX11Display> display) : FDisplay(std::move(display)) {
  int screen = 0;
  FConn = xcb_connect(FDisplay->Name().c_str(), &screen);
  if (xcb_connection_has_error(FConn)) return;
  FDisplay->ResumeIds(FConn);
  Setup();
  xcb_flush(FConn);
}

void TX11Conn::Setup() {
  // A splash's thread makes its connection before its window exists, and on
  // a busy machine every round trip costs a wake-up of both sides: the
  // extensions are asked about in one, and then everything else in one.
  // RENDER and SHAPE are among them: a window that blends itself (no
  // compositing manager) first uses them in its first push, which would
  // otherwise wait for their answer.
  for (xcb_extension_t* ext : {&xcb_shm_id, &xcb_xfixes_id, &xcb_xkb_id, &xcb_render_id, &xcb_shape_id})
    xcb_prefetch_extension_data(FConn, ext);

  // Shared memory: a first segment, to see that the server can attach ours.
  // LVX_X11_NO_SHM=1 forces plain image requests, for displays that claim
  // shared memory but cannot use it well.
  const char* noShm = std::getenv("LVX_X11_NO_SHM");
  const xcb_query_extension_reply_t* shm = xcb_get_extension_data(FConn, &xcb_shm_id);
  TPendingSegment segment;
  bool segmentAsked = false;
  xcb_shm_query_version_cookie_t shmVersion{};
  if (!(noShm && *noShm && std::strcmp(noShm, "0") != 0) && shm && shm->present) {
    FShmEvent = shm->first_event;
    segmentAsked = BeginAttach(FConn, segment, kPageBytes, false);
    if (segmentAsked) shmVersion = xcb_shm_query_version(FConn);
  }

  // The compositing manager: who owns its selection now, and XFixes, which
  // each connection must greet with its version before it tells of changes.
  const TAtoms& a = Atoms();
  xcb_get_selection_owner_cookie_t cmOwner{};
  xcb_xfixes_query_version_cookie_t xfixesVersion{};
  const bool watchCompositor = a._NET_WM_CM_S != XCB_NONE;
  if (watchCompositor) {
    cmOwner = xcb_get_selection_owner(FConn, a._NET_WM_CM_S);
    if (FDisplay->HasXFixes()) xfixesVersion = xcb_xfixes_query_version(FConn, 5, 0);
  }

  // The keyboard extension, and which device is the core keyboard.
  const xcb_query_extension_reply_t* xkb = xcb_get_extension_data(FConn, &xcb_xkb_id);
  xcb_xkb_use_extension_cookie_t xkbUse{};
  xcb_xkb_get_device_info_cookie_t xkbDevice{};
  const bool hasXkb = xkb && xkb->present;
  if (hasXkb) {
    xkbUse = xcb_xkb_use_extension(FConn, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION);
    xkbDevice = xcb_xkb_get_device_info(FConn, XCB_XKB_ID_USE_CORE_KBD, 0, 0, 0, 0, 0, 0);
  }

  if (segmentAsked) {
    FUseShm = FinishAttach(FConn, segment, FSegments[0]);
    std::unique_ptr<xcb_shm_query_version_reply_t, decltype(&std::free)> v(
        xcb_shm_query_version_reply(FConn, shmVersion, nullptr), &std::free);
    FSharedPixmaps = FUseShm && v && v->shared_pixmaps && v->pixmap_format == XCB_IMAGE_FORMAT_Z_PIXMAP;
  }

  if (watchCompositor) {
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(FConn, cmOwner, nullptr), &std::free);
    FComposited = owner && owner->owner != XCB_NONE;
    if (FDisplay->HasXFixes()) {
      std::unique_ptr<xcb_xfixes_query_version_reply_t, decltype(&std::free)> v(
          xcb_xfixes_query_version_reply(FConn, xfixesVersion, nullptr), &std::free);
      if (v) {
        FXFixesEvent = xcb_get_extension_data(FConn, &xcb_xfixes_id)->first_event;
        xcb_xfixes_select_selection_input(FConn, FDisplay->Root(), a._NET_WM_CM_S,
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
      }
    }
  }

  if (hasXkb) {
    std::unique_ptr<xcb_xkb_use_extension_reply_t, decltype(&std::free)> use(
        xcb_xkb_use_extension_reply(FConn, xkbUse, nullptr), &std::free);
    std::unique_ptr<xcb_xkb_get_device_info_reply_t, decltype(&std::free)> device(
        xcb_xkb_get_device_info_reply(FConn, xkbDevice, nullptr), &std::free);
    if (use && use->supported && device) SetupKeyboard(xkb->first_event, device->deviceID);
  }
}

TX11Conn::~TX11Conn() {
  for (xcb_generic_event_t* ev : FUnhandled) std::free(ev);
  for (TShmSegment& s : FSegments) DetachSegment(FConn, s);
  if (FKeyState) xkb_state_unref(FKeyState);
  if (FKeymap) xkb_keymap_unref(FKeymap);
  if (FXkbContext) xkb_context_unref(FXkbContext);
  if (!Lost()) FDisplay->EndIds(FConn);
  xcb_disconnect(FConn);
}

bool TX11Conn::Lost() const { return xcb_connection_has_error(FConn) != 0; }

int TX11Conn::Fd() const { return xcb_get_file_descriptor(FConn); }

void TX11Conn::AddWindow(xcb_window_t id, TX11Window* window) {
  std::lock_guard<std::mutex> g(FLock);
  FWindows[id] = window;
}

void TX11Conn::RemoveWindow(xcb_window_t id) {
  std::lock_guard<std::mutex> g(FLock);
  FWindows.erase(id);
}

TX11Window* TX11Conn::Find(xcb_window_t id) {
  std::lock_guard<std::mutex> g(FLock);
  auto it = FWindows.find(id);
  return it == FWindows.end() ? nullptr : it->second;
}

bool TX11Conn::CreateShmPixmap(TShmPixmap& p, xcb_drawable_t drawable, int32_t width, int32_t height) {
  FreeShmPixmap(p);
  if (!FSharedPixmaps || Lost()) return false;
  if (!AttachSegment(FConn, p.segment, size_t(width) * size_t(height) * 4, true)) {
    FSharedPixmaps = false;
    return false;
  }
  xcb_pixmap_t pixmap = xcb_generate_id(FConn);
  xcb_generic_error_t* err = xcb_request_check(
      FConn, xcb_shm_create_pixmap_checked(FConn, pixmap, drawable, static_cast<uint16_t>(width),
                                           static_cast<uint16_t>(height), FDisplay->PixmapDepth(), p.segment.seg, 0));
  if (err) {
    std::free(err);
    DetachSegment(FConn, p.segment);
    FSharedPixmaps = false;
    return false;
  }
  p.pixmap = pixmap;
  p.width = width;
  p.height = height;
  return true;
}

void TX11Conn::WaitForFence(TShmPixmap& p) {
  if (!p.fenced) return;
  std::free(xcb_get_input_focus_reply(FConn, p.fence, nullptr));
  p.fenced = false;
}

void TX11Conn::FreeShmPixmap(TShmPixmap& p) {
  WaitForFence(p);
  if (p.pixmap != XCB_NONE) xcb_free_pixmap(FConn, p.pixmap);
  DetachSegment(FConn, p.segment);
  p = TShmPixmap{};
}

TShmSegment* TX11Conn::AcquireSegment(size_t bytes) {
  // Two segments alternate: while the server reads one, the next frame is
  // written into the other. A segment is rewritten only after its completion
  // event came.
  TShmSegment& s = FSegments[FNextSegment];
  FNextSegment ^= 1;
  if (s.busy && !WaitForCompletion(s)) return nullptr;
  if (s.size < bytes) {
    DetachSegment(FConn, s);
    if (!AttachSegment(FConn, s, bytes, false)) return nullptr;
  }
  return &s;
}

bool TX11Conn::WaitForCompletion(TShmSegment& seg) {
  xcb_flush(FConn);
  while (seg.busy) {
    xcb_generic_event_t* ev = xcb_wait_for_event(FConn);
    if (!ev) return false;
    if ((ev->response_type & 0x7f) == FShmEvent + XCB_SHM_COMPLETION) {
      HandleLocal(ev);
      std::free(ev);
    } else {
      // The pushing window's lock is held and nothing may be reported now:
      // everything else waits for the loop.
      FUnhandled.push_back(ev);
    }
  }
  return true;
}

bool TX11Conn::Upload(xcb_drawable_t drawable, xcb_gcontext_t gc, uint8_t depth, const uint8_t* bgra, int32_t stride,
                      int32_t width, int32_t height, uint8_t opacity) {
  if (Lost() || width <= 0 || height <= 0) return false;
  size_t bytes = size_t(width) * size_t(height) * 4;
  bool msb = FDisplay->MsbFirst();
  if (FUseShm) {
    if (TShmSegment* s = AcquireSegment(bytes)) {
      CopyPixels(s->data, bgra, stride, width, height, opacity, msb);
      xcb_shm_put_image(FConn, drawable, gc, static_cast<uint16_t>(width), static_cast<uint16_t>(height), 0, 0,
                        static_cast<uint16_t>(width), static_cast<uint16_t>(height), 0, 0, depth,
                        XCB_IMAGE_FORMAT_Z_PIXMAP, 1, s->seg, 0);
      s->busy = true;
      return !Lost();
    }
    if (Lost()) return false;
    // The server stopped taking segments: plain requests from now on.
    FUseShm = false;
    for (TShmSegment& s : FSegments) DetachSegment(FConn, s);
  }
  FStaging.resize(bytes);
  CopyPixels(FStaging.data(), bgra, stride, width, height, opacity, msb);
  return PutImageBands(FConn, drawable, gc, depth, FStaging.data(), width, height);
}

// ---- keyboard ----

bool TX11Conn::SetupKeyboard(uint8_t firstEvent, int32_t device) {
  FXkbEvent = firstEvent;
  FKeyboardDevice = device;
  FXkbContext = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  if (!FXkbContext) return false;
  FKeymapStale = true;

  // A new keyboard or a changed map reloads the keymap.
  constexpr uint16_t kEvents = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
  constexpr uint16_t kMapParts = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS |
                                 XCB_XKB_MAP_PART_MODIFIER_MAP | XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS |
                                 XCB_XKB_MAP_PART_KEY_ACTIONS | XCB_XKB_MAP_PART_VIRTUAL_MODS |
                                 XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
  xcb_xkb_select_events_details_t details{};
  xcb_xkb_select_events_aux(FConn, static_cast<xcb_xkb_device_spec_t>(FKeyboardDevice), kEvents, 0, 0, kMapParts,
                            kMapParts, &details);
  // Held keys then repeat as presses alone, without a release before each.
  constexpr uint32_t kRepeat = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
  xcb_discard_reply(FConn, xcb_xkb_per_client_flags(FConn, static_cast<xcb_xkb_device_spec_t>(FKeyboardDevice), kRepeat,
                                                    kRepeat, 0, 0, 0)
                               .sequence);
  return true;
}

void TX11Conn::ReloadKeymap() {
  InstallKeymap(xkb_x11_keymap_new_from_device(FXkbContext, FConn, FKeyboardDevice, XKB_KEYMAP_COMPILE_NO_FLAGS),
                FKeymap, FKeyState);
}

void TX11Conn::HandleKey(xcb_key_press_event_t* ev, bool down) {
  if (FKeymapStale) {
    FKeymapStale = false;
    ReloadKeymap();
  }
  if (!FKeyState) return;
  TX11Window* w = Find(ev->event);
  if (!w) return;
  // The event carries the modifiers and the layout group as they were; that
  // is all the translation needs.
  xkb_state_update_mask(FKeyState, ev->state & 0xff, 0, 0, 0, 0, (ev->state >> 13) & 3);
  TKeyInfo key;
  std::u32string text;
  if (!TranslateKeyEvent(FKeymap, FKeyState, ev->detail, down, key, text)) return;
  ReportKey(w->Handle(), key.vk, key.scanCode, key.extended, down, text, StateOf(ev->state));
}

// ---- events ----

bool TX11Conn::HandleLocal(xcb_generic_event_t* ev) {
  uint8_t type = ev->response_type & 0x7f;
  if (type == 0) return true;  // an error of a request nobody waits for

  if (FUseShm && type == FShmEvent + XCB_SHM_COMPLETION) {
    auto* e = reinterpret_cast<xcb_shm_completion_event_t*>(ev);
    for (TShmSegment& s : FSegments)
      if (s.seg == e->shmseg) s.busy = false;
    return true;
  }
  if (FXkbEvent && type == FXkbEvent) {
    // Byte 1 of every XKB event names its kind.
    uint8_t kind = reinterpret_cast<const uint8_t*>(ev)[1];
    if (kind == XCB_XKB_NEW_KEYBOARD_NOTIFY || kind == XCB_XKB_MAP_NOTIFY) FKeymapStale = true;
    return true;
  }

  if (FXFixesEvent && type == FXFixesEvent + XCB_XFIXES_SELECTION_NOTIFY) {
    auto* e = reinterpret_cast<xcb_xfixes_selection_notify_event_t*>(ev);
    if (e->selection != Atoms()._NET_WM_CM_S) return true;
    const bool composited = e->owner != XCB_NONE && e->subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER;
    if (composited == FComposited) return true;
    FComposited = composited;
    std::vector<TX11Window*> windows;
    {
      std::lock_guard<std::mutex> g(FLock);
      for (auto& [id, w] : FWindows) windows.push_back(w);
    }
    // Windows are destroyed on this thread only, so none goes meanwhile.
    for (TX11Window* w : windows) w->SetComposited(composited);
    return true;
  }

  switch (type) {
    case XCB_EXPOSE: {
      auto* e = reinterpret_cast<xcb_expose_event_t*>(ev);
      if (TX11Window* w = Find(e->window)) w->Expose(e->x, e->y, e->width, e->height);
      return true;
    }
    case XCB_MAP_NOTIFY: {
      auto* e = reinterpret_cast<xcb_map_notify_event_t*>(ev);
      if (TX11Window* w = Find(e->window)) {
        w->Mapped(true);
        // The program's other windows may be up already.
        w->OwnWindowsChanged();
      }
      return true;
    }
    case XCB_PROPERTY_NOTIFY: {
      auto* e = reinterpret_cast<xcb_property_notify_event_t*>(ev);
      const TAtoms& a = Atoms();
      if (e->window != FDisplay->Root() || (e->atom != a._NET_CLIENT_LIST_STACKING && e->atom != a._NET_ACTIVE_WINDOW))
        return e->window == FDisplay->Root();
      std::vector<TX11Window*> windows;
      {
        std::lock_guard<std::mutex> g(FLock);
        for (auto& [id, w] : FWindows) windows.push_back(w);
      }
      // Windows are destroyed on this thread only, so none goes meanwhile.
      for (TX11Window* w : windows) w->OwnWindowsChanged();
      return true;
    }
    case XCB_UNMAP_NOTIFY: {
      auto* e = reinterpret_cast<xcb_unmap_notify_event_t*>(ev);
      if (TX11Window* w = Find(e->window)) w->Mapped(false);
      return true;
    }
    case XCB_REPARENT_NOTIFY: {
      auto* e = reinterpret_cast<xcb_reparent_notify_event_t*>(ev);
      if (TX11Window* w = Find(e->window)) w->Reparented(e->parent);
      return true;
    }
    case XCB_CLIENT_MESSAGE: {
      auto* e = reinterpret_cast<xcb_client_message_event_t*>(ev);
      const TAtoms& a = Atoms();
      if (e->type != a.WM_PROTOCOLS || e->format != 32 || e->data.data32[0] != a._NET_WM_PING) return false;
      // The window manager checks that we are alive: send it back via the root.
      xcb_client_message_event_t reply = *e;
      reply.response_type = XCB_CLIENT_MESSAGE;
      reply.window = FDisplay->Root();
      xcb_send_event(FConn, 0, FDisplay->Root(),
                     XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                     reinterpret_cast<const char*>(&reply));
      return true;
    }
    default:
      return false;
  }
}

void TX11Conn::Handle(xcb_generic_event_t* ev) {
  if (!HandleLocal(ev)) Report(ev);
}

void TX11Conn::Report(xcb_generic_event_t* ev) {
  uint8_t type = ev->response_type & 0x7f;
  switch (type) {
    case XCB_CONFIGURE_NOTIFY: {
      auto* e = reinterpret_cast<xcb_configure_notify_event_t*>(ev);
      TX11Window* w = Find(e->window);
      TRect rect;
      if (w && w->Configured(*e, rect)) ReportWindowRect(w->Handle(), rect);
      break;
    }
    case XCB_FOCUS_IN:
    case XCB_FOCUS_OUT: {
      auto* e = reinterpret_cast<xcb_focus_in_event_t*>(ev);
      // Focus moves caused by grabs and pointer-root bookkeeping are not activation changes.
      if (e->mode == XCB_NOTIFY_MODE_GRAB || e->mode == XCB_NOTIFY_MODE_UNGRAB) break;
      if (e->detail == XCB_NOTIFY_DETAIL_POINTER || e->detail == XCB_NOTIFY_DETAIL_POINTER_ROOT ||
          e->detail == XCB_NOTIFY_DETAIL_NONE)
        break;
      if (TX11Window* w = Find(e->event)) ReportActivation(w->Handle(), type == XCB_FOCUS_IN);
      break;
    }
    case XCB_CLIENT_MESSAGE: {
      auto* e = reinterpret_cast<xcb_client_message_event_t*>(ev);
      const TAtoms& a = Atoms();
      if (e->type != a.WM_PROTOCOLS || e->format != 32 || e->data.data32[0] != a.WM_DELETE_WINDOW) break;
      if (TX11Window* w = Find(e->window)) ReportCloseRequest(w->Handle());
      break;
    }
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE:
      HandleKey(reinterpret_cast<xcb_key_press_event_t*>(ev), type == XCB_KEY_PRESS);
      break;
    case XCB_MOTION_NOTIFY:
    case XCB_ENTER_NOTIFY: {
      // Entering counts as a move: a window that appears under the pointer
      // learns where it is (and sets its cursor) without waiting for motion.
      int16_t x, y, rx, ry;
      uint16_t state;
      xcb_window_t win;
      if (type == XCB_MOTION_NOTIFY) {
        auto* e = reinterpret_cast<xcb_motion_notify_event_t*>(ev);
        x = e->event_x, y = e->event_y, rx = e->root_x, ry = e->root_y, state = e->state, win = e->event;
      } else {
        auto* e = reinterpret_cast<xcb_enter_notify_event_t*>(ev);
        if (e->mode != XCB_NOTIFY_MODE_NORMAL) break;
        x = e->event_x, y = e->event_y, rx = e->root_x, ry = e->root_y, state = e->state, win = e->event;
      }
      TX11Window* w = Find(win);
      // While a button is held the server sends motion outside the window
      // too; the window only hears about the pointer over it.
      if (!w || !w->Inside(x, y) || !w->NewPointerPosition(x, y, state)) break;
      ReportPointerMove(w->Handle(), TPoint{x, y}, TPoint{rx, ry}, StateOf(state));
      break;
    }
    case XCB_LEAVE_NOTIFY: {
      auto* e = reinterpret_cast<xcb_leave_notify_event_t*>(ev);
      if (e->mode != XCB_NOTIFY_MODE_NORMAL) break;
      if (TX11Window* w = Find(e->event)) {
        w->ForgetPointer();
        ReportPointerLeave(w->Handle());
      }
      break;
    }
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE: {
      auto* e = reinterpret_cast<xcb_button_press_event_t*>(ev);
      bool down = type == XCB_BUTTON_PRESS;
      TX11Window* w = Find(e->event);
      if (!w || !w->Inside(e->event_x, e->event_y)) break;
      TPoint client{e->event_x, e->event_y}, screen{e->root_x, e->root_y};
      switch (e->detail) {
        case 1:
          ReportButton(w->Handle(), TMouseButtonId::Left, down, client, screen, StateOf(e->state));
          break;
        case 2:
          ReportButton(w->Handle(), TMouseButtonId::Middle, down, client, screen, StateOf(e->state));
          break;
        case 3:
          ReportButton(w->Handle(), TMouseButtonId::Right, down, client, screen, StateOf(e->state));
          break;
        case 4:
        case 5:
          // The wheel comes as presses (and releases) of buttons 4 (away from the user) and 5.
          if (down)
            ReportWheel(w->Handle(), e->detail == 4 ? WHEEL_DELTA : -WHEEL_DELTA, client, screen, StateOf(e->state));
          break;
        default:
          break;
      }
      break;
    }
    default:
      break;
  }
}

bool TX11Conn::DispatchQueued() {
  // Oldest first: what a push put aside, then what XCB has queued.
  bool any = false;
  while (!FUnhandled.empty()) {
    xcb_generic_event_t* ev = FUnhandled.front();
    FUnhandled.pop_front();
    Handle(ev);
    std::free(ev);
    any = true;
  }
  while (xcb_generic_event_t* ev = xcb_poll_for_queued_event(FConn)) {
    Handle(ev);
    std::free(ev);
    any = true;
  }
  if (any) xcb_flush(FConn);
  return any;
}

void TX11Conn::DispatchAll() {
  DispatchQueued();
  while (xcb_generic_event_t* ev = xcb_poll_for_event(FConn)) {
    Handle(ev);
    std::free(ev);
  }
  xcb_flush(FConn);
}

void TX11Conn::CloseWindowsOnLoss() {
  if (FLossHandled) return;
  FLossHandled = true;
  std::vector<HWND> windows;
  {
    std::lock_guard<std::mutex> g(FLock);
    for (auto& [id, w] : FWindows) windows.push_back(w->Handle());
  }
  // With the display gone the windows cannot be shown or used again. They
  // close as if the user had closed them for good (WM_CLOSE cannot be
  // refused by the splash the way the system close command can), so each
  // loop ends as it does when its window is destroyed.
  for (HWND h : windows) PostMessage(h, WM_CLOSE, 0, 0);
}

// ---- the thread's wait ----

TX11Thread::TX11Thread(std::shared_ptr<TX11Display> display)
    : TX11Thread(std::make_shared<TX11Conn>(std::move(display))) {}

TX11Thread::TX11Thread(std::shared_ptr<TX11Conn> conn)
    : FConn(std::move(conn)), FWakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

TX11Thread::~TX11Thread() {
  if (FWatcher.joinable()) {
    {
      std::lock_guard<std::mutex> g(FLock);
      FStopping = true;
    }
    uint64_t one = 1;
    [[maybe_unused]] ssize_t r = write(FArmFd, &one, sizeof one);
    FWatcher.join();
  }
  if (FArmFd >= 0) close(FArmFd);
  if (FWakeFd >= 0) close(FWakeFd);
}

void TX11Thread::Wait(uint64_t deadline) {
  bool live = !FConn->Lost();
  if (live) {
    // Events read along with replies sit in XCB's queue while the socket
    // looks idle: handle them before sleeping on it.
    xcb_flush(FConn->Conn());
    if (FConn->DispatchQueued()) return;
  }

  std::shared_ptr<TClock> clock = ClockPtr();
  if (!dynamic_cast<TRealClock*>(clock.get())) {
    WaitOnClock(clock, deadline, live);
    if (FConn->Lost()) FConn->CloseWindowsOnLoss();
    return;
  }

  int timeout = -1;
  if (deadline != kNoDeadline) {
    uint64_t now = clock->Now();
    timeout = deadline <= now ? 0 : static_cast<int>(std::min<uint64_t>(deadline - now, INT_MAX));
  }
  pollfd fds[2] = {{FWakeFd, POLLIN, 0}, {live ? FConn->Fd() : -1, POLLIN, 0}};
  int n = poll(fds, live ? 2 : 1, timeout);
  if (n < 0) return;  // EINTR: a spurious return is allowed
  if (fds[0].revents & POLLIN) {
    uint64_t count;
    [[maybe_unused]] ssize_t r = read(FWakeFd, &count, sizeof count);
  }
  if (live && fds[1].revents) FConn->DispatchAll();
  if (FConn->Lost()) FConn->CloseWindowsOnLoss();
}

void TX11Thread::WaitOnClock(const std::shared_ptr<TClock>& clock, uint64_t deadline, bool live) {
  // Wakes meant for the real clock's poll are covered by the signal below.
  uint64_t count;
  [[maybe_unused]] ssize_t r = read(FWakeFd, &count, sizeof count);
  if (live) {
    pollfd p{FConn->Fd(), POLLIN, 0};
    if (poll(&p, 1, 0) > 0) {
      FConn->DispatchAll();
      return;
    }
  }
  std::shared_ptr<TClockSignal> signal;
  {
    std::lock_guard<std::mutex> g(FLock);
    // A new signal (a first wait, or another clock installed by a test)
    // starts set, so that no wake-up is lost in the change.
    if (!FSignal || &FSignal->Clock() != clock.get()) {
      FSignal = std::make_shared<TClockSignal>(clock);
      FSignal->Set();
    }
    signal = FSignal;
    FArmed = live;
  }
  if (live) {
    if (!FWatcher.joinable()) {
      FArmFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
      if (FArmFd >= 0) FWatcher = std::thread([this] { Watch(); });
    }
    uint64_t one = 1;
    [[maybe_unused]] ssize_t w = write(FArmFd, &one, sizeof one);
  }
  clock->Wait(*signal, deadline);
  {
    std::lock_guard<std::mutex> g(FLock);
    FArmed = false;
  }
  if (live) {
    pollfd p{FConn->Fd(), POLLIN, 0};
    if (poll(&p, 1, 0) > 0) FConn->DispatchAll();
  }
}

void TX11Thread::Watch() {
  // Only looks at the socket; the owning thread alone reads it.
  const int server = FConn->Fd();
  for (;;) {
    bool armed;
    {
      std::lock_guard<std::mutex> g(FLock);
      if (FStopping) return;
      armed = FArmed;
    }
    pollfd fds[2] = {{FArmFd, POLLIN, 0}, {armed ? server : -1, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[0].revents & POLLIN) {
      uint64_t count;
      [[maybe_unused]] ssize_t r = read(FArmFd, &count, sizeof count);
    }
    if (fds[1].revents) {
      std::lock_guard<std::mutex> g(FLock);
      // Once per wait: the socket stays readable until the owner reads it.
      if (FArmed && FSignal) FSignal->Set();
      FArmed = false;
    }
  }
}

void TX11Thread::Wake() {
  uint64_t one = 1;
  // The counter only saturates after 2^64 - 2 wakes; a full counter wakes anyway.
  [[maybe_unused]] ssize_t r = write(FWakeFd, &one, sizeof one);
  std::lock_guard<std::mutex> g(FLock);
  if (FSignal) FSignal->Set();
}

}  // namespace lvx::x11
