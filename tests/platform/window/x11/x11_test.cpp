// The window system on a real X server: Xvfb started by the tests, picom
// where alpha is checked, input injected with XTest, screenshots of the root.
// Every scenario runs on a thread of its own, so each has its own X
// connection and its windows go when it ends.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>

#include "platform/core/stream.h"
#include "platform/window/cursor_file_p.h"
#include "platform/window/window_p.h"
#include "platform/window/x11/x11_p.h"
#include "tests/platform/window/x11/xserver.h"

namespace lvx {
namespace {

using x11test::TXServer;
using SteadyClock = std::chrono::steady_clock;

constexpr uintptr_t kPollTimer = 0x7001;

// ---- what the window procedure saw ----

struct TSeen {
  uint32_t message;
  uintptr_t wParam;
  intptr_t lParam;
};

std::mutex gSeenLock;
std::vector<TSeen> gSeen;
std::atomic<HCURSOR> gCursor{-1};  // set by WM_SETCURSOR when not -1

std::vector<TSeen> Seen() {
  std::lock_guard<std::mutex> g(gSeenLock);
  return gSeen;
}

void ClearSeen() {
  std::lock_guard<std::mutex> g(gSeenLock);
  gSeen.clear();
}

bool SawMessage(uint32_t message) {
  for (const TSeen& s : Seen())
    if (s.message == message) return true;
  return false;
}

intptr_t RecordingProc(HWND hwnd, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  if (!(msg == WM_TIMER && wParam == kPollTimer)) {
    std::lock_guard<std::mutex> g(gSeenLock);
    gSeen.push_back(TSeen{msg, wParam, lParam});
  }
  if (msg == WM_SETCURSOR && gCursor.load() != -1) {
    SetCursor(gCursor.load());
    return 1;
  }
  if (msg == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

intptr_t MakeLParam(int x, int y) { return static_cast<intptr_t>((uint32_t(uint16_t(y)) << 16) | uint16_t(x)); }

// ---- the server shared by the tests of one process ----

TXServer* SharedServer(std::string& error) {
  // Stopped when the program ends (the window system keeps its connections
  // until then).
  static std::unique_ptr<TXServer> server = [] {
    auto s = std::make_unique<TXServer>();
    if (s->Start()) {
      s->SetRootColor(TXServer::kRootColor);
      setenv("DISPLAY", s->Display().c_str(), 1);
      setenv("LVX_DISPLAY", "x11", 1);
    }
    return s;
  }();
  error = server->Error();
  return server->Conn() ? server.get() : nullptr;
}

class X11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    if (x11test::SkipRequested()) GTEST_SKIP() << "LVX_SKIP_X11_TESTS=1";
    std::string error;
    FServer = SharedServer(error);
    ASSERT_NE(FServer, nullptr) << error;
    ASSERT_EQ(ActiveDisplay(), TDisplayKind::X11) << "the window system did not take the X server";
    ClearSeen();
    gCursor = -1;
  }
  TXServer& X() { return *FServer; }

 private:
  TXServer* FServer = nullptr;
};

// Runs a scenario on a new thread and waits for it.
void OnThread(const std::function<void()>& body) { std::thread(body).join(); }

// Handles the calling thread's messages through GetMessage until done()
// holds or the time is up. done() is asked at most every 20 ms, and never
// more than half of the time, so the loop also gets to wait for the display
// (a check slower than the poll timer would otherwise keep it busy with timer
// messages).
bool Pump(HWND hwnd, const std::function<bool()>& done, int timeoutMs = 3000) {
  SetTimer(hwnd, kPollTimer, 10);
  auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
  auto nextCheck = SteadyClock::now();
  bool ok = false;
  TMsg m;
  for (;;) {
    auto now = SteadyClock::now();
    if (now >= nextCheck) {
      if ((ok = done())) break;
      auto spent = SteadyClock::now() - now;
      nextCheck = SteadyClock::now() + std::max<SteadyClock::duration>(std::chrono::milliseconds(20), spent);
    }
    if (now >= deadline || GetMessage(m) <= 0) break;
    TranslateMessage(m);
    DispatchMessage(m);
  }
  if (IsWindow(hwnd)) KillTimer(hwnd, kPollTimer);
  return ok || done();
}

// A window of its own class on the calling thread.
class TTestWindow {
 public:
  TTestWindow(const std::string& name, uint32_t exStyle, uint32_t style, TRect r, uint32_t classStyle = 0) {
    TWndClass wc;
    wc.className = "lvx-x11-test-" + name;
    wc.wndProc = RecordingProc;
    wc.style = classStyle;
    FClass = wc.className;
    RegisterClass(wc);
    FHwnd = CreateWindowEx(exStyle, FClass, std::u16string(name.begin(), name.end()), style, r.Left, r.Top,
                           r.Right - r.Left, r.Bottom - r.Top);
  }
  ~TTestWindow() {
    if (IsWindow(FHwnd)) DestroyWindow(FHwnd);
    // The quit posted by WM_DESTROY must not end a later loop of this thread.
    TMsg m;
    while (PeekMessage(m, nullptr, true)) {
    }
    UnregisterClass(FClass);
  }
  HWND Hwnd() const { return FHwnd; }

