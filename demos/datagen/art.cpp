// The demos' artwork. Everything is drawn from paths and gradients at the
// final pixel size, so it stays crisp; soft edges (shadows, glows) come from a
// blur of real per-pixel alpha.

#include "demos/datagen/art.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>

namespace lvx::datagen {

namespace {

// Renders the splash backgrounds, pool floor, icons, spinner and cursor frames at fixed pixel
// coordinates. Each picture function creates a transparent surface with NewSurface, opens a
// context on it with Draw and paints layers from back to front, so the order of its calls decides
// what covers what. Shadows and glows go through SoftShape, which fills a path on a temporary
// surface, blurs it and composites the result under whatever is drawn next. EncodePng and
// StraightPixels turn a finished surface into bytes or plain pixels. No mutable state is kept
// between calls, so frames can be drawn in any order.
struct TRgb {
  // Components run from 0 to 1, as cairo takes them, and are not multiplied by alpha; cairo does
  // that when painting.
  double r, g, b;
};

// The project's colours.
constexpr TRgb kCyan{0.22, 0.74, 0.97};
constexpr TRgb kViolet{0.65, 0.55, 0.98};
constexpr TRgb kText{0.97, 0.98, 0.99};
constexpr TRgb kMuted{0.62, 0.68, 0.78};

// A cairo context holds its own reference to its target surface, so a picture function can return
// the surface while its context is still waiting to be destroyed.
struct TCairoDeleter {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};
using TCairo = std::unique_ptr<cairo_t, TCairoDeleter>;

// cairo_set_source takes its own reference, so a TPattern may leave scope while the context still
// uses it as source.
struct TPatternDeleter {
  void operator()(cairo_pattern_t* p) const { cairo_pattern_destroy(p); }
};
using TPattern = std::unique_ptr<cairo_pattern_t, TPatternDeleter>;

TCairo Draw(cairo_surface_t* s) { return TCairo(cairo_create(s)); }

void RoundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  // Limits the radius to half the shorter side, otherwise the corner arcs would overlap: r = 10 on
  // a 20 x 8 rectangle becomes 4, which gives fully round ends.
  r = std::min({r, w / 2, h / 2});
  // Without a new sub-path cairo_arc would draw a line from the current point to the first corner.
  // It also lets callers collect several rectangles in one path, as HandCursorFrame does.
  cairo_new_sub_path(cr);
  // With y pointing down, angles grow clockwise and -pi/2 is the top. Each arc is joined to the
  // previous one by a straight line, which forms the sides.
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

// Three box blurs in each direction approximate a Gaussian. The pixels are
// premultiplied, so blurring all four channels alike is exact.
void Blur(cairo_surface_t* s, int radius) {
  if (radius < 1) return;
  // Pending drawing must reach the pixel memory before it is read directly; the matching
  // cairo_surface_mark_dirty at the end tells cairo that the memory was changed behind its back.
  cairo_surface_flush(s);
  const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  const int stride = cairo_image_surface_get_stride(s);
  uint8_t* data = cairo_image_surface_get_data(s);
  // Holds a copy of the row or column being blurred, sized for the longer of the two. The results
  // are written in place, and the sliding window still needs the old values.
  std::vector<int> line(static_cast<size_t>(std::max(w, h)) * 4);
  auto pass = [&](bool horizontal) {
    const int n = horizontal ? w : h, lines = horizontal ? h : w;
    for (int l = 0; l < lines; ++l) {
      // Addresses pixel i of line l in either direction. Rows are stride bytes apart, which need
      // not equal w * 4.
      auto px = [&](int i) -> uint8_t* { return horizontal ? data + l * stride + i * 4 : data + i * stride + l * 4; };
      for (int i = 0; i < n; ++i)
        for (int c = 0; c < 4; ++c) line[static_cast<size_t>(i * 4 + c)] = px(i)[c];
      for (int c = 0; c < 4; ++c) {
        int sum = 0;
        // Fills the window for pixel 0. Positions outside the image count as transparent, so
        // shapes fade out towards the surface's border.
        for (int i = -radius; i <= radius; ++i) sum += (i >= 0 && i < n) ? line[static_cast<size_t>(i * 4 + c)] : 0;
        for (int i = 0; i < n; ++i) {
          // The divisor stays the full window size at the borders too. With radius 1 and a line of
          // 30, 60, 90 the sums are 90, 180, 150 and the results 30, 60, 50. Since colour and
          // alpha are treated alike, no colour value can end up above its alpha, as premultiplied
          // pixels require.
          px(i)[c] = static_cast<uint8_t>(sum / (2 * radius + 1));
          const int out = i - radius, in = i + radius + 1;
          if (out >= 0) sum -= line[static_cast<size_t>(out * 4 + c)];
          if (in < n) sum += line[static_cast<size_t>(in * 4 + c)];
        }
      }
    }
  };
  // Each round spreads the ink up to radius pixels further, so three reach 3 * radius: 12 pixels
  // for the blur of 4 that GlowText uses.
  for (int k = 0; k < 3; ++k) {
    pass(true);
    pass(false);
  }
  cairo_surface_mark_dirty(s);
}

// Paints a blurred copy of what `shape` fills, in a colour, under what follows.
void SoftShape(cairo_t* cr, int w, int h, const std::function<void(cairo_t*)>& shape, TRgb color, double alpha,
               int blur, double dx = 0, double dy = 0) {
  // The temporary surface covers the whole canvas, so w and h should be the target's size; it can
  // then be painted back at (0, 0) without working out an offset.
  TSurface tmp = NewSurface(w, h);
  {
    TCairo t = Draw(tmp.get());
    // Moves the coordinate system before the path is built, so shape can use the same coordinates
    // for a shadow as for the object casting it.
    cairo_translate(t.get(), dx, dy);
    // The callback should just add to the path; colour and fill are applied after it returns.
    shape(t.get());
    cairo_set_source_rgba(t.get(), color.r, color.g, color.b, alpha);
    cairo_fill(t.get());
  }
  Blur(tmp.get(), blur);
  cairo_set_source_surface(cr, tmp.get(), 0, 0);
  cairo_paint(cr);
}

struct TTextStyle {
  const char* Family = "DejaVu Sans";
  // Set as an absolute size in MakeLayout, so the font resolution does not change the result.
  double SizePx = 12;
  bool Bold = false;
  TRgb Color = kText;
  double Alpha = 1.0;
  PangoAlignment Align = PANGO_ALIGN_LEFT;
  double LetterSpacing = 0;  // pixels
};

struct TLayoutDeleter {
  void operator()(PangoLayout* l) const { g_object_unref(l); }
};

// Builds the layout for both filled text and glyph outlines, so a glow matches its letters. A
// width of 0 leaves the line unlimited; a positive width is the box for the alignment and also
// wraps text that is too long.
std::unique_ptr<PangoLayout, TLayoutDeleter> MakeLayout(cairo_t* cr, const std::string& text, const TTextStyle& st,
                                                        double width) {
  std::unique_ptr<PangoLayout, TLayoutDeleter> layout(pango_cairo_create_layout(cr));
  PangoFontDescription* fd = pango_font_description_new();
  pango_font_description_set_family(fd, st.Family);
  pango_font_description_set_weight(fd, st.Bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_absolute_size(fd, st.SizePx * PANGO_SCALE);
  pango_layout_set_font_description(layout.get(), fd);
  // The layout has copied the description, so it can be freed here.
  pango_font_description_free(fd);
  if (st.LetterSpacing != 0) {
    PangoAttrList* attrs = pango_attr_list_new();
    // The list takes ownership of the attribute, and the layout takes its own reference to the
    // list, so just the list is released here. Spacing is in whole Pango units: 0.6 pixels * 1024
    // becomes 614.
    pango_attr_list_insert(attrs, pango_attr_letter_spacing_new(static_cast<int>(st.LetterSpacing * PANGO_SCALE)));
    pango_layout_set_attributes(layout.get(), attrs);
    pango_attr_list_unref(attrs);
  }
  // The text is UTF-8 and is taken literally, not as markup; -1 means it ends at the terminating
  // null.
  pango_layout_set_text(layout.get(), text.c_str(), -1);
  if (width > 0) pango_layout_set_width(layout.get(), static_cast<int>(width * PANGO_SCALE));
  pango_layout_set_alignment(layout.get(), st.Align);
  return layout;
}

// Draws text with its top-left corner at (x, y), aligned within width.
void Text(cairo_t* cr, const std::string& text, double x, double y, double width, const TTextStyle& st) {
  auto layout = MakeLayout(cr, text, st, width);
  // Pango places the layout's top-left corner at the current point, so y is the top of the line
  // and not its baseline.
  cairo_move_to(cr, x, y);
  cairo_set_source_rgba(cr, st.Color.r, st.Color.g, st.Color.b, st.Alpha);
  pango_cairo_show_layout(cr, layout.get());
}

// Text over a soft glow of its own shape.
void GlowText(cairo_t* cr, int w, int h, const std::string& text, double x, double y, double width,
              const TTextStyle& st, TRgb glow, double glowAlpha) {
  SoftShape(
      cr, w, h,
      [&](cairo_t* t) {
        // SoftShape fills a path, so the letters are added as outlines instead of being shown. The
        // layout is made anew because it belongs to the temporary surface's context, not to cr.
        auto layout = MakeLayout(t, text, st, width);
        cairo_move_to(t, x, y);
        pango_cairo_layout_path(t, layout.get());
      },
      glow, glowAlpha, 4);
  // A faint dark shadow under the letters keeps them legible over any glow.
  SoftShape(
      cr, w, h,
      [&](cairo_t* t) {
        auto layout = MakeLayout(t, text, st, width);
        // One pixel lower than the letters, so the shadow shows mainly beneath them.
        cairo_move_to(t, x, y + 1);
        pango_cairo_layout_path(t, layout.get());
      },
      TRgb{0, 0, 0}, 0.55, 1);
  Text(cr, text, x, y, width, st);
}

// The card every splash stands on: a soft shadow, a deep translucent
// gradient, a glow of the project's colour and a fine light edge.
void Panel(cairo_t* cr, int w, int h, double x, double y, double pw, double ph, double radius, double glowX,
           double glowY, double glowRadius) {
  // One path serves both the shadow and the body, so the two keep the same outline.
  auto shape = [&](cairo_t* t) { RoundedRect(t, x, y, pw, ph, radius); };
  SoftShape(cr, w, h, shape, TRgb{0.0, 0.02, 0.06}, 0.62, 6, 0, 4);

  shape(cr);
  TPattern fill(cairo_pattern_create_linear(0, y, 0, y + ph));
  cairo_pattern_add_color_stop_rgba(fill.get(), 0, 0.13, 0.18, 0.32, 0.93);
  cairo_pattern_add_color_stop_rgba(fill.get(), 1, 0.05, 0.07, 0.15, 0.95);
  cairo_set_source(cr, fill.get());
  // Keeps the path for the glow and the sheen, which are painted over the same shape; the plain
  // cairo_fill after the sheen clears it, so the edge starts from an empty path.
  cairo_fill_preserve(cr);

  // Beyond glowRadius a gradient continues with its last stop, which is fully transparent here, so
  // the rest of the card is left unchanged.
  TPattern glow(cairo_pattern_create_radial(glowX, glowY, 0, glowX, glowY, glowRadius));
  cairo_pattern_add_color_stop_rgba(glow.get(), 0, kCyan.r, kCyan.g, kCyan.b, 0.26);
  cairo_pattern_add_color_stop_rgba(glow.get(), 0.55, kViolet.r, kViolet.g, kViolet.b, 0.08);
  cairo_pattern_add_color_stop_rgba(glow.get(), 1, kViolet.r, kViolet.g, kViolet.b, 0.0);
  cairo_set_source(cr, glow.get());
  cairo_fill_preserve(cr);

  TPattern sheen(cairo_pattern_create_linear(x, y, x + pw * 0.6, y + ph * 0.5));
  cairo_pattern_add_color_stop_rgba(sheen.get(), 0, 1, 1, 1, 0.07);
  cairo_pattern_add_color_stop_rgba(sheen.get(), 1, 1, 1, 1, 0.0);
  cairo_set_source(cr, sheen.get());
  cairo_fill(cr);

  // A one-pixel stroke lies half on each side of its path. The inset of 0.5 puts it on whole
  // pixels: for x = 8 the left line is centred on 8.5 and covers 8 to 9. The radius shrinks by the
  // same amount to stay parallel to the body.
  RoundedRect(cr, x + 0.5, y + 0.5, pw - 1, ph - 1, radius - 0.5);
  TPattern edge(cairo_pattern_create_linear(0, y, 0, y + ph));
  cairo_pattern_add_color_stop_rgba(edge.get(), 0, 1, 1, 1, 0.32);
  cairo_pattern_add_color_stop_rgba(edge.get(), 0.5, 1, 1, 1, 0.10);
  cairo_pattern_add_color_stop_rgba(edge.get(), 1, 1, 1, 1, 0.05);
  cairo_set_source(cr, edge.get());
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
}

// A thin line fading in from both ends, cyan to violet.
void AccentLine(cairo_t* cr, double x, double y, double w, double alpha) {
  TPattern p(cairo_pattern_create_linear(x, 0, x + w, 0));
  cairo_pattern_add_color_stop_rgba(p.get(), 0, kCyan.r, kCyan.g, kCyan.b, 0);
  cairo_pattern_add_color_stop_rgba(p.get(), 0.3, kCyan.r, kCyan.g, kCyan.b, alpha);
  cairo_pattern_add_color_stop_rgba(p.get(), 0.7, kViolet.r, kViolet.g, kViolet.b, alpha);
  cairo_pattern_add_color_stop_rgba(p.get(), 1, kViolet.r, kViolet.g, kViolet.b, 0);
  // A filled rectangle one pixel high stays sharp at a whole y, where a stroke would need a
  // half-pixel offset.
  cairo_rectangle(cr, x, y, w, 1);
  cairo_set_source(cr, p.get());
  cairo_fill(cr);
}

// A faint ring where the spinner turns, so the card reads well before the
// first frame of the animation is drawn.
void SpinnerSocket(cairo_t* cr, double cx, double cy) {
  // Pass the centre at which the spinner will stand. SpinnerFrame's ring reaches 19.5 + 2 = 21.5
  // pixels from its centre, so it lies within this disc of 25.
  cairo_arc(cr, cx, cy, 25, 0, 2 * M_PI);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.18);
  cairo_fill(cr);
  cairo_arc(cr, cx, cy, 25.5, 0, 2 * M_PI);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.07);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
}

// Centring needs a width to centre in. Callers that pass width 0 and place text by its left edge
// switch Align to left, as MarloBackground and TarvoBackground do.
TTextStyle Title(double size) {
  TTextStyle st;
  st.SizePx = size;
  st.Bold = true;
  st.Align = PANGO_ALIGN_CENTER;
  return st;
}

TTextStyle Caption(double size, PangoAlignment align = PANGO_ALIGN_CENTER) {
  TTextStyle st;
  st.SizePx = size;
  st.Color = kMuted;
  st.Align = align;
  st.LetterSpacing = 0.6;
  return st;
}

// The badge of an icon: a rounded square with a gradient and a light top edge.
void Badge(cairo_t* cr, TRgb top, TRgb bottom) {
  // The numbers assume a 24-pixel icon: 22 pixels of badge and one pixel of margin on each side.
  RoundedRect(cr, 1, 1, 22, 22, 6);
  TPattern p(cairo_pattern_create_linear(0, 1, 0, 23));
  cairo_pattern_add_color_stop_rgb(p.get(), 0, top.r, top.g, top.b);
  cairo_pattern_add_color_stop_rgb(p.get(), 1, bottom.r, bottom.g, bottom.b);
  cairo_set_source(cr, p.get());
  cairo_fill(cr);
  RoundedRect(cr, 1.5, 1.5, 21, 21, 5.5);
  TPattern e(cairo_pattern_create_linear(0, 1, 0, 23));
  cairo_pattern_add_color_stop_rgba(e.get(), 0, 1, 1, 1, 0.45);
  cairo_pattern_add_color_stop_rgba(e.get(), 0.5, 1, 1, 1, 0.08);
  // The edge turns from light to dark on its way down, which makes the badge look raised.
  cairo_pattern_add_color_stop_rgba(e.get(), 1, 0, 0, 0, 0.20);
  cairo_set_source(cr, e.get());
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
}

}  // namespace

