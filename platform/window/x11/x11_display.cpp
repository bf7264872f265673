// The backend's own connection: what the server offers, screen metrics and
// the pointer position, and the backend object the shared code talks to.

#include <xcb/randr.h>
#include <xcb/shape.h>
#include <xcb/xcb_cursor.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/window/x11/x11_p.h"

namespace lvx {
namespace x11 {

namespace {

// Screens are counted from 0 in the order the server lists them. A number past the last gives
// null, and the result points into the connection's setup data, so it is valid only until
// xcb_disconnect.
const xcb_screen_t* ScreenOf(xcb_connection_t* c, int number) {
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; it.rem; ++i, xcb_screen_next(&it))
    if (i == number) return it.data;
  return nullptr;
}

// Storage size differs from depth: a depth of 24 is commonly stored in 32 bits, so callers compare
// the result with 32 and not with the depth. 0 means the server lists no pixmap format for this
// depth.
uint8_t BitsPerPixel(xcb_connection_t* c, uint8_t depth) {
  const xcb_setup_t* setup = xcb_get_setup(c);
  xcb_format_iterator_t it = xcb_setup_pixmap_formats_iterator(setup);
  for (; it.rem; xcb_format_next(&it))
    if (it.data->depth == depth) return it.data->bits_per_pixel;
  return 0;
}

// The masks describe only the colour bits, 0xRRGGBB, so one test serves both depth 24 and depth
// 32; the upper 8 bits of a 32-bit visual are not named by any mask.
bool IsRgbVisual(const xcb_visualtype_t& v) {
  return v._class == XCB_VISUAL_CLASS_TRUE_COLOR && v.red_mask == 0xff0000 && v.green_mask == 0xff00 &&
         v.blue_mask == 0xff;
}

}  // namespace

// Init supplies only the end of the sentence, so a failure reads like: the X display ":0" cannot
// be opened. A half-initialised object is dropped here, and its destructor closes whatever
// connection was made.
std::shared_ptr<TX11Display> TX11Display::Open(std::string& error) {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) {
    error = "no X display to open: DISPLAY is not set";
    return nullptr;
  }
  std::shared_ptr<TX11Display> d(new TX11Display);
  std::string why;
  if (!d->Init(name, why)) {
    error = "the X display \"" + std::string(name) + "\" " + why;
    return nullptr;
  }
  return d;
}

