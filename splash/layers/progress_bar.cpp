// The progress-bar layer: the sections done, the current one filling (by time
// or by percent), or in wait mode the moving stripes of the wait display in
// the current section.

#include <algorithm>
#include <cmath>

#include "splash/layers/layer_p.h"
#include "splash/splash_p.h"

namespace lvx {

namespace {

class TProgressBarLayer final : public TSplashLayer {
 public:
  bool Advance(TSplashModel& M) override {
    const TProgressBarInfo* bar = M.Bar();
    if (!bar || !bar->BarVisible) return false;
    FBar = *bar;
    FSize = M.OneSectionSize();
    FCount = M.Splash.ProgressBarSectionsCount();
    FCurrent = std::clamp<int64_t>(M.Splash.ProgressBarCurrentSection(), 1, FCount);
    FWait = M.Splash.isWaitMode();

    if (FSize <= 0) {
      // Sections narrower than a pixel (a box narrower than the section count):
      // nothing to draw and no share to compute.
      if (!FWait) {
        if (bar->BarDrawOnTime) M.PercentSection() = 0.0;
        M.PercentFull().store(0.0);
      }
      return false;
    }
    // Derived from the width and the section number rather than kept from the
    // section's setter, so that a box changed after the current section was set
    // (StartSplash recomputes the width) still fills the section it shows.
    FStart = FSize * (FCurrent - 1);

    double fill;
    if (bar->BarDrawOnTime) {
      fill = M.SectionTime() / (static_cast<double>(M.Splash.LoadingSectionTime()) / static_cast<double>(FSize));
    } else {
      const double percent = M.PercentSection();
      fill = std::isnan(percent) ? 0.0 : percent * (static_cast<double>(FSize) / 100.0);
    }
    // The fill stops at the current section's right edge. It has no lower limit (a
    // negative percentage is the host's to give); the floor only keeps it an integer.
    const double limit = static_cast<double>(FSize * FCurrent);
    FPos = static_cast<int64_t>(std::clamp(RoundHalfEven(fill) + static_cast<double>(FStart), -limit, limit));
    // The colours of the sections drawn: those up to the current one.
    const std::vector<uint32_t>& colors = M.SectionColors();
    FColors.assign(colors.begin(), colors.begin() + static_cast<ptrdiff_t>(std::min<size_t>(
                                                       colors.size(), static_cast<size_t>(FCurrent))));

    if (FWait) {
      M.PercentSection() = 0.0;
    } else {
      if (bar->BarDrawOnTime) M.PercentSection() = static_cast<double>(FPos - FStart) / (FSize / 100.0);
      M.PercentFull().store(static_cast<double>(FPos) / (static_cast<double>(FSize * FCount) / 100.0));
    }
    return true;
  }

  // From the copies Advance made: the host may change or replace the bar
  // record meanwhile.
  void Draw(TGPGraphics& G, TSplashModel& M, const TFrameContext&) override {
    TGPPen pen(FBar.BarBorderColor, 1.0f);
    const int64_t x = FBar.BarBox.X, y = FBar.BarBox.Y, h = FBar.BarBox.Height;
    for (int64_t i = 1; i < FCurrent; ++i)
      DrawSection(G, pen, SaturatedRect(x + (i - 1) * FSize, y, FSize, h), static_cast<int32_t>(i));
    if (FWait) {
      DrawWaitStripes(G, M);
    } else {
      // The last section stops short of the border's right side.
      const int64_t width = FPos - FStart - (FCurrent == FCount ? 3 : 0);
      DrawSection(G, pen, SaturatedRect(x + FStart, y, width, h), static_cast<int32_t>(FCurrent));
    }
  }

 private:
  void DrawSection(TGPGraphics& G, const TGPPen& Pen, const TGPRect& R, int32_t Section) const {
    if (Section <= 0) return;
    const TProgressBarInfo& bar = FBar;
    const size_t i = static_cast<size_t>(Section - 1);
    TGPSolidBrush brush(i < FColors.size() ? FColors[i] : bar.BarColor);
    if (bar.BarBorderVisible) {
      // Every section draw strokes the whole outline again, so a translucent border
      // grows more opaque as the sections advance.
      G.DrawRectangle(Pen, bar.BarBox);
      G.FillRectangle(brush, SaturatedRect(int64_t{R.X} + 2, int64_t{R.Y} + 2, R.Width, int64_t{R.Height} - 3));
    } else {
      G.FillRectangle(brush, R);
    }
  }