// A new image surface starts fully transparent, so whatever a picture leaves undrawn keeps alpha
// 0.
TSurface NewSurface(int width, int height) {
  return TSurface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
}

std::vector<uint8_t> EncodePng(cairo_surface_t* surface) {
  std::vector<uint8_t> out;
  // cairo delivers the file in consecutive pieces, which the callback appends to out. The lambda
  // captures nothing because it has to convert to a plain C function pointer; the vector reaches
  // it through closure.
  cairo_surface_write_to_png_stream(
      surface,
      [](void* closure, const unsigned char* data, unsigned int length) {
        auto* v = static_cast<std::vector<uint8_t>*>(closure);
        v->insert(v->end(), data, data + length);
        return CAIRO_STATUS_SUCCESS;
      },
      &out);
  return out;
}

std::vector<uint32_t> StraightPixels(cairo_surface_t* surface) {
  cairo_surface_flush(surface);
  const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const uint8_t* data = cairo_image_surface_get_data(surface);
  std::vector<uint32_t> out(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint32_t p;
      // ARGB32 pixels are 32-bit words in the machine's byte order, so reading a whole word makes
      // the shifts below right on either byte order.
      std::memcpy(&p, data + y * stride + x * 4, 4);
      const uint32_t a = p >> 24;
      // Transparent pixels have no colour to recover, and the division below needs a non-zero
      // alpha.
      if (a == 0) {
        out[static_cast<size_t>(y) * w + x] = 0;
        continue;
      }
      // Undoes the multiplication by alpha with rounding: c = 64 at a = 128 gives (16320 + 64) /
      // 128 = 128. The limit of 255 keeps a result from spilling into the neighbouring channel.
      auto un = [&](uint32_t c) { return std::min<uint32_t>(255, (c * 255 + a / 2) / a); };
      out[static_cast<size_t>(y) * w + x] =
          (a << 24) | (un((p >> 16) & 0xFF) << 16) | (un((p >> 8) & 0xFF) << 8) | un(p & 0xFF);
    }
  }
  return out;
}

