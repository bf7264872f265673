/*
 * Draws text on small bitmaps and judges it by the bounding box of its ink or by comparing pixel
 * lists, with no stored reference images. DrawInk serves the tests that need a single string in a
 * box; the others draw directly because they need their own resolution, several draws on one
 * bitmap or the count of layouts made. The numeric bounds assume that DejaVu Sans is installed,
 * which the fallback test also asserts.
 */
#include <gtest/gtest.h>

#include "platform/graphics/drawing_p.h"
#include "platform/graphics/graphics.h"
#include "tests/platform/graphics/test_util.h"

namespace lvx {
namespace {

using test::AllPixels;
using test::InkBox;

// Spans x 20 to 180 and y 10 to 70, which leaves a margin on all sides of the 200 x 80 bitmap
// where misplaced ink would still be seen.
const TGPRectF kBox{20, 10, 160, 60};

// Ink of text drawn into kBox on a 200 x 80 bitmap.
TGPRect DrawInk(const std::u16string& text, TStringAlignment h, TStringAlignment v,
                const std::u16string& family = u"DejaVu Sans", float size = 11, TGPRectF box = kBox,
                std::vector<TARGB>* pixels = nullptr) {
  // A new bitmap for each call keeps ink from earlier draws out of the measured box.
  TGPBitmap bmp(200, 80);
  TGPGraphics g(&bmp);
  g.SetTextRenderingHint(TextRenderingHintAntiAlias);
  TGPFont font(family, size, FontStyleRegular, UnitPoint);
  TGPStringFormat format;
  format.SetAlignment(h);
  format.SetLineAlignment(v);
  // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns a
  // value.
  EXPECT_EQ(g.DrawString(text, -1, font, box, &format, TGPSolidBrush(0xFF000000)), TStatus::Ok);
  if (pixels) *pixels = AllPixels(bmp);
  return InkBox(bmp);
}

TEST(Text, PlacementByAlignmentInBothDirections) {
  const std::u16string text = u"Loading";
  const TGPRect nearNear = DrawInk(text, StringAlignmentNear, StringAlignmentNear);
  // Stops here if the reference drawing is blank or nearly so, because the later size comparisons
  // would then mean little.
  ASSERT_GT(nearNear.Width, 20);
  const int boxRight = int(kBox.X + kBox.Width), boxBottom = int(kBox.Y + kBox.Height);
  const double boxMidX = kBox.X + kBox.Width / 2, boxMidY = kBox.Y + kBox.Height / 2;
  const int tolerance = 3;

  for (TStringAlignment v : {StringAlignmentNear, StringAlignmentCenter, StringAlignmentFar}) {
    for (TStringAlignment h : {StringAlignmentNear, StringAlignmentCenter, StringAlignmentFar}) {
      SCOPED_TRACE(testing::Message() << "h " << h << " v " << v);
      const TGPRect ink = DrawInk(text, h, v);
      // Fractional positions may shift the antialiased ink by a pixel.
      EXPECT_NEAR(ink.Width, nearNear.Width, 1);
      EXPECT_NEAR(ink.Height, nearNear.Height, 1);
      // Dividing by 2.0 keeps the half pixel when the ink has an odd width or height.
      const double midX = ink.X + ink.Width / 2.0, midY = ink.Y + ink.Height / 2.0;
      if (h == StringAlignmentNear) {
        EXPECT_NEAR(ink.X, kBox.X, tolerance);
      }
      if (h == StringAlignmentCenter) {
        EXPECT_NEAR(midX, boxMidX, tolerance);
      }
      if (h == StringAlignmentFar) {
        EXPECT_NEAR(ink.X + ink.Width, boxRight, tolerance);
      }
      // Vertical placement goes by the line box, whose ink sits a little inside it.
      if (v == StringAlignmentNear) {
        EXPECT_NEAR(ink.Y, kBox.Y, 6);
      }
      if (v == StringAlignmentCenter) {
        EXPECT_NEAR(midY, boxMidY, tolerance);
      }
      if (v == StringAlignmentFar) {
        EXPECT_NEAR(ink.Y + ink.Height, boxBottom, 6);
      }
    }
  }
  // Centre sits half way between near and far on each axis.
  const TGPRect farFar = DrawInk(text, StringAlignmentFar, StringAlignmentFar);
  const TGPRect centre = DrawInk(text, StringAlignmentCenter, StringAlignmentCenter);
  EXPECT_NEAR(centre.X, (nearNear.X + farFar.X) / 2.0, 1.0);
  EXPECT_NEAR(centre.Y, (nearNear.Y + farFar.Y) / 2.0, 1.0);
}

TEST(Text, PointsBecomePixelsAtTheTargetResolution) {
  const TGPFont font(u"DejaVu Sans", 11, FontStyleRegular, UnitPoint);
  // A point is 1/72 inch, so 11 * 96 / 72 = 14.67.
  EXPECT_NEAR(font.SizeInPixels(96), 14.67, 0.01);
  // The same text on a 192-dpi bitmap is twice as tall.
  TGPBitmap low(200, 80), high(400, 160);
  // The bitmap also has twice the pixels each way, so that the larger text has room.
  high.SetResolution(192, 192);
  for (TGPBitmap* b : {&low, &high}) {
    TGPGraphics g(b);
    g.DrawString(u"Hxg", -1, font, TGPRectF{0, 0, 0, 0}, nullptr, TGPSolidBrush(0xFF000000));
  }
  // Each height is rounded out to whole pixel rows, and doubling the low one doubles its error,
  // hence the slack of 2.
  EXPECT_NEAR(InkBox(high).Height, 2.0 * InkBox(low).Height, 2.0);
}

TEST(Text, WrapsAtWordsAndClipsToTheBox) {
  const std::u16string text = u"one two three four five six seven eight nine ten";
  const TGPRect single = DrawInk(u"one", StringAlignmentNear, StringAlignmentNear);
  const TGPRectF narrow{20, 10, 70, 60};
  const TGPRect wrapped = DrawInk(text, StringAlignmentNear, StringAlignmentNear, u"DejaVu Sans", 11, narrow);
  // The factor of 2 matters: "one" has no tall or hanging letters, so even a single line with t, f
  // or g would be higher than it.
  EXPECT_GT(wrapped.Height, 2 * single.Height);
  EXPECT_GE(wrapped.X, int(narrow.X));
  EXPECT_LE(wrapped.X + wrapped.Width, int(narrow.X + narrow.Width));
  // Lines below the box are cut off.
  EXPECT_LE(wrapped.Y + wrapped.Height, int(narrow.Y + narrow.Height));
  // Only 8 pixels high, less than the 14.67 pixel font, so the text has to be cut. The edges
  // checked below are 20 + 30 = 50 and 10 + 8 = 18. A blank result fails too, as its ink box
  // starts at 0.
  const TGPRectF tiny{20, 10, 30, 8};
  const TGPRect clipped = DrawInk(u"Clipped text", StringAlignmentNear, StringAlignmentNear, u"DejaVu Sans", 11, tiny);
  EXPECT_GE(clipped.X, 20);
  EXPECT_GE(clipped.Y, 10);
  EXPECT_LE(clipped.X + clipped.Width, 50);
  EXPECT_LE(clipped.Y + clipped.Height, 18);
}

TEST(Text, UninstalledFamilyFallsBackToSansSerif) {
  const TGPFont missing(u"No Such Family 4711", 11);
  EXPECT_TRUE(missing.IsFallback());
  // Falling back is not an error: the font stays usable and only IsFallback tells the difference.
  EXPECT_EQ(missing.GetLastStatus(), TStatus::Ok);
  EXPECT_EQ(missing.Family(), "sans-serif");
  EXPECT_FALSE(TGPFont(u"DejaVu Sans", 11).IsFallback());
  std::vector<TARGB> a, b;
  DrawInk(u"Fallback", StringAlignmentNear, StringAlignmentNear, u"No Such Family 4711", 11, kBox, &a);
  DrawInk(u"Fallback", StringAlignmentNear, StringAlignmentNear, u"sans-serif", 11, kBox, &b);
  // Equal pixels show that the substitute is really what gets drawn, not just the name reported.
  EXPECT_EQ(a, b);
}

TEST(Text, CyrillicDraws) {
  const TGPRect ink = DrawInk(u"Загрузка модулей", StringAlignmentNear, StringAlignmentNear);
  EXPECT_GT(ink.Width, 60);
  EXPECT_GT(ink.Height, 6);
}

TEST(Text, EmptyTextOrZeroSizeDrawsNothing) {
  TGPBitmap bmp(50, 20);
  TGPGraphics g(&bmp);
  const TGPFont zero(u"DejaVu Sans", 0);
  EXPECT_NE(zero.GetLastStatus(), TStatus::Ok);
  // The font is already in a failed state and is passed on regardless; the status of the call is
  // ignored and only the absence of ink counts.
  g.DrawString(u"text", -1, zero, TGPRectF{0, 0, 50, 20}, nullptr, TGPSolidBrush(0xFF000000));
  g.DrawString(u"", -1, TGPFont(u"DejaVu Sans", 11), TGPRectF{0, 0, 50, 20}, nullptr, TGPSolidBrush(0xFF000000));
  // A length of 0 wins over the non-empty string, whereas -1 takes the whole of it.
  g.DrawString(u"text", 0, TGPFont(u"DejaVu Sans", 11), TGPRectF{0, 0, 50, 20}, nullptr, TGPSolidBrush(0xFF000000));
  // All three calls drew on the same bitmap, so one check covers them.
  EXPECT_EQ(InkBox(bmp).Width, 0);
}

TEST(Text, UnchangedTextIsNotShapedAgain) {
  TGPBitmap bmp(200, 40);
  TGPGraphics g(&bmp);
  const TGPFont font(u"DejaVu Sans", 11);
  const std::u16string text = u"Cached status line";
  g.DrawString(text, -1, font, TGPRectF{0, 0, 200, 40}, nullptr, TGPSolidBrush(0xFF000000));
  // Read after the first draw and compared as a difference, so layouts made earlier in the same
  // process do not matter.
  const size_t made = text_internal::LayoutsCreated();
  // The colour differs from the first draw on purpose: a new brush colour alone must not cause a
  // new layout.
  for (int i = 0; i < 5; ++i) g.DrawString(text, -1, font, TGPRectF{0, 0, 200, 40}, nullptr, TGPSolidBrush(0xFF112233));
  EXPECT_EQ(text_internal::LayoutsCreated(), made);
  // One more character makes it a different text, which must cost exactly one new layout.
  g.DrawString(text + u"!", -1, font, TGPRectF{0, 0, 200, 40}, nullptr, TGPSolidBrush(0xFF000000));
  EXPECT_EQ(text_internal::LayoutsCreated(), made + 1);
}

}  // namespace
}  // namespace lvx
