// PNG through libspng, and the helpers every codec shares.

#include <spng.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/graphics/codec_p.h"
#include "platform/graphics/image.h"

namespace lvx::codec {

namespace {

// Entry (a << 8) | p holds p * 255 / a rounded to nearest: a = 128, p = 64 gives (16320 + 64) /
// 128 = 128. A colour above its alpha is clamped to 255. The row for alpha 0 is skipped, which
// avoids dividing by zero, and stays zero.
std::array<uint8_t, 65536> MakeUnpremultiplyTable() {
  std::array<uint8_t, 65536> t{};
  for (uint32_t a = 1; a < 256; ++a)
    for (uint32_t p = 0; p < 256; ++p) {
      const uint32_t v = (p * 255 + a / 2) / a;
      t[(a << 8) | p] = uint8_t(v > 255 ? 255 : v);
    }
  return t;
}

struct TSpngFree {
  void operator()(spng_ctx* c) const { spng_ctx_free(c); }
};
using TSpngPtr = std::unique_ptr<spng_ctx, TSpngFree>;

// Chunks other than the image data: none of ours need more than a few KiB, but
// text and profile chunks of real files run larger.
constexpr size_t kPngChunkLimit = 8u * 1024 * 1024;
constexpr size_t kPngChunkCacheLimit = 32u * 1024 * 1024;

// Branch-free so that the compiler vectorises it; exact for alpha 0 and 255 too.
void RgbaRowToSurface(const uint8_t* src, uint32_t* dst, uint32_t width) {
  for (uint32_t x = 0; x < width; ++x, src += 4) {
    const uint32_t a = src[3];
    // The source bytes are R, G, B, A; building the word by shifts puts alpha in the top bits on
    // any host, as ARGB32 expects.
    dst[x] = (a << 24) | (MulDiv255(src[0], a) << 16) | (MulDiv255(src[1], a) << 8) | MulDiv255(src[2], a);
  }
}

const cairo_user_data_key_t kPixelsKey{};

}  // namespace

const uint8_t* UnpremultiplyTable() {
  static const std::array<uint8_t, 65536> table = MakeUnpremultiplyTable();
  return table.data();
}

// Returns null with the reason in status, which is left alone on success. With zeroed false the
// pixels are uninitialised, so the caller has to write every one.
TSurfacePtr NewSurface(uint32_t width, uint32_t height, size_t encodedSize, TStatus& status, bool zeroed) {
  if (width == 0 || height == 0) {
    status = TStatus::InvalidParameter;
    return nullptr;
  }
  // Widened before multiplying: 40000 x 40000 x 4 is 6.4 billion, more than 32 bits hold. Past a
  // fixed free amount, the bytes allowed grow with the encoded size, so a tiny file cannot claim a
  // huge picture.
  const uint64_t bytes = uint64_t(width) * height * 4;
  if (width > kMaxImageDimension || height > kMaxImageDimension || bytes > kMaxImageBytes ||
      bytes > kFreeDecodedBytes + uint64_t(encodedSize) * kMaxExpansion) {
    status = TStatus::ValueOverflow;
    return nullptr;
  }
  if (!ChargeDecode(bytes)) {
    status = TStatus::OutOfMemory;
    return nullptr;
  }
  if (zeroed) {
    TSurfacePtr s(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(width), int(height)));
    if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS) {
      status = TStatus::OutOfMemory;
      return nullptr;
    }
    cairo_surface_flush(s.get());
    return s;
  }
  // A decoder that writes every pixel saves clearing them first.
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, int(width));
  auto* pixels = static_cast<unsigned char*>(std::malloc(size_t(stride) * height));
  if (!pixels) {
    status = TStatus::OutOfMemory;
    return nullptr;
  }
  TSurfacePtr s(cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, int(width), int(height), stride));
  if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_set_user_data(s.get(), &kPixelsKey, pixels, std::free) != CAIRO_STATUS_SUCCESS) {
    // The callback was not registered, so the block is still ours to free.
    std::free(pixels);
    status = TStatus::OutOfMemory;
    return nullptr;
  }
  return s;
}

