// Folding a window's opacity into its premultiplied picture, as every
// backend that blends on the client side does for each push of a fading frame.
#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include <atomic>
#include <cstdint>

#include "platform/codec/pixels.h"
#include "platform/window/pixel_scale_p.h"

namespace lvx {

namespace {

// The widest form ScaleBytes may take (tests narrow it to check each form).
std::atomic<int> gWidestForm{3};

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

// The AVX-512 form: sixty-four bytes at a time, the same unpacking, and the
// division by 255 as one high multiply: for t = b * a + 128 (at most 65153),
// (t * 257) >> 16 equals (t + (t >> 8)) >> 8, as a check of every b and a
// shows.
//
// A whole frame goes to a buffer the display server reads next, from another
// core: ordinary stores would first fetch every line of it back from that
// core's cache only to overwrite it (what the C library's copy of a still
// frame avoids), which cost a fading push about a fifth more than a still
// one. Into a line-aligned buffer of at least kStreamBytes the lines are
// written whole with streaming stores instead.
constexpr size_t kStreamBytes = 64 * 1024;

template <bool Stream>
__attribute__((target("avx512bw"))) size_t ScaleBytesAvx512(uint8_t* __restrict d, const uint8_t* __restrict s,
                                                            size_t n, uint8_t a) {
  const __m512i va = _mm512_set1_epi16(a), half = _mm512_set1_epi16(128), zero = _mm512_setzero_si512(),
                by257 = _mm512_set1_epi16(257);
  size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    __m512i v = _mm512_loadu_si512(s + i);
    __m512i lo = _mm512_add_epi16(_mm512_mullo_epi16(_mm512_unpacklo_epi8(v, zero), va), half);
    __m512i hi = _mm512_add_epi16(_mm512_mullo_epi16(_mm512_unpackhi_epi8(v, zero), va), half);
    const __m512i out = _mm512_packus_epi16(_mm512_mulhi_epu16(lo, by257), _mm512_mulhi_epu16(hi, by257));
    if constexpr (Stream)
      _mm512_stream_si512(reinterpret_cast<__m512i*>(d + i), out);
    else
      _mm512_storeu_si512(d + i, out);
  }
  // Streamed lines are seen by others in order with what follows.
  if constexpr (Stream) _mm_sfence();
  return i;
}

bool HasAvx512() {
  static const bool has = __builtin_cpu_supports("avx512bw");
  return has;
}

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

}  // namespace

void ScaleBytes(uint8_t* __restrict d, const uint8_t* __restrict s, size_t n, uint8_t a) {
  size_t i = 0;
  const int widest = gWidestForm.load(std::memory_order_relaxed);
#if defined(LVX_WINDOW_AVX2)
  // A fading frame is scaled at every push; each doubling of the width cuts
  // its cost.
  if (widest >= 3 && HasAvx512())
    i = n >= kStreamBytes && (reinterpret_cast<uintptr_t>(d) & 63) == 0 ? ScaleBytesAvx512<true>(d, s, n, a)
                                                                        : ScaleBytesAvx512<false>(d, s, n, a);
  else if (widest >= 2 && HasAvx2())
    i = ScaleBytesAvx2(d, s, n, a);
#endif
#if defined(__SSE2__)
  // Sixteen bytes at a time in 16-bit lanes, the same arithmetic as codec::MulDiv255
  // (no lane overflows: 255 * 255 + 128 + 254 < 65536).
  const __m128i va = _mm_set1_epi16(a), half = _mm_set1_epi16(128), zero = _mm_setzero_si128();
  for (; widest >= 1 && i + 16 <= n; i += 16) {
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

namespace window_internal {
void SetWidestScaleForm(int widest) { gWidestForm.store(widest, std::memory_order_relaxed); }
}  // namespace window_internal

}  // namespace lvx
