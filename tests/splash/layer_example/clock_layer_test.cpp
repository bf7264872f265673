// The example layer of clock_layer.cpp: registered by its own file, it is in
// every splash of this program, drawn after the built-in layers on both ways
// a frame is composed, and it takes its step with every frame.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "splash/splash_internal_p.h"
#include "tests/splash/layer_example/clock_layer.h"
#include "tests/splash/splash_fixture.h"

namespace lvx::test {
namespace {

constexpr int32_t kWidth = 160, kHeight = 40;
constexpr TARGB kBackground = 0xFF203040, kBlocks = 0xFF00C000;

struct TFreeSplash {
  void operator()(TLumivex* s) const { s->Free(); }
};

// Counts of the clock's and the text's colour inside the clock's box.
struct TInk {
  int Clock = 0, Text = 0;
};

TInk InkInClockBox(const std::vector<TARGB>& pixels) {
  TInk ink;
  const TGPRect box = ClockBox(kWidth);
  for (int32_t y = box.Y; y < box.Y + box.Height; ++y)
    for (int32_t x = box.X; x < box.X + box.Width; ++x) {
      const TARGB c = pixels[static_cast<size_t>(y) * kWidth + x];
      ink.Clock += c == kClockColor;
      ink.Text += c == kBlocks;
    }
  return ink;
}

class ClockLayerTest : public SplashTest {
 protected:
  void SetUp() override {
    SplashTest::SetUp();
    auto picture = std::make_unique<TGPBitmap>(kWidth, kHeight);
    {
      TGPGraphics g(picture.get());
      g.Clear(kBackground);
    }
    S.reset(TSplashInternals::Make(std::move(picture)));
    // Full blocks under the clock's box: the clock is drawn over the texts.
    TTextItemList* texts = S->TextData();
    auto item = texts->Items(texts->AddNewItem());
    item->SetVisible(true);
    item->SetVisibleShadow(false);
    item->SetText(u"\u2588\u2588\u2588\u2588\u2588\u2588");
    item->SetFontName(u"DejaVu Sans");
    item->SetFontSize(12);
    item->SetColor(0xFF00C000);  // red in the low byte: green is the same either way
    item->SetTextBox(TGPRect{kWidth - 60, 0, 60, 20});
    item->SetRenderingHint(TextRenderingHintSingleBitPerPixel);
  }
  void TearDown() override {
    S.reset();
    SplashTest::TearDown();
  }

  // One frame's pixels: composed whole for the after-draw hook, or only
  // where it changed and taken from the window's push.
  std::vector<TARGB> Frame(bool whole) {
    std::vector<TARGB> pixels;
    auto keep = [&pixels](const TGPBitmap& frame) {
      // With LVX_LAYERS_SNAPSHOT naming a file, the frame is also written
      // there as PNG for a person to look at.
      if (const char* path = std::getenv("LVX_LAYERS_SNAPSHOT")) {
        TFileStream png(path, TFileMode::fmCreate);
        EXPECT_EQ(EncodePng(frame, png), TStatus::Ok);
      }
      pixels.assign(static_cast<size_t>(kWidth) * kHeight, 0);
      for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) frame.GetPixel(x, y, pixels[static_cast<size_t>(y) * kWidth + x]);
    };
    if (whole) {
      S->SetonAfterDraw([&](TLumivex*, TGPGraphics* g) { keep(*static_cast<TGPBitmap*>(g->Image())); });
      S->TestSpeedDrawSplash();
      S->SetonAfterDraw(nullptr);
    } else {
      if (!S->Handle()) TSplashInternals::OpenWindow(*S);
      TSplashInternals::ComposeFrame(*S);
      const std::vector<uint8_t>& bgra = Headless().Window(S->Handle()).picture;
      EXPECT_EQ(bgra.size(), static_cast<size_t>(kWidth) * kHeight * 4);
      pixels.assign(static_cast<size_t>(kWidth) * kHeight, 0);
      for (size_t i = 0; i < pixels.size() && i * 4 + 3 < bgra.size(); ++i)
        pixels[i] = TARGB{bgra[i * 4]} | TARGB{bgra[i * 4 + 1]} << 8 | TARGB{bgra[i * 4 + 2]} << 16 |
                    TARGB{bgra[i * 4 + 3]} << 24;
    }
    return pixels;
  }

  std::unique_ptr<TLumivex, TFreeSplash> S;
};

TEST_F(ClockLayerTest, DrawsOverTheTextsAndMovesOnWithTheClock) {
  for (const bool whole : {true, false}) {
    SCOPED_TRACE(whole ? "composed whole" : "composed where it changed");
    const std::vector<TARGB> first = Frame(whole);
    const TInk ink = InkInClockBox(first);
    EXPECT_GT(ink.Clock, 10) << "the clock is drawn";
    EXPECT_GT(ink.Text, 10) << "the text is drawn under it";
    EXPECT_EQ(Frame(whole), first) << "the same second draws the same clock";
    FClock->Advance(61000);
    const std::vector<TARGB> later = Frame(whole);
    EXPECT_NE(later, first) << "a minute and a second later the clock shows another time";
    EXPECT_GT(InkInClockBox(later).Clock, 10);
  }
}

}  // namespace
}  // namespace lvx::test
