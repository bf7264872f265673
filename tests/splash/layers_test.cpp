// The splash's layers: progress bar, progress icons, wait mode, texts and
// animations, checked on the pixels of composed frames.
//
// Most tests compose frames on the test thread (TestSpeedDrawSplash) and let
// time pass with the tick on the manual test clock; the stress test at the end
// runs a real splash thread on the headless display.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "splash/splash_internal_p.h"
#include "splash/splash_p.h"
#include "tests/splash/splash_fixture.h"

namespace lvx::test {
namespace {

// A splash that is never started: each Frame() composes one frame on the calling
// thread and hands it back; Tick() runs the timer tick, which keeps the section
// clock, on the test clock. S->... reaches the splash itself.
class TLayerSplash {
 public:
  TLayerSplash() = default;
  TLayerSplash(int32_t width, int32_t height)
      : FSplash(TSplashInternals::Make(std::make_unique<TGPBitmap>(width, height))), FSeen(std::make_shared<TSeen>()) {
    FSplash->SetonAfterDraw([seen = FSeen](TLumivex*, TGPGraphics* g) {
      g->GetClipBounds(seen->ClipAfterLayers);
      seen->Last = static_cast<TGPBitmap*>(g->Image())->CloneBitmap();
    });
  }

  TLumivex* operator->() const { return FSplash.get(); }
  void reset() { FSplash.reset(); }

  std::unique_ptr<TGPBitmap> Frame() {
    FSplash->TestSpeedDrawSplash();
    if (!FSeen->Last) {
      ADD_FAILURE() << "no frame was composed";
      return std::make_unique<TGPBitmap>(1, 1);
    }
    return std::move(FSeen->Last);
  }
  void Tick() { TSplashInternals::Tick(*FSplash); }
  TGPBitmap& BackgroundBitmap() { return TSplashInternals::Background(*FSplash); }
  const std::vector<std::unique_ptr<TAnimationFrames>>& Animations() const {
    return TSplashInternals::Animations(*FSplash);
  }
  const std::vector<TIconInfo>& IconSlots() const { return TSplashInternals::IconSlots(*FSplash); }
  const TGPRect& ClipAfterLayers() const { return FSeen->ClipAfterLayers; }

