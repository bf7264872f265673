// The water surface: the recurrence on hand-computed values, the blob's square,
// the refraction's fall-back and the untouched alpha, and identity with the
// line-by-line reference over many random frames.

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

#include "bench/ripple/wave_reference.h"
#include "platform/graphics/graphics.h"
#include "ripple/wave_eng.h"

namespace lvx::test {
namespace {

using TPixelFn = std::function<TARGB(int32_t x, int32_t y)>;

struct TCell {
  int32_t X, Y;
};

std::unique_ptr<TGPBitmap> Picture(int32_t w, int32_t h, const TPixelFn& color) {
  auto b = std::make_unique<TGPBitmap>(w, h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) b->SetPixel(x, y, color(x, y));
  return b;
}

// The stored (premultiplied) words, row by row: the exact state of a bitmap.
std::vector<uint32_t> Words(const TGPBitmap& b) {
  std::vector<uint32_t> out;
  const uint8_t* data = b.PremultipliedData();
  for (uint32_t y = 0; y < b.GetHeight(); ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * b.Stride());
    out.insert(out.end(), row, row + b.GetWidth());
  }
  return out;
}

TARGB Px(const TGPBitmap& b, int32_t x, int32_t y) {
  TARGB c = 0;
  b.GetPixel(x, y, c);
  return c;
}

// Every pixel opaque and different from its neighbours.
TARGB Distinct(int32_t x, int32_t y) {
  return MakeARGB(255, static_cast<uint8_t>(x * 10), static_cast<uint8_t>(y * 80), 5);
}

// Colours with alphas from the whole range, fully transparent ones included.
TARGB Mixed(int32_t x, int32_t y) {
  static const uint8_t alphas[] = {255, 255, 0, 1, 77, 128, 200, 254, 255, 9};
  const auto a = alphas[(x * 3 + y * 7) % 10];
  return MakeARGB(a, static_cast<uint8_t>(x * 37 + y), static_cast<uint8_t>(200 - y * 11), static_cast<uint8_t>(x * y));
}

class WaveTest : public ::testing::Test {
 protected:
  // A wave over two copies of picture, initialised.
  void Make(const TGPBitmap& picture) {
    W.SetSourceBitmap(picture.CloneBitmap());
    W.SetDestBitmap(picture.CloneBitmap());
    W.Init();
  }
  int32_t MaxAbsHeight() const {
    int32_t m = 0;
    for (uint8_t b = 0; b < 2; ++b)
      for (int32_t y = 0; y < W.GridHeight(); ++y)
        for (int32_t x = 0; x < W.GridWidth(); ++x) m = std::max(m, std::abs(W.HeightAt(b, x, y)));
    return m;
  }