// The error text is set before each step to what a failure there would mean, so the early returns
// need no text of their own. It still holds the last such text after success, so only the return
// value tells the outcome.
bool TX11Display::Init(const char* name, std::string& error) {
  FName = name;
  error = "cannot be opened";
  FConn = xcb_connect(name, &FScreenNumber);
  // xcb_connect gives an object even when it fails, so the error state has to be asked for instead
  // of testing for null. The failed object still needs xcb_disconnect, which the destructor does.
  if (xcb_connection_has_error(FConn)) return false;
  // The extensions asked about below, in one round trip rather than one each.
  for (xcb_extension_t* ext : {&xcb_render_id, &xcb_shape_id, &xcb_xfixes_id, &xcb_randr_id})
    xcb_prefetch_extension_data(FConn, ext);
  error = "has no usable screen";
  const xcb_screen_t* screen = ScreenOf(FConn, FScreenNumber);
  if (!screen) return false;
  FRoot = screen->root;
  FRootWidth = screen->width_in_pixels;
  FRootHeight = screen->height_in_pixels;
  FMsbFirst = xcb_get_setup(FConn)->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;

  // Per-pixel alpha needs a 32-bit TrueColor visual (it exists while the
  // Composite extension is on). Without one the root visual still shows the
  // premultiplied colours, as an uncomposited ARGB window would.
  for (xcb_depth_iterator_t dit = xcb_screen_allowed_depths_iterator(screen); dit.rem && !FVisual;
       xcb_depth_next(&dit)) {
    // The break below leaves only the loop over visuals; the !FVisual condition of the depth loop
    // then ends the search at the first match.
    if (dit.data->depth != 32) continue;
    for (xcb_visualtype_iterator_t vit = xcb_depth_visuals_iterator(dit.data); vit.rem; xcb_visualtype_next(&vit)) {
      if (IsRgbVisual(*vit.data)) {
        FVisual = vit.data->visual_id;
        FDepth = 32;
        break;
      }
    }
  }
  // The fallback accepts only the root's own visual, and only with the usual RGB masks, so FVisual
  // stays unset on a screen with, say, a 16-bit root.
  if (!FVisual && screen->root_depth == 24) {
    for (xcb_depth_iterator_t dit = xcb_screen_allowed_depths_iterator(screen); dit.rem; xcb_depth_next(&dit)) {
      for (xcb_visualtype_iterator_t vit = xcb_depth_visuals_iterator(dit.data); vit.rem; xcb_visualtype_next(&vit)) {
        if (vit.data->visual_id == screen->root_visual && IsRgbVisual(*vit.data)) {
          FVisual = screen->root_visual;
          FDepth = 24;
        }
      }
    }
  }
  error = "offers no 32-bit TrueColor visual";
  // Having the visual is not enough: a server that packs depth 24 into 3 bytes is refused here
  // too, as pixels must take 4 bytes each.
  if (!FVisual || BitsPerPixel(FConn, FDepth) != 32) return false;
  error = "stopped answering";

  // A window whose visual differs from its parent's must bring a colormap made for that visual, or
  // the server refuses to create it. TrueColor maps are read-only, hence no allocated entries.
  FColormap = xcb_generate_id(FConn);
  xcb_create_colormap(FConn, XCB_COLORMAP_ALLOC_NONE, FColormap, FRoot, FVisual);

  // Each row ties an atom's name to the field that receives it. The request loop and the reply
  // loop share the row's index, so a new atom takes one row here and a field in TAtoms.
  static constexpr struct {
    const char* name;
    xcb_atom_t TAtoms::*field;
  } kAtoms[] = {
      {"WM_PROTOCOLS", &TAtoms::WM_PROTOCOLS},
      {"WM_DELETE_WINDOW", &TAtoms::WM_DELETE_WINDOW},
      {"WM_CLIENT_MACHINE", &TAtoms::WM_CLIENT_MACHINE},
      {"UTF8_STRING", &TAtoms::UTF8_STRING},
      {"_NET_WM_NAME", &TAtoms::_NET_WM_NAME},
      {"_NET_WM_PID", &TAtoms::_NET_WM_PID},
      {"_NET_WM_PING", &TAtoms::_NET_WM_PING},
      {"_NET_WM_WINDOW_TYPE", &TAtoms::_NET_WM_WINDOW_TYPE},
      {"_NET_WM_WINDOW_TYPE_SPLASH", &TAtoms::_NET_WM_WINDOW_TYPE_SPLASH},
      {"_NET_WM_WINDOW_TYPE_NORMAL", &TAtoms::_NET_WM_WINDOW_TYPE_NORMAL},
      {"_NET_WM_STATE", &TAtoms::_NET_WM_STATE},
      {"_NET_WM_STATE_ABOVE", &TAtoms::_NET_WM_STATE_ABOVE},
      {"_NET_WM_STATE_SKIP_TASKBAR", &TAtoms::_NET_WM_STATE_SKIP_TASKBAR},
      {"_NET_WM_STATE_SKIP_PAGER", &TAtoms::_NET_WM_STATE_SKIP_PAGER},
      {"_NET_ACTIVE_WINDOW", &TAtoms::_NET_ACTIVE_WINDOW},
      {"_NET_CLIENT_LIST_STACKING", &TAtoms::_NET_CLIENT_LIST_STACKING},
      {"_NET_RESTACK_WINDOW", &TAtoms::_NET_RESTACK_WINDOW},
      {"_NET_WORKAREA", &TAtoms::_NET_WORKAREA},
      {"_NET_CURRENT_DESKTOP", &TAtoms::_NET_CURRENT_DESKTOP},
      {"_MOTIF_WM_HINTS", &TAtoms::_MOTIF_WM_HINTS},
      {"_NET_STARTUP_ID", &TAtoms::_NET_STARTUP_ID},
      {"_NET_STARTUP_INFO_BEGIN", &TAtoms::_NET_STARTUP_INFO_BEGIN},
      {"_NET_STARTUP_INFO", &TAtoms::_NET_STARTUP_INFO},
      {"_XROOTPMAP_ID", &TAtoms::_XROOTPMAP_ID},
      {"ESETROOT_PMAP_ID", &TAtoms::ESETROOT_PMAP_ID},
      {"_NET_WM_ICON", &TAtoms::_NET_WM_ICON},
  };
  // Every question below goes out before the first answer is read: one
  // round trip for all of them.
  xcb_intern_atom_cookie_t cookies[std::size(kAtoms)];
  // The 0 asks the server to create atoms that do not exist yet, so a successful reply carries a
  // usable atom.
  for (size_t i = 0; i < std::size(kAtoms); ++i)
    cookies[i] = xcb_intern_atom(FConn, 0, static_cast<uint16_t>(std::strlen(kAtoms[i].name)), kAtoms[i].name);
  // This name depends on the screen, such as _NET_WM_CM_S0 for screen 0, so it cannot sit in the
  // table. Missing it does not make Init fail.
  const std::string cm = "_NET_WM_CM_S" + std::to_string(FScreenNumber);
  const xcb_intern_atom_cookie_t cmCookie = xcb_intern_atom(FConn, 0, static_cast<uint16_t>(cm.size()), cm.c_str());
  // Extension data belongs to the connection's cache and must not be freed, unlike the replies
  // held in TReply. The call waits if the prefetched answer has not arrived yet.
  const xcb_query_extension_reply_t* render = xcb_get_extension_data(FConn, &xcb_render_id);
  const bool hasRender = render && render->present;
  xcb_render_query_version_cookie_t versionCookie{};
  xcb_render_query_pict_formats_cookie_t formatsCookie{};
  if (hasRender) {
    versionCookie = xcb_render_query_version(FConn, 0, 11);
    formatsCookie = xcb_render_query_pict_formats(FConn);
  }
  // Answered last: the server has then done everything asked before it.
  const xcb_get_input_focus_cookie_t syncCookie = xcb_get_input_focus(FConn);

  // A failed atom only clears the flag; the loop goes on so that every cookie's reply is
  // collected, and the verdict is given at the end of Init.
  bool atomsOk = true;
  for (size_t i = 0; i < std::size(kAtoms); ++i) {
    TReply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(FConn, cookies[i], nullptr));
    if (r) FAtoms.*kAtoms[i].field = r->atom;
    atomsOk = atomsOk && r;
  }
  TReply<xcb_intern_atom_reply_t> cmAtom(xcb_intern_atom_reply(FConn, cmCookie, nullptr));
  if (cmAtom) FAtoms._NET_WM_CM_S = cmAtom->atom;

  if (hasRender) {
    TReply<xcb_render_query_version_reply_t> v(xcb_render_query_version_reply(FConn, versionCookie, nullptr));
    TReply<xcb_render_query_pict_formats_reply_t> f(
        xcb_render_query_pict_formats_reply(FConn, formatsCookie, nullptr));
    // RENDER got cursors made from pictures in 0.5 and animated ones in 0.8, which is the version
    // tested further down.
    bool argbCursors = v && (v->major_version > 0 || v->minor_version >= 5);
    if (f) {
      // The RENDER formats of the window's visual and of the root's.
      for (xcb_render_pictscreen_iterator_t sit = xcb_render_query_pict_formats_screens_iterator(f.get()); sit.rem;
           xcb_render_pictscreen_next(&sit))
        for (xcb_render_pictdepth_iterator_t dit = xcb_render_pictscreen_depths_iterator(sit.data); dit.rem;
             xcb_render_pictdepth_next(&dit))
          for (xcb_render_pictvisual_iterator_t vit = xcb_render_pictdepth_visuals_iterator(dit.data); vit.rem;
               xcb_render_pictvisual_next(&vit)) {
            // Two separate tests, because after the 24-bit fallback the window's visual is the
            // root visual and both formats have to be set from the same entry.
            if (vit.data->visual == FVisual) FWindowFormat = vit.data->format;
            if (vit.data->visual == screen->root_visual) FRootFormat = vit.data->format;
          }
    }
    if (argbCursors && f) {
      for (xcb_render_pictforminfo_iterator_t it = xcb_render_query_pict_formats_formats_iterator(f.get()); it.rem;
           xcb_render_pictforminfo_next(&it)) {
        const xcb_render_pictforminfo_t& p = *it.data;
        // This is the layout 0xAARRGGBB, the same one FrameCursor fills in. If no format matches,
        // FArgb32 stays unset and MakeCursor returns null.
        if (p.type == XCB_RENDER_PICT_TYPE_DIRECT && p.depth == 32 && p.direct.alpha_shift == 24 &&
            p.direct.alpha_mask == 0xff && p.direct.red_shift == 16 && p.direct.red_mask == 0xff &&
            p.direct.green_shift == 8 && p.direct.green_mask == 0xff && p.direct.blue_shift == 0 &&
            p.direct.blue_mask == 0xff) {
          FArgb32 = p.id;
          break;
        }
      }
      // v can be read without a test: argbCursors is true only when the version reply arrived.
      FAnimCursors = FArgb32 && (v->major_version > 0 || v->minor_version >= 8);
    }
  }

  // Without an alpha visual the pictures still keep their alpha in 32-bit
  // pixmaps, which RENDER blends onto the 24-bit window.
  FRootDepth = screen->root_depth;
  // The bits per pixel are asked again for depth 32, since the earlier check may have been made
  // for depth 24. With a 24-bit window that passes all four tests, FDepth is 24 while FPixmapDepth
  // is 32.
  FBlendable = FArgb32 && FWindowFormat && FRootFormat && BitsPerPixel(FConn, 32) == 32;
  FPixmapDepth = FBlendable ? 32 : FDepth;
  const xcb_query_extension_reply_t* shape = xcb_get_extension_data(FConn, &xcb_shape_id);
  FShape = shape && shape->present;
  const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(FConn, &xcb_xfixes_id);
  FXFixes = xfixes && xfixes->present;
  // The server works through one connection's requests in order, so once this reply is in, errors
  // from earlier requests have arrived too, and Drain can discard them.
  TReply<xcb_get_input_focus_reply_t> synced(xcb_get_input_focus_reply(FConn, syncCookie, nullptr));
  Drain();
  return atomsOk && synced != nullptr;
}

