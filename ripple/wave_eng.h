#pragma once
// TWave: a water surface over a picture. The surface is a grid of integer
// heights, one cell per pixel of the source picture, stepped with the classic
// two-buffer ripple recurrence and rendered by refraction: each destination
// pixel takes the colour of the source pixel shifted by the local slope.
//
// The recurrence, for the cell (x, y), with c the current buffer and p the other:
//   S = sum of the eight neighbours in c (a neighbour outside the grid is 0)
//   A = S / 4 - p[x][y];   p[x][y] = A - A / 8
// and the refraction of pixel (x, y), hR the right and hU the upper neighbour
// (0 outside the grid):
//   sx = x + (h - hR) / 8;   sy = y + (h - hU) / 8
// with the source pixel (sx, sy) when it lies in the picture and (x, y) itself
// otherwise. Divisions truncate toward zero. Heights are 32-bit and wrap on
// overflow, as unchecked 32-bit integer arithmetic does; no step is undefined
// for any input.
//
// Layout. Each buffer is one row-major array of (W + 2) x (H + 2) cells: the
// grid surrounded by a frame of zeros that nothing ever writes. The frame is the
// "outside counts as 0" of both formulas, so the inner loops run over plain
// memory without bounds checks. Both buffers are made by Init and never
// reallocated afterwards; a frame allocates nothing.
//
// Pixels. Bitmaps keep premultiplied pixels. Rendering gives exactly what
// copying the straight blue, green and red bytes under a 32-bit ARGB lock would
// give: the source colour, unpremultiplied at the source pixel's alpha and
// premultiplied again at the destination pixel's own alpha, which is kept. (A
// plain copy of premultiplied bytes would be wrong wherever the two alphas
// differ.) Two opaque pixels are copied as they are, which is the same thing.
// The source is only read.
//
// Threads: a wave has no lock; one thread at a time may use it (in a pool
// splash, the splash thread under the event sink's lock).

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/graphics/graphics.h"

namespace lvx {

class TWave {
 public:
  // An empty wave: no buffers, step 0, no bitmaps.
  TWave() = default;
  TWave(const TWave&) = delete;
  TWave& operator=(const TWave&) = delete;
  // Frees the source bitmap, then the destination bitmap, then the buffers.
  ~TWave();

  // The undisturbed picture and the picture that receives the water. The wave
  // owns both from the moment they are set; setting one frees the one it held.
  TGPBitmap* SourceBitmap() const { return FSourceBitmap.get(); }
  void SetSourceBitmap(std::unique_ptr<TGPBitmap> Value) { FSourceBitmap = std::move(Value); }
  TGPBitmap* DestBitmap() const { return FDestBitmap.get(); }
  void SetDestBitmap(std::unique_ptr<TGPBitmap> Value) { FDestBitmap = std::move(Value); }

  // The source bitmap's size in pixels, asked of it on each call; 0 without one.
  int32_t Width() const;
  int32_t Height() const;

  // Sizes both buffers to the source bitmap's size, sets every height to 0 (the
  // still surface) and the step to 0. Call it after setting the bitmaps and
  // again whenever the source changes size.
  void Init();

  // Advances the surface by one time step: the toggle makes the other buffer
  // current, and the buffer that was current before receives the newer surface,
  // which becomes current at the next step. Does nothing before Init.
  void CalcStep();

  // Renders the current surface from the source into the destination. Returns
  // false and changes nothing when a bitmap is missing, has no pixels, or is not
  // the size of the grid as of the last Init.
  bool ApplyMaskToBmp();

  // Sets the square of side 2 * (Radius / 2) + 1 centred on the cell (x, y) of
  // the current buffer to Power (not added to). Cells outside the grid are
  // skipped; a negative half side sets nothing. Radius 0, 1 and -1 set one cell.
  void HeightBlob(int32_t x, int32_t y, int32_t Power, int32_t Radius);

  // ---- inspection, for tests and tools ----
  // The buffer index that is current (0 or 1).
  uint8_t Step() const { return FStep; }
  // The grid's size as of the last Init.
  int32_t GridWidth() const { return FGridWidth; }
  int32_t GridHeight() const { return FGridHeight; }
  // The height of cell (x, y) in the current buffer, or in the given one; 0
  // outside the grid.
  int32_t HeightAt(int32_t x, int32_t y) const { return HeightAt(FStep, x, y); }
  int32_t HeightAt(uint8_t Buffer, int32_t x, int32_t y) const;
  // Whether every height of both buffers is 0.
  bool IsStill() const;

 private:
  int32_t* Buffer(uint8_t index) { return FZ[index].data(); }
  const int32_t* Buffer(uint8_t index) const { return FZ[index].data(); }
  // The index of cell (x, y) in a buffer (x and y inside the grid).
  size_t CellIndex(int32_t x, int32_t y) const {
    return static_cast<size_t>(y + 1) * FPaddedWidth + static_cast<size_t>(x + 1);
  }

  std::vector<int32_t> FZ[2];
  uint8_t FStep = 0;
  int32_t FGridWidth = 0;
  int32_t FGridHeight = 0;
  size_t FPaddedWidth = 0;
  // Declared in this order so that the source is freed before the destination.
  std::unique_ptr<TGPBitmap> FDestBitmap;
  std::unique_ptr<TGPBitmap> FSourceBitmap;
};

}  // namespace lvx
