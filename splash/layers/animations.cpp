// The animations layer: the current frame of each visible animation, each
// animation then moved on by its own timing.

#include <vector>

#include "splash/layers/layer_p.h"

namespace lvx {

namespace {

class TAnimationsLayer final : public TSplashLayer {
 public:
  bool Advance(TSplashModel& M) override {
    FDraws.clear();
    for (const std::unique_ptr<TAnimationFrames>& a : M.Animations()) {
      // A hidden animation, or one without frames, is not advanced either: its
      // timing stands still until it shows again.
      if (a->Count() == 0 || !a->Visible()) continue;
      auto animationLock = a->LockAnimation();
      {
        auto listLock = a->LockList();
        // An index outside the frames draws nothing; the timing step takes it back to 0.
        if (TGPImage* frame = a->CurrentFrame())
          FDraws.push_back(TDraw{a.get(), frame, static_cast<float>(a->PositionLeft()),
                                 static_cast<float>(a->PositionTop())});
      }
      a->CalculateDelay();
    }
    return !FDraws.empty();
  }

  // The splash's own copies never lose a frame while it lives, and nothing
  // but this layer moves them on.
  void Draw(TGPGraphics& G, TSplashModel&, const TFrameContext&) override {
    for (const TDraw& d : FDraws) {
      auto listLock = d.Animation->LockList();
      G.DrawImage(d.Frame, d.Left, d.Top);
    }
  }
  bool DrawsUnderLock() const override { return true; }

 private:
  struct TDraw {
    TAnimationFrames* Animation;
    TGPImage* Frame;
    float Left, Top;
  };
  std::vector<TDraw> FDraws;  // this frame's, kept from Advance for Draw
};

}  // namespace

std::unique_ptr<TSplashLayer> MakeAnimationsLayer() { return std::make_unique<TAnimationsLayer>(); }

}  // namespace lvx