// The frees send requests or use the connection, so they must come before xcb_disconnect. A
// connection that failed in Init passes through here as well.
TX11Display::~TX11Display() {
  if (!FConn) return;
  if (FCursorContext) xcb_cursor_context_free(FCursorContext);
  if (FEmptyCursor != XCB_NONE) xcb_free_cursor(FConn, FEmptyCursor);
  if (FColormap != XCB_NONE) xcb_free_colormap(FConn, FColormap);
  xcb_disconnect(FConn);
}

// Errors of unchecked requests arrive in the same queue as events, and xcb keeps them until
// someone takes them. Polling does not block; each entry is a malloc block the caller has to free.
void TX11Display::Drain() {
  while (xcb_generic_event_t* ev = xcb_poll_for_event(FConn)) std::free(ev);
}

// The reply proves that the server has processed everything sent before it on this connection.
// Errors from those requests are drained unread, so true means the connection still answers, not
// that the earlier requests succeeded.
bool TX11Display::Sync() {
  TReply<xcb_get_input_focus_reply_t> r(xcb_get_input_focus_reply(FConn, xcb_get_input_focus(FConn), nullptr));
  Drain();
  return r != nullptr;
}

// Records how far connection c got in its id range, so it has to run while c is still open. The
// server can give the same base to a later connection, hence the map keyed by base. With base
// 0x400000, mask 0x1fffff and a next id of 0x400012, the value kept is 0x12.
void TX11Display::EndIds(xcb_connection_t* c) {
  const xcb_setup_t* setup = xcb_get_setup(c);
  const uint32_t next = xcb_generate_id(c);
  if (next == UINT32_MAX) return;
  std::lock_guard<std::mutex> g(FIdLock);
  uint32_t& kept = FNextIds[setup->resource_id_base];
  // The larger value wins, so a connection that used few ids cannot lower the mark left by a
  // longer one on the same base. A new entry starts at 0.
  kept = std::max(kept, next & setup->resource_id_mask);
}

