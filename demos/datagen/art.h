#pragma once
// The demos' artwork, drawn with cairo and pango: splash backgrounds, the pool
// floor, the progress icons, the spinner animation and the animated cursors.
// Every picture is an ARGB32 cairo surface (premultiplied alpha) owned by a
// TSurface.

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace lvx::datagen {

struct TSurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using TSurface = std::unique_ptr<cairo_surface_t, TSurfaceDeleter>;

TSurface NewSurface(int width, int height);
// The surface encoded as PNG.
std::vector<uint8_t> EncodePng(cairo_surface_t* surface);
// Straight-alpha 0xAARRGGBB pixels, rows top-down.
std::vector<uint32_t> StraightPixels(cairo_surface_t* surface);

// ---- splash backgrounds ----
// LVXDemoFull: a portrait card (184 x 280) laid out around the program's
// status line, bar, icon row and version line.
TSurface FullBackground();
// LVXDemoMarlo: a landscape banner (380 x 150) around one animation.
TSurface MarloBackground();
// LVXDemoMagic: a compact card (208 x 190) with room for a row of sliding icons.
TSurface MagicBackground();
// LVXDemoTarvo: a landscape card (440 x 216): logo, title, status, bar, icons.
TSurface TarvoBackground();
// LVXDemoPool: the card around the pool (400 x 284): title, the pool's rim,
// status line, bar and the two link items.
TSurface PoolBackground();
// The pool's floor (312 x 150): mosaic tiles with the project's name, light
// from the surface, rounded corners.
TSurface PoolFloor();

// ---- icons and animation ----
inline constexpr int kIconSize = 24;
inline constexpr int kIconCount = 5;
// Icon i of the progress-icon set: palette, sliders, plug, globe, window.
TSurface Icon(int index);
inline constexpr int kSpinnerSize = 56;
inline constexpr int kSpinnerFrames = 24;
// Frame i of the looping spinner.
TSurface SpinnerFrame(int index);

// ---- cursors ----
inline constexpr int kCursorFrames = 8;
// The pool's arrow (32 x 32, hotspot 3, 2) and hand (48 x 48, hotspot 19, 10),
// frame i of their small ripple animations.
TSurface ArrowCursorFrame(int index);
TSurface HandCursorFrame(int index);

}  // namespace lvx::datagen
