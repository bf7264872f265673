// The desktop as users have it, on a real X server: two monitors made with
// `xrandr --setmonitor` (the primary one not at the origin), the device
// scale from the resource database or the environment, the window's
// identity (class, icon, names), and a process that ends while a thread is
// in its message loop.

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/core/clock.h"
#include "platform/core/stream.h"
#include "platform/graphics/graphics.h"
#include "platform/window/window_p.h"
#include "platform/window/x11/x11_p.h"
#include "splash/lumivex.h"
#include "tests/platform/window/x11/shots.h"
#include "tests/platform/window/x11/xserver.h"

namespace lvx {
namespace {

using x11test::TXServer;

// The monitors: LEFT 640 x 1024 at the origin and the primary RIGHT, 640 x
// 512 at (640, 256).
constexpr TRect kLeft{0, 0, 640, 1024};
constexpr TRect kRight{640, 256, 1280, 768};

bool WaitFor(const std::function<bool()>& done, int timeoutMs = 15000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

bool Same(const TRect& a, const TRect& b) {
  return a.Left == b.Left && a.Top == b.Top && a.Right == b.Right && a.Bottom == b.Bottom;
}

class DesktopX11Test : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (x11test::SkipRequested()) return;
    FServer = new TXServer();
    if (!FServer->Start() || !FServer->SetRootColor(TXServer::kRootColor) || !FServer->StartWindowManager()) return;
    const std::string env = "DISPLAY=" + FServer->Display() + " ";
    if (std::system((env + "xrandr --setmonitor LEFT 640/169x1024/270+0+0 none").c_str()) != 0 ||
        std::system((env + "xrandr --setmonitor '*RIGHT' 640/169x512/135+640+256 screen").c_str()) != 0) {
      FError = "xrandr --setmonitor failed";
      return;
    }
    setenv("DISPLAY", FServer->Display().c_str(), 1);
    setenv("LVX_DISPLAY", "x11", 1);
    unsetenv("LVX_SCALE");
    unsetenv("GDK_SCALE");
    FReady = ActiveDisplay() == TDisplayKind::X11;
  }

  void SetUp() override {
    if (x11test::SkipRequested()) GTEST_SKIP() << "LVX_SKIP_X11_TESTS=1";
    ASSERT_TRUE(FReady) << FServer->Error() << FError;
  }

  TXServer& X() { return *FServer; }

  // Sets the root's RESOURCE_MANAGER, as xrdb does.
  void SetResources(const std::string& text) {
    xcb_change_property(X().Conn(), XCB_PROP_MODE_REPLACE, X().Root(), XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING,
                        8, static_cast<uint32_t>(text.size()), text.data());
    X().Sync();
  }

  // A string property of a window (empty when missing), and whether it exists.
  std::string StringProperty(xcb_window_t w, xcb_atom_t atom, bool* exists = nullptr) {
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> r(
        xcb_get_property_reply(X().Conn(), xcb_get_property(X().Conn(), 0, w, atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
                               nullptr),
        &std::free);
    if (exists) *exists = r && r->type != XCB_NONE;
    if (!r || r->format != 8) return {};
    return std::string(static_cast<const char*>(xcb_get_property_value(r.get())),
                       static_cast<size_t>(xcb_get_property_value_length(r.get())));
  }

  // The managed window whose _NET_WM_NAME is title (the window manager lists
  // its clients; their frames are what the root holds).
  xcb_window_t FindClient(const std::string& title) {
    xcb_window_t found = XCB_NONE;
    const xcb_atom_t name = X().Atom("_NET_WM_NAME");
    WaitFor([&] {
      std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> r(
          xcb_get_property_reply(X().Conn(),
                                 xcb_get_property(X().Conn(), 0, X().Root(), X().Atom("_NET_CLIENT_LIST"),
                                                  XCB_ATOM_WINDOW, 0, 1024),
                                 nullptr),
          &std::free);
      if (!r || r->format != 32) return false;
      const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(r.get()));
      for (int i = 0; i < xcb_get_property_value_length(r.get()) / 4; ++i)
        if (StringProperty(ids[i], name) == title) found = ids[i];
      return found != XCB_NONE;
    });
    return found;
  }

