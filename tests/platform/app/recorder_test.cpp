// The recorder's animated PNG, decoded by an independent decoder (Pillow, run
// by apng_frames.py): every frame is what the headless display shows of the
// window at that push, blended over the recording's backdrop, however little
// of it each frame stores.

#include "platform/app/recorder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/codec/codec.h"
#include "platform/core/clock.h"
#include "platform/window/headless.h"
#include "platform/window/window_p.h"

namespace lvx::test {
namespace {

constexpr int32_t kW = 48, kH = 30;
constexpr uint32_t kBackdrop = 0x202830;

intptr_t Proc(HWND h, uint32_t m, uintptr_t w, intptr_t l) { return DefWindowProc(h, m, w, l); }

// A premultiplied picture with opaque, half-transparent and clear parts.
std::vector<uint8_t> Picture(int32_t w, int32_t h, int seed) {
  std::vector<uint8_t> p(static_cast<size_t>(w) * h * 4);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* px = p.data() + (static_cast<size_t>(y) * w + x) * 4;
      const uint8_t a = x < w / 3 ? 255 : x < 2 * w / 3 ? 128 : (x + y) % 5 == 0 ? 0 : 200;
      px[0] = static_cast<uint8_t>((x * 5 + seed) % 256 * a / 255);
      px[1] = static_cast<uint8_t>((y * 7 + seed * 3) % 256 * a / 255);
      px[2] = static_cast<uint8_t>((x * y + seed) % 256 * a / 255);
      px[3] = a;
    }
  return p;
}

// Paints a block of the picture anew (premultiplied, half transparent).
void Paint(std::vector<uint8_t>& p, int32_t w, const TRect& r, uint8_t value) {
  for (int32_t y = r.Top; y < r.Bottom; ++y)
    for (int32_t x = r.Left; x < r.Right; ++x) {
      uint8_t* px = p.data() + (static_cast<size_t>(y) * w + x) * 4;
      px[0] = px[1] = px[2] = value / 2;
      px[3] = 128;
    }
}

class RecorderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { SelectDisplay(TDisplayKind::Headless); }

  void SetUp() override {
    FClock = std::make_shared<TTestClock>(TTestClock::TMode::Manual, 1000);
    FScope = std::make_unique<TClockScope>(FClock);
    Headless().SetDesktopColor(kBackdrop);
    TWndClass wc;
    wc.className = "lvx-recorder-test";
    wc.wndProc = Proc;
    RegisterClass(wc);
    FWindow = CreateWindowEx(WS_EX_LAYERED | WS_EX_TOOLWINDOW, "lvx-recorder-test", u"", WS_POPUP, 0, 0, kW, kH);
    ASSERT_NE(FWindow, nullptr);
    FDir = std::filesystem::temp_directory_path() /
           ("lvx-recorder-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            std::to_string(reinterpret_cast<uintptr_t>(this)));
    std::filesystem::create_directories(FDir);
  }

  void TearDown() override {
    if (FWindow) DestroyWindow(FWindow);
    Headless().SetDesktopColor(0x204080);
    FScope.reset();
    std::error_code ec;
    std::filesystem::remove_all(FDir, ec);
  }

  // Pushes a picture (changed areas as given, none for a whole picture),
  // 20 ms after the last push, and keeps what the display shows of the window
  // when the recorder takes it as a frame.
  void Push(const std::vector<uint8_t>& picture, int32_t w, int32_t h, uint8_t opacity,
            const std::vector<TRect>* changed = nullptr, bool recorded = true) {
    if (FPushes++ > 0) {
      ASSERT_TRUE(FClock->Step(20));
    }
    TLayeredSource src{picture.data(), w * 4, w, h};
    if (changed) {
      src.changed = changed->data();
      src.changedCount = changed->size();
    }
    TSize size{w, h};
    ASSERT_TRUE(UpdateLayeredWindow(FWindow, nullptr, &size, src, opacity));
    if (FPushes == 1) ShowWindow(FWindow, SW_SHOWNOACTIVATE);
    if (!recorded) return;
    const std::vector<uint8_t> screen = Headless().Screenshot(TPixelOrder::RGBA);
    const TRect screenRect = Headless().ScreenRect();
    const int32_t sw = screenRect.Right - screenRect.Left;
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x)
        for (int c = 0; c < 3; ++c) FExpected.push_back(screen[(static_cast<size_t>(y) * sw + x) * 4 + c]);
    FTimes.push_back(Clock().Now());
  }

  // Runs the independent decoder over the recording; "" when every frame
  // matches, otherwise what it says.
  std::string Decode(const TRecorder& recorder) {
    const std::string anim = (FDir / "anim.png").string(), expected = (FDir / "expected.rgb").string();
    EXPECT_TRUE(recorder.WriteApng(anim));
    std::ofstream(expected, std::ios::binary)
        .write(reinterpret_cast<const char*>(FExpected.data()), static_cast<std::streamsize>(FExpected.size()));
    // Each frame shows until the next; the last one for a second.
    std::string durations;
    for (size_t i = 0; i < FTimes.size(); ++i)
      durations += (i ? "," : "") + std::to_string(i + 1 < FTimes.size() ? FTimes[i + 1] - FTimes[i] : 1000);
    const std::string report = (FDir / "report.txt").string();
    const std::string command = std::string(LVX_TEST_PYTHON) + " " + LVX_APNG_FRAMES + " " + anim + " " + expected +
                                " " + std::to_string(kW) + " " + std::to_string(kH) + " " + durations + " >" + report +
                                " 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream in(report);
    std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return status == 0 ? std::string() : "decoder status " + std::to_string(status) + ": " + said;
  }

