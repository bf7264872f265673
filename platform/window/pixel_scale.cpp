// Folding a window's opacity into its premultiplied picture, as every
// backend that blends on the client side does for each push of a fading frame.
#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "platform/codec/pixels.h"
#include "platform/window/pixel_scale_p.h"

namespace lvx {

namespace {

#if defined(__SSE2__) && defined(__GNUC__)
#define LVX_WINDOW_AVX2 1
// The AVX2 form of the loop in ScaleBytes: thirty-two bytes at a time, the
// same arithmetic. Unpacking and packing both work within 128-bit halves,
// so the bytes come back in their order. Returns how many bytes it did.
__attribute__((target("avx2"))) size_t ScaleBytesAvx2(uint8_t* __restrict d, const uint8_t* __restrict s, size_t n,
                                                      uint8_t a) {
  const __m256i va = _mm256_set1_epi16(a), half = _mm256_set1_epi16(128), zero = _mm256_setzero_si256();
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
    __m256i lo = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(v, zero), va), half);
    __m256i hi = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(v, zero), va), half);
    lo = _mm256_srli_epi16(_mm256_add_epi16(lo, _mm256_srli_epi16(lo, 8)), 8);
    hi = _mm256_srli_epi16(_mm256_add_epi16(hi, _mm256_srli_epi16(hi, 8)), 8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), _mm256_packus_epi16(lo, hi));
  }
  return i;
}

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

// Every byte times a / 255. All four bytes of a pixel scale alike, so the
// bytes can be taken in any grouping.
}  // namespace

void ScaleBytes(uint8_t* __restrict d, const uint8_t* __restrict s, size_t n, uint8_t a) {
  size_t i = 0;
#if defined(LVX_WINDOW_AVX2)
  // A fading frame is scaled at every push; twice the width halves its cost.
  if (HasAvx2()) i = ScaleBytesAvx2(d, s, n, a);
#endif
#if defined(__SSE2__)
  // Sixteen bytes at a time in 16-bit lanes, the same arithmetic as codec::MulDiv255
  // (no lane overflows: 255 * 255 + 128 + 254 < 65536).
  const __m128i va = _mm_set1_epi16(a), half = _mm_set1_epi16(128), zero = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(v, zero), va), half);
    __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(v, zero), va), half);
    lo = _mm_srli_epi16(_mm_add_epi16(lo, _mm_srli_epi16(lo, 8)), 8);
    hi = _mm_srli_epi16(_mm_add_epi16(hi, _mm_srli_epi16(hi, 8)), 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_packus_epi16(lo, hi));
  }
#endif
  for (; i < n; ++i) d[i] = static_cast<uint8_t>(codec::MulDiv255(s[i], a));
}

}  // namespace lvx