  // A splash of a solid colour on a manual clock, shown (its first frames pushed).
  struct TShown {
    TLumivex* splash = nullptr;
    TRect rect;
  };
  TShown ShowSplash(TTestClock& clock, const std::function<void(TLumivex*)>& setUp) {
    TMemoryStream png;
    {
      TGPBitmap background(200, 120);
      TGPGraphics g(&background);
      g.Clear(0xFFE09030);
      EncodePng(background, png);
    }
    png.SetPosition(0);
    TShown out;
    out.splash = TLumivex::CreateFrom(png);
    out.splash->SetTimerInterval(15);
    out.splash->SetFadeSpeed(255);
    setUp(out.splash);
    out.splash->StartSplash();
    EXPECT_TRUE(clock.Settle());
    EXPECT_TRUE(clock.Step(15, 3));
    GetWindowRect(out.splash->Handle(), out.rect);
    return out;
  }

  void Close(TTestClock& clock, TLumivex* s) {
    s->CloseSplash(0, true);
    for (int i = 0; i < 10; ++i) clock.Step(15);
    clock.Settle();
  }

  static inline TXServer* FServer = nullptr;
  static inline bool FReady = false;
  static inline std::string FError;
  TGraphicsStartup FGraphics;
};

// An XSETTINGS property: integer settings (name, value), and the strings and
// colours managers put between them, in either byte order.
std::vector<uint8_t> SettingsBlob(bool msb, const std::vector<std::pair<std::string, int32_t>>& integers) {
  std::vector<uint8_t> b;
  auto card = [&](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b.push_back(uint8_t(v >> (8 * (msb ? bytes - 1 - i : i))));
  };
  auto name = [&](uint8_t type, const std::string& n) {
    b.push_back(type);
    b.push_back(0);
    card(uint32_t(n.size()), 2);
    b.insert(b.end(), n.begin(), n.end());
    while (b.size() % 4) b.push_back(0);
    card(0, 4);  // last change serial
  };
  b = {uint8_t(msb ? 1 : 0), 0, 0, 0};
  card(7, 4);
  card(uint32_t(integers.size() + 2), 4);
  name(1, "Net/ThemeName");
  card(5, 4);
  for (char c : std::string("Adwai")) b.push_back(uint8_t(c));
  while (b.size() % 4) b.push_back(0);
  name(2, "Gtk/Colour");
  for (int i = 0; i < 4; ++i) card(0x1234, 2);
  for (const auto& [n, v] : integers) {
    name(0, n);
    card(uint32_t(v), 4);
  }
  return b;
}

TEST(XSettingsTest, IntegerSettingsAreFoundInEitherByteOrderAndBadDataIsNoAnswer) {
  for (bool msb : {false, true}) {
    const std::vector<uint8_t> b = SettingsBlob(msb, {{"Gtk/CursorThemeSize", 24}, {"Gtk/EnableAnimations", 0}});
    EXPECT_EQ(x11::XSettingsInteger(b.data(), b.size(), "Gtk/EnableAnimations"), 0) << msb;
    EXPECT_EQ(x11::XSettingsInteger(b.data(), b.size(), "Gtk/CursorThemeSize"), 24) << msb;
    EXPECT_EQ(x11::XSettingsInteger(b.data(), b.size(), "Gtk/Missing"), std::nullopt) << msb;
    // A string is not an integer.
    EXPECT_EQ(x11::XSettingsInteger(b.data(), b.size(), "Net/ThemeName"), std::nullopt) << msb;
    // Every cut of the data is no answer, never a read past its end.
    for (size_t n = 0; n < b.size(); ++n) {
      const std::vector<uint8_t> cut(b.begin(), b.begin() + ptrdiff_t(n));
      EXPECT_EQ(x11::XSettingsInteger(cut.data(), cut.size(), "Gtk/EnableAnimations"), std::nullopt) << n;
    }
  }
  std::vector<uint8_t> bad = SettingsBlob(false, {{"Gtk/EnableAnimations", 1}});
  bad[0] = 2;  // no such byte order
  EXPECT_EQ(x11::XSettingsInteger(bad.data(), bad.size(), "Gtk/EnableAnimations"), std::nullopt);
}

TEST_F(DesktopX11Test, TheSettingsManagersEnableAnimationsIsTheWindowSystemsWord) {
  EXPECT_EQ(WindowSystemAnimationsEnabled(), std::nullopt);  // no manager
  // A manager of the test's own: it owns _XSETTINGS_S0 with a window that
  // carries the settings.
  xcb_connection_t* c = X().Conn();
  const xcb_window_t owner = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, owner, X().Root(), -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    XCB_COPY_FROM_PARENT, 0, nullptr);
  const xcb_atom_t settings = X().Atom("_XSETTINGS_SETTINGS");
  for (int32_t enabled : {0, 1}) {
    const std::vector<uint8_t> b = SettingsBlob(false, {{"Gtk/EnableAnimations", enabled}});
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, owner, settings, settings, 8, uint32_t(b.size()), b.data());
    xcb_set_selection_owner(c, owner, X().Atom("_XSETTINGS_S0"), XCB_CURRENT_TIME);
    X().Sync();
    EXPECT_EQ(WindowSystemAnimationsEnabled(), enabled != 0);
  }
  // A manager without the setting says nothing about it.
  const std::vector<uint8_t> none = SettingsBlob(true, {{"Gtk/CursorThemeSize", 24}});
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, owner, settings, settings, 8, uint32_t(none.size()), none.data());
  X().Sync();
  EXPECT_EQ(WindowSystemAnimationsEnabled(), std::nullopt);
  xcb_destroy_window(c, owner);
  X().Sync();
  EXPECT_EQ(WindowSystemAnimationsEnabled(), std::nullopt);
}