float DpiFromPixelsPerMetre(uint32_t ppm) {
  if (ppm == 0 || ppm > uint32_t(INT32_MAX)) return 96.0f;
  const double dpi = ppm * 0.0254;
  const double whole = std::round(dpi);
  // A whole dpi is preferred when it converts back to the same ppm: 3780 is 96.012 dpi, and 96
  // gives 3780 again, so 96 is returned. 3000 is 76.2 dpi, but 76 gives 2992, so the fraction is
  // kept.
  if (whole >= 1 && PixelsPerMetreFromDpi(float(whole)) == ppm) return float(whole);
  return float(dpi);
}

uint32_t PixelsPerMetreFromDpi(float dpi) {
  // Written this way round so that NaN is refused too; 0 means there is no resolution to store.
  if (!(dpi > 0)) return 0;
  // PNG and BMP store at most 2^31 - 1; a resolution beyond that is not written.
  const double ppm = std::round(double(dpi) / 0.0254);
  return ppm > double(INT32_MAX) ? 0 : uint32_t(ppm);
}

// Hands over the surface only at the very end, so an early return leaves just a status. The limits
// and the checksum rule are set first because they govern how chunks are read.
void DecodePng(const uint8_t* data, size_t size, TDecoded& out) {
  TSpngPtr ctx(spng_ctx_new(0));
  if (!ctx) {
    out.Status = TStatus::OutOfMemory;
    return;
  }
  spng_set_image_limits(ctx.get(), kMaxImageDimension, kMaxImageDimension);
  spng_set_chunk_limits(ctx.get(), kPngChunkLimit, kPngChunkCacheLimit);
  // Ancillary chunks with a bad checksum are dropped rather than failing the image.
  spng_set_crc_action(ctx.get(), SPNG_CRC_ERROR, SPNG_CRC_DISCARD);
  if (spng_set_png_buffer(ctx.get(), data, size) != 0) {
    out.Status = TStatus::InvalidParameter;
    return;
  }
  spng_ihdr ihdr{};
  if (spng_get_ihdr(ctx.get(), &ihdr) != 0) {
    out.Status = TStatus::InvalidParameter;
    return;
  }
  // The header alone decides the size, so an oversized picture is turned away before any pixel is
  // decoded. Both branches below write every row, hence no clearing.
  TSurfacePtr surface = NewSurface(ihdr.width, ihdr.height, size, out.Status, false);
  if (!surface) return;

  const uint32_t width = ihdr.width;
  std::vector<uint8_t> row(size_t(width) * 4);
  if (ihdr.interlace_method == SPNG_INTERLACE_NONE) {
    // Row by row straight into the surface, while each row is still in cache.
    if (spng_decode_image(ctx.get(), nullptr, 0, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE) != 0) {
      out.Status = TStatus::InvalidParameter;
      return;
    }
    for (uint32_t y = 0; y < ihdr.height; ++y) {
      const int rc = spng_decode_row(ctx.get(), row.data(), row.size());
      // libspng reports the end of the image along with the last row; on an earlier row that
      // counts as an error.
      if (rc != 0 && !(rc == SPNG_EOI && y + 1 == ihdr.height)) {
        out.Status = TStatus::InvalidParameter;
        return;
      }
      RgbaRowToSurface(row.data(), SurfaceRow(surface.get(), y), width);
    }
  } else {
    size_t len = 0;
    if (spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &len) != 0) {
      out.Status = TStatus::InvalidParameter;
      return;
    }
    // Interlaced rows arrive in several passes, so the picture is decoded whole into a second
    // buffer and then premultiplied row by row.
    std::vector<uint8_t> image(len);
    if (spng_decode_image(ctx.get(), image.data(), image.size(), SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) != 0) {
      out.Status = TStatus::InvalidParameter;
      return;
    }
    for (uint32_t y = 0; y < ihdr.height; ++y)
      RgbaRowToSurface(image.data() + size_t(y) * width * 4, SurfaceRow(surface.get(), y), width);
  }
  cairo_surface_mark_dirty(surface.get());

  spng_phys phys{};
  // Unit 1 is the metre. With any other unit, or a zero, out keeps the resolution it came with.
  if (spng_get_phys(ctx.get(), &phys) == 0 && phys.unit_specifier == 1 && phys.ppu_x > 0 && phys.ppu_y > 0) {
    out.DpiX = DpiFromPixelsPerMetre(phys.ppu_x);
    out.DpiY = DpiFromPixelsPerMetre(phys.ppu_y);
  }
  out.Surface = std::move(surface);
  out.Status = TStatus::Ok;
}

