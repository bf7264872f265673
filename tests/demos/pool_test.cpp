// LVXDemoPool end to end: its start-up script, then the About box opened from
// the main window, hovered, its rain switched and closed, all on the session's
// virtual clock with pointer input injected on the headless display.

#include <gtest/gtest.h>

#include "demos/pool/lvx_demo_pool.h"
#include "platform/core/text.h"
#include "tests/demos/demo_fixture.h"

namespace lvx::test {
namespace {

// Handles the main thread's messages while the clock moves on by Ms.
void Pump(uint32_t Ms) {
  for (uint32_t t = 0; t < Ms; t += 10) {
    Application->ProcessMessages();
    Sleep(10);
  }
  Application->ProcessMessages();
}

TPoint Centre(HWND window, const TGPRect& box) {
  TRect r{};
  GetWindowRect(window, r);
  return TPoint{r.Left + box.X + box.Width / 2, r.Top + box.Y + box.Height / 2};
}

TEST_F(DemoTest, PoolScriptThenTheAboutBox) {
  auto steps = RecordSteps(nullptr);
  bool scenario = false;
  const std::string folder = ProgramCopy("LVXDemoPool");
  demos::TDemoOptions o = Options(folder);
  o.AfterStartup = [&] {
    using namespace LVXDemoPool;
    ASSERT_NE(frm_Main, nullptr);
    TSplashCustomEvent& sink = *SplashCustomEvent;
    ASSERT_EQ(GlobalSplash.load(), nullptr) << "the start-up splash cleared it when it went";
    EXPECT_FALSE(sink.AboutShow);
    TPoint about = Centre(frm_Main->Handle(), frm_Main->btnAbout->BoundsRect());

    // Without its file the box fails in its constructor: reported, and the
    // main window stays enabled.
    const std::string file = folder + "img/FullData.dat";
    std::filesystem::rename(file, file + ".away");
    Headless().Click(about.X, about.Y);
    Application->ProcessMessages();
    std::filesystem::rename(file + ".away", file);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].Text, Utf8ToUtf16("File " + file + " not found."));
    EXPECT_EQ(frm_Main->AboutSplash(), nullptr);
    EXPECT_TRUE(frm_Main->Enabled());
    EXPECT_EQ(GlobalSplash.load(), nullptr);
    Sleep(1000);  // the next click is no double click

    // Open the box with the About button.
    Headless().Click(about.X, about.Y);
    Application->ProcessMessages();
    TLumivex* box = frm_Main->AboutSplash();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(GlobalSplash.load(), box);
    EXPECT_FALSE(frm_Main->Enabled());
    EXPECT_TRUE(sink.AboutShow);
    EXPECT_TRUE(Application->OnActivate());
    EXPECT_EQ(box->FadeSpeed(), 255);
    EXPECT_FALSE(box->ShowTaskbarButton());
    EXPECT_FALSE(box->ProgressBar()->BarVisible);
    EXPECT_EQ(box->Cursor(), sink.crArrow.load());
    EXPECT_NE(sink.crArrow.load(), 0) << "cursor2.ani loaded";
    auto link = box->TextData()->Items(0), rain = box->TextData()->Items(1), close = box->TextData()->Items(2);
    ASSERT_TRUE(link && rain && close);
    EXPECT_EQ(close->Text(), u"Close");
    EXPECT_EQ(close->TextBox().Height, 29);
    EXPECT_EQ(close->FontSize(), 14);
    Pump(200);
    const HWND w = box->Handle();
    ASSERT_TRUE(IsWindowVisible(w));
    EXPECT_EQ(Headless().Window(w).opacity, 255) << "full opacity in the first tick";

    // Hovering the link lights it and shows the hand.
    TPoint p = Centre(w, link->TextBox());
    Headless().MovePointer(p.X, p.Y);
    Pump(50);
    EXPECT_EQ(link->Color(), TSplashCustomEvent::kHoverColor);
    EXPECT_EQ(box->Cursor(), sink.crHand.load());

    // Activating the application brings the box to the front.
    SetForegroundWindow(frm_Main->Handle());
    Application->ProcessMessages();
    if (TNotifyEvent activate = Application->OnActivate()) activate(Application);
    EXPECT_EQ(GetForegroundWindow(), w);

    // The rain switch.
    p = Centre(w, rain->TextBox());
    Headless().Click(p.X, p.Y);
    Pump(50);
    EXPECT_TRUE(sink.Rain());
    EXPECT_EQ(rain->Text(), u"Rain on");

    // "Close" closes the box at once; the About state ends with it.
    const HCURSOR arrow = static_cast<HCURSOR>(sink.crArrow.load());
    p = Centre(w, close->TextBox());
    Headless().MovePointer(p.X, p.Y);
    Pump(50);
    EXPECT_EQ(close->Color(), TSplashCustomEvent::kLitColor);
    Headless().Click(p.X, p.Y);
    for (int i = 0; i < 200 && IsWindow(w); ++i) Pump(10);
    ASSERT_FALSE(IsWindow(w));
    Pump(20);
    EXPECT_TRUE(frm_Main->Enabled());
    EXPECT_EQ(GlobalSplash.load(), nullptr);
    EXPECT_EQ(frm_Main->AboutSplash(), nullptr);
    EXPECT_FALSE(Application->OnActivate()) << "activating brings no splash any more";
    EXPECT_FALSE(DestroyCursor(arrow)) << "the box's cursors were released with it";
    scenario = true;
  };
  ASSERT_EQ(LVXDemoPool::Run(o), 0);
  EXPECT_TRUE(scenario);
  EXPECT_EQ(Boxes().size(), 1u);

  ASSERT_EQ(steps->size(), 3u);
  EXPECT_EQ((*steps)[0].Wait, 5000u);
  EXPECT_EQ((*steps)[0].Section, 1);
  EXPECT_EQ((*steps)[0].LoadingTime, 5000);
  EXPECT_FALSE((*steps)[0].WaitMode);
  EXPECT_EQ((*steps)[1].Wait, 15000u);
  EXPECT_EQ((*steps)[1].Section, 2);
  EXPECT_TRUE((*steps)[1].WaitMode);
  EXPECT_EQ((*steps)[2].Wait, 5000u);
  EXPECT_EQ((*steps)[2].Section, 3);
  EXPECT_FALSE((*steps)[2].WaitMode);
  EXPECT_FALSE(IsWindow((*steps)[2].Window));
}

}  // namespace
}  // namespace lvx::test
