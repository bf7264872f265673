#pragma once
// Helpers shared by the graphics tests: pixel access and ink bounding boxes.

#include <cstdint>
#include <vector>

#include "platform/graphics/graphics.h"

namespace lvx::test {

inline TARGB Pixel(const TGPBitmap& bmp, int x, int y) {
  TARGB c = 0;
  bmp.GetPixel(x, y, c);
  return c;
}

// Bounding box of pixels whose alpha exceeds threshold; Width 0 when none.
inline TGPRect InkBox(const TGPBitmap& bmp, uint8_t threshold = 0) {
  int x0 = INT32_MAX, y0 = INT32_MAX, x1 = -1, y1 = -1;
  for (int y = 0; y < int(bmp.GetHeight()); ++y)
    for (int x = 0; x < int(bmp.GetWidth()); ++x)
      if (AlphaOf(Pixel(bmp, x, y)) > threshold) {
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
      }
  if (x1 < 0) return TGPRect{0, 0, 0, 0};
  return TGPRect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

inline std::vector<TARGB> AllPixels(const TGPBitmap& bmp) {
  std::vector<TARGB> v;
  for (int y = 0; y < int(bmp.GetHeight()); ++y)
    for (int x = 0; x < int(bmp.GetWidth()); ++x) v.push_back(Pixel(bmp, x, y));
  return v;
}

}  // namespace lvx::test