// Counterpart of EndIds: call it on a fresh connection before it creates anything, so that ids
// used earlier under the same base are not handed out again. An unknown base needs no skipping.
void TX11Display::ResumeIds(xcb_connection_t* c) {
  const xcb_setup_t* setup = xcb_get_setup(c);
  uint32_t next = 0;
  {
    std::lock_guard<std::mutex> g(FIdLock);
    auto it = FNextIds.find(setup->resource_id_base);
    if (it == FNextIds.end()) return;
    next = it->second;
  }
  // Ids come in order until the range runs out (then the server is asked
  // for unused ones, which are safe): skip those used before.
  const uint32_t mask = setup->resource_id_mask, step = mask & (~mask + 1);
  // step is the lowest set bit of the mask, the distance between ids: 1 for 0x1fffff. With next at
  // 0x12 the loop discards ids up to 0x11, where 0x11 + 1 reaches 0x12, so the caller's next id
  // has offset 0x12. An offset that does not grow means the range ran out, and the loop stops as
  // well.
  for (uint32_t previous = 0, count = 0;; ++count) {
    const uint32_t id = xcb_generate_id(c);
    if (id == UINT32_MAX || (id & mask) + step >= next || (count > 0 && (id & mask) <= previous)) break;
    previous = id & mask;
  }
}

// The set is shared by threads under FIdLock, the lock that also guards FNextIds. Entries do not
// nest: one call with false undoes any number of calls with true, and an id stays listed until
// that call.
void TX11Display::SetSteppingBack(xcb_window_t id, bool on) {
  std::lock_guard<std::mutex> g(FIdLock);
  if (on)
    FSteppingBack.insert(id);
  else
    FSteppingBack.erase(id);
}

// Tells the state at the moment of the call only; another thread may change it as soon as the lock
// is released.
bool TX11Display::SteppingBack(xcb_window_t id) {
  std::lock_guard<std::mutex> g(FIdLock);
  return FSteppingBack.count(id) != 0;
}

// Made on first use and then shared by all callers under FLock. The display owns the cursor and
// frees it in its destructor, so callers must not free the id.
xcb_cursor_t TX11Display::EmptyCursor() {
  std::lock_guard<std::mutex> g(FLock);
  if (FEmptyCursor != XCB_NONE) return FEmptyCursor;
  // A core cursor whose mask is empty shows nothing.
  xcb_pixmap_t pix = xcb_generate_id(FConn);
  // Core cursors take their shape and mask from pixmaps of depth 1. The contents of a new pixmap
  // are undefined, so the fill with 0 below is needed.
  xcb_create_pixmap(FConn, 1, pix, FRoot, 1, 1);
  xcb_gcontext_t gc = xcb_generate_id(FConn);
  uint32_t zero = 0;
  xcb_create_gc(FConn, gc, pix, XCB_GC_FOREGROUND, &zero);
  xcb_rectangle_t all{0, 0, 1, 1};
  xcb_poly_fill_rectangle(FConn, pix, gc, 1, &all);
  FEmptyCursor = xcb_generate_id(FConn);
  // The same pixmap serves as source and mask; with every mask bit 0 no pixel is drawn, so the
  // colours passed here do not matter.
  xcb_create_cursor(FConn, FEmptyCursor, pix, pix, 0, 0, 0, 0, 0, 0, 0, 0);
  xcb_free_gc(FConn, gc);
  xcb_free_pixmap(FConn, pix);
  // Other connections may use the id at once, and the server does not order requests between
  // connections, so the cursor must exist before the id leaves this method. On failure the field
  // is reset and the next call tries again.
  if (!Sync()) FEmptyCursor = XCB_NONE;
  return FEmptyCursor;
}

