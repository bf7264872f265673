// Classes, windows, queues, timers and the translation of input into
// messages, on the headless display and a manual test clock.

#include <functional>

#include "tests/platform/window/window_fixture.h"

namespace lvx::test {
namespace {

// Drives the headless display with scripted pointer, key and close actions, pumps the queue, and
// compares what the window procedure logged with the messages expected. Input is only queued when
// it is made, so nothing reaches the log until Pump runs, and tests clear the log after setup to
// leave just their own messages. Time moves only when the test clock is advanced, which makes
// timer and double-click limits exact to the millisecond. This value stands for a wParam that is
// not compared.
constexpr uintptr_t kAny = ~uintptr_t{0};

// The window is not part of an expectation, since the tables are built before the window exists;
// the comparing loop checks it separately.
struct TExpect {
  uint32_t message;
  uintptr_t wParam;
  intptr_t lParam;
};

// Packs y into the high and x into the low 16 bits: XY(60, 40) is 0x0028003C. The narrowing casts
// keep a negative x from spilling into y.
intptr_t XY(int32_t x, int32_t y) { return static_cast<intptr_t>((uint32_t(uint16_t(y)) << 16) | uint16_t(x)); }
// Going through an unsigned 32-bit value means that bit 31 is not spread into the upper half of a
// 64-bit lParam.
intptr_t Data(uint32_t bits) { return static_cast<intptr_t>(bits); }

// A mouse message comes after the cursor-setting message that names it.
std::vector<TExpect> Mouse(uint32_t msg, uintptr_t keys, int32_t x, int32_t y) {
  // The cursor message has the hit-test code in its low word and the mouse message in its high
  // word. Its wParam is left open because it names the window, which is not known yet.
  return {{WM_SETCURSOR, kAny, static_cast<intptr_t>(HTCLIENT | (intptr_t(msg) << 16))}, {msg, keys, XY(x, y)}};
}

std::vector<TExpect> Join(std::initializer_list<std::vector<TExpect>> parts) {
  std::vector<TExpect> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Key data bits above the repeat count: Alt held, key already down before, and key released. A
// plain release is 1 | kPrev | kUp, or 0xC0000001.
constexpr uint32_t kAlt = 1u << 29, kPrev = 1u << 30, kUp = 1u << 31;

TEST_F(WindowTest, ClassNamesAreUniqueAndStayWhileWindowsExist) {
  // A name already in use and a class without a procedure are both refused.
  EXPECT_FALSE(RegisterClass(TWndClass{0, &RecordingProc, "TestDbl"}));
  EXPECT_FALSE(RegisterClass(TWndClass{0, nullptr, "NoProc"}));
  EXPECT_EQ(CreateWindowEx(0, "NoSuchClass", u"", WS_POPUP, 0, 0, 10, 10), nullptr);

  ASSERT_TRUE(RegisterClass(TWndClass{0, &RecordingProc, "Temp"}));
  HWND w = CreateWindowEx(0, "Temp", u"", WS_POPUP, 0, 0, 10, 10);
  ASSERT_NE(w, nullptr);
  // A class cannot go while one of its windows exists. The same call succeeds once the window is
  // destroyed, and fails again when the name is gone.
  EXPECT_FALSE(UnregisterClass("Temp"));
  EXPECT_TRUE(DestroyWindow(w));
  EXPECT_FALSE(IsWindow(w));
  EXPECT_FALSE(DestroyWindow(w));
  EXPECT_TRUE(UnregisterClass("Temp"));
  EXPECT_FALSE(UnregisterClass("Temp"));
}

TEST_F(WindowTest, WindowIsCreatedHiddenWhereAskedAndShowingActivatesIt) {
  // The full-screen height is 40 less than the screen height of 1024, so a window centred with it
  // sits higher than the middle of the screen.
  int32_t cx = GetSystemMetrics(SM_CXFULLSCREEN), cy = GetSystemMetrics(SM_CYFULLSCREEN);
  EXPECT_EQ(cx, 1280);
  EXPECT_EQ(cy, 984);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1280);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1024);
  // Left is 1280 / 2 - 200 = 440 and top is 984 / 2 - 150 = 342; adding 400 x 300 gives the right
  // edge 840 and the bottom edge 642.
  HWND w = Make("TestPlain", WS_EX_TOOLWINDOW | WS_EX_TOPMOST, cx / 2 - 400 / 2, cy / 2 - 300 / 2, 400, 300, false);
  TRect r;
  ASSERT_TRUE(GetWindowRect(w, r));
  EXPECT_EQ(r.Left, 440);
  EXPECT_EQ(r.Top, 342);
  EXPECT_EQ(r.Right, 840);
  EXPECT_EQ(r.Bottom, 642);
  ASSERT_FALSE(Log().empty());
  EXPECT_EQ(Log().front().message, WM_CREATE);
  EXPECT_FALSE(IsWindowVisible(w));
  EXPECT_EQ(GetForegroundWindow(), nullptr);

