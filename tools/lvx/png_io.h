#pragma once
// PNG for cursor frames, in straight alpha. Cursor files keep straight
// colours; taking them through the graphics layer's premultiplied bitmaps
// would round colours under translucent alpha, and a cursor taken apart and
// rebuilt would no longer be the same. Pure functions; any thread.

#include <cstdint>
#include <span>
#include <vector>

namespace lvx::tool {

// Decodes a PNG into width * height values 0xAARRGGBB (straight alpha), rows
// top-down. False when the bytes are no PNG it can decode or the picture is
// larger than maxSide on either axis.
bool DecodePngStraight(std::span<const uint8_t> png, int32_t maxSide, int32_t& width, int32_t& height,
                       std::vector<uint32_t>& argb);

// Encodes width * height values 0xAARRGGBB (straight alpha) as a PNG; empty on failure.
std::vector<uint8_t> EncodePngStraight(const std::vector<uint32_t>& argb, int32_t width, int32_t height);

}  // namespace lvx::tool
