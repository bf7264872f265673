// The progress-icons layer: the icons placed so far in their row, the newest
// one running its entry animation (or, in wait mode, its pulse).

#include <algorithm>
#include <cmath>

#include "splash/layers/layer_p.h"
#include "splash/splash_p.h"

namespace lvx {

namespace {

class TProgressIconsLayer final : public TSplashLayer {
 public:
  bool Advance(TSplashModel& M) override {
    FNewest = -1;
    if (!M.Splash.ProgressIconsVisible()) return false;
    TImagesList* icons = M.Icons();
    const std::vector<TIconInfo>& slots = M.IconSlots();
    if (!icons || slots.empty()) return false;
    size_t newest = slots.size() - 1;
    for (size_t i = 0; i < slots.size(); ++i) {
      if (slots[i].IconIndex == -1) {
        if (i == 0) return false;
        newest = i - 1;
        break;
      }
    }
    // The host may reload Icons while it is drawn: Draw holds its lock (after
    // the splash lock) and skips slots that name pictures the list no longer
    // holds; the newest icon is moved on only when it is drawn.
    auto listLock = icons->LockList();
    FNewest = static_cast<int32_t>(newest);
    const TIconInfo& s = slots[newest];
    FNewestDrawn = s.IconIndex >= 0 && s.IconIndex < icons->Count();
    if (FNewestDrawn) AnimateNewestIcon(M, s);
    return true;
  }

  void Draw(TGPGraphics& G, TSplashModel& M, const TFrameContext&) override {
    TImagesList* icons = M.Icons();
    const std::vector<TIconInfo>& slots = M.IconSlots();
    auto listLock = icons->LockList();
    const int32_t count = icons->Count();
    const float top = static_cast<float>(M.Splash.IconPosTop());
    for (size_t i = 0; i < static_cast<size_t>(FNewest); ++i) {
      const TIconInfo& s = slots[i];
      if (s.IconIndex < 0 || s.IconIndex >= count) continue;
      G.DrawImage(icons->Images(s.IconIndex), static_cast<float>(s.IconPos), top);
    }
    if (!FNewestDrawn) return;
    TGPImage* picture = icons->Images(slots[static_cast<size_t>(FNewest)].IconIndex);
    // The picture is never scaled: a smaller rectangle shows its top-left part, and
    // a rectangle larger than the picture shows the picture whole and nothing more.
    TGPRectF r = FRect;
    r.Width = std::min(r.Width, static_cast<float>(picture->GetWidth()));
    r.Height = std::min(r.Height, static_cast<float>(picture->GetHeight()));
    if (r.Width <= 0 || r.Height <= 0) return;
    G.DrawImage(picture, r, 0, 0, r.Width, r.Height, UnitPixel, &FAttributes);
  }
  bool DrawsUnderLock() const override { return true; }

 private:
  // The newest icon's place and look for its entry animation's progress.
  void AnimateNewestIcon(TSplashModel& M, const TIconInfo& s) {
    double p;
    if (M.Splash.isWaitMode()) {
      // The pulse: tenths from 0 up to 1 and back, advanced on the shared slow-down count.
      if (M.WaitCountAdvance()) {
        double v = M.PulseStep().load();
        bool rising = M.PulseRising().load();
        int tenths = static_cast<int>(std::lround(v * 10)) + (rising ? 1 : -1);
        tenths = std::clamp(tenths, 0, 10);
        if (tenths == 10) rising = false;
        if (tenths == 0) rising = true;
        M.PulseStep().store(tenths / 10.0);
        M.PulseRising().store(rising);
      }
      p = M.PulseStep().load();
    } else {
      const int32_t percent = M.Splash.IconFullPaintPercent();
      // A share of 0 completes the animation at once.
      p = percent == 0 ? 1.0
                       : M.SectionTime() / (static_cast<double>(M.Splash.LoadingSectionTime()) * (percent / 100.0));
    }
    const float X = static_cast<float>(M.NextIconLeft()), Y = static_cast<float>(M.Splash.IconPosTop());
    const double W = s.IconWidth, H = s.IconHeight;
    FRect = TGPRectF{X, Y, static_cast<float>(W), static_cast<float>(H)};
    FAttributes = TGPImageAttributes();
    // Progress past 1 grows slide rectangles; keep the numbers in a sane range.
    const double ps = std::min(p, 1e6);
    switch (M.Splash.IconAnimation()) {
      case iaNone:
        break;
      case iaFade: {
        TColorMatrix m = TColorMatrix::Identity();
        m.m[3][3] = static_cast<float>(std::min(p, 1.0));
        FAttributes.SetColorMatrix(m);
        break;
      }
      case iaFadeColor:
        FAttributes.SetColorMatrix(IconColorFadeMatrix(p));
        break;
      case iaSlideTop:
        FRect.Height = static_cast<float>(RoundHalfEven(H * ps));
        break;
      case iaSlideLeft:
        FRect.Width = static_cast<float>(RoundHalfEven(W * ps));
        break;
      case iaSlideCorner:
        FRect.Width = static_cast<float>(std::trunc(W * ps));
        FRect.Height = static_cast<float>(std::trunc(H * ps));
        break;
    }
  }

  // This frame's, kept from Advance for Draw: the newest slot in use, whether
  // its picture is drawn, and its rectangle and colour attributes.
  int32_t FNewest = -1;
  bool FNewestDrawn = false;
  TGPRectF FRect{};
  TGPImageAttributes FAttributes;
};

}  // namespace

TColorMatrix IconColorFadeMatrix(double p) {
  static constexpr double kLuminance[3] = {0.299, 0.587, 0.114};
  TColorMatrix m = TColorMatrix::Identity();
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      const double w = kLuminance[i];
      m.m[i][j] = static_cast<float>(i == j ? std::min(w + (1 - w) * p, 1.0) : std::max(w - w * p, 0.0));
    }
  }
  return m;
}

std::unique_ptr<TSplashLayer> MakeProgressIconsLayer() { return std::make_unique<TProgressIconsLayer>(); }

}  // namespace lvx
