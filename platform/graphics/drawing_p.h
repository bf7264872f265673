#pragma once
// Private to platform/graphics (and its tests and benchmarks): switches of the
// program-wide text layout cache (each takes the text lock) and of the direct
// compositing of pictures.

#include <cstddef>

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

}  // namespace lvx::graphics_internal
