#include "tools/lvx/png_io.h"

#include <spng.h>

#include <cstdlib>
#include <memory>

namespace lvx::tool {

namespace {

struct TSpngFree {
  void operator()(spng_ctx* c) const { spng_ctx_free(c); }
};
using TSpng = std::unique_ptr<spng_ctx, TSpngFree>;

}  // namespace

bool DecodePngStraight(std::span<const uint8_t> png, int32_t maxSide, int32_t& width, int32_t& height,
                       std::vector<uint32_t>& argb) {
  TSpng ctx(spng_ctx_new(0));
  if (!ctx) return false;
  spng_set_image_limits(ctx.get(), static_cast<uint32_t>(maxSide), static_cast<uint32_t>(maxSide));
  spng_set_chunk_limits(ctx.get(), 1u << 20, 1u << 24);
  if (spng_set_png_buffer(ctx.get(), png.data(), png.size()) != 0) return false;
  spng_ihdr ihdr{};
  if (spng_get_ihdr(ctx.get(), &ihdr) != 0) return false;
  size_t size = 0;
  if (spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size) != 0) return false;
  std::vector<uint8_t> rgba(size);
  if (spng_decode_image(ctx.get(), rgba.data(), rgba.size(), SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) != 0) return false;
  width = static_cast<int32_t>(ihdr.width);
  height = static_cast<int32_t>(ihdr.height);
  argb.resize(static_cast<size_t>(width) * height);
  for (size_t i = 0; i < argb.size(); ++i) {
    const uint8_t* p = rgba.data() + 4 * i;
    argb[i] = (uint32_t{p[3]} << 24) | (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
  }
  return true;
}

std::vector<uint8_t> EncodePngStraight(const std::vector<uint32_t>& argb, int32_t width, int32_t height) {
  if (width <= 0 || height <= 0 || argb.size() != static_cast<size_t>(width) * height) return {};
  std::vector<uint8_t> rgba(argb.size() * 4);
  for (size_t i = 0; i < argb.size(); ++i) {
    rgba[4 * i] = static_cast<uint8_t>(argb[i] >> 16);
    rgba[4 * i + 1] = static_cast<uint8_t>(argb[i] >> 8);
    rgba[4 * i + 2] = static_cast<uint8_t>(argb[i]);
    rgba[4 * i + 3] = static_cast<uint8_t>(argb[i] >> 24);
  }
  TSpng ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!ctx) return {};
  spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{};
  ihdr.width = static_cast<uint32_t>(width);
  ihdr.height = static_cast<uint32_t>(height);
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  if (spng_set_ihdr(ctx.get(), &ihdr) != 0) return {};
  if (spng_encode_image(ctx.get(), rgba.data(), rgba.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) != 0) return {};
  size_t length = 0;
  int error = 0;
  void* buffer = spng_get_png_buffer(ctx.get(), &length, &error);
  if (!buffer || error != 0) return {};
  std::unique_ptr<void, decltype(&std::free)> owned(buffer, &std::free);
  const uint8_t* p = static_cast<const uint8_t*>(buffer);
  return std::vector<uint8_t>(p, p + length);
}

}  // namespace lvx::tool
