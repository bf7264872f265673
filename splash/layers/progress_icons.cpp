// The progress-icons layer: the icons placed so far in their row, the newest
// one running its entry animation (or, in wait mode, its pulse).

#include <algorithm>
#include <cmath>

#include "splash/layers/layer_p.h"
#include "splash/splash_p.h"

namespace lvx {

namespace {

// The newest slot in use: the last one before the first free slot; -1 when
// the first slot is free or there are none.
int32_t NewestSlot(const std::vector<TIconInfo>& Slots) {
  for (size_t i = 0; i < Slots.size(); ++i)
    if (Slots[i].IconIndex == -1) return static_cast<int32_t>(i) - 1;
  return static_cast<int32_t>(Slots.size()) - 1;
}

class TProgressIconsLayer final : public TSplashLayer {
 public:
  // The newest icon's wait pulse moves on, only while its picture is drawn
  // and the splash does not reduce motion.
  bool Advance(TSplashModel& M) override {
    if (!M.Splash.ProgressIconsVisible()) return false;
    TImagesList* icons = M.State.Icons.get();
    const int32_t newest = NewestSlot(M.State.IconSlots);
    if (!icons || newest < 0) return false;
    if (!M.WaitShown() || M.ReducedMotion) return true;
    const int32_t index = M.State.IconSlots[static_cast<size_t>(newest)].IconIndex;
    bool drawn;
    {
      auto listLock = icons->LockList();
      drawn = index >= 0 && index < icons->Count();
    }
    // The pulse: tenths from 0 up to 1 and back, advanced on the shared slow-down count.
    if (drawn && M.WaitCountAdvance()) {
      double v = M.PulseStep().load();
      bool rising = M.PulseRising().load();
      int tenths = static_cast<int>(std::lround(v * 10)) + (rising ? 1 : -1);
      tenths = std::clamp(tenths, 0, 10);
      if (tenths == 10) rising = false;
      if (tenths == 0) rising = true;
      M.PulseStep().store(tenths / 10.0);
      M.PulseRising().store(rising);
    }
    return true;
  }

  // The pictures are drawn in place from the host's list, with no splash
  // lock held. The icon-list lock keeps the list alive: SetIcons replaces it
  // holding that lock too, and hands the old one back only then. A list
  // replaced since the snapshot is not drawn in this frame. The list's own
  // lock keeps its pictures while the host reloads them; slots that name
  // pictures the list no longer holds are skipped.
  void Draw(TGPGraphics& G, const TSplashSnapshot& S, const TFrameContext&) override {
    TImagesList* icons = S.Icons;
    const std::vector<TIconInfo>& slots = S.IconSlots;
    const int32_t newest = NewestSlot(slots);
    if (!S.IconsShown || !icons || newest < 0) return;
    const std::unique_lock<std::mutex> inUse = TSplashModel(*S.Splash).LockIcons(icons);
    if (!inUse.owns_lock()) return;
    auto listLock = icons->LockList();
    const int32_t count = icons->Count();
    const float top = static_cast<float>(S.IconPosTop);
    for (size_t i = 0; i < static_cast<size_t>(newest); ++i) {
      const TIconInfo& s = slots[i];
      if (s.IconIndex < 0 || s.IconIndex >= count) continue;
      G.DrawImage(icons->Images(s.IconIndex), static_cast<float>(s.IconPos), top);
    }
    const TIconInfo& s = slots[static_cast<size_t>(newest)];
    if (s.IconIndex < 0 || s.IconIndex >= count) return;
    TGPImage* picture = icons->Images(s.IconIndex);
    TGPImageAttributes attributes;
    // The picture is never scaled: a smaller rectangle shows its top-left part, and
    // a rectangle larger than the picture shows the picture whole and nothing more.
    TGPRectF r = NewestIconPlace(S, s, attributes);
    r.Width = std::min(r.Width, static_cast<float>(picture->GetWidth()));
    r.Height = std::min(r.Height, static_cast<float>(picture->GetHeight()));
    if (r.Width <= 0 || r.Height <= 0) return;
    G.DrawImage(picture, r, 0, 0, r.Width, r.Height, UnitPixel, &attributes);
  }

 private:
  // The newest icon's place and look for its entry animation's progress (or
  // its pulse in wait mode). Under reduced motion both are complete: the
  // icon is in its final place and look from its first frame.
  static TGPRectF NewestIconPlace(const TSplashSnapshot& S, const TIconInfo& s, TGPImageAttributes& Attributes) {
    double p;
    if (S.ReducedMotion) {
      p = 1.0;
    } else if (S.WaitMode) {
      p = S.PulseStep;
    } else {
      const int32_t percent = S.IconFullPaintPercent;
      // A share of 0 completes the animation at once.
      p = percent == 0 ? 1.0 : S.SectionTime / (static_cast<double>(S.LoadingSectionTime) * (percent / 100.0));
    }
    const float X = static_cast<float>(S.NextIconLeft), Y = static_cast<float>(S.IconPosTop);
    const double W = s.IconWidth, H = s.IconHeight;
    TGPRectF rect{X, Y, static_cast<float>(W), static_cast<float>(H)};
    // Progress past 1 grows slide rectangles; keep the numbers in a sane range.
    const double ps = std::min(p, 1e6);
    switch (S.IconAnimation) {
      case iaNone:
        break;
      case iaFade: {
        TColorMatrix m = TColorMatrix::Identity();
        m.m[3][3] = static_cast<float>(std::min(p, 1.0));
        Attributes.SetColorMatrix(m);
        break;
      }
      case iaFadeColor:
        Attributes.SetColorMatrix(IconColorFadeMatrix(p));
        break;
      case iaSlideTop:
        rect.Height = static_cast<float>(RoundHalfEven(H * ps));
        break;
      case iaSlideLeft:
        rect.Width = static_cast<float>(RoundHalfEven(W * ps));
        break;
      case iaSlideCorner:
        rect.Width = static_cast<float>(std::trunc(W * ps));
        rect.Height = static_cast<float>(std::trunc(H * ps));
        break;
    }
    return rect;
  }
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