// ---- backgrounds ----

TSurface FullBackground() {
  const int w = 184, h = 280;
  TSurface s = NewSurface(w, h);
  TCairo cr = Draw(s.get());
  // The card is 168 wide from x = 8, so its centre is 92; the glow, the socket and the centred
  // texts share that axis. When the width changes, these numbers have to change together.
  Panel(cr.get(), w, h, 8, 6, 168, 266, 18, 92, 56, 120);
  SpinnerSocket(cr.get(), 92, 52);
  GlowText(cr.get(), w, h, "Lumivex", 8, 90, 168, Title(24), kCyan, 0.45);
  Text(cr.get(), "SPLASH SCREENS", 8, 121, 168, Caption(8.5));
  AccentLine(cr.get(), 26, 146, 132, 0.55);
  Text(cr.get(), "Full demo", 8, 156, 168, Caption(9.5));
  AccentLine(cr.get(), 20, 182, 144, 0.18);
  return s;
}

TSurface MarloBackground() {
  const int w = 380, h = 150;
  TSurface s = NewSurface(w, h);
  TCairo cr = Draw(s.get());
  // The canvas leaves 8 pixels at the sides and 6 above the card and 10 below it, room for the
  // shadow that Panel shifts downwards.
  Panel(cr.get(), w, h, 8, 6, 364, 134, 20, 52, 72, 150);
  SpinnerSocket(cr.get(), 58, 72);
  TTextStyle title = Title(34);
  title.Align = PANGO_ALIGN_LEFT;
  GlowText(cr.get(), w, h, "Lumivex", 108, 30, 0, title, kCyan, 0.40);
  AccentLine(cr.get(), 104, 78, 240, 0.55);
  Text(cr.get(), "Animated splash screens for Linux", 109, 88, 0, Caption(12, PANGO_ALIGN_LEFT));
  return s;
}

