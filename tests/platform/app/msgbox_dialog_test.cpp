// The message box's dialog on the headless display: what answers each button
// set gives for keys, a click and the window manager's close, where it is
// placed, and that the default box stays standard error here.

#include "platform/app/msgbox_dialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "platform/graphics/graphics.h"
#include "platform/window/headless.h"
#include "platform/window/window_p.h"

namespace lvx::test {
namespace {

class MessageDialogTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("LVX_DISPLAY", "headless", 1);
    SelectDisplay(TDisplayKind::Headless);
  }
  TGraphicsStartup FGraphics;
};

// The active window once it shows a picture titled caption; null after 10 s.
HWND WaitForBox(const std::u16string& caption) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    HWND w = Headless().ActiveWindow();
    THeadlessWindowState s = Headless().Window(w);
    if (w && s.visible && s.pushes > 0 && s.title == caption) return w;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return nullptr;
}

TEST_F(MessageDialogTest, ButtonsKeysClickAndCloseAnswer) {
  struct TCase {
    uint32_t Flags;
    std::function<void(HWND, const TRect&)> Act;
    int Result;
  };
  auto key = [](int vk) { return [vk](HWND, const TRect&) { Headless().PressKey(vk); }; };
  // The first button: 88 pixels wide, 12 from the right edge when alone, 8
  // pixels before the second otherwise; centred in the 48-pixel bar.
  auto clickFirst = [](int buttons) {
    return [buttons](HWND, const TRect& r) {
      Headless().Click(r.Right - 12 - buttons * 88 - (buttons - 1) * 8 + 44, r.Bottom - 24);
    };
  };
  const TCase cases[] = {
      {MB_OK | MB_ICONWARNING, key(VK_RETURN), IDOK},
      {MB_OK, key(VK_ESCAPE), IDOK},
      {MB_OKCANCEL | MB_ICONERROR, key(VK_ESCAPE), IDCANCEL},
      {MB_OKCANCEL, key(VK_SPACE), IDOK},
      {MB_YESNO | MB_ICONQUESTION, key(VK_RETURN), IDYES},
      {MB_YESNO | MB_ICONQUESTION, key(VK_ESCAPE), IDNO},
      {MB_OK | MB_ICONINFORMATION, clickFirst(1), IDOK},
      {MB_YESNO, clickFirst(2), IDYES},
      {MB_OKCANCEL, [](HWND w, const TRect&) { Headless().SystemClose(w); }, IDCANCEL},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "flags " << c.Flags);
    int result = 0;
    std::thread box([&] { result = DialogMessageBox({u"Unknown format.\r\nStream: Icons", u"Error", c.Flags, {}}); });
    HWND w = WaitForBox(u"Error");
    ASSERT_NE(w, nullptr);
    const THeadlessWindowState s = Headless().Window(w);
    EXPECT_TRUE(s.exStyle & WS_EX_TOPMOST);
    // Centred with its frame on the screen, like a splash.
    EXPECT_LE(std::abs((s.rect.Left + s.rect.Right) - GetSystemMetrics(SM_CXFULLSCREEN)), 1);
    c.Act(w, s.rect);
    box.join();
    EXPECT_EQ(result, c.Result);
    EXPECT_FALSE(IsWindow(w));
  }
}

// Shows the box on a thread of its own, takes what it shows and answers it.
THeadlessWindowState ShowAndAnswer(const TMessageBoxRequest& request) {
  std::thread box([&] { DialogMessageBox(request); });
  HWND w = WaitForBox(request.Caption);
  THeadlessWindowState s;
  if (w) s = Headless().Window(w);
  Headless().PressKey(VK_RETURN);
  box.join();
  return s;
}

