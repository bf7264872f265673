#pragma once
// Private to platform/graphics: the decoders' and encoders' common ground.
//
// Every decoder works on the whole encoded file in memory and produces a cairo
// ARGB32 surface (premultiplied). Decoders keep no shared state, so any thread
// may run them.

#include <cairo.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/graphics/types.h"

namespace lvx::codec {

struct TSurfaceFree {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using TSurfacePtr = std::unique_ptr<cairo_surface_t, TSurfaceFree>;

struct TDecoded {
  TStatus Status = TStatus::Ok;
  TSurfacePtr Surface;
  float DpiX = 96.0f;
  float DpiY = 96.0f;
};

// Worst-case decoded bytes per encoded byte of any supported format (deflate at
// its limit into 1-bit pixels widened to 32 bits); pictures under 4 MiB are
// always allowed. A header promising more than its file can hold fails before
// any allocation.
inline constexpr uint64_t kMaxExpansion = 33024;
inline constexpr uint64_t kFreeDecodedBytes = 4ull * 1024 * 1024;

// A surface of width x height after the limits have been checked against the
// encoded size; null with status set when a limit is passed or memory runs out.
// Its pixels are zero when zeroed is set, and undefined otherwise (for decoders
// that write every pixel).
// Charges bytes to the thread's open decode account (see TDecodeAccount);
// false, with the account marked as overdrawn, when they do not fit.
bool ChargeDecode(uint64_t bytes);

TSurfacePtr NewSurface(uint32_t width, uint32_t height, size_t encodedSize, TStatus& status, bool zeroed = true);

inline uint32_t* SurfaceRow(cairo_surface_t* s, uint32_t y) {
  return reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s) +
                                     static_cast<size_t>(cairo_image_surface_get_stride(s)) * y);
}

// round(c * a / 255), exact for all bytes.
inline uint32_t MulDiv255(uint32_t c, uint32_t a) {
  const uint32_t t = c * a + 128;
  return (t + (t >> 8)) >> 8;
}

// A straight pixel as a premultiplied cairo word.
inline uint32_t Premultiply(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
  if (a == 255) return 0xFF000000u | (r << 16) | (g << 8) | b;
  if (a == 0) return 0;
  return (a << 24) | (MulDiv255(r, a) << 16) | (MulDiv255(g, a) << 8) | MulDiv255(b, a);
}

// round(p * 255 / a) for premultiplied p <= a, by table (a = 0 gives 0).
const uint8_t* UnpremultiplyTable();
inline uint32_t Unpremultiply(uint32_t p, uint32_t a) { return UnpremultiplyTable()[(a << 8) | p]; }

// A premultiplied word as straight bytes B, G, R, A.
inline void ToStraightBGRA(uint32_t px, uint8_t* out) {
  const uint32_t a = px >> 24;
  if (a == 255) {
    out[0] = uint8_t(px);
    out[1] = uint8_t(px >> 8);
    out[2] = uint8_t(px >> 16);
    out[3] = 255;
    return;
  }
  const uint8_t* t = UnpremultiplyTable() + (a << 8);
  out[0] = t[px & 0xFF];
  out[1] = t[(px >> 8) & 0xFF];
  out[2] = t[(px >> 16) & 0xFF];
  out[3] = uint8_t(a);
}

// Pixels per metre to dpi, snapped to a whole dpi when that whole dpi stores as
// the same pixels-per-metre value (so 3780 reads back as exactly 96).
float DpiFromPixelsPerMetre(uint32_t ppm);
uint32_t PixelsPerMetreFromDpi(float dpi);

void DecodePng(const uint8_t* data, size_t size, TDecoded& out);
void DecodeJpeg(const uint8_t* data, size_t size, TDecoded& out);
void DecodeGif(const uint8_t* data, size_t size, TDecoded& out);
void DecodeBmp(const uint8_t* data, size_t size, TDecoded& out);
void DecodeIco(const uint8_t* data, size_t size, TDecoded& out);
// By signature; UnknownImageFormat when none matches.
void DecodeAny(const uint8_t* data, size_t size, TDecoded& out);

// The zlib level of every PNG the library writes (see EncodePngBytes).
inline constexpr int kPngCompressionLevel = 6;

// Whole files in memory; false (and bytes empty) on failure.
bool EncodePngBytes(cairo_surface_t* surface, float dpiX, float dpiY, std::vector<uint8_t>& bytes);
bool EncodeBmpBytes(cairo_surface_t* surface, float dpiX, float dpiY, std::vector<uint8_t>& bytes);

}  // namespace lvx::codec