 private:
  std::string FClass;
  HWND FHwnd = nullptr;
};

constexpr uint32_t kSplashEx = WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TOPMOST;

// A premultiplied B,G,R,A picture.
struct TPicture {
  int32_t width, height;
  std::vector<uint8_t> bgra;
  TPicture(int32_t w, int32_t h, const std::function<uint32_t(int, int)>& argb)
      : width(w), height(h), bgra(size_t(w) * h * 4) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint32_t p = argb(x, y);
        uint8_t* d = &bgra[(size_t(y) * w + x) * 4];
        d[0] = uint8_t(p), d[1] = uint8_t(p >> 8), d[2] = uint8_t(p >> 16), d[3] = uint8_t(p >> 24);
      }
  }
  TLayeredSource Source() const { return TLayeredSource{bgra.data(), width * 4, width, height}; }
  // What an opaque picture shows: 0x00RRGGBB.
  std::vector<uint32_t> Rgb() const {
    std::vector<uint32_t> out(size_t(width) * height);
    for (size_t i = 0; i < out.size(); ++i)
      out[i] = uint32_t(bgra[i * 4]) | uint32_t(bgra[i * 4 + 1]) << 8 | uint32_t(bgra[i * 4 + 2]) << 16;
    return out;
  }
};

bool Push(HWND hwnd, const TPicture& pic, TPoint at, uint8_t opacity = 255) {
  TSize size{pic.width, pic.height};
  return UpdateLayeredWindow(hwnd, &at, &size, pic.Source(), opacity);
}

bool Near(uint32_t rgb, uint32_t expected, int tolerance) {
  for (int shift : {0, 8, 16})
    if (std::abs(int((rgb >> shift) & 0xff) - int((expected >> shift) & 0xff)) > tolerance) return false;
  return true;
}

// Where two screenshots differ, for failure messages.
std::string Mismatch(const std::vector<uint32_t>& got, const std::vector<uint32_t>& want, int width) {
  size_t n = 0, first = 0;
  for (size_t i = 0; i < std::min(got.size(), want.size()); ++i)
    if (got[i] != want[i] && n++ == 0) first = i;
  if (n == 0) return "sizes differ";
  char text[160];
  std::snprintf(text, sizeof text, "%zu pixels differ, the first at %zu,%zu: %06x instead of %06x", n,
                first % size_t(width), first / size_t(width), got[first], want[first]);
  return text;
}

// ---- the picture ----

class X11PushTest : public X11Test, public ::testing::WithParamInterface<bool> {};

// The first picture is larger than one plain request band, so the plain path
// splits it; the second moves and resizes the window.
TEST_P(X11PushTest, LayeredWindowShowsThePushedPictureWhereAsked) {
  const bool plain = GetParam();
  OnThread([&] {
    if (plain) setenv("LVX_X11_NO_SHM", "1", 1);
    TTestWindow w("push", kSplashEx, WS_POPUP, TRect{100, 80, 740, 560});
    unsetenv("LVX_X11_NO_SHM");
    HWND h = w.Hwnd();
    ASSERT_NE(h, nullptr);
    TPicture first(640, 480, [](int x, int y) {
      return 0xFF000000u | uint32_t((x ^ y) & 0xff) << 16 | uint32_t(y & 0xff) << 8 | uint32_t(x & 0xff);
    });
    ASSERT_TRUE(Push(h, first, TPoint{100, 80}));
    ShowWindow(h, SW_SHOW);
    // Pushes in a row, before the loop has seen the window appear: a push may
    // have to wait for a shared segment while the server reports the mapping.
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(Push(h, first, TPoint{100, 80}));
    const std::vector<uint32_t> want1 = first.Rgb();
    std::vector<uint32_t> shot1;
    EXPECT_TRUE(Pump(h, [&] { return (shot1 = X().Screenshot(100, 80, 640, 480)) == want1; }))
        << "the window does not show the first picture at 100,80: " << Mismatch(shot1, want1, 640);
    EXPECT_EQ(X().Pixel(99, 80), TXServer::kRootColor);
    EXPECT_EQ(X().Pixel(740, 559), TXServer::kRootColor);

    TPicture second(200, 100,
                    [](int x, int y) { return 0xFF000000u | uint32_t(255 - x) << 16 | uint32_t(y * 2) << 8 | 0x40u; });
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(Push(h, second, TPoint{300, 200}));
    const std::vector<uint32_t> want2 = second.Rgb();
    std::vector<uint32_t> shot2;
    EXPECT_TRUE(Pump(h, [&] { return (shot2 = X().Screenshot(300, 200, 200, 100)) == want2; }))
        << "the window does not show the second picture at 300,200: " << Mismatch(shot2, want2, 200);
    EXPECT_TRUE(Pump(h, [&] { return X().Pixel(100, 80) == TXServer::kRootColor; }));
    TRect r;
    ASSERT_TRUE(GetWindowRect(h, r));
    EXPECT_EQ(r.Left, 300);
    EXPECT_EQ(r.Top, 200);
    EXPECT_EQ(r.Right, 500);
    EXPECT_EQ(r.Bottom, 300);
  });
}