// Unlike EmptyCursor, a successful call hands the cursor to the caller, who has to free it;
// MakeStandardCursor wraps it in a TX11Cursor for that. Only the theme context is kept between
// calls.
xcb_cursor_t TX11Display::ThemeCursor(const char* name) {
  std::lock_guard<std::mutex> g(FLock);
  if (!FCursorContext) {
    const xcb_screen_t* screen = ScreenOf(FConn, FScreenNumber);
    if (!screen || xcb_cursor_context_new(FConn, const_cast<xcb_screen_t*>(screen), &FCursorContext) < 0) {
      // Resetting the field lets the next call try again and keeps the destructor from freeing a
      // context that was not made.
      FCursorContext = nullptr;
      return XCB_NONE;
    }
  }
  xcb_cursor_t c = xcb_cursor_load_cursor(FCursorContext, name);
  if (c != XCB_NONE && !Sync()) return XCB_NONE;
  return c;
}

namespace {

// The name in the reply has no terminating zero, so its length must come from the reply. The reply
// stays owned by the caller.
std::string AtomName(xcb_get_atom_name_reply_t* r) {
  if (!r) return {};
  return std::string(xcb_get_atom_name_name(r), static_cast<size_t>(xcb_get_atom_name_name_length(r)));
}

// A property's bytes; empty when it is missing.
std::string PropertyBytes(xcb_get_property_reply_t* r) {
  // A property that does not exist is answered with a valid reply of format 0, so the format test
  // covers that case as well as data of another width.
  if (!r || r->format != 8) return {};
  return std::string(static_cast<const char*>(xcb_get_property_value(r)),
                     static_cast<size_t>(xcb_get_property_value_length(r)));
}

// Xft.dpi from the resource database the session loaded (xrdb); 0 when unset.
double ResourceDpi(const std::string& db) {
  size_t at = 0;
  // A last line without a newline is still read: end becomes the size of the text, and at then
  // moves past it and ends the loop.
  while (at < db.size()) {
    size_t end = db.find('\n', at);
    if (end == std::string::npos) end = db.size();
    const std::string line = db.substr(at, end - at);
    at = end + 1;
    // The prefix is 8 characters long and must start the line. atof skips the blanks after it, so
    // "Xft.dpi:" followed by a tab and 144 gives 144, and a value that is no number gives 0, the
    // same as unset. The first matching line decides.
    if (line.rfind("Xft.dpi:", 0) != 0) continue;
    return std::atof(line.c_str() + 8);
  }
  return 0;
}

// Xft/DPI from the XSETTINGS manager's settings (in 1024ths of a dot per
// inch); 0 when they do not say.
double XSettingsDpi(xcb_get_property_reply_t* r) {
  if (!r || r->format != 8) return 0;
  const std::optional<int32_t> dpi =
      XSettingsInteger(static_cast<const uint8_t*>(xcb_get_property_value(r)),
                       static_cast<size_t>(xcb_get_property_value_length(r)), "Xft/DPI");
  // 98304 / 1024 is 96 dpi and 147456 / 1024 is 144. A negative setting is passed on; Monitors
  // ignores it because it uses only values above 0.
  return dpi ? *dpi / 1024.0 : 0;
}

// The scale a user asked for: LVX_SCALE (any factor) wins over GDK_SCALE (a
// whole factor); 0 when neither is set.
double ScaleFromEnvironment() {
  // The order of this list is the precedence. A value that is empty, not a number or not above 0
  // falls through to the next variable: LVX_SCALE=abc with GDK_SCALE=2 gives 2. Accepted values
  // are limited, so 10 becomes 8.
  for (const char* var : {"LVX_SCALE", "GDK_SCALE"}) {
    const char* v = std::getenv(var);
    if (v && *v && std::atof(v) > 0) return std::clamp(std::atof(v), 0.5, 8.0);
  }
  return 0;
}

}  // namespace

