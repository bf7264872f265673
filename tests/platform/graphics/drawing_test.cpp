/*
 * Checks the drawing surface by painting small bitmaps and reading back exact pixels, bounding
 * boxes or stored bytes. The first tests cover colour matrices and locked pixel access; the next
 * ones cover placement, coverage, clipping, transforms and device scale. The later tests compare
 * two ways to the same picture: a partial redraw with a full one, direct compositing with Cairo's,
 * and a copy of the visible part with a whole copy. Those comparisons flip process-wide switches
 * in graphics_internal, which have to be set back before the next test runs. Repeatable speckled
 * bitmaps from Speckle supply the mixed alpha values they need.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "platform/graphics/drawing_p.h"
#include "platform/graphics/graphics.h"
#include "tests/platform/graphics/test_util.h"

namespace lvx {
namespace {

using test::AllPixels;
using test::InkBox;
using test::Pixel;

TColorMatrix Greyscale() {
  TColorMatrix m{};
  for (int i = 0; i < 3; ++i) {
    m.m[0][i] = 0.3f;
    m.m[1][i] = 0.59f;
    m.m[2][i] = 0.11f;
  }
  m.m[3][3] = 1.0f;
  m.m[4][4] = 1.0f;
  return m;
}

// Draws src over a transparent bitmap of its size through the matrix.
std::unique_ptr<TGPBitmap> ThroughMatrix(TGPBitmap& src, const TColorMatrix& m) {
  // A new bitmap is transparent, so blending over it leaves the matrix's result unmixed.
  auto out = std::make_unique<TGPBitmap>(int(src.GetWidth()), int(src.GetHeight()));
  TGPGraphics g(out.get());
  TGPImageAttributes attrs;
  attrs.SetColorMatrix(m);
  EXPECT_EQ(g.DrawImage(&src, TGPRect{0, 0, int(src.GetWidth()), int(src.GetHeight())}, 0, 0, int(src.GetWidth()),
                        int(src.GetHeight()), UnitPixel, &attrs),
            TStatus::Ok);
  return out;
}

TEST(ColorMatrix, GreyscaleIdentityAndAlphaScale) {
  TGPBitmap src(3, 1);
  src.SetPixel(0, 0, 0xFF00FF00);
  src.SetPixel(1, 0, 0x80FF8040);
  src.SetPixel(2, 0, 0x40102030);

  auto grey = ThroughMatrix(src, Greyscale());
  const TARGB g = Pixel(*grey, 0, 0);
  EXPECT_EQ(AlphaOf(g), 255);
  // Pure green gives 0.59 times 255, about 150, in all three channels.
  EXPECT_NEAR(RedOf(g), 150, 1);
  EXPECT_EQ(RedOf(g), GreenOf(g));
  EXPECT_EQ(GreenOf(g), BlueOf(g));

  auto same = ThroughMatrix(src, TColorMatrix::Identity());
  EXPECT_EQ(AllPixels(*same), AllPixels(src));

  TColorMatrix half = TColorMatrix::Identity();
  half.m[3][3] = 0.5f;
  auto faded = ThroughMatrix(src, half);
  // 255 halves to 127.5 and rounds up to 128; the other two alphas, 0x80 and 0x40, halve to 64 and
  // 32.
  EXPECT_EQ(AlphaOf(Pixel(*faded, 0, 0)), 128);
  EXPECT_EQ(AlphaOf(Pixel(*faded, 1, 0)), 64);
  EXPECT_EQ(AlphaOf(Pixel(*faded, 2, 0)), 32);
  // The matrix works on straight colour, so halving alpha must not darken the green.
  EXPECT_NEAR(GreenOf(Pixel(*faded, 0, 0)), 255, 1);
}

TEST(ColorMatrix, ConstantRowAddsAndResultsClamp) {
  TGPBitmap src(1, 1);
  src.SetPixel(0, 0, 0xFF808080);
  TColorMatrix m = TColorMatrix::Identity();
  m.m[4][0] = 1.0f;   // red saturates
  m.m[4][2] = -1.0f;  // blue goes below 0
  auto out = ThroughMatrix(src, m);
  // 0x80 is about 0.5. Red becomes 1.5 and is cut to 1, blue becomes -0.5 and is cut to 0, and
  // green stays 0x80.
  EXPECT_EQ(Pixel(*out, 0, 0), 0xFFFF8000u);
}

// The stored (premultiplied B, G, R, A) pixels of a bitmap, row by row.
std::vector<uint8_t> StoredBytes(TGPBitmap& b) {
  TBitmapData d;
  const int w = int(b.GetWidth()), h = int(b.GetHeight());
  EXPECT_EQ(b.LockBits(TGPRect{0, 0, w, h}, ImageLockModeRead, PixelFormat32bppPARGB, d), TStatus::Ok);
  std::vector<uint8_t> out;
  // Copies w * 4 bytes from the start of each row and steps by the stride, so padding at the end
  // of a row would not get into the comparison.
  for (int y = 0; y < h; ++y) out.insert(out.end(), d.Scan0 + y * d.Stride, d.Scan0 + y * d.Stride + w * 4);
  b.UnlockBits(d);
  return out;
}

// Every alpha with many colours under it, run through a sequence of matrices
// (each one compared with the straight-colour formula worked out here), so a
// result kept from an earlier matrix would show.
TEST(ColorMatrix, EveryPixelFollowsTheStraightColourFormulaAsMatricesChange) {
  // The column is the alpha, 0 to 255, and the 32 rows vary the colour under it.
  TGPBitmap src(256, 32);
  {
    TBitmapData d;
    ASSERT_EQ(src.LockBits(TGPRect{0, 0, 256, 32}, ImageLockModeWrite, PixelFormat32bppPARGB, d), TStatus::Ok);
    for (int y = 0; y < 32; ++y)
      for (int a = 0; a < 256; ++a) {
        uint8_t* p = d.Scan0 + y * d.Stride + a * 4;
        // The factor runs from 0 to 31 over 31, so a channel never exceeds its alpha, as
        // premultiplied storage requires. In row 1 at alpha 255, for example, blue is 255 * 7 / 31
        // = 57.
        p[0] = uint8_t(a * ((y * 7) % 32) / 31);
        p[1] = uint8_t(a * ((y * 13 + 5) % 32) / 31);
        p[2] = uint8_t(a * (31 - y) / 31);
        p[3] = uint8_t(a);
      }
    src.UnlockBits(d);
  }
  const std::vector<uint8_t> in = StoredBytes(src);
  // Works out the wanted bytes in four steps: undo the premultiplication, apply the matrix in
  // floating point, round and clamp, premultiply again. The intermediate roundings count, since
  // the result is compared byte for byte.
  auto expected = [&in](const TColorMatrix& m) {
    std::vector<uint8_t> out(in.size());
    for (size_t i = 0; i < in.size(); i += 4) {
      const uint32_t a = in[i + 3];
      // Divides by alpha with rounding: 64 under alpha 128 gives (16320 + 64) / 128 = 128. Alpha 0
      // has no colour to recover and must not be divided by.
      auto straight = [a](uint32_t p) { return a ? std::min<uint32_t>((p * 255 + a / 2) / a, 255) : 0; };
      // The bytes are stored as B, G, R, A but the matrix takes R, G, B, A, hence the reversed
      // indexes here and again when the result is written.
      const float v[4] = {straight(in[i + 2]) / 255.0f, straight(in[i + 1]) / 255.0f, straight(in[i]) / 255.0f,
                          a / 255.0f};
      uint32_t c[4];
      for (int j = 0; j < 4; ++j) {
        // The constant row is added unweighted, so the sum starts from it.
        float s = m.m[4][j];
        for (int k = 0; k < 4; ++k) s += v[k] * m.m[k][j];
        c[j] = uint32_t(std::lround(std::clamp(s, 0.0f, 1.0f) * 255.0f));
      }
      // Adding 127 before dividing by 255 rounds to the nearest value: 200 under alpha 128 gives
      // 25727 / 255, which is 100.
      auto pre = [&c](uint32_t x) { return uint8_t((x * c[3] + 127) / 255); };
      out[i] = c[3] ? pre(c[2]) : 0;
      out[i + 1] = c[3] ? pre(c[1]) : 0;
      out[i + 2] = c[3] ? pre(c[0]) : 0;
      out[i + 3] = uint8_t(c[3]);
    }
    return out;
  };
  auto alpha = [](float f) {
    TColorMatrix m = TColorMatrix::Identity();
    m.m[3][3] = f;
    return m;
  };
  // Fades alpha, lifts red by a constant and halves blue all at once, so the channels need
  // different treatment.
  TColorMatrix shifted = alpha(0.8f);
  shifted.m[4][0] = 0.2f;
  shifted.m[2][2] = 0.5f;
  for (const TColorMatrix& m :
       {alpha(0.3f), alpha(0.7f), TColorMatrix::Identity(), shifted, Greyscale(), alpha(0.3f)}) {
    auto out = ThroughMatrix(src, m);
    const std::vector<uint8_t> want = expected(m), got = StoredBytes(*out);
    ASSERT_EQ(got.size(), want.size());
    size_t wrong = 0;
    // Counts the differences among 32768 bytes, so that one wrong matrix gives one failure message
    // and not thousands.
    for (size_t i = 0; i < got.size(); ++i) wrong += got[i] != want[i];
    EXPECT_EQ(wrong, 0u) << "alpha factor " << m.m[3][3];
  }
}

TEST(Bitmap, NewBitmapIsTransparentAt96Dpi) {
  TGPBitmap bmp(7, 5);
  EXPECT_EQ(bmp.GetLastStatus(), TStatus::Ok);
  EXPECT_EQ(bmp.GetHorizontalResolution(), 96.0f);
  EXPECT_EQ(InkBox(bmp).Width, 0);
  for (TARGB c : AllPixels(bmp)) EXPECT_EQ(c, 0u);
  TGPBitmap bad(0, 5);
  EXPECT_EQ(bad.GetLastStatus(), TStatus::InvalidParameter);
  // A failed bitmap reports a size of 0, not the size that was asked for.
  EXPECT_EQ(bad.GetWidth(), 0u);
}

TEST(Bitmap, LockBitsRoundTrip) {
  TGPBitmap bmp(4, 2);
  TBitmapData data;
  ASSERT_EQ(bmp.LockBits(TGPRect{0, 0, 4, 2}, ImageLockModeRead | ImageLockModeWrite, PixelFormat32bppARGB, data),
            TStatus::Ok);
  // Four pixels of four bytes each, with no padding.
  EXPECT_EQ(data.Stride, 16);
  const uint8_t written[8][4] = {{10, 20, 30, 255}, {1, 2, 3, 0},         {200, 100, 50, 0x40}, {0, 0, 255, 0x80},
                                 {77, 88, 99, 1},   {255, 255, 255, 255}, {13, 14, 15, 0xFE},   {5, 250, 128, 0x40}};
  // Places pixel i by row and column: i = 5 is row 1, column 1, at byte 16 + 4 = 20. The four
  // bytes are in the order B, G, R, A.
  for (int i = 0; i < 8; ++i) std::memcpy(data.Scan0 + (i / 4) * data.Stride + (i % 4) * 4, written[i], 4);
  ASSERT_EQ(bmp.UnlockBits(data), TStatus::Ok);

  TBitmapData again;
  ASSERT_EQ(bmp.LockBits(TGPRect{0, 0, 4, 2}, ImageLockModeRead, PixelFormat32bppARGB, again), TStatus::Ok);
  std::vector<uint8_t> first(again.Scan0, again.Scan0 + 32);
  for (int i = 0; i < 8; ++i) {
    const uint8_t* got = again.Scan0 + (i / 4) * again.Stride + (i % 4) * 4;
    const int a = written[i][3];
    EXPECT_EQ(got[3], a);
    for (int c = 0; c < 3; ++c) {
      if (a == 0) {
        // At alpha 0 premultiplied storage holds no colour, so the 1, 2, 3 that was written comes
        // back as zeros.
        EXPECT_EQ(got[c], 0) << "pixel " << i;
      } else {
        // With alpha a there are only a + 1 levels for a channel, so the way back may miss by half
        // a level, 255 / (2a). That allows 1 at alpha 255, 2 at alpha 0x40 and 128 at alpha 1.
        EXPECT_LE(std::abs(int(got[c]) - int(written[i][c])), int(255.0 / (2 * a) + 0.5)) << "pixel " << i;
      }
    }
  }
  EXPECT_EQ(bmp.UnlockBits(again), TStatus::Ok);

  // Writing back what was read changes nothing any more.
  TBitmapData rw;
  ASSERT_EQ(bmp.LockBits(TGPRect{0, 0, 4, 2}, ImageLockModeRead | ImageLockModeWrite, PixelFormat32bppARGB, rw),
            TStatus::Ok);
  ASSERT_EQ(bmp.UnlockBits(rw), TStatus::Ok);
  TBitmapData last;
  ASSERT_EQ(bmp.LockBits(TGPRect{0, 0, 4, 2}, ImageLockModeRead, PixelFormat32bppARGB, last), TStatus::Ok);
  // The first pass already rounded the colours to levels that can be stored, so a second one must
  // give the same 32 bytes.
  EXPECT_EQ(std::vector<uint8_t>(last.Scan0, last.Scan0 + 32), first);
  bmp.UnlockBits(last);
}

TEST(Bitmap, LockBitsSubRectAndMisuse) {
  TGPBitmap bmp(5, 5);
  bmp.SetPixel(3, 2, 0xFF112233);
  TBitmapData data;
  ASSERT_EQ(bmp.LockBits(TGPRect{2, 1, 2, 2}, ImageLockModeRead, PixelFormat32bppARGB, data), TStatus::Ok);
  EXPECT_EQ(data.Width, 2u);
  EXPECT_EQ(data.Stride, 8);
  // The buffer starts at the locked rectangle's corner (2, 1), so the bitmap's pixel (3, 2) is at
  // column 1, row 1 of it.
  const uint8_t* px = data.Scan0 + 1 * data.Stride + 1 * 4;
  EXPECT_EQ(px[0], 0x33);
  EXPECT_EQ(px[1], 0x22);
  EXPECT_EQ(px[2], 0x11);
  EXPECT_EQ(px[3], 0xFF);
  TBitmapData second;
  // One lock at a time: this rectangle would be valid, but the first lock is still held.
  EXPECT_EQ(bmp.LockBits(TGPRect{0, 0, 1, 1}, ImageLockModeRead, PixelFormat32bppARGB, second), TStatus::WrongState);
  EXPECT_EQ(bmp.UnlockBits(data), TStatus::Ok);
  // The lock has been released, so this failure is about the rectangle alone: columns 4 and 5 are
  // asked of a bitmap whose last column is 4.
  EXPECT_EQ(bmp.LockBits(TGPRect{4, 4, 2, 1}, ImageLockModeRead, PixelFormat32bppARGB, second),
            TStatus::InvalidParameter);
}

TEST(Drawing, ImageAtItsPhysicalSize) {
  TGPBitmap picture(20, 20);
  {
    TGPGraphics g(&picture);
    g.Clear(0xFF3060A0);
  }
  struct Case {
    float dpi;
    int covered;
  };
  // Drawn without a size, a picture keeps its physical one on the 96 dpi target: 20 pixels cover
  // 20 * 96 / dpi, which is 10 at 192 dpi and 40 at 48.
  for (const Case c : {Case{96, 20}, Case{192, 10}, Case{48, 40}}) {
    SCOPED_TRACE(c.dpi);
    picture.SetResolution(c.dpi, c.dpi);
    TGPBitmap frame(60, 60);
    TGPGraphics g(&frame);
    ASSERT_EQ(g.DrawImage(&picture, 5, 5), TStatus::Ok);
    const TGPRect box = InkBox(frame);
    EXPECT_EQ(box, (TGPRect{5, 5, c.covered, c.covered}));
    EXPECT_EQ(Pixel(frame, 5 + c.covered / 2, 5 + c.covered / 2), 0xFF3060A0u);
  }
}

TEST(Drawing, SourceRectangleIntoDestination) {
  TGPBitmap picture(4, 4);
  picture.SetPixel(2, 1, 0xFFFF0000);
  TGPBitmap frame(10, 10);
  TGPGraphics g(&frame);
  ASSERT_EQ(g.DrawImage(&picture, TGPRect{6, 7, 2, 2}, 1, 1, 2, 2, UnitPixel), TStatus::Ok);
  // The red pixel (2, 1) lies one column into the source rectangle that starts at (1, 1), so it
  // lands one column into the destination, at (7, 7).
  EXPECT_EQ(InkBox(frame), (TGPRect{7, 7, 1, 1}));
  EXPECT_EQ(Pixel(frame, 7, 7), 0xFFFF0000u);
}

TEST(Drawing, SourceOverBlendsAndSourceCopyReplaces) {
  TGPBitmap frame(2, 1);
  TGPGraphics g(&frame);
  g.Clear(0xFF0000FF);
  TGPSolidBrush half(0x80FF0000);
  g.FillRectangle(half, TGPRect{0, 0, 1, 1});
  const TARGB blended = Pixel(frame, 0, 0);
  EXPECT_EQ(AlphaOf(blended), 255);
  // The brush's alpha is 128 of 255, so red gets 128 and 127 parts of the blue beneath remain.
  EXPECT_NEAR(RedOf(blended), 128, 1);
  EXPECT_NEAR(BlueOf(blended), 127, 1);
  g.SetCompositingMode(CompositingModeSourceCopy);
  // A transparent brush would change nothing when blended; in copy mode it has to wipe the blue
  // out.
  g.FillRectangle(TGPSolidBrush(0x00000000), TGPRect{1, 0, 1, 1});
  EXPECT_EQ(Pixel(frame, 1, 0), 0u);
}

// Pixels painted by one call on a fresh bitmap.
TGPRect Painted(const std::function<void(TGPGraphics&)>& draw) {
  TGPBitmap bmp(40, 30);
  TGPGraphics g(&bmp);
  draw(g);
  return InkBox(bmp);
}

// A fill covers exactly Width by Height pixels, while an outline reaches one pixel further right
// and down. At zero width the fill vanishes but the outline is still a line, 1 by 5 for a height
// of 4. A negative width draws neither.
TEST(Drawing, RectangleCoverageRule) {
  TGPSolidBrush brush(0xFFFFFFFF);
  TGPPen pen(0xFFFFFFFF, 1.0f);
  struct Case {
    TGPRect rect;
    TGPRect fill;     // expected bounding box of the fill
    TGPRect outline;  // expected bounding box of the outline
  };
  const Case cases[] = {
      {{3, 4, 10, 6}, {3, 4, 10, 6}, {3, 4, 11, 7}}, {{0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 2, 2}},
      {{5, 5, 0, 4}, {0, 0, 0, 0}, {5, 5, 1, 5}},    {{5, 5, -2, 4}, {0, 0, 0, 0}, {0, 0, 0, 0}},
      {{5, 5, 3, 0}, {0, 0, 0, 0}, {5, 5, 4, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rect.X << "," << c.rect.Y << "," << c.rect.Width << "," << c.rect.Height);
    EXPECT_EQ(Painted([&](TGPGraphics& g) { g.FillRectangle(brush, c.rect); }), c.fill);
    EXPECT_EQ(Painted([&](TGPGraphics& g) { g.DrawRectangle(pen, c.rect); }), c.outline);
  }
  // The outline is one pixel wide: the inside stays clear.
  TGPBitmap bmp(20, 20);
  TGPGraphics g(&bmp);
  g.DrawRectangle(pen, TGPRect{2, 2, 5, 4});
  // The outline of {2, 2, 5, 4} runs along columns 2 and 7 and rows 2 and 6. The two points
  // checked last lie just inside it.
  EXPECT_EQ(AlphaOf(Pixel(bmp, 2, 4)), 255);
  EXPECT_EQ(AlphaOf(Pixel(bmp, 7, 4)), 255);
  EXPECT_EQ(AlphaOf(Pixel(bmp, 4, 6)), 255);
  EXPECT_EQ(AlphaOf(Pixel(bmp, 3, 3)), 0);
  EXPECT_EQ(AlphaOf(Pixel(bmp, 6, 5)), 0);
}

// The progress bar: a border around the box and section fills inset by
// (+2, +2, -3, -3) leave one clear pixel on every side of a full bar.
TEST(Drawing, BarGeometryLeavesOneClearPixelInsideTheBorder) {
  // The numbers: a section is 130 / 5 = 26 wide, and the right border stands at column 140.
  const TGPRect box{10, 5, 130, 12};
  const int count = 5, size = box.Width / count;
  TGPBitmap bmp(160, 30);
  TGPGraphics g(&bmp);
  TGPPen border(0xFF0000FF);
  TGPSolidBrush fill(0xFFFF0000);
  for (int n = 1; n <= count; ++n) {
    // Sections join without a gap, so only the last is narrowed. It starts at 10 + 4 * 26 + 2 =
    // 116 and is 23 wide, ending at 138, which leaves column 139 clear before the border.
    const int w = n == count ? size - 3 : size;
    g.DrawRectangle(border, box);
    g.FillRectangle(fill, TGPRect{box.X + (n - 1) * size + 2, box.Y + 2, w, box.Height - 3});
  }
  const int firstFill = box.X + (count - 1) * size + 2, lastEdge = box.X + box.Width - 1;
  EXPECT_EQ(Pixel(bmp, firstFill, box.Y + 2), 0xFFFF0000u);
  EXPECT_EQ(Pixel(bmp, lastEdge - 1, box.Y + box.Height - 2), 0xFFFF0000u);
  EXPECT_EQ(Pixel(bmp, lastEdge, box.Y + 5), 0u);                    // clear column before the border
  EXPECT_EQ(Pixel(bmp, box.X + box.Width, box.Y + 5), 0xFF0000FFu);  // right border
  EXPECT_EQ(Pixel(bmp, box.X + 1, box.Y + 5), 0u);                   // clear column after the left border
  EXPECT_EQ(Pixel(bmp, box.X + 2, box.Y + 5), 0xFFFF0000u);
  EXPECT_EQ(Pixel(bmp, box.X + 5, box.Y + 1), 0u);               // clear row under the top border
  EXPECT_EQ(Pixel(bmp, box.X + 5, box.Y + box.Height - 1), 0u);  // clear row over the bottom border
  EXPECT_EQ(Pixel(bmp, box.X + 5, box.Y + box.Height), 0xFF0000FFu);
}

TEST(Drawing, LinesAreAntialiasedWithThePenWidth) {
  TGPPen pen(0xFFFFFFFF, 1.0f);
  // Coordinates are pixel centres: the line's flat ends cut the end pixels in half.
  EXPECT_EQ(Painted([&](TGPGraphics& g) { g.DrawLine(pen, 2, 5, 12, 5); }), (TGPRect{2, 5, 11, 1}));
  // A pen 3 wide spreads one pixel to each side of row 5, giving rows 4 to 6.
  EXPECT_EQ(Painted([&](TGPGraphics& g) { g.DrawLine(TGPPen(0xFFFFFFFF, 3.0f), 2, 5, 12, 5); }),
            (TGPRect{2, 4, 11, 3}));
  {
    TGPBitmap bmp(20, 20);
    TGPGraphics g(&bmp);
    g.DrawLine(pen, 2, 5, 12, 5);
    EXPECT_EQ(AlphaOf(Pixel(bmp, 7, 5)), 255);
    // The line starts at the centre of pixel 2 and ends at the centre of pixel 12, so each end
    // pixel is half covered, about 128 of 255.
    EXPECT_NEAR(AlphaOf(Pixel(bmp, 2, 5)), 128, 2);
    EXPECT_NEAR(AlphaOf(Pixel(bmp, 12, 5)), 128, 2);
  }
  TGPBitmap bmp(20, 20);
  TGPGraphics g(&bmp);
  g.DrawLine(pen, 1, 1, 15, 9);
  bool partial = false;
  // A slanted line cannot follow whole pixels, so with antialiasing some of them must be partly
  // covered.
  for (TARGB c : AllPixels(bmp)) partial |= AlphaOf(c) > 0 && AlphaOf(c) < 255;
  EXPECT_TRUE(partial);
}

TEST(Drawing, ClipTransformAndModesPersist) {
  TGPBitmap bmp(20, 20);
  TGPGraphics g(&bmp);
  TGPSolidBrush brush(0xFF00FF00);
  ASSERT_EQ(g.SetClip(TGPRegion(TGPRect{4, 4, 6, 5})), TStatus::Ok);
  g.FillRectangle(brush, TGPRect{0, 0, 20, 20});
  // Lies wholly outside the clip, so the box measured next must still be that of the first fill.
  g.FillRectangle(brush, TGPRect{15, 15, 5, 5});
  EXPECT_EQ(InkBox(bmp), (TGPRect{4, 4, 6, 5}));
  TGPRect bounds;
  g.GetClipBounds(bounds);
  EXPECT_EQ(bounds, (TGPRect{4, 4, 6, 5}));

  // The old clip starts at (4, 4) and would cut the moved fill at (3, 2), so it is dropped first.
  g.ResetClip();
  g.Clear(0);
  g.TranslateTransform(3, 2);
  g.FillRectangle(brush, TGPRect{0, 0, 2, 2});
  EXPECT_EQ(InkBox(bmp), (TGPRect{3, 2, 2, 2}));
  g.ResetTransform();

  g.SetTextRenderingHint(TextRenderingHintSingleBitPerPixel);
  g.SetSmoothingMode(SmoothingModeNone);
  g.SetCompositingMode(CompositingModeSourceCopy);
  // A draw between setting the modes and reading them back shows that drawing does not reset them.
  g.FillRectangle(brush, TGPRect{10, 10, 1, 1});
  EXPECT_EQ(g.GetTextRenderingHint(), TextRenderingHintSingleBitPerPixel);
  EXPECT_EQ(g.GetSmoothingMode(), SmoothingModeNone);
  EXPECT_EQ(g.GetCompositingMode(), CompositingModeSourceCopy);
}

TEST(Drawing, DeviceScaleSitsBeneathTheTransform) {
  // Each call drawn at device scale 2 in logical coordinates covers exactly the
  // doubled pixels of the same call at scale 1 (aliased shapes), and a device
  // scale of 1 changes nothing.
  const std::function<void(TGPGraphics&)> calls[] = {
      [](TGPGraphics& g) { g.FillRectangle(TGPSolidBrush(0xFF00FF00), TGPRect{3, 2, 5, 4}); },
      [](TGPGraphics& g) { g.DrawRectangle(TGPPen(0xFFFF0000), TGPRect{2, 3, 6, 4}); },
      [](TGPGraphics& g) { g.DrawRectangle(TGPPen(0xFFFF0000), TGPRect{2, 3, 6, 0}); },
      [](TGPGraphics& g) {
        g.TranslateTransform(2, 1);
        g.SetClip(TGPRect{0, 0, 3, 3});
        g.FillRectangle(TGPSolidBrush(0xFF00FF00), TGPRect{-5, -5, 20, 20});
      },
      [](TGPGraphics& g) {
        g.ScaleTransform(3, 3);
        g.ResetTransform();  // back to the device scale, not to device pixels
        g.FillRectangle(TGPSolidBrush(0xFF00FF00), TGPRect{1, 1, 2, 2});
      },
  };
  int i = 0;
  for (const auto& call : calls) {
    // The same call goes to a bitmap at explicit scale 1, to one whose scale was never set, and to
    // one of twice the size at scale 2.
    TGPBitmap one(12, 10), plain(12, 10), two(24, 20);
    {
      TGPGraphics g(&one);
      ASSERT_EQ(g.SetDeviceScale(1), TStatus::Ok);
      call(g);
      TGPGraphics p(&plain);
      call(p);
      TGPGraphics d(&two);
      ASSERT_EQ(d.SetDeviceScale(2), TStatus::Ok);
      EXPECT_EQ(d.DeviceScale(), 2.0f);
      call(d);
      TGPRect clip;
      d.GetClipBounds(clip);
      // The bitmap is 24 device pixels wide, so bounds given in device pixels could exceed 12.
      EXPECT_LE(clip.Width, 12) << "clip bounds are in world units, call " << i;
    }
    EXPECT_EQ(AllPixels(one), AllPixels(plain)) << "call " << i;
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 24; ++x)
        ASSERT_EQ(Pixel(two, x, y), Pixel(one, x / 2, y / 2)) << "call " << i << " at " << x << ", " << y;
    ++i;
  }
  TGPBitmap bmp(4, 4);
  TGPGraphics g(&bmp);
  // NaN compares false with everything, so it has to be turned away along with infinity, zero and
  // negative values. The check below shows that a refused value leaves the old scale in place.
  for (float bad : {0.0f, -1.0f, NAN, INFINITY}) EXPECT_EQ(g.SetDeviceScale(bad), TStatus::InvalidParameter);
  EXPECT_EQ(g.DeviceScale(), 1.0f);
}

TEST(Drawing, TextAtADeviceScaleMeasuresAsAtOne) {
  // Laid out at the device size, a text takes about the same logical box.
  TGPBitmap one(200, 40), two(400, 80);
  TGPGraphics g1(&one), g2(&two);
  g2.SetDeviceScale(2);
  const TGPFont font(u"DejaVu Sans", 11);
  TGPRectF b1{}, b2{};
  ASSERT_EQ(g1.MeasureString(u"Lumivex splash", -1, font, TGPRectF{5, 5, 0, 0}, nullptr, b1), TStatus::Ok);
  ASSERT_EQ(g2.MeasureString(u"Lumivex splash", -1, font, TGPRectF{5, 5, 0, 0}, nullptr, b2), TStatus::Ok);
  EXPECT_NEAR(b2.Width, b1.Width, 0.05 * b1.Width);
  EXPECT_NEAR(b2.Height, b1.Height, 1.0);
  EXPECT_EQ(b2.X, 5.0f);
  g1.DrawString(u"Lumivex splash", -1, font, TGPRectF{5, 5, 0, 0}, nullptr, TGPSolidBrush(0xFFFFFFFF));
  g2.DrawString(u"Lumivex splash", -1, font, TGPRectF{5, 5, 0, 0}, nullptr, TGPSolidBrush(0xFFFFFFFF));
  // Measured boxes are logical, but ink boxes are in device pixels, so the second one should be
  // about twice the first.
  const TGPRect i1 = InkBox(one), i2 = InkBox(two);
  EXPECT_NEAR(i2.X, 2 * i1.X, 2);
  EXPECT_NEAR(i2.Width, 2 * i1.Width, 0.06 * i2.Width);
  EXPECT_NEAR(i2.Y, 2 * i1.Y, 2);
}

TEST(Drawing, GraphicsOnAFailedImageDrawsNothing) {
  TGPBitmap failed(0, 0);
  TGPGraphics g(&failed);
  // The graphics takes over the failure of its image, and later calls return that status instead
  // of drawing.
  EXPECT_EQ(g.GetLastStatus(), TStatus::InvalidParameter);
  EXPECT_EQ(g.FillRectangle(TGPSolidBrush(0xFFFFFFFF), TGPRect{0, 0, 5, 5}), TStatus::InvalidParameter);
  TGPGraphics none(nullptr);
  EXPECT_EQ(none.Clear(0xFFFFFFFF), TStatus::InvalidParameter);
}


// A recorded frame redrawn only in its changed areas, over the frame before it,
// must give the bytes of the whole drawing; each case is a frame and the one
// after it.
TEST(DrawList, RedrawingOnlyTheChangedAreasEqualsTheWholeDrawing) {
  using TScene = std::function<void(TGPGraphics&)>;
  // Makes a scene from its numbers. The colours are translucent, so an area painted twice, or not
  // cleared before it is painted again, gives different bytes. The inner function copies the
  // numbers because it is called after this one has returned.
  auto bar = [](int fill, int outlines, float pen, float scale) {
    return [=](TGPGraphics& g) {
      g.ScaleTransform(scale, scale);
      g.TranslateTransform(3, 2);
      g.FillRectangle(TGPSolidBrush(0x40102030), TGPRect{0, 0, 40, 20});
      // The outlines lie exactly on top of each other and add up, so one too many or too few shows
      // in the colour.
      for (int i = 0; i < outlines; ++i) g.DrawRectangle(TGPPen(0x80F0E0D0, pen), TGPRect{4, 5, 30, 9});
      g.FillRectangle(TGPSolidBrush(0x90FFFFFF), TGPRect{6, 7, fill, 6});
      g.FillRectangle(TGPSolidBrush(0xC0204080), TGPRect{20, 16, 12, 3});
    };
  };
  struct TCase {
    const char* what;
    TScene before, after;
  };
  const TCase cases[] = {
      {"a fill grows inside two outlines", bar(5, 2, 1, 1), bar(9, 2, 1, 1)},
      {"a fill grows inside thick outlines, scaled", bar(5, 2, 3, 2), bar(6, 2, 3, 2)},
      {"a fill shrinks to nothing: the later calls move up", bar(4, 1, 1, 1), bar(0, 1, 1, 1)},
      {"a fill comes back", bar(0, 1, 1, 1), bar(3, 1, 1, 1)},
      {"one more outline", bar(5, 1, 1, 1), bar(5, 2, 1, 1)},
      {"an outline less, and the fill grows", bar(5, 3, 2, 1), bar(8, 2, 2, 1)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TGPBitmap frame(90, 50), whole(90, 50);
    TGPDrawList first, second;
    {
      TGPGraphics g(&frame);
      // Paints the older frame itself. The same scene is then recorded, to have something to
      // compare the newer recording with.
      c.before(g);
      // A scene sets its own scale and offset and does not undo them. Without the reset they would
      // pile up, turning a scale of 2 into 4 the second time.
      g.ResetTransform();
      g.BeginRecording(&first);
      c.before(g);
      g.EndRecording();
      g.ResetTransform();
      g.BeginRecording(&second);
      c.after(g);
      g.EndRecording();
      g.ResetTransform();
      // The newer list is asked for its differences from the older one. What lies outside these
      // areas keeps the pixels of the older frame.
      for (const TGPRect& area : second.ChangedAreas(first)) {
        g.SetClip(area);
        // The clear is confined to the area by the clip and takes away the old translucent paint.
        // Replay is then given the area itself, so the clip is lifted before it.
        g.Clear(0);
        g.ResetClip();
        second.Replay(g, area);
      }
    }
    {
      TGPGraphics g(&whole);
      c.after(g);
    }
    EXPECT_EQ(AllPixels(frame), AllPixels(whole));
  }
}

// Fills a bitmap with colours of every kind of alpha: none, full and between.
void Speckle(TGPBitmap& b, uint32_t seed) {
  auto next = [&] {
    // A linear congruential generator on 32-bit unsigned arithmetic, which wraps by definition, so
    // a seed gives the same pixels everywhere. The low bits of such a generator repeat quickly and
    // are shifted out.
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  for (int y = 0; y < int(b.GetHeight()); ++y)
    for (int x = 0; x < int(b.GetWidth()); ++x) {
      // Of four kinds, 0 is transparent, 1 is opaque, and 2 and 3 take a random alpha, so whole
      // and partial coverage are both frequent.
      const uint32_t kind = next() % 4;
      const uint32_t alpha = kind == 0 ? 0 : kind == 1 ? 255 : next() & 0xFF;
      b.SetPixel(x, y, (alpha << 24) | (next() & 0xFFFFFF));
    }
}

TEST(Drawing, PicturesDrawnOneToOneAreCompositedExactlyAsCairoDoes) {
  TGPBitmap picture(23, 17);
  Speckle(picture, 7);
  // Opaque rows between speckled ones: the opaque runs are copied.
  TGPBitmap banded(23, 17);
  Speckle(banded, 11);
  for (int y = 4; y < 13; ++y)
    for (int x = 0; x < 23; ++x) banded.SetPixel(x, y, 0xFF000000u | uint32_t(x * 0x0B0D07 + y * 0x131113));
  // Wider opaque rows, each but one with a single translucent pixel where
  // a different step of the row's scan meets it (thirty-two, eight, one
  // pixel at a time).
  TGPBitmap wide(75, 6);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 75; ++x) wide.SetPixel(x, y, 0xFF000000u | uint32_t(x * 0x0B0D07 + y * 0x131113));
  // A row of 75 splits into steps of 32, 32 and 8 and then three single pixels. Column 40 falls
  // into the second step of 32, column 68 into the step of 8 (64 to 71), and column 73 among the
  // single pixels.
  wide.SetPixel(40, 1, 0x80402010u);
  wide.SetPixel(68, 3, 0xFE7F7F7Fu);
  wide.SetPixel(73, 4, 0x00000000u);
  TColorMatrix fade{};
  for (int i = 0; i < 5; ++i) fade.m[i][i] = 1.0f;
  fade.m[3][3] = 0.37f;
  struct TCase {
    const char* what;
    TGPRect dest, src;
    bool copy = false;
    const TColorMatrix* matrix = nullptr;
    bool clip = false;
    TGPRect clipRect{};
    float tx = 0, ty = 0;
    bool banded = false;
    bool wide = false;
  };
  const TColorMatrix grey = Greyscale();
  const TCase cases[] = {
      {"the whole picture", {5, 4, 23, 17}, {0, 0, 23, 17}},
      {"a part, replacing what was there", {10, 9, 8, 6}, {3, 2, 8, 6}, true},
      {"out over the top left", {-6, -5, 23, 17}, {0, 0, 23, 17}},
      {"out over the bottom right", {30, 20, 23, 17}, {0, 0, 23, 17}},
      {"a source rectangle beyond the picture", {2, 2, 30, 25}, {-4, -3, 30, 25}},
      {"through a fading matrix", {4, 6, 23, 17}, {0, 0, 23, 17}, false, &fade},
      {"through greyscale, replacing", {4, 6, 23, 17}, {0, 0, 23, 17}, true, &grey},
      {"clipped", {5, 4, 23, 17}, {0, 0, 23, 17}, false, nullptr, true, {8, 6, 9, 7}},
      {"clipped, replacing, moved by the transform", {5, 4, 23, 17}, {0, 0, 23, 17}, true, &fade, true, {8, 6, 9, 7},
       2, 3},
      {"clipped to nothing", {5, 4, 23, 17}, {0, 0, 23, 17}, false, nullptr, true, {50, 6, 9, 7}},
      {"opaque rows between others", {5, 4, 23, 17}, {0, 0, 23, 17}, false, nullptr, false, {}, 0, 0, true},
      {"opaque rows, a part, clipped", {3, 2, 20, 14}, {2, 3, 20, 14}, false, nullptr, true, {6, 5, 17, 9}, 0, 0, true},
      {"only opaque rows", {5, 4, 23, 9}, {0, 4, 23, 9}, false, nullptr, false, {}, 0, 0, true},
      {"wide rows, one translucent pixel in some", {7, 3, 75, 6}, {0, 0, 75, 6}, false, nullptr, false, {}, 0, 0,
       false, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> results[2];
    // The first round draws through Cairo and is the reference; the second takes the direct path.
    for (int direct = 0; direct < 2; ++direct) {
      graphics_internal::SetDirectCompositing(direct == 1);
      TGPBitmap target(c.wide ? 90 : 40, 30);
      // Both rounds start from the same seed, so a difference can only come from the way of
      // drawing.
      Speckle(target, 99);
      // Under the wide rows' translucent pixels nothing transparent, where
      // a copy and a blend would agree.
      if (c.wide)
        for (int y = 0; y < 30; ++y)
          for (int x = 0; x < 90; ++x) target.SetPixel(x, y, 0xFF000000u | uint32_t(x * 0x030507 + y * 0x070503));
      const std::vector<uint8_t> before = StoredBytes(target);
      {
        TGPGraphics g(&target);
        // The offset is set before the clip, so the clip rectangle moves with it.
        g.TranslateTransform(c.tx, c.ty);
        if (c.clip) g.SetClip(c.clipRect);
        if (c.copy) g.SetCompositingMode(CompositingModeSourceCopy);
        TGPImageAttributes attrs;
        if (c.matrix) attrs.SetColorMatrix(*c.matrix);
        EXPECT_EQ(g.DrawImage(c.wide ? &wide : c.banded ? &banded : &picture, c.dest, c.src.X, c.src.Y, c.src.Width, c.src.Height, UnitPixel,
                              c.matrix ? &attrs : nullptr),
                  TStatus::Ok);
      }
      results[direct] = StoredBytes(target);
      // Guards against two equal results in which nothing was drawn. The case clipped at column 50
      // lies outside the 40 pixel wide target and rightly changes nothing; unclipped cases have X
      // = 0.
      if (c.clipRect.X < 40) {
        EXPECT_NE(results[direct], before);
      }
    }
    // The switch is global, so it is turned on again for whatever is drawn next.
    graphics_internal::SetDirectCompositing(true);
    EXPECT_EQ(results[1], results[0]);
  }
}

TColorMatrix Fade(float alpha) {
  TColorMatrix m{};
  for (int i = 0; i < 5; ++i) m.m[i][i] = 1.0f;
  m.m[3][3] = alpha;
  return m;
}

// Draws the picture once with the whole copy and once with only what shows
// filled in (the rest of the copy marked with a loud colour); returns both
// targets' bytes and the pixels each filled.
struct TCutAndWhole {
  // In both arrays index 0 is the run with the whole copy and index 1 the run with the visible
  // part.
  std::vector<uint8_t> bytes[2];
  uint64_t copied[2] = {0, 0};
};
TCutAndWhole DrawCutAndWhole(int targetW, int targetH,
                             const std::function<void(TGPGraphics&, TGPImageAttributes*)>& draw,
                             const TColorMatrix* matrix) {
  TCutAndWhole r;
  for (int cut = 0; cut < 2; ++cut) {
    graphics_internal::SetVisiblePartCopy(cut == 1, true);
    TGPBitmap target(targetW, targetH);
    Speckle(target, 99);
    // The counter keeps running across draws, so the pixels of one draw are the difference before
    // and after it.
    const uint64_t before = graphics_internal::PixelsCopied();
    {
      TGPGraphics g(&target);
      TGPImageAttributes attrs;
      if (matrix) attrs.SetColorMatrix(*matrix);
      draw(g, matrix ? &attrs : nullptr);
    }
    r.copied[cut] = graphics_internal::PixelsCopied() - before;
    r.bytes[cut] = StoredBytes(target);
  }
  graphics_internal::SetVisiblePartCopy(true);
  return r;
}

TEST(Drawing, PicturesThroughACopyFillOnlyWhatShowsAndDrawTheSame) {
  TGPBitmap picture(50, 40);
  Speckle(picture, 7);
  const TColorMatrix grey = Greyscale(), fade = Fade(0.37f);
  TColorMatrix tint{};  // separable: every channel scaled and moved
  for (int i = 0; i < 5; ++i) tint.m[i][i] = 0.8f;
  // The loop above scaled this corner to 0.8 as well; it belongs to the constant term and goes
  // back to 1.
  tint.m[4][4] = 1.0f;
  tint.m[4][0] = 0.1f;
  tint.m[4][2] = -0.05f;
  struct TCase {
    const char* what;
    TGPRectF dest, src;
    const TColorMatrix* matrix = nullptr;
    bool clip = false;
    TGPRect clipRect{};
    float scaleX = 1, scaleY = 1, tx = 0, ty = 0;
    bool copy = false;
  };
  const TCase cases[] = {
      {"enlarged 3x, greyscale, out over the top left", {-40.5f, -30.25f, 150, 120}, {0, 0, 50, 40}, &grey},
      {"enlarged 1.7x, fading, out over the bottom right", {30.3f, 20.6f, 85, 68}, {0, 0, 50, 40}, &fade},
      {"shrunk to 0.37, fading, clipped", {3.2f, 4.7f, 18.5f, 14.8f}, {0, 0, 50, 40}, &fade, true, {8, 7, 5, 4}},
      {"shrunk to 0.1, tinted, clipped", {2, 3, 5, 4}, {0, 0, 50, 40}, &tint, true, {3, 4, 2, 2}},
      {"a part stretched unevenly, tinted, clipped at fractions by the transform, replacing",
       {-5.5f, 2.25f, 70, 31},
       {7, 5, 30, 20},
       &tint,
       true,
       {3, 4, 20, 13},
       1.5f,
       0.75f,
       0.5f,
       0.25f,
       true},
      {"a part enlarged, no matrix, out over the top left", {-55, -40, 80, 60}, {10, 8, 20, 15}},
      {"a source rectangle beyond the picture, enlarged, greyscale", {-30, -20, 120, 100}, {-4, -3, 60, 50}, &grey},
      {"one to one, fading, out over the top and clipped",
       {-9, -12, 50, 40},
       {0, 0, 50, 40},
       &fade,
       true,
       {4, 3, 30, 20}},
      {"at its size half a pixel off, greyscale, out over the right", {35.5f, 2.5f, 50, 40}, {0, 0, 50, 40}, &grey},
      {"shrunk unevenly by the transform, fading, clipped",
       {-20, 4, 50, 40},
       {0, 0, 50, 40},
       &fade,
       true,
       {2, 6, 9, 5},
       0.6f,
       0.3f,
       1.25f,
       0.5f},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const TCutAndWhole r = DrawCutAndWhole(
        60, 45,
        [&](TGPGraphics& g, TGPImageAttributes* attrs) {
          g.TranslateTransform(c.tx, c.ty);
          g.ScaleTransform(c.scaleX, c.scaleY);
          if (c.clip) g.SetClip(c.clipRect);
          if (c.copy) g.SetCompositingMode(CompositingModeSourceCopy);
          EXPECT_EQ(g.DrawImage(&picture, c.dest, c.src.X, c.src.Y, c.src.Width, c.src.Height, UnitPixel, attrs),
                    TStatus::Ok);
        },
        c.matrix);
    EXPECT_EQ(r.bytes[1], r.bytes[0]);
    // Equal pixels alone would also hold if the whole copy were made both times, so the partial
    // one must be strictly smaller. It must not be zero either, or the draw went round the copy
    // and the case tests nothing.
    EXPECT_LT(r.copied[1], r.copied[0]);
    EXPECT_GT(r.copied[1], 0u);
  }
}

TEST(Drawing, AHugePictureDrawnScaledIntoASmallClipCopiesAboutWhatShows) {
  TGPBitmap huge(3000, 2000);
  {
    TGPGraphics g(&huge);
    g.Clear(0xC0406080);
  }
  const TColorMatrix fade = Fade(0.5f);
  const TGPRect clip{50, 40, 16, 12};
  for (const double k : {0.05, 0.5, 2.0}) {
    SCOPED_TRACE(k);
    const TCutAndWhole r = DrawCutAndWhole(
        200, 150,
        [&](TGPGraphics& g, TGPImageAttributes* attrs) {
          g.SetClip(clip);
          // The destination is centred on (60, 45) at any scale, which lies inside the clip, so
          // what shows is always from the middle of the picture.
          const TGPRectF dest{float(60 - 1500 * k), float(45 - 1000 * k), float(3000 * k), float(2000 * k)};
          EXPECT_EQ(g.DrawImage(&huge, dest, 0, 0, 3000, 2000, UnitPixel, attrs), TStatus::Ok);
        },
        &fade);
    // The clip mapped back into the picture, widened on each side by what one
    // target pixel spans and a few pixels for the filter.
    const double reach = std::ceil(1 / k) + 4;
    // At k = 0.5 the reach is 2 + 4 = 6 and the bound (32 + 12) * (24 + 12) = 1584 pixels, against
    // six million in the whole picture. At k = 0.05 it is 368 * 288 = 105984.
    const double bound = (clip.Width / k + 2 * reach) * (clip.Height / k + 2 * reach);
    EXPECT_LE(double(r.copied[1]), bound);
    // The reference run copies the full picture whatever the clip, which shows that the switch
    // took effect.
    EXPECT_EQ(r.copied[0], 3000u * 2000u);
    EXPECT_EQ(r.bytes[1], r.bytes[0]);
  }
}

}  // namespace
}  // namespace lvx
