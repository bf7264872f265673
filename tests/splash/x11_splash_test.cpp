// A whole splash on a real X server: Xvfb and picom started by the program,
// the splash's timer stepped by a manual test clock, so each screenshot is
// taken at a known opacity. What the screen shows is compared with the
// background blended over the desktop colour.

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/clock.h"
#include "platform/core/stream.h"
#include "platform/graphics/graphics.h"
#include "platform/window/window.h"
#include "splash/lumivex.h"
#include "tests/platform/window/x11/shots.h"
#include "tests/platform/window/x11/xserver.h"

namespace lvx {
namespace {

using x11test::TXServer;

// Waits in real time for the compositor to show what done() expects.
bool WaitFor(const std::function<bool()>& done, int timeoutMs = 3000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

std::set<xcb_window_t> TopLevels(TXServer& x) {
  std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
      xcb_query_tree_reply(x.Conn(), xcb_query_tree(x.Conn(), x.Root()), nullptr), &std::free);
  std::set<xcb_window_t> out;
  if (!tree) return out;
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  out.insert(children, children + xcb_query_tree_children_length(tree.get()));
  return out;
}

bool WindowExists(TXServer& x, xcb_window_t id) {
  std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> r(
      xcb_get_window_attributes_reply(x.Conn(), xcb_get_window_attributes(x.Conn(), id), nullptr), &std::free);
  return r != nullptr;
}

// One premultiplied channel at opacity over a desktop channel, the way the
// window layer scales the frame and the compositor blends it.
int Blend(int premultiplied, int alpha, int opacity, int desktop) {
  int p = (premultiplied * opacity + 127) / 255;
  int a = (alpha * opacity + 127) / 255;
  return p + (desktop * (255 - a) + 127) / 255;
}

std::string Hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%06x", v);
  return text;
}

class SplashX11Test : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (x11test::SkipRequested()) return;
    FServer = new TXServer();
    if (!FServer->Start() || !FServer->SetRootColor(TXServer::kRootColor) || !FServer->StartCompositor()) return;
    setenv("DISPLAY", FServer->Display().c_str(), 1);
    setenv("LVX_DISPLAY", "x11", 1);
    FReady = SelectDisplay(TDisplayKind::X11) || ActiveDisplay() == TDisplayKind::X11;
  }
  static void TearDownTestSuite() {
    // The window system keeps its connections until the program ends; the
    // server stays up for them and goes with the program.
  }

  void SetUp() override {
    if (x11test::SkipRequested()) GTEST_SKIP() << "LVX_SKIP_X11_TESTS=1";
    ASSERT_TRUE(FReady) << FServer->Error();
    FClock = std::make_shared<TTestClock>(TTestClock::TMode::Manual, 1000);
    FScope = std::make_unique<TClockScope>(FClock);
  }
  void TearDown() override {
    if (FClock) {
      EXPECT_TRUE(FClock->Settle());
    }
    FScope.reset();
  }

  TXServer& X() { return *FServer; }

  static inline TXServer* FServer = nullptr;
  static inline bool FReady = false;
  TGraphicsStartup FGraphics;
  std::shared_ptr<TTestClock> FClock;
  std::unique_ptr<TClockScope> FScope;
};

