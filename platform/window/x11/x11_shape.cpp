// A window on a desktop without a compositing manager (or on a server
// without an alpha visual), where the server would show the picture's raw
// premultiplied bytes: fully transparent pixels black, translucent ones dark.
// Such a window blends its picture itself: RENDER puts it over what the
// window covers (the root's background pixmap, else a snapshot of the screen
// taken before the window showed) into a pixmap the window shows, and SHAPE
// cuts out the pixels that are fully transparent. The constant opacity is
// already in the picture, so it is folded into the blend. With a compositor
// nothing here runs: the window shows its picture as it is.

#include <xcb/shape.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <utility>

#include "platform/window/x11/x11_p.h"

namespace lvx::x11 {

namespace {

// Whether alpha a at opacity leaves anything: CopyPixels' scaling is not zero.
inline bool Visible(uint32_t a, uint32_t opacity) {
  uint32_t t = a * opacity + 128;
  return ((t + (t >> 8)) >> 8) != 0;
}

// The visible pixels as rectangles: one per run of visible pixels in a row,
// consecutive rows with the same runs joined into one band.
std::vector<xcb_rectangle_t> VisibleRuns(const uint8_t* alpha, size_t step, ptrdiff_t stride, int32_t width,
                                         int32_t height, uint8_t opacity) {
  std::vector<xcb_rectangle_t> out;
  std::vector<std::pair<int32_t, int32_t>> prev, cur;
  size_t band = 0;  // where the previous row's rectangles start in out
  for (int32_t y = 0; y < height; ++y, alpha += stride) {
    cur.clear();
    for (int32_t x = 0; x < width;) {
      while (x < width && !Visible(alpha[size_t(x) * step], opacity)) ++x;
      const int32_t start = x;
      while (x < width && Visible(alpha[size_t(x) * step], opacity)) ++x;
      if (x > start) cur.emplace_back(start, x);
    }
    if (y > 0 && cur == prev) {
      for (size_t i = band; i < out.size(); ++i) ++out[i].height;
      continue;
    }
    band = out.size();
    for (auto [from, to] : cur)
      out.push_back(
          xcb_rectangle_t{static_cast<int16_t>(from), static_cast<int16_t>(y), static_cast<uint16_t>(to - from), 1});
    std::swap(prev, cur);
  }
  return out;
}

bool SameShape(const std::vector<xcb_rectangle_t>& a, const std::vector<xcb_rectangle_t>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const xcb_rectangle_t& p, const xcb_rectangle_t& q) {
    return p.x == q.x && p.y == q.y && p.width == q.width && p.height == q.height;
  });
}

}  // namespace

bool TX11Window::BlendsItself(bool composited) const {
  const TX11Display& d = FConn->Display();
  return d.CanBlend() && (d.Depth() != 32 || !composited);
}

void TX11Window::PrepareBackgroundLocked() {
  if (FBackground != XCB_NONE) return;
  const TX11Display& d = FConn->Display();
  const TAtoms& a = d.Atoms();
  // The desktop's picture, as published by the program that set it; tiled
  // from the screen's corner. Both names are asked for at once.
  const xcb_atom_t names[] = {a._XROOTPMAP_ID, a.ESETROOT_PMAP_ID};
  xcb_get_property_cookie_t asked[std::size(names)];
  for (size_t i = 0; i < std::size(names); ++i)
    if (names[i] != XCB_NONE) asked[i] = xcb_get_property(FC, 0, d.Root(), names[i], XCB_ATOM_PIXMAP, 0, 1);
  std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> published[std::size(names)] = {
      {nullptr, &std::free}, {nullptr, &std::free}};
  for (size_t i = 0; i < std::size(names); ++i)
    if (names[i] != XCB_NONE) published[i].reset(xcb_get_property_reply(FC, asked[i], nullptr));
  for (auto& p : published) {
    if (!p || p->format != 32 || xcb_get_property_value_length(p.get()) < 4) continue;
    const xcb_pixmap_t pixmap = *static_cast<const uint32_t*>(xcb_get_property_value(p.get()));
    const xcb_render_picture_t picture = xcb_generate_id(FC);
    const uint32_t repeat = XCB_RENDER_REPEAT_NORMAL;
    // A stale id (the pixmap was freed) or one of another depth is refused.
    xcb_generic_error_t* err = xcb_request_check(
        FC, xcb_render_create_picture_checked(FC, picture, pixmap, d.RootFormat(), XCB_RENDER_CP_REPEAT, &repeat));
    if (err) {
      std::free(err);
      continue;
    }
    FBackground = picture;
    FBackgroundIsRoot = true;
    return;
  }
  // Else what the screen shows there now, windows included.
  const int32_t width = std::max(FRect.Right - FRect.Left, 1), height = std::max(FRect.Bottom - FRect.Top, 1);
  FSnapshot = xcb_generate_id(FC);
  xcb_create_pixmap(FC, d.RootDepth(), FSnapshot, d.Root(), static_cast<uint16_t>(width),
                    static_cast<uint16_t>(height));
  xcb_gcontext_t gc = xcb_generate_id(FC);
  const uint32_t values[] = {XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS, 0};
  xcb_create_gc(FC, gc, FSnapshot, XCB_GC_SUBWINDOW_MODE | XCB_GC_GRAPHICS_EXPOSURES, values);
  xcb_copy_area(FC, d.Root(), FSnapshot, gc, static_cast<int16_t>(FRect.Left), static_cast<int16_t>(FRect.Top), 0, 0,
                static_cast<uint16_t>(width), static_cast<uint16_t>(height));
  xcb_free_gc(FC, gc);
  FBackground = xcb_generate_id(FC);
  xcb_render_create_picture(FC, FBackground, FSnapshot, d.RootFormat(), 0, nullptr);
  FBackgroundIsRoot = false;
  FSnapX = FRect.Left;
  FSnapY = FRect.Top;
}