  EXPECT_EQ(GetWindowLongPtr(w, GWL_EXSTYLE), intptr_t(WS_EX_TOOLWINDOW | WS_EX_TOPMOST));
  // Setting the style replaces the whole value, so the old bits are read and merged in to keep the
  // tool window and topmost flags.
  SetWindowLongPtr(w, GWL_EXSTYLE, GetWindowLongPtr(w, GWL_EXSTYLE) | WS_EX_LAYERED);
  EXPECT_EQ(Headless().Window(w).exStyle, WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_LAYERED);
  int data = 0;
  // The call returns the previous value, which is 0 for a window whose user data was never set.
  EXPECT_EQ(SetWindowLongPtr(w, GWLP_USERDATA, reinterpret_cast<intptr_t>(&data)), 0);
  EXPECT_EQ(GetWindowLongPtr(w, GWLP_USERDATA), reinterpret_cast<intptr_t>(&data));

  // The result tells whether the window was visible before, hence false although the call
  // succeeds. The foreground window changes at once, while the activation message is looked for
  // after pumping.
  EXPECT_FALSE(ShowWindow(w, SW_SHOW));
  EXPECT_TRUE(IsWindowVisible(w));
  EXPECT_TRUE(GetWindowLongPtr(w, GWL_STYLE) & WS_VISIBLE);
  EXPECT_EQ(GetForegroundWindow(), w);
  Pump();
  ASSERT_EQ(Log().back().message, WM_ACTIVATE);
  EXPECT_EQ(Log().back().wParam, WA_ACTIVE);
}

TEST_F(WindowTest, PostedMessagesComeInOrderThenTheQuitMessage) {
  HWND w = Make("TestPlain", 0, 0, 0, 10, 10, false);
  EXPECT_TRUE(PostMessage(w, WM_USER + 1, 1, 2));
  // Quitting is asked for between two posts, yet it must come out last, after the window message
  // and the thread message posted later.
  PostQuitMessage(7);
  EXPECT_TRUE(PostMessage(w, WM_USER + 2, 3, 4));
  EXPECT_TRUE(PostMessage(nullptr, WM_USER + 3, 5, 6));  // a thread message
  TMsg m;
  ASSERT_EQ(GetMessage(m), 1);
  EXPECT_EQ(m.message, WM_USER + 1);
  EXPECT_EQ(m.hwnd, w);
  EXPECT_EQ(m.wParam, 1u);
  EXPECT_EQ(m.lParam, 2);
  ASSERT_EQ(GetMessage(m), 1);
  EXPECT_EQ(m.message, WM_USER + 2);
  ASSERT_EQ(GetMessage(m), 1);
  EXPECT_EQ(m.message, WM_USER + 3);
  EXPECT_EQ(m.hwnd, nullptr);
  // GetMessage returns 0 for the quit message alone, which is what ends a normal message loop. The
  // empty peek afterwards shows that it is delivered once.
  ASSERT_EQ(GetMessage(m), 0);
  EXPECT_EQ(m.message, WM_QUIT);
  EXPECT_EQ(m.wParam, 7u);
  EXPECT_FALSE(PeekMessage(m, nullptr, true));
  EXPECT_FALSE(PostMessage(reinterpret_cast<HWND>(0x7), WM_USER, 0, 0));
}

TEST_F(WindowTest, TimerTicksOnItsGridAndNeverPilesUp) {
  HWND w = Make("TestPlain", 0, 0, 0, 10, 10, false);
  // Empties the whole queue and counts the ticks of one timer, so each call reports only what has
  // come due since the call before.
  auto ticks = [&](uintptr_t id) {
    int n = 0;
    TMsg m;
    while (PeekMessage(m, nullptr, true))
      if (m.message == WM_TIMER && m.wParam == id && m.hwnd == w) ++n;
    return n;
  };
  // Zero is a valid timer id here, so success is told by a nonzero result and not by getting the
  // id back.
  ASSERT_NE(SetTimer(w, 0, 50), 0u);
  FClock->Advance(49);
  EXPECT_EQ(ticks(0), 0);
  FClock->Advance(1);
  EXPECT_EQ(ticks(0), 1);
  EXPECT_EQ(ticks(0), 0);
  // The clock goes from 50 to 280. The missed deadlines merge into one tick, and the next stays at
  // 300 instead of moving to 280 + 50 = 330.
  FClock->Advance(230);  // four deadlines (100 ... 250) have passed
  EXPECT_EQ(ticks(0), 1);
  FClock->Advance(19);
  EXPECT_EQ(ticks(0), 0);
  FClock->Advance(1);  // 300: the grid holds
  EXPECT_EQ(ticks(0), 1);
  EXPECT_TRUE(KillTimer(w, 0));
  EXPECT_FALSE(KillTimer(w, 0));
  FClock->Advance(1000);
  EXPECT_EQ(ticks(0), 0);

  // Periods under the minimum run at 10 ms.
  ASSERT_EQ(SetTimer(w, 9, 1), 9u);
  // A period of 1 ms was asked for, but nothing may come at 9 ms and the first tick is due at 10.
  FClock->Advance(9);
  EXPECT_EQ(ticks(9), 0);
  FClock->Advance(1);
  EXPECT_EQ(ticks(9), 1);
}

// The action gets the clock as well as the display, so that a case can let time pass between two
// inputs.
struct TInputCase {
  const char* name;
  std::function<void(THeadlessDisplay&, TTestClock&)> act;
  std::vector<TExpect> expect;
};

// Mouse positions are relative to the window, but the wheel message keeps screen coordinates; its
// high word 0xFF88 is -120 as a 16-bit number. For the character U+1F600, 0xF600 remains after
// taking off 0x10000, and its upper and lower ten bits give 0xD83D and 0xDE00.
TEST_F(WindowTest, InputArrivesAsTheUsualMessages) {
  // The window spans (100,100)-(300,200); each case starts with the pointer at
  // (150,130), i.e. (50,30) in the window, and no key or button down.
  const std::vector<TInputCase> cases = {
      {"move", [](auto& d, auto&) { d.MovePointer(160, 140); }, Mouse(WM_MOUSEMOVE, 0, 60, 40)},
      {"click with shift",
       [](auto& d, auto&) {
         // Shift shows up in the key flags of the mouse messages while it is held. The button's
         // own flag is set in its press but already gone in its release.
         d.KeyDown(VK_SHIFT);
         d.Click(160, 140);
         d.KeyUp(VK_SHIFT);
       },
       Join({{{WM_KEYDOWN, VK_SHIFT, Data(1)}},
             Mouse(WM_MOUSEMOVE, MK_SHIFT, 60, 40),
             Mouse(WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, 60, 40),
             Mouse(WM_LBUTTONUP, MK_SHIFT, 60, 40),
             {{WM_KEYUP, VK_SHIFT, Data(1 | kPrev | kUp)}}})},
      {"left double click", [](auto& d, auto&) { d.DoubleClick(150, 130); },
       Join({Mouse(WM_LBUTTONDOWN, MK_LBUTTON, 50, 30), Mouse(WM_LBUTTONUP, 0, 50, 30),
             Mouse(WM_LBUTTONDBLCLK, MK_LBUTTON, 50, 30), Mouse(WM_LBUTTONUP, 0, 50, 30)})},
      {"right double click", [](auto& d, auto&) { d.DoubleClick(150, 130, TMouseButtonId::Right); },
       Join({Mouse(WM_RBUTTONDOWN, MK_RBUTTON, 50, 30), Mouse(WM_RBUTTONUP, 0, 50, 30),
             Mouse(WM_RBUTTONDBLCLK, MK_RBUTTON, 50, 30), Mouse(WM_RBUTTONUP, 0, 50, 30)})},
      {"triple click", [](auto& d, auto&) {
         // The third press is a plain one: a double click uses up both of its presses, so the
         // count starts again.
         d.DoubleClick(150, 130);
         d.Click(150, 130);
       },
       Join({Mouse(WM_LBUTTONDOWN, MK_LBUTTON, 50, 30), Mouse(WM_LBUTTONUP, 0, 50, 30),
             Mouse(WM_LBUTTONDBLCLK, MK_LBUTTON, 50, 30), Mouse(WM_LBUTTONUP, 0, 50, 30),
             Mouse(WM_LBUTTONDOWN, MK_LBUTTON, 50, 30), Mouse(WM_LBUTTONUP, 0, 50, 30)})},
      {"second click too late",
       [](auto& d, auto& clock) {
         d.Click(150, 130);
         // The second click is at the same point, so only the 501 ms can keep it from being a
         // double click.
         clock.Advance(501);
         d.Click(150, 130);
       },
       Join({Mouse(WM_LBUTTONDOWN, MK_LBUTTON, 50, 30), Mouse(WM_LBUTTONUP, 0, 50, 30),
             Mouse(WM_LBUTTONDOWN, MK_LBUTTON, 50, 30), Mouse(WM_LBUTTONUP, 0, 50, 30)})},
      {"second click too far",
       [](auto& d, auto&) {
         d.Click(150, 130);
         // The clock stands still, so only the three pixels of distance count. Clicking elsewhere
         // moves the pointer first, hence the extra move message.
         d.Click(153, 130);
       },
       Join({Mouse(WM_LBUTTONDOWN, MK_LBUTTON, 50, 30), Mouse(WM_LBUTTONUP, 0, 50, 30),
             Mouse(WM_MOUSEMOVE, 0, 53, 30), Mouse(WM_LBUTTONDOWN, MK_LBUTTON, 53, 30),
             Mouse(WM_LBUTTONUP, 0, 53, 30)})},
      {"middle click", [](auto& d, auto&) { d.Click(150, 130, TMouseButtonId::Middle); },
       Join({Mouse(WM_MBUTTONDOWN, MK_MBUTTON, 50, 30), Mouse(WM_MBUTTONUP, 0, 50, 30)})},
      {"wheel toward the user", [](auto& d, auto&) { d.Wheel(-WHEEL_DELTA); },
       {{WM_MOUSEWHEEL, uintptr_t{0xFF88} << 16, XY(150, 130)}}},
      {"pointer leaves", [](auto& d, auto&) { d.MovePointer(10, 10); }, {{WM_MOUSELEAVE, 0, 0}}},
      {"key", [](auto& d, auto&) { d.PressKey('A'); },
       {{WM_KEYDOWN, 'A', Data(1)}, {WM_CHAR, 'a', Data(1)}, {WM_KEYUP, 'A', Data(1 | kPrev | kUp)}}},
      {"shifted key",
       [](auto& d, auto&) {
         // The key code is 'A' with or without Shift; only the character message differs. Shift
         // itself produces no character.
         d.KeyDown(VK_SHIFT);
         d.PressKey('A');
         d.KeyUp(VK_SHIFT);
       },
       {{WM_KEYDOWN, VK_SHIFT, Data(1)},
        {WM_KEYDOWN, 'A', Data(1)},
        {WM_CHAR, 'A', Data(1)},
        {WM_KEYUP, 'A', Data(1 | kPrev | kUp)},
        {WM_KEYUP, VK_SHIFT, Data(1 | kPrev | kUp)}}},
      {"auto-repeat",
       [](auto& d, auto&) {
         // A second press without a release in between counts as a repeat: both its key and
         // character messages carry kPrev.
         d.KeyDown('B');
         d.KeyDown('B');
         d.KeyUp('B');
       },
       {{WM_KEYDOWN, 'B', Data(1)},
        {WM_CHAR, 'b', Data(1)},
        {WM_KEYDOWN, 'B', Data(1 | kPrev)},
        {WM_CHAR, 'b', Data(1 | kPrev)},
        {WM_KEYUP, 'B', Data(1 | kPrev | kUp)}}},
      {"return and control+C",
       [](auto& d, auto&) {
         // Control turns a letter into its control character: 'C' is 67, and 67 - 64 = 3.
         d.PressKey(VK_RETURN);
         d.KeyDown(VK_CONTROL);
         d.PressKey('C');
         d.KeyUp(VK_CONTROL);
       },
       {{WM_KEYDOWN, VK_RETURN, Data(1)},
        {WM_CHAR, '\r', Data(1)},
        {WM_KEYUP, VK_RETURN, Data(1 | kPrev | kUp)},
        {WM_KEYDOWN, VK_CONTROL, Data(1)},
        {WM_KEYDOWN, 'C', Data(1)},
        {WM_CHAR, 3, Data(1)},
        {WM_KEYUP, 'C', Data(1 | kPrev | kUp)},
        {WM_KEYUP, VK_CONTROL, Data(1 | kPrev | kUp)}}},
      {"alt held makes system keys",
       [](auto& d, auto&) {
         // The X release still carries the Alt bit, but the release of Alt itself does not,
         // because Alt is up by then.
         d.KeyDown(VK_MENU);
         d.PressKey('X');
         d.KeyUp(VK_MENU);
       },
       {{WM_SYSKEYDOWN, VK_MENU, Data(1 | kAlt)},
        {WM_SYSKEYDOWN, 'X', Data(1 | kAlt)},
        {WM_SYSCHAR, 'x', Data(1 | kAlt)},
        {WM_SYSKEYUP, 'X', Data(1 | kAlt | kPrev | kUp)},
        {WM_SYSKEYUP, VK_MENU, Data(1 | kPrev | kUp)}}},
      {"F10 is a system key", [](auto& d, auto&) { d.PressKey(VK_F10); },
       {{WM_SYSKEYDOWN, VK_F10, Data(1)}, {WM_SYSKEYUP, VK_F10, Data(1 | kPrev | kUp)}}},
      {"control+alt keys are not system keys",
       [](auto& d, auto&) {
         // With Control held too, the Alt bit stays set but the messages are the ordinary ones,
         // and X gives no character.
         d.KeyDown(VK_CONTROL);
         d.KeyDown(VK_MENU);
         d.PressKey('X');
         d.KeyUp(VK_MENU);
         d.KeyUp(VK_CONTROL);
       },
       {{WM_KEYDOWN, VK_CONTROL, Data(1)},
        {WM_KEYDOWN, VK_MENU, Data(1 | kAlt)},
        {WM_KEYDOWN, 'X', Data(1 | kAlt)},
        {WM_KEYUP, 'X', Data(1 | kAlt | kPrev | kUp)},
        {WM_KEYUP, VK_MENU, Data(1 | kPrev | kUp)},
        {WM_KEYUP, VK_CONTROL, Data(1 | kPrev | kUp)}}},
      {"text outside the BMP comes as two characters", [](auto& d, auto&) { d.TypeText(U"\u00E9\U0001F600"); },
       {{WM_KEYDOWN, VK_PACKET, Data(1)},
        {WM_CHAR, 0xE9, Data(1)},
        {WM_KEYUP, VK_PACKET, Data(1 | kPrev | kUp)},
        {WM_KEYDOWN, VK_PACKET, Data(1)},
        {WM_CHAR, 0xD83D, Data(1)},
        {WM_CHAR, 0xDE00, Data(1)},
        {WM_KEYUP, VK_PACKET, Data(1 | kPrev | kUp)}}},
  };

  HWND w = Make("TestDbl", 0, 100, 100, 200, 100);
  // One window serves all the cases, so each must release the keys and buttons it presses, or the
  // next would start with them down.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Bringing the pointer back can cause messages of its own, so they are pumped and cleared
    // before the action runs.
    Headless().MovePointer(150, 130);
    FClock->Advance(1000);  // no double click across cases
    Pump();
    Log().clear();
    c.act(Headless(), *FClock);
    Pump();
    const auto got = Input();
    // The sizes must match before the loop, which uses one index for both lists.
    ASSERT_EQ(got.size(), c.expect.size());
    for (size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(got[i].hwnd, w);
      EXPECT_EQ(got[i].message, c.expect[i].message);
      if (c.expect[i].wParam != kAny) {
        EXPECT_EQ(got[i].wParam, c.expect[i].wParam);
      }
      EXPECT_EQ(got[i].lParam, c.expect[i].lParam);
    }
  }
}