// Monitors come from RandR 1.5, else from one older RandR output, else from the root window's
// size, so the list has at least one entry. One scale is found for the whole display and given to
// each monitor.
std::vector<TMonitorInfo> TX11Display::Monitors() {
  // Each step sends all its questions before reading an answer: a splash
  // waits for this before its window exists, and on a busy machine every
  // round trip to the server costs a wake-up of both sides.
  const double envScale = ScaleFromEnvironment();
  const xcb_query_extension_reply_t* randr = xcb_get_extension_data(FConn, &xcb_randr_id);
  const bool hasRandr = randr && randr->present;
  const std::string xsettings = "_XSETTINGS_S" + std::to_string(FScreenNumber);
  static constexpr char kXSettingsProperty[] = "_XSETTINGS_SETTINGS";

  // Step 1: the desktop's resolution (the resource database, and the atoms
  // of the XSETTINGS manager should it not say), RandR's version and
  // monitors, and the work areas of all desktops with the current one.
  xcb_get_property_cookie_t rmCookie{}, desktopCookie, workAreaCookie;
  xcb_intern_atom_cookie_t xsCookie{}, xsPropertyCookie{};
  // A scale from the environment makes the resolution questions pointless. The same condition
  // guards the reads below, because cookies that were not sent must not be waited for.
  if (envScale <= 0) {
    // Lengths in this request count 32-bit units, so 1 << 20 allows up to 4 MiB of resource text.
    rmCookie = xcb_get_property(FConn, 0, FRoot, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0, 1 << 20);
    // The 1 asks only for atoms that already exist. Where no client has used the name the answer
    // is XCB_NONE, and the XSETTINGS steps below are skipped.
    xsCookie = xcb_intern_atom(FConn, 1, static_cast<uint16_t>(xsettings.size()), xsettings.c_str());
    xsPropertyCookie = xcb_intern_atom(FConn, 1, sizeof kXSettingsProperty - 1, kXSettingsProperty);
  }
  xcb_randr_query_version_cookie_t versionCookie{};
  xcb_randr_get_monitors_cookie_t monitorsCookie{};
  if (hasRandr) {
    versionCookie = xcb_randr_query_version(FConn, 1, 5);
    // Asked before the version is known; a server without RandR 1.5 answers
    // with an error, which is drained below.
    monitorsCookie = xcb_randr_get_monitors(FConn, FRoot, 1);
  }
  desktopCookie = xcb_get_property(FConn, 0, FRoot, FAtoms._NET_CURRENT_DESKTOP, XCB_ATOM_CARDINAL, 0, 1);
  // Four values per desktop, for up to 1024 desktops.
  workAreaCookie = xcb_get_property(FConn, 0, FRoot, FAtoms._NET_WORKAREA, XCB_ATOM_CARDINAL, 0, 1024 * 4);

  double dpi = 0;
  xcb_atom_t xsSelection = XCB_NONE, xsProperty = XCB_NONE;
  if (envScale <= 0) {
    TReply<xcb_get_property_reply_t> rm(xcb_get_property_reply(FConn, rmCookie, nullptr));
    dpi = ResourceDpi(PropertyBytes(rm.get()));
    TReply<xcb_intern_atom_reply_t> xs(xcb_intern_atom_reply(FConn, xsCookie, nullptr));
    TReply<xcb_intern_atom_reply_t> xsp(xcb_intern_atom_reply(FConn, xsPropertyCookie, nullptr));
    if (xs) xsSelection = xs->atom;
    if (xsp) xsProperty = xsp->atom;
  }
  TReply<xcb_randr_query_version_reply_t> version;
  TReply<xcb_randr_get_monitors_reply_t> mons;
  if (hasRandr) {
    version.reset(xcb_randr_query_version_reply(FConn, versionCookie, nullptr));
    mons.reset(xcb_randr_get_monitors_reply(FConn, monitorsCookie, nullptr));
    // RandR 1.5 lists the monitors as the user set them up (several on one
    // output with xrandr --setmonitor, one over two outputs, ...).
    if (!version || !(version->major_version > 1 || version->minor_version >= 5)) mons.reset();
  }
  TReply<xcb_get_property_reply_t> current(xcb_get_property_reply(FConn, desktopCookie, nullptr));
  TReply<xcb_get_property_reply_t> workAreas(xcb_get_property_reply(FConn, workAreaCookie, nullptr));

  // Step 2: the monitors' names, and who manages XSETTINGS when the
  // resource database had no resolution.
  std::vector<xcb_get_atom_name_cookie_t> nameCookies;
  // One cookie is stored per monitor in list order, including monitors of zero size; the loop that
  // reads the names relies on that order.
  if (mons) {
    for (xcb_randr_monitor_info_iterator_t it = xcb_randr_get_monitors_monitors_iterator(mons.get()); it.rem;
         xcb_randr_monitor_info_next(&it))
      nameCookies.push_back(xcb_get_atom_name(FConn, it.data->name));
  }
  // XSETTINGS ranks last among the sources: it is asked only if neither the environment nor
  // Xft.dpi gave a value and both atoms exist.
  const bool askXSettings = envScale <= 0 && dpi <= 0 && xsSelection != XCB_NONE && xsProperty != XCB_NONE;
  xcb_get_selection_owner_cookie_t ownerCookie{};
  if (askXSettings) ownerCookie = xcb_get_selection_owner(FConn, xsSelection);

  std::vector<TMonitorInfo> all;
  if (mons) {
    size_t i = 0;
    // i advances in the loop header so that it stays in step with the cookies even when continue
    // skips a monitor. The name reply is taken before that test for the same reason: each cookie
    // sent gets its reply collected.
    for (xcb_randr_monitor_info_iterator_t it = xcb_randr_get_monitors_monitors_iterator(mons.get()); it.rem;
         xcb_randr_monitor_info_next(&it), ++i) {
      const xcb_randr_monitor_info_t& mi = *it.data;
      TReply<xcb_get_atom_name_reply_t> name(xcb_get_atom_name_reply(FConn, nameCookies[i], nullptr));
      if (mi.width == 0 || mi.height == 0) continue;
      TMonitorInfo m;
      m.name = AtomName(name.get());
      // Right and Bottom are exclusive: a monitor at x 1920 with a width of 2560 spans 1920 to
      // 4480.
      m.rect = TRect{mi.x, mi.y, mi.x + mi.width, mi.y + mi.height};
      m.primary = mi.primary != 0;
      all.push_back(m);
    }
  }
  if (askXSettings) {
    // Step 3, only with an XSETTINGS manager: its settings. A manager that
    // went away between the two requests gives an error: no resolution.
    TReply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(FConn, ownerCookie, nullptr));
    if (owner && owner->owner != XCB_NONE) {
      TReply<xcb_get_property_reply_t> r(xcb_get_property_reply(
          FConn, xcb_get_property(FConn, 0, owner->owner, xsProperty, xsProperty, 0, 1 << 20), nullptr));
      dpi = XSettingsDpi(r.get());
    }
  }
  // 96 dpi counts as scale 1, so 144 gives 1.5 and 960 is held at 8. Without any usable value the
  // scale is 1.
  const double scale = envScale > 0 ? envScale : dpi > 0 ? std::clamp(dpi / 96.0, 0.5, 8.0) : 1.0;

  // Older servers: the primary output's place; servers without a primary
  // (Xvfb) give the first connected output that shows something.
  if (all.empty() && hasRandr) {
    TReply<xcb_randr_get_screen_resources_current_reply_t> res(xcb_randr_get_screen_resources_current_reply(
        FConn, xcb_randr_get_screen_resources_current(FConn, FRoot), nullptr));
    TReply<xcb_randr_get_output_primary_reply_t> primary(
        xcb_randr_get_output_primary_reply(FConn, xcb_randr_get_output_primary(FConn, FRoot), nullptr));
    if (res) {
      std::vector<xcb_randr_output_t> outputs;
      // The primary goes in front so that it is tried first. It appears again in the full list,
      // which does no harm as the loop stops at the first output that passes.
      if (primary && primary->output != XCB_NONE) outputs.push_back(primary->output);
      const xcb_randr_output_t* outs = xcb_randr_get_screen_resources_current_outputs(res.get());
      int n = xcb_randr_get_screen_resources_current_outputs_length(res.get());
      outputs.insert(outputs.end(), outs, outs + n);
      for (xcb_randr_output_t out : outputs) {
        TReply<xcb_randr_get_output_info_reply_t> info(xcb_randr_get_output_info_reply(
            FConn, xcb_randr_get_output_info(FConn, out, res->config_timestamp), nullptr));
        // An output without a CRTC is switched off even if a monitor is plugged in, so it has no
        // position to report.
        if (!info || info->crtc == XCB_NONE || info->connection != XCB_RANDR_CONNECTION_CONNECTED) continue;
        TReply<xcb_randr_get_crtc_info_reply_t> crtc(xcb_randr_get_crtc_info_reply(
            FConn, xcb_randr_get_crtc_info(FConn, info->crtc, res->config_timestamp), nullptr));
        if (!crtc || crtc->width == 0 || crtc->height == 0) continue;
        TMonitorInfo m;
        m.name = std::string(reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info.get())),
                             static_cast<size_t>(xcb_randr_get_output_info_name_length(info.get())));
        m.rect = TRect{crtc->x, crtc->y, crtc->x + crtc->width, crtc->y + crtc->height};
        // Only one output is reported on this path, so it is marked primary even when the server
        // named none.
        m.primary = true;
        all.push_back(m);
        break;
      }
    }
  }
  // Reached without RandR, or when no output shows anything: the whole root window stands in as a
  // single monitor.
  if (all.empty()) {
    TMonitorInfo m;
    m.rect = TRect{0, 0, FRootWidth, FRootHeight};
    m.primary = true;
    all.push_back(m);
  }

  // The work area a window manager publishes leaves out panels and docks;
  // each monitor gets its share of it.
  TRect desk{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
  uint32_t desktop = 0;
  if (current && current->format == 32 && xcb_get_property_value_length(current.get()) >= 4)
    desktop = *static_cast<const uint32_t*>(xcb_get_property_value(current.get()));
  // Each desktop takes four 32-bit values, 16 bytes. Desktop 2 needs at least 48 bytes and reads
  // values 8 to 11. If the list is too short, desk keeps its unlimited bounds and the monitors
  // keep their full area.
  if (desktop < 1024 && workAreas && workAreas->format == 32 &&
      size_t(xcb_get_property_value_length(workAreas.get())) >= (size_t(desktop) + 1) * 16) {
    const uint32_t* v = static_cast<const uint32_t*>(xcb_get_property_value(workAreas.get())) + size_t(desktop) * 4;
    // The property holds x, y, width and height, while TRect holds edges: 0, 27, 1920, 1053
    // becomes 0, 27, 1920, 1080.
    desk = TRect{static_cast<int32_t>(v[0]), static_cast<int32_t>(v[1]), static_cast<int32_t>(v[0] + v[2]),
                 static_cast<int32_t>(v[1] + v[3])};
  }
  for (TMonitorInfo& m : all) {
    m.scale = scale;
    const TRect r{std::max(m.rect.Left, desk.Left), std::max(m.rect.Top, desk.Top), std::min(m.rect.Right, desk.Right),
                  std::min(m.rect.Bottom, desk.Bottom)};
    // An empty overlap falls back to the whole monitor. With a desk ending at x 1920 and a monitor
    // from 1920 to 3840, both Left and Right come out as 1920, so the monitor's own rectangle is
    // used.
    m.workArea = r.Right > r.Left && r.Bottom > r.Top ? r : m.rect;
  }
  Drain();
  return all;
}

