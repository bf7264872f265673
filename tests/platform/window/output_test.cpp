// Layered output, cursors and the shell, on the headless display.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/codec/pixels.h"
#include "platform/core/stream.h"
#include "platform/window/pixel_scale_p.h"
#include "platform/window/cursor_file_p.h"
#include "tests/platform/window/window_fixture.h"

namespace lvx::test {
namespace {

struct TPixel {
  uint8_t b, g, r, a;  // premultiplied
};

// What a premultiplied pixel at this opacity shows over an opaque colour, exactly.
double Over(uint8_t src, uint8_t srcAlpha, uint8_t opacity, uint8_t dst) {
  const double o = opacity / 255.0;
  return src * o + dst * (1.0 - srcAlpha / 255.0 * o);
}

TEST_F(WindowTest, LayeredWindowShowsItsPictureTimesTheOpacity) {
  Headless().SetScreen(64, 64, 64, 60);
  const std::vector<TPixel> picture = {
      {0, 0, 255, 255},     // opaque red
      {0, 128, 0, 128},     // half-transparent green
      {0, 0, 0, 0},         // transparent
      {64, 64, 64, 64},     // white at a quarter
  };
  HWND w = Make("TestPlain", 0, 0, 0, 2, 2, false);
  TLayeredSource src{reinterpret_cast<const uint8_t*>(picture.data()), 8, 2, 2};
  TPoint at{10, 20};
  TSize size{2, 2};
  EXPECT_FALSE(UpdateLayeredWindow(w, &at, &size, src, 128));  // not layered yet

  struct THooked {
    HWND hwnd;
    uint8_t opacity;
    TPoint pos;
    uint64_t time;
    std::vector<uint8_t> bytes;
  };
  std::vector<THooked> hooked;
  Headless().SetPushHook([&](HWND h, const TLayeredSource& p, uint8_t op, TPoint pos, uint64_t t) {
    hooked.push_back({h, op, pos, t, std::vector<uint8_t>(p.bgra, p.bgra + p.stride * p.height)});
  });
  SetWindowLongPtr(w, GWL_EXSTYLE, WS_EX_LAYERED);
  ASSERT_TRUE(UpdateLayeredWindow(w, &at, &size, src, 128));
  ASSERT_EQ(hooked.size(), 1u);
  EXPECT_EQ(hooked[0].hwnd, w);
  EXPECT_EQ(hooked[0].opacity, 128);
  EXPECT_EQ(hooked[0].pos.X, 10);
  EXPECT_EQ(hooked[0].pos.Y, 20);
  EXPECT_EQ(hooked[0].time, FClock->Now());
  EXPECT_EQ(hooked[0].bytes, std::vector<uint8_t>(src.bgra, src.bgra + 16));
  TRect r;
  GetWindowRect(w, r);
  EXPECT_EQ(r.Left, 10);
  EXPECT_EQ(r.Bottom, 22);

  const uint8_t desk[3] = {0x80, 0x40, 0x20};  // B, G, R of 0x204080
  auto shot = Headless().Screenshot();
  const size_t stride = 64 * 4;
  EXPECT_EQ(shot[20 * stride + 10 * 4 + 2], desk[2]) << "a hidden window shows nothing";

  ShowWindow(w, SW_SHOW);
  shot = Headless().Screenshot();
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const uint8_t* px = &shot[(20 + i / 2) * stride + (10 + i % 2) * 4];
    const TPixel& s = picture[i];
    EXPECT_NEAR(px[0], Over(s.b, s.a, 128, desk[0]), 1.0);
    EXPECT_NEAR(px[1], Over(s.g, s.a, 128, desk[1]), 1.0);
    EXPECT_NEAR(px[2], Over(s.r, s.a, 128, desk[2]), 1.0);
    EXPECT_EQ(px[3], 255);
  }
  const auto rgba = Headless().Screenshot(TPixelOrder::RGBA);
  EXPECT_EQ(rgba[20 * stride + 10 * 4 + 0], shot[20 * stride + 10 * 4 + 2]);