TSurface MagicBackground() {
  const int w = 208, h = 190;
  TSurface s = NewSurface(w, h);
  TCairo cr = Draw(s.get());
  // The centre is 8 + 192 / 2 = 104, used for the glow and the socket alike.
  Panel(cr.get(), w, h, 8, 6, 192, 176, 18, 104, 50, 120);
  SpinnerSocket(cr.get(), 104, 48);
  GlowText(cr.get(), w, h, "Lumivex", 8, 82, 192, Title(22), kViolet, 0.45);
  Text(cr.get(), "MAGIC DEMO", 8, 111, 192, Caption(8.5));
  AccentLine(cr.get(), 30, 168, 148, 0.35);
  return s;
}

TSurface TarvoBackground() {
  const int w = 440, h = 216;
  TSurface s = NewSurface(w, h);
  TCairo cr = Draw(s.get());
  Panel(cr.get(), w, h, 8, 6, 424, 200, 20, 60, 60, 170);
  SpinnerSocket(cr.get(), 56, 60);
  TTextStyle title = Title(32);
  title.Align = PANGO_ALIGN_LEFT;
  GlowText(cr.get(), w, h, "Lumivex", 104, 22, 0, title, kCyan, 0.40);
  // The escapes are the UTF-8 bytes of a dash. The space after them matters: a hex digit there
  // would be read as part of the last escape.
  Text(cr.get(), "Tarvo \xE2\x80\x94 a scripted start-up", 106, 66, 0, Caption(12, PANGO_ALIGN_LEFT));
  AccentLine(cr.get(), 24, 106, 392, 0.40);
  return s;
}

