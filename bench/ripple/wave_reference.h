#pragma once
// The water recurrence translated line by line, without any care for speed:
// heights in nested vectors indexed [x][y], every neighbour looked up with a
// bounds test, pixels reached through 32-bit ARGB locks of both bitmaps. The
// benchmark measures TWave against it, and the differential test demands
// identical heights and pixels from both.
//
// Heights stay far from the 32-bit limits in both uses, so plain int arithmetic
// is exact here.

#include <cstdint>
#include <vector>

#include "platform/graphics/graphics.h"

namespace lvx::reference {

class TReferenceWave {
 public:
  // The bitmaps stay the caller's.
  TReferenceWave(TGPBitmap* Source, TGPBitmap* Dest) : FSourceBitmap(Source), FDestBitmap(Dest) {}

  int32_t Width() const { return static_cast<int32_t>(FSourceBitmap->GetWidth()); }
  int32_t Height() const { return static_cast<int32_t>(FSourceBitmap->GetHeight()); }
  uint8_t Step() const { return FStep; }
  int32_t HeightAt(uint8_t Buffer, int32_t x, int32_t y) const { return FZ[Buffer][x][y]; }

  void Init() {
    for (auto& z : FZ) {
      z.resize(Width());
      for (auto& column : z) column.assign(Height(), 0);
    }
    FStep = 0;
  }

  void CalcStep() {
    FStep = FStep + 1;
    if (FStep >= 2) FStep = 0;
    const int c = FStep, p = 1 - FStep;
    for (int32_t x = 0; x < Width(); ++x)
      for (int32_t y = 0; y < Height(); ++y) {
        const int32_t s = Z(c, x - 1, y - 1) + Z(c, x, y - 1) + Z(c, x + 1, y - 1) + Z(c, x + 1, y) +
                          Z(c, x + 1, y + 1) + Z(c, x, y + 1) + Z(c, x - 1, y + 1) + Z(c, x - 1, y);
        const int32_t a = s / 4 - FZ[p][x][y];
        FZ[p][x][y] = a - a / 8;
      }
  }

  void ApplyMaskToBmp() {
    const int32_t w = Width(), h = Height();
    const TGPRect all{0, 0, w, h};
    TBitmapData dest, source;
    if (FDestBitmap->LockBits(all, ImageLockModeRead | ImageLockModeWrite, PixelFormat32bppARGB, dest) != TStatus::Ok)
      return;
    if (FSourceBitmap->LockBits(all, ImageLockModeRead | ImageLockModeWrite, PixelFormat32bppARGB, source) !=
        TStatus::Ok) {
      FDestBitmap->UnlockBits(dest);
      return;
    }
    const int c = FStep;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        const int32_t height = FZ[c][x][y];
        const int32_t right = x < w - 1 ? FZ[c][x + 1][y] : 0;
        const int32_t up = y > 0 ? FZ[c][x][y - 1] : 0;
        const int32_t sx = x + (height - right) / 8;
        const int32_t sy = y + (height - up) / 8;
        uint8_t* d = dest.Scan0 + y * dest.Stride + x * 4;
        const uint8_t* s = 0 <= sx && sx < w && 0 <= sy && sy < h ? source.Scan0 + sy * source.Stride + sx * 4
                                                                  : source.Scan0 + y * source.Stride + x * 4;
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
      }
    FDestBitmap->UnlockBits(dest);
    FSourceBitmap->UnlockBits(source);
  }

  void HeightBlob(int32_t x, int32_t y, int32_t Power, int32_t Radius) {
    const int32_t half = Radius / 2;
    for (int32_t i = x - half; i <= x + half; ++i)
      for (int32_t j = y - half; j <= y + half; ++j)
        if (0 <= i && i < Width() && 0 <= j && j < Height()) FZ[FStep][i][j] = Power;
  }

 private:
  int32_t Z(int buffer, int32_t x, int32_t y) const {
    if (x < 0 || y < 0 || x >= Width() || y >= Height()) return 0;
    return FZ[buffer][x][y];
  }

  TGPBitmap* FSourceBitmap;
  TGPBitmap* FDestBitmap;
  std::vector<std::vector<int32_t>> FZ[2];
  uint8_t FStep = 0;
};

}  // namespace lvx::reference
