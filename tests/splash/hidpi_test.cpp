// A splash on a monitor with a device scale: the frame and the window at the
// device size, everything the host sees in logical pixels, text drawn at the
// device size (not an enlarged small picture), a picture at twice the size
// used as it is.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "platform/graphics/stream_adapter.h"
#include "splash/splash_internal_p.h"
#include "tests/splash/splash_fixture.h"

namespace lvx::test {
namespace {

// A splash that is never started unless the test starts it (Release() hands
// it over, and it then frees itself); Frame() composes one frame on the calling
// thread and hands back a copy of it. s->... reaches the splash itself.
class TScaledSplash {
 public:
  TScaledSplash(int32_t width, int32_t height, TARGB background) : FSeen(std::make_shared<TSeen>()) {
    auto picture = std::make_unique<TGPBitmap>(width, height);
    {
      TGPGraphics g(picture.get());
      g.Clear(background);
    }
    FSplash = TSplashInternals::Make(std::move(picture));
    FSplash->SetonAfterDraw([seen = FSeen](TLumivex*, TGPGraphics* g) {
      if (seen->After) seen->After(g);
      seen->Last = static_cast<TGPBitmap*>(g->Image())->CloneBitmap();
    });
  }
  ~TScaledSplash() {
    if (FSplash) FSplash->Free();
  }
  TScaledSplash(const TScaledSplash&) = delete;
  TScaledSplash& operator=(const TScaledSplash&) = delete;

  TLumivex* operator->() const { return FSplash; }
  TLumivex* Release() { return std::exchange(FSplash, nullptr); }

  std::unique_ptr<TGPBitmap> Frame() {
    FSplash->TestSpeedDrawSplash();
    if (!FSeen->Last) {
      ADD_FAILURE() << "no frame was composed";
      return std::make_unique<TGPBitmap>(1, 1);
    }
    return std::move(FSeen->Last);
  }
  // Drawing of the test's own after the layers, before the frame is copied.
  std::function<void(TGPGraphics*)>& After() { return FSeen->After; }

 private:
  struct TSeen {
    std::function<void(TGPGraphics*)> After;
    std::unique_ptr<TGPBitmap> Last;
  };
  TLumivex* FSplash = nullptr;
  std::shared_ptr<TSeen> FSeen;
};

TARGB Px(const TGPBitmap& b, int32_t x, int32_t y) {
  TARGB c = 0;
  b.GetPixel(x, y, c);
  return c;
}

// Sets LVX_SCALE for one test and restores what was there.
class TScaleEnv {
 public:
  explicit TScaleEnv(const char* value) {
    SettleTextEngine();
    if (const char* old = std::getenv("LVX_SCALE")) FOld = old, FHad = true;
    if (value)
      setenv("LVX_SCALE", value, 1);
    else
      unsetenv("LVX_SCALE");
  }
  ~TScaleEnv() {
    SettleTextEngine();
    if (FHad)
      setenv("LVX_SCALE", FOld.c_str(), 1);
    else
      unsetenv("LVX_SCALE");
  }

