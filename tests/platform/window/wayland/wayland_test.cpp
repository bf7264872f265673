// The Wayland backend on a private weston (headless, pixman): what a window
// pushes is what the compositor shows, blended per pixel; a splash shows and
// goes; losing the compositor closes the windows and leaves the process.
// These tests fail when weston cannot start, unless LVX_SKIP_WAYLAND_TESTS=1.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/clock.h"
#include "platform/core/stream.h"
#include "platform/graphics/graphics.h"
#include "platform/window/window_p.h"
#include "splash/lumivex.h"
#include "tests/platform/window/wayland/weston.h"

namespace lvx {
namespace {

using wltest::TWeston;
using SteadyClock = std::chrono::steady_clock;

// The compositor of this program, started on first use and stopped when the
// program ends (the window system keeps its connections until then).
TWeston* SharedServer(std::string& error) {
  static std::unique_ptr<TWeston> server = [] {
    auto s = std::make_unique<TWeston>();
    if (!s->Start()) s->Kill();
    return s;
  }();
  error = server->Error();
  return server->Running() ? server.get() : nullptr;
}

class WaylandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (wltest::SkipRequested()) GTEST_SKIP() << "LVX_SKIP_WAYLAND_TESTS=1";
    std::string error;
    FServer = SharedServer(error);
    ASSERT_NE(FServer, nullptr) << error;
    ASSERT_EQ(ActiveDisplayName(), "wayland") << DisplayError();
  }
  TWeston& W() { return *FServer; }

 private:
  TWeston* FServer = nullptr;
  TGraphicsStartup FGraphics;
};

// Handles the calling thread's messages (a poll timer keeps the loop turning)
// until done() holds or the time is up.
bool Pump(HWND hwnd, const std::function<bool()>& done, int timeoutMs = 4000) {
  SetTimer(hwnd, 1, 10);
  const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
  bool ok = false;
  TMsg m;
  while (!(ok = done()) && SteadyClock::now() < deadline && GetMessage(m) > 0) {
    TranslateMessage(m);
    DispatchMessage(m);
  }
  if (IsWindow(hwnd)) KillTimer(hwnd, 1);
  return ok;
}

intptr_t Proc(HWND hwnd, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

// A premultiplied picture whose alpha rises across (never 0, so that every
// pixel of it differs from the background) and whose green rises down.
struct TPicture {
  static constexpr int32_t kWidth = 96, kHeight = 64;
  std::vector<uint8_t> bgra = std::vector<uint8_t>(size_t(kWidth) * kHeight * 4);
  TPicture() {
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const int a = 96 + x * 159 / (kWidth - 1);
        uint8_t* p = &bgra[(size_t(y) * kWidth + x) * 4];
        p[0] = uint8_t(a * (kHeight - 1 - y) / (kHeight - 1) / 2);
        p[1] = uint8_t(a * y / (kHeight - 1));
        p[2] = uint8_t(a);
        p[3] = uint8_t(a);
      }
  }
  // What the picture at opacity shows over the background, 0x00RRGGBB.
  uint32_t Over(int x, int y, uint8_t opacity) const {
    const uint8_t* p = &bgra[(size_t(y) * kWidth + x) * 4];
    const int a = (p[3] * opacity + 127) / 255;
    uint32_t out = 0;
    for (int c = 0; c < 3; ++c) {
      const int bg = (TWeston::kBackground >> (8 * c)) & 0xFF;
      out |= uint32_t(((p[c] * opacity + 127) / 255 + bg * (255 - a) / 255) & 0xFF) << (8 * c);
    }
    return out;
  }
};

// The box of the pixels that differ from the background; false when none do.
bool Covered(const std::vector<uint32_t>& shot, TRect& box) {
  box = TRect{TWeston::kWidth, TWeston::kHeight, 0, 0};
  for (int y = 0; y < TWeston::kHeight; ++y)
    for (int x = 0; x < TWeston::kWidth; ++x)
      if (shot[size_t(y) * TWeston::kWidth + x] != TWeston::kBackground) {
        box.Left = std::min(box.Left, x), box.Top = std::min(box.Top, y);
        box.Right = std::max(box.Right, x + 1), box.Bottom = std::max(box.Bottom, y + 1);
      }
  return box.Right > box.Left;
}