// Pushes that name the areas that changed write only those, into pixmaps
// that alternate (the first made ahead): each must still end up holding the
// whole picture. After
// every push the screen shows the frame, and again after the window was
// hidden and shown, when it is repainted from the pixmap of the last push.
// The steps overlap, reach past the picture's edge, change nothing, and
// change the opacity (there and back), which makes every pixel differ.
TEST_P(X11PushTest, PushesOfChangedAreasShowTheWholeFrame) {
  const bool plain = GetParam();
  OnThread([&] {
    if (plain) setenv("LVX_X11_NO_SHM", "1", 1);
    constexpr int32_t kW = 120, kH = 80;
    TTestWindow w("changed", kSplashEx, WS_POPUP, TRect{60, 40, 60 + kW, 40 + kH});
    unsetenv("LVX_X11_NO_SHM");
    HWND h = w.Hwnd();
    ASSERT_NE(h, nullptr);
    // Made ahead as a splash does while it waits for its first tick: the
    // first push then writes into that pixmap.
    ASSERT_TRUE(PrepareLayeredWindow(h, kW, kH));
    TPicture frame(kW, kH,
                   [](int x, int y) { return 0xFF000000u | uint32_t(x * 2) << 16 | uint32_t(y * 3) << 8 | 0x55u; });
    struct TStep {
      std::vector<TRect> changed;  // empty with whole: the whole picture
      bool whole;
      uint32_t fill;
      uint8_t opacity;
    };
    const TStep steps[] = {
        {{}, true, 0, 255},
        {{{10, 10, 40, 30}}, false, 0xFFC02010u, 255},
        {{{60, 40, 100, 70}}, false, 0xFF10C020u, 255},
        {{{30, 20, 70, 50}, {-5, 70, 30, 95}}, false, 0xFF2010C0u, 255},
        {{}, false, 0, 255},
        {{{0, 0, 20, 20}}, false, 0xFFFFFFFFu, 128},
        {{{100, 0, 130, 10}}, false, 0xFF808000u, 255},
        {{{5, 50, 50, 60}}, false, 0xFF008080u, 128},
        {{{40, 10, 90, 30}}, false, 0xFF800080u, 128},
        {{{70, 60, 110, 75}}, false, 0xFF408040u, 128},
    };
    bool shown = false;
    for (size_t i = 0; i < std::size(steps); ++i) {
      SCOPED_TRACE(::testing::Message() << "step " << i);
      const TStep& step = steps[i];
      for (const TRect& r : step.changed)
        for (int y = std::max(r.Top, 0); y < std::min(r.Bottom, kH); ++y)
          for (int x = std::max(r.Left, 0); x < std::min(r.Right, kW); ++x)
            std::memcpy(&frame.bgra[(size_t(y) * kW + x) * 4], &step.fill, 4);
      TLayeredSource src = frame.Source();
      src.changed = step.changed.data();
      src.changedCount = step.changed.size();
      if (step.whole) src.changed = nullptr;
      TPoint at{60, 40};
      TSize size{kW, kH};
      ASSERT_TRUE(UpdateLayeredWindow(h, &at, &size, src, step.opacity));
      if (!shown) ShowWindow(h, SW_SHOWNOACTIVATE);
      shown = true;
      // Without a compositor the window blends its opaque picture, times the
      // opacity, over the desktop itself (rounded as RENDER does).
      auto mul = [](uint32_t x, uint32_t a) {
        uint32_t t = x * a + 128;
        return (t + (t >> 8)) >> 8;
      };
      std::vector<uint32_t> want = frame.Rgb();
      for (uint32_t& p : want) {
        uint32_t blended = 0;
        for (int shift : {0, 8, 16})
          blended |= (mul(p >> shift & 0xff, step.opacity) +
                      mul(TXServer::kRootColor >> shift & 0xff, 255 - mul(255, step.opacity)))
                     << shift;
        p = blended;
      }
      std::vector<uint32_t> shot;
      EXPECT_TRUE(Pump(h, [&] { return (shot = X().Screenshot(60, 40, kW, kH)) == want; }))
          << "after the push: " << Mismatch(shot, want, kW);
      ShowWindow(h, SW_HIDE);
      EXPECT_TRUE(Pump(h, [&] { return X().Pixel(60, 40) == TXServer::kRootColor; }));
      ShowWindow(h, SW_SHOWNOACTIVATE);
      EXPECT_TRUE(Pump(h, [&] { return (shot = X().Screenshot(60, 40, kW, kH)) == want; }))
          << "repainted: " << Mismatch(shot, want, kW);
    }
  });
}

