// The stall watchdog on the manual clock: a shown splash that hears nothing
// from its host for StallTimeout ms shows that it still works, and the
// host's next write ends that.

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "tests/splash/splash_fixture.h"

using namespace lvx;
using namespace lvx::test;

namespace {

constexpr int32_t kWidth = 200, kHeight = 100;
constexpr TGPRect kBar{20, 70, 160, 10};

// Keeps the pixels of the last frame pushed, beside the fixture's record.
class StallTest : public SplashTest {
 protected:
  void SetUp() override {
    SplashTest::SetUp();
    Headless().SetPushHook([this](HWND w, const TLayeredSource& src, uint8_t opacity, TPoint pos, uint64_t t) {
      std::lock_guard<std::mutex> g(FPushLock);
      FPushes.push_back({w, opacity, pos, t});
      FLast.assign(src.bgra, src.bgra + static_cast<size_t>(src.stride) * static_cast<size_t>(src.height));
      FStride = src.stride;
    });
  }

  std::vector<uint8_t> LastFrame() {
    std::lock_guard<std::mutex> g(FPushLock);
    return FLast;
  }

  // Whether two frames are equal in the rows from Top (inclusive) to Bottom
  // (exclusive).
  bool SameRows(const std::vector<uint8_t>& A, const std::vector<uint8_t>& B, int32_t Top, int32_t Bottom) {
    const size_t from = static_cast<size_t>(Top) * static_cast<size_t>(FStride);
    const size_t to = static_cast<size_t>(Bottom) * static_cast<size_t>(FStride);
    if (A.size() < to || B.size() < to) return false;
    return std::equal(A.begin() + static_cast<ptrdiff_t>(from), A.begin() + static_cast<ptrdiff_t>(to),
                      B.begin() + static_cast<ptrdiff_t>(from));
  }
  // The bar's border takes one row below its box.
  bool SameOutsideBar(const std::vector<uint8_t>& A, const std::vector<uint8_t>& B) {
    return SameRows(A, B, 0, kBar.Y) && SameRows(A, B, kBar.Y + kBar.Height + 1, kHeight);
  }
  bool SameBar(const std::vector<uint8_t>& A, const std::vector<uint8_t>& B) {
    return SameRows(A, B, kBar.Y, kBar.Y + kBar.Height + 1);
  }

  std::vector<uint8_t> FLast;
  int32_t FStride = 0;
};

// What the events saw.
struct TStallWatch {
  std::atomic<int> stalls{0}, ends{0}, waitDraws{0}, destroyed{0};
  std::atomic<bool> stalledInHook{false};
};

// A splash with a half-filled bar that moves only when the host says so, a
// title, a status line just above the bar (when StatusLine) and the watchdog
// at Timeout; every event counts in W.
constexpr TGPRect kTitle{20, 5, 160, 20}, kStatus{20, 48, 160, 20};
TLumivex* StallSplash(TStallWatch& W, int32_t Timeout, bool StatusLine = true) {
  TLumivex* s = TLumivex::Create(kWidth, kHeight, 96, 96);
  s->SetTimerInterval(15);
  s->SetFadeSpeed(255);
  {
    auto bar = s->ProgressBar();
    bar->BarVisible = true;
    bar->BarBox = kBar;
    bar->BarColor = 0xFF3080F0;
    bar->BarDrawOnTime = false;
  }
  s->SetProgressBarPercentSection(50);
  for (const TGPRect& box : {kTitle, kStatus}) {
    if (!StatusLine && box == kStatus) continue;
    auto item = s->TextData()->Items(s->TextData()->AddNewItem());
    item->SetVisible(true);
    item->SetText(u"Loading");
    item->SetTextBox(box);
  }
  s->SetStallTimeout(Timeout);
  s->SetStallText(std::string("Still working\u2026"));
  s->SetonStall([&W](TLumivex* sender, bool&) {
    W.stalledInHook = sender->isStalled();
    ++W.stalls;
  });
  s->SetonStallEnd([&W](TLumivex*) { ++W.ends; });
  // Counts the frames that show the wait display, which it then draws as usual.
  s->SetonWaitModeCustomDraw([&W](TLumivex*, TGPGraphics*, TGPRegion*, bool&) { ++W.waitDraws; });
  s->SetonDestroySplash([&W](TLumivex*) { ++W.destroyed; });
  return s;
}

}  // namespace

