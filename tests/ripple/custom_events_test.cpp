// The pool event sink on real splashes of the headless display, stepped frame
// by frame on the manual test clock, with pointer input injected.

#include "ripple/custom_events.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "ripple/project_info.h"
#include "tests/ripple/pool_fixture.h"

namespace lvx::test {
namespace {

constexpr int32_t kSplashW = 200, kSplashH = 150;
constexpr int32_t kPoolW = 60, kPoolH = 40;  // at (44, 40): x 44..104, y 40..80
constexpr TCursor kArrow = 11, kHand = 22;
constexpr uint32_t kMarker = 0xFF010203;  // an item colour the sink never writes
constexpr uint32_t kHover = TSplashCustomEvent::kHoverColor;
constexpr uint32_t kIdle = TSplashCustomEvent::kIdleColor;
constexpr uint32_t kLit = TSplashCustomEvent::kLitColor;

// The three items' boxes: the link, the rain switch (partly over the pool) and
// the status line.
const TGPRect kBoxes[3] = {{10, 10, 60, 20}, {10, 40, 60, 20}, {10, 110, 100, 20}};
// Points: on the link, on the rain switch beside the pool, on the rain switch
// in the pool, on the status line, in the pool only, and nowhere.
constexpr int32_t kLinkX = 20, kLinkY = 20;
constexpr int32_t kRainX = 20, kRainY = 50;
constexpr int32_t kRainPoolX = 50, kRainPoolY = 50;
constexpr int32_t kThirdX = 20, kThirdY = 120;
constexpr int32_t kElseX = 150, kElseY = 100;

TARGB PoolColor(int32_t x, int32_t y) {
  return MakeARGB(255, static_cast<uint8_t>(x * 4), static_cast<uint8_t>(((x / 6 + y / 6) % 2) * 200),
                  static_cast<uint8_t>(y * 6));
}

std::unique_ptr<TGPBitmap> PoolPicture() {
  auto b = std::make_unique<TGPBitmap>(kPoolW, kPoolH);
  for (int32_t y = 0; y < kPoolH; ++y)
    for (int32_t x = 0; x < kPoolW; ++x) b->SetPixel(x, y, PoolColor(x, y));
  return b;
}

class PoolSinkTest : public HeadlessSplashTest {
 protected:
  void SetUp() override {
    HeadlessSplashTest::SetUp();
    Sink = std::make_unique<TSplashCustomEvent>(PoolPicture());
    Sink->crArrow = kArrow;
    Sink->crHand = kHand;
    Sink->SeedRandom(7);
  }
  void TearDown() override {
    HeadlessSplashTest::TearDown();
    Sink.reset();
  }

  // A splash with `items` text items at kBoxes, marked so that changes show,
  // hooked to the sink as a start-up splash. Each splash counts its end in
  // FDestroyed after the sink's DestroySplash.
  TLumivex* MakeSplash(int items = 3) {
    TLumivex* s = TLumivex::Create(kSplashW, kSplashH, 96, 96);
    s->SetTimerInterval(15);
    s->SetFadeSpeed(255);
    for (int i = 0; i < items; ++i) {
      auto item = s->TextData()->Items(s->TextData()->AddNewItem());
      item->SetTextBox(kBoxes[i]);
      item->SetColor(kMarker);
      item->SetText(u"item " + std::u16string(1, char16_t(u'0' + i)));
    }
    Sink->HookEvents(s, true);
    s->SetonDestroySplash([this](TLumivex* sender) {
      Sink->DestroySplash(sender);
      ++FDestroyed;
    });
    s->SetCursor(kArrow);
    return s;
  }

  // Serves and starts s, and lets its first frame be drawn.
  void Show(TLumivex* s) {
    GlobalSplash.store(s);
    Start(s);
    Tick(15);
  }

  void Finish(TLumivex* s) {
    const int before = FDestroyed.load();
    s->CloseSplash(-1, true);
    Tick(15, 3);
    EXPECT_EQ(FDestroyed.load(), before + 1);
  }

  TPoint OnScreen(TLumivex* s, int32_t x, int32_t y) {
    TRect rc;
    EXPECT_TRUE(GetWindowRect(s->Handle(), rc));
    return {rc.Left + x, rc.Top + y};
  }
  void Move(TLumivex* s, int32_t x, int32_t y) {
    const TPoint p = OnScreen(s, x, y);
    Headless().MovePointer(p.X, p.Y);
    ASSERT_TRUE(FClock->Settle());
  }
  void Click(TLumivex* s, int32_t x, int32_t y, TMouseButtonId button = TMouseButtonId::Left) {
    const TPoint p = OnScreen(s, x, y);
    Headless().Click(p.X, p.Y, button);
    ASSERT_TRUE(FClock->Settle());
  }

