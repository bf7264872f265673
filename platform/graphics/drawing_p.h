#pragma once
// Private to platform/graphics (and its tests and benchmarks): switches of the
// per-thread text layout cache.

#include <cstddef>

namespace lvx::text_internal {

// Turns the calling thread's layout cache on or off (on by default); off, every
// draw lays its text out afresh. For measuring what the cache saves.
void SetLayoutCacheEnabled(bool enabled);
// Layouts held by the calling thread's cache.
size_t LayoutCacheSize();
// Layouts made (shaped) on the calling thread since it started.
size_t LayoutsCreated();

}  // namespace lvx::text_internal