// Pixels of the shot at box that are not the picture at opacity over the
// background (within rounding), described; empty when all are.
std::string Mismatches(const std::vector<uint32_t>& shot, const TRect& box, const TPicture& pic, uint8_t opacity) {
  if (box.Right - box.Left != TPicture::kWidth || box.Bottom - box.Top != TPicture::kHeight) return "wrong size";
  int bad = 0;
  std::string first;
  for (int y = 0; y < TPicture::kHeight; ++y)
    for (int x = 0; x < TPicture::kWidth; ++x) {
      const uint32_t got = shot[size_t(box.Top + y) * TWeston::kWidth + box.Left + x];
      const uint32_t want = pic.Over(x, y, opacity);
      for (int c = 0; c < 24; c += 8)
        if (std::abs(int((got >> c) & 0xFF) - int((want >> c) & 0xFF)) > 2) {
          if (bad++ == 0) {
            char s[96];
            std::snprintf(s, sizeof s, "at %d,%d: %06x, expected %06x", x, y, got, want);
            first = s;
          }
          break;
        }
    }
  return bad ? std::to_string(bad) + " pixels differ, first " + first : "";
}

TEST_F(WaylandTest, TranslucentPixelsBlendOverTheDesktopAtEachOpacity) {
  std::thread([&] {
    TWndClass wc;
    wc.className = "lvx-wayland-test";
    wc.wndProc = Proc;
    RegisterClass(wc);
    HWND h = CreateWindowEx(WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TOPMOST, wc.className, u"blend", WS_POPUP, 100,
                            100, TPicture::kWidth, TPicture::kHeight);
    ASSERT_NE(h, nullptr);
    const TPicture pic;
    TLayeredSource src{pic.bgra.data(), TPicture::kWidth * 4, TPicture::kWidth, TPicture::kHeight};
    TPoint at{100, 100};
    TSize size{TPicture::kWidth, TPicture::kHeight};
    bool shown = false;
    for (uint8_t opacity : {uint8_t(255), uint8_t(128)}) {
      ASSERT_TRUE(UpdateLayeredWindow(h, &at, &size, src, opacity));
      if (!shown) ShowWindow(h, SW_SHOW), shown = true;
      std::string why = "nothing shows";
      EXPECT_TRUE(Pump(h,
                       [&] {
                         const std::vector<uint32_t> shot = W().Screenshot();
                         TRect box;
                         if (shot.empty() || !Covered(shot, box)) return false;
                         why = Mismatches(shot, box, pic, opacity);
                         return why.empty();
                       }))
          << "opacity " << int(opacity) << ": " << why;
    }
    DestroyWindow(h);
    UnregisterClass(wc.className);
  }).join();
  // The window's surface went with it.
  const auto deadline = SteadyClock::now() + std::chrono::seconds(4);
  bool gone = false;
  while (!gone && SteadyClock::now() < deadline) {
    TRect box;
    const std::vector<uint32_t> shot = W().Screenshot();
    gone = !shot.empty() && !Covered(shot, box);
  }
  EXPECT_TRUE(gone) << "the window's surface stays";
}

TEST_F(WaylandTest, MonitorsComeFromTheOutputs) {
  const std::vector<TMonitorInfo> all = GetMonitors();
  ASSERT_EQ(all.size(), 1u);
  // weston's headless output, at the compositor's origin, named as weston
  // names it (through xdg-output: its wl_output is older than names).
  EXPECT_EQ(all[0].name, "headless");
  EXPECT_EQ(all[0].rect.Left, 0);
  EXPECT_EQ(all[0].rect.Top, 0);
  EXPECT_EQ(all[0].rect.Right, TWeston::kWidth);
  EXPECT_EQ(all[0].rect.Bottom, TWeston::kHeight);
  EXPECT_TRUE(all[0].primary);
  EXPECT_DOUBLE_EQ(all[0].scale, 1.0);
}

// A splash of one colour on a manual clock; returns it started.
TLumivex* StartSolidSplash() {
  TMemoryStream png;
  {
    TGPBitmap background(200, 120);
    TGPGraphics g(&background);
    g.Clear(0xFFE09030);
    EncodePng(background, png);
  }
  png.SetPosition(0);
  TLumivex* splash = TLumivex::CreateFrom(png);
  splash->SetTimerInterval(15);
  splash->SetFadeSpeed(255);
  splash->StartSplash();
  return splash;
}

