// The host framework on the headless display: forms as real windows with
// painted pictures, anchors, mouse and keys routed to controls, tooltips on a
// manual clock, the application-wide cursor, activation, error reports and
// work queued from other threads.

#include "platform/app/forms.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "platform/core/clock.h"
#include "platform/core/msgbox.h"
#include "platform/window/headless.h"
#include "platform/window/window_p.h"

namespace lvx::test {
namespace {

// A form with a client area of 300 x 200 and two labels above two buttons. The tests use these
// positions as plain numbers, so moving a control here means changing the points they click and
// the rectangles they expect.
class TTestForm : public TForm {
 public:
  explicit TTestForm(TApplication* Owner) : TForm(Owner) {
    SetCaption(u"Test");
    SetClientSize(300, 200);
    Title = Add<TLabel>();
    Title->SetAutoSize(false);
    Title->SetBounds(10, 10, 280, 40);
    Title->SetAnchors(akLeft | akTop | akRight);
    Title->Font()->SetName(u"DejaVu Sans");
    Title->Font()->SetHeight(24);
    Title->Font()->SetStyle(fsBold);
    Title->Font()->SetColor(clNavy);
    Title->SetCaption(u"Title");
    Link = Add<TLabel>();
    Link->SetAutoSize(false);
    // Ends at x = 290, 10 short of the right edge, a distance the right anchor keeps on resize.
    Link->SetBounds(200, 80, 90, 20);
    Link->SetAnchors(akTop | akRight);
    Link->SetCaption(u"link");
    Link->SetHint(u"the hint");
    Link->SetShowHint(true);
    Link->SetCursor(crHandPoint);
    Button = Add<TButton>();
    Button->SetBounds(20, 150, 75, 25);
    Button->SetCaption(u"OK");
    Button->SetAnchors(akLeft | akBottom);
    Other = Add<TButton>();
    Other->SetBounds(110, 150, 75, 25);
    Other->SetCaption(u"Other");
    // Comes after Button in the tab order, which the keyboard test relies on. No anchors are set,
    // so it stands for the default behaviour on resize.
    Other->SetTabOrder(1);
  }
  TLabel* Title;
  TLabel* Link;
  TButton* Button;
  TButton* Other;
};

// Gives each test a new application with a TTestForm as its main form, created but not yet shown.
// Time stands still until a test moves it, and message boxes are recorded instead of shown.
class FormsTest : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, so the headless display is chosen before a
  // window exists.
  static void SetUpTestSuite() {
    setenv("LVX_DISPLAY", "headless", 1);
    SelectDisplay(TDisplayKind::Headless);
  }

  void SetUp() override {
    // Starts at 1000 ms and moves when Advance is called. It is installed before the application
    // is created, so that nothing there starts on the real clock.
    FClock = std::make_shared<TTestClock>(TTestClock::TMode::Manual, 1000);
    FScope = std::make_unique<TClockScope>(FClock);
    FBoxes = std::make_shared<std::vector<TMessageBoxRequest>>();
    // The handler shares ownership of the vector rather than holding the fixture, so the vector
    // lives as long as the handler does.
    FOldBox = SetMessageBoxHandler([boxes = FBoxes](const TMessageBoxRequest& r) {
      boxes->push_back(r);
      return IDOK;
    });
    FApp = std::make_unique<TApplication>();
    // Fills FForm. As the first form created, it becomes the main form and supplies the
    // application's window handle.
    FApp->CreateForm(FForm);
  }

  void TearDown() override {
    // The application goes first, while the test clock and the box handler are still in place for
    // whatever its end sets off. FForm must not be used after this.
    FApp.reset();
    EXPECT_EQ(GetApplicationWindow(), nullptr);
    SetMessageBoxHandler(FOldBox);
    // The display outlives the test, so the pointer goes back to the corner and the next test
    // doesn't start with it over a control.
    Headless().MovePointer(0, 0);
    FScope.reset();
  }

  void ShowForm() {
    FForm->Show();
    // Showing queues messages. Handling them here means painting and activation are done when the
    // test goes on.
    FApp->ProcessMessages();
  }