bool EncodePngBytes(cairo_surface_t* surface, float dpiX, float dpiY, std::vector<uint8_t>& bytes) {
  bytes.clear();
  cairo_surface_flush(surface);
  const uint32_t width = uint32_t(cairo_image_surface_get_width(surface));
  const uint32_t height = uint32_t(cairo_image_surface_get_height(surface));
  if (width == 0 || height == 0) return false;

  TSpngPtr ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!ctx) return false;
  spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, kPngCompressionLevel);
  spng_ihdr ihdr{};
  ihdr.width = width;
  ihdr.height = height;
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  if (spng_set_ihdr(ctx.get(), &ihdr) != 0) return false;
  const uint32_t ppmX = PixelsPerMetreFromDpi(dpiX), ppmY = PixelsPerMetreFromDpi(dpiY);
  // The chunk holds both directions together, so one alone is not written. It precedes the image
  // data and must be set before encoding starts.
  if (ppmX && ppmY) {
    spng_phys phys{ppmX, ppmY, 1};
    if (spng_set_phys(ctx.get(), &phys) != 0) return false;
  }
  // This only starts the encoder; SPNG_FMT_PNG means the rows follow in the header's own format,
  // 8-bit RGBA.
  if (spng_encode_image(ctx.get(), nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE) != 0)
    return false;
  std::vector<uint8_t> row(size_t(width) * 4);
  for (uint32_t y = 0; y < height; ++y) {
    const uint32_t* src = SurfaceRow(surface, y);
    uint8_t* d = row.data();
    for (uint32_t x = 0; x < width; ++x, d += 4) {
      uint8_t bgra[4];
      // PNG stores straight alpha, so the premultiplication is undone, and then blue and red
      // change places.
      ToStraightBGRA(src[x], bgra);
      d[0] = bgra[2];
      d[1] = bgra[1];
      d[2] = bgra[0];
      d[3] = bgra[3];
    }
    const int rc = spng_encode_row(ctx.get(), row.data(), row.size());
    if (rc != 0 && !(rc == SPNG_EOI && y + 1 == height)) return false;
  }
  size_t len = 0;
  int error = 0;
  void* buffer = spng_get_png_buffer(ctx.get(), &len, &error);
  if (!buffer || error != 0) {
    free(buffer);
    return false;
  }
  const uint8_t* b = static_cast<const uint8_t*>(buffer);
  // libspng hands the buffer over to the caller, so it is copied and then freed here.
  bytes.assign(b, b + len);
  free(buffer);
  return true;
}

// Picks the decoder by the leading bytes alone. Each length is tested before the bytes are read,
// so short or empty input falls through to UnknownImageFormat. The signatures differ in their
// first byte, so the order of the tests does not change the result.
void DecodeAny(const uint8_t* data, size_t size, TDecoded& out) {
  static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (size >= 8 && std::memcmp(data, kPng, 8) == 0) return DecodePng(data, size, out);
  if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return DecodeJpeg(data, size, out);
  if (size >= 6 && (std::memcmp(data, "GIF87a", 6) == 0 || std::memcmp(data, "GIF89a", 6) == 0))
    return DecodeGif(data, size, out);
  if (size >= 2 && data[0] == 'B' && data[1] == 'M') return DecodeBmp(data, size, out);
  if (size >= 4 && data[0] == 0 && data[1] == 0 && (data[2] == 1 || data[2] == 2) && data[3] == 0)
    return DecodeIco(data, size, out);
  out.Status = TStatus::UnknownImageFormat;
}

}  // namespace lvx::codec
