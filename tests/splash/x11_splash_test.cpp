// A whole splash on a real X server: Xvfb and picom started by the program,
// the splash's timer stepped by a manual test clock, so each screenshot is
// taken at a known opacity. What the screen shows is compared with the
// background blended over the desktop colour.

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/clock.h"
#include "platform/core/stream.h"
#include "platform/graphics/graphics.h"
#include "platform/window/startup.h"
#include "platform/window/window_p.h"
#include "splash/lumivex.h"
#include "tests/platform/window/x11/shots.h"
#include "tests/platform/window/x11/xserver.h"

namespace lvx {
namespace {

using x11test::TXServer;

// Waits in real time for the compositor to show what done() expects.
bool WaitFor(const std::function<bool()>& done, int timeoutMs = 15000) {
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

// Collects the start-up notification messages sent to the root window, on a
// connection of its own: pieces of 20 bytes, the first as
// _NET_STARTUP_INFO_BEGIN, the message ending at a zero byte.
class TStartupListener {
 public:
  explicit TStartupListener(const std::string& display) : FConn(xcb_connect(display.c_str(), nullptr)) {
    if (xcb_connection_has_error(FConn)) return;
    FRoot = xcb_setup_roots_iterator(xcb_get_setup(FConn)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(FConn, FRoot, XCB_CW_EVENT_MASK, &mask);
    FBegin = Intern("_NET_STARTUP_INFO_BEGIN");
    FInfo = Intern("_NET_STARTUP_INFO");
  }
  ~TStartupListener() { xcb_disconnect(FConn); }

  // The complete messages so far, waiting up to timeoutMs for at least count.
  std::vector<std::string> Messages(size_t count, int timeoutMs = 15000) {
    WaitFor(
        [&] {
          while (xcb_generic_event_t* ev = xcb_poll_for_event(FConn)) {
            Note(ev);
            std::free(ev);
          }
          return FDone.size() >= count;
        },
        timeoutMs);
    return FDone;
  }

 private:
  xcb_atom_t Intern(const char* name) {
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> r(
        xcb_intern_atom_reply(FConn, xcb_intern_atom(FConn, 0, uint16_t(std::strlen(name)), name), nullptr),
        &std::free);
    return r ? r->atom : XCB_NONE;
  }
  void Note(xcb_generic_event_t* ev) {
    if ((ev->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return;
    auto* e = reinterpret_cast<xcb_client_message_event_t*>(ev);
    if (e->format != 8 || (e->type != FBegin && e->type != FInfo)) return;
    if (e->type == FBegin) FPartial.clear();
    for (uint8_t b : e->data.data8) {
      if (b == 0) {
        FDone.push_back(FPartial);
        FPartial.clear();
        return;
      }
      FPartial.push_back(char(b));
    }
  }

  xcb_connection_t* FConn;
  xcb_window_t FRoot = XCB_NONE;
  xcb_atom_t FBegin = XCB_NONE, FInfo = XCB_NONE;
  std::string FPartial;
  std::vector<std::string> FDone;
};

std::string PropertyText(TXServer& x, xcb_window_t window, const std::string& name) {
  std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> p(
      xcb_get_property_reply(
          x.Conn(), xcb_get_property(x.Conn(), 0, window, x.Atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr),
      &std::free);
  if (!p) return {};
  return std::string(static_cast<const char*>(xcb_get_property_value(p.get())),
                     size_t(xcb_get_property_value_length(p.get())));
}

// A splash on a solid background of argb, through the PNG reader as a host would load it.
TLumivex* SolidSplash(int32_t width, int32_t height, uint32_t argb) {
  TMemoryStream png;
  {
    TGPBitmap background(width, height);
    TGPGraphics g(&background);
    g.Clear(argb);
    EncodePng(background, png);
  }
  png.SetPosition(0);
  return TLumivex::CreateFrom(png);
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

// Runs first in this program: the start-up id is claimed once per process,
// by the first splash started.
TEST_F(SplashX11Test, CompletesTheLaunchersStartUpWhenItFirstShows) {
  constexpr uint32_t kPeriod = 15;
  // A space and quotes: the id goes into the message quoted and escaped.
  const std::string id = "lvx-test \"7\"_TIME42";
  setenv("DESKTOP_STARTUP_ID", id.c_str(), 1);
  TStartupListener listener(X().Display());
  const std::set<xcb_window_t> before = TopLevels(X());
  TLumivex* s = SolidSplash(64, 48, 0xFF336699);
  s->SetTimerInterval(kPeriod);
  std::atomic<int> destroyed{0};
  s->SetonDestroySplash([&](TLumivex*) { ++destroyed; });
  s->StartSplash();
  // Taken out of the environment, so that the host's toolkit does not
  // complete it again, and offered for the host's main window.
  EXPECT_EQ(std::getenv("DESKTOP_STARTUP_ID"), nullptr);
  EXPECT_EQ(StartupId(), id);
  ASSERT_TRUE(FClock->Settle());
  ASSERT_TRUE(FClock->Step(kPeriod, 5));

  std::vector<std::string> messages = listener.Messages(1);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "remove: ID=\"lvx-test \\\"7\\\"_TIME42\"");
  int carrying = 0;
  for (xcb_window_t w : TopLevels(X()))
    if (!before.count(w) && PropertyText(X(), w, "_NET_STARTUP_ID") == id) ++carrying;
  EXPECT_EQ(carrying, 1) << "the splash window should carry _NET_STARTUP_ID";

  s->CloseSplash(0, true);
  for (int i = 0; i < 80 && destroyed.load() == 0; ++i) ASSERT_TRUE(FClock->Step(kPeriod));
  EXPECT_EQ(destroyed.load(), 1);
  ASSERT_TRUE(FClock->Settle());
  // Completed once: no second message.
  EXPECT_EQ(listener.Messages(2, 200).size(), 1u);
}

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

// Without a compositing manager the splash blends itself over the desktop:
// its fully transparent third is cut out, the translucent third blended, the
// opaque third as it is, at every opacity, and the same when a compositor
// starts and stops while the splash shows. Never a black pixel.
TEST_F(SplashX11Test, LooksTheSameWithAndWithoutACompositor) {
  constexpr int32_t kWidth = 180, kHeight = 60, kThird = kWidth / 3;
  constexpr uint32_t kPeriod = 15;
  const uint32_t colours[3] = {0x00000000u, 0x80E09030u, 0xFF3060C0u};
  TMemoryStream png;
  {
    TGPBitmap background(kWidth, kHeight);
    TGPGraphics g(&background);
    g.Clear(0);
    for (int i = 1; i < 3; ++i) {
      TGPSolidBrush brush(colours[i]);
      g.FillRectangle(brush, TGPRect{i * kThird, 0, kThird, kHeight});
    }
    EncodePng(background, png);
  }
  png.SetPosition(0);
  X().StopCompositor();
  TLumivex* s = TLumivex::CreateFrom(png);
  s->SetTimerInterval(kPeriod);
  std::atomic<int> destroyed{0};
  s->SetonDestroySplash([&](TLumivex*) { ++destroyed; });
  const uint8_t* px = s->Background()->PremultipliedData();
  s->StartSplash();
  ASSERT_TRUE(FClock->Settle());
  TRect r;
  ASSERT_TRUE(GetWindowRect(s->Handle(), r));

  // Each third's colour over the desktop at opacity, within 2 of the exact blend.
  auto expected = [&](int third, int opacity) {
    const uint8_t* p = px + size_t(third * kThird) * 4;
    const uint32_t d = TXServer::kRootColor;
    return uint32_t(Blend(p[2], p[3], opacity, int(d >> 16) & 0xff)) << 16 |
           uint32_t(Blend(p[1], p[3], opacity, int(d >> 8) & 0xff)) << 8 |
           uint32_t(Blend(p[0], p[3], opacity, int(d) & 0xff));
  };
  auto near = [](uint32_t a, uint32_t b) {
    for (int shift : {0, 8, 16})
      if (std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > 2) return false;
    return true;
  };
  std::vector<uint32_t> shot;
  std::string where;
  auto looksRight = [&](int opacity) {
    shot = X().Screenshot(r.Left, r.Top, kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const uint32_t want = expected(x / kThird, opacity), got = shot[size_t(y) * kWidth + x];
        if (!near(got, want)) {
          where = "at " + std::to_string(x) + "," + std::to_string(y) + ": " + Hex(got) + " instead of " + Hex(want);
          return false;
        }
      }
    return true;
  };

  struct TStep {
    int ticks;
    int opacity;
    int compositor;  // 1: start one before looking, -1: stop it, 0: leave it
    const char* shot;
  };
  const TStep steps[] = {
      {10, 70, 0, "plain-opacity-70"},
      {28, 255, 0, "plain-opacity-255"},
      {0, 255, 1, "compositor-started"},
      {0, 255, -1, "compositor-stopped"},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.shot);
    if (step.compositor > 0) {
      ASSERT_TRUE(X().StartCompositor()) << X().Error();
    }
    if (step.compositor < 0) X().StopCompositor();
    if (step.ticks) {
      ASSERT_TRUE(FClock->Step(kPeriod, step.ticks));
    }
    bool ok = WaitFor([&] { return looksRight(step.opacity); });
    x11test::SaveShot(step.shot, shot, kWidth, kHeight);
    EXPECT_TRUE(ok) << where;
  }

  s->CloseSplash(0, true);
  for (int i = 0; i < 60 && destroyed.load() == 0; ++i) ASSERT_TRUE(FClock->Step(kPeriod));
  EXPECT_EQ(destroyed.load(), 1);
  ASSERT_TRUE(FClock->Settle());
  ASSERT_TRUE(X().StartCompositor()) << X().Error();
}

}  // namespace
}  // namespace lvx
