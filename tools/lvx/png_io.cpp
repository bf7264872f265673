/*
 * Converts between PNG bytes and vectors of straight-alpha pixels through the codec library, with
 * no state kept between calls. Both functions copy results out of local objects, and failure shows
 * as false or an empty vector.
 */
#include "tools/lvx/png_io.h"

#include "platform/codec/codec.h"

namespace lvx::tool {

bool DecodePngStraight(std::span<const uint8_t> png, int32_t maxSide, int32_t& width, int32_t& height,
                       std::vector<uint32_t>& argb) {
  codec::TDecodeOptions options;
  options.Alpha = codec::TAlpha::Straight;
  options.PngMaxSide = static_cast<uint32_t>(maxSide);
  options.PngChunkLimit = 1u << 20;
  options.PngChunkCacheLimit = 1u << 24;
  options.PngDropBadAncillary = false;
  codec::TDecoded decoded;
  codec::DecodePng(png.data(), png.size(), options, decoded);
  // The outputs are written only after this check, so a failed decode leaves the caller's width,
  // height and argb as they were.
  if (decoded.Status != codec::TCodecStatus::Ok) return false;
  const codec::TPixels& p = decoded.Pixels;
  width = static_cast<int32_t>(p.Width());
  height = static_cast<int32_t>(p.Height());
  argb.assign(p.Data(), p.Data() + size_t(p.Width()) * p.Height());
  return true;
}

std::vector<uint8_t> EncodePngStraight(const std::vector<uint32_t>& argb, int32_t width, int32_t height) {
  // Signs are tested before the casts, because a negative side would turn into a huge unsigned
  // one.
  if (width <= 0 || height <= 0 || argb.size() != static_cast<size_t>(width) * height) return {};
  const codec::TPixelView view{argb.data(), static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                               static_cast<size_t>(width) * 4, codec::TLayout::StraightArgb};
  std::vector<uint8_t> bytes;
  if (!codec::EncodePng(view, codec::TEncodeOptions{}, bytes)) return {};
  return bytes;
}

}  // namespace lvx::tool
