#pragma once
// Splash tests of the pool on the headless display with the manual test clock:
// time moves only when a test steps it, and every message loop has handled what
// became due before a step returns.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "platform/core/clock.h"
#include "platform/graphics/graphics.h"
#include "platform/window/headless.h"
#include "platform/window/window_p.h"
#include "splash/lumivex.h"

namespace lvx::test {

class HeadlessSplashTest : public ::testing::Test {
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
  }

  void TearDown() override {
    ASSERT_TRUE(FClock->Settle());
    Headless().SetPushHook(nullptr);
    Headless().SetShellHook(nullptr);
    GlobalSplash.store(nullptr);
    FScope.reset();
  }

  // Starts the splash and waits until its thread waits for its first tick.
  void Start(TLumivex* s) {
    s->StartSplash();
    ASSERT_TRUE(FClock->Settle());
  }

  // Steps the clock by one timer period, count times.
  void Tick(uint32_t period, int count = 1) { ASSERT_TRUE(FClock->Step(period, count)); }

  TGraphicsStartup FGraphics;
  std::shared_ptr<TTestClock> FClock;
  std::unique_ptr<TClockScope> FScope;
};

}  // namespace lvx::test