 private:
  std::string FOld;
  bool FHad = false;
};

using HiDpiTest = SplashTest;

TEST_F(HiDpiTest, TheScaleComesFromTheHostElseLvxScaleAndIsClamped) {
  const struct {
    double host;
    const char* env;
    double scale;
    int32_t width;  // of the frame, for a background 10 pixels wide
  } cases[] = {
      {0, nullptr, 1.0, 10},  {0, "2", 2.0, 20},     {0, "1.5", 1.5, 15},   {0, "x", 1.0, 10},
      {0, "-3", 1.0, 10},     {0, "100", 8.0, 80},   {0, "0.1", 0.5, 5},    {3, "2", 3.0, 30},
      {1, "2", 1.0, 10},      {-1, "2", 2.0, 20},    {1.25, nullptr, 1.25, 13}, {20, nullptr, 8.0, 80},
  };
  for (const auto& c : cases) {
    TScaleEnv env(c.env);
    TScaledSplash s(10, 7, 0xFF336699);
    s->SetDeviceScale(c.host);
    auto f = s.Frame();
    EXPECT_EQ(s->FrameScale(), c.scale) << c.host << " / " << (c.env ? c.env : "unset");
    EXPECT_EQ(static_cast<int32_t>(f->GetWidth()), c.width) << c.host << " / " << (c.env ? c.env : "unset");
    EXPECT_EQ(Px(*f, c.width - 1, 0), 0xFF336699u) << "the background reaches the frame's last column";
  }
}

TEST_F(HiDpiTest, BarAndHookDrawingLandOnTheDoubledRectangles) {
  TScaleEnv env(nullptr);
  TScaledSplash s(40, 30, 0xFF000000);
  s->SetDeviceScale(2);
  {
    auto bar = s->ProgressBar();
    bar->BarVisible = true;
    bar->BarBorderVisible = true;
    bar->BarBox = TGPRect{4, 5, 20, 10};
    bar->BarBorderColor = 0xFF00FF00;
    bar->BarDrawOnTime = false;
  }
  s->SetProgressBarPercentSection(100);
  // The hook draws in logical pixels: a 3 x 2 red block at (30, 20).
  s.After() = [](TGPGraphics* g) {
    TGPRect clip;
    g->GetClipBounds(clip);
    EXPECT_EQ(clip.Width, 40) << "the hook's graphics is in logical pixels";
    g->FillRectangle(TGPSolidBrush(0xFFFF0000), TGPRect{30, 20, 3, 2});
  };
  auto f = s.Frame();
  ASSERT_EQ(f->GetWidth(), 80u);
  ASSERT_EQ(f->GetHeight(), 60u);
  // The border's one-pixel outline at logical column 4 covers device columns 8 and 9, nothing else.
  EXPECT_EQ(Px(*f, 7, 20), 0xFF000000u);
  EXPECT_EQ(Px(*f, 8, 20), 0xFF00FF00u);
  EXPECT_EQ(Px(*f, 9, 20), 0xFF00FF00u);
  EXPECT_NE(Px(*f, 10, 20), 0xFF00FF00u);
  // The whole bar (aliased edges) is the 1x bar with every pixel doubled.
  s->SetDeviceScale(1);
  s.After() = nullptr;
  auto one = s.Frame();
  for (int32_t y = 0; y < 60; ++y)
    for (int32_t x = 0; x < 58; ++x) ASSERT_EQ(Px(*f, x, y), Px(*one, x / 2, y / 2)) << x << ", " << y;
  // The hook's block: device (60, 40) to (66, 44), edges exact.
  for (int32_t y = 38; y < 46; ++y)
    for (int32_t x = 58; x < 68; ++x) {
      const bool inside = x >= 60 && x < 66 && y >= 40 && y < 44;
      EXPECT_EQ(Px(*f, x, y), inside ? 0xFFFF0000u : 0xFF000000u) << x << ", " << y;
    }
}

// Alpha of every pixel of a frame.
std::vector<int> Alphas(const TGPBitmap& f) {
  std::vector<int> out;
  for (int32_t y = 0; y < static_cast<int32_t>(f.GetHeight()); ++y)
    for (int32_t x = 0; x < static_cast<int32_t>(f.GetWidth()); ++x) out.push_back(AlphaOf(Px(f, x, y)));
  return out;
}

// Among the painted pixels, the share that is only partly covered: the soft edge.
double EdgeShare(const std::vector<int>& alphas) {
  int painted = 0, partial = 0;
  for (int a : alphas) {
    painted += a > 0;
    partial += a > 0 && a < 255;
  }
  return painted ? double(partial) / painted : 1.0;
}

TEST_F(HiDpiTest, TextIsDrawnAtTheDeviceSizeNotEnlarged) {
  TScaleEnv env(nullptr);
  auto compose = [](double scale) {
    TScaledSplash s(120, 30, 0);
    s->SetDeviceScale(scale);
    TTextItemList* texts = s->TextData();
    auto item = texts->Items(texts->AddNewItem());
    item->SetVisible(true);
    item->SetVisibleShadow(false);
    item->SetText(u"Lumivex Wg");
    item->SetFontName(u"DejaVu Sans");
    item->SetFontSize(12);
    item->SetColor(0xFFFFFFFF);
    item->SetTextBox(TGPRect{4, 4, 110, 22});
    return s.Frame();
  };
  auto one = compose(1);
  auto two = compose(2);
  ASSERT_EQ(two->GetWidth(), 2 * one->GetWidth());
  // The 1x frame enlarged the way the splash enlarges pictures.
  TGPBitmap enlarged(static_cast<int32_t>(two->GetWidth()), static_cast<int32_t>(two->GetHeight()));
  {
    TGPGraphics g(&enlarged);
    g.DrawImage(one.get(), TGPRect{0, 0, 240, 60}, 0, 0, 120, 30, UnitPixel);
  }
  const std::vector<int> a1 = Alphas(*one), a2 = Alphas(*two), up = Alphas(enlarged);
  // About the same ink (four device pixels per logical one)...
  double ink1 = 0, ink2 = 0;
  for (int a : a1) ink1 += a;
  for (int a : a2) ink2 += a;
  EXPECT_NEAR(ink2 / (4 * ink1), 1.0, 0.2);
  // ...with edges as sharp as at 1x, that is half as wide in logical pixels:
  // an enlarged picture has softer edges than its original.
  EXPECT_LT(EdgeShare(a2), 0.8 * EdgeShare(up)) << EdgeShare(a1) << " at 1x";
  // And not a picture whose 2 x 2 blocks repeat one pixel (nearest enlargement).
  int uneven = 0, inked = 0;
  for (int32_t y = 0; y + 1 < 60; y += 2)
    for (int32_t x = 0; x + 1 < 240; x += 2) {
      const int p = a2[y * 240 + x];
      if (p == 0 && a2[y * 240 + x + 1] == 0 && a2[(y + 1) * 240 + x] == 0 && a2[(y + 1) * 240 + x + 1] == 0) continue;
      ++inked;
      uneven += p != a2[y * 240 + x + 1] || p != a2[(y + 1) * 240 + x] || p != a2[(y + 1) * 240 + x + 1];
    }
  EXPECT_GT(uneven, inked / 4);
}

TEST_F(HiDpiTest, ThePictureAtTwiceTheSizeIsUsedAsItIs) {
  TScaleEnv env(nullptr);
  TScaledSplash s(6, 5, 0xFF808080);
  auto picture = std::make_unique<TGPBitmap>(12, 10);
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 12; ++x)
      picture->SetPixel(x, y, 0xFF000000u | static_cast<uint32_t>(x * 20) << 16 | static_cast<uint32_t>(y * 25) << 8);
  // The wrong size is refused and changes nothing.
  EXPECT_FALSE(s->SetBackground2x(std::make_unique<TGPBitmap>(12, 11)));
  EXPECT_EQ(s->Background2x(), nullptr);
  const auto expected = picture->CloneBitmap();
  ASSERT_TRUE(s->SetBackground2x(std::move(picture)));
  s->SetDeviceScale(2);
  auto f = s.Frame();
  ASSERT_EQ(f->GetWidth(), 12u);
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 12; ++x) EXPECT_EQ(Px(*f, x, y), Px(*expected, x, y)) << x << ", " << y;
  // At scale 1 the background itself.
  s->SetDeviceScale(1);
  EXPECT_EQ(Px(*s.Frame(), 3, 3), 0xFF808080u);
}

