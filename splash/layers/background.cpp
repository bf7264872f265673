// The base layer: the splash's background, under everything else.

#include <algorithm>
#include <cstring>

#include "splash/layers/layer_p.h"

namespace lvx {

namespace {

class TBackgroundLayer final : public TSplashLayer {
 public:
  bool Advance(TSplashModel&) override { return true; }

  void Draw(TGPGraphics& G, const TSplashSnapshot&, const TFrameContext& Frame) override {
    TGPBitmap& background = *Frame.Background;
    const auto w = static_cast<int32_t>(background.GetWidth()), h = static_cast<int32_t>(background.GetHeight());
    if (Frame.Scale == 1.0) {
      G.DrawImage(&background, TGPRect{0, 0, w, h}, 0, 0, w, h, UnitPixel);
      return;
    }
    // The background covers the whole frame: at a scale that does not give
    // whole device pixels the frame's last column and row would otherwise be
    // half transparent.
    const TGPRectF whole{0, 0, static_cast<float>(Frame.Width / Frame.Scale),
                         static_cast<float>(Frame.Height / Frame.Scale)};
    if (Frame.Picture2x) {
      // Drawing takes a picture it does not change; the const is the splash's promise.
      G.DrawImage(const_cast<TGPBitmap*>(Frame.Picture2x.get()), whole, 0, 0, 2.0f * w, 2.0f * h, UnitPixel);
    } else if (w > 0 && h > 0) {
      G.DrawImage(&background, whole, 0, 0, static_cast<float>(w), static_cast<float>(h), UnitPixel);
    }
  }

  // The background blended over a cleared frame is the background itself, so
  // a copy of its pixels stands for the clear and the blend.
  bool CopyInto(TGPBitmap& Frame, const TGPRect& Area, const TFrameContext& Context) override {
    const TGPBitmap& from = *Context.Background;
    const uint8_t* src = from.PremultipliedData();
    uint8_t* dst = Frame.PremultipliedData();
    if (!src || !dst) return false;
    const int32_t x0 = std::max(Area.X, 0), y0 = std::max(Area.Y, 0);
    const int32_t x1 = std::min<int32_t>(Area.X + Area.Width, static_cast<int32_t>(from.GetWidth()));
    const int32_t y1 = std::min<int32_t>(Area.Y + Area.Height, static_cast<int32_t>(from.GetHeight()));
    const size_t srcStride = static_cast<size_t>(from.Stride()), dstStride = static_cast<size_t>(Frame.Stride());
    for (int32_t y = y0; y < y1; ++y)
      std::memcpy(dst + static_cast<size_t>(y) * dstStride + static_cast<size_t>(x0) * 4,
                  src + static_cast<size_t>(y) * srcStride + static_cast<size_t>(x0) * 4,
                  static_cast<size_t>(x1 - x0) * 4);
    Frame.MarkDirty();
    return true;
  }
};

}  // namespace

std::unique_ptr<TSplashLayer> MakeBackgroundLayer() { return std::make_unique<TBackgroundLayer>(); }

}  // namespace lvx
