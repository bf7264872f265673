// The recorder's blend of a picture's pixels over the desktop, held to what
// the headless display itself shows: every colour sample with every alpha
// (those of invalid premultiplied pixels, above their alpha, included), at
// opacities from none to full, over two desktop colours.

#include "platform/app/shown_pixels_p.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/window/headless.h"
#include "platform/window/window_p.h"

namespace lvx::test {
namespace {

// Checks the recorder's row blend against the picture the headless display composes itself. One
// test pushes a square of sample and alpha pairs through a layered window at several opacities and
// desktop colours, then compares the screenshot with ShownPixels row by row. The other compares
// ShownPixels with ShownPixelsOneByOne over short runs, so the first test's reference carries over
// to both.
constexpr int32_t kSide = 256;

intptr_t Proc(HWND h, uint32_t m, uintptr_t w, intptr_t l) { return DefWindowProc(h, m, w, l); }

// Pixel (x, y): samples from x, alpha y.
std::vector<uint8_t> EveryPair() {
  std::vector<uint8_t> p(static_cast<size_t>(kSide) * kSide * 4);
  for (int32_t y = 0; y < kSide; ++y)
    for (int32_t x = 0; x < kSide; ++x) {
      uint8_t* px = p.data() + (static_cast<size_t>(y) * kSide + x) * 4;
      px[0] = static_cast<uint8_t>(x);
      px[1] = static_cast<uint8_t>(255 - x);
      // 7 is odd, so x * 7 modulo 256 still takes each byte value once (x = 37 gives 259, stored
      // as 3), and this channel too meets every alpha.
      px[2] = static_cast<uint8_t>(x * 7);
      px[3] = static_cast<uint8_t>(y);
    }
  return p;
}

TEST(ShownPixelsTest, EveryPixelIsWhatTheDisplayShows) {
  SelectDisplay(TDisplayKind::Headless);
  TWndClass wc;
  wc.className = "lvx-shown-pixels-test";
  wc.wndProc = Proc;
  RegisterClass(wc);
  HWND window =
      CreateWindowEx(WS_EX_LAYERED | WS_EX_TOOLWINDOW, "lvx-shown-pixels-test", u"", WS_POPUP, 0, 0, kSide, kSide);
  ASSERT_NE(window, nullptr);
  const std::vector<uint8_t> picture = EveryPair();
  const TRect screenRect = Headless().ScreenRect();
  const int32_t screenWidth = screenRect.Right - screenRect.Left;
  ASSERT_GE(screenWidth, kSide);
  std::vector<uint8_t> row(static_cast<size_t>(kSide) * 4);
  bool shown = false;
  // The display and ShownPixels must get the same colour, or even a correct blend would differ.
  for (uint32_t desktop : {0x2E3A4Cu, 0xFFFFFFu}) {
    Headless().SetDesktopColor(desktop);
    for (int opacity : {0, 1, 77, 128, 200, 254, 255}) {
      TLayeredSource src{picture.data(), kSide * 4, kSide, kSide};
      TSize size{kSide, kSide};
      ASSERT_TRUE(UpdateLayeredWindow(window, nullptr, &size, src, static_cast<uint8_t>(opacity)));
      // Shown only after the first update, so the window already has a picture; later rounds just
      // replace it.
      if (!shown) ShowWindow(window, SW_SHOWNOACTIVATE);
      shown = true;
      const std::vector<uint8_t> screen = Headless().Screenshot(TPixelOrder::RGBA);
      // Counted anew for each desktop and opacity: a broken blend reports five pixels per pair,
      // not up to 65536.
      int wrong = 0;
      for (int32_t y = 0; y < kSide && wrong < 5; ++y) {
        ShownPixels(picture.data() + static_cast<size_t>(y) * kSide * 4, kSide, static_cast<uint8_t>(opacity), desktop,
                    row.data());
        for (int32_t x = 0; x < kSide && wrong < 5; ++x) {
          // The window sits at 0,0, so its pixel (x, y) is the screen's too, but rows are
          // screenWidth apart, not kSide.
          const uint8_t* want = screen.data() + (static_cast<size_t>(y) * screenWidth + x) * 4;
          const uint8_t* got = row.data() + static_cast<size_t>(x) * 4;
          if (want[0] != got[0] || want[1] != got[1] || want[2] != got[2] || got[3] != 255) {
            ++wrong;
            ADD_FAILURE() << "desktop " << std::hex << desktop << std::dec << ", opacity " << opacity << ", sample "
                          << x << ", alpha " << y << ": shown " << int(want[0]) << "," << int(want[1]) << ","
                          << int(want[2]) << ", blended " << int(got[0]) << "," << int(got[1]) << "," << int(got[2])
                          << "," << int(got[3]);
          }
        }
      }
    }
  }
  DestroyWindow(window);
  // The colour belongs to the shared display and outlives the window.
  Headless().SetDesktopColor(0x204080);
}

TEST(ShownPixelsTest, RowsOfAnyLengthAndPlaceBlendAlike) {
  // Four pixels at a time and the rest one by one: every length and start.
  const std::vector<uint8_t> picture = EveryPair();
  // Row 200 has alpha 200, which with opacity 150 makes a real mix with the desktop.
  const uint8_t* start = picture.data() + (static_cast<size_t>(200) * kSide + 3) * 4;
  for (size_t offset = 0; offset < 4; ++offset)
    for (size_t count = 0; count <= 11; ++count) {
      // The extra pixel of 0xAB is compared as well, so a write past count by one function alone
      // fails the test.
      std::vector<uint8_t> fast(count * 4 + 4, 0xAB), slow(count * 4 + 4, 0xAB);
      ShownPixels(start + offset * 4, count, 150, 0x102030, fast.data());
      ShownPixelsOneByOne(start + offset * 4, count, 150, 0x102030, slow.data());
      EXPECT_EQ(fast, slow) << "offset " << offset << ", count " << count;
    }
}

}  // namespace
}  // namespace lvx::test