  // The wait display: the host's onWaitModeCustomDraw first (no lock held),
  // then, unless it drew the display itself, the stripes. Only a display drawn
  // by default moves on (its offset, and the slow-down count it shares with
  // the icons' pulse): the hook's answer decides that step, so it is taken
  // after the hook, under the splash lock taken again for it.
  void DrawWaitStripes(TGPGraphics& G, TSplashModel& M) {
    const TProgressBarInfo& bar = FBar;
    const int64_t H = bar.BarBox.Height;
    const int64_t Y = bar.BarBox.Y;
    const int64_t S = FSize;
    const int64_t left = int64_t{bar.BarBox.X} + S * (FCurrent - 1);
    // A bar lower than 3 pixels still gets a 1-pixel pen, so the spacing never
    // becomes 0.
    const float w = static_cast<float>(std::max<int64_t>(H / 3, 1));
    TGPPen pen(bar.BarColor, w);
    const TGPRect clip =
        bar.BarBorderVisible ? SaturatedRect(left + 2, Y + 2, S, H - 3) : SaturatedRect(left, Y, S, H);
    // The frame's extent in drawing coordinates, taken while no clip is set.
    G.ResetClip();
    TGPRect frame{};
    G.GetClipBounds(frame);
    TGPRegion region(clip);
    G.SetClip(region);
    struct TResetClip {
      TGPGraphics& g;
      ~TResetClip() { g.ResetClip(); }
    } reset{G};

    bool defaultDraw = true;
    if (auto e = M.Splash.onWaitModeCustomDraw()) e(&M.Splash, &G, &region, defaultDraw);
    if (!defaultDraw) return;

    const double spacing = w * 2.5;
    int32_t offset;
    {
      TLock lock(M.Lock());
      int32_t& step = M.StripeOffset();
      if (M.WaitCountAdvance()) {
        ++step;
        if (step >= spacing) step = 0;
      }
      offset = step;
    }

    // The stripes keep their phase from the bar's left edge and are drawn over the
    // whole clipped section in every section, but only where the section lies
    // inside the frame: a huge section costs no more than the frame's width.
    const double x0 = static_cast<double>(std::max<int64_t>(clip.X, frame.X));
    const double x1 =
        static_cast<double>(std::min<int64_t>(int64_t{clip.X} + clip.Width, int64_t{frame.X} + frame.Width));
    if (x1 <= x0 || clip.Height <= 0) return;
    // Inside the bar a line with parameter e runs from (e - H, Y + H) to (e, Y),
    // widened by the pen on both sides.
    const double base = static_cast<double>(bar.BarBox.X) + offset;
    const double firstK = std::floor((x0 - w - base) / spacing) - 1;
    const double lastK = std::ceil((x1 + static_cast<double>(H) + w - base) / spacing) + 1;
    // Past one bar height beyond the bar the lines are clipped away; keeping them
    // that short spares the drawing huge coordinates for huge sections.
    const double run = static_cast<double>(std::min(S, H + 2) + H);
    for (double k = firstK; k <= lastK; ++k) {
      const double e = base + k * spacing;
      G.DrawLine(pen, static_cast<float>(e + H), static_cast<float>(Y - H), static_cast<float>(e - run),
                 static_cast<float>(Y + run));
    }
  }

  // This frame's, kept from Advance for Draw: the bar record, the colours of
  // the sections drawn, and the places.
  TProgressBarInfo FBar;
  std::vector<uint32_t> FColors;
  int64_t FSize = 0, FCount = 1, FCurrent = 1, FStart = 0, FPos = 0;
  bool FWait = false;
};

}  // namespace

std::unique_ptr<TSplashLayer> MakeProgressBarLayer() { return std::make_unique<TProgressBarLayer>(); }

}  // namespace lvx
