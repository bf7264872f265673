// Where the splash window goes among several monitors, and its identity on
// the headless display.

#include <atomic>

#include "tests/splash/splash_fixture.h"

namespace lvx::test {
namespace {

TMonitorInfo Mon(const char* name, TRect rect, TRect work, bool primary) {
  TMonitorInfo m;
  m.name = name;
  m.rect = rect;
  m.workArea = work;
  m.primary = primary;
  return m;
}

class SplashMonitorTest : public SplashTest {
 protected:
  void SetUp() override {
    SplashTest::SetUp();
    // A primary laptop screen to the right of and below the top of a larger
    // display, with a panel at its top.
    Headless().SetMonitors({Mon("BIG", {0, 0, 1920, 1080}, {0, 0, 1920, 1080}, false),
                            Mon("LAPTOP", {1920, 300, 3200, 1100}, {1920, 331, 3200, 1100}, true)});
  }
  void TearDown() override {
    SplashTest::TearDown();
    Headless().SetMonitors({});
  }

  // Where a 401 x 301 splash goes with the given choice.
  TRect Place(const TMonitorSelect& where, const std::string& appClass = {}, THeadlessWindowState* state = nullptr) {
    TLumivex* s = TLumivex::Create(401, 301, 96, 96);
    s->SetTimerInterval(10);
    s->SetFadeSpeed(255);
    std::atomic<bool> destroyed{false};
    s->SetonDestroySplash([&](TLumivex*) { destroyed = true; });
    s->SetSplashMonitor(where);
    s->SetWindowAppClass(appClass);
    Start(s);
    TRect r{};
    GetWindowRect(s->Handle(), r);
    if (state) *state = Headless().Window(s->Handle());
    s->CloseSplash(0, true);
    for (int i = 0; i < 100 && !destroyed; ++i) Tick(10);
    EXPECT_TRUE(destroyed);
    return r;
  }
};

TEST_F(SplashMonitorTest, CentredInTheWorkAreaOfTheChosenMonitor) {
  struct {
    TMonitorSelect where;
    int32_t x, y;
  } cases[] = {
      // 1920 + 1280 div 2 - 401 div 2, 331 + 769 div 2 - 301 div 2
      {{TMonitorChoice::Primary, ""}, 1920 + 640 - 200, 331 + 384 - 150},
      {{TMonitorChoice::Named, "BIG"}, 960 - 200, 540 - 150},
      {{TMonitorChoice::Named, "GONE"}, 1920 + 640 - 200, 331 + 384 - 150},
  };
  for (const auto& c : cases) {
    const TRect r = Place(c.where);
    EXPECT_EQ(r.Left, c.x) << c.where.name;
    EXPECT_EQ(r.Top, c.y) << c.where.name;
    EXPECT_EQ(r.Right - r.Left, 401);
  }
  Headless().MovePointer(10, 10);
  const TRect r = Place({TMonitorChoice::UnderPointer, ""});
  EXPECT_EQ(r.Left, 960 - 200);
}

TEST_F(SplashMonitorTest, WindowAppClassReachesTheDisplay) {
  THeadlessWindowState st;
  Place({}, "", &st);
  EXPECT_EQ(st.appClass, "");
  Place({}, "myprogram", &st);
  EXPECT_EQ(st.appClass, "myprogram");
  EXPECT_EQ(st.iconWidth, 0);
}

}  // namespace
}  // namespace lvx::test