// Xvfb offers pixmaps in shared memory. A push draws into one when it can;
// a refused pixmap would silently send every frame through an upload and a
// copy instead.
TEST_F(X11Test, SharedPixmapsAreMadeWhereTheServerOffersThem) {
  std::shared_ptr<x11::TX11Display> display = x11::TX11Display::Open();
  ASSERT_NE(display, nullptr);
  x11::TX11Conn conn(display);
  ASSERT_FALSE(conn.Lost());
  ASSERT_TRUE(conn.SharedPixmaps()) << "the server offers no shared pixmaps";
  x11::TShmPixmap p;
  EXPECT_TRUE(conn.CreateShmPixmap(p, display->Root(), 64, 32));
  EXPECT_NE(p.pixmap, XCB_NONE);
  EXPECT_TRUE(conn.SharedPixmaps());
  conn.FreeShmPixmap(p);
}

INSTANTIATE_TEST_SUITE_P(Upload, X11PushTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           return p.param ? "PlainRequests" : "SharedMemory";
                         });

TEST_F(X11Test, CompositedPixelsBlendOverTheDesktop) {
  ASSERT_TRUE(X().StartCompositor()) << X().Error();
  struct TCase {
    const char* name;
    uint32_t premultipliedArgb;
    uint8_t opacity;
    uint32_t expected;  // over the desktop colour 0x204080
  };
  const TCase cases[] = {
      {"half-transparent green", 0x80008000, 255, 0x10A040},
      {"opaque white at half opacity", 0xFFFFFFFF, 128, 0x90A0C0},
      {"opaque red", 0xFFFF0000, 255, 0xFF0000},
      {"fully transparent", 0x00000000, 255, TXServer::kRootColor},
      {"half-transparent green at half opacity", 0x80008000, 128, 0x187060},
  };
  OnThread([&] {
    TTestWindow w("blend", kSplashEx, WS_POPUP, TRect{500, 400, 564, 464});
    HWND h = w.Hwnd();
    ASSERT_NE(h, nullptr);
    bool shown = false;
    for (const TCase& c : cases) {
      TPicture pic(64, 64, [&](int, int) { return c.premultipliedArgb; });
      ASSERT_TRUE(Push(h, pic, TPoint{500, 400}, c.opacity));
      if (!shown) ShowWindow(h, SW_SHOW), shown = true;
      uint32_t seen = 0;
      EXPECT_TRUE(Pump(h, [&] { return Near(seen = X().Pixel(532, 432), c.expected, 2); }))
          << c.name << ": shows " << std::hex << seen << ", expected " << c.expected;
    }
  });
  X().StopCompositor();
}

// ---- input ----

TEST_F(X11Test, PointerInputArrivesAsMouseMessages) {
  OnThread([&] {
    TTestWindow w("pointer", kSplashEx, WS_POPUP, TRect{200, 150, 300, 230}, CS_DBLCLKS);
    HWND h = w.Hwnd();
    ASSERT_NE(h, nullptr);
    TPicture pic(100, 80, [](int, int) { return 0xFF808080u; });
    ASSERT_TRUE(Push(h, pic, TPoint{200, 150}));
    ShowWindow(h, SW_SHOW);
    ASSERT_TRUE(Pump(h, [&] { return X().Pixel(250, 190) == 0x808080; }));
    ClearSeen();

    auto count = [](std::initializer_list<uint32_t> kinds) {
      size_t n = 0;
      for (const TSeen& s : Seen())
        for (uint32_t k : kinds) n += s.message == k;
      return n;
    };
    X().MovePointer(210, 165);
    ASSERT_TRUE(Pump(h, [&] { return count({WM_MOUSEMOVE}) > 0; }));
    for (int i = 0; i < 2; ++i) X().Button(1, true), X().Button(1, false);  // a double click
    X().Button(3, true), X().Button(3, false);
    X().Button(4, true), X().Button(4, false);  // the wheel, one notch away from the user
    // Pressed inside, released outside: the window hears the press only.
    X().Button(1, true), X().MovePointer(400, 400), X().Button(1, false);
    ASSERT_TRUE(Pump(h, [&] { return count({WM_MOUSEWHEEL}) == 1 && count({WM_LBUTTONDOWN}) == 2; }));
    Pump(
        h, [] { return false; }, 100);  // anything that would still come

    const intptr_t at = MakeLParam(10, 15);
    const std::vector<std::tuple<uint32_t, uintptr_t, intptr_t>> expected = {
        {WM_MOUSEMOVE, 0, at},
        {WM_LBUTTONDOWN, MK_LBUTTON, at},
        {WM_LBUTTONUP, 0, at},
        {WM_LBUTTONDBLCLK, MK_LBUTTON, at},
        {WM_LBUTTONUP, 0, at},
        {WM_RBUTTONDOWN, MK_RBUTTON, at},
        {WM_RBUTTONUP, 0, at},
        {WM_MOUSEWHEEL, uintptr_t(WHEEL_DELTA) << 16, MakeLParam(210, 165)},
        {WM_LBUTTONDOWN, MK_LBUTTON, at},
    };
    std::vector<std::tuple<uint32_t, uintptr_t, intptr_t>> got;
    uint32_t previous = 0;
    for (const TSeen& s : Seen()) {
      if (s.message == WM_SETCURSOR) {
        EXPECT_EQ(s.lParam & 0xFFFF, HTCLIENT);
        previous = s.message;
        continue;
      }
      if (s.message < WM_MOUSEMOVE || s.message > WM_MOUSEWHEEL) continue;
      if (s.message != WM_MOUSEWHEEL) {
        EXPECT_EQ(previous, uint32_t(WM_SETCURSOR)) << "no WM_SETCURSOR before " << s.message;
      }
      got.emplace_back(s.message, s.wParam, s.lParam);
      previous = s.message;
    }
    EXPECT_EQ(got, expected);
  });
}