  const THeadlessWindowState st = Headless().Window(w);
  EXPECT_TRUE(st.layered);
  EXPECT_EQ(st.opacity, 128);
  EXPECT_EQ(st.pushes, 1u);
  EXPECT_EQ(st.picture, hooked[0].bytes);
}

// The display reuses its picture buffer from push to push: every push must show
// exactly its own pixels, whatever size and row padding came before.
// Every form of the opacity scaling (byte by byte, SSE2, AVX2, AVX-512: each
// the processor has) gives every byte at every opacity exactly what the
// byte-by-byte rule gives, with tails of every length below a vector; past
// 64 KB, into a buffer aligned to a cache line, the widest form streams its
// stores, so one length is beyond that.
TEST(ScaleBytesTest, EveryFormScalesEveryByteAtEveryOpacityExactly) {
  constexpr size_t kBig = 64 * 1024 + 63;
  std::vector<uint8_t> source(kBig), want(kBig), room(kBig + 64);
  uint8_t* scaled = room.data() + (64 - reinterpret_cast<uintptr_t>(room.data()) % 64) % 64;
  for (size_t i = 0; i < kBig; ++i) source[i] = static_cast<uint8_t>(i * 7);
  for (int form = 0; form <= 3; ++form) {
    window_internal::SetWidestScaleForm(form);
    for (int a = 0; a < 256; ++a)
      for (size_t n : {size_t{1}, size_t{15}, size_t{64}, size_t{256 + 63}, kBig}) {
        for (size_t i = 0; i < kBig; ++i)
          want[i] = i < n ? static_cast<uint8_t>(codec::MulDiv255(source[i], uint32_t(a))) : 0xA5;
        std::fill(scaled, scaled + kBig, 0xA5);
        ScaleBytes(scaled, source.data(), n, static_cast<uint8_t>(a));
        const auto diff = std::mismatch(want.begin(), want.end(), scaled).first - want.begin();
        ASSERT_EQ(diff, static_cast<ptrdiff_t>(kBig)) << "form " << form << ", opacity " << a << ", length " << n;
      }
  }
  window_internal::SetWidestScaleForm(3);
}

TEST_F(WindowTest, EachPushShowsExactlyItsOwnPicture) {
  Headless().SetScreen(64, 64, 64, 60);
  struct TPush {
    int32_t width, height, stride, shownWidth, shownHeight;  // stride in pixels
    uint8_t opacity;
  };
  const TPush pushes[] = {
      {5, 4, 5, 5, 4, 255},  // packed
      {5, 4, 5, 5, 4, 90},   // the same size again, another opacity
      {5, 4, 7, 5, 4, 255},  // padded rows
      {9, 6, 9, 9, 6, 200},  // larger
      {9, 6, 9, 3, 2, 255},  // a part of the source, smaller than before
      {4, 4, 4, 4, 4, 255},
  };
  HWND w = Make("TestPlain", WS_EX_LAYERED, 0, 0, 9, 6);
  std::vector<uint8_t> hooked;
  Headless().SetPushHook([&](HWND, const TLayeredSource& p, uint8_t, TPoint, uint64_t) {
    EXPECT_EQ(p.stride, p.width * 4);
    hooked.assign(p.bgra, p.bgra + static_cast<size_t>(p.stride) * p.height);
  });
  uint8_t seed = 1;
  for (const TPush& push : pushes) {
    SCOPED_TRACE(::testing::Message() << push.width << "x" << push.height << " stride " << push.stride << " shown "
                                      << push.shownWidth << "x" << push.shownHeight);
    std::vector<uint8_t> source(static_cast<size_t>(push.stride) * push.height * 4);
    for (size_t i = 0; i < source.size(); i += 4) {
      // Premultiplied: no colour byte above the alpha byte.
      const uint8_t a = seed += 37;
      for (int c = 0; c < 3; ++c) source[i + c] = static_cast<uint8_t>((seed * (c + 3)) % (a + 1));
      source[i + 3] = a;
    }
    std::vector<uint8_t> want;
    for (int32_t y = 0; y < push.shownHeight; ++y) {
      const uint8_t* row = source.data() + static_cast<size_t>(y) * push.stride * 4;
      want.insert(want.end(), row, row + push.shownWidth * 4);
    }
    TLayeredSource src{source.data(), push.stride * 4, push.width, push.height};
    TSize size{push.shownWidth, push.shownHeight};
    TPoint at{3, 2};
    ASSERT_TRUE(UpdateLayeredWindow(w, &at, &size, src, push.opacity));
    std::fill(source.begin(), source.end(), 0);  // the display must keep its own copy
    EXPECT_EQ(hooked, want);
    const THeadlessWindowState st = Headless().Window(w);
    EXPECT_EQ(st.picture, want);
    EXPECT_EQ(st.opacity, push.opacity);
    EXPECT_EQ(st.rect.Right - st.rect.Left, push.shownWidth);
    // The screen shows the new picture, and nothing of a larger one before it.
    const auto shot = Headless().Screenshot();
    const auto shown = [&](int32_t x, int32_t y) { return &shot[static_cast<size_t>(y) * 64 * 4 + x * 4]; };
    const uint8_t* last = &want[want.size() - 4];
    const uint8_t* px = shown(3 + push.shownWidth - 1, 2 + push.shownHeight - 1);
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(px[c], Over(last[c], last[3], push.opacity, c == 0 ? 0x80 : c == 1 ? 0x40 : 0x20), 1.0);
    EXPECT_EQ(shown(3 + push.shownWidth, 2)[0], 0x80) << "right of the picture";
    EXPECT_EQ(shown(3, 2 + push.shownHeight)[0], 0x80) << "below the picture";
  }
}

TEST_F(WindowTest, TopmostWindowsStayAboveOthers) {
  const uint32_t blue = 0xFF0000FF, red = 0xFFFF0000;  // B,G,R,A bytes read as little-endian words
  auto push = [](HWND w, uint32_t px) {
    std::vector<uint32_t> pic(4, px);
    SetWindowLongPtr(w, GWL_EXSTYLE, GetWindowLongPtr(w, GWL_EXSTYLE) | WS_EX_LAYERED);
    TLayeredSource src{reinterpret_cast<const uint8_t*>(pic.data()), 8, 2, 2};
    ASSERT_TRUE(UpdateLayeredWindow(w, nullptr, nullptr, src, 255));
  };
  Headless().SetScreen(64, 64, 64, 60);
  HWND top = Make("TestPlain", WS_EX_TOPMOST, 5, 5, 2, 2);
  push(top, blue);
  HWND normal = Make("TestPlain", 0, 5, 5, 2, 2);
  push(normal, red);
  SetForegroundWindow(normal);
  const auto shot = Headless().Screenshot();
  const uint8_t* px = &shot[5 * 64 * 4 + 5 * 4];
  EXPECT_EQ(px[0], 0xFF);  // blue of the topmost window
  EXPECT_EQ(px[2], 0x00);
  Headless().MovePointer(5, 5);
  EXPECT_EQ(Headless().WindowAtPointer(), top);
}

std::vector<uint8_t> AniBytes(int frames, int side) {
  std::vector<TCursorFrame> f;
  for (int i = 0; i < frames; ++i)
    f.push_back(TCursorFrame{side, side, 0, 0, std::vector<uint32_t>(size_t(side) * side, 0xFF102030u + i)});
  TMemoryStream s;
  WriteAniFile(f, 1, 2, 6, s);
  return s.Bytes();
}

std::string WriteTemp(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::string path = ::testing::TempDir() + name;
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return path;
}

TEST_F(WindowTest, CursorHandlesFitSixteenSignedBits) {
  const HCURSOR arrow = LoadCursor(IDC_ARROW);
  const HCURSOR hand = LoadCursor(IDC_HAND);
  const HCURSOR wait = LoadCursor(IDC_WAIT);
  EXPECT_EQ(LoadCursor(IDC_ARROW), arrow);
  EXPECT_EQ(LoadCursor(12345), 0);
  const std::string path = WriteTemp("cursor.ani", AniBytes(3, 8));
  const HCURSOR loaded = LoadCursorFromFile(path, 48, 48);
  for (HCURSOR h : {arrow, hand, wait, loaded}) {
    EXPECT_GT(h, 0);
    EXPECT_EQ(static_cast<HCURSOR>(static_cast<int16_t>(h)), h);  // stored as int16 and sign-extended back
  }
  EXPECT_NE(arrow, hand);
  EXPECT_NE(loaded, arrow);
  EXPECT_EQ(LoadCursorFromFile(WriteTemp("garbage.ani", {'R', 'I', 'F', 'F', 1, 2}), 32, 32), 0);
  EXPECT_EQ(LoadCursorFromFile(::testing::TempDir() + "missing.ani", 32, 32), 0);

  // The procedure sets the cursor at each cursor-setting message; 0 hides the pointer.
  Make("TestPlain", 0, 100, 100, 50, 50);
  int step = 0;
  for (HCURSOR want : {loaded, HCURSOR{0}, hand}) {
    CursorToSet() = want;
    Headless().MovePointer(110 + step++, 120);
    Pump();
    EXPECT_EQ(Headless().CursorAtPointer(), want);
  }
  Headless().MovePointer(1000, 1000);
  EXPECT_EQ(Headless().CursorAtPointer(), arrow);  // over the desktop

  EXPECT_FALSE(DestroyCursor(arrow));
  EXPECT_TRUE(DestroyCursor(loaded));
  EXPECT_FALSE(DestroyCursor(loaded));
}

TEST_F(WindowTest, ShellOpenPassesTheAddressAsOneArgumentWithoutAShell) {
  std::vector<std::string> opened;
  Headless().SetShellHook([&](const std::string& url) {
    opened.push_back(url);
    return true;
  });
  EXPECT_TRUE(ShellOpen("mailto:someone@example.org?subject=Lumivex"));
  EXPECT_EQ(opened, std::vector<std::string>{"mailto:someone@example.org?subject=Lumivex"});
  Headless().SetShellHook(nullptr);

  // A stand-in xdg-open on PATH records its arguments.
  const std::string dir = ::testing::TempDir() + "shellbin";
  mkdir(dir.c_str(), 0755);
  const std::string out = dir + "/args";
  unlink(out.c_str());
  {
    std::ofstream script(dir + "/xdg-open");
    script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " << out << ".tmp\nmv " << out << ".tmp "
           << out << "\n";
  }
  chmod((dir + "/xdg-open").c_str(), 0755);
  const std::string oldPath = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", (dir + ":" + oldPath).c_str(), 1);
  const std::string hostile = "http://example.org/?a=1;touch $HOME/x`id` && echo|cat";
  const bool started = ShellOpen(hostile);
  EXPECT_FALSE(ShellOpen("--help"));
  setenv("PATH", oldPath.c_str(), 1);
  ASSERT_TRUE(started);
  std::string got;
  for (int i = 0; i < 500 && got.empty(); ++i) {
    std::ifstream in(out);
    std::stringstream ss;
    ss << in.rdbuf();
    got = ss.str();
    if (got.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(got, hostile + "\n");
}

}  // namespace
}  // namespace lvx::test
