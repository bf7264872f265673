/*
 * Drives the replaceable clock through its manual, virtual and real modes, so that timeouts can be
 * tested without waiting for them. TClockScope puts a test clock behind GetTickCount and Sleep,
 * and threads report to it through Reserve and TClockParticipation.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/core/clock.h"
#include "platform/core/thread.h"

using namespace lvx;

TEST(Clock, TickCountWrapsAndDifferencesStayRight) {
  auto clock = std::make_shared<TTestClock>(TTestClock::TMode::Manual, 0xFFFFFFF0ull);
  TClockScope scope(clock);
  uint32_t zero = GetTickCount();
  EXPECT_EQ(zero, 0xFFFFFFF0u);
  clock->Advance(0x20);
  // 0xFFFFFFF0 + 0x20 is 0x100000010, of which 32 bits keep 0x10. Unsigned subtraction wraps the
  // same way, so the difference is still 0x20.
  uint32_t now = GetTickCount();
  EXPECT_EQ(now, 0x10u);  // wrapped
  EXPECT_EQ(static_cast<int32_t>(now - zero), 0x20);
}

TEST(Clock, ManualSleepWakesOnlyWhenTimeIsAdvanced) {
  auto clock = std::make_shared<TTestClock>();
  TClockScope scope(clock);
  std::atomic<bool> woke{false};
  // Reserved before the thread exists, so that Settle also waits for a sleeper that has not
  // arrived yet.
  clock->Reserve();
  std::thread t([&] {
    TClockParticipation p(*clock, true);
    Sleep(100);
    woke = true;
  });
  // Without this the clock could advance before Sleep begins; the sleep would then run from 99 to
  // 199 and the join would never end.
  ASSERT_TRUE(clock->Settle());
  clock->Advance(99);
  ASSERT_TRUE(clock->Settle());
  EXPECT_FALSE(woke.load());
  clock->Advance(1);
  t.join();
  EXPECT_TRUE(woke.load());
}

TEST(Clock, SignalWakesWaiterBeforeDeadline) {
  auto clock = std::make_shared<TTestClock>();
  TClockSignal sig(clock);
  std::atomic<int> result{-1};
  std::thread t([&] { result = clock->Wait(sig, kNoDeadline) ? 1 : 0; });
  // Set may run before or after the thread begins to wait; the signal has to be remembered in
  // either case.
  sig.Set();
  t.join();
  EXPECT_EQ(result.load(), 1);
}

TEST(Clock, VirtualTimeJumpsWhenEveryParticipantWaits) {
  auto clock = std::make_shared<TTestClock>(TTestClock::TMode::Virtual, 0);
  TClockScope scope(clock);
  std::vector<uint64_t> wakes;
  std::mutex m;
  auto sleeper = [&](uint32_t period, int n) {
    TClockParticipation p(*clock, true);
    for (int i = 0; i < n; ++i) {
      Sleep(period);
      std::lock_guard<std::mutex> g(m);
      wakes.push_back(clock->Now());
    }
  };
  // Both places are taken before either thread starts, or the first sleeper would count as
  // everyone and move the time on alone.
  clock->Reserve();
  clock->Reserve();
  std::thread a(sleeper, 1000, 3), b(sleeper, 1500, 2);
  a.join();
  b.join();
  // One sleeper wakes at 1000, 2000 and 3000, the other at 1500 and 3000. Sorting removes any
  // dependence on which thread records first.
  std::sort(wakes.begin(), wakes.end());
  EXPECT_EQ(wakes, (std::vector<uint64_t>{1000, 1500, 2000, 3000, 3000}));
}

TEST(Clock, RealSleepWaitsAboutThatLong) {
  uint64_t t0 = Clock().Now();
  Sleep(20);
  // One millisecond of slack, since both readings are cut to whole ticks.
  EXPECT_GE(Clock().Now() - t0, 19u);
}
