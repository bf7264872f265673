// A splash steps back for its program's own windows, on a real X server with
// openbox and picom: a GTK 3 dialog the host opens (or activates) while its
// topmost splash shows comes above the splash, and the splash is above again
// (and topmost) once the dialog is gone. Turned off, or for another program's
// window, the splash stays where it is.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/stream.h"
#include "platform/graphics/graphics.h"
#include "platform/window/window_p.h"
#include "splash/lumivex.h"
#include "tests/platform/window/x11/shots.h"
#include "tests/platform/window/x11/xserver.h"

namespace lvx {
namespace {

using x11test::TXServer;

constexpr uint32_t kSplashColor = 0xE09030;
constexpr int kCentreX = TXServer::kWidth / 2, kCentreY = TXServer::kHeight / 2;

// Waits while GTK handles what it was sent.
bool WaitFor(const std::function<bool()>& done, int timeoutMs = 10000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

class StepBackX11Test : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (x11test::SkipRequested()) return;
    FServer = new TXServer();
    if (!FServer->Start() || !FServer->SetRootColor(TXServer::kRootColor) || !FServer->StartWindowManager() ||
        !FServer->StartCompositor())
      return;
    setenv("DISPLAY", FServer->Display().c_str(), 1);
    setenv("LVX_DISPLAY", "x11", 1);
    setenv("GDK_BACKEND", "x11", 1);
    // No accessibility bridge: it would look for a D-Bus session (there is
    // none) and keep what it allocated for the life of the process.
    setenv("NO_AT_BRIDGE", "1", 1);
    FReady = ActiveDisplay() == TDisplayKind::X11 && gtk_init_check(nullptr, nullptr);
  }

  void SetUp() override {
    if (x11test::SkipRequested()) GTEST_SKIP() << "LVX_SKIP_X11_TESTS=1";
    ASSERT_TRUE(FReady) << FServer->Error();
  }

  TXServer& X() { return *FServer; }

  // A topmost, opaque 400 x 300 splash in the middle of the screen, shown.
  TLumivex* ShowSplash(bool stepBack) {
    TMemoryStream png;
    {
      TGPBitmap background(400, 300);
      TGPGraphics g(&background);
      g.Clear(0xFF000000u | kSplashColor);
      EncodePng(background, png);
    }
    png.SetPosition(0);
    TLumivex* s = TLumivex::CreateFrom(png);
    s->SetSplashFormCaption(u"Starting");
    s->SetSplashFormTopMost(true);
    s->SetFadeSpeed(255);
    s->SetStepBackForHostWindows(stepBack);
    s->StartSplash();
    EXPECT_TRUE(WaitFor([&] { return X().Pixel(kCentreX, kCentreY) == kSplashColor; })) << "the splash does not show";
    return s;
  }

  void Close(TLumivex* s) {
    s->CloseSplash(0, true);
    EXPECT_TRUE(WaitFor([&] { return X().FindClient("Starting") == XCB_NONE; }));
  }

  // The host's question, as a GTK 3 program asks it, in the middle of the screen.
  GtkWidget* OpenDialog() {
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_YES_NO,
                                               "Restore the last session?");
    gtk_window_set_title(GTK_WINDOW(dialog), "Restore");
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    gtk_widget_show_all(dialog);
    EXPECT_TRUE(WaitFor([&] { return X().FindClient("Restore") != XCB_NONE; })) << "the dialog does not show";
    return dialog;
  }

  bool SplashAbove() {
    const xcb_window_t w = X().FindClient("Starting");
    const auto state = X().Property32(w, "_NET_WM_STATE");
    return std::find(state.begin(), state.end(), X().Atom("_NET_WM_STATE_ABOVE")) != state.end();
  }

  static inline TXServer* FServer = nullptr;
  static inline bool FReady = false;
  TGraphicsStartup FGraphics;
};

TEST_F(StepBackX11Test, AHostDialogComesAboveTheSplashWhichReturnsWhenItGoes) {
  TLumivex* splash = ShowSplash(true);
  ASSERT_TRUE(SplashAbove());
  GtkWidget* dialog = OpenDialog();
  EXPECT_TRUE(WaitFor([&] { return X().Pixel(kCentreX, kCentreY) != kSplashColor; })) << "the splash covers the dialog";
  EXPECT_FALSE(SplashAbove());
  x11test::SaveShot("stepback-dialog", X().Screenshot(0, 0, TXServer::kWidth, TXServer::kHeight), TXServer::kWidth,
                    TXServer::kHeight);

  gtk_widget_destroy(dialog);
  EXPECT_TRUE(WaitFor([&] { return SplashAbove() && X().Pixel(kCentreX, kCentreY) == kSplashColor; }))
      << "the splash does not come back above";
  Close(splash);
}

// A window that showed before the splash (a main window under a splash shown
// as an About box) stays below it, until the program activates it.
TEST_F(StepBackX11Test, AWindowThatShowedBeforeStaysBelowUntilActivated) {
  GtkWidget* dialog = OpenDialog();
  TLumivex* splash = ShowSplash(true);
  WaitFor([] { return false; }, 300);
  EXPECT_EQ(X().Pixel(kCentreX, kCentreY), kSplashColor);
  EXPECT_TRUE(SplashAbove());
  gtk_window_present_with_time(GTK_WINDOW(dialog), GDK_CURRENT_TIME);
  EXPECT_TRUE(WaitFor([&] { return X().Pixel(kCentreX, kCentreY) != kSplashColor; }))
      << "the activated dialog stays under the splash";
  gtk_widget_destroy(dialog);
  Close(splash);
}

TEST_F(StepBackX11Test, TurnedOffTheSplashStaysAboveTheHostDialog) {
  TLumivex* splash = ShowSplash(false);
  GtkWidget* dialog = OpenDialog();
  // The dialog is mapped and painted behind the splash; nothing moves.
  WaitFor([] { return false; }, 300);
  EXPECT_EQ(X().Pixel(kCentreX, kCentreY), kSplashColor);
  EXPECT_TRUE(SplashAbove());
  gtk_widget_destroy(dialog);
  Close(splash);
}

TEST_F(StepBackX11Test, AnotherProgramsWindowIsNotSteppedBackFor) {
  TLumivex* splash = ShowSplash(true);
  // A window of another client without our process id: the test server's own.
  const xcb_window_t other = xcb_generate_id(X().Conn());
  xcb_create_window(X().Conn(), XCB_COPY_FROM_PARENT, other, X().Root(), kCentreX - 100, kCentreY - 50, 200, 100, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
  const std::string title = "Other";
  xcb_change_property(X().Conn(), XCB_PROP_MODE_REPLACE, other, X().Atom("_NET_WM_NAME"), X().Atom("UTF8_STRING"), 8,
                      static_cast<uint32_t>(title.size()), title.data());
  xcb_map_window(X().Conn(), other);
  X().Sync();
  EXPECT_TRUE(WaitFor([&] { return X().FindClient("Other") != XCB_NONE; }));
  WaitFor([] { return false; }, 300);
  EXPECT_EQ(X().Pixel(kCentreX, kCentreY), kSplashColor);
  EXPECT_TRUE(SplashAbove());
  xcb_destroy_window(X().Conn(), other);
  X().Sync();
  Close(splash);
}

}  // namespace
}  // namespace lvx