// Steps the clock (the splash's time) and looks at the screen until done()
// holds, for at most four seconds of real time.
bool StepUntil(TTestClock& clock, const std::function<bool()>& done) {
  const auto deadline = SteadyClock::now() + std::chrono::seconds(4);
  while (SteadyClock::now() < deadline) {
    clock.Step(15);
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST_F(WaylandTest, SplashShowsAndFreesItselfLeavingNoSurface) {
  auto clock = std::make_shared<TTestClock>(TTestClock::TMode::Manual, 1000);
  TClockScope scope(clock);
  TLumivex* splash = StartSolidSplash();
  ASSERT_TRUE(clock->Settle());
  const HWND h = splash->Handle();
  TRect box;
  EXPECT_TRUE(StepUntil(*clock, [&] {
    const std::vector<uint32_t> shot = W().Screenshot();
    return !shot.empty() && Covered(shot, box) && box.Right - box.Left == 200 && box.Bottom - box.Top == 120 &&
           shot[size_t(box.Top + 60) * TWeston::kWidth + box.Left + 100] == 0xE09030;
  })) << "the splash does not show";
  splash->CloseSplash(0, true);
  EXPECT_TRUE(StepUntil(*clock, [&] {
    const std::vector<uint32_t> shot = W().Screenshot();
    return !IsWindow(h) && !shot.empty() && !Covered(shot, box);
  })) << "the splash's surface stays";
}

// Runs in a child process with a compositor of its own, which it kills while
// a splash shows; the exit code says what went wrong.
int LoseTheCompositor() {
  alarm(10);  // a splash that never ends fails the test instead of hanging it
  TGraphicsStartup graphics;
  TWeston own;
  if (!own.Start()) {
    std::fprintf(stderr, "%s\n", own.Error().c_str());
    return 2;
  }
  if (ActiveDisplayName() != "wayland") return 3;
  auto clock = std::make_shared<TTestClock>(TTestClock::TMode::Manual, 1000);
  TClockScope scope(clock);
  TLumivex* splash = StartSolidSplash();
  if (!clock->Settle() || !clock->Step(15, 5)) return 4;
  const HWND h = splash->Handle();
  if (!IsWindow(h)) return 5;
  own.Kill();
  // The splash's window closes and its thread ends; this thread goes on.
  bool closed = StepUntil(*clock, [&] { return !IsWindow(h); });
  return closed ? 0 : 6;
}

TEST(WaylandLossTest, KillingTheCompositorClosesTheSplashAndTheHostGoesOn) {
  if (wltest::SkipRequested()) GTEST_SKIP() << "LVX_SKIP_WAYLAND_TESTS=1";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(LoseTheCompositor()), ::testing::ExitedWithCode(0), "");
}

// Runs in a child process with a compositor of its own whose output has
// scale 2: a window's picture shows pixel for pixel (a one-pixel checkerboard
// stays sharp), and a splash composes at the output's scale, at the same size
// in surface units as on scale 1. The exit code says what went wrong.
int ShowOnAScaleTwoOutput() {
  alarm(20);
  TGraphicsStartup graphics;
  TWeston own;
  if (!own.Start(2)) {
    std::fprintf(stderr, "%s\n", own.Error().c_str());
    return 2;
  }
  if (ActiveDisplayName() != "wayland") return 3;
  constexpr int32_t kW = 100, kH = 60;
  auto checker = [](int x, int y) { return (x + y) % 2 ? 0xFFFFFFu : 0x000000u; };
  bool crisp = false;
  std::thread([&] {
    TWndClass wc;
    wc.className = "lvx-wayland-scale";
    wc.wndProc = Proc;
    RegisterClass(wc);
    HWND h = CreateWindowEx(WS_EX_LAYERED, wc.className, u"scale", WS_POPUP, 100, 100, kW, kH);
    std::vector<uint8_t> bgra(size_t(kW) * kH * 4);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        uint8_t* p = &bgra[(size_t(y) * kW + x) * 4];
        p[0] = p[1] = p[2] = uint8_t(checker(x, y) & 0xFF);
        p[3] = 255;
      }
    TLayeredSource src{bgra.data(), kW * 4, kW, kH};
    TPoint at{100, 100};
    TSize size{kW, kH};
    UpdateLayeredWindow(h, &at, &size, src, 255);
    ShowWindow(h, SW_SHOW);
    crisp = Pump(h, [&] {
      const std::vector<uint32_t> shot = own.Screenshot();
      TRect box;
      if (shot.empty() || !Covered(shot, box) || box.Right - box.Left != kW || box.Bottom - box.Top != kH) return false;
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
          if (shot[size_t(box.Top + y) * TWeston::kWidth + box.Left + x] != checker(x, y)) return false;
      return true;
    });
    DestroyWindow(h);
    UnregisterClass(wc.className);
  }).join();
  if (!crisp) return 4;

  auto clock = std::make_shared<TTestClock>(TTestClock::TMode::Manual, 1000);
  TClockScope scope(clock);
  TLumivex* splash = StartSolidSplash();
  if (!clock->Settle()) return 5;
  TRect box;
  const bool shown = StepUntil(*clock, [&] {
    const std::vector<uint32_t> shot = own.Screenshot();
    return !shot.empty() && Covered(shot, box) && box.Right - box.Left == 400 && box.Bottom - box.Top == 240;
  });
  if (!shown) return 6;
  if (splash->FrameScale() != 2) return 7;
  const HWND h = splash->Handle();
  splash->CloseSplash(0, true);
  return StepUntil(*clock, [&] { return !IsWindow(h); }) ? 0 : 8;
}