// Waits until the X server gives our window the keyboard focus.
bool WaitForFocus(TXServer& x, HWND h, const std::string& title) {
  xcb_window_t id = XCB_NONE;
  return Pump(h, [&] {
    if (id == XCB_NONE) id = x.FindWindow(title);
    std::unique_ptr<xcb_get_input_focus_reply_t, decltype(&std::free)> r(
        xcb_get_input_focus_reply(x.Conn(), xcb_get_input_focus(x.Conn()), nullptr), &std::free);
    return id != XCB_NONE && r && r->focus == id;
  });
}

TEST_F(X11Test, KeysArriveAsKeyAndCharacterMessages) {
  struct TStroke {
    uint32_t keysym;
    bool down;
  };
  struct TCase {
    const char* name;
    std::vector<TStroke> strokes;
    std::vector<std::pair<uint32_t, uintptr_t>> expected;
    int mainVk;        // the key whose key data is checked
    bool altBit;       // bit 29
    bool extendedBit;  // bit 24
  };
  const TCase cases[] = {
      {"a",
       {{XKB_KEY_a, true}, {XKB_KEY_a, false}},
       {{WM_KEYDOWN, 'A'}, {WM_CHAR, 'a'}, {WM_KEYUP, 'A'}},
       'A',
       false,
       false},
      {"Shift+a",
       {{XKB_KEY_Shift_L, true}, {XKB_KEY_a, true}, {XKB_KEY_a, false}, {XKB_KEY_Shift_L, false}},
       {{WM_KEYDOWN, VK_SHIFT}, {WM_KEYDOWN, 'A'}, {WM_CHAR, 'A'}, {WM_KEYUP, 'A'}, {WM_KEYUP, VK_SHIFT}},
       'A',
       false,
       false},
      {"Shift+1",
       {{XKB_KEY_Shift_L, true}, {XKB_KEY_1, true}, {XKB_KEY_1, false}, {XKB_KEY_Shift_L, false}},
       {{WM_KEYDOWN, VK_SHIFT}, {WM_KEYDOWN, '1'}, {WM_CHAR, '!'}, {WM_KEYUP, '1'}, {WM_KEYUP, VK_SHIFT}},
       '1',
       false,
       false},
      {"Ctrl+c",
       {{XKB_KEY_Control_L, true}, {XKB_KEY_c, true}, {XKB_KEY_c, false}, {XKB_KEY_Control_L, false}},
       {{WM_KEYDOWN, VK_CONTROL}, {WM_KEYDOWN, 'C'}, {WM_CHAR, 0x03}, {WM_KEYUP, 'C'}, {WM_KEYUP, VK_CONTROL}},
       'C',
       false,
       false},
      {"Left",
       {{XKB_KEY_Left, true}, {XKB_KEY_Left, false}},
       {{WM_KEYDOWN, VK_LEFT}, {WM_KEYUP, VK_LEFT}},
       VK_LEFT,
       false,
       true},
      {"Alt+x",
       {{XKB_KEY_Alt_L, true}, {XKB_KEY_x, true}, {XKB_KEY_x, false}, {XKB_KEY_Alt_L, false}},
       {{WM_SYSKEYDOWN, VK_MENU}, {WM_SYSKEYDOWN, 'X'}, {WM_SYSCHAR, 'x'}, {WM_SYSKEYUP, 'X'}, {WM_SYSKEYUP, VK_MENU}},
       'X',
       true,
       false},
      {"F10",
       {{XKB_KEY_F10, true}, {XKB_KEY_F10, false}},
       {{WM_SYSKEYDOWN, VK_F10}, {WM_SYSKEYUP, VK_F10}},
       VK_F10,
       false,
       false},
  };
  OnThread([&] {
    TTestWindow w("keys", kSplashEx, WS_POPUP, TRect{600, 100, 650, 150});
    HWND h = w.Hwnd();
    ASSERT_NE(h, nullptr);
    TPicture pic(50, 50, [](int, int) { return 0xFF336699u; });
    ASSERT_TRUE(Push(h, pic, TPoint{600, 100}));
    ShowWindow(h, SW_SHOW);
    ASSERT_TRUE(WaitForFocus(X(), h, "keys")) << "showing the window did not give it the keyboard";
    for (const TCase& c : cases) {
      ClearSeen();
      for (const TStroke& s : c.strokes) {
        uint8_t code = X().KeycodeOf(s.keysym);
        ASSERT_NE(code, 0) << c.name;
        X().Key(code, s.down);
      }
      std::vector<std::pair<uint32_t, uintptr_t>> got;
      auto collect = [&] {
        got.clear();
        for (const TSeen& s : Seen())
          if (s.message >= WM_KEYDOWN && s.message <= WM_SYSCHAR) got.emplace_back(s.message, s.wParam);
        return got.size() >= c.expected.size();
      };
      EXPECT_TRUE(Pump(h, collect)) << c.name;
      EXPECT_EQ(got, c.expected) << c.name;
      for (const TSeen& s : Seen()) {
        if ((s.message == WM_KEYDOWN || s.message == WM_SYSKEYDOWN) && s.wParam == uintptr_t(c.mainVk)) {
          EXPECT_EQ((s.lParam & KF_ALTDOWN_BIT) != 0, c.altBit) << c.name;
          EXPECT_EQ((s.lParam & KF_EXTENDED_BIT) != 0, c.extendedBit) << c.name;
          EXPECT_NE((s.lParam >> 16) & 0xFF, 0) << c.name << ": no scan code";
        }
      }
    }
  });
}