TEST_F(SplashX11Test, FadesInShowsFadesOutAndFreesItselfUnderACompositor) {
  constexpr int32_t kWidth = 240, kHeight = 160;
  constexpr uint32_t kPeriod = 15;
  // A solid translucent background, through the PNG reader as a host would load it.
  TMemoryStream png;
  {
    TGPBitmap background(kWidth, kHeight);
    TGPGraphics g(&background);
    g.Clear(0xB0E09030);
    EncodePng(background, png);
  }
  png.SetPosition(0);
  TLumivex* s = TLumivex::CreateFrom(png);
  s->SetTimerInterval(kPeriod);
  std::atomic<int> destroyed{0};
  s->SetonDestroySplash([&](TLumivex*) { ++destroyed; });
  const uint8_t* px = s->Background()->PremultipliedData();
  const int pb = px[0], pg = px[1], pr = px[2], pa = px[3];

  const std::set<xcb_window_t> before = TopLevels(X());
  s->StartSplash();
  ASSERT_TRUE(FClock->Settle());
  const HWND hwnd = s->Handle();
  TRect r;
  ASSERT_TRUE(GetWindowRect(hwnd, r));
  ASSERT_EQ(r.Right - r.Left, kWidth);
  ASSERT_EQ(r.Bottom - r.Top, kHeight);
  // Centred on the screen.
  EXPECT_EQ(r.Left, (TXServer::kWidth - kWidth) / 2);
  EXPECT_EQ(r.Top, (TXServer::kHeight - kHeight) / 2);

  auto expected = [&](int opacity) {
    const uint32_t d = TXServer::kRootColor;
    return uint32_t(Blend(pr, pa, opacity, int(d >> 16) & 0xff)) << 16 |
           uint32_t(Blend(pg, pa, opacity, int(d >> 8) & 0xff)) << 8 | uint32_t(Blend(pb, pa, opacity, int(d) & 0xff));
  };
  auto near = [](uint32_t a, uint32_t b) {
    for (int shift : {0, 8, 16})
      if (std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > 2) return false;
    return true;
  };
  // Every pixel of the window shows want, and the desktop around it.
  auto showsEverywhere = [&](uint32_t want, std::vector<uint32_t>& shot) {
    shot = X().Screenshot(r.Left - 10, r.Top - 10, kWidth + 20, kHeight + 20);
    for (int y = 0; y < kHeight + 20; ++y)
      for (int x = 0; x < kWidth + 20; ++x) {
        bool inside = x >= 10 && x < kWidth + 10 && y >= 10 && y < kHeight + 10;
        if (!near(shot[size_t(y) * (kWidth + 20) + x], inside ? want : TXServer::kRootColor)) return false;
      }
    return true;
  };

  // Ten ticks of FadeSpeed 7 show opacity 70, 38 ticks full opacity.
  struct TStep {
    int ticks;
    int opacity;
    const char* shot;
  };
  for (const TStep& step : {TStep{10, 70, "splash-opacity-70"}, TStep{28, 255, "splash-opacity-255"}}) {
    ASSERT_TRUE(FClock->Step(kPeriod, step.ticks));
    std::vector<uint32_t> shot;
    const uint32_t want = expected(step.opacity);
    bool ok = WaitFor([&] { return showsEverywhere(want, shot); });
    x11test::SaveShot(step.shot, shot, kWidth + 20, kHeight + 20);
    EXPECT_TRUE(ok) << "at opacity " << step.opacity << " the window should show " << Hex(want)
                    << " over the desktop; the centre shows " << Hex(X().Pixel(r.Left + kWidth / 2, r.Top + kHeight / 2));
  }

  std::set<xcb_window_t> ours;
  for (xcb_window_t w : TopLevels(X()))
    if (!before.count(w)) ours.insert(w);
  ASSERT_FALSE(ours.empty()) << "no new top-level window on the server";

  s->CloseSplash(0, true);
  // One waiting tick, 36 fade-out frames, the destroy posted on the 37th.
  for (int i = 0; i < 60 && destroyed.load() == 0; ++i) ASSERT_TRUE(FClock->Step(kPeriod));
  EXPECT_EQ(destroyed.load(), 1);
  ASSERT_TRUE(FClock->Settle());
  EXPECT_FALSE(IsWindow(hwnd));
  for (xcb_window_t w : ours) EXPECT_TRUE(WaitFor([&] { return !WindowExists(X(), w); })) << "window " << w << " stays";
  std::vector<uint32_t> shot;
  bool gone = WaitFor([&] {
    shot = X().Screenshot(r.Left - 10, r.Top - 10, kWidth + 20, kHeight + 20);
    for (uint32_t p : shot)
      if (p != TXServer::kRootColor) return false;
    return true;
  });
  x11test::SaveShot("splash-gone", shot, kWidth + 20, kHeight + 20);
  EXPECT_TRUE(gone) << "the desktop does not show where the splash was";
}

}  // namespace
}  // namespace lvx
