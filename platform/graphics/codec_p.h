#pragma once
// Private to platform/graphics: pictures decoded and encoded through the codec
// table (platform/codec), held as cairo ARGB32 surfaces.

#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/codec/codec.h"
#include "platform/codec/pixels.h"
#include "platform/graphics/types.h"

namespace lvx::codec {

struct TSurfaceFree {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using TSurfacePtr = std::unique_ptr<cairo_surface_t, TSurfaceFree>;

inline uint32_t* SurfaceRow(cairo_surface_t* s, uint32_t y) {
  return reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s) +
                                     static_cast<size_t>(cairo_image_surface_get_stride(s)) * y);
}

struct TDecodedSurface {
  TStatus Status = TStatus::Ok;
  TSurfacePtr Surface;
  float DpiX = 96.0f;
  float DpiY = 96.0f;
};

// Decodes by sniffing into a premultiplied surface that owns the decoded block.
void DecodeSurface(const uint8_t* data, size_t size, TDecodedSurface& out);

// The zlib level of every PNG the library writes (see EncodeSurface).
inline constexpr int kPngCompressionLevel = 6;

// The whole file in memory in the named format ("PNG", "BMP"); false (and
// bytes empty) on failure.
bool EncodeSurface(cairo_surface_t* surface, std::string_view format, float dpiX, float dpiY,
                   std::vector<uint8_t>& bytes);

}  // namespace lvx::codec
