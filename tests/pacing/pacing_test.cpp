// Learned progress: the step history in the cache folder, and a bar paced by
// it over simulated runs of a host as fast as before, slower and faster.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pacing/pacing.h"

namespace lvx {
namespace {

namespace fs = std::filesystem;

// A cache folder of the test's own as $XDG_CACHE_HOME.
class PacingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/lvx-cache-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    FCache = folder;
    setenv("XDG_CACHE_HOME", FCache.c_str(), 1);
  }
  void TearDown() override { fs::remove_all(FCache); }
  void Write(const std::string& id, const std::string& text) {
    fs::create_directories(FCache + "/lumivex");
    std::ofstream(FCache + "/lumivex/" + id + ".json") << text;
  }
  std::string FCache;
};

const std::vector<TStepTime> kRun = {{"Fonts", 300}, {"Database", 600}, {"Plugins", 100}};

TEST_F(PacingTest, TheHistoryKeepsTheNewestRunsAndExpectsTheMedianOfEachStep) {
  EXPECT_EQ(TStepHistory::PathFor("org.example.App"), FCache + "/lumivex/org.example.App.json");
  TStepHistory h = TStepHistory::Load("org.example.App");
  EXPECT_TRUE(h.Expected().empty());  // a first run
  for (double scale : {1.0, 3.0, 2.0, 1.0, 1.0, 1.0, 1.0}) {
    std::vector<TStepTime> run = kRun;
    for (TStepTime& s : run) s.Ms *= scale;
    std::string note;
    EXPECT_TRUE(h.AddRun(run, &note)) << note;
  }
  const TStepHistory back = TStepHistory::Load("org.example.App");
  ASSERT_EQ(back.Runs().size(), TStepHistory::kMaxRuns);
  EXPECT_EQ(back.Runs(), h.Runs());
  // Of the five kept (2, 1, 1, 1, 1 times) the median is the usual pace.
  EXPECT_EQ(back.Expected(), kRun);
  // Written whole and in place: nothing else is left in the folder, and only
  // the user may read it.
  size_t files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(FCache + "/lumivex")) ++files;
  EXPECT_EQ(files, 1u);
  struct stat st {};
  ASSERT_EQ(stat(TStepHistory::PathFor("org.example.App").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(PacingTest, ABadFileIsIgnoredWithANoteAndNamesCannotLeaveTheFolder) {
  const std::string good = R"({"format":"lumivex-steps","version":1,"id":"app","runs":[[{"step":"A","ms":5}]]})";
  struct TCase {
    const char* what;
    std::string text;
  } cases[] = {
      {"not JSON", "{\"format\": "},
      {"another program's", R"({"format":"lumivex-steps","version":1,"id":"other","runs":[]})"},
      {"another format", R"({"format":"something","version":1,"id":"app","runs":[]})"},
      {"a later version", R"({"format":"lumivex-steps","version":2,"id":"app","runs":[]})"},
      {"a step without a time", R"({"format":"lumivex-steps","version":1,"id":"app","runs":[[{"step":"A"}]]})"},
      {"a negative time", R"({"format":"lumivex-steps","version":1,"id":"app","runs":[[{"step":"A","ms":-1}]]})"},
      {"too large", std::string(TStepHistory::kMaxFileBytes + 1, ' ')},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    Write("app", c.text);
    std::string note;
    TStepHistory h = TStepHistory::Load("app", &note);
    EXPECT_TRUE(h.Runs().empty());
    EXPECT_NE(note.find("were ignored"), std::string::npos) << note;
    // The next run writes a good file over it.
    EXPECT_TRUE(h.AddRun(kRun, &note)) << note;
    EXPECT_EQ(TStepHistory::Load("app", &note).Expected(), kRun);
    EXPECT_TRUE(note.empty());
  }
  Write("app", good);
  EXPECT_EQ(TStepHistory::Load("app").Runs().size(), 1u);

  for (const char* id : {"", "../escape", "a/b", ".hidden", "tab\tname", "x.json/.."})
    EXPECT_EQ(TStepHistory::PathFor(id), "") << id;
  EXPECT_EQ(TStepHistory::PathFor(std::string(129, 'a')), "");
  // Nothing to learn into is no failure at start-up, only no learning.
  TStepHistory none = TStepHistory::Load("../escape");
  EXPECT_FALSE(none.AddRun(kRun));
  EXPECT_FALSE(fs::exists(FCache + "/escape.json"));

  // Long names are cut (not inside a character), steps capped.
  std::vector<TStepTime> wide(TStepHistory::kMaxSteps + 10, TStepTime{std::string(199, 'x') + "\xC3\xA9", 1});
  TStepHistory h = TStepHistory::Load("wide");
  ASSERT_TRUE(h.AddRun(wide));
  const TStepHistory back = TStepHistory::Load("wide");
  ASSERT_EQ(back.Runs().at(0).size(), TStepHistory::kMaxSteps);
  EXPECT_EQ(back.Runs()[0][0].Name, std::string(199, 'x'));
}

// One run of a host on the frame clock (a frame every 15 ms): it begins each
// step of kRun after the step before took its time times pace, and finishes.
// Checks the bar in every frame and returns what the run measured.
std::vector<TStepTime> HostRun(const std::vector<TStepTime>& expected, double pace) {
  TStepPacer pacer(expected);
  double total = 0;
  for (const TStepTime& s : expected) total += s.Ms;
  double now = 0, last = 0, stepEnd = 0;
  for (size_t k = 0; k < kRun.size(); ++k) {
    pacer.BeginStep(kRun[k].Name, now);
    // The end of this step on the bar, as the expectation has it.
    if (k < expected.size()) stepEnd += expected[k].Ms / total;
    const double until = now + kRun[k].Ms * pace;
    for (; now < until; now += 15) {
      const double f = pacer.Fraction(now);
      EXPECT_GE(f, last) << "the bar went back at " << now;
      if (pacer.Active()) {
        EXPECT_LT(f, stepEnd + 1e-9) << "past the step's end at " << now;
      }
      last = f;
    }
  }
  pacer.Finish(now);
  const double finished = now;
  while (pacer.Fraction(now) < 1 && now - finished <= 4 * TStepPacer::kCatchUpMs + 30) now += 15;
  EXPECT_EQ(pacer.Fraction(now), pacer.Active() ? 1.0 : 0.0) << "the bar ends soon after the host finishes";
  return pacer.Measured(now);
}

TEST_F(PacingTest, ABarPacedByEarlierRunsMovesSmoothlyAndEndsWithTheHost) {
  // The first run learns; the bar is not paced (as without learning).
  TStepPacer first;
  EXPECT_FALSE(first.Active());
  TStepHistory h = TStepHistory::Load("paced");
  ASSERT_TRUE(h.AddRun(HostRun(h.Expected(), 1.0)));
  // The second run at the same pace: halfway through the database step the
  // bar is halfway through its share.
  const std::vector<TStepTime> expected = TStepHistory::Load("paced").Expected();
  ASSERT_EQ(expected.size(), 3u);
  {
    TStepPacer p(expected);
    p.BeginStep("Fonts", 0);
    p.BeginStep("Database", 300);
    double f = 0;
    for (double t = 300; t <= 600; t += 15) f = p.Fraction(t);
    EXPECT_NEAR(f, 0.3 + 0.6 * 0.5, 0.03);
  }
  // A slower host: the bar waits below each step's end (checked in Run).
  h.AddRun(HostRun(expected, 2.0));
  // A faster host: the bar catches up at each step and ends with it.
  h.AddRun(HostRun(expected, 0.5));
  {
    TStepPacer p(expected);
    p.BeginStep("Fonts", 0);
    double f = 0;
    for (double t = 0; t <= 150; t += 15) f = p.Fraction(t);
    p.BeginStep("Database", 150);  // twice as fast as learned
    double before = f;
    for (double t = 165; t <= 150 + 4 * TStepPacer::kCatchUpMs; t += 15) {
      f = p.Fraction(t);
      EXPECT_LT(f - before, 0.1) << "no jump at " << t;
      before = f;
    }
    EXPECT_GT(f, 0.3) << "caught up with the step the host is in";
  }
  // An unknown step holds the bar where it is.
  {
    TStepPacer p(expected);
    p.BeginStep("Fonts", 0);
    p.Fraction(0);
    p.BeginStep("Something new", 150);
    const double held = p.Fraction(150);
    EXPECT_NEAR(p.Fraction(5000), std::max(held, 0.15), 0.02);
  }
}

}  // namespace
}  // namespace lvx
