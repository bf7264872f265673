#pragma once
// Private to platform/codec: what the format files share.

#include "platform/codec/codec.h"
#include "platform/codec/pixels.h"

namespace lvx::codec {

// Worst-case decoded bytes per encoded byte of any supported format (deflate at
// its limit into 1-bit pixels widened to 32 bits); pictures under 4 MiB are
// always allowed. A header promising more than its file can hold fails before
// any allocation.
inline constexpr uint64_t kMaxExpansion = 33024;
inline constexpr uint64_t kFreeDecodedBytes = 4ull * 1024 * 1024;

// Charges bytes to the thread's open decode account; false, with the account
// marked as overdrawn, when they do not fit.
bool ChargeDecode(uint64_t bytes);

// One row of a view as straight bytes in the order R, G, B, A or B, G, R, A.
void StraightRgbaRow(const TPixelView& view, uint32_t y, uint8_t* out);
void StraightBgraRow(const TPixelView& view, uint32_t y, uint8_t* out);

}  // namespace lvx::codec
