#pragma once
// The pictures the description harness serves from memory, and the set-up
// both harnesses share. Names other than these are pictures that cannot be read.

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "platform/core/core.h"
#include "platform/graphics/graphics.h"
#include "platform/window/window_p.h"

namespace lvx::fuzz {

inline std::vector<uint8_t> PatternPng(int32_t w, int32_t h, uint32_t seed) {
  TGPBitmap b(w, h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) b.SetPixel(x, y, (seed * 2654435761u) ^ static_cast<uint32_t>(x * 977 + y * 131));
  TMemoryStream m;
  EncodePng(b, m);
  return m.TakeBytes();
}

struct TSetup {
  TSetup() {
    setenv("LVX_DISPLAY", "headless", 1);
    SelectDisplay(TDisplayKind::Headless);
    SetMessageBoxHandler([](const TMessageBoxRequest&) { return IDOK; });
    Pictures["a.png"] = PatternPng(4, 4, 1);
    Pictures["b.png"] = PatternPng(3, 5, 2);
    Pictures["bg.png"] = PatternPng(16, 12, 3);
    Pictures["bad.png"] = {0x89, 'P', 'N', 'G', 0, 1, 2, 3};
  }
  TGraphicsStartup Graphics;
  std::map<std::string, std::vector<uint8_t>> Pictures;
};

}  // namespace lvx::fuzz
