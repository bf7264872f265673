#pragma once
// Opacity folded into premultiplied pixels, shared by the display backends.

#include <cstddef>
#include <cstdint>

namespace lvx {

// d[i] = s[i] * a / 255, rounded as codec::MulDiv255, for n bytes.
// All four bytes of a premultiplied pixel scale alike, so any byte order and
// grouping works. Vectorised where the processor allows.
void ScaleBytes(uint8_t* __restrict d, const uint8_t* __restrict s, size_t n, uint8_t a);

}  // namespace lvx