  std::shared_ptr<TTestClock> FClock;
  std::unique_ptr<TClockScope> FScope;
  HWND FWindow = nullptr;
  std::filesystem::path FDir;
  int FPushes = 0;
  std::vector<uint8_t> FExpected;
  std::vector<uint64_t> FTimes;  // of the recorded pushes
};

TEST_F(RecorderTest, EveryFrameDecodesToWhatTheDisplayShows) {
  TRecorder recorder(kBackdrop);
  recorder.Attach();
  std::vector<uint8_t> p = Picture(kW, kH, 1);
  Push(p, kW, kH, 255);
  // A block changes and says so.
  std::vector<TRect> block{{5, 6, 15, 14}};
  Paint(p, kW, block[0], 90);
  Push(p, kW, kH, 255, &block);
  // Nothing changes: no area at all.
  std::vector<TRect> none;
  Push(p, kW, kH, 255, &none);
  // The opacity changes: every pixel that is not clear changes, whatever
  // the changed areas say.
  std::vector<TRect> small{{0, 0, 2, 2}};
  Push(p, kW, kH, 128, &small);
  // A whole picture that differs in one pixel only.
  p[(static_cast<size_t>(20) * kW + 40) * 4 + 1] ^= 0x20;
  Push(p, kW, kH, 128);
  // Two areas, one partly outside the picture, in opposite corners.
  std::vector<TRect> corners{{-4, -4, 6, 5}, {40, 24, 60, 40}};
  Paint(p, kW, TRect{0, 0, 6, 5}, 200);
  Paint(p, kW, TRect{40, 24, kW, kH}, 30);
  Push(p, kW, kH, 128, &corners);
  // A picture of another size is not recorded (the frame before shows on
  // through its time); the next one of the recorded size shows whole.
  const std::vector<uint8_t> other = Picture(kW / 2, kH / 2, 7);
  Push(other, kW / 2, kH / 2, 255, nullptr, false);
  p = Picture(kW, kH, 3);
  Push(p, kW, kH, 255, &block);
  // Fading out to nothing.
  Push(p, kW, kH, 60, &none);
  Push(p, kW, kH, 0, &none);
  recorder.Detach();

  EXPECT_EQ(recorder.FrameCount(), 9);
  EXPECT_EQ(Decode(recorder), "");

  // The still is the last frame shown at the highest opacity (the seventh),
  // not the faint end of the fade.
  const std::string still = (FDir / "still.png").string();
  ASSERT_TRUE(recorder.WriteLastFramePng(still));
  std::ifstream in(still, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  codec::TDecoded decoded;
  codec::DecodePng(bytes.data(), bytes.size(), codec::TDecodeOptions{}, decoded);
  ASSERT_EQ(decoded.Status, codec::TCodecStatus::Ok);
  ASSERT_EQ(decoded.Pixels.Width(), static_cast<uint32_t>(kW));
  const uint8_t* seventh = FExpected.data() + static_cast<size_t>(6) * kW * kH * 3;
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) {
      const uint32_t argb = decoded.Pixels.Row(static_cast<uint32_t>(y))[x];
      const uint8_t* want = seventh + (static_cast<size_t>(y) * kW + x) * 3;
      ASSERT_EQ(argb, 0xFF000000u | uint32_t(want[0]) << 16 | uint32_t(want[1]) << 8 | want[2])
          << "still at " << x << "," << y;
    }
}

TEST_F(RecorderTest, FramesStoreOnlyWhatChanged) {
  // The same run recorded whole and with only its changes: a block of 4 x 4
  // pixels moving over the picture takes a small part of the whole frames.
  TRecorder recorder(kBackdrop);
  recorder.Attach();
  std::vector<uint8_t> p = Picture(kW, kH, 5);
  Push(p, kW, kH, 255);
  for (int i = 0; i < 10; ++i) {
    std::vector<TRect> block{{2 * i, i, 2 * i + 4, i + 4}};
    Paint(p, kW, block[0], static_cast<uint8_t>(20 * i));
    Push(p, kW, kH, 255, &block);
  }
  recorder.Detach();
  EXPECT_EQ(Decode(recorder), "");
  const auto changesOnly = std::filesystem::file_size(FDir / "anim.png");

  TRecorder whole(kBackdrop);
  std::vector<uint8_t> q = Picture(kW, kH, 5);
  for (int i = 0; i < 11; ++i) {
    if (i > 0) Paint(q, kW, TRect{2 * (i - 1), i - 1, 2 * (i - 1) + 4, i + 3}, static_cast<uint8_t>(20 * (i - 1)));
    // Pictures that differ in every pixel from the one before are stored whole.
    std::vector<uint8_t> shown = q;
    for (size_t k = 0; k < shown.size(); k += 4) shown[k + 3] = static_cast<uint8_t>(255 - i);
    TLayeredSource src{shown.data(), kW * 4, kW, kH};
    whole.AddFrame(FWindow, src, 255, static_cast<uint64_t>(i) * 20);
  }
  ASSERT_TRUE(whole.WriteApng((FDir / "whole.png").string()));
  EXPECT_LT(changesOnly * 3, std::filesystem::file_size(FDir / "whole.png"));
}

}  // namespace
}  // namespace lvx::test
