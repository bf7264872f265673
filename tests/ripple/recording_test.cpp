// A pool splash as a user would see it: the pointer wanders over the water,
// clicks twice, and rain falls; the water must move in every frame. With
// $LVX_RIPPLE_RECORDING set to a folder, the run is also recorded there as an
// animated PNG with a few stills, for a person to look at (encoding the frames
// takes seconds, so plain test runs skip it).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/app/recorder.h"
#include "platform/core/stream.h"
#include "ripple/custom_events.h"
#include "tests/ripple/pool_fixture.h"

namespace lvx::test {
namespace {

constexpr int32_t kSplashW = 300, kSplashH = 230;
constexpr int32_t kPoolW = 212, kPoolH = 120;  // at (44, 40)

// Pale blue tiles with dark grout and a sun-lit gradient: refraction bends the
// grout lines, which is what makes water look like water.
std::unique_ptr<TGPBitmap> PoolTiles() {
  auto b = std::make_unique<TGPBitmap>(kPoolW, kPoolH);
  TBitmapData data;
  b->LockBits(TGPRect{0, 0, kPoolW, kPoolH}, ImageLockModeWrite, PixelFormat32bppARGB, data);
  for (int32_t y = 0; y < kPoolH; ++y)
    for (int32_t x = 0; x < kPoolW; ++x) {
      uint8_t* p = data.Scan0 + y * data.Stride + x * 4;
      const bool grout = x % 16 < 2 || y % 16 < 2;
      const double light = 0.75 + 0.25 * std::sin(x * 0.03 + y * 0.05);
      p[0] = static_cast<uint8_t>((grout ? 120 : 235) * light);
      p[1] = static_cast<uint8_t>((grout ? 80 : 190) * light);
      p[2] = static_cast<uint8_t>((grout ? 40 : 90) * light);
      p[3] = 255;
    }
  b->UnlockBits(data);
  return b;
}

// An opaque slate background with a lighter frame where the pool lies.
TLumivex* PoolSplash() {
  TGPBitmap back(kSplashW, kSplashH);
  {
    TGPGraphics g(&back);
    g.Clear(0xFF28303C);
    g.FillRectangle(TGPSolidBrush(0xFF46505E), TGPRect{38, 34, kPoolW + 12, kPoolH + 12});
  }
  TMemoryStream png;
  EncodePng(back, png);
  TLumivex* s = TLumivex::CreateFrom(png);
  struct TText {
    const char16_t* text;
    TGPRect box;
  } texts[] = {{u"lumivex.dev", {44, 172, 110, 20}}, {u"Rain off", {180, 172, 76, 20}}, {u"", {44, 200, 212, 20}}};
  for (const TText& t : texts) {
    auto item = s->TextData()->Items(s->TextData()->AddNewItem());
    item->SetVisible(true);
    item->SetText(t.text);
    item->SetTextBox(t.box);
    item->SetColor(TSplashCustomEvent::kIdleColor);
  }
  s->SetTimerInterval(20);
  s->SetFadeSpeed(51);
  s->SetProgressBarSectionsCount(2);
  s->SetLoadingSectionTime(3000);
  return s;
}

// The straight pixels of what window shows now (opaque here), for a still.
bool WriteStill(HWND window, const std::string& path) {
  const THeadlessWindowState w = Headless().Window(window);
  const int32_t width = w.rect.Right - w.rect.Left, height = w.rect.Bottom - w.rect.Top;
  return WritePng(path, w.picture.data(), width, height, width * 4, TPixelOrder::BGRA);
}

class PoolRecordingTest : public HeadlessSplashTest {};

TEST_F(PoolRecordingTest, PointerAndRainRippleThePoolInEveryFrame) {
  const char* env = std::getenv("LVX_RIPPLE_RECORDING");
  const bool record = env && *env;
  const std::string folder = record ? std::string(env) + "/" : std::string();

  TSplashCustomEvent sink(PoolTiles());
  sink.SeedRandom(1);
  TLumivex* s = PoolSplash();
  sink.HookEvents(s, true);
  GlobalSplash.store(s);
  TRecorder recorder;
  if (record) recorder.Attach();
  Start(s);
  Tick(20, 6);  // fade in

  TRect rc;
  ASSERT_TRUE(GetWindowRect(s->Handle(), rc));
  auto at = [&](int32_t x, int32_t y) { Headless().MovePointer(rc.Left + x, rc.Top + y); };
  // Rain on, then a slow loop of the pointer over the water with two clicks.
  Headless().Click(rc.Left + 200, rc.Top + 180);
  ASSERT_TRUE(FClock->Settle());
  ASSERT_TRUE(sink.Rain());
  std::vector<uint32_t> previous;
  int changed = 0;
  for (int frame = 0; frame < 150; ++frame) {
    const double t = frame * 0.06;
    at(150 + static_cast<int32_t>(80 * std::cos(t)), 100 + static_cast<int32_t>(45 * std::sin(2 * t)));
    if (frame == 40 || frame == 95) Headless().Click(rc.Left + 110, rc.Top + 90);
    Tick(20);
    if (record && (frame == 30 || frame == 60 || frame == 120)) {
      EXPECT_TRUE(WriteStill(s->Handle(), folder + "ripple_pool_" + std::to_string(frame) + ".png"));
    }
    const THeadlessWindowState w = Headless().Window(s->Handle());
    std::vector<uint32_t> pool;
    for (int32_t y = 40; y < 40 + kPoolH; ++y)
      for (int32_t x = 44; x < 44 + kPoolW; ++x) {
        const uint8_t* p = w.picture.data() + (static_cast<size_t>(y) * kSplashW + x) * 4;
        pool.push_back(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16);
      }
    if (!previous.empty() && pool != previous) ++changed;
    previous = std::move(pool);
  }
  EXPECT_GE(changed, 145) << "the water moves in (nearly) every frame";

  s->CloseSplash(5, true);
  Tick(20, 14);
  EXPECT_EQ(GlobalSplash.load(), nullptr) << "the splash has freed itself";
  if (record) {
    recorder.Detach();
    EXPECT_GE(recorder.FrameCount(), 150);
    EXPECT_TRUE(recorder.WriteApng(folder + "ripple_pool.apng.png"));
    EXPECT_TRUE(recorder.WriteLastFramePng(folder + "ripple_pool_last.png"));
  }
}

}  // namespace
}  // namespace lvx::test
