// LVXDemoPool on a real X server with a window manager (openbox) and a
// compositing manager (picom), run in this process on a virtual clock: the
// start-up script's seconds pass in a moment, while the pointer is moved and
// clicked through XTest and the screen is read back as a user would see it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "demos/pool/lvx_demo_pool.h"
#include "platform/core/clock.h"
#include "platform/core/msgbox.h"
#include "platform/window/window_p.h"
#include "splash/lumivex.h"
#include "tests/platform/window/x11/shots.h"
#include "tests/platform/window/x11/xserver.h"

namespace lvx {
namespace {

using x11test::TXServer;

// Handles the main thread's messages, letting the virtual clock move on,
// until done() holds or a real-time limit passes (the server, the window
// manager and the compositor work in real time; the limit is generous, since
// a loaded machine slows all three, and costs nothing when things go well).
bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 20000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    Application->ProcessMessages();
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    Sleep(10);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// Where a control of a form is on the screen.
TPoint CentreOf(HWND window, const TGPRect& box) {
  TRect r{};
  GetWindowRect(window, r);
  return TPoint{r.Left + box.X + box.Width / 2, r.Top + box.Y + box.Height / 2};
}

size_t Differences(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  size_t n = 0;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) n += a[i] != b[i];
  return n;
}

class PoolX11Test : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (x11test::SkipRequested()) return;
    FServer = new TXServer();
    if (!FServer->Start() || !FServer->SetRootColor(TXServer::kRootColor) || !FServer->StartWindowManager() ||
        !FServer->StartCompositor())
      return;
    setenv("DISPLAY", FServer->Display().c_str(), 1);
    setenv("LVX_DISPLAY", "x11", 1);
    FReady = SelectDisplay(TDisplayKind::X11) || ActiveDisplay() == TDisplayKind::X11;
  }

  void SetUp() override {
    if (x11test::SkipRequested()) GTEST_SKIP() << "LVX_SKIP_X11_TESTS=1";
    ASSERT_TRUE(FReady) << FServer->Error();
    FTemp = std::filesystem::temp_directory_path() / ("lvx_demo_x11_" + std::to_string(getpid()));
    std::filesystem::create_directories(FTemp / "img");
    std::filesystem::copy(std::filesystem::path(LVX_DEMO_ROOT) / "LVXDemoPool" / "img", FTemp / "img",
                          std::filesystem::copy_options::recursive);
    // Links must not start a browser here; no test clicks one, and a message
    // box would wait for a user.
    FOldBox = SetMessageBoxHandler([](const TMessageBoxRequest&) { return IDOK; });
  }
  void TearDown() override {
    SetMessageBoxHandler(FOldBox);
    std::error_code ec;
    std::filesystem::remove_all(FTemp, ec);
  }

  TXServer& X() { return *FServer; }

  static inline TXServer* FServer = nullptr;
  static inline bool FReady = false;
  std::filesystem::path FTemp;
  TMessageBoxHandler FOldBox;
};

