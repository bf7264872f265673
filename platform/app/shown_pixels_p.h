#pragma once
// What the headless display shows of a layered window's pixels (see
// THeadlessDisplay::Screenshot): each premultiplied BGRA pixel scaled by the
// window's opacity over the opaque desktop colour, rounded once:
//   c = min((p * opacity * 255 + desktop * (255 * 255 - alpha * opacity) + 255 * 255 / 2) / (255 * 255), 255)
// The recorder blends every pixel of a fade's frames this way, so rows go
// four pixels at a time where SSE2 is at hand.

#include <cstddef>
#include <cstdint>

namespace lvx {

// rgba receives count pixels as R, G, B, 255; backdrop is 0xRRGGBB.
void ShownPixels(const uint8_t* bgra, size_t count, uint8_t opacity, uint32_t backdrop, uint8_t* rgba);

// The same, one pixel at a time (the reference the tests hold the fast path to).
void ShownPixelsOneByOne(const uint8_t* bgra, size_t count, uint8_t opacity, uint32_t backdrop, uint8_t* rgba);

}  // namespace lvx