  // A point of the form's client area on the screen.
  TPoint Screen(int32_t x, int32_t y) {
    TRect r{};
    // The window rectangle covers the client area and the frame lies outside it, so a client point
    // needs just the top left corner added. Call this after the form has its final place.
    GetWindowRect(FForm->Handle(), r);
    return TPoint{r.Left + x, r.Top + y};
  }
  void MoveTo(int32_t x, int32_t y) {
    TPoint p = Screen(x, y);
    Headless().MovePointer(p.X, p.Y);
    FApp->ProcessMessages();
  }
  void Advance(uint64_t ms) {
    // Time moves first, so that the message pass after it finds the timers that have become due.
    FClock->Advance(ms);
    FApp->ProcessMessages();
  }

  std::shared_ptr<TTestClock> FClock;
  std::unique_ptr<TClockScope> FScope;
  // Constructed before SetUp and destroyed after TearDown, so graphics is up for the whole life of
  // the forms.
  TGraphicsStartup FGraphics;
  std::shared_ptr<std::vector<TMessageBoxRequest>> FBoxes;
  TMessageBoxHandler FOldBox;
  std::unique_ptr<TApplication> FApp;
  TTestForm* FForm = nullptr;
};

TEST_F(FormsTest, FormIsAWindowShowingItsPaintedPicture) {
  EXPECT_EQ(FApp->MainForm(), FForm);
  EXPECT_EQ(FApp->Handle(), FForm->Handle());
  EXPECT_EQ(GetApplicationWindow(), FForm->Handle());
  EXPECT_FALSE(FForm->Visible());
  FForm->SetPosition(poDesktopCenter);
  ShowForm();
  THeadlessWindowState st = Headless().Window(FForm->Handle());
  EXPECT_TRUE(st.visible);
  EXPECT_EQ(st.title, u"Test");
  EXPECT_EQ(st.rect.Right - st.rect.Left, 300);
  EXPECT_EQ(st.rect.Bottom - st.rect.Top, 200);
  // Centred on the desktop, frame included.
  const int32_t outerLeft = st.rect.Left - kFormBorder;
  // The width is the outer one, 308 for a client area of 300, so the left side must be the outer
  // one too.
  EXPECT_EQ(outerLeft, (GetSystemMetrics(SM_CXFULLSCREEN) - FForm->Width()) / 2);
  ASSERT_EQ(st.picture.size(), 300u * 200u * 4u);
  // Button face outside the controls; the navy title inside its label only.
  auto pixel = [&](int x, int y) {
    // Four bytes a pixel in the order blue, green, red, alpha, in rows of 300 pixels without
    // padding.
    const uint8_t* p = &st.picture[(static_cast<size_t>(y) * 300 + x) * 4];
    return MakeARGB(p[3], p[2], p[1], p[0]);
  };
  EXPECT_EQ(pixel(5, 100), ColorToARGB(clBtnFace));
  // Counts pixels of pure navy. Smoothed letter edges are blends and don't match, so the check
  // asks for more than 20 rather than an exact number.
  int navy = 0;
  for (int y = 10; y < 50; ++y)
    for (int x = 10; x < 290; ++x) navy += (pixel(x, y) == MakeARGB(255, 0, 0, 128));
  EXPECT_GT(navy, 20);
}

// A centred form (a message box) goes where the user looks: on the monitor a
// topmost window (a splash) shows on, else on the primary one, each time in
// its work area.
TEST_F(FormsTest, ACentredFormGoesOnTheMonitorOfATopmostWindow) {
  auto mon = [](const char* name, TRect rect, TRect work, bool primary) {
    TMonitorInfo m;
    m.name = name;
    m.rect = rect;
    m.workArea = work;
    m.primary = primary;
    return m;
  };
  // The primary monitor is the right one and does not start at the origin. Both work areas are
  // smaller than their monitors, so centring on the wrong monitor or on the full monitor gives
  // other numbers.
  Headless().SetMonitors({mon("BIG", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, false),
                          mon("LAPTOP", {1920, 300, 3200, 1100}, {1920, 331, 3200, 1100}, true)});
  struct {
    TRect topmost;  // empty: none
    TRect work;
  } cases[] = {
      {{}, {1920, 331, 3200, 1100}},
      {{800, 400, 1100, 600}, {0, 0, 1920, 1040}},
      {{2400, 500, 2700, 700}, {1920, 331, 3200, 1100}},
  };
  TWndClass wc;
  wc.className = "LvxTestTopmost";
  wc.wndProc = DefWindowProc;
  RegisterClass(wc);
  for (const auto& c : cases) {
    HWND topmost = nullptr;
    // The first row has an empty rectangle and so no topmost window, which leaves the primary
    // monitor as the expected one.
    if (c.topmost.Right > c.topmost.Left) {
      topmost = CreateWindowEx(WS_EX_LAYERED | WS_EX_TOPMOST, wc.className, u"", WS_POPUP, c.topmost.Left,
                               c.topmost.Top, c.topmost.Right - c.topmost.Left, c.topmost.Bottom - c.topmost.Top);
      ASSERT_NE(topmost, nullptr);
      // Shown without activation: being topmost has to be enough for the form to follow it.
      ShowWindow(topmost, SW_SHOWNOACTIVATE);
    }
    TTestForm* form = nullptr;
    FApp->CreateForm(form);
    form->SetPosition(poDesktopCenter);
    form->Show();
    FApp->ProcessMessages();
    TRect r{};
    GetWindowRect(form->Handle(), r);
    // For the first row the outer left is 1920 + (1280 - 308) / 2 = 2406, and the outer top is 331
    // + (769 - 234) / 2 = 598, the half pixel dropped. The caption lies above the client area, so
    // it is subtracted for the top only.
    EXPECT_EQ(r.Left - kFormBorder, c.work.Left + (c.work.Right - c.work.Left - form->Width()) / 2);
    EXPECT_EQ(r.Top - kFormBorder - kFormCaptionHeight, c.work.Top + (c.work.Bottom - c.work.Top - form->Height()) / 2);
    form->Hide();
    // A topmost window left over would decide the monitor for the next row.
    if (topmost) DestroyWindow(topmost);
  }
  // Ends the two-monitor setup, which would otherwise carry over to later tests on the shared
  // display.
  Headless().SetMonitors({});
}

TEST_F(FormsTest, AnchorsFollowTheEdgesOnResize) {
  // Grows the client area by 40 and 30. The title's width goes from 280 to 320, the link's left
  // from 200 to 240 and the button's top from 150 to 180. The form is not shown yet, so this must
  // work on a hidden form.
  FForm->SetClientSize(340, 230);
  EXPECT_EQ(FForm->Title->BoundsRect(), (TGPRect{10, 10, 320, 40}));   // stretched
  EXPECT_EQ(FForm->Link->BoundsRect(), (TGPRect{240, 80, 90, 20}));    // moved with the right edge
  EXPECT_EQ(FForm->Button->BoundsRect(), (TGPRect{20, 180, 75, 25}));  // moved with the bottom edge
  EXPECT_EQ(FForm->Other->BoundsRect(), (TGPRect{110, 150, 75, 25}));  // left and top: stays
  // The outer size is the client area and the frame.
  FForm->SetWidth(408);
  // The frame takes 8 across and 34 down: 408 - 8 = 400 and 334 - 34 = 300.
  FForm->SetHeight(334);
  EXPECT_EQ(FForm->ClientWidth(), 400);
  EXPECT_EQ(FForm->ClientHeight(), 300);
}

TEST_F(FormsTest, MouseEnterLeaveClickAndDoubleClickReachTheControlUnderThePointer) {
  std::vector<std::string> events;
  FForm->Link->OnMouseEnter = [&](TComponent* s) { events.push_back(s == FForm->Link ? "enter" : "?"); };
  FForm->Link->OnMouseLeave = [&](TComponent*) { events.push_back("leave"); };
  FForm->Link->OnClick = [&](TComponent*) { events.push_back("click"); };
  FForm->Link->OnDblClick = [&](TComponent*) { events.push_back("dblclick"); };
  ShowForm();
  // Starts outside the link, so that the next move crosses its edge.
  MoveTo(5, 5);
  MoveTo(210, 85);
  MoveTo(250, 90);  // still inside: no second enter
  MoveTo(5, 100);
  EXPECT_EQ(events, (std::vector<std::string>{"enter", "leave"}));
  events.clear();
  TPoint p = Screen(220, 90);
  // The pointer was last outside the link, so the click first brings an enter. For the double
  // click below it is already inside, and no enter is expected.
  Headless().Click(p.X, p.Y);
  FApp->ProcessMessages();
  EXPECT_EQ(events, (std::vector<std::string>{"enter", "click"}));
  events.clear();
  FClock->Advance(2000);  // well apart from the first click
  Headless().DoubleClick(p.X, p.Y);
  FApp->ProcessMessages();
  // As in the class library: the first press clicks, the second one double-clicks.
  EXPECT_EQ(events, (std::vector<std::string>{"click", "dblclick"}));
  events.clear();
  // Leaving the window leaves the control.
  Headless().MovePointer(1, 1);
  FApp->ProcessMessages();
  EXPECT_EQ(events, (std::vector<std::string>{"leave"}));
}

TEST_F(FormsTest, PressAndReleaseOnDifferentControlsIsNoClick) {
  int clicks = 0;
  FForm->Button->OnClick = [&](TComponent*) { ++clicks; };
  ShowForm();
  // The second point is on the bare form, below the title and left of the link. The button is
  // pressed but released where no control is.
  TPoint on = Screen(30, 160), off = Screen(150, 60);
  Headless().MovePointer(on.X, on.Y);
  Headless().ButtonDown(TMouseButtonId::Left);
  Headless().MovePointer(off.X, off.Y);
  Headless().ButtonUp(TMouseButtonId::Left);
  FApp->ProcessMessages();
  EXPECT_EQ(clicks, 0);
  // A complete click afterwards must count once, so the abandoned press may leave nothing behind
  // that blocks or doubles it.
  Headless().Click(on.X, on.Y);
  FApp->ProcessMessages();
  EXPECT_EQ(clicks, 1);
}

TEST_F(FormsTest, TooltipShowsAfterThePauseAndGoesOnLeaveOrTimeout) {
  ShowForm();
  MoveTo(210, 85);
  // Checked at 400 and at 500 ms, which puts the pause above 400 and at most 500.
  Advance(400);
  EXPECT_EQ(FForm->ShownHint(), u"");
  Advance(100);
  EXPECT_EQ(FForm->ShownHint(), u"the hint");
  Advance(2500);
  EXPECT_EQ(FForm->ShownHint(), u"") << "hidden after the hide pause";
  Advance(1000);
  EXPECT_EQ(FForm->ShownHint(), u"") << "not again while the pointer stays";
  // Leaving and entering again starts a new wait, even though the last tooltip ran into its
  // timeout.
  MoveTo(5, 100);
  MoveTo(210, 85);
  Advance(500);
  EXPECT_EQ(FForm->ShownHint(), u"the hint");
  // The clock does not move here: leaving hides the tooltip at once, not after a pause.
  MoveTo(5, 100);
  EXPECT_EQ(FForm->ShownHint(), u"");
}

TEST_F(FormsTest, ApplicationCursorOverridesTheControlsOwn) {
  ShowForm();
  MoveTo(210, 85);
  EXPECT_EQ(Headless().CursorAtPointer(), LoadCursor(IDC_HAND));
  MoveTo(5, 100);
  EXPECT_EQ(Headless().CursorAtPointer(), LoadCursor(IDC_ARROW));
  FApp->SetCursor(crHourGlass);
  // The pointer has not moved since the cursor was set, so the change must take effect without a
  // mouse message.
  EXPECT_EQ(Headless().CursorAtPointer(), LoadCursor(IDC_WAIT));
  MoveTo(210, 85);
  EXPECT_EQ(Headless().CursorAtPointer(), LoadCursor(IDC_WAIT));
  // The default value ends the override, and the link under the pointer shows its own hand again.
  FApp->SetCursor(crDefault);
  EXPECT_EQ(Headless().CursorAtPointer(), LoadCursor(IDC_HAND));
}

TEST_F(FormsTest, KeysClickTheFocusedButtonAndTabMovesTheFocus) {
  std::vector<std::string> clicks;
  FForm->Button->OnClick = [&](TComponent*) { clicks.push_back("OK"); };
  FForm->Other->OnClick = [&](TComponent*) { clicks.push_back("Other"); };
  ShowForm();
  EXPECT_EQ(FForm->ActiveControl(), FForm->Button);  // first in tab order
  Headless().PressKey(VK_SPACE);
  FApp->ProcessMessages();
  // Both keys wait in the queue together. Tab has to move the focus before Return is handled, or
  // the second click would go to the first button.
  Headless().PressKey(VK_TAB);
  Headless().PressKey(VK_RETURN);
  FApp->ProcessMessages();
  EXPECT_EQ(clicks, (std::vector<std::string>{"OK", "Other"}));
}

TEST_F(FormsTest, ActivationEventOnlyWhenComingFromOutsideTheProcess) {
  int activations = 0;
  FApp->SetOnActivate([&](TComponent* s) {
    EXPECT_EQ(s, FApp.get());
    ++activations;
  });
  ShowForm();
  EXPECT_EQ(activations, 1);  // from no active window
  // The window class is not registered by this test, which relies on it being there already. The
  // window is a second one of the same process.
  HWND other = CreateWindowEx(0, "LvxHintWindow", u"", WS_POPUP, 0, 0, 10, 10);
  ASSERT_NE(other, nullptr);
  ShowWindow(other, SW_SHOW);
  SetForegroundWindow(FForm->Handle());
  FApp->ProcessMessages();
  EXPECT_EQ(activations, 1) << "another window of the process was active";
  DestroyWindow(other);
  SetForegroundWindow(FForm->Handle());
  FApp->ProcessMessages();
  EXPECT_EQ(activations, 1) << "already active";
  // The handler refers to a local counter, so it is taken off before the test returns and TearDown
  // ends the application.
  FApp->SetOnActivate(nullptr);
}

TEST_F(FormsTest, ErrorsOfHandlersAreReportedAndTheLoopGoesOn) {
  struct TFailing : TForm {
    explicit TFailing(TApplication* Owner) : TForm(Owner) {
      // Set in the constructor, so that it is in place when CreateForm raises the event.
      OnCreate = [](TComponent*) { throw std::runtime_error("File x not found"); };
    }
  };
  TFailing* failing = nullptr;
  FApp->CreateForm(failing);
  // The form is handed over although its handler threw: an error in OnCreate is reported and does
  // not undo the creation.
  ASSERT_NE(failing, nullptr);
  ASSERT_EQ(FBoxes->size(), 1u);
  // The report ends the exception's text with a full stop.
  EXPECT_EQ((*FBoxes)[0].Text, u"File x not found.");
  EXPECT_EQ((*FBoxes)[0].Caption, FApp->Title());
  EXPECT_EQ((*FBoxes)[0].Flags, MB_OK | MB_ICONERROR);

  FForm->Button->OnClick = [](TComponent*) { throw std::runtime_error("boom"); };
  int after = 0;
  FForm->Other->OnClick = [&](TComponent*) { ++after; };
  ShowForm();
  TPoint b = Screen(30, 160), o = Screen(120, 160);
  Headless().Click(b.X, b.Y);
  FClock->Advance(1000);
  Headless().Click(o.X, o.Y);
  // Both clicks are handled in this one call, so an exception leaving the first handler must not
  // keep the second from running. The two boxes are the one from OnCreate and the one for "boom".
  FApp->ProcessMessages();
  EXPECT_EQ(FBoxes->size(), 2u);
  EXPECT_EQ(after, 1);
}

TEST_F(FormsTest, QueuedWorkRunsOnTheMainThreadAndRunEndsWithTheMainForm) {
  std::thread::id ranOn;
  std::thread worker([&] { FApp->Queue([&] { ranOn = std::this_thread::get_id(); }); });
  // The worker has ended before the loop starts, so the work must wait in the queue. A default
  // thread id matches no running thread, so ranOn also shows that the work ran at all.
  worker.join();
  // On a virtual clock with this thread taking part, time jumps to the
  // timeout as soon as the loop waits.
  TClockScope virtualTime(std::make_shared<TTestClock>(TTestClock::TMode::Virtual, 1000));
  // Must follow the scope above, because Clock() has to return the virtual clock. Being declared
  // later, it also ends before that scope does.
  TClockParticipation mainThread(Clock());
  // Closing the main form is what ends Run. Without this timeout the loop would have nothing to
  // stop it.
  FApp->SetTimeout(50, [&] { FForm->Close(); });
  FApp->Run();
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  EXPECT_TRUE(FApp->Terminated());
  EXPECT_FALSE(FForm->Visible());
}

}  // namespace
}  // namespace lvx::test
