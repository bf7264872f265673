// The pool's splash file: its two link texts keep a crisp shadow at their
// small size.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "platform/graphics/graphics.h"
#include "splash/lumivex.h"

namespace lvx::test {
namespace {

// The alpha of every pixel of a picture of the item's text drawn alone
// (shadow false) or of its shadow drawn alone, both opaque, as the text layer
// lays them out.
std::vector<uint8_t> Coverage(const TTextItemValues& item, bool shadow, int32_t width, int32_t height) {
  TGPBitmap bitmap(width, height);
  bitmap.SetResolution(96, 96);
  TGPGraphics g(&bitmap);
  g.SetTextRenderingHint(item.RenderingHint);
  TGPFont font(item.FontName, static_cast<float>(item.FontSize), item.FontStyle, UnitPoint);
  TGPStringFormat format(0, 0);
  format.SetAlignment(item.PositionH);
  format.SetLineAlignment(item.PositionV);
  const TGPRect& b = item.TextBox;
  const TGPRectF box{float(b.X), float(b.Y), float(b.Width), float(b.Height)};
  const TGPRectF shadowBox{box.X + 1, box.Y + 1, box.Width + 1, box.Height + 1};
  TGPSolidBrush brush(0xFF000000);
  if (shadow) {
    g.DrawStringShadow(item.Text, -1, font, box, shadowBox, &format, brush);
  } else {
    g.DrawString(item.Text, -1, font, box, &format, brush);
  }
  std::vector<uint8_t> alpha;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      TARGB c = 0;
      bitmap.GetPixel(x, y, c);
      alpha.push_back(static_cast<uint8_t>(c >> 24));
    }
  return alpha;
}

TEST(PoolDataTest, LinkShadowsAreOpaqueCopiesWholePixelsAway) {
  TGraphicsStartup graphics;
  const auto file = std::filesystem::path(LVX_DEMO_ROOT) / "LVXDemoPool" / "img" / "FullData.dat";
  TLumivex* s = TLumivex::CreateFullFrom(file.string(), false);
  ASSERT_NE(s, nullptr);
  std::vector<TTextItemValues> links;
  for (int i = 0; i < 2; ++i) links.push_back(s->TextData()->Items(i)->Snapshot());
  s->Free();
  for (const TTextItemValues& item : links) {
    SCOPED_TRACE(std::string(item.Text.begin(), item.Text.end()));
    ASSERT_TRUE(item.VisibleShadow);
    EXPECT_EQ(item.ShadowColor >> 24, 0xFFu);
    const int32_t w = item.TextBox.X + item.TextBox.Width + 4, h = item.TextBox.Y + item.TextBox.Height + 4;
    const std::vector<uint8_t> text = Coverage(item, false, w, h), shadow = Coverage(item, true, w, h);
    // The shadow is the text moved by one of the offsets the alignments give,
    // pixel for pixel.
    bool found = false;
    for (int32_t dy = 1; dy <= 2 && !found; ++dy)
      for (int32_t dx = 1; dx <= 2 && !found; ++dx) {
        bool same = true;
        for (int32_t y = 0; y < h && same; ++y)
          for (int32_t x = 0; x < w && same; ++x) {
            const uint8_t moved = x >= dx && y >= dy ? text[size_t(y - dy) * w + size_t(x - dx)] : 0;
            same = shadow[size_t(y) * w + size_t(x)] == moved;
          }
        found = same;
      }
    EXPECT_TRUE(found) << "the shadow is no whole-pixel copy of the text";
  }
}

}  // namespace
}  // namespace lvx::test