TEST_F(DesktopX11Test, MonitorsComeFromRandRWithTheirPlacesAndPrimary) {
  const auto all = GetMonitors();
  ASSERT_EQ(all.size(), 2u);
  const TMonitorInfo* left = nullptr;
  const TMonitorInfo* right = nullptr;
  for (const auto& m : all) (m.name == "LEFT" ? left : right) = &m;
  ASSERT_TRUE(left && right && right->name == "RIGHT");
  EXPECT_TRUE(Same(left->rect, kLeft));
  EXPECT_TRUE(Same(right->rect, kRight));
  EXPECT_TRUE(right->primary);
  EXPECT_FALSE(left->primary);
  // openbox publishes the whole screen as the work area: each monitor's share is itself.
  EXPECT_TRUE(Same(right->workArea, kRight));
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 640);
  EXPECT_EQ(GetSystemMetrics(SM_CYFULLSCREEN), 512);
}

TEST_F(DesktopX11Test, ScaleFromResourcesAndEnvironmentClamped) {
  struct {
    const char* resources;
    const char* lvxScale;
    const char* gdkScale;
    double want;
  } cases[] = {
      {"", nullptr, nullptr, 1.0},
      {"Xft.antialias:\t1\nXft.dpi:\t192\n", nullptr, nullptr, 2.0},
      {"Xft.dpi:\t144\n", nullptr, nullptr, 1.5},
      {"Xft.dpi:\t192\n", nullptr, "3", 3.0},
      {"Xft.dpi:\t192\n", "1.25", "3", 1.25},
      {"", "20", nullptr, 8.0},
      {"Xft.dpi:\t10\n", nullptr, nullptr, 0.5},
  };
  for (const auto& c : cases) {
    SetResources(c.resources);
    if (c.lvxScale) setenv("LVX_SCALE", c.lvxScale, 1);
    else unsetenv("LVX_SCALE");
    if (c.gdkScale) setenv("GDK_SCALE", c.gdkScale, 1);
    else unsetenv("GDK_SCALE");
    for (const auto& m : GetMonitors()) EXPECT_DOUBLE_EQ(m.scale, c.want) << c.resources << " / " << c.lvxScale;
  }
  unsetenv("LVX_SCALE");
  unsetenv("GDK_SCALE");
  SetResources("");
}

TEST_F(DesktopX11Test, ScaleFromTheSettingsManagerWhenTheResourcesDoNotSay) {
  xcb_connection_t* c = X().Conn();
  const xcb_window_t owner = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, owner, X().Root(), -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    XCB_COPY_FROM_PARENT, 0, nullptr);
  const xcb_atom_t settings = X().Atom("_XSETTINGS_SETTINGS");
  const std::vector<uint8_t> b = SettingsBlob(true, {{"Xft/DPI", 144 * 1024}});
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, owner, settings, settings, 8, uint32_t(b.size()), b.data());
  xcb_set_selection_owner(c, owner, X().Atom("_XSETTINGS_S0"), XCB_CURRENT_TIME);
  struct {
    const char* resources;
    double want;
  } cases[] = {{"", 1.5}, {"Xft.dpi:\t192\n", 2.0}};
  for (const auto& k : cases) {
    SetResources(k.resources);
    for (const auto& m : GetMonitors()) EXPECT_DOUBLE_EQ(m.scale, k.want) << k.resources;
  }
  SetResources("");
  xcb_destroy_window(c, owner);
  X().Sync();
  for (const auto& m : GetMonitors()) EXPECT_DOUBLE_EQ(m.scale, 1.0) << "the manager went away";
}

