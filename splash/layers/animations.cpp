// The animations layer: the current frame of each visible animation, each
// animation then moved on by its own timing.

#include <vector>

#include "splash/layers/layer_p.h"

namespace lvx {

namespace {

class TAnimationsLayer final : public TSplashLayer {
 public:
  // Each visible animation's picture for this tick is kept in the record,
  // then the animation moves on. Under reduced motion an animation that is
  // not essential holds the picture it shows (one whose index names no
  // picture still takes the step that brings it back to its first).
  bool Advance(TSplashModel& M) override {
    std::vector<TAnimationShown>& shown = M.State.AnimationsShown;
    shown.clear();
    for (const std::unique_ptr<TAnimationFrames>& a : M.State.Animations) {
      // A hidden animation, or one without frames, is not advanced either: its
      // timing stands still until it shows again.
      if (a->Count() == 0 || !a->Visible()) continue;
      auto animationLock = a->LockAnimation();
      bool held = false;
      {
        auto listLock = a->LockList();
        // An index outside the frames draws nothing; the timing step takes it back to 0.
        if (TGPImage* frame = a->CurrentFrame()) {
          shown.push_back(TAnimationShown{a.get(), frame, static_cast<float>(a->PositionLeft()),
                                          static_cast<float>(a->PositionTop())});
          held = M.ReducedMotion && !a->Essential();
        }
      }
      if (!held) a->CalculateDelay();
    }
    return !shown.empty();
  }

  // No splash lock: the splash's own copies are only ever added to and lose
  // no frame while it lives, and nothing but this layer moves them on. The
  // animation's list lock keeps a save reading the pictures out of the way.
  void Draw(TGPGraphics& G, const TSplashSnapshot& S, const TFrameContext&) override {
    for (const TAnimationShown& d : S.Animations) {
      auto listLock = d.Animation->LockList();
      G.DrawImage(d.Frame, d.Left, d.Top);
    }
  }
};

}  // namespace

std::unique_ptr<TSplashLayer> MakeAnimationsLayer() { return std::make_unique<TAnimationsLayer>(); }

}  // namespace lvx