TSurface PoolBackground() {
  const int w = 400, h = 284;
  TSurface s = NewSurface(w, h);
  TCairo cr = Draw(s.get());
  Panel(cr.get(), w, h, 8, 4, 384, 272, 20, 200, 120, 230);
  TTextStyle title = Title(17);
  GlowText(cr.get(), w, h, "Lumivex Pool", 8, 12, 384, title, kCyan, 0.35);
  // The pool's rim: a dark recess with a light lip; the pool picture covers its inside.
  SoftShape(
      cr.get(), w, h, [](cairo_t* t) { RoundedRect(t, 40, 36, 320, 158, 15); }, TRgb{0, 0, 0}, 0.55, 3, 0, 1);
  // The recess is 320 x 158 and PoolFloor's picture 312 x 150, which leaves a rim of 4 pixels on
  // each side when the picture is centred in it.
  RoundedRect(cr.get(), 40.5, 36.5, 319, 157, 14.5);
  // Brighter at the bottom than at the top, the reverse of Panel's edge, so the recess looks
  // sunken.
  TPattern lip(cairo_pattern_create_linear(0, 36, 0, 194));
  cairo_pattern_add_color_stop_rgba(lip.get(), 0, 1, 1, 1, 0.10);
  cairo_pattern_add_color_stop_rgba(lip.get(), 1, 1, 1, 1, 0.35);
  cairo_set_source(cr.get(), lip.get());
  cairo_set_line_width(cr.get(), 1);
  cairo_stroke(cr.get());
  AccentLine(cr.get(), 40, 240, 320, 0.30);
  return s;
}