TEST_F(HiDpiTest, TheTwiceSizePictureBesideTheFileIsFound) {
  TScaleEnv env(nullptr);
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("lvx-hidpi-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto save = [&](int32_t w, int32_t h, const std::string& name) {
    TGPBitmap b(w, h);
    TGPGraphics(&b).Clear(0xFF102030);
    TGUID clsid{};
    ASSERT_GE(GetEncoderClsid(u"image/png", clsid), 0);
    TFileStream f((dir / name).string(), TFileMode::fmCreate);
    TStreamAdapter adapter(f);
    ASSERT_EQ(b.Save(adapter, clsid), TStatus::Ok);
  };
  save(8, 4, "Splash.png");
  save(16, 8, "Splash@2x.png");
  save(8, 4, "Other.png");
  save(15, 8, "Other@2x.png");  // not twice the size: left out
  {
    std::unique_ptr<TLumivex, void (*)(TLumivex*)> s(TLumivex::CreateFrom((dir / "Splash.png").string()),
                                                     [](TLumivex* p) { p->Free(); });
    ASSERT_NE(s->Background2x(), nullptr);
    EXPECT_EQ(s->Background2x()->GetWidth(), 16u);
  }
  {
    std::unique_ptr<TLumivex, void (*)(TLumivex*)> s(TLumivex::CreateFrom((dir / "Other.png").string()),
                                                     [](TLumivex* p) { p->Free(); });
    EXPECT_EQ(s->Background2x(), nullptr);
  }
  std::filesystem::remove_all(dir);
}

TEST_F(HiDpiTest, WindowIsInDevicePixelsAndMouseEventsInLogicalOnes) {
  TScaleEnv env("2");
  Headless().SetScreen(1280, 1024, 1280, 984);
  TLumivex* s = TScaledSplash(100, 50, 0xFF204060).Release();
  std::mutex lock;
  std::vector<TPoint> moves, downs;
  s->SetonMouseMove([&](TLumivex*, TShiftState, int32_t x, int32_t y) {
    std::lock_guard g(lock);
    moves.push_back({x, y});
  });
  s->SetonMouseDown([&](TLumivex*, TMouseButton, TShiftState, int32_t x, int32_t y) {
    std::lock_guard g(lock);
    downs.push_back({x, y});
  });
  s->SetTimerInterval(10);
  s->SetFadeSpeed(255);
  Start(s);
  Tick(10, 2);
  const THeadlessWindowState w = Headless().Window(s->Handle());
  EXPECT_EQ(s->FrameScale(), 2.0);
  EXPECT_EQ(w.rect.Right - w.rect.Left, 200);
  EXPECT_EQ(w.rect.Bottom - w.rect.Top, 100);
  // Centred in device pixels on the full-screen area.
  EXPECT_EQ(w.rect.Left, 640 - 100);
  EXPECT_EQ(w.rect.Top, 492 - 50);
  ASSERT_EQ(w.picture.size(), 200u * 100u * 4u);
  Headless().MovePointer(w.rect.Left + 51, w.rect.Top + 31);
  ASSERT_TRUE(FClock->Settle());
  Headless().Click(w.rect.Left + 199, w.rect.Top + 99);
  ASSERT_TRUE(FClock->Settle());
  {
    std::lock_guard g(lock);
    ASSERT_FALSE(moves.empty());
    EXPECT_EQ(moves.front().X, 25);
    EXPECT_EQ(moves.front().Y, 15);
    ASSERT_EQ(downs.size(), 1u);
    EXPECT_EQ(downs[0].X, 99);
    EXPECT_EQ(downs[0].Y, 49);
  }
  s->CloseSplash(0, true);
  Tick(10, 3);
}

}  // namespace
}  // namespace lvx::test
