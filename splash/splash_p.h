#pragma once
// Helpers shared by the splash's translation units.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/graphics/graphics.h"

namespace lvx {

// More sections than this could never be told apart on any screen; the cap keeps
// a hostile splash file from making the splash allocate gigabytes of colours.
inline constexpr int32_t kMaxBarSections = 1 << 20;

// Rounds to the nearest integer, halves to even (the rounding of the bar and the
// icons). std::remainder rounds its quotient that way whatever the floating-point
// environment's rounding mode is.
inline double RoundHalfEven(double v) { return std::isfinite(v) ? v - std::remainder(v, 1.0) : v; }

// Brings a 64-bit coordinate into the 32-bit range of the drawing rectangles, so
// that boxes near the ends of that range never overflow when offsets are added.
inline int32_t SaturateI32(int64_t v) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

inline TGPRect SaturatedRect(int64_t x, int64_t y, int64_t width, int64_t height) {
  return TGPRect{SaturateI32(x), SaturateI32(y), SaturateI32(width), SaturateI32(height)};
}

// The colour-fade matrix of the icon layer for progress p: the greyscale matrix at
// 0, the identity from 1 on. It is made for each frame rather than kept in one
// program-wide matrix, so two splashes drawing at once never share it.
TColorMatrix IconColorFadeMatrix(double p);

}  // namespace lvx