TEST_F(StallTest, AStallShowsTheWaitDisplayAndItsLineAndTheNextWriteRestoresTheSplash) {
  struct TCase {
    const char* name;
    bool hostWait;  // the host's wait mode before the stall
    std::function<void(TLumivex*)> write;
    bool waitAfter;  // the host's wait mode after its write
  };
  const TCase cases[] = {
      {"a percentage", false, [](TLumivex* s) { s->SetProgressBarPercentSection(50); }, false},
      {"a text item's text", false, [](TLumivex* s) { s->TextData()->Items(0)->SetText(u"Loading"); }, false},
      {"the current section", true, [](TLumivex* s) { s->SetProgressBarCurrentSection(1); }, true},
      {"wait mode switched on", false, [](TLumivex* s) { s->WaitModeStart(0); }, true},
      {"wait mode switched off", true, [](TLumivex* s) { s->WaitModeEnd(); }, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TStallWatch w;
    TLumivex* s = StallSplash(w, 300);
    if (c.hostWait) s->WaitModeStart(0);
    Start(s);
    Tick(15);  // mapped at 0 ms
    const std::vector<uint8_t> before = LastFrame();
    Tick(15, 19);  // 285 ms: not yet
    EXPECT_EQ(w.stalls.load(), 0);
    EXPECT_FALSE(s->isStalled());
    EXPECT_EQ(w.waitDraws.load(), c.hostWait ? 20 : 0);

    w.waitDraws = 0;
    Tick(15);  // 300 ms: the stall, shown in this very frame
    EXPECT_EQ(w.stalls.load(), 1);
    EXPECT_TRUE(w.stalledInHook.load());
    EXPECT_TRUE(s->isStalled());
    EXPECT_EQ(s->isWaitMode(), c.hostWait);
    EXPECT_EQ(w.waitDraws.load(), 1);
    const std::vector<uint8_t> stalled = LastFrame();
    // The status line says the line instead of its own text; the title stays,
    // and the host's item keeps its text.
    EXPECT_FALSE(SameRows(before, stalled, kStatus.Y, kStatus.Y + kStatus.Height));
    EXPECT_TRUE(SameRows(before, stalled, 0, kTitle.Y + kTitle.Height + 1));
    EXPECT_EQ(s->TextData()->Items(1)->Text(), u"Loading");
    if (!c.hostWait) {
      EXPECT_FALSE(SameBar(before, stalled));  // stripes instead of the fill
    }
    Tick(15, 10);
    EXPECT_EQ(w.stalls.load(), 1);
    EXPECT_EQ(w.ends.load(), 0);

    c.write(s);
    w.waitDraws = 0;
    Tick(15);  // the write is seen at once
    EXPECT_EQ(w.ends.load(), 1);
    EXPECT_FALSE(s->isStalled());
    EXPECT_EQ(s->isWaitMode(), c.waitAfter);
    EXPECT_TRUE(SameOutsideBar(before, LastFrame()));
    if (!c.hostWait && !c.waitAfter) {
      EXPECT_TRUE(SameBar(before, LastFrame()));
    }
    Tick(15, 19);
    EXPECT_EQ(w.waitDraws.load(), c.waitAfter ? 20 : 0);
    // Armed again: 300 ms after the write.
    EXPECT_EQ(w.stalls.load(), 1);
    Tick(15);
    EXPECT_EQ(w.stalls.load(), 2);
    EXPECT_EQ(w.ends.load(), 1);
    s->CloseSplash(-1, true);
    Tick(15, 2);
    EXPECT_EQ(w.destroyed.load(), 1);
  }

  // Without a status line above the bar, the line is drawn there by itself.
  TStallWatch w;
  TLumivex* s = StallSplash(w, 100, false);
  Start(s);
  Tick(15);
  const std::vector<uint8_t> before = LastFrame();
  Tick(15, 7);
  EXPECT_EQ(w.stalls.load(), 1);
  EXPECT_FALSE(SameRows(before, LastFrame(), kBar.Y - 20, kBar.Y));
  EXPECT_TRUE(SameRows(before, LastFrame(), 0, kBar.Y - 20));
  s->CloseSplash(-1, true);
  Tick(15, 2);
  EXPECT_EQ(w.destroyed.load(), 1);
}

TEST_F(StallTest, WritesMoreOftenThanTheTimeoutKeepTheStallAwayAndOnlyTheHostsWritesCount) {
  TStallWatch w;
  TLumivex* s = StallSplash(w, 100);
  s->SetShowDelay(200);  // the time counts from the mapping, not from the start
  Start(s);
  Tick(15, 14);  // 195 ms: not mapped yet
  EXPECT_TRUE(Pushes().empty());
  // Every 90 ms one write of another kind, for 2 s.
  const std::function<void()> writes[] = {
      [&] { s->SetProgressBarPartComplite(10); },
      [&] { s->TextData()->Items(0)->SetVisible(true); },
      [&] { s->IncCurrentSection(); },
      [&] { s->TextData()->AddNewItem(); },
      [&] {
        auto list = std::make_unique<TTextItemList>();
        list->AddNewItem();
        s->SetTextData(std::move(list));
      },
      [&] { s->SetProgressBarSectionsCount(2); },
  };
  for (int i = 0; i < 22; ++i) {
    Tick(15, 6);
    writes[static_cast<size_t>(i) % std::size(writes)]();
  }
  EXPECT_EQ(w.stalls.load(), 0);
  // What is not the host going on: the stall's own line, a text's looks.
  TTextItemList* texts = s->TextData();
  const int32_t item = texts->AddNewItem();
  Tick(15);  // the last host write is seen here
  s->SetStallText(u"Still busy");
  texts->Items(item)->SetColor(0xFF00FF00);
  texts->Items(item)->SetFontSize(14);
  Tick(15, 6);  // 90 ms
  EXPECT_EQ(w.stalls.load(), 0);
  Tick(15);  // 105 ms
  EXPECT_EQ(w.stalls.load(), 1);
  EXPECT_EQ(w.ends.load(), 0);
  // Turned off, the watchdog ends its stall; turned on again, it counts
  // from then, not from the host's last write long before.
  s->SetStallTimeout(0);
  Tick(15);
  EXPECT_EQ(w.ends.load(), 1);
  Tick(15, 20);
  s->SetStallTimeout(100);
  Tick(15, 7);
  EXPECT_EQ(w.stalls.load(), 1);
  Tick(15);
  EXPECT_EQ(w.stalls.load(), 2);
  s->CloseSplash(-1, true);
  Tick(15, 2);
  EXPECT_EQ(w.ends.load(), 2);
  EXPECT_EQ(w.destroyed.load(), 1);

  // Off by default, and clamped.
  TLumivex* plain = TLumivex::Create(40, 30, 96, 96);
  EXPECT_EQ(plain->StallTimeout(), 0);
  plain->SetStallTimeout(-5);
  EXPECT_EQ(plain->StallTimeout(), 0);
  plain->SetStallTimeout(1'000'000'000);
  EXPECT_EQ(plain->StallTimeout(), TLumivex::kMaxStallTimeout);
  plain->SetStallText(std::string("caf\xC3\xA9"));
  EXPECT_EQ(plain->StallText(), u"caf\u00E9");
  plain->Free();
}

TEST_F(StallTest, AHookMayShowTheStallItsOwnWayAndACloseEndsItWithNoStallInItsWait) {
  TStallWatch w;
  TLumivex* s = StallSplash(w, 100);
  // The host shows the stall in its status line instead: no wait display, no
  // line of the splash's own, and its own write does not end the stall.
  s->SetonStall([&w](TLumivex* sender, bool& defaultShow) {
    defaultShow = false;
    sender->TextData()->Items(1)->SetText(u"Waiting for the network");
    ++w.stalls;
  });
  s->SetonStallEnd([&w](TLumivex* sender) {
    sender->TextData()->Items(1)->SetText(u"Loading");
    ++w.ends;
  });
  Start(s);
  Tick(15);
  const std::vector<uint8_t> before = LastFrame();
  Tick(15, 7);  // 105 ms
  EXPECT_EQ(w.stalls.load(), 1);
  EXPECT_TRUE(s->isStalled());
  Tick(15, 3);
  EXPECT_TRUE(s->isStalled());
  EXPECT_EQ(w.waitDraws.load(), 0);
  EXPECT_TRUE(SameBar(before, LastFrame()));
  EXPECT_FALSE(SameRows(before, LastFrame(), kStatus.Y, kStatus.Y + kStatus.Height));  // the hook's text

  // A close ends the stall at its first tick; its 20 waiting ticks (300 ms)
  // raise no stall, and the splash goes.
  s->CloseSplash(20, true);
  Tick(15);
  EXPECT_EQ(w.ends.load(), 1);
  EXPECT_FALSE(s->isStalled());
  EXPECT_TRUE(SameRows(before, LastFrame(), 0, kHeight));
  Tick(15, 22);
  EXPECT_EQ(w.stalls.load(), 1);
  EXPECT_EQ(w.ends.load(), 1);
  EXPECT_EQ(w.destroyed.load(), 1);
}