TEST_F(X11Test, AltF4ClosesOurFocusedWindowWithoutAWindowManager) {
  OnThread([&] {
    TTestWindow w("altf4", kSplashEx, WS_POPUP, TRect{600, 300, 640, 340});
    HWND h = w.Hwnd();
    ASSERT_NE(h, nullptr);
    TPicture pic(40, 40, [](int, int) { return 0xFF996633u; });
    ASSERT_TRUE(Push(h, pic, TPoint{600, 300}));
    ShowWindow(h, SW_SHOW);
    ASSERT_TRUE(WaitForFocus(X(), h, "altf4"));
    uint8_t alt = X().KeycodeOf(XKB_KEY_Alt_L), f4 = X().KeycodeOf(XKB_KEY_F4);
    X().Key(alt, true);
    X().Key(f4, true);
    EXPECT_TRUE(Pump(h, [&] { return !IsWindow(h); })) << "Alt+F4 did not close the window";
    X().Key(f4, false);
    X().Key(alt, false);
    bool sysClose = false;
    for (const TSeen& s : Seen()) sysClose |= s.message == WM_SYSCOMMAND && (s.wParam & 0xFFF0) == SC_CLOSE;
    EXPECT_TRUE(sysClose);
    EXPECT_TRUE(SawMessage(WM_DESTROY));
  });
}

// ---- the window manager's side ----

TEST_F(X11Test, WindowManagerCloseArrivesAsTheSystemCloseCommand) {
  OnThread([&] {
    TTestWindow w("wmclose", kSplashEx, WS_POPUP, TRect{50, 600, 90, 640});
    HWND h = w.Hwnd();
    ASSERT_NE(h, nullptr);
    ShowWindow(h, SW_SHOWNOACTIVATE);
    xcb_window_t id = XCB_NONE;
    ASSERT_TRUE(Pump(h, [&] { return (id = X().FindWindow("wmclose")) != XCB_NONE; }));
    // A window manager first checks that the client is alive.
    X().SendPing(id, 4242);
    EXPECT_TRUE(Pump(h, [&] { return X().PingAnswered(4242); })) << "no answer to _NET_WM_PING";
    ClearSeen();
    X().SendDeleteWindow(id);
    EXPECT_TRUE(Pump(h, [&] { return !IsWindow(h); }));
    std::vector<std::pair<uint32_t, uintptr_t>> got;
    for (const TSeen& s : Seen())
      if (s.message == WM_SYSCOMMAND || s.message == WM_CLOSE || s.message == WM_DESTROY)
        got.emplace_back(s.message, s.wParam);
    const std::vector<std::pair<uint32_t, uintptr_t>> expected = {
        {WM_SYSCOMMAND, SC_CLOSE}, {WM_CLOSE, 0}, {WM_DESTROY, 0}};
    EXPECT_EQ(got, expected);
  });
}