TEST_F(DesktopX11Test, SplashCentresOnTheChosenMonitor) {
  auto clock = std::make_shared<TTestClock>(TTestClock::TMode::Manual, 1000);
  TClockScope scope(clock);
  struct {
    TMonitorSelect where;
    TRect monitor;
    const char* shot;
  } cases[] = {
      {{TMonitorChoice::Primary, ""}, kRight, "desktop-primary"},
      {{TMonitorChoice::Named, "LEFT"}, kLeft, "desktop-left"},
      {{TMonitorChoice::Named, "NO-SUCH-MONITOR"}, kRight, nullptr},
  };
  for (const auto& c : cases) {
    TShown shown = ShowSplash(*clock, [&](TLumivex* s) { s->SetSplashMonitor(c.where); });
    const int32_t x = c.monitor.Left + (c.monitor.Right - c.monitor.Left) / 2 - 100;
    const int32_t y = c.monitor.Top + (c.monitor.Bottom - c.monitor.Top) / 2 - 60;
    EXPECT_EQ(shown.rect.Left, x) << c.where.name;
    EXPECT_EQ(shown.rect.Top, y) << c.where.name;
    // The server shows it there too (the window manager kept the place).
    EXPECT_TRUE(WaitFor([&] { return X().Pixel(x + 100, y + 60) == 0xE09030; }))
        << c.where.name << ": the splash does not show at the centre of its monitor";
    if (c.shot) {
      const auto shot = X().Screenshot(0, 0, TXServer::kWidth, TXServer::kHeight);
      x11test::SaveShot(c.shot, shot, TXServer::kWidth, TXServer::kHeight);
    }
    Close(*clock, shown.splash);
  }
  // Under the pointer.
  X().MovePointer(100, 900);
  TShown shown = ShowSplash(*clock, [](TLumivex* s) { s->SetSplashMonitor({TMonitorChoice::UnderPointer, ""}); });
  EXPECT_EQ(shown.rect.Left, 320 - 100);
  EXPECT_EQ(shown.rect.Top, 512 - 60);
  Close(*clock, shown.splash);
}

TEST_F(DesktopX11Test, WindowClassIconAndNames) {
  auto clock = std::make_shared<TTestClock>(TTestClock::TMode::Manual, 1000);
  TClockScope scope(clock);
  const xcb_atom_t wmName = XCB_ATOM_WM_NAME, wmClass = XCB_ATOM_WM_CLASS;

  // Defaults: the program's name for both parts of WM_CLASS, a Latin-1 title in WM_NAME.
  TShown shown = ShowSplash(*clock, [](TLumivex* s) { s->SetSplashFormCaption(u"Démarrage"); });
  xcb_window_t w = FindClient("Démarrage");
  ASSERT_NE(w, xcb_window_t(XCB_NONE));
  const std::string self = program_invocation_short_name;
  EXPECT_EQ(StringProperty(w, wmClass), self + '\0' + self + '\0');
  EXPECT_EQ(StringProperty(w, wmName), "D\xE9marrage");
  Close(*clock, shown.splash);

  // Set by the host: a class, an icon; a Cyrillic title is left to _NET_WM_NAME.
  auto icon = std::make_shared<TGPBitmap>(16, 12);
  {
    TGPGraphics g(icon.get());
    g.Clear(0x80FF0000);
  }
  shown = ShowSplash(*clock, [&](TLumivex* s) {
    s->SetSplashFormCaption(u"Загрузка");
    s->SetWindowAppClass("myprogram");
    s->SetWindowIcon(icon);
  });
  w = FindClient("Загрузка");
  ASSERT_NE(w, xcb_window_t(XCB_NONE));
  EXPECT_EQ(StringProperty(w, wmClass), std::string("myprogram\0myprogram\0", 20));
  bool hasName = true;
  StringProperty(w, wmName, &hasName);
  EXPECT_FALSE(hasName) << "WM_NAME would hold question marks";
  const auto data = X().Property32(w, "_NET_WM_ICON");
  ASSERT_GE(data.size(), 3u);
  EXPECT_EQ(data[0], 16u);
  EXPECT_EQ(data[1], 12u);
  // Straight alpha: half-transparent pure red.
  EXPECT_EQ(data[2], 0x80FF0000u);
  Close(*clock, shown.splash);
}

