// Windows, queues and timers across threads (run under ThreadSanitizer too).

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <thread>
#include <vector>

#include "platform/core/clock.h"
#include "platform/window/headless.h"
#include "platform/window/window_p.h"

namespace lvx {
namespace {

// Runs message loops on threads of their own and checks window ownership, timers and posting from
// outside. LoopProc records what arrives in these globals; WM_DESTROY posts the quit message that
// ends RunLoop and lets the thread be joined. The counters are atomic because a test reads them
// while the loop runs, whereas the vectors are read only after the join. SetUp resets them, so a
// loop has to be joined before its test ends.
std::atomic<int> gTicks{0};
std::atomic<int> gClicks{0};
std::vector<uint64_t> gTickTimes;         // loop thread only
std::vector<uintptr_t> gPosted;           // loop thread only
int gQuitAfterTicks = 0;                  // set before the loop starts

intptr_t LoopProc(HWND hwnd, uint32_t msg, uintptr_t w, intptr_t l) {
  switch (msg) {
    case WM_TIMER:
      gTickTimes.push_back(Clock().Now());
      // With gQuitAfterTicks at 0 this does not match, since the count is at least 1 here; such a
      // loop runs until WM_CLOSE.
      if (++gTicks == gQuitAfterTicks) DestroyWindow(hwnd);
      return 0;
    case WM_LBUTTONDOWN:
      ++gClicks;
      return 0;
    case WM_USER:
      gPosted.push_back(w);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProc(hwnd, msg, w, l);
  }
}

void RunLoop() {
  TMsg m;
  while (GetMessage(m) > 0) {
    TranslateMessage(m);
    DispatchMessage(m);
  }
}

class WindowThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("LVX_DISPLAY", "headless", 1);
    ASSERT_EQ(ActiveDisplay(), TDisplayKind::Headless);
    gTicks = 0;
    gClicks = 0;
    gTickTimes.clear();
    gPosted.clear();
    gQuitAfterTicks = 0;
    ASSERT_TRUE(RegisterClass(TWndClass{0, &LoopProc, "Loop"}));
  }
  void TearDown() override { EXPECT_TRUE(UnregisterClass("Loop")); }
};

TEST_F(WindowThreads, WindowBelongsToItsThreadWhoseLoopRunsOnTheTestClock) {
  auto clock = std::make_shared<TTestClock>();
  TClockScope scope(clock);
  std::atomic<HWND> made{nullptr};
  clock->Reserve();
  std::thread loop([&] {
    TClockParticipation p(*clock, true);
    HWND w = CreateWindowEx(0, "Loop", u"", WS_POPUP, 100, 100, 50, 50);
    SetTimer(w, 0, 30);
    ShowWindow(w, SW_SHOW);
    // Stored last, so a handle the test sees already has its timer and has been shown.
    made = w;
    RunLoop();
  });
  ASSERT_TRUE(clock->Settle());
  const HWND w = made;
  ASSERT_NE(w, nullptr);

  // Another thread can post to the window but not act for its owner.
  EXPECT_TRUE(IsWindow(w));
  EXPECT_FALSE(DestroyWindow(w));
  EXPECT_EQ(SetTimer(w, 1, 10), 0u);
  // LoopProc returns 0 for this message as well, so the unchanged gTicks below is what shows that
  // it did not run.
  EXPECT_EQ(SendMessage(w, WM_TIMER, 0, 0), 0);
  TMsg m;
  EXPECT_FALSE(PeekMessage(m, w, false));
  EXPECT_EQ(gTicks.load(), 0);

  for (int i = 1; i <= 5; ++i) {
    ASSERT_TRUE(clock->Step(30));
    EXPECT_EQ(gTicks.load(), i);
  }
  // Ticks came at 30 to 150 ms. This step ends at 250, past 180, 210 and 240, which give one tick
  // together; 19 more reach 269, and the last 1 reaches 270.
  ASSERT_TRUE(clock->Step(100));  // three periods late: one tick
  EXPECT_EQ(gTicks.load(), 6);
  ASSERT_TRUE(clock->Step(19));
  EXPECT_EQ(gTicks.load(), 6);
  ASSERT_TRUE(clock->Step(1));  // the next point of the grid
  EXPECT_EQ(gTicks.load(), 7);

  // Input injected here reaches the loop thread.
  Headless().Click(120, 120);
  ASSERT_TRUE(clock->Settle());
  EXPECT_EQ(gClicks.load(), 1);

  EXPECT_TRUE(PostMessage(w, WM_CLOSE, 0, 0));
  loop.join();
  EXPECT_FALSE(IsWindow(w));
}

TEST_F(WindowThreads, TimerOnTheVirtualClockTicksExactlyOnItsPeriod) {
  auto clock = std::make_shared<TTestClock>(TTestClock::TMode::Virtual, 5000);
  TClockScope scope(clock);
  gQuitAfterTicks = 10;
  uint64_t start = 0;
  clock->Reserve();
  std::thread loop([&] {
    TClockParticipation p(*clock, true);
    HWND w = CreateWindowEx(0, "Loop", u"", WS_POPUP, 0, 0, 10, 10);
    start = Clock().Now();
    SetTimer(w, 0, 40);
    RunLoop();
  });
  loop.join();
  ASSERT_EQ(gTickTimes.size(), 10u);
  for (size_t k = 0; k < gTickTimes.size(); ++k) EXPECT_EQ(gTickTimes[k], start + 40 * (k + 1));
}

TEST_F(WindowThreads, MessagesPostedFromManyThreadsAllArriveInTheirOrder) {
  std::atomic<HWND> made{nullptr};
  std::thread loop([&] {
    made = CreateWindowEx(0, "Loop", u"", WS_POPUP, 0, 0, 10, 10);
    RunLoop();
  });
  while (!made.load()) std::this_thread::yield();
  const HWND w = made;
  constexpr int kPosters = 4, kEach = 2000;
  std::vector<std::thread> posters;
  for (int p = 0; p < kPosters; ++p)
    posters.emplace_back([w, p] {
      // The poster's number sits above the low 16 bits and the sequence number, below 2000, within
      // them: poster 3's message 5 is 0x30005.
      for (int i = 0; i < kEach; ++i) PostMessage(w, WM_USER, (uintptr_t(p) << 16) | uintptr_t(i), 0);
    });
  for (auto& t : posters) t.join();
  // Posted once the posters are joined, so it queues behind their 8000 messages and the loop does
  // not end before handling them.
  PostMessage(w, WM_CLOSE, 0, 0);
  loop.join();
  ASSERT_EQ(gPosted.size(), size_t{kPosters * kEach});
  std::map<uintptr_t, uintptr_t> next;
  // Posters may interleave freely; only each one's own numbers have to run 0, 1, 2 and on. A new
  // key starts at 0 in the map.
  for (uintptr_t v : gPosted) {
    EXPECT_EQ(v & 0xFFFF, next[v >> 16]);
    next[v >> 16] = (v & 0xFFFF) + 1;
  }
}

TEST_F(WindowThreads, WindowsEndWithTheirThread) {
  HWND left = nullptr;
  std::thread t([&] { left = CreateWindowEx(0, "Loop", u"", WS_POPUP, 0, 0, 10, 10); });
  // The thread ends without destroying its window. The join also makes left readable here.
  t.join();
  ASSERT_NE(left, nullptr);
  EXPECT_FALSE(IsWindow(left));
  EXPECT_FALSE(PostMessage(left, WM_USER, 0, 0));
}

}  // namespace
}  // namespace lvx