TEST_F(X11Test, WindowManagersAreToldTheWindowKindAndPlace) {
  struct TCase {
    const char* title;
    uint32_t exStyle;
    const char* type;
    bool above;
    bool skipTaskbar;
  };
  const TCase cases[] = {
      {"tool", kSplashEx, "_NET_WM_WINDOW_TYPE_SPLASH", true, true},
      {"app", WS_EX_LAYERED | WS_EX_APPWINDOW, "_NET_WM_WINDOW_TYPE_NORMAL", false, false},
  };
  OnThread([&] {
    for (const TCase& c : cases) {
      TTestWindow w(c.title, c.exStyle, WS_POPUP, TRect{10, 20, 110, 70});
      HWND h = w.Hwnd();
      ASSERT_NE(h, nullptr);
      xcb_window_t id = X().FindWindow(c.title);
      ASSERT_NE(id, XCB_NONE) << c.title;
      auto has = [&](const std::vector<uint32_t>& v, const char* atom) {
        return std::find(v.begin(), v.end(), X().Atom(atom)) != v.end();
      };
      EXPECT_EQ(X().Property32(id, "_NET_WM_WINDOW_TYPE"), std::vector<uint32_t>{X().Atom(c.type)}) << c.title;
      auto state = X().Property32(id, "_NET_WM_STATE");
      EXPECT_EQ(has(state, "_NET_WM_STATE_ABOVE"), c.above) << c.title;
      EXPECT_EQ(has(state, "_NET_WM_STATE_SKIP_TASKBAR"), c.skipTaskbar) << c.title;
      EXPECT_EQ(has(state, "_NET_WM_STATE_SKIP_PAGER"), c.skipTaskbar) << c.title;
      auto motif = X().Property32(id, "_MOTIF_WM_HINTS");
      ASSERT_EQ(motif.size(), 5u) << c.title;
      EXPECT_EQ(motif[2], 0u) << c.title << ": a popup has no decorations";
      auto protocols = X().Property32(id, "WM_PROTOCOLS");
      EXPECT_TRUE(has(protocols, "WM_DELETE_WINDOW") && has(protocols, "_NET_WM_PING")) << c.title;
      EXPECT_EQ(X().Property32(id, "_NET_WM_PID"), std::vector<uint32_t>{uint32_t(getpid())});
      auto hints = X().Property32(id, "WM_NORMAL_HINTS");
      ASSERT_GE(hints.size(), 9u);
      EXPECT_TRUE(hints[0] & 1) << "user position";
      EXPECT_EQ((std::vector<uint32_t>{hints[5], hints[6], hints[7], hints[8]}),
                (std::vector<uint32_t>{100, 50, 100, 50}))
          << "min = max = the window's size";
      std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> g(
          xcb_get_geometry_reply(X().Conn(), xcb_get_geometry(X().Conn(), id), nullptr), &std::free);
      ASSERT_TRUE(g);
      EXPECT_EQ(g->depth, 32) << "per-pixel alpha needs the 32-bit visual";
      EXPECT_EQ(g->x, 10);
      EXPECT_EQ(g->y, 20);
    }
  });
}

TEST_F(X11Test, ScreenMetricsComeFromTheOutputAndTheWorkArea) {
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), TXServer::kWidth);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), TXServer::kHeight);
  EXPECT_EQ(GetSystemMetrics(SM_CXFULLSCREEN), TXServer::kWidth);
  EXPECT_EQ(GetSystemMetrics(SM_CYFULLSCREEN), TXServer::kHeight);
  // A panel of 40 pixels at the bottom, as a window manager would publish it.
  const uint32_t area[4] = {0, 0, TXServer::kWidth, TXServer::kHeight - 40};
  xcb_atom_t workArea = X().Atom("_NET_WORKAREA");
  xcb_change_property(X().Conn(), XCB_PROP_MODE_REPLACE, X().Root(), workArea, XCB_ATOM_CARDINAL, 32, 4, area);
  X().Sync();
  EXPECT_EQ(GetSystemMetrics(SM_CXFULLSCREEN), TXServer::kWidth);
  EXPECT_EQ(GetSystemMetrics(SM_CYFULLSCREEN), TXServer::kHeight - 40);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), TXServer::kHeight);
  // On the second of two desktops, its own work area counts.
  const uint32_t areas[8] = {0, 0, TXServer::kWidth, TXServer::kHeight - 40, 0, 30, TXServer::kWidth,
                             TXServer::kHeight - 30};
  const uint32_t second = 1;
  xcb_atom_t current = X().Atom("_NET_CURRENT_DESKTOP");
  xcb_change_property(X().Conn(), XCB_PROP_MODE_REPLACE, X().Root(), workArea, XCB_ATOM_CARDINAL, 32, 8, areas);
  xcb_change_property(X().Conn(), XCB_PROP_MODE_REPLACE, X().Root(), current, XCB_ATOM_CARDINAL, 32, 1, &second);
  X().Sync();
  EXPECT_EQ(GetSystemMetrics(SM_CYFULLSCREEN), TXServer::kHeight - 30);
  // A current desktop the work area does not cover leaves the whole screen.
  const uint32_t third = 2;
  xcb_change_property(X().Conn(), XCB_PROP_MODE_REPLACE, X().Root(), current, XCB_ATOM_CARDINAL, 32, 1, &third);
  X().Sync();
  EXPECT_EQ(GetSystemMetrics(SM_CYFULLSCREEN), TXServer::kHeight);
  xcb_delete_property(X().Conn(), X().Root(), current);
  xcb_delete_property(X().Conn(), X().Root(), workArea);
  X().Sync();
}

// ---- cursors ----