// A window manager may still be forgetting the window of a splash just freed
// when the next one asks to be mapped; had the new window the same id (the
// server gives a new connection the ids of the one that closed), it would
// stay unmapped for good.
TEST_F(DesktopX11Test, ASplashShownAfterAnotherGetsAWindowOfItsOwnId) {
  auto clock = std::make_shared<TTestClock>(TTestClock::TMode::Manual, 1000);
  TClockScope scope(clock);
  std::vector<xcb_window_t> ids;
  for (const char16_t* title : {u"first", u"second", u"third"}) {
    TShown shown = ShowSplash(*clock, [&](TLumivex* s) { s->SetSplashFormCaption(title); });
    const std::string name(title, title + std::char_traits<char16_t>::length(title));
    const xcb_window_t w = FindClient(name);
    EXPECT_NE(w, xcb_window_t(XCB_NONE)) << name << " was not mapped";
    for (xcb_window_t before : ids) EXPECT_NE(w, before) << name;
    ids.push_back(w);
    Close(*clock, shown.splash);
  }
}

#ifdef LVX_AHEAD_PROBE
// The probe's "descriptors <n>" line in its log; -1 when there is none.
int ProbeDescriptors(const std::string& log) {
  std::FILE* f = std::fopen(log.c_str(), "r");
  if (!f) return -1;
  int n = -1;
  if (std::fscanf(f, "descriptors %d", &n) != 1) n = -1;
  std::fclose(f);
  return n;
}

TEST_F(DesktopX11Test, ADisplayOpenedAheadIsTakenOnlyWhenChosen) {
  const std::string log = ::testing::TempDir() + "lvx-ahead-probe.log";
  // Without LVX_DISPLAY the X server is what the first use would choose, and
  // is opened ahead; the program then chooses the headless display, which it
  // still can, and what was opened ahead is closed.
  const std::string probe = std::string("env -u LVX_DISPLAY -u WAYLAND_DISPLAY ") + LVX_AHEAD_PROBE;
  const int st = std::system((probe + " chosen-against >" + log + " 2>&1").c_str());
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 0);
  EXPECT_EQ(ProbeDescriptors(log), 0);

  // Chosen: the window shows its picture, and the process holds as many
  // descriptors as one that opened the display on first use.
  int held[2] = {-1, -1};
  const char* modes[2] = {"ahead", "plain"};
  for (int i = 0; i < 2; ++i) {
    std::remove(log.c_str());
    x11test::TChild child;
    ASSERT_TRUE(child.Start({"env", "-u", "LVX_DISPLAY", "-u", "WAYLAND_DISPLAY", LVX_AHEAD_PROBE, modes[i]}, {}, log));
    EXPECT_TRUE(WaitFor([&] { return X().Pixel(332, 624) == 0x20A060; }, 3000)) << modes[i] << std::hex << " " << X().Pixel(332, 624);
    EXPECT_TRUE(WaitFor([&] { return !child.Running(); })) << modes[i];
    held[i] = ProbeDescriptors(log);
  }
  EXPECT_GT(held[0], 0);
  EXPECT_EQ(held[0], held[1]);

  // A program that ends while the display is still being opened ends cleanly.
  for (int i = 0; i < 5; ++i) {
    const int code = std::system((probe + " exit-at-once >" + log + " 2>&1").c_str());
    ASSERT_TRUE(WIFEXITED(code)) << "run " << i << " ended by a signal";
    EXPECT_EQ(WEXITSTATUS(code), 9) << "run " << i;
  }
}
#endif

#ifdef LVX_EXIT_PROBE
TEST_F(DesktopX11Test, MainReturnsWhileAThreadWaitsForMessages) {
  for (int i = 0; i < 5; ++i) {
    const std::string cmd = std::string("DISPLAY=") + X().Display() + " LVX_DISPLAY=x11 " + LVX_EXIT_PROBE;
    const int st = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(st)) << "run " << i << " ended by a signal";
    EXPECT_EQ(WEXITSTATUS(st), 7) << "run " << i;
  }
}
#endif

}  // namespace
}  // namespace lvx
