#pragma once
// The example layer's place and colour, for its tests.

#include <cstdint>

#include "platform/graphics/graphics.h"

namespace lvx::test {

inline constexpr TARGB kClockColor = 0xFFFFD000;
// Where the clock's text goes in a splash of that width.
TGPRect ClockBox(int32_t SplashWidth);

}  // namespace lvx::test
