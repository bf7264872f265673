// Cursors: decoded frames become RENDER ARGB cursors (an animated cursor
// strings them together with their delays); standard shapes come from the
// user's cursor theme.

#include <xcb/xcb_cursor.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/codec/pixels.h"
#include "platform/window/x11/x11_p.h"

namespace lvx::x11 {

namespace {

// One frame as a RENDER cursor; XCB_NONE on failure.
xcb_cursor_t FrameCursor(TX11Display& d, const TCursorFrame& f, bool premultiplied) {
  xcb_connection_t* c = d.Conn();
  if (f.width <= 0 || f.height <= 0 || f.width > kCursorMaxSide || f.height > kCursorMaxSide ||
      f.pixels.size() != size_t(f.width) * size_t(f.height))
    return XCB_NONE;
  // Premultiplied 0xAARRGGBB, as RENDER wants, in B,G,R,A byte order.
  std::vector<uint8_t> bgra(f.pixels.size() * 4);
  for (size_t i = 0; i < f.pixels.size(); ++i) {
    const uint32_t p = premultiplied ? f.pixels[i] : codec::PremultiplyWord(f.pixels[i]);
    const uint32_t a = p >> 24, r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
    bgra[i * 4 + 0] = static_cast<uint8_t>(b);
    bgra[i * 4 + 1] = static_cast<uint8_t>(g);
    bgra[i * 4 + 2] = static_cast<uint8_t>(r);
    bgra[i * 4 + 3] = static_cast<uint8_t>(a);
  }
  std::vector<uint8_t> wire(bgra.size());
  CopyPixels(wire.data(), bgra.data(), f.width * 4, f.width, f.height, 255, d.MsbFirst());

  xcb_pixmap_t pix = xcb_generate_id(c);
  xcb_create_pixmap(c, 32, pix, d.Root(), static_cast<uint16_t>(f.width), static_cast<uint16_t>(f.height));
  xcb_gcontext_t gc = xcb_generate_id(c);
  xcb_create_gc(c, gc, pix, 0, nullptr);
  PutImageBands(c, pix, gc, 32, wire.data(), f.width, f.height);
  xcb_render_picture_t pic = xcb_generate_id(c);
  xcb_render_create_picture(c, pic, pix, d.Argb32Format(), 0, nullptr);
  xcb_cursor_t cursor = xcb_generate_id(c);
  int32_t hx = std::clamp(f.hotX, 0, f.width - 1), hy = std::clamp(f.hotY, 0, f.height - 1);
  // Checked: the server may refuse a size it cannot show, and other
  // connections use the cursor by id as soon as it is returned.
  xcb_generic_error_t* err = xcb_request_check(
      c, xcb_render_create_cursor_checked(c, cursor, pic, static_cast<uint16_t>(hx), static_cast<uint16_t>(hy)));
  xcb_render_free_picture(c, pic);
  xcb_free_gc(c, gc);
  xcb_free_pixmap(c, pix);
  if (err) {
    std::free(err);
    return XCB_NONE;
  }
  return cursor;
}

}  // namespace

std::unique_ptr<TNativeCursor> MakeCursor(const std::shared_ptr<TX11Display>& display, const TCursorImage& image) {
  TX11Display& d = *display;
  xcb_connection_t* c = d.Conn();
  if (!d.Argb32Format() || image.frames.empty() || image.steps.empty()) return nullptr;
  for (const TCursorStep& s : image.steps)
    if (s.frame >= image.frames.size()) return nullptr;

  bool animated = image.Animated() && d.AnimatedCursors();
  std::vector<xcb_cursor_t> frames;
  for (const TCursorFrame& f : image.frames) {
    frames.push_back(FrameCursor(d, f, image.premultiplied));
    if (frames.back() == XCB_NONE || !animated) break;
  }
  xcb_cursor_t result = XCB_NONE;
  if (frames.back() != XCB_NONE) {
    if (animated) {
      // The animated cursor holds its own references to the frames.
      std::vector<xcb_render_animcursorelt_t> steps;
      for (const TCursorStep& s : image.steps) {
        uint32_t ms =
            std::max<uint32_t>(1, static_cast<uint32_t>((uint64_t(std::max<uint32_t>(s.jiffies, 1)) * 1000 + 30) / 60));
        steps.push_back(xcb_render_animcursorelt_t{frames[s.frame], ms});
      }
      result = xcb_generate_id(c);
      xcb_generic_error_t* err = xcb_request_check(
          c, xcb_render_create_anim_cursor_checked(c, result, static_cast<uint32_t>(steps.size()), steps.data()));
      if (err) {
        std::free(err);
        result = XCB_NONE;
      }
    } else {
      // A static cursor, or an animated one on a server without animation:
      // the picture of the first step.
      uint32_t first = image.steps.front().frame;
      if (first == 0) {
        result = frames[0];
        frames.clear();
      } else {
        for (xcb_cursor_t f : frames) xcb_free_cursor(c, f);
        frames.clear();
        result = FrameCursor(d, image.frames[first], image.premultiplied);
      }
    }
  }
  for (xcb_cursor_t f : frames)
    if (f != XCB_NONE) xcb_free_cursor(c, f);
  xcb_flush(c);
  d.Drain();
  if (result == XCB_NONE) return nullptr;
  return std::make_unique<TX11Cursor>(display, result);
}

std::unique_ptr<TNativeCursor> MakeStandardCursor(const std::shared_ptr<TX11Display>& display, int standardId) {
  // The theme names exist in the core cursor font too.
  const std::vector<const char*> names = StandardCursorNames(standardId);
  for (const char* name : names) {
    xcb_cursor_t id = display->ThemeCursor(name);
    if (id != XCB_NONE) return std::make_unique<TX11Cursor>(display, id);
  }
  return nullptr;
}

}  // namespace lvx::x11