void TX11Window::PresentBlendLocked(const uint8_t* alpha, size_t step, ptrdiff_t stride, uint8_t opacity) {
  const TX11Display& d = FConn->Display();
  int32_t width = 0, height = 0;
  const xcb_pixmap_t picture = PictureLocked(width, height);
  if (picture == XCB_NONE) return;
  PrepareBackgroundLocked();
  if (FBlendPixmap == XCB_NONE || FBlendWidth != width || FBlendHeight != height) {
    if (FBlendPixmap != XCB_NONE) xcb_free_pixmap(FC, FBlendPixmap);
    FBlendPixmap = xcb_generate_id(FC);
    xcb_create_pixmap(FC, d.Depth(), FBlendPixmap, FId, static_cast<uint16_t>(width), static_cast<uint16_t>(height));
    FBlendWidth = width;
    FBlendHeight = height;
  }
  const xcb_render_picture_t dst = xcb_generate_id(FC), src = xcb_generate_id(FC);
  xcb_render_create_picture(FC, dst, FBlendPixmap, d.WindowFormat(), 0, nullptr);
  xcb_render_create_picture(FC, src, picture, d.Argb32Format(), 0, nullptr);
  const int32_t bx = FBackgroundIsRoot ? FRect.Left : FRect.Left - FSnapX;
  const int32_t by = FBackgroundIsRoot ? FRect.Top : FRect.Top - FSnapY;
  const uint16_t w = static_cast<uint16_t>(width), h = static_cast<uint16_t>(height);
  xcb_render_composite(FC, XCB_RENDER_PICT_OP_SRC, FBackground, XCB_NONE, dst, static_cast<int16_t>(bx),
                       static_cast<int16_t>(by), 0, 0, 0, 0, w, h);
  xcb_render_composite(FC, XCB_RENDER_PICT_OP_OVER, src, XCB_NONE, dst, 0, 0, 0, 0, 0, 0, w, h);
  xcb_render_free_picture(FC, src);
  xcb_render_free_picture(FC, dst);
  xcb_copy_area(FC, FBlendPixmap, FId, FWinGc, 0, 0, 0, 0, w, h);
  if (FSharedLatest >= 0) {
    // The server reads the shared pixmap in the blend: it is not rewritten
    // before a round trip sent after it.
    TShmPixmap& p = FShared[FSharedLatest];
    if (p.fenced) xcb_discard_reply(FC, p.fence.sequence);
    p.fence = xcb_get_input_focus(FC);
    p.fenced = true;
  }

  if (!d.HasShape()) return;
  std::vector<xcb_rectangle_t> shape;
  if (alpha) {
    shape = VisibleRuns(alpha, step, stride, width, height, opacity);
  } else {
    // Without the frame at hand (the compositor just went): read it back.
    std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> image(
        xcb_get_image_reply(FC, xcb_get_image(FC, XCB_IMAGE_FORMAT_Z_PIXMAP, picture, 0, 0, w, h, ~0u), nullptr),
        &std::free);
    if (!image || xcb_get_image_data_length(image.get()) < width * height * 4) return;
    const uint8_t* data = xcb_get_image_data(image.get());
    shape = VisibleRuns(data + (d.MsbFirst() ? 0 : 3), 4, ptrdiff_t(width) * 4, width, height, 255);
  }
  if (FShaped && SameShape(shape, FShape)) return;
  xcb_shape_rectangles(FC, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED, FId, 0, 0,
                       static_cast<uint32_t>(shape.size()), shape.data());
  FShape = std::move(shape);
  FShaped = true;
}

void TX11Window::PresentPlainLocked() {
  if (FShaped) {
    xcb_shape_mask(FC, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, FId, 0, 0, XCB_NONE);
    FShaped = false;
    FShape.clear();
  }
  int32_t width = 0, height = 0;
  const xcb_pixmap_t picture = PictureLocked(width, height);
  if (picture == XCB_NONE) return;
  xcb_copy_area(FC, picture, FId, FGc, 0, 0, 0, 0, static_cast<uint16_t>(width), static_cast<uint16_t>(height));
  if (FSharedLatest >= 0) {
    TShmPixmap& p = FShared[FSharedLatest];
    if (p.fenced) xcb_discard_reply(FC, p.fence.sequence);
    p.fence = xcb_get_input_focus(FC);
    p.fenced = true;
  }
}

void TX11Window::FreeBlendLocked() {
  if (FBlendPixmap != XCB_NONE) xcb_free_pixmap(FC, FBlendPixmap);
  if (FBackground != XCB_NONE) xcb_render_free_picture(FC, FBackground);
  if (FSnapshot != XCB_NONE) xcb_free_pixmap(FC, FSnapshot);
  FBlendPixmap = FSnapshot = XCB_NONE;
  FBackground = XCB_NONE;
}

void TX11Window::SetComposited(bool composited) {
  std::lock_guard<std::mutex> g(FLock);
  const bool blend = BlendsItself(composited);
  if (blend == FBlend) return;
  FBlend = blend;
  if (blend)
    PresentBlendLocked(nullptr, 0, 0, 255);
  else
    PresentPlainLocked();
  xcb_flush(FC);
}

}  // namespace lvx::x11