TEST_F(X11Test, CursorsShowOverTheWindow) {
  const uint32_t colors[3] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
  std::vector<TCursorFrame> frames;
  for (uint32_t c : colors) {
    TCursorFrame f;
    f.width = f.height = 16;
    f.pixels.assign(256, c);
    frames.push_back(f);
  }
  const std::string path =
      std::filesystem::temp_directory_path() / ("lvx-x11-cursor-" + std::to_string(getpid()) + ".ani");
  {
    TFileStream out(path, TFileMode::fmCreate);
    WriteAniFile(frames, 3, 4, 3, out);  // 50 ms a frame
  }
  HCURSOR animated = LoadCursorFromFile(path);
  std::filesystem::remove(path);
  ASSERT_NE(animated, 0) << "the animated cursor did not load";
  for (int id : {IDC_ARROW, IDC_HAND, IDC_WAIT}) EXPECT_NE(LoadCursor(id), 0) << "standard cursor " << id;

  OnThread([&] {
    TTestWindow w("cursor", kSplashEx, WS_POPUP, TRect{800, 600, 900, 700});
    HWND h = w.Hwnd();
    ASSERT_NE(h, nullptr);
    TPicture pic(100, 100, [](int, int) { return 0xFF202020u; });
    ASSERT_TRUE(Push(h, pic, TPoint{800, 600}));
    ShowWindow(h, SW_SHOW);
    ASSERT_TRUE(Pump(h, [&] { return X().Pixel(850, 650) == 0x202020; }));

    gCursor = animated;
    X().MovePointer(850, 650);
    ASSERT_TRUE(Pump(h, [] { return SawMessage(WM_SETCURSOR); }));
    // The server runs the animation: within a second more than one frame shows.
    std::set<uint32_t> shown;
    Pump(
        h,
        [&] {
          auto shot = X().CursorImage();
          if (shot.width == 16 && shot.height == 16 && shot.xhot == 3 && shot.yhot == 4) shown.insert(shot.pixels[0]);
          return shown.size() >= 2;
        },
        1000);
    EXPECT_GE(shown.size(), 2u) << "the animated cursor does not show or does not animate";
    for (uint32_t p : shown) EXPECT_TRUE(p == colors[0] || p == colors[1] || p == colors[2]) << std::hex << p;

    // Handle 0: no pointer over the window.
    gCursor = 0;
    X().MovePointer(851, 650);
    bool hidden = Pump(h, [&] {
      auto shot = X().CursorImage();
      if (shot.pixels.empty()) return false;
      for (uint32_t p : shot.pixels)
        if (p >> 24) return false;
      return true;
    });
    EXPECT_TRUE(hidden) << "cursor 0 still shows a pointer";

    gCursor = LoadCursor(IDC_HAND);
    X().MovePointer(852, 650);
    bool hand = Pump(h, [&] {
      auto shot = X().CursorImage();
      for (uint32_t p : shot.pixels)
        if (p >> 24) return shot.width > 1;
      return false;
    });
    EXPECT_TRUE(hand) << "the hand cursor does not show";
    X().MovePointer(0, 0);
  });
  EXPECT_TRUE(DestroyCursor(animated));
}

// ---- the copy into the server's pixels (no server needed) ----

// The vectorised copy against the plain formula: every byte value at every
// opacity, both byte orders, a width that leaves a tail, and rows with
// padding as well as rows that follow each other (copied as one run).
TEST(X11PixelCopyTest, OpacityScalingMatchesTheReferenceForEveryValue) {
  constexpr int32_t kWidth = 67, kRows = 4;
  for (int32_t stride : {kWidth * 4 + 12, kWidth * 4}) {
    std::vector<uint8_t> src(size_t(stride) * kRows), dst(size_t(kWidth) * 4 * kRows);
    for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i * 7 + i / 256);
    for (int msb = 0; msb < 2; ++msb) {
      for (int a = 0; a < 256; ++a) {
        x11::CopyPixels(dst.data(), src.data(), stride, kWidth, kRows, uint8_t(a), msb != 0);
        for (int32_t y = 0; y < kRows; ++y) {
          for (int32_t x = 0; x < kWidth * 4; ++x) {
            int from = msb ? (x / 4) * 4 + 3 - x % 4 : x;
            int want = (src[size_t(y) * stride + from] * a + 127) / 255;
            ASSERT_EQ(dst[size_t(y) * kWidth * 4 + x], want)
                << "opacity " << a << ", byte " << x << ", row " << y << ", stride " << stride
                << (msb ? ", MSB-first server" : "");
          }
        }
      }
    }
  }
}

// ---- losing the server ----

// Runs in a child process with a server of its own, which it then kills;
// the exit code says what went wrong.
int LoseTheServer() {
  alarm(10);  // a loop that never ends fails the test instead of hanging it
  TXServer own;
  if (!own.Start()) {
    std::fprintf(stderr, "%s\n", own.Error().c_str());
    return 2;
  }
  setenv("DISPLAY", own.Display().c_str(), 1);
  setenv("LVX_DISPLAY", "x11", 1);
  if (ActiveDisplay() != TDisplayKind::X11) return 3;
  TTestWindow w("lost", kSplashEx, WS_POPUP, TRect{0, 0, 20, 20});
  HWND h = w.Hwnd();
  TPicture pic(20, 20, [](int, int) { return 0xFF00FF00u; });
  if (!h || !Push(h, pic, TPoint{0, 0})) return 4;
  ShowWindow(h, SW_SHOW);
  own.Kill();
  TMsg m;
  int r;
  while ((r = GetMessage(m)) > 0) {
    TranslateMessage(m);
    DispatchMessage(m);
  }
  return r == 0 && !IsWindow(h) && SawMessage(WM_DESTROY) ? 0 : 5;
}

TEST(X11ServerLossTest, TheLoopEndsAsIfTheWindowWereDestroyed) {
  if (x11test::SkipRequested()) GTEST_SKIP() << "LVX_SKIP_X11_TESTS=1";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(LoseTheServer()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace lvx