// The same input on a class without the style must give two ordinary presses, with no double-click
// message in place of the second.
TEST_F(WindowTest, DoubleClickNeedsTheClassStyle) {
  Make("TestPlain", 0, 100, 100, 200, 100);
  Pump();
  Log().clear();
  Headless().DoubleClick(150, 130);
  Pump();
  std::vector<uint32_t> got;
  for (const auto& l : Input())
    if (l.message != WM_SETCURSOR && l.message != WM_MOUSEMOVE) got.push_back(l.message);
  EXPECT_EQ(got, (std::vector<uint32_t>{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP}));
}

TEST_F(WindowTest, KeyStateIsThatOfTheMessageBeingHandled) {
  // The two clicks fall on one point with no time between them. A class with double clicks would
  // report the second press under another message, and the filter below would miss it.
  Make("TestPlain", 0, 100, 100, 200, 100);
  // Everything is queued before the loop runs: each message still sees the
  // Shift and Alt state of its own moment.
  Headless().MovePointer(150, 130);
  Headless().KeyDown(VK_SHIFT);
  Headless().Click(150, 130);
  Headless().KeyUp(VK_SHIFT);
  Headless().KeyDown(VK_MENU);
  Headless().Click(150, 130);
  Headless().KeyUp(VK_MENU);
  Pump();
  std::vector<std::pair<bool, bool>> downs;
  for (const auto& l : Input())
    if (l.message == WM_LBUTTONDOWN) downs.emplace_back(l.shiftDown, l.altDown);
  EXPECT_EQ(downs, (std::vector<std::pair<bool, bool>>{{true, false}, {false, true}}));
  // A negative key state means the key is down. Both keys were released by the end of the queue,
  // so neither may be negative now.
  EXPECT_GE(GetKeyState(VK_SHIFT), 0);
  EXPECT_GE(GetKeyState(VK_MENU), 0);
}

