// The message box on a real X server (Xvfb with openbox and picom): the
// default box of a program that links the form framework is a dialog window,
// centred on the screen, above a topmost splash; Enter, Escape and a click on
// its button close it, and the call returns only then, from whatever thread
// made it, while other threads run their own loops.

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/app/msgbox_dialog.h"
#include "platform/core/msgbox.h"
#include "platform/core/stream.h"
#include "platform/graphics/graphics.h"
#include "platform/window/window_p.h"
#include "splash/lumivex.h"
#include "tests/platform/window/x11/shots.h"
#include "tests/platform/window/x11/xserver.h"

namespace lvx {
namespace {

using x11test::TXServer;

constexpr uint32_t kXKReturn = 0xff0d;
constexpr uint32_t kXKEscape = 0xff1b;

// Polls every 10 ms instead of sleeping for a fixed time, since the window manager, the compositor
// and the box's own thread all finish when they please. The condition is tried before the clock is
// read, so one that already holds succeeds even with a timeout of 0.
bool WaitFor(const std::function<bool()>& done, int timeoutMs = 10000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Replies from xcb are allocated with malloc and belong to the caller, so the deleter is free and
// not delete.
template <typename T>
using TReply = std::unique_ptr<T, decltype(&std::free)>;

// The client window titled title, below the window manager's frames.
xcb_window_t FindClient(TXServer& x, xcb_window_t parent, const std::string& title, int depth = 3) {
  // A null error pointer makes xcb drop a failed request and hand back a null reply. Windows come
  // and go during the walk, so a null means "gone by now" and is passed over, here and in the
  // loop.
  TReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(x.Conn(), xcb_query_tree(x.Conn(), parent), nullptr),
                                      &std::free);
  if (!tree) return XCB_NONE;
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  // The children array lies inside the reply, so tree has to stay alive through the loop and the
  // recursive calls.
  for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
    TReply<xcb_get_property_reply_t> p(
        xcb_get_property_reply(
            x.Conn(), xcb_get_property(x.Conn(), 0, children[i], x.Atom("_NET_WM_NAME"), x.Atom("UTF8_STRING"), 0, 256),
            nullptr),
        &std::free);
    // The title must match byte for byte. The property value carries no terminating zero, so its
    // length comes from the reply.
    if (p && std::string(static_cast<const char*>(xcb_get_property_value(p.get())),
                         size_t(xcb_get_property_value_length(p.get()))) == title)
      return children[i];
    // With the default depth of 3 the search covers the parent's children, their children and one
    // level more. That reaches a client which the window manager has put inside a frame.
    if (depth > 1)
      if (xcb_window_t w = FindClient(x, children[i], title, depth - 1)) return w;
  }
  return XCB_NONE;
}

// The window's rectangle on the screen, or an empty one.
TRect ScreenRect(TXServer& x, xcb_window_t w) {
  // The geometry's position is relative to the parent, which is a frame once the window is
  // managed. Only width and height are taken from it; the position comes from translating the
  // window's own corner (0, 0) to the root.
  TReply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(x.Conn(), xcb_get_geometry(x.Conn(), w), nullptr),
                                     &std::free);
  TReply<xcb_translate_coordinates_reply_t> t(
      xcb_translate_coordinates_reply(x.Conn(), xcb_translate_coordinates(x.Conn(), w, x.Root(), 0, 0), nullptr),
      &std::free);
  if (!g || !t) return {};
  return TRect{t->dst_x, t->dst_y, t->dst_x + g->width, t->dst_y + g->height};
}

// True only if the focus is on exactly this window; focus on a frame or a child of it does not
// count.
bool HasFocus(TXServer& x, xcb_window_t w) {
  TReply<xcb_get_input_focus_reply_t> f(xcb_get_input_focus_reply(x.Conn(), xcb_get_input_focus(x.Conn()), nullptr),
                                        &std::free);
  return f && f->focus == w;
}

// Compares the three low bytes one by one and ignores the top byte. With tolerance 60 against
// black, 0x3c3c3c (60 in each channel) still matches and 0x3d0000 does not.
bool Near(uint32_t a, uint32_t b, int tolerance = 12) {
  for (int shift : {0, 8, 16})
    if (std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > tolerance) return false;
  return true;
}

