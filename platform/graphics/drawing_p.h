#pragma once
// Private to platform/graphics (and its tests and benchmarks): switches of the
// program-wide text layout cache. Each takes the text lock.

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