 private:
  struct TFreeSplash {
    void operator()(TLumivex* s) const { s->Free(); }
  };
  // What the after-draw hook saw of the last frame.
  struct TSeen {
    TGPRect ClipAfterLayers{};
    std::unique_ptr<TGPBitmap> Last;
  };
  std::unique_ptr<TLumivex, TFreeSplash> FSplash;
  std::shared_ptr<TSeen> FSeen;
};

constexpr int32_t kWidth = 200, kHeight = 60;
constexpr TARGB kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kGrey = 0xFF808080;

std::unique_ptr<TGPBitmap> Picture(int32_t width, int32_t height, TARGB color) {
  auto b = std::make_unique<TGPBitmap>(width, height);
  TGPGraphics g(b.get());
  g.Clear(color);
  return b;
}

TARGB Px(const TGPBitmap& b, int32_t x, int32_t y) {
  TARGB c = 0;
  b.GetPixel(x, y, c);
  return c;
}

// The painted columns of row y as [first, end); {0, 0} when none. A hole in the
// run fails the test.
std::pair<int32_t, int32_t> PaintedRun(const TGPBitmap& b, int32_t y) {
  int32_t first = -1, last = -1, painted = 0;
  for (int32_t x = 0; x < static_cast<int32_t>(b.GetWidth()); ++x) {
    if (AlphaOf(Px(b, x, y)) == 0) continue;
    if (first < 0) first = x;
    last = x;
    ++painted;
  }
  if (first < 0) return {0, 0};
  EXPECT_EQ(painted, last + 1 - first) << "row " << y << " has holes";
  return {first, last + 1};
}

bool Blank(const TGPBitmap& b) {
  for (int32_t y = 0; y < static_cast<int32_t>(b.GetHeight()); ++y)
    for (int32_t x = 0; x < static_cast<int32_t>(b.GetWidth()); ++x)
      if (AlphaOf(Px(b, x, y)) != 0) return false;
  return true;
}

// Whether `later` shows `earlier` moved dx pixels to the right inside area. The
// rasteriser's edge coverage may differ by a few levels between two positions of
// one line; a stripe that is not where it should be differs by far more.
::testing::AssertionResult ShiftedBy(const TGPBitmap& later, const TGPBitmap& earlier, int32_t dx,
                                     const TGPRect& area) {
  constexpr int kTolerance = 8;
  for (int32_t y = area.Y; y < area.Y + area.Height; ++y) {
    for (int32_t x = area.X + dx; x < area.X + area.Width; ++x) {
      // Compared premultiplied: the colour of an almost transparent pixel means little.
      const TARGB a = Px(later, x, y), b = Px(earlier, x - dx, y);
      for (int shift : {0, 8, 16, 24}) {
        const int ca = ((a >> shift) & 0xFF) * (shift == 24 ? 255 : AlphaOf(a)) / 255;
        const int cb = ((b >> shift) & 0xFF) * (shift == 24 ? 255 : AlphaOf(b)) / 255;
        if (std::abs(ca - cb) > kTolerance)
          return ::testing::AssertionFailure() << "differs at (" << x << ", " << y << ") for a shift of " << dx << ": "
                                               << std::hex << a << " against " << b;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

class LayersTest : public SplashTest {
 protected:
  void SetUp() override {
    SplashTest::SetUp();
    S = TLayerSplash(kWidth, kHeight);
    S.Tick();  // the first tick starts the splash's clock
  }
  void TearDown() override {
    S.reset();
    SplashTest::TearDown();
  }

  // Lets ms pass on the section clock, then composes a frame that sees them.
  std::unique_ptr<TGPBitmap> After(uint64_t ms) {
    FClock->Advance(ms);
    S.Tick();
    return S.Frame();
  }

  // A visible bar at (10, 10, 130, height) in five timed sections of 1 s.
  void FiveSectionBar(bool border, int32_t height = 12) {
    {
      auto bar = S->ProgressBar();
      bar->BarVisible = true;
      bar->BarBorderVisible = border;
      bar->BarBox = TGPRect{10, 10, 130, height};
      bar->BarColor = kGrey;
      bar->BarBorderColor = 0xFFFFFFFF;
    }
    S->SetProgressBarSectionsCount(5);
    S->SetLoadingSectionTime(1000);
  }

  // Icons of the given widths, 10 px high, each its own colour.
  void IconsOfWidths(const std::vector<int32_t>& widths) {
    auto list = TImagesList::Create();
    for (size_t i = 0; i < widths.size(); ++i) list->Add(Picture(widths[i], 10, IconColor(i)));
    S->SetIcons(std::move(list));
  }
  static TARGB IconColor(size_t i) { return MakeARGB(255, static_cast<uint8_t>(40 + 50 * i), 0, 200); }

  TLayerSplash S;
};

// ---------------------------------------------------------------- progress bar

TEST_F(LayersTest, TimedFillOfFiveSectionsOver130PxBox) {
  FiveSectionBar(false);
  S->SetProgressBarCurrentSection(1);
  const int32_t row = 15;
  EXPECT_EQ(PaintedRun(*After(500), row), std::make_pair(10, 23));
  EXPECT_DOUBLE_EQ(S->ProgressBarPercentSection(), 50.0);
  EXPECT_EQ(PaintedRun(*After(500), row), std::make_pair(10, 36));
  EXPECT_EQ(PaintedRun(*After(500), row), std::make_pair(10, 36)) << "the fill stops at the section's end";
  EXPECT_DOUBLE_EQ(S->ProgressBarPercentSection(), 100.0);
  EXPECT_DOUBLE_EQ(S->ProgressBarPercentFull(), 20.0);

  S->IncCurrentSection();
  EXPECT_EQ(PaintedRun(*After(500), row), std::make_pair(10, 49));
  EXPECT_EQ(PaintedRun(*After(500), row), std::make_pair(10, 62));
  EXPECT_DOUBLE_EQ(S->ProgressBarPercentSection(), 100.0);
  EXPECT_DOUBLE_EQ(S->ProgressBarPercentFull(), 40.0);
}

TEST_F(LayersTest, FillsWithBorderSpanExactPixelsInTheirSectionColours) {
  FiveSectionBar(true);
  const TARGB colors[5] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF};
  for (int32_t k = 1; k <= 5; ++k) {
    S->SetProgressBarCurrentSection(k);
    S->SetProgressBarSectionColor(colors[k - 1]);
  }
  auto f = After(1000);  // the last section is full
  // Border: the outline of (10, 10, 130, 12) covers columns 10 and 140, rows 10 and 22.
  for (auto [x, y] : {std::pair{10, 10}, {140, 10}, {10, 22}, {140, 22}, {75, 10}, {75, 22}, {10, 16}, {140, 16}})
    EXPECT_EQ(Px(*f, x, y), 0xFFFFFFFFu) << x << ", " << y;
  // One clear pixel between border and fill on all four sides.
  EXPECT_EQ(Px(*f, 11, 16), 0u);
  EXPECT_EQ(Px(*f, 139, 16), 0u);
  EXPECT_EQ(Px(*f, 75, 11), 0u);
  EXPECT_EQ(Px(*f, 75, 21), 0u);
  for (int32_t y : {12, 20}) EXPECT_EQ(Px(*f, 75, y), colors[2]) << "fill row " << y;
  // Section k fills [X + (k-1)*26 + 2, X + k*26 + 2); the last one ends at X + W - 1.
  for (int32_t k = 1; k <= 5; ++k) {
    const int32_t first = 10 + (k - 1) * 26 + 2, last = k == 5 ? 138 : 10 + k * 26 + 1;
    EXPECT_EQ(Px(*f, first, 16), colors[k - 1]) << "section " << k;
    EXPECT_EQ(Px(*f, last, 16), colors[k - 1]) << "section " << k;
  }
}

TEST_F(LayersTest, BorderIsDrawnOncePerSectionDraw) {
  FiveSectionBar(true);
  S->ProgressBar()->BarBorderColor = 0x80FFFFFF;
  // Over a transparent frame n strokes of alpha a give 1 - (1 - a)^n.
  const struct {
    int32_t section;
    bool wait;
    int alpha;
  } cases[] = {{1, false, 128}, {2, false, 192}, {3, false, 224}, {1, true, 0}, {3, true, 192}};
  for (const auto& c : cases) {
    S->SetProgressBarCurrentSection(c.section);
    if (c.wait) S->WaitModeStart(0);
    auto f = S.Frame();
    EXPECT_NEAR(AlphaOf(Px(*f, 75, 10)), c.alpha, 2) << "section " << c.section << (c.wait ? " waiting" : "");
    if (c.wait) S->WaitModeEnd();
  }
}

TEST_F(LayersTest, SectionSettersClampAndRestartTheFill) {
  FiveSectionBar(false);
  const struct { int32_t written, read; } sections[] = {{0, 1}, {-7, 1}, {3, 3}, {9, 5}};
  for (const auto& c : sections) {
    After(700);
    S->SetProgressBarCurrentSection(c.written);
    EXPECT_EQ(S->ProgressBarCurrentSection(), c.read);
    // The timed fill starts again from the section's left edge.
    const int32_t left = 10 + (c.read - 1) * 26;
    EXPECT_EQ(PaintedRun(*S.Frame(), 15), std::make_pair(c.read == 1 ? 0 : 10, c.read == 1 ? 0 : left));
  }

  // Colours belong to the current section; a new count forgets them.
  S->SetProgressBarCurrentSection(2);
  S->SetProgressBarSectionColor(kRed);
  EXPECT_EQ(S->ProgressBarSectionColor(), kRed);
  S->SetProgressBarSectionsCount(5);
  EXPECT_EQ(S->ProgressBarCurrentSection(), 1);
  for (int32_t k = 1; k <= 5; ++k) {
    S->SetProgressBarCurrentSection(k);
    EXPECT_EQ(S->ProgressBarSectionColor(), kGrey) << "section " << k;
  }

  // A new count also starts section 1 at the bar's left edge again.
  S->SetProgressBarSectionsCount(5);
  EXPECT_EQ(PaintedRun(*After(500), 15), std::make_pair(10, 23));

  for (auto [written, read] : {std::pair{0, 1}, {-3, 1}, {std::numeric_limits<int32_t>::max(), 1 << 20}}) {
    S->SetProgressBarSectionsCount(written);
    EXPECT_EQ(S->ProgressBarSectionsCount(), read);
  }
}

TEST(ColorToAlphaARGBTest, PutsTheAlphaOverTheColourReferencesRGB) {
  // A colour reference keeps red in its low byte; its top byte is ignored.
  EXPECT_EQ(ColorToAlphaARGB(0x00332211, 0x80), 0x80112233u);
  EXPECT_EQ(ColorToAlphaARGB(0xFF0000FF, 0x00), 0x00FF0000u);
  EXPECT_EQ(ColorToAlphaARGB(0x00FFFFFF, 0xFF), 0xFFFFFFFFu);
}

TEST_F(LayersTest, IncCurrentSectionInTheLastSectionRestartsItsFill) {
  FiveSectionBar(false);
  S->SetProgressBarCurrentSection(5);
  // The last section stops 3 px short of the box's end.
  EXPECT_EQ(PaintedRun(*After(1000), 15), std::make_pair(10, 137));
  S->IncCurrentSection();
  EXPECT_EQ(S->ProgressBarCurrentSection(), 5);
  EXPECT_EQ(PaintedRun(*S.Frame(), 15), std::make_pair(10, 114));
  EXPECT_EQ(PaintedRun(*After(500), 15), std::make_pair(10, 124));
}

TEST_F(LayersTest, PartsBecomeTheShareOfTheTotal) {
  const struct {
    int32_t total, parts, storedParts;
    double percent;
  } cases[] = {
      {100, 40, 40, 40.0},    {200, 50, 50, 25.0}, {200, 300, 200, 100.0},
      {250, 125, 125, 50.0},  {50, 25, 25, 50.0},  {137, 100, 100, 100.0 * 100 / 137},
      {137, 137, 137, 100.0}, {0, 5, 0, 0.0},      {-10, 5, -10, 0.0},
      {100, -20, -20, -20.0},
  };
  for (const auto& c : cases) {
    S->SetProgressBarTotalParts(c.total);
    EXPECT_EQ(S->ProgressBarPercentSection(), 0.0) << "a new total starts again at 0 parts";
    S->SetProgressBarPartComplite(c.parts);
    EXPECT_EQ(S->ProgressBarPartComplite(), c.storedParts) << c.parts << " of " << c.total;
    EXPECT_DOUBLE_EQ(S->ProgressBarPercentSection(), c.percent) << c.parts << " of " << c.total;
  }
  S->SetProgressBarPercentSection(150);
  EXPECT_EQ(S->ProgressBarPercentSection(), 100.0);
  S->SetProgressBarPercentSection(-5);
  EXPECT_EQ(S->ProgressBarPercentSection(), -5.0);
}

TEST_F(LayersTest, PercentageModeFillsTheReportedShare) {
  FiveSectionBar(false);
  S->ProgressBar()->BarDrawOnTime = false;
  S->SetProgressBarCurrentSection(2);
  S->SetProgressBarTotalParts(200);
  S->SetProgressBarPartComplite(100);
  auto f = After(5000);  // time plays no part
  EXPECT_EQ(PaintedRun(*f, 15), std::make_pair(10, 49));
  EXPECT_DOUBLE_EQ(S->ProgressBarPercentSection(), 50.0);
  EXPECT_DOUBLE_EQ(S->ProgressBarPercentFull(), 30.0);
}

TEST_F(LayersTest, SectionsNarrowerThanAPixelDrawNothing) {
  FiveSectionBar(true);
  S->ProgressBar()->BarBox = TGPRect{10, 10, 3, 12};
  S->SetProgressBarSectionsCount(5);
  S->SetProgressBarCurrentSection(3);
  EXPECT_TRUE(Blank(*After(1000)));
  EXPECT_EQ(S->ProgressBarPercentSection(), 0.0);
  EXPECT_EQ(S->ProgressBarPercentFull(), 0.0);
  S->WaitModeStart(0);
  EXPECT_TRUE(Blank(*S.Frame()));
}

// ---------------------------------------------------------------- progress icons

TEST_F(LayersTest, IconsLineUpFromTheLeftEdge) {
  const struct {
    int32_t left, step, space;
    std::vector<int32_t> widths, lefts;
  } cases[] = {
      {23, 25, 2, {20, 20, 20, 20, 20}, {23, 50, 77, 104, 131}},
      {0, 0, 0, {16, 24, 32}, {0, 16, 40}},
  };
  for (const auto& c : cases) {
    IconsOfWidths(c.widths);
    S->SetIconPosLeft(c.left);
    S->SetIconStep(c.step);
    S->SetIconSpace(c.space);
    S->SetIconPosTop(5);
    for (size_t i = 0; i < c.widths.size(); ++i) S->SetProgressIconCurrentItem(static_cast<int32_t>(i));
    auto f = S.Frame();
    for (size_t i = 0; i < c.lefts.size(); ++i) {
      EXPECT_EQ(S.IconSlots()[i].IconPos, c.lefts[i]) << "icon " << i;
      EXPECT_EQ(Px(*f, c.lefts[i], 8), IconColor(i)) << "icon " << i;
      EXPECT_NE(Px(*f, c.lefts[i] - 1, 8), IconColor(i)) << "icon " << i;
    }
  }
}

TEST_F(LayersTest, PlacingClampsToTheLastPictureAndOverwritesTheLastSlot) {
  IconsOfWidths({10, 10, 10});
  S->SetIconPosTop(5);
  auto slots = [&] {
    std::vector<int32_t> v;
    for (const TIconInfo& i : S.IconSlots()) v.push_back(i.IconIndex);
    return v;
  };
  S->IncCurrentItemIcon();  // the current item starts at 0, so picture 1 comes first
  EXPECT_EQ(slots(), (std::vector<int32_t>{1, -1, -1}));
  S->SetProgressIconCurrentItem(7);
  EXPECT_EQ(S->ProgressIconCurrentItem(), 2);
  EXPECT_EQ(slots(), (std::vector<int32_t>{1, 2, -1}));
  S->SetProgressIconCurrentItem(0);
  S->SetProgressIconCurrentItem(1);
  EXPECT_EQ(slots(), (std::vector<int32_t>{1, 2, 1})) << "the row does not grow";
  EXPECT_EQ(Px(*S.Frame(), 25, 8), IconColor(1));

  S->SetProgressIconCurrentItem(-3);  // names no picture
  EXPECT_EQ(S->ProgressIconCurrentItem(), -3);
  EXPECT_EQ(slots(), (std::vector<int32_t>{1, 2, 1}));
}

TEST_F(LayersTest, SlotsOfRemovedPicturesAreSkippedAndANewCountRestartsTheRow) {
  IconsOfWidths({10, 10, 10});
  S->SetIconPosTop(5);
  for (int32_t i = 0; i < 3; ++i) S->SetProgressIconCurrentItem(i);
  S->Icons()->Delete(2);
  auto f = S.Frame();
  EXPECT_EQ(Px(*f, 5, 8), IconColor(0));
  EXPECT_EQ(Px(*f, 15, 8), IconColor(1));
  EXPECT_EQ(Px(*f, 25, 8), 0u) << "the newest slot's picture is gone";

  S->SetProgressIconCurrentItem(1);
  ASSERT_EQ(S.IconSlots().size(), 2u);
  EXPECT_EQ(S.IconSlots()[0].IconIndex, 1);
  EXPECT_EQ(S.IconSlots()[1].IconIndex, -1);
  f = S.Frame();
  EXPECT_EQ(Px(*f, 5, 8), IconColor(1));
  EXPECT_EQ(Px(*f, 15, 8), 0u);

  S->Icons()->Clear();
  EXPECT_TRUE(Blank(*S.Frame()));
}

TEST_F(LayersTest, FadeCompletesAfterIconFullPaintPercentOfTheLoadingTime) {
  IconsOfWidths({10});
  S->SetIconAnimation(iaFade);
  S->SetLoadingSectionTime(1000);
  S->SetIconFullPaintPercent(50);
  S->SetProgressIconCurrentItem(0);
  S->SetProgressBarCurrentSection(1);
  EXPECT_EQ(AlphaOf(Px(*S.Frame(), 5, 5)), 0);
  EXPECT_NEAR(AlphaOf(Px(*After(250), 5, 5)), 128, 1);
  EXPECT_EQ(AlphaOf(Px(*After(250), 5, 5)), 255);
  EXPECT_EQ(AlphaOf(Px(*After(500), 5, 5)), 255);

  S->SetIconFullPaintPercent(0);  // complete at once
  S->SetProgressBarCurrentSection(1);
  EXPECT_EQ(AlphaOf(Px(*S.Frame(), 5, 5)), 255);
}

TEST_F(LayersTest, SlideLeftShowsThePicturesLeftPartUnscaled) {
  auto picture = std::make_unique<TGPBitmap>(24, 24);
  for (int32_t y = 0; y < 24; ++y)
    for (int32_t x = 0; x < 24; ++x) picture->SetPixel(x, y, MakeARGB(255, static_cast<uint8_t>(10 * x), 0, 0));
  auto list = TImagesList::Create();
  list->Add(std::move(picture));
  S->SetIcons(std::move(list));
  S->SetIconPosLeft(30);
  S->SetIconAnimation(iaSlideLeft);
  S->SetLoadingSectionTime(1000);
  S->SetProgressIconCurrentItem(0);
  S->SetProgressBarCurrentSection(1);

  auto half = After(500);
  for (int32_t x = 0; x < 30; ++x)
    EXPECT_EQ(Px(*half, 30 + x, 10), x < 12 ? MakeARGB(255, static_cast<uint8_t>(10 * x), 0, 0) : 0u) << x;
  // Progress 2: the whole picture and nothing beyond it.
  auto twice = After(1500);
  EXPECT_EQ(Px(*twice, 30 + 23, 10), MakeARGB(255, 230, 0, 0));
  EXPECT_EQ(PaintedRun(*twice, 10), std::make_pair(30, 54));
}

TEST_F(LayersTest, ColorFadeMatrixTurnsGreyToColour) {
  const double w[3] = {0.299, 0.587, 0.114};
  for (double p : {0.0, 0.5, 1.0, 3.0}) {
    const TColorMatrix m = IconColorFadeMatrix(p);
    for (int i = 0; i < 5; ++i) {
      for (int j = 0; j < 5; ++j) {
        double expected = i == j ? 1.0 : 0.0;
        if (i < 3 && j < 3) expected = i == j ? std::min(w[i] + (1 - w[i]) * p, 1.0) : std::max(w[i] * (1 - p), 0.0);
        EXPECT_NEAR(m.m[i][j], expected, 1e-6) << "p " << p << " at " << i << ", " << j;
      }
    }
  }
  const TColorMatrix half = IconColorFadeMatrix(0.5);
  EXPECT_NEAR(half.m[0][0], 0.6495, 1e-6);
  EXPECT_NEAR(half.m[0][1], 0.1495, 1e-6);
  EXPECT_NEAR(half.m[0][2], 0.1495, 1e-6);

  // On the frame: a pure green icon starts as the grey of its luminance.
  auto list = TImagesList::Create();
  list->Add(Picture(10, 10, kGreen));
  S->SetIcons(std::move(list));
  S->SetIconAnimation(iaFadeColor);
  S->SetLoadingSectionTime(1000);
  S->SetProgressIconCurrentItem(0);
  S->SetProgressBarCurrentSection(1);
  const TARGB grey = Px(*S.Frame(), 5, 5);
  for (uint8_t c : {RedOf(grey), GreenOf(grey), BlueOf(grey)}) EXPECT_NEAR(c, 150, 1);
  EXPECT_EQ(Px(*After(1000), 5, 5), kGreen);
}

// ---------------------------------------------------------------- wait mode

class WaitModeTest : public LayersTest {
 protected:
  // A bar 10 px high with its border: pen 3 px, stripes 7.5 px apart; the clip
  // of section 1 is (12, 12, 26, 7).
  void SetUp() override {
    LayersTest::SetUp();
    FiveSectionBar(true, 10);
  }
  static constexpr TGPRect kClip{12, 12, 26, 7};
};

TEST_F(WaitModeTest, SlowModeThreeMovesTheStripesEveryThirdFrame) {
  S->WaitModeStart(3);
  std::vector<std::unique_ptr<TGPBitmap>> f;
  for (int i = 0; i < 6; ++i) f.push_back(S.Frame());
  // Counts 1, 2, 3 (advance), 1, 2, 3 (advance).
  EXPECT_FALSE(Blank(*f[0]));
  EXPECT_TRUE(ShiftedBy(*f[1], *f[0], 0, kClip));
  EXPECT_TRUE(ShiftedBy(*f[2], *f[0], 1, kClip));
  EXPECT_TRUE(ShiftedBy(*f[4], *f[2], 0, kClip));
  EXPECT_TRUE(ShiftedBy(*f[5], *f[0], 2, kClip));
}

TEST_F(WaitModeTest, TenPixelBarStepsThroughOffsetsZeroToSeven) {
  S->WaitModeStart(-5);  // as 0: every frame advances
  std::vector<std::unique_ptr<TGPBitmap>> f;
  for (int i = 0; i < 9; ++i) f.push_back(S.Frame());
  // The first seven frames have offsets 1..7, the eighth returns to 0 and the
  // ninth is at 1 again.
  for (int k = 1; k <= 7; ++k) {
    EXPECT_TRUE(ShiftedBy(*f[k - 1], *f[7], k, kClip)) << "offset " << k;
    EXPECT_FALSE(ShiftedBy(*f[k - 1], *f[7], 0, kClip)) << "offset " << k;
  }
  EXPECT_TRUE(ShiftedBy(*f[8], *f[0], 0, kClip));
  EXPECT_EQ(S->ProgressBarPercentSection(), 0.0);
}

TEST_F(WaitModeTest, StripesCoverTheWholeCurrentSectionInEverySection) {
  S->WaitModeStart(0);
  for (int32_t k = 1; k <= 5; ++k) {
    S->SetProgressBarCurrentSection(k);
    auto f = S.Frame();
    const int32_t clipLeft = 10 + (k - 1) * 26 + 2;
    for (int32_t x = clipLeft; x < clipLeft + 26; ++x) {
      bool painted = false;
      for (int32_t y = 12; y < 19; ++y) painted = painted || AlphaOf(Px(*f, x, y)) != 0;
      EXPECT_TRUE(painted) << "section " << k << ", column " << x;
    }
    EXPECT_EQ(Px(*f, clipLeft + 26, 15), 0u) << "nothing right of the section";
  }
  // A bar lower than 3 px still shows stripes, with a 1-px pen.
  S->ProgressBar()->BarBox = TGPRect{10, 10, 130, 2};
  S->ProgressBar()->BarBorderVisible = false;
  S->SetProgressBarSectionsCount(5);
  EXPECT_FALSE(Blank(*S.Frame()));
}

TEST_F(WaitModeTest, CustomDrawHandlerReplacesTheStripes) {
  S->WaitModeStart(0);
  auto before = S.Frame();
  TGPRect region{};
  S->SetonWaitModeCustomDraw([&](TLumivex*, TGPGraphics* g, TGPRegion* r, bool& defaultDraw) {
    region = r->Rect();
    g->FillRectangle(TGPSolidBrush(kBlue), TGPRect{0, 0, kWidth, kHeight});  // clipped to the section
    defaultDraw = false;
  });
  for (int i = 0; i < 3; ++i) {
    auto f = S.Frame();
    EXPECT_EQ(PaintedRun(*f, 15), std::make_pair(kClip.X, kClip.X + kClip.Width));
    EXPECT_EQ(Px(*f, 20, 15), kBlue);
    EXPECT_EQ(Px(*f, 20, 11), 0u);
  }
  EXPECT_EQ(region, kClip);
  EXPECT_EQ(S.ClipAfterLayers(), (TGPRect{0, 0, kWidth, kHeight})) << "the clip is reset after the call";
  S->SetonWaitModeCustomDraw(nullptr);
  // The stripes stood still while the handler drew: one advance since `before`.
  EXPECT_TRUE(ShiftedBy(*S.Frame(), *before, 1, kClip));
}

TEST_F(WaitModeTest, WaitModeEndRestoresTheIconAnimationAndTheFill) {
  S->SetIconAnimation(iaFade);
  S->WaitModeEnd();  // no start since the splash was made
  EXPECT_EQ(S->IconAnimation(), iaNone);

  S->SetIconAnimation(iaFade);
  S->SetProgressBarCurrentSection(1);
  S->WaitModeStart(0);
  EXPECT_TRUE(S->isWaitMode());
  S->SetIconAnimation(iaSlideTop);
  After(1000);  // the section's loading time passes during the wait
  EXPECT_EQ(S->ProgressBarPercentSection(), 0.0);
  S->WaitModeEnd();
  EXPECT_FALSE(S->isWaitMode());
  EXPECT_EQ(S->IconAnimation(), iaFade);
  // The section is full at once.
  auto f = S.Frame();
  EXPECT_EQ(Px(*f, 12, 15), kGrey);
  EXPECT_EQ(Px(*f, 37, 15), kGrey);
  EXPECT_EQ(Px(*f, 38, 15), 0u);
  EXPECT_DOUBLE_EQ(S->ProgressBarPercentSection(), 100.0);
}

// Every draw hook runs with no lock of the splash held: a host thread's
// writer, which takes the splash lock, gets through while the hook waits for it.
TEST_F(WaitModeTest, DrawHooksRunWithNoLockHeldAndMayWaitForAHostWriter) {
  S->WaitModeStart(0);
  using TAction = std::function<void()>;
  struct THook {
    const char* name;
    std::function<void(TLumivex*, TAction)> set;
  };
  const THook hooks[] = {
      {"onBeforeDraw", [](TLumivex* s, TAction a) { s->SetonBeforeDraw([a](TLumivex*, TGPGraphics*) { a(); }); }},
      {"onAfterDraw", [](TLumivex* s, TAction a) { s->SetonAfterDraw([a](TLumivex*, TGPGraphics*) { a(); }); }},
      {"onWaitModeCustomDraw",
       [](TLumivex* s, TAction a) {
         s->SetonWaitModeCustomDraw([a](TLumivex*, TGPGraphics*, TGPRegion*, bool&) { a(); });
       }},
  };
  for (const THook& hook : hooks) {
    std::promise<void> written;
    std::thread host;
    bool through = false;
    hook.set(S.operator->(), [&] {
      host = std::thread([&] {
        S->SetProgressBarSectionColor(kBlue);
        written.set_value();
      });
      through = written.get_future().wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    });
    S->TestSpeedDrawSplash();
    // Joined only here: with the lock held by the hook's thread, the writer
    // gets through once the frame is done.
    if (host.joinable()) host.join();
    EXPECT_TRUE(through) << hook.name;
    S->SetonBeforeDraw(nullptr);
    S->SetonAfterDraw(nullptr);
    S->SetonWaitModeCustomDraw(nullptr);
  }
}

// The icons are drawn from the host's list in place, with the splash lock
// free: while the frame waits for the list's lock (held here, as a host
// reloading pictures holds it), every layer has taken its step and a host
// writer gets through. Only SetIcons waits for that draw, since the host may
// delete the list it gets back.
TEST_F(LayersTest, IconsDrawWithTheSplashLockFreeAndSetIconsWaitsForThem) {
  FiveSectionBar(true);
  S->ProgressBar()->BarDrawOnTime = false;
  S->SetProgressBarPercentSection(50.0);
  IconsOfWidths({10, 12});
  S->SetProgressIconCurrentItem(0);
  const auto waitFor = [](std::future<void>& f, std::chrono::milliseconds ms) {
    return f.wait_for(ms) == std::future_status::ready;
  };
  std::unique_lock<TCriticalSection> held = S->Icons()->LockList();
  std::thread composer([&] { S->TestSpeedDrawSplash(); });
  // The bar's share moves on in its step, which comes after the icons' in
  // the layers' order: the frame has taken every step before it draws.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (S->ProgressBarPercentFull() == 0.0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_DOUBLE_EQ(S->ProgressBarPercentFull(), 10.0);

  std::promise<void> written;
  std::thread writer([&] {
    S->SetProgressBarCurrentSection(2);
    written.set_value();
  });
  std::future<void> writtenF = written.get_future();
  EXPECT_TRUE(waitFor(writtenF, std::chrono::seconds(10))) << "a writer waited for the icons being drawn";

  std::unique_ptr<TImagesList> old;
  std::promise<void> replaced;
  std::thread replacer([&] {
    old = S->SetIcons(TImagesList::Create());
    replaced.set_value();
  });
  std::future<void> replacedF = replaced.get_future();
  EXPECT_FALSE(waitFor(replacedF, std::chrono::milliseconds(200))) << "SetIcons returned a list still being drawn";
  held.unlock();
  EXPECT_TRUE(waitFor(replacedF, std::chrono::seconds(10)));
  composer.join();
  writer.join();
  replacer.join();
  EXPECT_EQ(old->Count(), 2);
}

TEST_F(LayersTest, PulseGrowsAndShrinksTheNewestIconInTenths) {
  auto list = TImagesList::Create();
  list->Add(Picture(24, 24, kRed));
  S->SetIcons(std::move(list));
  S->SetIconAnimation(iaSlideLeft);
  S->SetProgressIconCurrentItem(0);
  S->WaitModeStart(0);
  std::vector<int32_t> widths;
  for (int i = 0; i < 21; ++i) {
    auto [first, end] = PaintedRun(*S.Frame(), 12);
    widths.push_back(end - first);
  }
  EXPECT_EQ(widths, (std::vector<int32_t>{2, 5, 7, 10, 12, 14, 17, 19, 22, 24, 22, 19, 17, 14, 12, 10, 7, 5, 2, 0, 2}));
}

// The wait display under reduced motion: the stripes drawn where they stand,
// the newest icon whole and still instead of pulsing.
TEST_F(WaitModeTest, ReducedMotionDrawsStillStripesAndNoPulse) {
  auto list = TImagesList::Create();
  list->Add(Picture(24, 24, kRed));
  S->SetIcons(std::move(list));
  S->SetIconPosLeft(150);
  S->SetIconPosTop(30);
  S->SetIconAnimation(iaSlideLeft);
  S->SetProgressIconCurrentItem(0);
  S->SetReducedMotion(rmOn);
  S->WaitModeStart(0);  // every frame would move both
  const auto first = S.Frame();
  EXPECT_FALSE(Blank(*first));
  for (int i = 1; i < 10; ++i) {
    const auto f = S.Frame();
    EXPECT_TRUE(ShiftedBy(*f, *first, 0, kClip)) << i;
    EXPECT_EQ(PaintedRun(*f, 40), std::make_pair(150, 174)) << i;
  }
  // rmOff: both move again.
  S->SetReducedMotion(rmOff);
  const auto moved = S.Frame();
  EXPECT_FALSE(ShiftedBy(*moved, *first, 0, kClip));
  EXPECT_NE(PaintedRun(*moved, 40), std::make_pair(150, 174));
}

// ---------------------------------------------------------------- texts

class TextLayerTest : public LayersTest {
 protected:
  // A visible item of full blocks, drawn without anti-aliasing, so every pixel it
  // touches has exactly the item's colour.
  std::shared_ptr<TTextItem> Blocks(const TGPRect& box) {
    TTextItemList* texts = S->TextData();
    auto item = texts->Items(texts->AddNewItem());
    item->SetVisible(true);
    item->SetVisibleShadow(false);
    item->SetText(u"\u2588\u2588\u2588");
    item->SetFontName(u"DejaVu Sans");
    item->SetFontSize(20);
    item->SetTextBox(box);
    item->SetRenderingHint(TextRenderingHintSingleBitPerPixel);
    return item;
  }

  // The colours of the painted pixels of a frame.
  static std::vector<TARGB> Colours(const TGPBitmap& f) {
    std::vector<TARGB> out;
    for (int32_t y = 0; y < kHeight; ++y)
      for (int32_t x = 0; x < kWidth; ++x)
        if (TARGB c = Px(f, x, y); AlphaOf(c) != 0 && std::find(out.begin(), out.end(), c) == out.end())
          out.push_back(c);
    return out;
  }

  // The sum of the alpha of every pixel.
  static double Ink(const TGPBitmap& f) {
    double sum = 0;
    for (int32_t y = 0; y < kHeight; ++y)
      for (int32_t x = 0; x < kWidth; ++x) sum += AlphaOf(Px(f, x, y));
    return sum;
  }

  // The alpha-weighted centre of the painted pixels.
  static std::pair<double, double> Centre(const TGPBitmap& f) {
    double sx = 0, sy = 0, sw = 0;
    for (int32_t y = 0; y < kHeight; ++y) {
      for (int32_t x = 0; x < kWidth; ++x) {
        const double a = AlphaOf(Px(f, x, y));
        sx += a * x;
        sy += a * y;
        sw += a;
      }
    }
    return {sx / sw, sy / sw};
  }
};

TEST_F(TextLayerTest, TextColoursSwapRedAndBlue) {
  const struct {
    uint32_t stored;
    TARGB drawn;
    bool asShadow;
  } cases[] = {
      {0xFF0000FF, 0xFFFF0000, false}, {0xFF00FF00, 0xFF00FF00, false}, {0xFFFF0000, 0xFF0000FF, false},
      {0x800000FF, 0x80FF0000, false}, {0xFF6C6C39, 0xFF396C6C, true},
  };
  auto item = Blocks(TGPRect{10, 10, 150, 40});
  EXPECT_EQ(item->ShadowColor(), 0xFF6C6C39u) << "the default shadow colour";
  for (const auto& c : cases) {
    // A shadow under a transparent text shows the shadow colour alone.
    item->SetColor(c.asShadow ? 0 : c.stored);
    item->SetVisibleShadow(c.asShadow);
    if (c.asShadow) {
      EXPECT_EQ(item->ShadowColor(), c.stored);
    }
    EXPECT_EQ(Colours(*S.Frame()), std::vector<TARGB>{c.drawn}) << std::hex << c.stored;
  }
  item->SetVisible(false);
  EXPECT_TRUE(Blank(*S.Frame()));
}

TEST_F(TextLayerTest, LaterItemsAreDrawnOnTop) {
  auto first = Blocks(TGPRect{10, 10, 150, 40});
  auto second = Blocks(TGPRect{10, 10, 150, 40});
  first->SetColor(0xFF0000FF);
  second->SetColor(0xFFFF0000);
  EXPECT_EQ(Colours(*S.Frame()), std::vector<TARGB>{kBlue});
  second->SetVisible(false);
  EXPECT_EQ(Colours(*S.Frame()), std::vector<TARGB>{kRed});
}

TEST_F(TextLayerTest, ShadowOffsetFollowsTheAlignment) {
  // The shadow keeps its distance from the text's pixels as drawn, half pixels
  // included, wherever the box puts the glyphs. The tolerance is the rounding
  // of the shadow's pixels.
  const struct {
    TStringAlignment h, v;
    double dx, dy;
  } cases[] = {
      {StringAlignmentNear, StringAlignmentNear, 1.0, 1.0},     {StringAlignmentCenter, StringAlignmentCenter, 1.5, 1.5},
      {StringAlignmentFar, StringAlignmentFar, 2.0, 2.0},       {StringAlignmentNear, StringAlignmentFar, 1.0, 2.0},
      {StringAlignmentFar, StringAlignmentNear, 2.0, 1.0},      {StringAlignmentNear, StringAlignmentCenter, 1.0, 1.5},
      {StringAlignmentCenter, StringAlignmentFar, 1.5, 2.0},
  };
  const TGPRect boxes[] = {{20, 5, 150, 40}, {21, 6, 151, 41}, {22, 7, 149, 37}, {23, 4, 152, 38}};
  auto item = S->TextData()->Items(S->TextData()->AddNewItem());
  item->SetVisible(true);
  item->SetText(u"Lumivex splash");
  item->SetFontName(u"DejaVu Sans");
  item->SetFontSize(14);
  for (const TGPRect& box : boxes) {
    item->SetTextBox(box);
    for (const auto& c : cases) {
      item->SetPositionH(c.h);
      item->SetPositionV(c.v);
      item->SetColor(0xFFFFFFFF);
      item->SetVisibleShadow(false);
      const auto text = S.Frame();
      item->SetColor(0);
      item->SetVisibleShadow(true);
      item->SetShadowColor(0xFFFFFFFF);
      const auto shadow = S.Frame();
      const auto t = Centre(*text), s = Centre(*shadow);
      EXPECT_NEAR(s.first - t.first, c.dx, 0.01) << box.X << "," << box.Y << " " << c.h << "/" << c.v;
      EXPECT_NEAR(s.second - t.second, c.dy, 0.01) << box.X << "," << box.Y << " " << c.h << "/" << c.v;
      // The same amount of ink: moved, not smeared out or cut.
      EXPECT_NEAR(Ink(*shadow) / Ink(*text), 1.0, 0.005) << box.X << "," << box.Y << " " << c.h << "/" << c.v;
    }
  }
}

// ---------------------------------------------------------------- animations

std::unique_ptr<TAnimationFrames> Animation(const std::vector<TARGB>& colours, int32_t left, int32_t top) {
  auto a = TAnimationFrames::Create();
  for (TARGB c : colours) a->Add(Picture(10, 10, c));
  a->SetPositionLeft(left);
  a->SetPositionTop(top);
  return a;
}

TEST_F(LayersTest, AnimationsAddStoresIndependentCopies) {
  EXPECT_EQ(S->AnimationsAdd(nullptr), -1);
  EXPECT_EQ(S->AnimationsCount(), 0);
  auto a = Animation({kRed, kGreen}, 5, 5);
  EXPECT_EQ(S->AnimationsAdd(a.get()), 0);
  EXPECT_EQ(S->AnimationsAdd(a.get()), 1);
  EXPECT_EQ(S->AnimationsCount(), 2);
  a->SetPositionLeft(100);
  a->Clear();
  a.reset();
  auto f = S.Frame();
  EXPECT_EQ(Px(*f, 7, 7), kRed);
  EXPECT_EQ(Px(*f, 102, 7), 0u);

  EXPECT_THROW(S->AnimationsAddFromFile("no-such-animation.dat"), EFileNotFound);
  TMemoryStream stream;
  Animation({kBlue}, 40, 5)->SaveToStream(stream);
  stream.SetPosition(0);
  EXPECT_EQ(S->AnimationsAddFromStream(stream), 2);
  EXPECT_EQ(Px(*S.Frame(), 42, 7), kBlue);
}

TEST_F(LayersTest, LaterAnimationsLieOnTopAndEveryFrameAdvancesThem) {
  auto under = Animation({kRed}, 5, 5);
  auto over = Animation({kBlue, kGreen}, 8, 5);
  S->AnimationsAdd(under.get());
  S->AnimationsAdd(over.get());
  std::vector<TARGB> seen;
  for (int i = 0; i < 4; ++i) {
    auto f = S.Frame();
    EXPECT_EQ(Px(*f, 6, 7), kRed);
    seen.push_back(Px(*f, 10, 7));
  }
  EXPECT_EQ(seen, (std::vector<TARGB>{kBlue, kGreen, kBlue, kGreen}));
}

TEST_F(LayersTest, HiddenAnimationsStandStill) {
  auto a = Animation({kRed, kGreen, kBlue}, 5, 5);
  S->AnimationsAdd(a.get());
  auto empty = TAnimationFrames::Create();
  S->AnimationsAdd(empty.get());  // skipped: no frames
  EXPECT_EQ(Px(*S.Frame(), 7, 7), kRed);
  EXPECT_EQ(Px(*S.Frame(), 7, 7), kGreen);
  TAnimationFrames& copy = *S.Animations()[0];
  copy.SetVisible(false);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Px(*S.Frame(), 7, 7), 0u);
  EXPECT_EQ(copy.NumCurrentLoadingImage(), 2);
  copy.SetVisible(true);
  EXPECT_EQ(Px(*S.Frame(), 7, 7), kBlue);
  // An index outside the frames draws nothing and starts over at frame 0.
  copy.SetNumCurrentLoadingImage(7);
  EXPECT_EQ(Px(*S.Frame(), 7, 7), 0u);
  EXPECT_EQ(Px(*S.Frame(), 7, 7), kRed);
}

// ---------------------------------------------------------------- reduced motion

// Every entry animation complete on the icon's first frame: the whole picture,
// in its own colours, where it ends up.
TEST_F(LayersTest, ReducedMotionShowsTheNewestIconInItsFinalPlaceAndLookAtOnce) {
  S->SetReducedMotion(rmOn);
  S->SetIconPosLeft(30);
  S->SetLoadingSectionTime(1000);
  for (TIconAnimation a : {iaFade, iaFadeColor, iaSlideTop, iaSlideLeft, iaSlideCorner}) {
    SCOPED_TRACE(static_cast<int>(a));
    // Every column its own colour, so a cut, a fade or a grey shows.
    auto picture = std::make_unique<TGPBitmap>(24, 24);
    for (int32_t y = 0; y < 24; ++y)
      for (int32_t x = 0; x < 24; ++x) picture->SetPixel(x, y, MakeARGB(255, static_cast<uint8_t>(10 * x), 0, 100));
    auto list = TImagesList::Create();
    list->Add(std::move(picture));
    S->SetIcons(std::move(list));
    S->SetIconAnimation(a);
    S->SetProgressIconCurrentItem(0);
    S->SetProgressBarCurrentSection(1);  // the section's clock at 0
    auto f = S.Frame();
    int wrong = 0;
    for (int32_t y = 0; y < 24; ++y)
      for (int32_t x = 0; x < 24; ++x)
        wrong += Px(*f, 30 + x, y) != MakeARGB(255, static_cast<uint8_t>(10 * x), 0, 100);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(PaintedRun(*f, 23), std::make_pair(30, 54));
  }
}

// A decoration holds its first frame however long the splash runs; an
// animation the host marked essential (a mark the splash's copy keeps) moves
// on, and so does every one once the host says rmOff.
TEST_F(LayersTest, ReducedMotionHoldsAnimationsOnTheirFirstFrameUnlessEssential) {
  auto decoration = Animation({kRed, kGreen, kBlue}, 5, 5);
  auto progress = Animation({kRed, kGreen}, 40, 5);
  progress->SetEssential(true);
  S->AnimationsAdd(decoration.get());
  S->AnimationsAdd(progress.get());
  progress->SetEssential(false);  // the splash's copy keeps the mark it was given
  S->SetReducedMotion(rmOn);
  std::vector<TARGB> held, moving;
  for (int i = 0; i < 30; ++i) {
    auto f = S.Frame();
    held.push_back(Px(*f, 7, 7));
    moving.push_back(Px(*f, 42, 7));
  }
  EXPECT_EQ(held, std::vector<TARGB>(30, kRed));
  for (size_t i = 0; i < moving.size(); ++i) EXPECT_EQ(moving[i], i % 2 == 0 ? kRed : kGreen) << i;
  S->SetReducedMotion(rmOff);
  EXPECT_EQ(Px(*S.Frame(), 7, 7), kRed);
  EXPECT_EQ(Px(*S.Frame(), 7, 7), kGreen);
  // Not part of the animation stream: a file's animation is never essential.
  TMemoryStream stream;
  progress->SetEssential(true);
  progress->SaveToStream(stream);
  stream.SetPosition(0);
  EXPECT_FALSE(TAnimationFrames::CreateFrom(stream)->Essential());
  // The splash marks its own copies too (those its readers made as well).
  S->SetReducedMotion(rmOn);
  EXPECT_FALSE(S->SetAnimationEssential(2, true));
  EXPECT_TRUE(S->SetAnimationEssential(0, true));
  const TARGB before = Px(*S.Frame(), 7, 7);
  EXPECT_NE(Px(*S.Frame(), 7, 7), before);
}

// ---------------------------------------------------------------- all layers at once

TEST_F(LayersTest, LayersStackAnimationsIconsBarTexts) {
  // One pixel, (20, 20), lies under an animation, an icon, the bar and a text.
  auto a = Animation({kRed}, 15, 15);
  S->AnimationsAdd(a.get());
  auto list = TImagesList::Create();
  list->Add(Picture(10, 10, kGreen));
  S->SetIcons(std::move(list));
  S->SetIconPosLeft(16);
  S->SetIconPosTop(16);
  S->SetProgressIconCurrentItem(0);
  {
    auto bar = S->ProgressBar();
    bar->BarVisible = true;
    bar->BarBorderVisible = false;
    bar->BarBox = TGPRect{18, 18, 8, 8};
    bar->BarColor = kBlue;
  }
  S->SetProgressBarSectionsCount(1);
  auto text = S->TextData()->Items(S->TextData()->AddNewItem());
  text->SetVisible(true);
  text->SetVisibleShadow(false);
  text->SetText(u"\u2588");
  text->SetFontName(u"DejaVu Sans");
  text->SetFontSize(30);
  text->SetTextBox(TGPRect{12, 0, 40, 50});
  text->SetPositionV(StringAlignmentNear);
  text->SetColor(0xFF00FFFF);  // yellow in the text colour layout

  EXPECT_EQ(Px(*After(10), 20, 20), 0xFFFFFF00u);
  text->SetVisible(false);
  EXPECT_EQ(Px(*S.Frame(), 20, 20), kBlue);
  S->ProgressBar()->BarVisible = false;
  EXPECT_EQ(Px(*S.Frame(), 20, 20), kGreen);
  S->SetProgressIconsVisible(false);
  EXPECT_EQ(Px(*S.Frame(), 20, 20), kRed);
}

// Composes a frame with every layer at work. With LVX_LAYERS_SNAPSHOT naming a
// file, the frame is also written there as PNG for a person to look at.
TEST_F(LayersTest, EveryLayerAtWork) {
  S = TLayerSplash(320, 180);
  S.Tick();
  {
    TGPGraphics g(&S.BackgroundBitmap());
    g.Clear(0xFF1E2A3A);
    g.FillRectangle(TGPSolidBrush(0xFF2E4460), TGPRect{8, 8, 304, 164});
  }
  auto spinner = Animation({0xFFFF9900, 0xFFFFCC00}, 276, 20);
  S->AnimationsAdd(spinner.get());

  auto icons = TImagesList::Create();
  for (TARGB c : {0xFF4CAF50u, 0xFF2196F3u, 0xFFE91E63u, 0xFF9C27B0u, 0xFFFFEB3Bu}) icons->Add(Picture(24, 24, c));
  S->SetIcons(std::move(icons));
  S->SetIconPosLeft(20);
  S->SetIconPosTop(100);
  S->SetIconStep(30);
  S->SetIconSpace(4);
  S->SetIconAnimation(iaFadeColor);

  {
    auto bar = S->ProgressBar();
    bar->BarVisible = true;
    bar->BarBox = TGPRect{20, 140, 280, 12};
    bar->BarBorderColor = 0xFFE0E0E0;
  }
  S->SetProgressBarSectionsCount(4);
  S->SetLoadingSectionTime(1000);
  const TARGB sections[4] = {0xFF4CAF50, 0xFF2196F3, 0xFFE91E63, 0xFF9C27B0};
  for (int32_t k = 1; k <= 4; ++k) {
    S->SetProgressBarCurrentSection(k);
    S->SetProgressBarSectionColor(sections[k - 1]);
  }
  S->SetProgressBarCurrentSection(1);
  for (int32_t k = 0; k < 3; ++k) {
    S->IncCurrentItemIcon();
    if (k > 0) S->IncCurrentSection();
  }

  TTextItemList* texts = S->TextData();
  auto title = texts->Items(texts->AddNewItem());
  title->SetVisible(true);
  title->SetText(u"Lumivex");
  title->SetFontSize(22);
  title->SetFontStyle(FontStyleBold);
  title->SetTextBox(TGPRect{20, 16, 240, 40});
  auto status = texts->Items(texts->AddNewItem());
  status->SetVisible(true);
  status->SetText(u"Loading modules\u2026");
  status->SetFontSize(10);
  status->SetColor(0xFFD0D0D0);
  status->SetTextBox(TGPRect{20, 64, 280, 24});

  auto f = After(400);
  EXPECT_EQ(Px(*f, 180, 146), sections[2]) << "section 3 fills with time";
  EXPECT_EQ(Px(*f, 280, 146), 0xFF2E4460u) << "section 4 is still empty";
  EXPECT_EQ(Px(*f, 30, 110), 0xFF2196F3u) << "the first icon placed is picture 1";
  EXPECT_EQ(Px(*f, 280, 25), 0xFFFFCC00u) << "the animation's second frame (the tick drew the first)";
  if (const char* path = std::getenv("LVX_LAYERS_SNAPSHOT")) {
    TFileStream png(path, TFileMode::fmCreate);
    EXPECT_EQ(EncodePng(*f, png), TStatus::Ok);
  }
}

// A host thread changes every layer while the splash thread composes at its
// fastest period. ThreadSanitizer is the judge; the test itself checks that the
// splash kept composing and freed itself at the end.
TEST_F(SplashTest, LayersConcurrencyHostChangesEveryLayerWhileTheSplashComposes) {
  TLumivex* s = TLumivex::Create(160, 60, 96, 96);
  std::atomic<int> frames{0}, destroyed{0};
  s->SetTimerInterval(1);
  s->SetFadeSpeed(255);
  s->SetonAfterDraw([&](TLumivex*, TGPGraphics*) { ++frames; });
  s->SetonDestroySplash([&](TLumivex*) { ++destroyed; });
  {
    auto bar = s->ProgressBar();
    bar->BarVisible = true;
    bar->BarBox = TGPRect{5, 40, 150, 10};
  }
  s->SetProgressBarSectionsCount(4);
  auto makeIcons = [](int n) {
    auto list = TImagesList::Create();
    for (int i = 0; i < n; ++i) list->Add(Picture(8 + i, 8, kRed));
    return list;
  };
  s->SetIcons(makeIcons(4));
  auto texts = s->TextData();
  texts->Items(texts->AddNewItem())->SetVisible(true);
  auto animation = Animation({kRed, kGreen}, 100, 5);
  s->AnimationsAdd(animation.get());
  s->SetonWaitModeCustomDraw([](TLumivex*, TGPGraphics*, TGPRegion*, bool& defaultDraw) {
    static std::atomic<int> n{0};
    defaultDraw = (++n % 2) == 0;
  });
  Start(s);

  // Two host threads: one changes the layers through their locked writers, the
  // texts and the icon layer's visibility; the other only switches wait mode,
  // which takes no splash lock, so the locks' ordering of the first does not
  // hide a race of the second.
  std::atomic<bool> stop{false};
  std::thread writers([&] {
    for (int i = 0; !stop.load(); ++i) {
      s->IncCurrentSection();
      s->SetLoadingSectionTime(i % 50);
      s->SetProgressBarSectionColor(0xFF000000u | static_cast<uint32_t>(i));
      s->SetProgressBarTotalParts(100 + i % 7);
      s->SetProgressBarPartComplite(i % 120);
      if (i % 11 == 0) s->SetProgressBarSectionsCount(1 + i % 6);
      {
        auto bar = s->ProgressBar();
        bar->BarBox.Width = 100 + i % 50;
        bar->BarDrawOnTime = i % 3 != 0;
        bar->BarBorderVisible = i % 5 != 0;
      }
      s->SetIconAnimation(static_cast<TIconAnimation>(i % 6));
      s->SetIconFullPaintPercent(i % 101);
      s->SetIconStep(i % 9);
      s->IncCurrentItemIcon();
      if (i % 13 == 0) s->SetIcons(makeIcons(1 + i % 5));
      if (i % 17 == 0) s->Icons()->Clear();
      if (i % 37 == 0) s->AnimationsAdd(animation.get());
      s->SetProgressIconsVisible(i % 3 != 0);
      TTextItemList* list = s->TextData();
      if (auto item = list->Items(0)) item->SetText(u"step " + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)));
      if (i % 5 == 0) list->AddNewItem();
      if (i % 7 == 0 && list->Count() > 1) list->DeleteItem(1);
      if (i % 29 == 0) {
        list->Clear();
        list->Items(list->AddNewItem())->SetVisible(true);
      }
      std::this_thread::yield();
    }
  });
  std::thread waits([&] {
    for (int i = 0; !stop.load(); ++i) {
      if (i % 8 == 0) s->WaitModeStart(i % 3);
      if (i % 8 == 6) s->WaitModeEnd();
      std::this_thread::yield();
    }
  });
  for (int i = 0; i < 5000 && frames.load() < 150; ++i) Tick(10);
  EXPECT_GE(frames.load(), 150);
  stop = true;
  writers.join();
  waits.join();

  s->CloseSplash(-1, true);
  for (int i = 0; i < 20 && destroyed.load() == 0; ++i) Tick(10);
  EXPECT_EQ(destroyed.load(), 1);
}

}  // namespace
}  // namespace lvx::test
