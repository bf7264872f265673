// The Wayland backend's input on a private sway: a pointer and a keyboard
// driven through the compositor's virtual input protocols reach a window as
// the same messages X11 input gives. These tests fail when sway cannot
// start, unless LVX_SKIP_WAYLAND_TESTS=1.

#include "tests/platform/window/wayland/sway.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <signal.h>
#include <wayland-client.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/stream.h"
#include "platform/graphics/graphics.h"
#include "platform/window/cursor_file_p.h"
#include "platform/window/startup.h"
#include "platform/window/window_p.h"
#include "tests/platform/window/wayland/weston.h"

namespace lvx {
namespace {

using wltest::TSway;
using SteadyClock = std::chrono::steady_clock;

TSway* SharedServer(std::string& error) {
  static std::unique_ptr<TSway> server = [] {
    auto s = std::make_unique<TSway>();
    s->Start();
    return s;
  }();
  error = server->Error();
  return server->Running() ? server.get() : nullptr;
}

// ---- a virtual pointer (wlroots' zwlr_virtual_pointer_v1), for the test ----
// The two interfaces are described here by hand: only the requests the test
// sends, in the protocol's order (the opcodes are their places).

const wl_interface* kNoTypes[] = {nullptr, nullptr, nullptr, nullptr, nullptr};
extern const wl_interface kVirtualPointer;
const wl_interface* kCreateTypes[] = {&wl_seat_interface, &kVirtualPointer};
const wl_message kPointerRequests[] = {
    {"motion", "uff", kNoTypes},   {"motion_absolute", "uuuuu", kNoTypes},
    {"button", "uuu", kNoTypes},   {"axis", "uuf", kNoTypes},
    {"frame", "", kNoTypes},       {"axis_source", "u", kNoTypes},
    {"axis_stop", "uu", kNoTypes}, {"axis_discrete", "uufi", kNoTypes},
    {"destroy", "", kNoTypes},
};
const wl_interface kVirtualPointer = {"zwlr_virtual_pointer_v1", 1, 9, kPointerRequests, 0, nullptr};
const wl_message kManagerRequests[] = {{"create_virtual_pointer", "?on", kCreateTypes}, {"destroy", "", kNoTypes}};
const wl_interface kVirtualPointerManager = {"zwlr_virtual_pointer_manager_v1", 1, 2, kManagerRequests, 0, nullptr};

// xdg-activation, for a token of this client's (as a launcher gets one).
extern const wl_interface kActivationToken;
const wl_interface* kTokenTypes[] = {&kActivationToken};
const wl_message kActivationRequests[] = {
    {"destroy", "", kNoTypes}, {"get_activation_token", "n", kTokenTypes}, {"activate", "so", kNoTypes}};
const wl_interface kActivation = {"xdg_activation_v1", 1, 3, kActivationRequests, 0, nullptr};
const wl_message kTokenRequests[] = {{"set_serial", "uo", kNoTypes},
                                     {"set_app_id", "s", kNoTypes},
                                     {"set_surface", "o", kNoTypes},
                                     {"commit", "", kNoTypes},
                                     {"destroy", "", kNoTypes}};
const wl_message kTokenEvents[] = {{"done", "s", kNoTypes}};
const wl_interface kActivationToken = {"xdg_activation_token_v1", 1, 5, kTokenRequests, 1, kTokenEvents};

// A token from the compositor, as a launcher would pass it on; empty when
// the compositor gives none.
std::string NewActivationToken() {
  wl_display* d = wl_display_connect(nullptr);
  if (!d) return {};
  wl_proxy* activation = nullptr;
  wl_registry* registry = wl_display_get_registry(d);
  static const wl_registry_listener listener = {
      [](void* data, wl_registry* r, uint32_t name, const char* iface, uint32_t) {
        if (std::strcmp(iface, kActivation.name) == 0)
          *static_cast<wl_proxy**>(data) = static_cast<wl_proxy*>(wl_registry_bind(r, name, &kActivation, 1));
      },
      [](void*, wl_registry*, uint32_t) {}};
  wl_registry_add_listener(registry, &listener, &activation);
  wl_display_roundtrip(d);
  std::string token;
  if (activation) {
    wl_proxy* t = wl_proxy_marshal_flags(activation, 1, &kActivationToken, 1, 0, nullptr);
    using TDone = void (*)(void*, wl_proxy*, const char*);
    static const TDone done[] = {
        [](void* data, wl_proxy*, const char* text) { *static_cast<std::string*>(data) = text; }};
    wl_proxy_add_listener(t, reinterpret_cast<void (**)(void)>(const_cast<TDone*>(done)), &token);
    wl_proxy_marshal_flags(t, 3, nullptr, 1, 0);
    wl_display_roundtrip(d);
    wl_proxy_marshal_flags(t, 4, nullptr, 1, WL_MARSHAL_FLAG_DESTROY);
    wl_proxy_marshal_flags(activation, 0, nullptr, 1, WL_MARSHAL_FLAG_DESTROY);
  }
  wl_registry_destroy(registry);
  wl_display_disconnect(d);
  return token;
}

enum : uint32_t { kMotionAbsolute = 1, kButton = 2, kFrame = 4, kAxisDiscrete = 7, kDestroy = 8 };

class TVirtualPointer {
 public:
  TVirtualPointer() {
    FDisplay = wl_display_connect(nullptr);
    if (!FDisplay) return;
    wl_registry* registry = wl_display_get_registry(FDisplay);
    static const wl_registry_listener listener = {
        [](void* data, wl_registry* r, uint32_t name, const char* iface, uint32_t) {
          auto* self = static_cast<TVirtualPointer*>(data);
          if (std::strcmp(iface, kVirtualPointerManager.name) == 0)
            self->FManager = static_cast<wl_proxy*>(wl_registry_bind(r, name, &kVirtualPointerManager, 1));
        },
        [](void*, wl_registry*, uint32_t) {}};
    wl_registry_add_listener(registry, &listener, this);
    wl_display_roundtrip(FDisplay);
    wl_registry_destroy(registry);
    if (!FManager) return;
    FPointer = wl_proxy_marshal_flags(FManager, 0, &kVirtualPointer, 1, 0, nullptr, nullptr);
    wl_display_roundtrip(FDisplay);
  }
  ~TVirtualPointer() {
    if (FPointer) wl_proxy_marshal_flags(FPointer, kDestroy, nullptr, 1, WL_MARSHAL_FLAG_DESTROY);
    if (FManager) wl_proxy_destroy(FManager);
    if (FDisplay) wl_display_disconnect(FDisplay);
  }
  bool Ok() const { return FPointer != nullptr; }
  void MoveTo(int32_t x, int32_t y) {
    wl_proxy_marshal_flags(FPointer, kMotionAbsolute, nullptr, 1, 0, Time(), uint32_t(x), uint32_t(y),
                           uint32_t(TSway::kWidth), uint32_t(TSway::kHeight));
    Frame();
  }
  void Button(uint32_t button, bool down) {
    wl_proxy_marshal_flags(FPointer, kButton, nullptr, 1, 0, Time(), button, uint32_t(down ? 1 : 0));
    Frame();
  }
  // Notches of the wheel, positive towards the user.
  void Wheel(int32_t notches) {
    wl_proxy_marshal_flags(FPointer, kAxisDiscrete, nullptr, 1, 0, Time(), uint32_t(WL_POINTER_AXIS_VERTICAL_SCROLL),
                           wl_fixed_from_int(10 * notches), notches);
    Frame();
  }

