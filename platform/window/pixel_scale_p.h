#pragma once
// Opacity folded into premultiplied pixels, shared by the display backends.

#include <cstddef>
#include <cstdint>

namespace lvx {

// d[i] = s[i] * a / 255, rounded as codec::MulDiv255, for n bytes.
// All four bytes of a premultiplied pixel scale alike, so any byte order and
// grouping works. Vectorised where the processor allows.
void ScaleBytes(uint8_t* __restrict d, const uint8_t* __restrict s, size_t n, uint8_t a);

namespace window_internal {
// For tests: the widest form ScaleBytes may take, 0 (byte by byte), 1 (SSE2),
// 2 (AVX2) or 3 (AVX-512, the default); a form the processor lacks is skipped.
void SetWidestScaleForm(int widest);
}  // namespace window_internal

}  // namespace lvx
