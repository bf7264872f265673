// Learned progress on the manual clock: a first run that draws the bar as the
// host sets it and stores its steps, then a slower and a faster host whose
// bars move by the learned durations.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "pacing/pacing.h"
#include "splash_fixture.h"

namespace lvx::test {
namespace {

struct TSample {
  double t, percent;
};

class LearnedProgressTest : public SplashTest {
 protected:
  void SetUp() override {
    SplashTest::SetUp();
    FCache = std::filesystem::temp_directory_path() / ("lvx-learn-" + std::to_string(::getpid()));
    std::filesystem::remove_all(FCache);
    SettleTextEngine();
    setenv("XDG_CACHE_HOME", FCache.c_str(), 1);
  }
  void TearDown() override {
    SplashTest::TearDown();
    SettleTextEngine();
    unsetenv("XDG_CACHE_HOME");
    std::filesystem::remove_all(FCache);
  }

  // One start-up: the steps load, scan and open taking the given
  // milliseconds (multiples of the 15 ms period), then a close that keeps the
  // splash 25 ticks before it goes. Returns the bar's share at every frame
  // and, in Begins, when each step began.
  std::vector<TSample> Run(const std::vector<int>& Ms, std::vector<double>* Begins = nullptr,
                           const std::string& Id = "lvx-learn-test", std::string* Note = nullptr) {
    std::mutex m;
    std::vector<TSample> seen;
    TLumivex* s = TLumivex::Create(200, 40, 96, 96);
    s->SetTimerInterval(15);
    s->SetFadeSpeed(255);
    {
      auto bar = s->ProgressBar();
      bar->BarVisible = true;
      bar->BarBox = TGPRect{0, 10, 200, 10};
      bar->BarDrawOnTime = false;
    }
    s->SetLearnProgress(true);
    s->SetApplicationId(Id);
    s->SetonAfterDraw([&](TLumivex* sender, TGPGraphics*) {
      std::lock_guard<std::mutex> g(m);
      seen.push_back({static_cast<double>(GetTickCount()), sender->ProgressBarPercentFull()});
    });
    // The bar as drawn: its filled pixels in a row inside the box.
    Headless().SetPushHook([&](HWND, const TLayeredSource& picture, uint8_t, TPoint, uint64_t) {
      int filled = 0;
      for (int x = 1; x < 199; ++x) filled += picture.bgra[15 * picture.stride + 4 * x + 3] == 255;
      std::lock_guard<std::mutex> g(m);
      FFilled.push_back(filled);
    });
    FFilled.clear();
    Start(s);
    const char* names[] = {"load", "scan", "open"};
    for (size_t i = 0; i < Ms.size(); ++i) {
      s->BeginStep(names[i]);
      if (Begins) Begins->push_back(GetTickCount());
      Tick(15, Ms[i] / 15);
    }
    if (Begins) Begins->push_back(GetTickCount());
    s->CloseSplash(25, true);
    if (Note) *Note = s->LearnNote();
    Tick(15, 30);
    Headless().SetPushHook(nullptr);
    std::lock_guard<std::mutex> g(m);
    // Every frame draws the share the host reads: the fill ends that share
    // of the 200 pixels along, 3 short of the border's right side.
    EXPECT_EQ(FFilled.size(), seen.size());
    for (size_t i = 0; i < std::min(FFilled.size(), seen.size()); ++i)
      EXPECT_NEAR(FFilled[i], std::max(0.0, std::round(seen[i].percent * 2) - 3), 1.0) << "frame " << i;
    return seen;
  }

  std::filesystem::path FCache;
  std::vector<int> FFilled;
};

void ExpectNeverBack(const std::vector<TSample>& Seen) {
  for (size_t i = 1; i < Seen.size(); ++i) EXPECT_GE(Seen[i].percent, Seen[i - 1].percent) << "frame " << i;
}

TEST_F(LearnedProgressTest, ABarLearnsItsStepsAndPacesASlowerAndAFasterHost) {
  // First run: nothing learned yet, so the bar is the host's (it sets no
  // share: 0 throughout); the steps are stored at the close.
  std::vector<TSample> first = Run({300, 600, 300});
  ASSERT_FALSE(first.empty());
  for (const TSample& f : first) EXPECT_EQ(f.percent, 0.0);
  ASSERT_EQ(TStepHistory::Load("lvx-learn-test").Runs().size(), 1u);

  // A slower host: scan takes 1200 ms against 600 learned. The bar never
  // passes scan's end (75 % of the learned 1200 ms) while the host is in it,
  // closes on it, then moves on with open and ends at 100 %.
  std::vector<double> at;
  std::vector<TSample> slower = Run({300, 1200, 300}, &at);
  ExpectNeverBack(slower);
  for (const TSample& f : slower) {
    if (f.t < at[0] + 300) {
      EXPECT_LE(f.percent, 25.0 + 1e-9) << f.t - at[0];
    }
    if (f.t < at[2]) {
      EXPECT_LE(f.percent, 75.0 + 1e-9) << f.t - at[0];
    }
    if (f.t >= at[2] - 15 && f.t < at[2]) {
      EXPECT_GT(f.percent, 70.0);
    }
    // In step with the clock halfway through load: 150 of 1200 ms, less
    // the catch-up's lag behind a moving target.
    if (f.t == at[0] + 150) {
      EXPECT_NEAR(f.percent, 12.5, 3.0);
    }
  }
  EXPECT_EQ(slower.back().percent, 100.0);

  // A faster host, every step half as long as learned (the medians of the
  // two runs: 300, 900 and 300 ms of 1500). When it begins open, the bar
  // catches up with scan's end (80 %) within 120 ms, and it
  // reaches its end within 320 ms of the close.
  at.clear();
  std::vector<TSample> faster = Run({150, 450, 150}, &at);
  ExpectNeverBack(faster);
  bool caughtUp = false, ended = false;
  for (const TSample& f : faster) {
    if (f.t < at[2]) {
      EXPECT_LE(f.percent, 80.0 + 1e-9);
    }
    if (f.t >= at[2] + 120 && f.t <= at[3]) caughtUp = caughtUp || f.percent >= 76.0;
    if (f.t <= at[3] + 330) ended = ended || f.percent == 100.0;
  }
  EXPECT_TRUE(caughtUp);
  EXPECT_TRUE(ended);
  EXPECT_EQ(TStepHistory::Load("lvx-learn-test").Runs().size(), 3u);
}

TEST_F(LearnedProgressTest, AnIdThatCannotNameAFileLearnsNothingAndSaysWhy) {
  std::string note;
  for (int run = 0; run < 2; ++run) {
    std::vector<TSample> seen = Run({150, 150}, nullptr, "../outside", &note);
    for (const TSample& f : seen) EXPECT_EQ(f.percent, 0.0);
  }
  EXPECT_NE(note.find("\"../outside\""), std::string::npos) << note;
  EXPECT_FALSE(std::filesystem::exists(FCache));
}

}  // namespace
}  // namespace lvx::test