 private:
  void Frame() {
    wl_proxy_marshal_flags(FPointer, kFrame, nullptr, 1, 0);
    wl_display_roundtrip(FDisplay);
  }
  uint32_t Time() { return ++FTime; }
  wl_display* FDisplay = nullptr;
  wl_proxy* FManager = nullptr;
  wl_proxy* FPointer = nullptr;
  uint32_t FTime = 0;
};

// ---- the window under test ----

struct TMessage {
  HWND hwnd;
  uint32_t msg;
  uintptr_t wParam;
  intptr_t lParam;
};
std::vector<TMessage>* gMessages = nullptr;

intptr_t Record(HWND hwnd, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  if (gMessages && (msg == WM_MOUSEMOVE || msg == WM_LBUTTONDOWN || msg == WM_LBUTTONUP || msg == WM_RBUTTONDOWN ||
                    msg == WM_RBUTTONUP || msg == WM_MOUSEWHEEL || msg == WM_KEYDOWN || msg == WM_KEYUP ||
                    msg == WM_CHAR || msg == WM_ACTIVATE))
    gMessages->push_back({hwnd, msg, wParam, lParam});
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

int16_t Lo(intptr_t v) { return int16_t(v & 0xFFFF); }
int16_t Hi(intptr_t v) { return int16_t((v >> 16) & 0xFFFF); }

class SwayInputTest : public ::testing::Test {
 protected:
  static constexpr int32_t kW = 200, kH = 120;

  void SetUp() override {
    if (wltest::SkipRequested()) GTEST_SKIP() << "LVX_SKIP_WAYLAND_TESTS=1";
    std::string error;
    FServer = SharedServer(error);
    ASSERT_NE(FServer, nullptr) << error;
    ASSERT_EQ(ActiveDisplayName(), "wayland") << DisplayError();
    gMessages = &FMessages;
    TWndClass wc;
    wc.className = "lvx-sway-input";
    wc.wndProc = Record;
    RegisterClass(wc);
    FWindow = CreateWindowEx(WS_EX_LAYERED, wc.className, u"input", WS_POPUP, 0, 0, kW, kH);
    ASSERT_NE(FWindow, nullptr);
    std::vector<uint8_t> opaque(size_t(kW) * kH * 4, 0xFF);
    for (size_t i = 0; i < opaque.size(); i += 4) opaque[i] = 0x20;  // a yellow card
    TLayeredSource src{opaque.data(), kW * 4, kW, kH};
    TSize size{kW, kH};
    TPoint at{0, 0};
    ASSERT_TRUE(UpdateLayeredWindow(FWindow, &at, &size, src, 255));
    ShowWindow(FWindow, SW_SHOW);
    // Where sway put it: the box of yellow in its screenshot.
    ASSERT_TRUE(Pump([&] {
      const std::vector<uint32_t> shot = FServer->Screenshot();
      for (int y = 0; y < TSway::kHeight && !shot.empty(); ++y)
        for (int x = 0; x < TSway::kWidth; ++x)
          if (shot[size_t(y) * TSway::kWidth + x] == 0xFFFF20) {
            FAt = TPoint{x, y};
            return true;
          }
      return false;
    })) << "the window does not show";
  }

  void TearDown() override {
    if (FWindow) DestroyWindow(FWindow);
    UnregisterClass("lvx-sway-input");
    gMessages = nullptr;
  }

  // Handles this thread's messages until done() holds or timeoutMs passed.
  bool Pump(const std::function<bool()>& done, int timeoutMs = 4000) {
    SetTimer(FWindow, 1, 10);
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    bool ok = false;
    TMsg m;
    while (!(ok = done()) && SteadyClock::now() < deadline && GetMessage(m) > 0) {
      TranslateMessage(m);
      DispatchMessage(m);
    }
    KillTimer(FWindow, 1);
    return ok;
  }

  // The first recorded message of kind msg after index from; -1 when none came.
  int Await(uint32_t msg, size_t from = 0) {
    int found = -1;
    Pump([&] {
      for (size_t i = from; i < FMessages.size(); ++i)
        if (FMessages[i].msg == msg) return (found = int(i)) >= 0;
      return false;
    });
    return found;
  }

  TSway* FServer = nullptr;
  TGraphicsStartup FGraphics;
  HWND FWindow = nullptr;
  TPoint FAt;  // the window's top-left corner on the output
  std::vector<TMessage> FMessages;
};

TEST_F(SwayInputTest, PointerMovesButtonsAndWheelArriveInWindowPixels) {
  TVirtualPointer pointer;
  ASSERT_TRUE(pointer.Ok()) << "sway offers no virtual pointer";
  pointer.MoveTo(FAt.X + 30, FAt.Y + 40);
  int i = Await(WM_MOUSEMOVE);
  ASSERT_GE(i, 0) << "no WM_MOUSEMOVE";
  // The pointer's place within the window, whatever the position first reported.
  Pump([&] { return !FMessages.empty() && Lo(FMessages.back().lParam) == 30 && Hi(FMessages.back().lParam) == 40; });
  EXPECT_EQ(Lo(FMessages.back().lParam), 30);
  EXPECT_EQ(Hi(FMessages.back().lParam), 40);

  const size_t before = FMessages.size();
  pointer.Button(BTN_LEFT, true);
  pointer.Button(BTN_LEFT, false);
  pointer.Wheel(1);   // one notch towards the user
  pointer.Wheel(-2);  // two away
  const int down = Await(WM_LBUTTONDOWN, before);
  const int up = Await(WM_LBUTTONUP, before);
  ASSERT_GE(down, 0);
  ASSERT_GT(up, down);
  EXPECT_EQ(Lo(FMessages[size_t(down)].lParam), 30);
  EXPECT_EQ(Hi(FMessages[size_t(down)].lParam), 40);
  EXPECT_TRUE(FMessages[size_t(down)].wParam & MK_LBUTTON);
  EXPECT_FALSE(FMessages[size_t(up)].wParam & MK_LBUTTON);
  const int wheel1 = Await(WM_MOUSEWHEEL, before);
  ASSERT_GE(wheel1, 0);
  const int wheel2 = Await(WM_MOUSEWHEEL, size_t(wheel1) + 1);
  ASSERT_GE(wheel2, 0);
  EXPECT_EQ(Hi(intptr_t(FMessages[size_t(wheel1)].wParam)), -WHEEL_DELTA);
  EXPECT_EQ(Hi(intptr_t(FMessages[size_t(wheel2)].wParam)), 2 * WHEEL_DELTA);
}

TEST_F(SwayInputTest, KeysArriveWithTheirCodesAndTheTextTheyType) {
  struct TCase {
    std::vector<std::string> wtype;
    int vk;
    char16_t typed;
  } cases[] = {
      {{"-k", "a"}, 'A', u'a'},
      {{"A"}, 'A', u'A'},
      // The modifiers come as their own event: Ctrl+C types the control character.
      {{"-M", "ctrl", "-k", "c", "-m", "ctrl"}, 'C', char16_t(3)},
      {{"-k", "7"}, '7', u'7'},
      {{"-k", "Return"}, VK_RETURN, u'\r'},
  };
  for (const TCase& c : cases) {
    const size_t before = FMessages.size();
    // wtype's keyboard is a new device: the seat gains a keyboard, which
    // this thread binds while it handles its messages, before the keys go.
    std::vector<std::string> args{"-s", "300"};
    args.insert(args.end(), c.wtype.begin(), c.wtype.end());
    const pid_t typing = FServer->StartTyping(args);
    ASSERT_GT(typing, 0);
    int keyDown = -1;
    int chr = -1;
    Pump([&] {
      keyDown = chr = -1;
      bool keyUp = false;
      for (size_t i = before; i < FMessages.size(); ++i) {
        const TMessage& m = FMessages[i];
        if (m.msg == WM_KEYDOWN && int(m.wParam) == c.vk && keyDown < 0) keyDown = int(i);
        if (m.msg == WM_CHAR && chr < 0) chr = int(i);
        if (m.msg == WM_KEYUP && int(m.wParam) == c.vk && keyDown >= 0) keyUp = true;
      }
      return keyDown >= 0 && chr >= 0 && keyUp;
    });
    EXPECT_TRUE(FServer->Finish(typing)) << FServer->Error();
    std::string seen;
    for (size_t i = before; i < FMessages.size(); ++i)
      seen += " " + std::to_string(FMessages[i].msg) + ":" + std::to_string(FMessages[i].wParam);
    ASSERT_GE(keyDown, 0) << "no key down for vk " << c.vk << "; seen" << seen;
    ASSERT_GE(chr, 0) << "no character for vk " << c.vk;
    EXPECT_EQ(char16_t(FMessages[size_t(chr)].wParam), c.typed);
  }
}

TEST_F(SwayInputTest, AHeldKeyRepeatsUntilReleased) {
  // Held 400 ms with a repeat delay of 100 ms at 50 a second.
  const pid_t typing = FServer->StartTyping({"-s", "300", "-P", "x", "-s", "400", "-p", "x"});
  ASSERT_GT(typing, 0);
  const int up = Await(WM_KEYUP);
  EXPECT_TRUE(FServer->Finish(typing)) << FServer->Error();
  ASSERT_GE(up, 0) << "the key was not released";
  int downs = 0, repeats = 0;
  for (int i = 0; i < up; ++i)
    if (FMessages[size_t(i)].msg == WM_KEYDOWN && FMessages[size_t(i)].wParam == 'X') {
      ++downs;
      if (FMessages[size_t(i)].lParam & KF_REPEAT_BIT) ++repeats;
    }
  EXPECT_GE(repeats, 3);
  EXPECT_EQ(downs, repeats + 1);
  // Nothing repeats after the release.
  const size_t after = FMessages.size();
  Pump([] { return false; }, 150);
  for (size_t i = after; i < FMessages.size(); ++i) EXPECT_NE(FMessages[i].msg, WM_KEYDOWN);
}

TEST_F(SwayInputTest, AnAnimatedCursorFileShowsAndAnimatesOverTheWindow) {
  // Two 16x16 frames, red then green, 100 ms each, hotspot at the top left.
  std::vector<TCursorFrame> frames(2);
  const uint32_t colours[2] = {0xFFFF0000, 0xFF00FF00};
  for (int i = 0; i < 2; ++i) {
    frames[size_t(i)].width = frames[size_t(i)].height = 16;
    frames[size_t(i)].pixels.assign(256, colours[i]);
  }
  const std::string path = ::testing::TempDir() + "lvx-sway-cursor.ani";
  {
    TFileStream out(path, TFileMode::fmCreate);
    WriteAniFile(frames, 0, 0, 6, out);
  }
  const HCURSOR cursor = LoadCursorFromFile(path);
  ASSERT_NE(cursor, 0);
  SetCursor(cursor);
  TVirtualPointer pointer;
  ASSERT_TRUE(pointer.Ok());
  pointer.MoveTo(FAt.X + 50, FAt.Y + 50);
  bool seen[2] = {false, false};
  Pump([&] {
    const std::vector<uint32_t> shot = FServer->Screenshot(true);
    if (shot.size() != size_t(TSway::kWidth) * TSway::kHeight) return false;
    const uint32_t at = shot[size_t(FAt.Y + 58) * TSway::kWidth + size_t(FAt.X + 58)];
    for (int i = 0; i < 2; ++i) seen[i] |= at == (colours[i] & 0xFFFFFF);
    return seen[0] && seen[1];
  });
  EXPECT_TRUE(seen[0]) << "the first frame never showed";
  EXPECT_TRUE(seen[1]) << "the cursor does not animate";
  SetCursor(LoadCursor(IDC_ARROW));
  DestroyCursor(cursor);
  std::remove(path.c_str());
}

// A splash started by a launcher: the token in XDG_ACTIVATION_TOKEN is taken
// out of the environment, offered to the host, and used by the first window
// that shows, which the compositor (told to give new windows of this app no
// focus) then activates.
TEST_F(SwayInputTest, TheLaunchersActivationTokenActivatesTheFirstWindow) {
  const std::string token = NewActivationToken();
  ASSERT_FALSE(token.empty()) << "sway gives no activation token";
  setenv("XDG_ACTIVATION_TOKEN", token.c_str(), 1);
  EXPECT_EQ(ActivationToken(), token);
  EXPECT_EQ(std::getenv("XDG_ACTIVATION_TOKEN"), nullptr);

  // A keyboard for the seat (wtype's, held while it waits), so that focus
  // shows as activation; the fixture's window has it.
  const pid_t keyboard = FServer->StartTyping({"-s", "4000"});
  ASSERT_GT(keyboard, 0);
  const bool focused = Await(WM_ACTIVATE) >= 0;
  EXPECT_TRUE(focused) << "the fixture's window never had the focus";

  // This window, shown without the focus, asks for it with the token.
  TWndClass wc;
  wc.className = "lvx-sway-activated";
  wc.wndProc = Record;
  RegisterClass(wc);
  HWND w = CreateWindowEx(WS_EX_LAYERED, wc.className, u"activated", WS_POPUP, 0, 0, 60, 40);
  SetWindowAppClass(w, "lvx-no-focus");
  std::vector<uint8_t> grey(size_t(60) * 40 * 4, 0x80);
  TLayeredSource src{grey.data(), 60 * 4, 60, 40};
  TSize size{60, 40};
  TPoint at{0, 0};
  const size_t before = FMessages.size();
  ASSERT_TRUE(UpdateLayeredWindow(w, &at, &size, src, 255));
  // Shown without activating it here: only the compositor can give it the focus.
  ShowWindow(w, SW_SHOWNOACTIVATE);
  bool lost = false, gained = false;
  Pump([&] {
    for (size_t i = before; i < FMessages.size(); ++i) {
      if (FMessages[i].msg != WM_ACTIVATE) continue;
      if (FMessages[i].hwnd == FWindow && FMessages[i].wParam == WA_INACTIVE) lost = true;
      if (FMessages[i].hwnd == w && FMessages[i].wParam != WA_INACTIVE) gained = true;
    }
    return lost && gained;
  });
  std::string seen;
  for (size_t i = before; i < FMessages.size(); ++i)
    seen += std::string(FMessages[i].hwnd == FWindow ? " fixture " : " new ") + std::to_string(FMessages[i].msg) + ":" +
            std::to_string(FMessages[i].wParam);
  EXPECT_TRUE(lost && gained) << "the activation did not move the focus;" << seen;
  DestroyWindow(w);
  UnregisterClass(wc.className);
  kill(keyboard, SIGTERM);
  FServer->Finish(keyboard);
}

// The monitors carry the compositor's names for its outputs.
TEST_F(SwayInputTest, MonitorsCarryTheOutputsNames) {
  const std::vector<TMonitorInfo> all = GetMonitors();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].name, "HEADLESS-1");
  EXPECT_EQ(all[0].rect.Right - all[0].rect.Left, TSway::kWidth);
  EXPECT_EQ(all[0].rect.Bottom - all[0].rect.Top, TSway::kHeight);
}

// A splash (a topmost tool window) is a layer-shell surface on the overlay
// layer: the compositor centres it on the output and shows it above the
// program's windows, which the fixture's window stands for.
TEST_F(SwayInputTest, ASplashIsCentredOnTheOverlayLayerAboveThePrograms) {
  constexpr int32_t kSw = 200, kSh = 120;
  TWndClass wc;
  wc.className = "lvx-sway-splash";
  wc.wndProc = Record;
  RegisterClass(wc);
  HWND splash = CreateWindowEx(WS_EX_LAYERED | WS_EX_TOPMOST | WS_EX_TOOLWINDOW, wc.className, u"splash", WS_POPUP, 0,
                               0, kSw, kSh);
  std::vector<uint8_t> orange(size_t(kSw) * kSh * 4);
  for (size_t i = 0; i < orange.size(); i += 4)
    orange[i] = 0x30, orange[i + 1] = 0x90, orange[i + 2] = 0xE0, orange[i + 3] = 0xFF;
  TLayeredSource src{orange.data(), kSw * 4, kSw, kSh};
  TSize size{kSw, kSh};
  TPoint at{0, 0};
  ASSERT_TRUE(UpdateLayeredWindow(splash, &at, &size, src, 255));
  ShowWindow(splash, SW_SHOWNOACTIVATE);
  TRect box{};
  const bool centred = Pump([&] {
    const std::vector<uint32_t> shot = FServer->Screenshot();
    if (shot.empty()) return false;
    box = TRect{TSway::kWidth, TSway::kHeight, 0, 0};
    for (int y = 0; y < TSway::kHeight; ++y)
      for (int x = 0; x < TSway::kWidth; ++x)
        if (shot[size_t(y) * TSway::kWidth + x] == 0xE09030) {
          box.Left = std::min(box.Left, x), box.Top = std::min(box.Top, y);
          box.Right = std::max(box.Right, x + 1), box.Bottom = std::max(box.Bottom, y + 1);
        }
    return box.Left == (TSway::kWidth - kSw) / 2 && box.Top == (TSway::kHeight - kSh) / 2 &&
           box.Right - box.Left == kSw && box.Bottom - box.Top == kSh;
  });
  EXPECT_TRUE(centred) << "the splash is at " << box.Left << "," << box.Top << " to " << box.Right << "," << box.Bottom;
  // The program's window, raised and focused where the splash shows, stays below it.
  FServer->Command("[title=\"input\"] focus");
  bool above = true;
  for (int i = 0; i < 5 && above; ++i) {
    Pump([] { return false; }, 60);
    const std::vector<uint32_t> shot = FServer->Screenshot();
    above = !shot.empty() && shot[size_t(TSway::kHeight / 2) * TSway::kWidth + TSway::kWidth / 2] == 0xE09030;
  }
  EXPECT_TRUE(above) << "the program's window covers the splash";
  DestroyWindow(splash);
  UnregisterClass(wc.className);
}

// With a second output, a splash placed on its monitor is an overlay
// surface of that output: centred there, absent from the first; at scales 2
// and 1.5 too, where it is composed at the output's pixels and shown at its
// size in them (a fractional scale places it to the nearest pixel). The
// output is made for the test and switched off after it.
TEST_F(SwayInputTest, ASplashOnTheSecondMonitorIsCentredOnThatOutput) {
  constexpr int32_t kOw = 640, kOh = 480;
  FServer->Command("create_output");
  struct TOff {
    TSway* sway;
    ~TOff() { sway->Command("output HEADLESS-2 disable"); }
  } off{FServer};
  auto boxOf = [](const std::vector<uint32_t>& shot, int w, int h) {
    TRect box{w, h, 0, 0};
    for (int py = 0; py < h; ++py)
      for (int px = 0; px < w; ++px)
        if (shot[size_t(py) * w + px] == 0x20C040) {
          box.Left = std::min(box.Left, px), box.Top = std::min(box.Top, py);
          box.Right = std::max(box.Right, px + 1), box.Bottom = std::max(box.Bottom, py + 1);
        }
    return box;
  };
  TWndClass wc;
  wc.className = "lvx-sway-splash-2";
  wc.wndProc = Record;
  RegisterClass(wc);
  struct TCase {
    const char* scale;
    double value;
    int32_t width, height, slack;
  };
  for (const TCase& c : {TCase{"1", 1.0, 160, 100, 0}, TCase{"2", 2.0, 160, 100, 0}, TCase{"1.5", 1.5, 150, 90, 1}}) {
    SCOPED_TRACE(std::string("scale ") + c.scale);
    const double scale = c.value;
    const int32_t kSw = c.width, kSh = c.height;
    FServer->Command("output HEADLESS-2 resolution " + std::to_string(kOw) + "x" + std::to_string(kOh) +
                     " position " + std::to_string(TSway::kWidth) + " 0 scale " + c.scale + " bg #113355 solid_color");
    TMonitorInfo second{};
    ASSERT_TRUE(Pump([&] {
      second = ChooseMonitor(TMonitorChoice::Named, "HEADLESS-2");
      return second.name == "HEADLESS-2" && second.scale == scale && second.rect.Left == TSway::kWidth &&
             second.rect.Right - second.rect.Left == kOw;
    })) << "monitors: " << GetMonitors().size() << ", HEADLESS-2 at " << second.rect.Left << "," << second.rect.Top;
    EXPECT_EQ(second.rect.Top, 0);
    EXPECT_EQ(second.rect.Bottom, kOh);

    const int32_t x = second.rect.Left + (kOw - kSw) / 2, y = second.rect.Top + (kOh - kSh) / 2;
    HWND splash = CreateWindowEx(WS_EX_LAYERED | WS_EX_TOPMOST | WS_EX_TOOLWINDOW, wc.className, u"splash", WS_POPUP,
                                 x, y, kSw, kSh);
    std::vector<uint8_t> green(size_t(kSw) * kSh * 4);
    for (size_t i = 0; i < green.size(); i += 4)
      green[i] = 0x40, green[i + 1] = 0xC0, green[i + 2] = 0x20, green[i + 3] = 0xFF;
    TLayeredSource src{green.data(), kSw * 4, kSw, kSh};
    TSize size{kSw, kSh};
    TPoint at{x, y};
    ASSERT_TRUE(UpdateLayeredWindow(splash, &at, &size, src, 255));
    ShowWindow(splash, SW_SHOWNOACTIVATE);
    TRect box{};
    const bool centred = Pump([&] {
      const std::vector<uint32_t> shot = FServer->ScreenshotOf("HEADLESS-2", kOw, kOh);
      if (shot.empty()) return false;
      box = boxOf(shot, kOw, kOh);
      auto near = [&](int32_t v, int32_t want) { return v >= want - c.slack && v <= want + c.slack; };
      return near(box.Left, (kOw - kSw) / 2) && near(box.Top, (kOh - kSh) / 2) && near(box.Right - box.Left, kSw) &&
             near(box.Bottom - box.Top, kSh);
    });
    EXPECT_TRUE(centred) << "on HEADLESS-2 the splash is at " << box.Left << "," << box.Top << " to " << box.Right
                         << "," << box.Bottom;
    const std::vector<uint32_t> first = FServer->ScreenshotOf("HEADLESS-1", TSway::kWidth, TSway::kHeight);
    ASSERT_FALSE(first.empty()) << FServer->Error();
    const TRect none = boxOf(first, TSway::kWidth, TSway::kHeight);
    EXPECT_GT(none.Left, none.Right) << "the splash shows on HEADLESS-1 too";
    DestroyWindow(splash);
  }
  UnregisterClass(wc.className);
}

}  // namespace
}  // namespace lvx
