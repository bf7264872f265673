// PNG through libspng: the one place in the tree that calls it.

#include <spng.h>

#include <cstdlib>

#include "platform/codec/codec_p.h"

namespace lvx::codec {

namespace {

// Deleter that lets TSpngPtr free the context on each early return of the decoder and the encoder.
struct TSpngFree {
  void operator()(spng_ctx* c) const { spng_ctx_free(c); }
};
using TSpngPtr = std::unique_ptr<spng_ctx, TSpngFree>;

// Branch-free so that the compiler vectorises it; exact for alpha 0 and 255 too.
void RgbaRowToPremultiplied(const uint8_t* src, uint32_t* dst, uint32_t width) {
  for (uint32_t x = 0; x < width; ++x, src += 4) {
    // Alpha must be read first, because it scales the other three. For a red of 200 at alpha 128,
    // MulDiv255 computes t = 25728 and gives 100. Alpha 0 leaves t at 128, which shifts down to 0,
    // so the whole word becomes 0.
    const uint32_t a = src[3];
    dst[x] = (a << 24) | (MulDiv255(src[0], a) << 16) | (MulDiv255(src[1], a) << 8) | MulDiv255(src[2], a);
  }
}

// Only reorders the channels, from bytes R, G, B, A to a 0xAARRGGBB word. Colour under alpha 0
// survives here, while premultiplying loses it.
void RgbaRowToStraight(const uint8_t* src, uint32_t* dst, uint32_t width) {
  for (uint32_t x = 0; x < width; ++x, src += 4)
    dst[x] = (uint32_t(src[3]) << 24) | (uint32_t(src[0]) << 16) | (uint32_t(src[1]) << 8) | src[2];
}

bool SniffPng(std::span<const uint8_t> b) { return IsPng(b); }

}  // namespace

// Each path out sets out.Status. The pixels go to the caller only at the end, so a decode that
// fails halfway hands over no partly filled block.
void DecodePng(const uint8_t* data, size_t size, const TDecodeOptions& options, TDecoded& out) {
  TSpngPtr ctx(spng_ctx_new(0));
  if (!ctx) {
    out.Status = TCodecStatus::OutOfMemory;
    return;
  }
  // The limits have to be in place before the header is read, since libspng checks the image's
  // size against them while parsing it.
  spng_set_image_limits(ctx.get(), options.PngMaxSide, options.PngMaxSide);
  spng_set_chunk_limits(ctx.get(), options.PngChunkLimit, options.PngChunkCacheLimit);
  // A bad checksum in a critical chunk stays an error; only ancillary chunks are dropped.
  if (options.PngDropBadAncillary) spng_set_crc_action(ctx.get(), SPNG_CRC_ERROR, SPNG_CRC_DISCARD);
  if (spng_set_png_buffer(ctx.get(), data, size) != 0) {
    out.Status = TCodecStatus::BadData;
    return;
  }
  spng_ihdr ihdr{};
  if (spng_get_ihdr(ctx.get(), &ihdr) != 0) {
    out.Status = TCodecStatus::BadData;
    return;
  }
  // False leaves the block uncleared, which holds because both branches below write each row in
  // full or return without publishing it. The encoded size feeds the expansion limit in Allocate.
  TPixels pixels = TPixels::Allocate(ihdr.width, ihdr.height, size, out.Status, false);
  if (!pixels) return;
  const bool premultiply = options.Alpha == TAlpha::Premultiplied;
  // A plain branch rather than a function pointer, so that both stay inlined.
  auto toWords = [premultiply](const uint8_t* src, uint32_t* dst, uint32_t width) {
    if (premultiply)
      RgbaRowToPremultiplied(src, dst, width);
    else
      RgbaRowToStraight(src, dst, width);
  };

  const uint32_t width = ihdr.width;
  std::vector<uint8_t> row(size_t(width) * 4);
  // Only a file without interlacing yields finished rows from top to bottom. An interlaced one
  // spreads a row over several passes, so it is decoded whole first.
  if (ihdr.interlace_method == SPNG_INTERLACE_NONE) {
    // Row by row straight into the pixels, while each row is still in cache.
    if (spng_decode_image(ctx.get(), nullptr, 0, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE) != 0) {
      out.Status = TCodecStatus::BadData;
      return;
    }
    for (uint32_t y = 0; y < ihdr.height; ++y) {
      const int rc = spng_decode_row(ctx.get(), row.data(), row.size());
      // libspng reports the end of the image together with the last row, so SPNG_EOI counts as
      // success there and as a failure earlier. With a height of 3, rows 0 and 1 must return 0 and
      // row 2 may return either.
      if (rc != 0 && !(rc == SPNG_EOI && y + 1 == ihdr.height)) {
        out.Status = TCodecStatus::BadData;
        return;
      }
      toWords(row.data(), pixels.Row(y), width);
    }
  } else {
    // This path holds the whole RGBA image and the pixel block in memory at once.
    size_t len = 0;
    if (spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &len) != 0) {
      out.Status = TCodecStatus::BadData;
      return;
    }
    std::vector<uint8_t> image(len);
    if (spng_decode_image(ctx.get(), image.data(), image.size(), SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) != 0) {
      out.Status = TCodecStatus::BadData;
      return;
    }
    for (uint32_t y = 0; y < ihdr.height; ++y) toWords(image.data() + size_t(y) * width * 4, pixels.Row(y), width);
  }