TSurface PoolFloor() {
  const int w = 312, h = 150, tile = 10;
  TSurface s = NewSurface(w, h);
  // The project's name in a mosaic letter set five tiles high.
  static const char* const kGlyphs[7][5] = {
      {"100", "100", "100", "100", "111"},            // L
      {"101", "101", "101", "101", "111"},            // U
      {"10001", "11011", "10101", "10001", "10001"},  // M
      {"111", "010", "010", "010", "111"},            // I
      {"101", "101", "101", "101", "010"},            // V
      {"111", "100", "110", "100", "111"},            // E
      {"101", "101", "010", "101", "101"},            // X
  };
  // Rounded up so that partly visible tiles have a cell: 312 pixels give 32 columns, the last 2
  // pixels wide, and 150 pixels give 15 rows.
  const int cols = (w + tile - 1) / tile, rows = (h + tile - 1) / tile;
  std::vector<int> logo(static_cast<size_t>(cols * rows), 0);
  // Starts at -1 because each glyph adds a gap and the last one needs none: 23 columns of letters
  // + 7 - 1 = 29. The word then starts at column (32 - 29) / 2 = 1 and row 5. It has to fit into
  // cols, as the cells are addressed by plain arithmetic.
  int wordWidth = -1;
  for (auto& g : kGlyphs) wordWidth += static_cast<int>(std::strlen(g[0])) + 1;
  int col = (cols - wordWidth) / 2;
  const int startRow = (rows - 5) / 2;
  for (auto& g : kGlyphs) {
    // The first row sets the glyph's width, so the five rows of a glyph must be equally long.
    const int gw = static_cast<int>(std::strlen(g[0]));
    for (int r = 0; r < 5; ++r)
      for (int c = 0; c < gw; ++c)
        if (g[r][c] == '1') logo[static_cast<size_t>((startRow + r) * cols + col + c)] = 1;
    col += gw + 1;
  }

  // A fixed seed gives the same tile shades on each run with the same standard library, so the
  // picture is reproducible.
  std::mt19937 rng(20240611u);
  std::uniform_real_distribution<double> jitter(-0.05, 0.05);
  std::vector<double> shade(logo.size());
  for (double& v : shade) v = jitter(rng);

  cairo_surface_flush(s.get());
  uint8_t* data = cairo_image_surface_get_data(s.get());
  const int stride = cairo_image_surface_get_stride(s.get());
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int c = x / tile, r = y / tile;
      const size_t cell = static_cast<size_t>(r * cols + c);
      // Runs from 0 at the top left to nearly 1 at the bottom right, mostly with y. Plain tiles
      // lose more red than blue as it grows; the letters keep one flat colour.
      const double depth = 0.35 * (x / double(w)) + 0.65 * (y / double(h));
      double R, G, B;
      if (logo[cell]) {
        R = 0.10, G = 0.30, B = 0.62;
      } else {
        R = 0.50 - 0.30 * depth, G = 0.85 - 0.28 * depth, B = 0.92 - 0.16 * depth;
      }
      R += shade[cell], G += shade[cell], B += shade[cell] * 0.6;
      // Grout between tiles, and a bevel on each tile's top-left edge.
      const int tx = x % tile, ty = y % tile;
      // Grout is tested first, so a pixel with tx = 0 and ty = 1 is grout and not bevel.
      if (tx == 0 || ty == 0) {
        R *= 0.62, G *= 0.70, B *= 0.76;
      } else if (tx == 1 || ty == 1) {
        R += 0.06, G += 0.06, B += 0.05;
      }
      // Light from the rippled surface: a net of thin, uneven caustic lines.
      const double a = std::sin(x * 0.071 + std::sin(y * 0.053 + x * 0.011) * 2.3);
      const double b = std::sin(y * 0.094 + std::sin(x * 0.041 - y * 0.017) * 2.0 + 1.3);
      const double d = std::sin((x + y) * 0.052 + std::sin(x * 0.029) * 1.6 + 2.1);
      // Bright where the three waves nearly cancel; the ninth power thins this to lines. A sum of
      // 0 adds 0.34, a sum of 0.5 just 0.79^9 * 0.34, about 0.04. Without the max, sums beyond
      // about 2.4 would turn negative and darken the floor.
      const double caustic = std::pow(std::max(0.0, 1.0 - std::fabs(a + b + 0.6 * d) * 0.42), 9.0) * 0.34;
      R += caustic, G += caustic, B += caustic * 0.9;
      // Deeper water darkens towards the bottom corners.
      const double vx = (x - w / 2.0) / (w / 2.0), vy = (y - h * 0.35) / h;
      const double vignette = 1.0 - 0.22 * (vx * vx * 0.6 + vy * vy * 1.4);
      R *= vignette, G *= vignette, B *= vignette;
      // Shade, bevel and caustics can push a channel past 1, so it is clamped before scaling;
      // adding 0.5 rounds, so 0.5 becomes 128.
      auto byte = [](double v) { return static_cast<uint32_t>(std::clamp(v, 0.0, 1.0) * 255.0 + 0.5); };
      // With alpha at 255 premultiplied and straight colours are the same, so the channels can be
      // stored as they are.
      const uint32_t px = 0xFF000000u | (byte(R) << 16) | (byte(G) << 8) | byte(B);
      std::memcpy(data + y * stride + x * 4, &px, 4);
    }
  }
  cairo_surface_mark_dirty(s.get());
  // Rounded corners with real alpha, and a fine dark edge where the water meets the rim.
  TSurface out = NewSurface(w, h);
  TCairo cr = Draw(out.get());
  RoundedRect(cr.get(), 0, 0, w, h, 12);
  // The tiles were written fully opaque, so the corners are cut by painting them through an
  // antialiased clip onto a second, transparent surface. The clip also holds for the edge stroke
  // below.
  cairo_clip(cr.get());
  cairo_set_source_surface(cr.get(), s.get(), 0, 0);
  cairo_paint(cr.get());
  RoundedRect(cr.get(), 0.5, 0.5, w - 1, h - 1, 11.5);
  cairo_set_source_rgba(cr.get(), 0.02, 0.12, 0.22, 0.55);
  cairo_set_line_width(cr.get(), 1);
  cairo_stroke(cr.get());
  return out;
}

// ---- icons ----