// A box shown on a thread of its own, through the process's default handler.
struct TShownBox {
  // The future comes from std::async, so its destructor waits for the call to return. The box has
  // to be answered before this struct goes out of scope.
  std::future<int> Result;
  xcb_window_t Window = XCB_NONE;
  TRect Rect{};
};

// One X server with its window manager and compositor serves the whole suite. Each test calls
// Show, which returns with a painted and focused box, then Press or a click, then Answer, which
// collects the call's result.
class MessageBoxX11Test : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (x11test::SkipRequested()) return;
    FServer = new TXServer();
    // The order counts: the window manager and the compositor need a running server. Any step that
    // fails leaves FReady false, and SetUp then fails each test with the server's error text.
    if (!FServer->Start() || !FServer->SetRootColor(TXServer::kRootColor) || !FServer->StartWindowManager() ||
        !FServer->StartCompositor())
      return;
    // Both variables are set before the display is selected, and the address of the server is
    // known only once it has started.
    setenv("DISPLAY", FServer->Display().c_str(), 1);
    setenv("LVX_DISPLAY", "x11", 1);
    // X11 being active already is as good as selecting it now.
    FReady = SelectDisplay(TDisplayKind::X11) || ActiveDisplay() == TDisplayKind::X11;
  }

  void SetUp() override {
    // This check must come first: on a skipped run the suite set-up made no server, so FServer is
    // null and must not be touched.
    if (x11test::SkipRequested()) GTEST_SKIP() << "LVX_SKIP_X11_TESTS=1";
    ASSERT_TRUE(FReady) << FServer->Error();
  }

  TXServer& X() { return *FServer; }

  // Starts MessageBox on a new thread and waits until its window has the focus.
  void Show(TShownBox& box, const std::u16string& text, const std::u16string& caption, uint32_t flags,
            const std::string& detail = {}) {
    // Captures by value, so the new thread works on its own copies of the strings and not on the
    // caller's temporaries.
    box.Result = std::async(std::launch::async, [=] { return MessageBox(text, caption, flags, detail); });
    // Narrows each UTF-16 unit to one char, which gives the right UTF-8 title for ASCII captions
    // only.
    const std::string title(caption.begin(), caption.end());
    // Waiting for the focus as well as the window matters because key events go to the focused
    // window; a key sent earlier would miss the box. An ASSERT here leaves only Show, not the test
    // that called it.
    ASSERT_TRUE(WaitFor([&] {
      box.Window = FindClient(X(), X().Root(), title);
      return box.Window != XCB_NONE && HasFocus(X(), box.Window);
    })) << "no focused window titled "
        << title;
    box.Rect = ScreenRect(X(), box.Window);
    // Painted: the text area is white.
    ASSERT_TRUE(WaitFor([&] { return X().Pixel(box.Rect.Right - 6, box.Rect.Top + 6) == 0xffffff; }));
    // A timeout is the expected outcome: the call must still be blocked 100 ms after the box is
    // up.
    EXPECT_EQ(box.Result.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout)
        << "the call returned while the box shows";
  }

  // Sends a full press and release. The keycode is looked up from the keysym because it depends on
  // the server's keyboard map; 0 means that no key yields the keysym.
  void Press(uint32_t keysym) {
    uint8_t code = X().KeycodeOf(keysym);
    ASSERT_NE(code, 0);
    X().Key(code, true);
    X().Key(code, false);
  }

  int Answer(TShownBox& box) {
    EXPECT_EQ(box.Result.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the box stays";
    // get empties the future, so a box can be answered only once.
    return box.Result.get();
  }

  static inline TXServer* FServer = nullptr;
  static inline bool FReady = false;
  // Being a fixture member, it is built anew for each test before SetUp runs and lives until the
  // test is over.
  TGraphicsStartup FGraphics;
};