  // The resolution is optional: without a usable pHYs chunk the decode still succeeds and the DPI
  // fields keep their values. Unit 1 means pixels per metre; any other unit gives no absolute
  // size.
  spng_phys phys{};
  if (spng_get_phys(ctx.get(), &phys) == 0 && phys.unit_specifier == 1 && phys.ppu_x > 0 && phys.ppu_y > 0) {
    out.DpiX = DpiFromPixelsPerMetre(phys.ppu_x);
    out.DpiY = DpiFromPixelsPerMetre(phys.ppu_y);
  }
  out.Pixels = std::move(pixels);
  out.Status = TCodecStatus::Ok;
}

bool EncodePng(const TPixelView& pixels, const TEncodeOptions& options, std::vector<uint8_t>& bytes) {
  // Cleared before the checks, so a false return from them leaves no bytes of an earlier call
  // behind.
  bytes.clear();
  const uint32_t width = pixels.Width, height = pixels.Height;
  if (width == 0 || height == 0 || !pixels.Data) return false;

  TSpngPtr ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!ctx) return false;
  // libspng grows the output buffer itself; it is fetched after the last row.
  spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  // A negative level keeps the library's default.
  if (options.Level >= 0) spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, options.Level);
  if (options.Unfiltered) spng_set_option(ctx.get(), SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_NONE);
  spng_ihdr ihdr{};
  ihdr.width = width;
  ihdr.height = height;
  // Output is 8-bit RGBA whatever the source layout, which is why a row is exactly width * 4 bytes
  // below.
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  if (spng_set_ihdr(ctx.get(), &ihdr) != 0) return false;
  const uint32_t ppmX = PixelsPerMetreFromDpi(options.DpiX), ppmY = PixelsPerMetreFromDpi(options.DpiY);
  // A zero from either axis means it can't be stored, and then the chunk is left out altogether.
  // 96 DPI gives 3780 pixels per metre.
  if (ppmX && ppmY) {
    spng_phys phys{ppmX, ppmY, 1};
    if (spng_set_phys(ctx.get(), &phys) != 0) return false;
  }
  if (spng_encode_image(ctx.get(), nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE) != 0)
    return false;
  std::vector<uint8_t> row(size_t(width) * 4);
  for (uint32_t y = 0; y < height; ++y) {
    // Points at the scratch row unless the source is already RGBA; those rows are passed on
    // without a copy.
    const uint8_t* rgba = row.data();
    if (pixels.Layout == TLayout::Rgba)
      rgba = static_cast<const uint8_t*>(pixels.Data) + pixels.Stride * y;  // already in the encoder's order
    else
      StraightRgbaRow(pixels, y, row.data());
    const int rc = spng_encode_row(ctx.get(), rgba, row.size());
    if (rc != 0 && !(rc == SPNG_EOI && y + 1 == height)) return false;
  }
  size_t len = 0;
  int error = 0;
  // The caller owns the buffer that libspng returns and must release it with free, hence the
  // deleter.
  std::unique_ptr<void, decltype(&std::free)> buffer(spng_get_png_buffer(ctx.get(), &len, &error), &std::free);
  if (!buffer || error != 0) return false;
  const uint8_t* b = static_cast<const uint8_t*>(buffer.get());
  bytes.assign(b, b + len);
  return true;
}

// A const object at namespace scope has internal linkage by default; extern lets table.cpp refer
// to this one.
extern const TFormat kPngFormat{"PNG", "png", &SniffPng, &DecodePng, &EncodePng};

}  // namespace lvx::codec
