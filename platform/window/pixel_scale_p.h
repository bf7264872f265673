#pragma once
// Opacity folded into premultiplied pixels, shared by the display backends.

#include <cstddef>
#include <cstdint>

namespace lvx {

// x * a / 255, rounded; exact for all 8-bit x and a.
inline uint8_t ScaleByte(uint32_t x, uint32_t a) {
  const uint32_t t = x * a + 128;
  return static_cast<uint8_t>((t + (t >> 8)) >> 8);
}

// d[i] = s[i] * a / 255, rounded, exact for all 8-bit values, for n bytes.
// All four bytes of a premultiplied pixel scale alike, so any byte order and
// grouping works. Vectorised where the processor allows.
void ScaleBytes(uint8_t* __restrict d, const uint8_t* __restrict s, size_t n, uint8_t a);

}  // namespace lvx
