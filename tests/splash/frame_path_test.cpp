// The frame path's shortcuts against the plain composition: without a
// before-draw hook the background is copied into the frame instead of being
// blended over a cleared one, and the result must be the same bytes.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "tests/splash/splash_fixture.h"

namespace lvx::test {
namespace {

class TFrameSplash : public TLumivex {
 public:
  // A background with every kind of stored pixel: opaque, translucent,
  // transparent, and transparent with colour bytes left in it.
  static TFrameSplash* Make() {
    auto* s = new TFrameSplash();
    s->FBMPBackground = std::make_unique<TGPBitmap>(37, 23);
    TBitmapData d;
    s->FBMPBackground->LockBits(TGPRect{0, 0, 37, 23}, ImageLockModeWrite, PixelFormat32bppPARGB, d);
    for (int y = 0; y < 23; ++y)
      for (int x = 0; x < 37; ++x) {
        uint8_t* p = d.Scan0 + y * d.Stride + x * 4;
        const uint8_t a = static_cast<uint8_t>((x * 29 + y * 71) % 256);
        p[0] = static_cast<uint8_t>(a * x / 36);
        p[1] = static_cast<uint8_t>(a * y / 22);
        p[2] = x % 5 == 0 ? 0x7F : static_cast<uint8_t>(a / 2);  // 0x7F over alpha 0 is not premultiplied
        p[3] = x % 5 == 0 ? 0 : a;
      }
    s->FBMPBackground->UnlockBits(d);
    s->InitCommon();
    s->SetonAfterDraw([s](TLumivex*, TGPGraphics* g) {
      auto* frame = static_cast<TGPBitmap*>(g->Image());
      const uint8_t* p = frame->PremultipliedData();
      s->FLast.assign(p, p + static_cast<size_t>(frame->Stride()) * frame->GetHeight());
    });
    return s;
  }

  std::vector<uint8_t> Frame() {
    FLast.clear();
    TestSpeedDrawSplash();
    return FLast;
  }

 private:
  std::vector<uint8_t> FLast;
};

struct TFreeFrameSplash {
  void operator()(TFrameSplash* s) const { s->Free(); }
};

using FramePathTest = SplashTest;

TEST_F(FramePathTest, CopiedBackgroundEqualsTheBlendedOneAndNothingOfAnEarlierFrameStays) {
  std::unique_ptr<TFrameSplash, TFreeFrameSplash> s(TFrameSplash::Make());
  struct TStep {
    const char* what;
    TlvxBeforeDrawEvent hook;
  };
  const TStep steps[] = {
      {"no hook (copied)", nullptr},
      {"an empty hook (blended)", [](TLumivex*, TGPGraphics*) {}},
      {"a hook painting red under the background", [](TLumivex*, TGPGraphics* g) { g->Clear(0xFFFF0000); }},
      {"no hook again", nullptr},
  };
  std::vector<std::vector<uint8_t>> frames;
  for (const TStep& step : steps) {
    s->SetonBeforeDraw(step.hook);
    frames.push_back(s->Frame());
    ASSERT_FALSE(frames.back().empty()) << step.what;
  }
  EXPECT_EQ(frames[0], frames[1]) << "the copy differs from the blend";
  EXPECT_NE(frames[2], frames[0]) << "the red under the translucent background is missing";
  EXPECT_EQ(frames[3], frames[0]) << "the red frame shows through the next copied one";
}

}  // namespace
}  // namespace lvx::test