  TGraphicsStartup FGraphics;
  TWave W;
};

TEST_F(WaveTest, StillSurfaceStaysStillAndRendersTheSourceUnchanged) {
  auto source = Picture(23, 17, Mixed);
  W.SetSourceBitmap(source->CloneBitmap());
  // The destination starts with the source's alphas and other colours.
  W.SetDestBitmap(Picture(23, 17, [](int32_t x, int32_t y) { return (Mixed(x, y) & 0xFF000000u) | 0x00123456u; }));
  W.Init();
  for (int frame = 0; frame < 5; ++frame) {
    W.CalcStep();
    ASSERT_TRUE(W.ApplyMaskToBmp());
  }
  EXPECT_TRUE(W.IsStill());
  EXPECT_EQ(Words(*W.DestBitmap()), Words(*source));
  EXPECT_EQ(Words(*W.SourceBitmap()), Words(*source));
}

TEST_F(WaveTest, HeightBlobSetsTheSquareInsideTheGrid) {
  struct TCase {
    int32_t x, y, radius;
    int32_t x0, y0, x1, y1;  // the cells set, inclusive; x1 < x0 when none
  } cases[] = {
      {5, 4, 0, 5, 4, 5, 4},
      {5, 4, 1, 5, 4, 5, 4},
      {5, 4, -1, 5, 4, 5, 4},
      {5, 4, -2, 0, 0, -1, -1},
      {5, 4, 2, 4, 3, 6, 5},
      {5, 4, 5, 3, 2, 7, 6},
      {5, 4, 6, 2, 1, 8, 7},
      {0, 0, 6, 0, 0, 3, 3},
      {9, 7, 6, 6, 4, 9, 7},
      {-2, 3, 5, 0, 1, 0, 5},
      {12, 3, 2, 0, 0, -1, -1},
      {INT_MAX, INT_MAX, INT_MAX, 0, 0, -1, -1},
      {INT_MIN, 2, INT_MAX, 0, 0, -1, -1},
  };
  auto picture = Picture(10, 8, Distinct);
  for (const TCase& c : cases) {
    Make(*picture);
    W.HeightBlob(c.x, c.y, 7, c.radius);
    for (int32_t y = 0; y < 8; ++y)
      for (int32_t x = 0; x < 10; ++x) {
        const bool inside = c.x0 <= x && x <= c.x1 && c.y0 <= y && y <= c.y1;
        ASSERT_EQ(W.HeightAt(x, y), inside ? 7 : 0)
            << "blob at (" << c.x << ", " << c.y << ") radius " << c.radius << ", cell (" << x << ", " << y << ")";
        ASSERT_EQ(W.HeightAt(W.Step() ^ 1, x, y), 0) << "the other buffer is left alone";
      }
  }
  // A blob sets its cells, it does not add to them.
  Make(*picture);
  W.HeightBlob(5, 4, 7, 2);
  W.HeightBlob(6, 4, -3, 0);
  EXPECT_EQ(W.HeightAt(5, 4), 7);
  EXPECT_EQ(W.HeightAt(6, 4), -3);
}

TEST_F(WaveTest, OneBlobSpreadsAndDecaysAsComputedByHand) {
  Make(*Picture(7, 7, Distinct));
  W.HeightBlob(3, 3, 800, 0);

  // Step 1 writes the older buffer: A = 0 / 4 - 800, less A / 8.
  W.CalcStep();
  EXPECT_EQ(W.Step(), 1);
  EXPECT_EQ(W.HeightAt(3, 3), 0) << "the new surface is current only from the next step";
  EXPECT_EQ(W.HeightAt(0, 3, 3), -700);

  // Step 2: the eight neighbours see S = -700: -700 / 4 = -175, -175 - (-21) = -154.
  W.CalcStep();
  EXPECT_EQ(W.HeightAt(3, 3), -700);
  for (int32_t y = 0; y < 7; ++y)
    for (int32_t x = 0; x < 7; ++x) {
      const bool ring = std::max(std::abs(x - 3), std::abs(y - 3)) == 1;
      EXPECT_EQ(W.HeightAt(1, x, y), ring ? -154 : 0) << x << ", " << y;
    }

  // Step 3, by the distance (dx, dy) from the centre, smaller first. The
  // truncations show: -462 / 4 = -115, -154 / 4 = -38, -115 / 8 = -14.
  W.CalcStep();
  auto expected = [](int32_t x, int32_t y) {
    int32_t a = std::abs(x - 3), b = std::abs(y - 3);
    if (a > b) std::swap(a, b);
    if (a == 0 && b == 0) return 343;   // S = -1232: -308 - (-700) = 392, 392 - 49
    if (a == 0 && b == 1) return -135;  // four ring cells: -154 - (-19)
    if (a == 1 && b == 1) return -68;   // two: -77 - (-9)
    if (a == 0 && b == 2) return -101;  // three: -115 - (-14)
    if (a == 1 && b == 2) return -68;   // two
    if (a == 2 && b == 2) return -34;   // one: -38 - (-4)
    return 0;
  };
  for (int32_t y = 0; y < 7; ++y)
    for (int32_t x = 0; x < 7; ++x) EXPECT_EQ(W.HeightAt(0, x, y), expected(x, y)) << x << ", " << y;

  // The wave dies away: within 100 steps no height is above 2.5% of the blob,
  // and none rises above that again.
  for (int i = 0; i < 97; ++i) W.CalcStep();
  EXPECT_LT(MaxAbsHeight(), 20);
  for (int i = 0; i < 1000; ++i) {
    W.CalcStep();
    ASSERT_LT(MaxAbsHeight(), 20) << "step " << 101 + i;
  }
}

TEST_F(WaveTest, DisplacementOutsideThePictureKeepsThePixelsOwnColour) {
  struct TCase {
    int32_t power;
    std::vector<std::pair<TCell, TCell>> moved;  // pixel -> source pixel; the rest keep their own
  } cases[] = {
      // (11,1): (0 - 80) / 8 = -10 to the left. (12,1): 10 to the right but
      // 10 down, outside: its own colour, not that of (22,1) or of the bottom row.
      // (12,2): 10 up, outside: its own colour.
      {80, {{{11, 1}, {1, 1}}}},
      // Truncated displacements of one pixel: (11,1) by (15) / 8 = 1 to the right;
      // (12,1) by -15 / 8 = -1 left and up; (12,2) by one row down, outside.
      {-15, {{{11, 1}, {12, 1}}, {{12, 1}, {11, 0}}}},
  };
  auto picture = Picture(24, 3, Distinct);
  for (const TCase& c : cases) {
    Make(*picture);
    W.HeightBlob(12, 1, c.power, 0);
    ASSERT_TRUE(W.ApplyMaskToBmp());
    for (int32_t y = 0; y < 3; ++y)
      for (int32_t x = 0; x < 24; ++x) {
        TCell from{x, y};
        for (const auto& [to, src] : c.moved)
          if (to.X == x && to.Y == y) from = src;
        EXPECT_EQ(Px(*W.DestBitmap(), x, y), Distinct(from.X, from.Y))
            << "power " << c.power << ", pixel (" << x << ", " << y << ")";
      }
  }
}

TEST_F(WaveTest, RenderingKeepsTheDestinationsAlpha) {
  auto alphaOf = [](int32_t x, int32_t y) { return static_cast<uint8_t>((x * 29 + y * 53) % 256); };
  W.SetSourceBitmap(Picture(40, 30, Distinct));
  W.SetDestBitmap(Picture(40, 30, [&](int32_t x, int32_t y) { return MakeARGB(alphaOf(x, y), 255, 255, 255); }));
  W.Init();
  for (int frame = 0; frame < 30; ++frame) {
    W.HeightBlob(frame * 7 % 40, frame * 5 % 30, 4000, 6);
    W.CalcStep();
    ASSERT_TRUE(W.ApplyMaskToBmp());
  }
  ASSERT_FALSE(W.IsStill());
  for (int32_t y = 0; y < 30; ++y)
    for (int32_t x = 0; x < 40; ++x) ASSERT_EQ(AlphaOf(Px(*W.DestBitmap(), x, y)), alphaOf(x, y)) << x << ", " << y;
}

TEST_F(WaveTest, MatchesTheReferenceOverManyRandomFrames) {
  struct TSize {
    int32_t w, h;
  } sizes[] = {{37, 23}, {64, 48}, {1, 1}, {1, 9}, {9, 1}, {2, 2}};
  std::mt19937 random(20240611);
  for (const TSize& size : sizes) {
    SCOPED_TRACE(::testing::Message() << size.w << " x " << size.h);
    // Sources of every alpha; destinations with other alphas and colours.
    auto picture = Picture(size.w, size.h, Mixed);
    auto destPicture = Picture(size.w, size.h, [](int32_t x, int32_t y) { return Mixed(y + 3, x + 1) ^ 0x00FF00FFu; });
    TWave wave;
    wave.SetSourceBitmap(picture->CloneBitmap());
    wave.SetDestBitmap(destPicture->CloneBitmap());
    wave.Init();
    auto refSource = picture->CloneBitmap(), refDest = destPicture->CloneBitmap();
    reference::TReferenceWave ref(refSource.get(), refDest.get());
    ref.Init();

    auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(random); };
    for (int op = 0; op < 600; ++op) {
      switch (pick(0, 3)) {
        case 0: {
          const int32_t x = pick(-6, size.w + 5), y = pick(-6, size.h + 5);
          const int32_t power = pick(-6000, 6000), radius = pick(-3, 13);
          wave.HeightBlob(x, y, power, radius);
          ref.HeightBlob(x, y, power, radius);
          break;
        }
        case 1:
        case 2:
          wave.CalcStep();
          ref.CalcStep();
          break;
        default:
          ASSERT_TRUE(wave.ApplyMaskToBmp());
          ref.ApplyMaskToBmp();
          ASSERT_EQ(Words(*wave.DestBitmap()), Words(*refDest)) << "op " << op;
          break;
      }
      ASSERT_EQ(wave.Step(), ref.Step()) << "op " << op;
      for (uint8_t b = 0; b < 2; ++b)
        for (int32_t x = 0; x < size.w; ++x)
          for (int32_t y = 0; y < size.h; ++y)
            ASSERT_EQ(wave.HeightAt(b, x, y), ref.HeightAt(b, x, y))
                << "op " << op << ", buffer " << int(b) << ", cell (" << x << ", " << y << ")";
    }
    EXPECT_EQ(Words(*wave.SourceBitmap()), Words(*refSource));
  }
}