TEST_F(PoolX11Test, StartUpMainWindowHoverAndTheAboutBox) {
  // The session keeps the real clock on a display; the test installs a
  // virtual one first, and the main thread takes part in it.
  auto clock = std::make_shared<TTestClock>(TTestClock::TMode::Virtual, 1000);
  TClockScope scope(clock);
  TClockParticipation participation(*clock);

  bool splashChecked = false, scenario = false;
  int probes = 0;
  demos::SetScriptProbe([&](uint32_t) {
    // The second wait comes five seconds into the script: the splash shows
    // at full opacity. Its transparent pixels show the desktop.
    if (++probes != 2) return;
    demos::OnSplash([&](TLumivex* s) {
      TRect r{};
      ASSERT_TRUE(GetWindowRect(s->Handle(), r));
      const TGPBitmap* background = s->Background();
      const int32_t w = r.Right - r.Left, h = r.Bottom - r.Top;
      ASSERT_EQ(w, int32_t(background->GetWidth()));
      const uint8_t* px = background->PremultipliedData();
      int clearX = -1, clearY = -1;
      for (int y = 0; y < h && clearX < 0; ++y)
        for (int x = 0; x < w; ++x)
          if (px[size_t(y) * background->Stride() + size_t(x) * 4 + 3] == 0) {
            clearX = x, clearY = y;
            break;
          }
      ASSERT_GE(clearX, 0) << "the pool's panel has no transparent pixel to look through";
      std::vector<uint32_t> shot;
      bool shown = false;
      uint32_t centre = 0, clear = 0;
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!shown && std::chrono::steady_clock::now() < deadline) {
        shot = X().Screenshot(0, 0, TXServer::kWidth, TXServer::kHeight);
        centre = shot[size_t(r.Top + h / 2) * TXServer::kWidth + r.Left + w / 2];
        clear = shot[size_t(r.Top + clearY) * TXServer::kWidth + r.Left + clearX];
        shown = centre != TXServer::kRootColor && clear == TXServer::kRootColor;
        if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      x11test::SaveShot("pool-startup", shot, TXServer::kWidth, TXServer::kHeight);
      EXPECT_TRUE(shown) << "the splash does not show over the desktop with its transparent pixels clear: at ("
                         << r.Left << ", " << r.Top << ") " << w << " x " << h << ", centre " << std::hex << centre
                         << ", clear pixel (" << std::dec << clearX << ", " << clearY << ") " << std::hex << clear
                         << std::dec << ", " << s->FrameNumber() << " frames composed, visible "
                         << IsWindowVisible(s->Handle());
      splashChecked = true;
    });
    // Once the script is over and the main window runs its loop, the user comes.
    Application->SetTimeout(1, [&] {
      using namespace LVXDemoPool;
      ASSERT_TRUE(PumpUntil([] { return Session->LiveSplashes() == 0; }, 20000)) << "the start-up splash stays";
      const HWND main = frm_Main->Handle();
      ASSERT_TRUE(IsWindowVisible(main));
      TRect mr{};
      ASSERT_TRUE(GetWindowRect(main, mr));
      const int32_t mw = mr.Right - mr.Left, mh = mr.Bottom - mr.Top;
      // The main window shows its button-face client area where it says it is.
      std::vector<uint32_t> before;
      ASSERT_TRUE(PumpUntil([&] {
        before = X().Screenshot(mr.Left, mr.Top, mw, mh);
        return before[size_t(mh / 2) * mw + mw / 2] != TXServer::kRootColor &&
               before[size_t(mh - 3) * mw + 3] != TXServer::kRootColor;
      })) << "the main window does not show";

      // Hover over the home-page link: its colour swaps and the screen shows it.
      TLabel* link = frm_Main->Label3;
      const auto normal = link->Font()->Color();
      const TGPRect box = link->BoundsRect();
      const TPoint at = CentreOf(main, box);
      const std::vector<uint32_t> unlit = X().Screenshot(mr.Left + box.X, mr.Top + box.Y, box.Width, box.Height);
      X().MovePointer(at.X, at.Y);
      EXPECT_TRUE(PumpUntil([&] { return link->Font()->Color() != normal; })) << "no hover on the link";
      std::vector<uint32_t> lit;
      EXPECT_TRUE(PumpUntil([&] {
        lit = X().Screenshot(mr.Left + box.X, mr.Top + box.Y, box.Width, box.Height);
        return Differences(lit, unlit) > 10;
      })) << "the hovered link looks the same";
      X().MovePointer(mr.Left + 2, mr.Bottom - 2);
      EXPECT_TRUE(PumpUntil([&] { return link->Font()->Color() == normal; })) << "leaving the link keeps its colour";

      // The About button opens the box over the main window.
      const std::vector<uint32_t> desk = X().Screenshot(0, 0, TXServer::kWidth, TXServer::kHeight);
      auto region = [&](const std::vector<uint32_t>& full, const TRect& r) {
        std::vector<uint32_t> out;
        for (int32_t y = r.Top; y < r.Bottom; ++y)
          for (int32_t x = r.Left; x < r.Right; ++x) out.push_back(full[size_t(y) * TXServer::kWidth + x]);
        return out;
      };
      const TPoint about = CentreOf(main, frm_Main->btnAbout->BoundsRect());
      X().MovePointer(about.X, about.Y);
      X().Button(1, true);
      X().Button(1, false);
      TLumivex* boxSplash = nullptr;
      ASSERT_TRUE(PumpUntil([&] { return (boxSplash = frm_Main->AboutSplash()) && IsWindowVisible(boxSplash->Handle()); }))
          << "the About box does not open";
      EXPECT_FALSE(frm_Main->Enabled());
      const HWND boxWindow = boxSplash->Handle();
      TRect br{};
      ASSERT_TRUE(GetWindowRect(boxWindow, br));
      EXPECT_TRUE(PumpUntil([&] {
        std::vector<uint32_t> now = X().Screenshot(br.Left, br.Top, br.Right - br.Left, br.Bottom - br.Top);
        return Differences(now, region(desk, br)) > now.size() / 2;
      })) << "the About box does not show over the main window";

      // Hovering its "Close" item lights it; a click closes the box.
      auto close = boxSplash->TextData()->Items(2);
      ASSERT_TRUE(close);
      const TPoint c = CentreOf(boxWindow, close->TextBox());
      X().MovePointer(c.X, c.Y);
      EXPECT_TRUE(PumpUntil([&] { return close->Color() == TSplashCustomEvent::kLitColor; }))
          << "hovering Close does not light it";
      std::vector<uint32_t> shot = X().Screenshot(0, 0, TXServer::kWidth, TXServer::kHeight);
      x11test::SaveShot("pool-about", shot, TXServer::kWidth, TXServer::kHeight);
      X().Button(1, true);
      X().Button(1, false);
      EXPECT_TRUE(PumpUntil([&] { return !IsWindow(boxWindow) && frm_Main->AboutSplash() == nullptr; }))
          << "the About box stays";
      EXPECT_TRUE(PumpUntil([&] { return frm_Main->Enabled(); }));
      EXPECT_TRUE(PumpUntil([&] {
        std::vector<uint32_t> now = X().Screenshot(br.Left, br.Top, br.Right - br.Left, br.Bottom - br.Top);
        return Differences(now, region(desk, br)) < now.size() / 20;
      })) << "the About box still shows on the screen";
      scenario = true;
      frm_Main->Close();
    });
  });

  demos::TDemoOptions o;
  o.ProgramFolder = FTemp.string();
  o.Record = false;
  o.Visitor = false;
  EXPECT_EQ(LVXDemoPool::Run(o), 0);
  demos::SetScriptProbe(nullptr);
  EXPECT_TRUE(splashChecked);
  EXPECT_TRUE(scenario);
}

}  // namespace
}  // namespace lvx