TEST_F(MessageBoxX11Test, TheDefaultBoxIsACentredDialogWithIconTextAndButton) {
  TShownBox box;
  Show(box, u"Unknown format.\r\nStream: Icons", u"Error", MB_OK | MB_ICONWARNING);
  const int w = box.Rect.Right - box.Rect.Left, h = box.Rect.Bottom - box.Rect.Top;
  // Centred on the screen; the window manager's title bar moves it down a little.
  EXPECT_LE(std::abs((box.Rect.Left + box.Rect.Right) / 2 - TXServer::kWidth / 2), 8);
  EXPECT_LE(std::abs((box.Rect.Top + box.Rect.Bottom) / 2 - TXServer::kHeight / 2), 40);
  EXPECT_GT(w, 200);
  EXPECT_LT(w, 600);
  EXPECT_GT(h, 90);
  EXPECT_LT(h, 200);
  const std::vector<uint32_t> shot = X().Screenshot(box.Rect.Left, box.Rect.Top, w, h);
  x11test::SaveShot("msgbox-warning", X().Screenshot(0, 0, TXServer::kWidth, TXServer::kHeight), TXServer::kWidth,
                    TXServer::kHeight);
  // Counts pixels by zone. The icon is sought in the left 60 columns and the text to the right of
  // them, both above the bottom 48 rows, which hold the button bar. The bar itself is counted in
  // the last 40 rows only, which keeps 8 rows clear of its upper edge.
  int yellow = 0, dark = 0, white = 0, bar = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t p = shot[size_t(y) * w + x];
      if (x < 60 && y < h - 48 && Near(p, 0xfac71a, 20)) ++yellow;  // the icon
      if (x >= 60 && y < h - 48 && Near(p, 0x000000, 60)) ++dark;   // the text
      white += p == 0xffffff;
      bar += y >= h - 40 && p == 0xf0f0f0;
    }
  EXPECT_GT(yellow, 120) << "no warning icon";
  EXPECT_GT(dark, 40) << "no text";
  // The limits grow with the width: at least forty full rows' worth of pure white and ten of bar
  // grey, however wide the text makes the box.
  EXPECT_GT(white, w * 40) << "no white text area";
  EXPECT_GT(bar, w * 10) << "no button bar";
  Press(kXKReturn);
  EXPECT_EQ(Answer(box), IDOK);
  // Either sign of closing is enough: the window is gone, or its place is no longer white. Other
  // tests use the title "Error" too, and FindClient could take a leftover box for theirs.
  EXPECT_TRUE(WaitFor([&] {
    return FindClient(X(), X().Root(), "Error") == XCB_NONE ||
           X().Pixel((box.Rect.Left + box.Rect.Right) / 2, box.Rect.Top + 6) != 0xffffff;
  }));
}

TEST_F(MessageBoxX11Test, TheDetailShowsUnderTheTextInGrey) {
  TShownBox box;
  Show(box, u"Could not save the splash picture", u"Error", MB_OK | MB_ICONERROR,
       "/home/someone/.local/share/a-program/splash/Icons.dat: No space left on device");
  const int w = box.Rect.Right - box.Rect.Left, h = box.Rect.Bottom - box.Rect.Top;
  const std::vector<uint32_t> shot = X().Screenshot(box.Rect.Left, box.Rect.Top, w, h);
  x11test::SaveShot("msgbox-detail", X().Screenshot(0, 0, TXServer::kWidth, TXServer::kHeight), TXServer::kWidth,
                    TXServer::kHeight);
  // Right of the icon and above the button bar: rows of black text, then
  // rows whose darkest pixel is the detail's grey.
  int lastBlackRow = -1, firstGreyRow = -1, greyRows = 0;
  for (int y = 0; y < h - 48; ++y) {
    // The darkest channel of any pixel tells what a row holds: an empty white row gives 255, black
    // text less than 40, the grey detail 70 to 120. A row with both kinds counts as black, because
    // the minimum wins.
    int darkest = 255;
    for (int x = 60; x < w; ++x)
      for (int shift : {0, 8, 16}) darkest = std::min(darkest, int((shot[size_t(y) * w + x] >> shift) & 0xff));
    if (darkest < 40) lastBlackRow = y;
    if (darkest >= 70 && darkest <= 120) {
      ++greyRows;
      if (firstGreyRow < 0) firstGreyRow = y;
    }
  }
  EXPECT_GT(greyRows, 5) << "no grey detail";
  // The first grey row must come after the last black one, so a detail that is beside or above the
  // text fails.
  EXPECT_GT(firstGreyRow, lastBlackRow) << "the detail is not under the text";
  Press(kXKReturn);
  EXPECT_EQ(Answer(box), IDOK);
}