TEST_F(WaveTest, MissingOrMismatchedBitmapsRenderNothing) {
  // No bitmaps at all: an empty grid on which every operation does nothing.
  W.Init();
  W.HeightBlob(0, 0, 100, 3);
  W.CalcStep();
  EXPECT_FALSE(W.ApplyMaskToBmp());
  EXPECT_EQ(W.Width(), 0);

  // A destination of another size: the surface moves, the picture is left alone.
  TWave mismatched;
  mismatched.SetSourceBitmap(Picture(10, 10, Distinct));
  mismatched.SetDestBitmap(Picture(8, 10, Mixed));
  mismatched.Init();
  const auto before = Words(*mismatched.DestBitmap());
  mismatched.HeightBlob(4, 4, 900, 4);
  mismatched.CalcStep();
  EXPECT_FALSE(mismatched.ApplyMaskToBmp());
  EXPECT_EQ(Words(*mismatched.DestBitmap()), before);

  // A source replaced by a larger one without Init: the grid keeps its size
  // until the next Init, and nothing is read or written beyond it.
  Make(*Picture(10, 10, Distinct));
  W.SetSourceBitmap(Picture(12, 12, Distinct));
  EXPECT_EQ(W.Width(), 12);
  W.HeightBlob(11, 11, 900, 6);
  EXPECT_EQ(W.HeightAt(9, 9), 900);
  EXPECT_FALSE(W.ApplyMaskToBmp());
  W.SetDestBitmap(Picture(12, 12, Distinct));
  W.Init();
  EXPECT_EQ(W.GridWidth(), 12);
  EXPECT_TRUE(W.IsStill());
  EXPECT_TRUE(W.ApplyMaskToBmp());
}

}  // namespace
}  // namespace lvx::test
