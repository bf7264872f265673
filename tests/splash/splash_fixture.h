#pragma once
// A headless display and a manual test clock for splash tests: time moves only
// when the test steps it, and every message loop has handled what became due
// before a step returns.

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/core/clock.h"
#include "platform/graphics/graphics.h"
#include "platform/window/headless.h"
#include "platform/window/window_p.h"
#include "splash/lumivex.h"

namespace lvx::test {

struct TPush {
  HWND window;
  uint8_t opacity;
  TPoint position;
  uint64_t time;
};

// Fontconfig reads the environment as it starts (pango starts it on a thread
// of its own when text is first laid out), and setenv beside a getenv on
// another thread can crash. A test that changes the environment after text
// may have been drawn calls this first: it waits until that start is over.
inline void SettleTextEngine() {
  TGraphicsStartup graphics;
  TGraphicsStartup::BeginWarmUp();
  TGraphicsStartup::AwaitWarmUp();
}

class SplashTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("LVX_DISPLAY", "headless", 1);
    // The desktop of the machine the tests run on has no say in their frames.
    setenv("LVX_REDUCED_MOTION", "0", 1);
    SelectDisplay(TDisplayKind::Headless);
  }

  void SetUp() override {
    FClock = std::make_shared<TTestClock>(TTestClock::TMode::Manual, 1000);
    FScope = std::make_unique<TClockScope>(FClock);
    Headless().SetPushHook([this](HWND w, const TLayeredSource&, uint8_t opacity, TPoint pos, uint64_t t) {
      std::lock_guard<std::mutex> g(FPushLock);
      FPushes.push_back({w, opacity, pos, t});
    });
  }

  void TearDown() override {
    ASSERT_TRUE(FClock->Settle());
    Headless().SetPushHook(nullptr);
    FScope.reset();
  }

  // Starts the splash and waits until its thread waits for its first tick.
  void Start(TLumivex* s) {
    s->StartSplash();
    ASSERT_TRUE(FClock->Settle());
  }

  // Steps the clock by one timer period.
  void Tick(uint32_t period, int count = 1) { ASSERT_TRUE(FClock->Step(period, count)); }

  std::vector<TPush> Pushes() {
    std::lock_guard<std::mutex> g(FPushLock);
    return FPushes;
  }
  std::vector<int> Opacities() {
    std::vector<int> out;
    for (const TPush& p : Pushes()) out.push_back(p.opacity);
    return out;
  }
  void ClearPushes() {
    std::lock_guard<std::mutex> g(FPushLock);
    FPushes.clear();
  }

  TGraphicsStartup FGraphics;
  std::shared_ptr<TTestClock> FClock;
  std::unique_ptr<TClockScope> FScope;
  std::mutex FPushLock;
  std::vector<TPush> FPushes;
};

}  // namespace lvx::test
