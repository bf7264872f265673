#include "platform/app/shown_pixels_p.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lvx {

void ShownPixelsOneByOne(const uint8_t* bgra, size_t count, uint8_t opacity, uint32_t backdrop, uint8_t* rgba) {
  const uint32_t op = opacity;
  const uint32_t back[3] = {(backdrop >> 16) & 0xFF, (backdrop >> 8) & 0xFF, backdrop & 0xFF};
  for (size_t i = 0; i < count; ++i, bgra += 4, rgba += 4) {
    const uint32_t keep = 255u * 255u - uint32_t(bgra[3]) * op;
    for (int c = 0; c < 3; ++c) {
      const uint32_t v = (uint32_t(bgra[2 - c]) * op * 255u + back[c] * keep + 255u * 255u / 2) / (255u * 255u);
      rgba[c] = static_cast<uint8_t>(std::min<uint32_t>(v, 255));
    }
    rgba[3] = 255;
  }
}

#if defined(__SSE2__)

namespace {

// Two pixels, their samples widened to 16 bits and ordered R, G, B, A, give
// their four 32-bit sums t = p * opacity * 255 + desktop * keep + 255 * 255 / 2
// (pixel 0 in first, pixel 1 in second). p * opacity and alpha * opacity are
// at most 255 * 255, so they are exact in 16 bits.
inline void Sums(__m128i px, __m128i op, __m128i back, __m128i& first, __m128i& second) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i scaled = _mm_mullo_epi16(px, op);
  const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(scaled, 0xFF), 0xFF);
  const __m128i keep = _mm_sub_epi16(_mm_set1_epi16(static_cast<int16_t>(255 * 255)), alpha);
  // desktop * keep, as 32 bits from its low and high halves.
  const __m128i lo = _mm_mullo_epi16(keep, back), hi = _mm_mulhi_epu16(keep, back);
  const __m128i half = _mm_set1_epi32(255 * 255 / 2);
  const __m128i s0 = _mm_unpacklo_epi16(scaled, zero), s1 = _mm_unpackhi_epi16(scaled, zero);
  first = _mm_add_epi32(_mm_add_epi32(_mm_sub_epi32(_mm_slli_epi32(s0, 8), s0), _mm_unpacklo_epi16(lo, hi)), half);
  second = _mm_add_epi32(_mm_add_epi32(_mm_sub_epi32(_mm_slli_epi32(s1, 8), s1), _mm_unpackhi_epi16(lo, hi)), half);
}

// t / (255 * 255), rounded down. Below 2^24, which every sum of a valid
// premultiplied pixel is, t is exact as a float and the truncated product
// with the float reciprocal is the quotient (checked for every such t); a
// larger t (a colour sample above its alpha) gives at least 257 either way,
// which the caller clamps to 255.
inline __m128i Quotient(__m128i t) {
  return _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(t), _mm_set1_ps(1.0f / (255.0f * 255.0f))));
}

}  // namespace

void ShownPixels(const uint8_t* bgra, size_t count, uint8_t opacity, uint32_t backdrop, uint8_t* rgba) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i op = _mm_set1_epi16(opacity);
  const int16_t r = static_cast<int16_t>((backdrop >> 16) & 0xFF), g = static_cast<int16_t>((backdrop >> 8) & 0xFF),
                b = static_cast<int16_t>(backdrop & 0xFF);
  const __m128i back = _mm_setr_epi16(r, g, b, 0, r, g, b, 0);
  const __m128i opaque = _mm_set1_epi32(static_cast<int32_t>(0xFF000000u));
  size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bgra + i * 4));
    // B, G, R, A of each pixel to R, G, B, A.
    const __m128i p01 = _mm_shufflehi_epi16(_mm_shufflelo_epi16(_mm_unpacklo_epi8(px, zero), 0xC6), 0xC6);
    const __m128i p23 = _mm_shufflehi_epi16(_mm_shufflelo_epi16(_mm_unpackhi_epi8(px, zero), 0xC6), 0xC6);
    __m128i t0, t1, t2, t3;
    Sums(p01, op, back, t0, t1);
    Sums(p23, op, back, t2, t3);
    // Quotients to bytes, clamped to 255 by the saturating packs; alpha opaque.
    const __m128i q01 = _mm_packs_epi32(Quotient(t0), Quotient(t1));
    const __m128i q23 = _mm_packs_epi32(Quotient(t2), Quotient(t3));
    const __m128i out = _mm_or_si128(_mm_packus_epi16(q01, q23), opaque);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rgba + i * 4), out);
  }
  ShownPixelsOneByOne(bgra + i * 4, count - i, opacity, backdrop, rgba + i * 4);
}

#else

void ShownPixels(const uint8_t* bgra, size_t count, uint8_t opacity, uint32_t backdrop, uint8_t* rgba) {
  ShownPixelsOneByOne(bgra, count, opacity, backdrop, rgba);
}

#endif

}  // namespace lvx