TEST(WaylandScaleTest, AScaleTwoOutputShowsPicturesPixelForPixelAndSplashesAtItsScale) {
  if (wltest::SkipRequested()) GTEST_SKIP() << "LVX_SKIP_WAYLAND_TESTS=1";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(ShowOnAScaleTwoOutput()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
// Runs in a child process with a compositor of its own, reached only
// through a socket a launcher would hand over (WAYLAND_SOCKET, one
// connection): the backend is chosen on it, takes it, and the host's and the
// splash's threads share it. The exit code says what went wrong.
int ShowThroughALaunchersSocket() {
  alarm(20);
  TGraphicsStartup graphics;
  TWeston own;
  if (!own.Start()) {
    std::fprintf(stderr, "%s\n", own.Error().c_str());
    return 2;
  }
  const std::string display = std::getenv("WAYLAND_DISPLAY");
  const std::string path = display[0] == '/' ? display : std::string(std::getenv("XDG_RUNTIME_DIR")) + "/" + display;
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return 3;
  setenv("WAYLAND_SOCKET", std::to_string(fd).c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("LVX_DISPLAY");
  if (ActiveDisplayName() != "wayland") return 4;
  if (std::getenv("WAYLAND_SOCKET")) return 5;  // taken, as the protocol asks

  auto clock = std::make_shared<TTestClock>(TTestClock::TMode::Manual, 1000);
  TClockScope scope(clock);
  // A window of the host's thread as well as the splash's.
  TWndClass wc;
  wc.className = "lvx-wayland-socket";
  wc.wndProc = Proc;
  RegisterClass(wc);
  HWND host = CreateWindowEx(0, wc.className, u"host", WS_POPUP, 0, 0, 10, 10);
  if (!host) return 6;
  TLumivex* splash = StartSolidSplash();
  if (!clock->Settle()) return 7;
  // The screenshot tool finds the compositor by name.
  setenv("WAYLAND_DISPLAY", display.c_str(), 1);
  TRect box;
  const bool shown = StepUntil(*clock, [&] {
    const std::vector<uint32_t> shot = own.Screenshot();
    return !shot.empty() && Covered(shot, box) && box.Right - box.Left == 200 && box.Bottom - box.Top == 120;
  });
  if (!shown) return 8;
  const HWND h = splash->Handle();
  splash->CloseSplash(0, true);
  if (!StepUntil(*clock, [&] { return !IsWindow(h); })) return 9;
  DestroyWindow(host);
  UnregisterClass(wc.className);
  return 0;
}

TEST(WaylandSocketTest, ALaunchersSocketAloneServesEveryThread) {
  if (wltest::SkipRequested()) GTEST_SKIP() << "LVX_SKIP_WAYLAND_TESTS=1";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(ShowThroughALaunchersSocket()), ::testing::ExitedWithCode(0), "");
}

}  // namespace lvx
