// The message box's dialog on the headless display: what answers each button
// set gives for keys, a click and the window manager's close, where it is
// placed, and that the default box stays standard error here.

#include "platform/app/msgbox_dialog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "platform/graphics/graphics.h"
#include "platform/window/headless.h"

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

TEST_F(MessageDialogTest, TheDefaultBoxIsStandardErrorOnTheHeadlessDisplay) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(MessageBox(u"Unknown format.\r\nStream: Animation", u"Error", MB_OK | MB_ICONWARNING), IDOK);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: Unknown format.\r\nStream: Animation\n");
  EXPECT_EQ(Headless().ActiveWindow(), nullptr);
}

}  // namespace
}  // namespace lvx::test
