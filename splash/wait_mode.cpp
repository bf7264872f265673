// Wait mode: switching it on and off (host thread), the moving stripes of the
// bar and the shared slow-down count (splash thread).

#include <algorithm>
#include <cmath>

#include "splash/lumivex.h"
#include "splash/splash_p.h"

namespace lvx {

void TLumivex::WaitModeStart(int32_t SlowWaitMode) {
  FWaitMode.store(true);
  FSlowWaitModeCount.store(0);
  FSlowWaitMode.store(std::max(SlowWaitMode, 0));
  FTempIconAnimation.store(FIconAnimation.load());
  FWaitModeStepICO.store(0.0);
  FWaitModeICOinc.store(true);
}

void TLumivex::WaitModeEnd() {
  SetIconAnimation(FTempIconAnimation.load());
  FWaitMode.store(false);
}

bool TLumivex::WaitCountAdvance() {
  int32_t count = FSlowWaitModeCount.load() + 1;
  int32_t slow = FSlowWaitMode.load();
  if (slow == 0 || count % slow == 0) {
    FSlowWaitModeCount.store(0);
    return true;
  }
  FSlowWaitModeCount.store(count);
  return false;
}

void TLumivex::DrawWaitStripes(TGPGraphics& G) {
  const TProgressBarInfo& bar = *FProgressBar;
  const int64_t H = bar.BarBox.Height;
  const int64_t Y = bar.BarBox.Y;
  const int64_t S = FOneSectionProgressSize.load();
  const int64_t current = std::clamp<int64_t>(FProgressBarCurrentSection.load(), 1, FProgressBarSectionsCount.load());
  const int64_t left = int64_t{bar.BarBox.X} + S * (current - 1);
  // A bar lower than 3 pixels still gets a 1-pixel pen, so the spacing never
  // becomes 0.
  const float w = static_cast<float>(std::max<int64_t>(H / 3, 1));
  TGPPen pen(bar.BarColor, w);
  const TGPRect clip = bar.BarBorderVisible ? SaturatedRect(left + 2, Y + 2, S, H - 3) : SaturatedRect(left, Y, S, H);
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
  if (auto e = GetEvent(FonWaitModeCustomDraw)) e(this, &G, &region, defaultDraw);
  if (!defaultDraw) return;

  const double spacing = w * 2.5;
  if (WaitCountAdvance()) {
    ++FWaitModeStepPR;
    if (FWaitModeStepPR >= spacing) FWaitModeStepPR = 0;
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
  const double base = static_cast<double>(bar.BarBox.X) + FWaitModeStepPR;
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

}  // namespace lvx
