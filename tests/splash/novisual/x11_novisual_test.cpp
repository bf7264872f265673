// A splash on an X server without a 32-bit visual (Xvfb without the
// Composite extension, so no compositing manager either): the window cannot
// carry alpha, and the splash shows its picture blended over the desktop,
// opaque, with its fully transparent pixels cut out: over the desktop's
// published background pixmap, and where none is published over a copy of
// the screen taken before the splash showed.

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/clock.h"
#include "platform/core/stream.h"
#include "platform/graphics/graphics.h"
#include "platform/window/window_p.h"
#include "splash/lumivex.h"
#include "tests/platform/window/x11/shots.h"
#include "tests/platform/window/x11/xserver.h"

namespace lvx {
namespace {

using x11test::TXServer;

TEST(SplashNoAlphaVisualTest, ShowsBlendedOverTheDesktop) {
  if (x11test::SkipRequested()) GTEST_SKIP() << "LVX_SKIP_X11_TESTS=1";
  static TXServer server;  // stays up for the window system's connections
  ASSERT_TRUE(server.Start({"-extension", "Composite"}) && server.SetRootColor(TXServer::kRootColor)) << server.Error();
  setenv("DISPLAY", server.Display().c_str(), 1);
  setenv("LVX_DISPLAY", "x11", 1);
  ASSERT_TRUE(SelectDisplay(TDisplayKind::X11) || ActiveDisplay() == TDisplayKind::X11);
  TGraphicsStartup graphics;
  auto clock = std::make_shared<TTestClock>(TTestClock::TMode::Manual, 1000);
  TClockScope scope(clock);

  // Left half fully transparent, right half a translucent colour.
  constexpr int32_t kWidth = 120, kHeight = 50;
  constexpr uint32_t kPeriod = 15;
  TMemoryStream png;
  {
    TGPBitmap background(kWidth, kHeight);
    TGPGraphics g(&background);
    g.Clear(0);
    TGPSolidBrush brush(0xA0E09030u);
    g.FillRectangle(brush, TGPRect{kWidth / 2, 0, kWidth / 2, kHeight});
    EncodePng(background, png);
  }
  for (bool published : {true, false}) {
    SCOPED_TRACE(published ? "background pixmap published" : "no background pixmap published");
    if (!published) {
      // The root keeps its picture; only the names compositors read go.
      for (const char* name : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID", "_XSETROOT_ID"})
        xcb_delete_property(server.Conn(), server.Root(), server.Atom(name));
      server.Sync();
      // The first splash is gone from the screen before the second copies it.
      auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
      while (server.Pixel(TXServer::kWidth / 2, TXServer::kHeight / 2) != TXServer::kRootColor &&
             std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    png.SetPosition(0);
    TLumivex* s = TLumivex::CreateFrom(png);
    s->SetTimerInterval(kPeriod);
    std::atomic<int> destroyed{0};
    s->SetonDestroySplash([&](TLumivex*) { ++destroyed; });
    const uint8_t* px = s->Background()->PremultipliedData() + size_t(kWidth - 1) * 4;
    s->StartSplash();
    ASSERT_TRUE(clock->Settle());
    ASSERT_TRUE(clock->Step(kPeriod, 38));  // fully faded in
    TRect r;
    ASSERT_TRUE(GetWindowRect(s->Handle(), r));

    const uint32_t d = TXServer::kRootColor;
    auto over = [&](int i, int shift) { return px[i] + ((int(d >> shift) & 0xff) * (255 - px[3]) + 127) / 255; };
    const uint32_t right = uint32_t(over(2, 16)) << 16 | uint32_t(over(1, 8)) << 8 | uint32_t(over(0, 0));
    auto near = [](uint32_t a, uint32_t b) {
      for (int shift : {0, 8, 16})
        if (std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > 2) return false;
      return true;
    };
    std::vector<uint32_t> shot;
    std::string where;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    bool ok = false;
    while (!ok && std::chrono::steady_clock::now() < deadline) {
      shot = server.Screenshot(r.Left, r.Top, kWidth, kHeight);
      ok = true;
      for (int y = 0; y < kHeight && ok; ++y)
        for (int x = 0; x < kWidth && ok; ++x) {
          const uint32_t want = x < kWidth / 2 ? d : right, got = shot[size_t(y) * kWidth + x];
          if (!near(got, want)) {
            ok = false;
            where = "at " + std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(got) + " instead of " +
                    std::to_string(want);
          }
        }
      if (!ok) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    x11test::SaveShot(published ? "no-alpha-visual" : "no-alpha-visual-snapshot", shot, kWidth, kHeight);
    EXPECT_TRUE(ok) << where;

    s->CloseSplash(0, true);
    for (int i = 0; i < 60 && destroyed.load() == 0; ++i) ASSERT_TRUE(clock->Step(kPeriod));
    EXPECT_EQ(destroyed.load(), 1);
    ASSERT_TRUE(clock->Settle());
  }
}

}  // namespace
}  // namespace lvx