TEST_F(MessageBoxX11Test, KeysAnswerAsTheirButtons) {
  struct TCase {
    uint32_t Keysym;
    uint32_t Flags;
    int Result;
  };
  // Enter takes the first button and Escape the negative one: Cancel, or No in a yes/no box. A box
  // with OK alone has no such button, and Escape answers IDOK.
  for (const TCase& c :
       {TCase{kXKReturn, MB_OKCANCEL, IDOK}, TCase{kXKEscape, MB_OKCANCEL, IDCANCEL},
        TCase{kXKEscape, MB_OK | MB_ICONERROR, IDOK}, TCase{kXKReturn, MB_YESNO | MB_ICONQUESTION, IDYES},
        TCase{kXKEscape, MB_YESNO | MB_ICONQUESTION, IDNO}}) {
    SCOPED_TRACE(testing::Message() << "flags " << c.Flags << " key " << std::hex << c.Keysym);
    TShownBox box;
    Show(box, u"Save the changes?", u"Keys", c.Flags);
    Press(c.Keysym);
    EXPECT_EQ(Answer(box), c.Result);
    // All cases share the title "Keys", so the old window must be gone before the next Show looks
    // for its own.
    ASSERT_TRUE(WaitFor([&] { return FindClient(X(), X().Root(), "Keys") == XCB_NONE; }));
  }
}

TEST_F(MessageBoxX11Test, AClickOnOkClosesIt) {
  TShownBox box;
  Show(box, u"Click the button.", u"Click", MB_OK | MB_ICONINFORMATION);
  // The button: 88 x 28, 12 pixels from the right, centred in the 48-pixel bar.
  const int x = box.Rect.Right - 12 - 44, y = box.Rect.Bottom - 24;
  X().MovePointer(x, y);
  // Leaves the box time to take in the pointer's arrival before the press.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  X().Button(1, true);
  X().Button(1, false);
  EXPECT_EQ(Answer(box), IDOK);
  // Parks the pointer in a corner, away from where the next centred box comes up.
  X().MovePointer(0, 0);
}