  static std::shared_ptr<TTextItem> Item(TLumivex* s, int32_t i) { return s->TextData()->Items(i); }
  static void Mark(TLumivex* s) {
    for (int32_t i = 0; i < s->TextData()->Count(); ++i) {
      Item(s, i)->SetColor(kMarker);
      Item(s, i)->SetText(u"item " + std::u16string(1, char16_t(u'0' + i)));
    }
  }

  // The pool's rectangle in the last picture s pushed, as premultiplied words.
  std::vector<uint32_t> PoolArea(TLumivex* s) {
    const THeadlessWindowState w = Headless().Window(s->Handle());
    std::vector<uint32_t> out;
    for (int32_t y = 40; y < 40 + kPoolH; ++y)
      for (int32_t x = 44; x < 44 + kPoolW; ++x) {
        const uint8_t* p = w.picture.data() + (static_cast<size_t>(y) * kSplashW + x) * 4;
        out.push_back(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
      }
    return out;
  }
  static std::vector<uint32_t> StillPool() {
    std::vector<uint32_t> out;
    for (int32_t y = 0; y < kPoolH; ++y)
      for (int32_t x = 0; x < kPoolW; ++x) out.push_back(PoolColor(x, y));
    return out;
  }

  bool WaterIsStill() {
    bool still = false;
    Sink->InspectWater([&](const TWave* w) { still = w && w->IsStill(); });
    return still;
  }
  std::vector<int32_t> Heights() {
    std::vector<int32_t> out;
    Sink->InspectWater([&](const TWave* w) {
      for (int32_t y = 0; y < kPoolH; ++y)
        for (int32_t x = 0; x < kPoolW; ++x) out.push_back(w->HeightAt(x, y));
    });
    return out;
  }
  int32_t HeightAt(int32_t x, int32_t y) {
    int32_t h = 0;
    Sink->InspectWater([&](const TWave* w) { h = w->HeightAt(x, y); });
    return h;
  }

  std::unique_ptr<TSplashCustomEvent> Sink;
  std::atomic<int> FDestroyed{0};
};

TEST_F(PoolSinkTest, FirstFrameMakesTheWaterAndDrawsNoPoolTheSecondDrawsIt) {
  TLumivex* s = MakeSplash();
  GlobalSplash.store(s);
  Start(s);
  EXPECT_FALSE(Sink->HasWater());
  EXPECT_FALSE(Sink->PointInPool(50, 50)) << "no pool before the water";

  Tick(15);
  EXPECT_TRUE(Sink->HasWater());
  EXPECT_EQ(PoolArea(s), std::vector<uint32_t>(kPoolW * kPoolH, 0u));
  EXPECT_EQ(Item(s, 2)->Text(), u"0% (0%)") << "the status line is written from the first frame";
  EXPECT_EQ(Item(s, 0)->Color(), kMarker);
  EXPECT_EQ(Item(s, 1)->Text(), u"item 1") << "items 0 and 1 wait for the pointer";

  Tick(15);
  EXPECT_EQ(PoolArea(s), StillPool()) << "still water shows the pool picture as it is";
  // The pool's right and bottom edges are inside it.
  EXPECT_TRUE(Sink->PointInPool(44, 40));
  EXPECT_TRUE(Sink->PointInPool(104, 80));
  EXPECT_FALSE(Sink->PointInPool(105, 80));
  EXPECT_FALSE(Sink->PointInPool(104, 81));
  EXPECT_FALSE(Sink->PointInPool(43, 60));
  Finish(s);
}

TEST_F(PoolSinkTest, HoverSetsColoursAndCursorFromThePosition) {
  struct TCase {
    const char* what;
    int32_t x, y;
    bool about;
    TCursor cursor;
    uint32_t c0, c1, c2;
    const char16_t* text1;
  } cases[] = {
      {"link", kLinkX, kLinkY, false, kHand, kHover, kIdle, kMarker, u"Rain off"},
      {"rain switch", kRainX, kRainY, false, kHand, kIdle, kHover, kMarker, u"item 1"},
      {"status line", kThirdX, kThirdY, false, kArrow, kIdle, kIdle, kIdle, u"Rain off"},
      {"Close item", kThirdX, kThirdY, true, kHand, kMarker, kMarker, kLit, u"item 1"},
      {"link on the About box", kLinkX, kLinkY, true, kHand, kHover, kIdle, kMarker, u"Rain off"},
      {"nowhere", kElseX, kElseY, false, kArrow, kIdle, kIdle, kIdle, u"Rain off"},
      {"nowhere on the About box", kElseX, kElseY, true, kArrow, kIdle, kIdle, kIdle, u"Rain off"},
  };
  TLumivex* s = MakeSplash();
  Show(s);
  int step = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    Move(s, 160 + step, 130 + step);  // away first, so that every case is a move
    ++step;
    Mark(s);
    s->SetCursor(0);
    Sink->AboutShow = c.about;
    Move(s, c.x, c.y);
    EXPECT_EQ(s->Cursor(), c.cursor);
    EXPECT_EQ(Item(s, 0)->Color(), c.c0);
    EXPECT_EQ(Item(s, 1)->Color(), c.c1);
    EXPECT_EQ(Item(s, 2)->Color(), c.c2);
    EXPECT_EQ(Item(s, 1)->Text(), c.text1);
  }
  Sink->AboutShow = false;
  Finish(s);
}

TEST_F(PoolSinkTest, RainSwitchTurnsRainOnAndOffAndDropsFallInOneFrameOfFive) {
  TLumivex* s = MakeSplash();
  Show(s);  // frame 1 makes the water; the counter stays at 10
  Click(s, kRainX, kRainY);
  EXPECT_TRUE(Sink->Rain());
  EXPECT_EQ(Item(s, 1)->Color(), kLit);
  EXPECT_EQ(Item(s, 1)->Text(), u"Rain on");

  Tick(15, 4);  // frames 2 to 5: counter 11 to 14
  EXPECT_TRUE(WaterIsStill());
  Tick(15);  // frame 6: counter 15, the first drop
  EXPECT_FALSE(WaterIsStill());

  // A second click at the same place would be a double click, which is not a click.
  Click(s, kRainX + 20, kRainY + 5);
  EXPECT_FALSE(Sink->Rain());
  EXPECT_EQ(Item(s, 1)->Color(), kIdle);
  EXPECT_EQ(Item(s, 1)->Text(), u"Rain off");
  Finish(s);
}

// Under reduced motion the water stands still: the pointer and rain make no
// ripple, and the pool shows its picture as it is; the switch still switches.
TEST_F(PoolSinkTest, ReducedMotionKeepsTheWaterStill) {
  TLumivex* s = MakeSplash();
  s->SetReducedMotion(rmOn);
  Show(s);
  Click(s, kRainPoolX, kRainPoolY);  // in the pool, on the rain switch
  EXPECT_TRUE(Sink->Rain());
  Move(s, kRainPoolX + 10, kRainPoolY + 5);
  Tick(15, 10);  // two drops' worth of frames
  EXPECT_TRUE(WaterIsStill());
  EXPECT_EQ(PoolArea(s), StillPool());
  // The host's rmOff: rain falls again.
  s->SetReducedMotion(rmOff);
  Tick(15, 5);
  EXPECT_FALSE(WaterIsStill());
  Finish(s);
}

TEST_F(PoolSinkTest, RightClickDoesNothingNotEvenARipple) {
  std::atomic<int> opened{0};
  Headless().SetShellHook([&](const std::string&) {
    ++opened;
    return true;
  });
  TLumivex* s = MakeSplash();
  Show(s);
  for (auto [x, y] : {std::pair{kRainPoolX, kRainPoolY}, std::pair{kLinkX, kLinkY}}) {
    Move(s, x, y);
    const std::vector<int32_t> before = Heights();
    Headless().ButtonDown(TMouseButtonId::Right);
    Headless().ButtonUp(TMouseButtonId::Right);
    ASSERT_TRUE(FClock->Settle());
    EXPECT_EQ(Heights(), before);
  }
  EXPECT_FALSE(Sink->Rain());
  EXPECT_EQ(TClickLinkThread::Alive(), 0);
  EXPECT_EQ(opened.load(), 0);
  Finish(s);
}

TEST_F(PoolSinkTest, LeftClickInThePoolOnAnItemRipplesAndActs) {
  TLumivex* s = MakeSplash();
  Show(s);
  // (50, 50) is water cell (6, 10): the move sets a 5 x 5 patch to 500, the
  // click a 7 x 7 patch to 5000.
  Click(s, kRainPoolX, kRainPoolY);
  EXPECT_TRUE(Sink->Rain());
  EXPECT_EQ(Item(s, 1)->Text(), u"Rain on");
  EXPECT_EQ(HeightAt(6, 10), 5000);
  EXPECT_EQ(HeightAt(3, 7), 5000);
  EXPECT_EQ(HeightAt(9, 13), 5000);
  EXPECT_EQ(HeightAt(2, 10), 0);
  EXPECT_EQ(HeightAt(10, 10), 0);

  // On the bottom-right edge: the cells of the patch inside the grid.
  Click(s, 104, 80);
  EXPECT_EQ(HeightAt(59, 39), 5000);
  EXPECT_EQ(HeightAt(57, 37), 5000);
  EXPECT_EQ(HeightAt(56, 39), 0);
  Finish(s);
}

TEST_F(PoolSinkTest, LinkOpensTheHomePageOnAThreadThatFreesItself) {
  std::mutex lock;
  std::vector<std::string> opened;
  Headless().SetShellHook([&](const std::string& url) {
    std::lock_guard<std::mutex> g(lock);
    opened.push_back(url);
    return true;
  });
  TLumivex* s = MakeSplash();
  Show(s);
  Click(s, kLinkX, kLinkY);
  ASSERT_TRUE(TClickLinkThread::WaitForAll(std::chrono::seconds(10)));
  EXPECT_EQ(TClickLinkThread::Alive(), 0);
  {
    std::lock_guard<std::mutex> g(lock);
    EXPECT_EQ(opened, std::vector<std::string>{kHomePage});
  }
  Finish(s);
}

TEST_F(PoolSinkTest, StatusLineShowsPercentagesOrWaitMode) {
  struct TCase {
    double section, full;
    const char16_t* text;
  } cases[] = {
      {44.5, 45.5, u"44% (46%)"},  {45, 12, u"45% (12%)"},       {0.5, 1.5, u"0% (2%)"},
      {99.5, 100, u"100% (100%)"}, {12.49, 12.51, u"12% (13%)"}, {-0.5, 2.5, u"0% (2%)"},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(TSplashCustomEvent::PercentText(c.section, c.full), c.text) << c.section << ", " << c.full;

  TLumivex* s = MakeSplash();
  s->ProgressBar()->BarDrawOnTime = false;
  Show(s);
  s->SetProgressBarPercentSection(44.5);
  Tick(15);
  EXPECT_EQ(Item(s, 2)->Text(), u"44% (0%)");
  s->WaitModeStart(0);
  Tick(15);
  EXPECT_EQ(Item(s, 2)->Text(), u"Wait mode");
  s->SetProgressBarPercentSection(45.5);
  Tick(15);
  EXPECT_EQ(Item(s, 2)->Text(), u"Wait mode") << "even when the percentages change";
  s->WaitModeEnd();
  Tick(15);
  EXPECT_EQ(Item(s, 2)->Text(), u"46% (0%)");
  // The About box's third item keeps its own text.
  Sink->AboutShow = true;
  Item(s, 2)->SetText(u"Close");
  Tick(15);
  EXPECT_EQ(Item(s, 2)->Text(), u"Close");
  Sink->AboutShow = false;
  Finish(s);
}

TEST_F(PoolSinkTest, CloseItemClosesTheAboutBoxOnlyThere) {
  TLumivex* s = MakeSplash();
  Show(s);
  Click(s, kThirdX, kThirdY);  // on the start-up splash: nothing special
  Tick(15, 4);
  EXPECT_EQ(FDestroyed.load(), 0);

  Sink->AboutShow = true;
  Click(s, kThirdX + 30, kThirdY);  // not where a double click would be
  Tick(15, 3);                      // one waiting tick, one fade step, then the splash frees itself
  EXPECT_EQ(FDestroyed.load(), 1);
  EXPECT_EQ(GlobalSplash.load(), nullptr);
}

TEST_F(PoolSinkTest, FewerThanThreeItemsAreUsedAsFarAsTheyGo) {
  for (int items = 0; items < 3; ++items) {
    SCOPED_TRACE(::testing::Message() << items << " items");
    TLumivex* s = MakeSplash(items);
    Show(s);
    s->WaitModeStart(0);
    Tick(15);
    s->WaitModeEnd();
    Tick(15);
    Sink->AboutShow = true;
    for (auto [x, y] : {std::pair{kLinkX, kLinkY}, std::pair{kRainX, kRainY}, std::pair{kThirdX, kThirdY},
                        std::pair{kElseX, kElseY}, std::pair{kRainPoolX, kRainPoolY}})
      Move(s, x, y);
    Click(s, kThirdX, kThirdY);
    Click(s, kElseX, kElseY);
    Sink->AboutShow = false;
    if (items >= 1) {
      EXPECT_EQ(Item(s, 0)->Color(), kIdle);
    }
    if (items >= 2) {
      Click(s, kRainX, kRainY);
      EXPECT_TRUE(Sink->Rain());
      EXPECT_EQ(Item(s, 1)->Text(), u"Rain on");
      Click(s, kRainX + 20, kRainY + 5);
      EXPECT_FALSE(Sink->Rain());
    }
    Tick(15);
    EXPECT_EQ(s->TextData()->Count(), items);
    Finish(s);
  }
}

TEST_F(PoolSinkTest, PoolPictureThatCannotBeLoadedGivesAPoolOfNothing) {
  const std::string byDefault = TSplashCustomEvent::DefaultPoolPicturePath();
  EXPECT_TRUE(byDefault.ends_with("/img/Splashbg.png")) << byDefault;
  EXPECT_NE(byDefault.find("tests/ripple/"), std::string::npos) << "beside the running program: " << byDefault;

  Sink = std::make_unique<TSplashCustomEvent>(::testing::TempDir() + "no such folder/Splashbg.png");
  TLumivex* s = MakeSplash();
  Show(s);
  Tick(15, 2);
  EXPECT_TRUE(Sink->HasWater());
  EXPECT_EQ(PoolArea(s), std::vector<uint32_t>(kPoolW * kPoolH, 0u));
  Move(s, 44, 40);  // the one point of a pool of no pixels
  Click(s, kRainPoolX, kRainPoolY);
  Tick(15, 6);
  EXPECT_TRUE(WaterIsStill());
  EXPECT_TRUE(Sink->Rain()) << "the items work as ever";
  Finish(s);
}

TEST_F(PoolSinkTest, AboutBoxBuiltDuringTheStartUpSplashTakesTheSinkOver) {
  TLumivex* startup = MakeSplash();
  Show(startup);
  Tick(15);
  EXPECT_EQ(PoolArea(startup), StillPool());

  // The About button's steps: a new splash in GlobalSplash, its own destroy
  // handler, the third item reading "Close", AboutShow set, started.
  TLumivex* about = MakeSplash();
  std::atomic<int> aboutDestroyed{0};
  about->SetonDestroySplash([&](TLumivex* sender) {
    TLumivex* expected = sender;
    GlobalSplash.compare_exchange_strong(expected, nullptr);
    ++aboutDestroyed;
  });
  Item(about, 2)->SetText(u"Close");
  GlobalSplash.store(about);
  Sink->AboutShow = true;
  Start(about);
  Item(startup, 2)->SetText(u"start");
  Tick(15, 2);

  EXPECT_EQ(PoolArea(about), StillPool()) << "the water made for the start-up splash serves the box at once";
  EXPECT_EQ(PoolArea(startup), std::vector<uint32_t>(kPoolW * kPoolH, 0u)) << "the start-up splash is no longer served";
  EXPECT_EQ(Item(startup, 2)->Text(), u"start");
  EXPECT_EQ(Item(about, 2)->Text(), u"Close");

  // The start-up splash's third item cannot close anything, and its end leaves
  // the box's reference alone.
  Sink->MouseDown(startup, mbLeft, {}, kThirdX, kThirdY);
  Tick(15, 3);
  EXPECT_EQ(FDestroyed.load(), 0);
  EXPECT_EQ(aboutDestroyed.load(), 0);
  startup->CloseSplash(-1, true);
  Tick(15, 3);
  EXPECT_EQ(FDestroyed.load(), 1);
  EXPECT_EQ(GlobalSplash.load(), about);

  Move(about, kThirdX, kThirdY);
  EXPECT_EQ(about->Cursor(), kHand);
  EXPECT_EQ(Item(about, 2)->Color(), kLit);
  Click(about, kThirdX, kThirdY);
  Tick(15, 3);
  EXPECT_EQ(aboutDestroyed.load(), 1);
  EXPECT_EQ(GlobalSplash.load(), nullptr);
}

}  // namespace
}  // namespace lvx::test