TSurface Icon(int index) {
  TSurface s = NewSurface(kIconSize, kIconSize);
  TCairo c = Draw(s.get());
  cairo_t* cr = c.get();
  static const TRgb kTop[kIconCount] = {
      {0.93, 0.36, 0.62}, {0.31, 0.56, 0.98}, {0.60, 0.45, 0.98}, {0.22, 0.80, 0.45}, {0.98, 0.68, 0.20}};
  static const TRgb kBottom[kIconCount] = {
      {0.80, 0.15, 0.45}, {0.15, 0.37, 0.90}, {0.45, 0.25, 0.88}, {0.09, 0.60, 0.30}, {0.86, 0.45, 0.05}};
  // Wraps an index outside the set, negative ones included, since % keeps the sign: 7 gives 2, and
  // -1 gives (-1 + 5) % 5 = 4. The colour tables and the switch depend on the result being 0 to 4.
  const int i = ((index % kIconCount) + kIconCount) % kIconCount;
  Badge(cr, kTop[i], kBottom[i]);
  // Details painted in the badge's lower colour look like holes in the white symbol.
  const TRgb hole = kBottom[i];
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  switch (i) {
    case 0: {  // palette
      cairo_move_to(cr, 12, 5);
      cairo_curve_to(cr, 16.5, 5, 19.5, 8, 19.5, 11.5);
      cairo_curve_to(cr, 19.5, 14, 17.5, 15, 15.8, 14.6);
      cairo_curve_to(cr, 14.2, 14.3, 13.2, 15.4, 14, 16.8);
      cairo_curve_to(cr, 14.8, 18.3, 13.6, 19.5, 12, 19.5);
      cairo_curve_to(cr, 7.5, 19.5, 4.5, 16, 4.5, 12);
      cairo_curve_to(cr, 4.5, 8, 7.8, 5, 12, 5);
      cairo_close_path(cr);
      cairo_fill(cr);
      cairo_set_source_rgb(cr, hole.r, hole.g, hole.b);
      const double dots[4][2] = {{8.2, 10.2}, {11.4, 8.0}, {15.0, 9.0}, {8.4, 14.2}};
      for (auto& d : dots) {
        cairo_arc(cr, d[0], d[1], 1.45, 0, 2 * M_PI);
        cairo_fill(cr);
      }
      break;
    }
    case 1: {  // sliders
      cairo_set_line_width(cr, 1.6);
      const double ys[3] = {7.5, 12, 16.5}, knobs[3] = {14.5, 8.5, 13};
      for (int k = 0; k < 3; ++k) {
        cairo_move_to(cr, 6, ys[k]);
        cairo_line_to(cr, 18, ys[k]);
        // The source is changed twice per slider, so the translucent track is stroked first and
        // the opaque knob covers it.
        cairo_set_source_rgba(cr, 1, 1, 1, 0.75);
        cairo_stroke(cr);
        cairo_arc(cr, knobs[k], ys[k], 2.3, 0, 2 * M_PI);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_fill(cr);
      }
      break;
    }
    case 2: {  // plug
      cairo_rectangle(cr, 9.2, 4.5, 1.8, 4.5);
      cairo_rectangle(cr, 13.0, 4.5, 1.8, 4.5);
      cairo_fill(cr);
      RoundedRect(cr, 7, 8.5, 10, 6.5, 2.2);
      cairo_fill(cr);
      cairo_move_to(cr, 12, 15);
      cairo_curve_to(cr, 12, 18, 9, 17.5, 9, 20);
      cairo_set_line_width(cr, 1.8);
      cairo_stroke(cr);
      break;
    }
    case 3: {  // globe
      cairo_set_line_width(cr, 1.5);
      cairo_arc(cr, 12, 12, 6.8, 0, 2 * M_PI);
      cairo_stroke(cr);
      // The scale turns a unit circle into the meridian's ellipse. It is undone before the stroke,
      // because the path keeps its shape while the line width would otherwise be stretched too.
      cairo_save(cr);
      cairo_translate(cr, 12, 12);
      cairo_scale(cr, 3.0, 6.8);
      cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
      cairo_restore(cr);
      cairo_set_line_width(cr, 1.2);
      cairo_stroke(cr);
      cairo_move_to(cr, 5.4, 12);
      cairo_line_to(cr, 18.6, 12);
      cairo_move_to(cr, 6.6, 8.6);
      cairo_line_to(cr, 17.4, 8.6);
      cairo_move_to(cr, 6.6, 15.4);
      cairo_line_to(cr, 17.4, 15.4);
      cairo_set_line_width(cr, 1.1);
      cairo_stroke(cr);
      break;
    }
    default: {  // window
      RoundedRect(cr, 5.5, 6.5, 13, 11, 2);
      cairo_set_line_width(cr, 1.5);
      cairo_stroke(cr);
      cairo_rectangle(cr, 5.5, 6.5, 13, 3);
      cairo_fill(cr);
      cairo_rectangle(cr, 7.5, 11.5, 3.5, 4.5);
      cairo_fill(cr);
      cairo_rectangle(cr, 12, 11.5, 4.5, 1.4);
      cairo_rectangle(cr, 12, 14.3, 3.2, 1.4);
      cairo_set_source_rgba(cr, 1, 1, 1, 0.8);
      cairo_fill(cr);
      break;
    }
  }
  return s;
}

// ---- spinner ----

TSurface SpinnerFrame(int index) {
  const int size = kSpinnerSize;
  const double c = size / 2.0, radius = 19.5;
  TSurface s = NewSurface(size, size);
  TCairo draw = Draw(s.get());
  cairo_t* cr = draw.get();
  cairo_set_line_width(cr, 4);
  cairo_arc(cr, c, c, radius, 0, 2 * M_PI);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.10);
  cairo_stroke(cr);

  // Starts at twelve o'clock and turns clockwise by 360 / 24 = 15 degrees a frame; frame 6 points
  // to three o'clock. Frame 24 would equal frame 0, so the loop closes without a jump.
  const double head = -M_PI / 2 + 2 * M_PI * index / kSpinnerFrames;
  // The trail covers 1.45 * 180 = 261 degrees behind the head, and the faint full ring drawn first
  // shows in the remaining gap.
  const double tail = head - M_PI * 1.45;
  const int segments = 90;
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  for (int k = 0; k < segments; ++k) {
    const double t0 = double(k) / segments, t1 = double(k + 1) / segments;
    // Each segment runs 0.01 radians into the next, which hides the hairline gaps that
    // antialiasing would leave between them.
    const double a0 = tail + (head - tail) * t0, a1 = tail + (head - tail) * t1 + 0.01;
    // Fades the trail towards its tail: about 0.31 half-way along and 1 at the head, while the
    // colour goes from violet to cyan.
    const double alpha = std::pow(t1, 1.7);
    const double r = kViolet.r + (kCyan.r - kViolet.r) * t1, g = kViolet.g + (kCyan.g - kViolet.g) * t1,
                 b = kViolet.b + (kCyan.b - kViolet.b) * t1;
    cairo_arc(cr, c, c, radius, a0, a1);
    cairo_set_source_rgba(cr, r, g, b, alpha);
    cairo_stroke(cr);
  }
  // The glow around the head reaches 28 + 19.5 + 8 = 55.5 at most, just inside the 56-pixel frame.
  const double hx = c + radius * std::cos(head), hy = c + radius * std::sin(head);
  TPattern glow(cairo_pattern_create_radial(hx, hy, 0, hx, hy, 8));
  cairo_pattern_add_color_stop_rgba(glow.get(), 0, kCyan.r, kCyan.g, kCyan.b, 0.55);
  cairo_pattern_add_color_stop_rgba(glow.get(), 1, kCyan.r, kCyan.g, kCyan.b, 0);
  cairo_set_source(cr, glow.get());
  cairo_arc(cr, hx, hy, 8, 0, 2 * M_PI);
  cairo_fill(cr);
  cairo_arc(cr, hx, hy, 2.4, 0, 2 * M_PI);
  cairo_set_source_rgba(cr, 0.9, 0.98, 1, 1);
  cairo_fill(cr);
  return s;
}

