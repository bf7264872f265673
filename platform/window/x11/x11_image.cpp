// Pixels on their way to the server.

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cstring>

#include "platform/window/x11/x11_p.h"

namespace lvx::x11 {

namespace {

// The size of a put_image request before its data.
constexpr size_t kPutImageHeader = 24;
// Plain uploads go in requests of at most this size even when the server
// takes larger ones: the server can serve other clients (a compositor above
// all) between the bands of a large frame. The size is measured under Xvfb,
// where such bands cost about a third of what 1 MB bands do: the server
// enlarges a connection's input buffer for every request above 32 KB and
// frees it whenever the input runs empty, and below the C library's default
// mapping threshold (128 KB) that memory comes from its heap again instead of
// as fresh pages to fault in at every frame.
constexpr size_t kMaxBandBytes = (1u << 17) - 4096;

// x * a / 255, rounded; exact for all 8-bit x and a.
inline uint8_t Scale(uint32_t x, uint32_t a) {
  uint32_t t = x * a + 128;
  return static_cast<uint8_t>((t + (t >> 8)) >> 8);
}

#if defined(__SSE2__) && defined(__GNUC__)
#define LVX_X11_AVX2 1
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
void ScaleBytes(uint8_t* __restrict d, const uint8_t* __restrict s, size_t n, uint8_t a) {
  size_t i = 0;
#if defined(LVX_X11_AVX2)
  // A fading frame is scaled at every push; twice the width halves its cost.
  if (HasAvx2()) i = ScaleBytesAvx2(d, s, n, a);
#endif
#if defined(__SSE2__)
  // Sixteen bytes at a time in 16-bit lanes, the same arithmetic as Scale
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
  for (; i < n; ++i) d[i] = Scale(s[i], a);
}

}  // namespace

void CopyPixels(uint8_t* dst, const uint8_t* src, int32_t srcStride, int32_t width, int32_t rows, uint8_t opacity,
                bool msbFirst, size_t dstStride) {
  const size_t rowBytes = size_t(width) * 4;
  if (dstStride == 0) dstStride = rowBytes;
  // Rows that follow each other go in one copy: measured on these machines,
  // row-sized memcpy calls into a segment the server has just read from
  // another core cost about three times as much as one copy of the frame.
  if (!msbFirst && size_t(srcStride) == rowBytes && dstStride == rowBytes && rows > 1) {
    const size_t n = rowBytes * size_t(rows);
    if (opacity == 255)
      std::memcpy(dst, src, n);
    else
      ScaleBytes(dst, src, n, opacity);
    return;
  }
  for (int32_t y = 0; y < rows; ++y, src += srcStride, dst += dstStride) {
    if (!msbFirst) {
      if (opacity == 255)
        std::memcpy(dst, src, rowBytes);
      else
        ScaleBytes(dst, src, rowBytes, opacity);
      continue;
    }
    // B,G,R,A in memory; a server of the other byte order wants A,R,G,B.
    for (size_t x = 0; x < rowBytes; x += 4) {
      dst[x] = Scale(src[x + 3], opacity);
      dst[x + 1] = Scale(src[x + 2], opacity);
      dst[x + 2] = Scale(src[x + 1], opacity);
      dst[x + 3] = Scale(src[x], opacity);
    }
  }
}

bool PutImageBands(xcb_connection_t* conn, xcb_drawable_t drawable, xcb_gcontext_t gc, uint8_t depth,
                   const uint8_t* pixels, int32_t width, int32_t height) {
  const size_t rowBytes = size_t(width) * 4;
  // An oversized request closes the connection, so never send one.
  size_t maxRequest = size_t(xcb_get_maximum_request_length(conn)) * 4;
  size_t budget = std::min(maxRequest > kPutImageHeader ? maxRequest - kPutImageHeader : 0, kMaxBandBytes);
  int32_t bandRows = static_cast<int32_t>(std::min<size_t>(budget / rowBytes, size_t(height)));
  if (bandRows < 1) return false;
  for (int32_t y = 0; y < height; y += bandRows) {
    int32_t rows = std::min(bandRows, height - y);
    xcb_put_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, gc, static_cast<uint16_t>(width),
                  static_cast<uint16_t>(rows), 0, static_cast<int16_t>(y), 0, depth,
                  static_cast<uint32_t>(rowBytes * size_t(rows)), pixels + rowBytes * size_t(y));
  }
  return !xcb_connection_has_error(conn);
}

}  // namespace lvx::x11
