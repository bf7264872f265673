// An example of a layer of one's own: a clock in the splash's top-right
// corner, minutes and seconds of the process clock since the splash's first
// frame, drawn over every built-in layer. A layer is this one file: the class
// and its registration at the end.

#include <cstdio>
#include <string>

#include "splash/layers/layer_p.h"
#include "tests/splash/layer_example/clock_layer.h"

namespace lvx::test {

namespace {

class TClockLayer final : public TSplashLayer {
 public:
  bool Advance(TSplashModel& M) override {
    // The model's step: the clock starts with the first frame.
    const uint32_t now = GetTickCount();
    if (!FStarted) FStart = now, FStarted = true;
    const uint32_t seconds = (now - FStart) / 1000;
    char text[16];
    std::snprintf(text, sizeof text, "%u:%02u", seconds / 60, seconds % 60);
    FText.assign(text, text + std::char_traits<char>::length(text));
    FBox = ClockBox(static_cast<int32_t>(M.Background()->GetWidth()));
    return true;
  }

  void Draw(TGPGraphics& G, const TSplashSnapshot&, const TFrameContext&) override {
    const TGPFont font(u"DejaVu Sans", 9.0f, FontStyleBold, UnitPixel);
    TGPStringFormat format(0, 0);
    format.SetAlignment(StringAlignmentFar);
    G.SetTextRenderingHint(TextRenderingHintSingleBitPerPixel);
    G.DrawString(FText, -1, font, TGPRectF{static_cast<float>(FBox.X), static_cast<float>(FBox.Y),
                                          static_cast<float>(FBox.Width), static_cast<float>(FBox.Height)},
                 &format, TGPSolidBrush(kClockColor));
  }

 private:
  bool FStarted = false;
  uint32_t FStart = 0;
  std::u16string FText;
  TGPRect FBox{};
};

const TLayerRegistration kClock(kTextsLayer + 100, [] { return std::make_unique<TClockLayer>(); });

}  // namespace

TGPRect ClockBox(int32_t SplashWidth) { return TGPRect{SplashWidth - 44, 2, 42, 12}; }

}  // namespace lvx::test
