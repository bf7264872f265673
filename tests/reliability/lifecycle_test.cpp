// Lifecycle: many splashes built, started, closed and freed one after another
// on the headless display, stepped on the manual test clock so a cycle takes
// well under a millisecond of waiting. Afterwards the process holds as many
// descriptors and threads as before and about as much memory: a cycle that
// leaked one frame would leave over 100 MiB behind.

#include <gtest/gtest.h>

#include <memory>

#include "platform/core/clock.h"
#include "platform/window/headless.h"
#include "platform/window/window_p.h"
#include "tests/reliability/reliability_support.h"

namespace lvx::reliability {
namespace {

constexpr int kCycles = kThreadSanitizer ? 200 : 1000;
constexpr int kWarmUpCycles = 10;
// What the allocator may keep cached beyond the starting level.
constexpr int64_t kResidentSlackKiB = 8 * 1024;

class LifecycleTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("LVX_DISPLAY", "headless", 1);
    SelectDisplay(TDisplayKind::Headless);
  }
  void SetUp() override {
    ASSERT_EQ(ActiveDisplay(), TDisplayKind::Headless);
    FClock = std::make_shared<TTestClock>(TTestClock::TMode::Manual, 1000);
    FScope = std::make_unique<TClockScope>(FClock);
    FFile = RichSplashFile();
  }
  void TearDown() override {
    EXPECT_TRUE(FClock->Settle());
    FScope.reset();
  }

  // Ticks until the splash has freed itself; false when it does not within a second of splash time.
  bool TickUntilDestroyed(const TEndWatch& w) {
    for (int i = 0; i < 100 && w.Destroyed.load() == 0; ++i)
      if (!FClock->Step(10)) return false;
    return w.Destroyed.load() == 1;
  }

  // One cycle; the kind of splash and of close varies with i.
  void Cycle(int i) {
    TEndWatch w;
    TLumivex* s = nullptr;
    FFile->SetPosition(0);
    switch (i % 3) {
      case 0:
        s = TLumivex::Create(120, 80, 96, 96);
        break;
      case 1:
        s = TLumivex::CreateFullFrom(*FFile, false);
        break;
      default:
        s = TLumivex::CreateFullFrom(*FFile, false);
        s->WaitModeStart(1);
        s->TextData()->AddNewItem();
        break;
    }
    s->SetTimerInterval(10);
    s->SetFadeSpeed(255);
    w.Attach(s);
    s->StartSplash();
    ASSERT_TRUE(FClock->Settle());
    ASSERT_TRUE(FClock->Step(10, 2));
    HWND window = s->Handle();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(IsWindowVisible(window));
    // At once, or after one to three waiting ticks; then one frame at opacity 0.
    const int delay = i % 4 - 1;
    s->CloseSplash(delay, true);
    ASSERT_TRUE(TickUntilDestroyed(w)) << "cycle " << i;
    EXPECT_EQ(w.Frames.load(), 2 + (delay + 1) + 1) << "cycle " << i;
    ASSERT_FALSE(IsWindow(window)) << "cycle " << i;
    ASSERT_FALSE(Headless().Window(window).exists) << "cycle " << i;

    // Now and then one that is never started, disposed of by the host.
    if (i % 10 == 0) {
      TEndWatch unused;
      FFile->SetPosition(0);
      TLumivex* idle = TLumivex::CreateFullFrom(*FFile, false);
      unused.Attach(idle);
      idle->Free();
      ASSERT_EQ(unused.Destroyed.load(), 1);
    }
  }

  TGraphicsStartup FGraphics;
  std::shared_ptr<TTestClock> FClock;
  std::unique_ptr<TClockScope> FScope;
  std::unique_ptr<TMemoryStream> FFile;
};

TEST_F(LifecycleTest, ThousandCyclesLeaveDescriptorsThreadsAndMemoryWhereTheyWere) {
  // The first cycles fill what stays for the life of the process: fonts,
  // allocator arenas, the display's tables.
  const int threads = Measure().Threads;
  for (int i = 0; i < kWarmUpCycles; ++i) ASSERT_NO_FATAL_FAILURE(Cycle(i));
  ASSERT_TRUE(FClock->Settle());
  ASSERT_TRUE(WaitForThreadCount(threads));
  const TResources before = Measure();

  for (int i = 0; i < kCycles; ++i) ASSERT_NO_FATAL_FAILURE(Cycle(i));
  ASSERT_TRUE(FClock->Settle());
  EXPECT_TRUE(WaitForThreadCount(before.Threads)) << "splash threads still running";
  const TResources after = Measure();

  std::printf("lifecycle: %d headless cycles; before: %s; after: %s\n", kCycles, Describe(before).c_str(),
              Describe(after).c_str());
  EXPECT_EQ(after.Fds, before.Fds);
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer's own background thread starts once other threads have run.
  EXPECT_LE(after.Threads, before.Threads + 1);
#else
  EXPECT_EQ(after.Threads, before.Threads);
#endif
  if (!kSanitized) {
    EXPECT_LE(after.ResidentKiB, before.ResidentKiB + kResidentSlackKiB);
  }
}

}  // namespace
}  // namespace lvx::reliability