TEST_F(WindowTest, SystemCloseGoesThroughTheDefaultProcedure) {
  // Each message leads to the next: the default procedure answers the system command with a close,
  // and the close by destroying the window.
  const std::vector<uint32_t> closing = {WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY};
  auto closeMessages = [] {
    std::vector<uint32_t> out;
    for (const auto& l : Input())
      if (l.message == WM_SYSCOMMAND || l.message == WM_CLOSE || l.message == WM_DESTROY) out.push_back(l.message);
    return out;
  };
  struct TCase {
    const char* name;
    std::function<void(HWND)> act;
  };
  const std::vector<TCase> cases = {
      {"Alt+F4 on the active window",
       [](HWND) {
         Headless().KeyDown(VK_MENU);
         Headless().PressKey(VK_F4);
         Headless().KeyUp(VK_MENU);
       }},
      {"the window manager's close", [](HWND w) { Headless().SystemClose(w); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a new window, since the one before has been destroyed.
    HWND w = Make("TestPlain", 0, 100, 100, 200, 100);
    Pump();
    Log().clear();
    c.act(w);
    Pump();
    EXPECT_EQ(closeMessages(), closing);
    EXPECT_FALSE(IsWindow(w));
  }

  // A procedure that drops the command keeps its window; WM_CLOSE itself always closes.
  RefuseClose() = true;
  // The flag is set only after the cases above, which need the command to reach the default
  // procedure. Dropping it there means that no close message follows; a posted WM_CLOSE skips the
  // command and still destroys the window.
  HWND w = Make("TestPlain", 0, 100, 100, 200, 100);
  Pump();
  Log().clear();
  Headless().SystemClose(w);
  Pump();
  EXPECT_EQ(closeMessages(), std::vector<uint32_t>{WM_SYSCOMMAND});
  EXPECT_TRUE(IsWindow(w));
  PostMessage(w, WM_CLOSE, 0, 0);
  Pump();
  EXPECT_FALSE(IsWindow(w));
}

TEST_F(WindowTest, DisabledWindowGetsNoInput) {
  HWND w = Make("TestDbl", 0, 100, 100, 200, 100);
  Pump();
  Log().clear();
  // The result tells whether the window was disabled before: false for this call, and true for the
  // one that enables it again.
  EXPECT_FALSE(EnableWindow(w, false));
  Headless().Click(150, 130);
  Headless().PressKey('A');
  // A close from the window manager is held back like the mouse and key input, so the window must
  // still exist after pumping.
  Headless().SystemClose(w);
  Pump();
  EXPECT_TRUE(Input().empty());
  EXPECT_TRUE(IsWindow(w));
  EXPECT_TRUE(EnableWindow(w, true));
  Headless().Click(151, 130);
  Pump();
  EXPECT_FALSE(Input().empty());
}

}  // namespace
}  // namespace lvx::test
