// The progress-bar layer: the sections done, the current one filling (by time
// or by percent), or in wait mode the moving stripes of the wait display in
// the current section.

#include <algorithm>
#include <cmath>

#include "platform/core/clock.h"
#include "splash/layers/layer_p.h"
#include "splash/splash_p.h"

namespace lvx {

namespace {

// Where the bar's fill ends in this frame, from the section's width and
// number, its time or its share.
struct TBarPlaces {
  int64_t Size, Count, Current, Start, Pos;
};

TBarPlaces BarPlaces(const TProgressBarInfo& Bar, int32_t SectionSize, int32_t SectionsCount, int32_t CurrentSection,
                     int32_t SectionTime, int32_t LoadingSectionTime, double PercentSection, double Paced) {
  TBarPlaces p{};
  p.Size = SectionSize;
  p.Count = SectionsCount;
  if (Paced >= 0) {
    // Learned progress: the share of the whole bar, in whichever section
    // that falls.
    p.Current = PacedSection(Paced, SectionSize, SectionsCount);
    p.Start = p.Size * (p.Current - 1);
    p.Pos = std::clamp<int64_t>(std::llround(Paced * static_cast<double>(p.Size * p.Count)), p.Start,
                                p.Size * p.Current);
    return p;
  }
  p.Current = std::clamp<int64_t>(CurrentSection, 1, p.Count);
  // Derived from the width and the section number rather than kept from the
  // section's setter, so that a box changed after the current section was set
  // (StartSplash recomputes the width) still fills the section it shows.
  p.Start = p.Size * (p.Current - 1);
  double fill;
  if (Bar.BarDrawOnTime) {
    fill = SectionTime / (static_cast<double>(LoadingSectionTime) / static_cast<double>(p.Size));
  } else {
    fill = std::isnan(PercentSection) ? 0.0 : PercentSection * (static_cast<double>(p.Size) / 100.0);
  }
  // The fill stops at the current section's right edge. It has no lower limit (a
  // negative percentage is the host's to give); the floor only keeps it an integer.
  const double limit = static_cast<double>(p.Size * p.Current);
  p.Pos = static_cast<int64_t>(std::clamp(RoundHalfEven(fill) + static_cast<double>(p.Start), -limit, limit));
  return p;
}

class TProgressBarLayer final : public TSplashLayer {
 public:
  // The shares the host reads move on with the fill.
  bool Advance(TSplashModel& M) override {
    TSplashState& state = M.State;
    const TProgressBarInfo* bar = state.Bar.get();
    if (!bar || !bar->BarVisible) return false;
    const int32_t size = M.OneSectionSize();
    const bool wait = M.Splash.isWaitMode();
    if (size <= 0) {
      // Sections narrower than a pixel (a box narrower than the section count):
      // nothing to draw and no share to compute.
      if (!wait) {
        if (bar->BarDrawOnTime) state.PercentSection = 0.0;
        M.PercentFull().store(0.0);
      }
      return false;
    }
    if (wait) {
      state.PercentSection = 0.0;
      return true;
    }
    if (state.Pacer && state.Pacer->Active()) {
      // Learned progress moves the bar by the clock; the host's sections
      // and shares are not drawn.
      state.Paced = state.Pacer->Fraction(static_cast<double>(GetTickCount()));
      M.PercentFull().store(state.Paced * 100.0);
      return true;
    }
    const TBarPlaces p =
        BarPlaces(*bar, size, M.Splash.ProgressBarSectionsCount(), M.Splash.ProgressBarCurrentSection(),
                  M.SectionTime(), M.Splash.LoadingSectionTime(), state.PercentSection, -1);
    if (bar->BarDrawOnTime) state.PercentSection = static_cast<double>(p.Pos - p.Start) / (p.Size / 100.0);
    M.PercentFull().store(static_cast<double>(p.Pos) / (static_cast<double>(p.Size * p.Count) / 100.0));
    return true;
  }

  void Draw(TGPGraphics& G, const TSplashSnapshot& S, const TFrameContext&) override {
    if (!S.BarShown) return;
    const TBarPlaces p = BarPlaces(S.Bar, S.SectionSize, S.SectionsCount, S.CurrentSection, S.SectionTime,
                                   S.LoadingSectionTime, S.PercentSection, S.Paced);
    TGPPen pen(S.Bar.BarBorderColor, 1.0f);
    const int64_t x = S.Bar.BarBox.X, y = S.Bar.BarBox.Y, h = S.Bar.BarBox.Height;
    for (int64_t i = 1; i < p.Current; ++i)
      DrawSection(G, S, pen, SaturatedRect(x + (i - 1) * p.Size, y, p.Size, h), static_cast<int32_t>(i));
    if (S.WaitMode) {
      DrawWaitStripes(G, S, p);
    } else {
      // The last section stops short of the border's right side.
      const int64_t width = p.Pos - p.Start - (p.Current == p.Count ? 3 : 0);
      DrawSection(G, S, pen, SaturatedRect(x + p.Start, y, width, h), static_cast<int32_t>(p.Current));
    }
  }

 private:
  static void DrawSection(TGPGraphics& G, const TSplashSnapshot& S, const TGPPen& Pen, const TGPRect& R,
                          int32_t Section) {
    if (Section <= 0) return;
    const TProgressBarInfo& bar = S.Bar;
    const size_t i = static_cast<size_t>(Section - 1);
    TGPSolidBrush brush(i < S.SectionColors.size() ? S.SectionColors[i] : bar.BarColor);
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
  // the icons' pulse). This is the one step of the state taken while drawing,
  // after the hook, under the splash lock taken again for it: the hook's
  // DefaultDraw answer decides it and is known only once the hook has run. In
  // Advance it would move the stripes, and the shared count with them (so the
  // icons' pulse rate), for a host whose hook draws the display itself.
  static void DrawWaitStripes(TGPGraphics& G, const TSplashSnapshot& Snapshot, const TBarPlaces& P) {
    const TProgressBarInfo& bar = Snapshot.Bar;
    const int64_t H = bar.BarBox.Height;
    const int64_t Y = bar.BarBox.Y;
    const int64_t S = P.Size;
    const int64_t left = int64_t{bar.BarBox.X} + S * (P.Current - 1);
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
    TLumivex& splash = *Snapshot.Splash;
    if (auto e = splash.onWaitModeCustomDraw()) e(&splash, &G, &region, defaultDraw);
    if (!defaultDraw) return;

    const double spacing = w * 2.5;
    // Under reduced motion the stripes are drawn where they stand.
    const int32_t offset = Snapshot.ReducedMotion ? Snapshot.StripeOffset : TSplashModel(splash).StepStripes(spacing);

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
};

}  // namespace

std::unique_ptr<TSplashLayer> MakeProgressBarLayer() { return std::make_unique<TProgressBarLayer>(); }

}  // namespace lvx
