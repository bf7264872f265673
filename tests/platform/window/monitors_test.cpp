// Monitors of the headless display: the query, the choice of a monitor and
// the screen they make together.

#include <gtest/gtest.h>

#include "platform/window/headless.h"
#include "tests/platform/window/window_fixture.h"

namespace lvx::test {
namespace {

// Feeds monitor lists to the headless display through SetMonitors and checks that the monitor
// query, the choice, the system metrics and the screen rectangle all follow the list. The display
// keeps that list between calls, so a test sets it first and the fixture empties it afterwards.
// Mon builds the entries, and TwoMonitors gives the layout that the choice and screenshot tests
// share.
TMonitorInfo Mon(const char* name, TRect rect, TRect work, double scale, bool primary) {
  TMonitorInfo m;
  m.name = name;
  m.rect = rect;
  m.workArea = work;
  m.scale = scale;
  m.primary = primary;
  return m;
}

class MonitorsTest : public WindowTest {
 protected:
  void TearDown() override {
    // The empty list undoes the test's own, so that the test of the default monitor passes in
    // whatever order the tests run.
    Headless().SetMonitors({});
    WindowTest::TearDown();
  }
  // A primary monitor to the right of a larger one, as a laptop beside a display.
  void TwoMonitors() {
    Headless().SetMonitors({Mon("BIG", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0, false),
                            Mon("LAPTOP", {1920, 200, 3200, 1000}, {1920, 230, 3200, 1000}, 2.0, true)});
  }
};

TEST_F(MonitorsTest, DefaultIsOnePrimaryMonitorMatchingTheMetrics) {
  const auto all = GetMonitors();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_TRUE(all[0].primary);
  EXPECT_EQ(all[0].scale, 1.0);
  EXPECT_EQ(all[0].rect.Right, GetSystemMetrics(SM_CXSCREEN));
  EXPECT_EQ(all[0].workArea.Bottom, GetSystemMetrics(SM_CYFULLSCREEN));
  EXPECT_EQ(GetSystemMetrics(SM_CYFULLSCREEN), 984);
}

TEST_F(MonitorsTest, ChoiceOfMonitor) {
  TwoMonitors();
  Headless().MovePointer(100, 100);
  struct {
    TMonitorChoice choice;
    const char* name;
    const char* expected;
  } cases[] = {
      {TMonitorChoice::Primary, "", "LAPTOP"},
      {TMonitorChoice::Named, "BIG", "BIG"},
      {TMonitorChoice::Named, "LAPTOP", "LAPTOP"},
      {TMonitorChoice::Named, "NOWHERE", "LAPTOP"},  // falls back to the primary
      {TMonitorChoice::UnderPointer, "", "BIG"},
  };
  for (const auto& c : cases) EXPECT_EQ(ChooseMonitor(c.choice, c.name).name, c.expected) << c.name;
  Headless().MovePointer(2000, 500);
  EXPECT_EQ(ChooseMonitor(TMonitorChoice::UnderPointer).name, "LAPTOP");
  // The metrics are the primary monitor's.
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1280);
  // Both metrics come from LAPTOP: 3200 - 1920 = 1280 for the width, and 1000 - 230 = 770 for the
  // height of its work area.
  EXPECT_EQ(GetSystemMetrics(SM_CYFULLSCREEN), 770);
}

TEST_F(MonitorsTest, ScaleIsClampedAndOnePrimaryIsMade) {
  // Neither entry is flagged primary, so the first becomes it; 20.0 comes down to 8.0 and 0.1 goes
  // up to 0.5.
  Headless().SetMonitors({Mon("A", {0, 0, 100, 100}, {0, 0, 100, 100}, 20.0, false),
                          Mon("B", {100, 0, 200, 100}, {100, 0, 200, 100}, 0.1, false)});
  const auto all = GetMonitors();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].scale, 8.0);
  EXPECT_EQ(all[1].scale, 0.5);
  EXPECT_TRUE(all[0].primary);
  EXPECT_FALSE(all[1].primary);
}

TEST_F(MonitorsTest, ScreenshotCoversEveryMonitor) {
  TwoMonitors();
  // The union of both monitors: the right edge is LAPTOP's, the bottom BIG's. It includes the
  // corners above row 200 and below row 1000 that no monitor covers.
  const TRect r = Headless().ScreenRect();
  EXPECT_EQ(r.Left, 0);
  EXPECT_EQ(r.Top, 0);
  EXPECT_EQ(r.Right, 3200);
  EXPECT_EQ(r.Bottom, 1080);
  EXPECT_EQ(Headless().Screenshot().size(), size_t(3200) * 1080 * 4);
}

}  // namespace
}  // namespace lvx::test