TEST_F(MessageBoxX11Test, ShownFromASecondThreadWhileTheMainThreadRunsItsLoop) {
  // The main thread's own window ticks on while another thread's box shows.
  static std::atomic<int> ticks{0};
  TWndClass wc{};
  wc.className = "MsgBoxTestTicker";
  wc.wndProc = [](HWND w, uint32_t m, uintptr_t wp, intptr_t lp) -> intptr_t {
    if (m == WM_TIMER) ++ticks;
    return DefWindowProc(w, m, wp, lp);
  };
  ASSERT_TRUE(RegisterClass(wc));
  HWND ticker = CreateWindowEx(0, wc.className, u"ticker", WS_POPUP, 0, 0, 10, 10);
  ASSERT_NE(ticker, nullptr);
  SetTimer(ticker, 1, 10);
  // Empties the queue, naps for 2 ms and repeats until the time is up. The main thread waits
  // through this and not through WaitFor, which would handle no messages and so stop the ticker.
  auto pump = [&](int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    TMsg msg{};
    while (std::chrono::steady_clock::now() < end) {
      while (PeekMessage(msg, nullptr, true)) DispatchMessage(msg);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  };

  // The box's thread has a window of its own with a message waiting: it is
  // handled after the box, not inside it.
  std::atomic<bool> laterSeen{false};
  std::atomic<bool> boxReturned{false};
  std::promise<int> result;
  std::thread boxThread([&] {
    TWndClass own{};
    own.className = "MsgBoxTestOwn";
    own.wndProc = [](HWND w, uint32_t m, uintptr_t wp, intptr_t lp) -> intptr_t { return DefWindowProc(w, m, wp, lp); };
    RegisterClass(own);
    HWND mine = CreateWindowEx(0, own.className, u"own", WS_POPUP, 0, 0, 10, 10);
    // Posted before the box opens, so it waits in the queue during the box's own loop. The
    // window's procedure merely passes it on, so a box loop that took it would leave no trace and
    // laterSeen would stay false.
    PostMessage(mine, WM_USER + 5, 7, 0);
    int r = MessageBox(u"From a second thread.", u"Second", MB_OK);
    boxReturned = true;
    TMsg msg{};
    // Looks at the messages without dispatching them; finding this one proves that the box left it
    // in the queue.
    while (PeekMessage(msg, nullptr, true))
      if (msg.hwnd == mine && msg.message == WM_USER + 5 && msg.wParam == 7) laterSeen = true;
    DestroyWindow(mine);
    UnregisterClass(own.className);
    // Comes last, so the main thread sees the result only after laterSeen has been decided and
    // this thread's window and class are gone.
    result.set_value(r);
  });
  xcb_window_t window = XCB_NONE;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    pump(20);
    window = FindClient(X(), X().Root(), "Second");
    if (window != XCB_NONE && HasFocus(X(), window)) break;
  }
  ASSERT_NE(window, XCB_NONE);
  const int before = ticks.load();
  pump(200);
  // A 10 ms timer ticks about twenty times in 200 ms; asking for more than five leaves slack for a
  // busy machine.
  EXPECT_GT(ticks.load(), before + 5) << "the main thread's loop stalled while the box shows";
  EXPECT_FALSE(boxReturned.load());
  Press(kXKReturn);
  // May be called after the thread has set its value, since the promise keeps it until the future
  // asks.
  std::future<int> answer = result.get_future();
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Keeps the loop going while waiting; the zero timeout only reads the state of the future.
  while (answer.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready &&
         std::chrono::steady_clock::now() < end)
    pump(20);
  boxThread.join();
  EXPECT_EQ(answer.get(), IDOK);
  EXPECT_TRUE(laterSeen.load()) << "a message for the thread's other window was lost";
  KillTimer(ticker, 1);
  DestroyWindow(ticker);
  UnregisterClass(wc.className);
}

TEST_F(MessageBoxX11Test, TheBoxShowsAboveATopmostSplash) {
  constexpr int32_t kWidth = 480, kHeight = 300;
  TMemoryStream png;
  {
    TGPBitmap background(kWidth, kHeight);
    TGPGraphics g(&background);
    g.Clear(0xFF3060A0);
    EncodePng(background, png);
  }
  // Encoding leaves the position at the end, so the stream is rewound before the splash reads the
  // picture.
  png.SetPosition(0);
  TLumivex* s = TLumivex::CreateFrom(png);
  s->SetSplashFormTopMost(true);
  s->SetTimerInterval(15);
  // The callback refers to this local, so the test must not return before the splash has been
  // destroyed; the last wait sees to that.
  std::atomic<bool> destroyed{false};
  s->SetonDestroySplash([&](TLumivex*) { destroyed = true; });
  s->StartSplash();
  const int cx = TXServer::kWidth / 2, cy = TXServer::kHeight / 2;
  // The probe is 120 pixels above the centre. A centred splash 300 high reaches 150 up, so the
  // probe lies 30 inside its top edge, and still above the much lower box.
  ASSERT_TRUE(WaitFor([&] { return X().Pixel(cx, cy - 120) == 0x3060a0; })) << "the splash does not show";

  TShownBox box;
  Show(box, u"Unknown format.\r\nStream: Animation", u"Error", MB_OK | MB_ICONWARNING);
  // The box's white text area covers the splash's middle.
  EXPECT_EQ(X().Pixel(box.Rect.Right - 6, box.Rect.Top + 6), 0xffffffu);
  EXPECT_EQ(X().Pixel(cx, cy - 120), 0x3060a0u) << "the splash around the box";
  x11test::SaveShot("msgbox-over-splash", X().Screenshot(0, 0, TXServer::kWidth, TXServer::kHeight), TXServer::kWidth,
                    TXServer::kHeight);
  Press(kXKEscape);
  EXPECT_EQ(Answer(box), IDOK);
  s->CloseSplash(0, true);
  EXPECT_TRUE(WaitFor([&] { return destroyed.load(); }));
}

}  // namespace
}  // namespace lvx