// The ink of the box's picture right of the icon and above the button bar:
// the first run of rows with ink is the text, the rest the detail; for each
// its rows, first and last row and darkest channel value.
struct TInk {
  int TextRows = 0, TextTop = -1, TextBottom = -1, TextDarkest = 255;
  int DetailRows = 0, DetailTop = -1, DetailBottom = -1, DetailDarkest = 255;
};
TInk Ink(const THeadlessWindowState& s) {
  const int w = s.rect.Right - s.rect.Left, h = s.rect.Bottom - s.rect.Top;
  TInk ink;
  bool textEnded = false;
  for (int y = 0; y < h - 48; ++y) {
    int darkest = 255;
    for (int x = 66; x < w; ++x)
      for (int c = 0; c < 3; ++c) darkest = std::min<int>(darkest, s.picture[(size_t(y) * w + x) * 4 + c]);
    const bool inked = darkest < 200;
    if (!inked) {
      textEnded = ink.TextRows > 0;
      continue;
    }
    int &rows = textEnded ? ink.DetailRows : ink.TextRows, &top = textEnded ? ink.DetailTop : ink.TextTop,
        &bottom = textEnded ? ink.DetailBottom : ink.TextBottom,
        &dark = textEnded ? ink.DetailDarkest : ink.TextDarkest;
    ++rows;
    if (top < 0) top = y;
    bottom = y;
    dark = std::min(dark, darkest);
  }
  return ink;
}

TEST_F(MessageDialogTest, TheDetailShowsBelowTheTextSmallerGreyAndWrapped) {
  // Both with letters that reach up and down, so that their ink heights compare.
  const std::u16string text = u"Could not save the splash picture";
  const std::string shortDetail = "Icons.dat: No space left on device";
  const std::string longDetail =
      "/home/someone/.local/share/a-program/splash/a-rather-long-folder-name-that-has-to-wrap/Icons.dat: it ends at "
      "offset 4096, 28 bytes before the end of the icon block at offset 3822";
  const THeadlessWindowState plain = ShowAndAnswer({text, u"Error", MB_OK | MB_ICONERROR, {}});
  const THeadlessWindowState one = ShowAndAnswer({text, u"Error", MB_OK | MB_ICONERROR, shortDetail});
  const THeadlessWindowState wrapped = ShowAndAnswer({text, u"Error", MB_OK | MB_ICONERROR, longDetail});
  ASSERT_GT(plain.pushes, 0u);
  ASSERT_GT(one.pushes, 0u);
  ASSERT_GT(wrapped.pushes, 0u);
  auto height = [](const THeadlessWindowState& s) { return s.rect.Bottom - s.rect.Top; };
  auto width = [](const THeadlessWindowState& s) { return s.rect.Right - s.rect.Left; };
  // The text's ink is black; the detail's, below it, is grey and smaller.
  const TInk plainInk = Ink(plain), oneInk = Ink(one), wrappedInk = Ink(wrapped);
  EXPECT_LT(plainInk.TextDarkest, 40);
  EXPECT_EQ(plainInk.DetailRows, 0);
  for (const TInk* ink : {&oneInk, &wrappedInk}) {
    EXPECT_EQ(ink->TextRows, plainInk.TextRows) << "the text looks as without a detail";
    EXPECT_LT(ink->TextDarkest, 40);
    EXPECT_GE(ink->DetailDarkest, 60) << "the detail is grey";
    EXPECT_LT(ink->DetailDarkest, 150);
    EXPECT_GE(ink->DetailTop, ink->TextBottom + 4) << "the detail is below the text";
  }
  EXPECT_GT(oneInk.DetailRows, 5);
  EXPECT_LT(oneInk.DetailBottom - oneInk.DetailTop, oneInk.TextBottom - oneInk.TextTop) << "the detail is smaller";
  EXPECT_GT(height(one), height(plain));
  // A long detail wraps at the box's widest text instead of widening it.
  EXPECT_GE(wrappedInk.DetailBottom - wrappedInk.DetailTop, 2 * (oneInk.DetailBottom - oneInk.DetailTop));
  EXPECT_GT(width(wrapped), width(one));
  EXPECT_LE(width(wrapped), 20 + 32 + 14 + 440 + 20 + 1);
}

TEST_F(MessageDialogTest, TheDefaultBoxIsStandardErrorOnTheHeadlessDisplay) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(MessageBox(u"Unknown format.\r\nStream: Animation", u"Error", MB_OK | MB_ICONWARNING), IDOK);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: Unknown format.\r\nStream: Animation\n");
  EXPECT_EQ(Headless().ActiveWindow(), nullptr);
}

}  // namespace
}  // namespace lvx::test
