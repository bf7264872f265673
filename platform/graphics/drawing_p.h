#pragma once
// Private to platform/graphics (and its tests and benchmarks): switches of the
// program-wide text layout cache (each takes the text lock), of the direct
// compositing of pictures and of the copies of pictures a draw works on.

#include <cstddef>
#include <cstdint>

namespace lvx::text_internal {

// Turns the layout cache on or off (on by default); off, every draw lays its
// text out afresh. For measuring what the cache saves.
void SetLayoutCacheEnabled(bool enabled);
// Layouts held by the cache.
size_t LayoutCacheSize();
// Layouts made (shaped) since the program started.
size_t LayoutsCreated();

}  // namespace lvx::text_internal

namespace lvx::graphics_internal {

// Turns the direct compositing of pictures drawn one to one at whole pixels on
// or off (on by default); off, cairo draws them. For proving both the same.
void SetDirectCompositing(bool enabled);
// Turns the filling of only the visible part of a picture's copy (a colour
// matrix, a resampled part) on or off (on by default); off, the whole part of
// the picture the draw names is copied. With markTheRest, the pixels of a copy
// that are not filled hold a loud colour instead of whatever they held, so a
// draw that reads one of them shows it. For proving both the same.
void SetVisiblePartCopy(bool enabled, bool markTheRest = false);
// Pixels filled so far by draws that work on a copy of a picture (a colour
// matrix, a resampled part), program-wide. For proving the work bounded.
uint64_t PixelsCopied();

}  // namespace lvx::graphics_internal