// The position is relative to the root window, the same origin as the monitor rectangles. A failed
// query returns a default TPoint, which callers cannot tell from a real position.
TPoint TX11Display::PointerPos() {
  TReply<xcb_query_pointer_reply_t> r(xcb_query_pointer_reply(FConn, xcb_query_pointer(FConn, FRoot), nullptr));
  if (!r) return TPoint{};
  return TPoint{r->root_x, r->root_y};
}

TX11Cursor::~TX11Cursor() {
  xcb_free_cursor(FDisplay->Conn(), FId);
  // xcb only queues the free request; without the flush it could wait until something else is sent
  // on this connection. Windows still showing the cursor keep it, as the server drops it with its
  // last use.
  xcb_flush(FDisplay->Conn());
}

namespace {

// Cursor, monitor and pointer calls go to the shared display's own connection, while windows are
// created on the connection of the thread they are given.
class TX11Backend : public TWindowBackend {
 public:
  explicit TX11Backend(std::shared_ptr<TX11Display> display) : FDisplay(std::move(display)) {}
  const char* Name() const override { return "x11"; }
  // A connection made ahead goes to the first thread that asks, since moving it out under the lock
  // leaves FAhead empty. Later threads, or one that finds the prepared connection lost, get a
  // TX11Thread built from the display.
  std::unique_ptr<TBackendThread> AttachThread() override {
    std::shared_ptr<TX11Conn> ahead;
    {
      std::lock_guard<std::mutex> g(FAheadLock);
      ahead = std::move(FAhead);
    }
    if (ahead && !ahead->Lost()) return std::make_unique<TX11Thread>(std::move(ahead));
    return std::make_unique<TX11Thread>(FDisplay);
  }
  // The connection is built before the lock is taken, so a thread attaching meanwhile does not
  // wait for the server; it simply finds FAhead empty. A second call replaces a connection nobody
  // has taken.
  void PrepareFirstThread() override {
    auto conn = std::make_shared<TX11Conn>(FDisplay);
    std::lock_guard<std::mutex> g(FAheadLock);
    FAhead = std::move(conn);
  }
  // The cast is unchecked, so the thread must be one that this backend's AttachThread returned.
  std::unique_ptr<TNativeWindow> CreateNativeWindow(TBackendThread& thread, const TNativeWindowDesc& desc) override {
    return TX11Window::Create(static_cast<TX11Thread&>(thread).Conn(), desc);
  }
  std::unique_ptr<TNativeCursor> CreateCursor(const TCursorImage& image) override {
    return MakeCursor(FDisplay, image);
  }
  std::unique_ptr<TNativeCursor> CreateStandardCursor(int standardId) override {
    return MakeStandardCursor(FDisplay, standardId);
  }
  std::vector<TMonitorInfo> Monitors() override { return FDisplay->Monitors(); }
  TPoint PointerPos() override { return FDisplay->PointerPos(); }
  std::optional<bool> AnimationsEnabled() override { return FDisplay->AnimationsEnabled(); }

 private:
  std::shared_ptr<TX11Display> FDisplay;
  // Guards FAhead alone, which preparing and attaching may touch from different threads.
  std::mutex FAheadLock;
  std::shared_ptr<TX11Conn> FAhead;  // made ahead for the next thread to attach
};

// Returns null with the reason from Open in error when the server cannot be used.
std::unique_ptr<TWindowBackend> CreateBackend(std::string& error) {
  std::shared_ptr<TX11Display> display = TX11Display::Open(error);
  if (!display) return nullptr;
  return std::make_unique<TX11Backend>(std::move(display));
}

// Looks only at the variable and does not connect. A DISPLAY naming a server that does not answer
// passes here and fails later in CreateBackend.
bool Available() {
  const char* name = std::getenv("DISPLAY");
  return name && *name;
}

}  // namespace
}  // namespace x11

// Preferred to the headless display wherever DISPLAY names a server.
extern const TBackendInfo kLvxBackend_x11{"x11", 100, &x11::Available, &x11::CreateBackend};

}  // namespace lvx