// ---- cursors ----

namespace {

// A ripple ring spreading from (x, y) over the animation's frames.
void Ripple(cairo_t* cr, double x, double y, int index, double maxRadius) {
  for (int ring = 0; ring < 2; ++ring) {
    // The second ring runs half a cycle behind the first, and fmod restarts each at the centre:
    // index 6 of 8 gives 0.75 and 0.25.
    const double t = std::fmod(double(index) / kCursorFrames + ring * 0.5, 1.0);
    const double r = 1.5 + t * maxRadius;
    cairo_arc(cr, x, y, r, 0, 2 * M_PI);
    // The ring fades out as it grows, so its jump back to the centre goes unnoticed.
    cairo_set_source_rgba(cr, kCyan.r, kCyan.g, kCyan.b, 0.85 * (1 - t));
    cairo_set_line_width(cr, 1.5);
    cairo_stroke(cr);
  }
}

}  // namespace

TSurface ArrowCursorFrame(int index) {
  TSurface s = NewSurface(32, 32);
  TCairo draw = Draw(s.get());
  cairo_t* cr = draw.get();
  // Drawn first, so the ripple stays beneath the arrow. The arrow's tip at (3, 2) is the hotspot
  // and has to move together with it.
  Ripple(cr, 23, 25, index, 6);
  auto arrow = [&] {
    cairo_move_to(cr, 3, 2);
    cairo_line_to(cr, 3, 23);
    cairo_line_to(cr, 8.2, 18.3);
    cairo_line_to(cr, 11.8, 26.4);
    cairo_line_to(cr, 15.2, 24.9);
    cairo_line_to(cr, 11.6, 17.0);
    cairo_line_to(cr, 18.5, 17.0);
    cairo_close_path(cr);
  };
  // Stroking clears the path, so it is built again for the fill. The fill covers the inner half of
  // the 2.2-pixel line and leaves about 1.1 pixels of dark outline outside.
  arrow();
  cairo_set_source_rgb(cr, 0.05, 0.07, 0.12);
  cairo_set_line_width(cr, 2.2);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_stroke(cr);
  arrow();
  TPattern p(cairo_pattern_create_linear(0, 2, 0, 26));
  cairo_pattern_add_color_stop_rgb(p.get(), 0, 1, 1, 1);
  cairo_pattern_add_color_stop_rgb(p.get(), 1, 0.86, 0.93, 1);
  cairo_set_source(cr, p.get());
  cairo_fill(cr);
  return s;
}

TSurface HandCursorFrame(int index) {
  TSurface s = NewSurface(48, 48);
  TCairo draw = Draw(s.get());
  cairo_t* cr = draw.get();
  // Centred on the tip of the index finger, which spans x = 16 to 23 and begins at y = 9, next to
  // the hotspot (19, 10).
  Ripple(cr, 19.5, 10, index, 8.5);
  // The parts overlap within one path. They run in the same direction, so cairo's default winding
  // rule fills them as a single shape without holes.
  auto hand = [&] {
    RoundedRect(cr, 16, 9, 7, 22, 3.5);  // index finger
    RoundedRect(cr, 22, 19, 6, 11, 3);   // folded fingers
    RoundedRect(cr, 27, 21, 5.5, 10, 2.75);
    RoundedRect(cr, 31.5, 23, 5, 9, 2.5);
    RoundedRect(cr, 14, 26, 23, 16, 6);  // palm
    cairo_save(cr);                      // thumb
    cairo_translate(cr, 13, 30);
    // Tilts the thumb by about 37 degrees around (13, 30); the restore after it keeps the rotation
    // away from what follows.
    cairo_rotate(cr, -0.65);
    RoundedRect(cr, -3, -2.8, 11, 5.6, 2.8);
    cairo_restore(cr);
  };
  // The outline first and the fill over it, so only the outer edge stays dark.
  hand();
  cairo_set_source_rgb(cr, 0.05, 0.07, 0.12);
  cairo_set_line_width(cr, 2.4);
  cairo_stroke(cr);
  hand();
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_fill(cr);
  // Knuckle lines.
  cairo_set_source_rgba(cr, 0.05, 0.07, 0.12, 0.45);
  cairo_set_line_width(cr, 1);
  // The lines stand at the left edges of the second and third folded fingers, where the white fill
  // has merged the shapes.
  for (double x : {27.0, 31.5}) {
    cairo_move_to(cr, x, 26);
    cairo_line_to(cr, x, 30);
  }
  cairo_stroke(cr);
  return s;
}

}  // namespace lvx::datagen
