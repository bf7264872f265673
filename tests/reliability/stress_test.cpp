// Thread stress: a host thread calls every writer of a running splash, in a
// random order, while the splash thread composes on its shortest period on the
// headless display and its draw hooks write back into the splash. The judges
// are ThreadSanitizer (this program runs under it in CI), the watchdog (a
// deadlock ends the run with a message) and the checks at the end: the splash
// still composes, every file it saved on the way loads again, and it frees
// itself when closed. LVX_STRESS_SECONDS sets the length (default 2.5 s),
// LVX_STRESS_SEED the order of the steps.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/window/headless.h"
#include "tests/reliability/reliability_support.h"

namespace lvx::reliability {
namespace {

double StressSeconds() {
  if (const char* v = std::getenv("LVX_STRESS_SECONDS")) {
    char* end = nullptr;
    double s = std::strtod(v, &end);
    if (end != v && s > 0) return s;
  }
  return 2.5;
}

// LVX_STRESS_SEED repeats the order of a run that failed (its seed is printed).
uint32_t StressSeed() {
  if (const char* v = std::getenv("LVX_STRESS_SEED")) return static_cast<uint32_t>(std::strtoul(v, nullptr, 10));
  return std::random_device{}();
}

class StressTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("LVX_DISPLAY", "headless", 1);
    SelectDisplay(TDisplayKind::Headless);
  }
  void SetUp() override { ASSERT_EQ(ActiveDisplay(), TDisplayKind::Headless); }
  TGraphicsStartup FGraphics;
};

// Everything the host does to the splash, one step per call, chosen by r.
class THammer {
 public:
  THammer(TLumivex* s, uint32_t seed) : S(s), FRandom(seed) {
    for (int i = 0; i < 3; ++i) FIconSets[i] = IconSetStream(1 + 3 * i);
    FAnimation = Animation(3, 150, 10);
    FAnimation->SaveToStream(FAnimationStream);
  }

  uint32_t R() { return static_cast<uint32_t>(FRandom()); }
  int32_t Int(int32_t from, int32_t to) {
    return from + static_cast<int32_t>(R() % static_cast<uint32_t>(to - from + 1));
  }

  static constexpr int kKinds = 22;

  void Step() {
    ++Steps;
    const int kind = static_cast<int>(R() % kKinds);
    ++FRuns[kind];
    switch (kind) {
      case 0: {
        auto bar = S->ProgressBar();
        if (!bar.get()) break;
        bar->BarVisible = R() % 8 != 0;
        bar->BarBorderVisible = R() % 2 == 0;
        bar->BarDrawOnTime = R() % 3 != 0;
        bar->BarBox = TGPRect{Int(-5, 30), Int(80, 110), Int(-10, 260), Int(0, 20)};
        bar->BarColor = 0xFF000000u | R();
        bar->BarBorderColor = R();
        break;
      }
      case 1: {
        // Now and then no record at all: the splash then draws no bar.
        std::unique_ptr<TProgressBarInfo> record;
        if (R() % 6 != 0) {
          record = std::make_unique<TProgressBarInfo>();
          record->BarVisible = true;
          record->BarBox = TGPRect{10, 96, Int(1, 220), 12};
        }
        S->SetProgressBar(std::move(record));  // the record held before goes here
        break;
      }
      case 2:
        S->SetProgressBarSectionsCount(Int(-1, 9));
        S->SetProgressBarSectionColor(R());
        break;
      case 3:
        if (R() % 2)
          S->IncCurrentSection();
        else
          S->SetProgressBarCurrentSection(Int(-2, 10));
        S->SetLoadingSectionTime(Int(-5, 80));
        break;
      case 4:
        S->SetProgressBarTotalParts(Int(-10, 200));
        S->SetProgressBarPartComplite(Int(-10, 250));
        break;
      case 5:
        S->SetProgressBarPercentSection(Int(-100, 1300) / 10.0);
        break;
      case 6:
        if (R() % 2)
          S->IncCurrentItemIcon();
        else
          S->SetProgressIconCurrentItem(Int(-2, 9));
        break;
      case 7: {
        // Reloaded in place with another count of pictures.
        TImagesList* icons = S->Icons();
        if (!icons) break;
        icons->Clear();
        TMemoryStream& set = *FIconSets[R() % 3];
        set.SetPosition(0);
        icons->LoadFromStream(set);
        break;
      }
      case 8: {
        // Now and then no list at all: the splash then draws no icons.
        TMemoryStream& set = *FIconSets[R() % 3];
        set.SetPosition(0);
        S->SetIcons(R() % 6 != 0 ? TImagesList::CreateFrom(set) : nullptr);  // the list held before goes here
        break;
      }
      case 9:
        S->SetIconAnimation(static_cast<TIconAnimation>(R() % 6));
        S->SetIconFullPaintPercent(Int(-10, 120));
        S->SetIconPosLeft(Int(-10, 60));
        S->SetIconPosTop(Int(50, 90));
        S->SetIconSpace(Int(-2, 8));
        S->SetIconStep(Int(-2, 8));
        S->SetProgressIconsVisible(R() % 6 != 0);
        break;
      case 10: {
        TTextItemList* texts = S->TextData();
        if (!texts || texts->Count() >= 12) break;
        auto item = texts->Items(texts->AddNewItem());
        if (!item) break;
        item->SetVisible(true);
        item->SetVisibleShadow(R() % 2 == 0);
        item->SetTextBox(TGPRect{Int(0, 100), Int(0, 100), Int(0, 200), Int(0, 40)});
        item->SetFontSize(Int(-2, 30));
        item->SetPositionH(static_cast<TStringAlignment>(R() % 3));
        item->SetColor(R());
        break;
      }
      case 11: {
        TTextItemList* texts = S->TextData();
        if (int32_t n = texts ? texts->Count() : 0; n > 0)
          texts->DeleteItem(static_cast<int32_t>(R() % static_cast<uint32_t>(n)));
        break;
      }
      case 12: {
        TTextItemList* texts = S->TextData();
        int32_t n = texts ? texts->Count() : 0;
        if (n == 0) break;
        if (auto item = texts->Items(static_cast<int32_t>(R() % static_cast<uint32_t>(n)))) {
          item->SetText(u"Step " + std::u16string(static_cast<size_t>(R() % 40), u'x'));
          item->SetFontName(R() % 2 ? u"DejaVu Sans" : u"Liberation Serif");
          item->SetShadowColor(R());
        }
        break;
      }
      case 13:
        if (TTextItemList* texts = S->TextData(); texts && R() % 4 == 0) texts->Clear();
        if (R() % 4 == 0) {
          // Now and then no list at all: the splash then draws no texts.
          std::unique_ptr<TTextItemList> list;
          if (R() % 4 != 0) {
            list = std::make_unique<TTextItemList>();
            list->Items(list->AddNewItem())->SetText(u"replaced");
          }
          S->SetTextData(std::move(list));
        }
        break;
      case 14:
        // The animation list only grows; a few copies are enough to keep the layer busy.
        if (S->AnimationsCount() >= 6) break;
        if (R() % 2) {
          S->AnimationsAdd(FAnimation.get());
        } else {
          FAnimationStream.SetPosition(0);
          S->AnimationsAddFromStream(FAnimationStream);
        }
        break;
      case 15:
        if (S->isWaitMode())
          S->WaitModeEnd();
        else
          S->WaitModeStart(Int(0, 3));
        break;
      case 16: {
        // A file saved at any moment is a whole splash: it must load again.
        TMemoryStream file;
        S->SaveToStream(file, TSaveOptions{R() % 4 == 0});
        ++Saves;
        if (Saves % 4 == 0) {
          file.SetPosition(0);
          TLumivex::CreateFullFrom(file, false)->Free();
          ++Reloads;
        }
        break;
      }
      case 17:
        if (FClosed) {
          S->StartSplash();
        } else {
          S->CloseSplash(Int(-1, 4), false);
        }
        FClosed = !FClosed;
        break;
      case 18:
        S->SetFadeSpeed(Int(-20, 300));
        S->SetCursor(static_cast<TCursor>(Int(-3, 40)));
        break;
      case 19:
        S->SetClosingAllow(R() % 2 == 0);
        S->SetSplashFormCaption(u"caption " + std::u16string(1, static_cast<char16_t>(u'a' + R() % 26)));
        S->SetTimerInterval(Int(1, 20));  // no effect on a running splash
        break;
      default: {
        // Readers, which take the same locks as the writers.
        volatile double full = S->ProgressBarPercentFull();
        volatile uint32_t colour = S->ProgressBarSectionColor();
        volatile int32_t parts = S->ProgressBarPartComplite() + S->ProgressBarTotalParts() + S->AnimationsCount();
        volatile bool width = S->ProgressBar().get() && S->ProgressBar()->BarBox.Width > 0;
        (void)full, (void)colour, (void)parts, (void)width;
        break;
      }
    }
  }

  // Whether every kind of step ran at least n times.
  bool EveryKindRan(int64_t n) const {
    for (int64_t r : FRuns)
      if (r < n) return false;
    return true;
  }

  // Leaves the splash showing.
  void Open() {
    if (FClosed) S->StartSplash();
    FClosed = false;
  }

  TLumivex* S;
  int64_t Steps = 0, Saves = 0, Reloads = 0;

 private:
  std::mt19937 FRandom;
  std::array<std::unique_ptr<TMemoryStream>, 3> FIconSets;
  std::unique_ptr<TAnimationFrames> FAnimation;
  TMemoryStream FAnimationStream;
  bool FClosed = false;
  std::array<int64_t, kKinds> FRuns{};
};

TEST_F(StressTest, HostHammersEveryWriterWhileTheSplashComposesOnItsShortestPeriod) {
  const double seconds = StressSeconds();
  TWatchdog watchdog(std::chrono::seconds(static_cast<int64_t>(seconds) + 60), "the thread stress");
  TFatalLog fatal;
  const TResources before = Measure();

  auto file = RichSplashFile();
  TLumivex* s = TLumivex::CreateFullFrom(*file, false);
  s->SetTimerInterval(1);
  s->SetFadeSpeed(64);
  std::atomic<int> frames{0}, destroyed{0};
  s->SetonDestroySplash([&](TLumivex*) { ++destroyed; });
  // The hooks run on the splash thread with no lock held and write back.
  s->SetonBeforeDraw([&](TLumivex* sender, TGPGraphics*) {
    int n = ++frames;
    sender->SetProgressBarPartComplite(n % 100);
    if (n % 7 == 0) sender->IncCurrentItemIcon();
  });
  s->SetonAfterDraw([](TLumivex* sender, TGPGraphics* g) {
    g->FillRectangle(TGPSolidBrush(0x40FFFFFF), TGPRect{0, 0, 4, 4});
    sender->SetIconStep(sender->FrameNumber() % 5);
  });
  s->SetonWaitModeCustomDraw([](TLumivex* sender, TGPGraphics*, TGPRegion*, bool& defaultDraw) {
    defaultDraw = sender->FrameNumber() % 2 == 0;
  });

  const uint32_t seed = StressSeed();
  RecordProperty("seed", std::to_string(seed));
  SCOPED_TRACE("seed " + std::to_string(seed));
  THammer hammer(s, seed);
  s->StartSplash();

  std::string hostError;
  std::thread host([&] {
    // At least the set time, and on a slow machine (a sanitizer) until every
    // kind of step has had its turns, for at most 20 s more.
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    const auto hardEnd = end + std::chrono::seconds(20);
    try {
      for (auto now = start; (now < end || !hammer.EveryKindRan(3)) && now < hardEnd && destroyed.load() == 0;
           now = std::chrono::steady_clock::now())
        hammer.Step();
      hammer.Open();
    } catch (const std::exception& e) {
      hostError = e.what();
    }
  });
  host.join();
  EXPECT_EQ(hostError, "") << "a writer raised";
  ASSERT_EQ(destroyed.load(), 0) << "the splash ended during the stress: " << fatal.Text();

  // Still alive: it goes on composing once the host lets go.
  const int reached = frames.load();
  EXPECT_TRUE(WaitUntil([&] { return frames.load() >= reached + 5; }, std::chrono::seconds(10)))
      << "the splash stopped composing";
  std::printf("stress: %.1f s, %lld host steps, %d frames, %lld saves (%lld loaded back), seed %u\n", seconds,
              static_cast<long long>(hammer.Steps), frames.load(), static_cast<long long>(hammer.Saves),
              static_cast<long long>(hammer.Reloads), seed);
  EXPECT_TRUE(hammer.EveryKindRan(3)) << "some writers were not reached";

  // The hooks point into this frame: the splash must be gone before it ends.
  s->CloseSplash(-1, true);
  if (!WaitUntil([&] { return destroyed.load() == 1; }, std::chrono::seconds(10))) {
    std::fprintf(stderr, "the splash did not free itself after the stress\n");
    std::abort();
  }
  EXPECT_EQ(fatal.Text(), "");
  EXPECT_TRUE(WaitForThreadCount(before.Threads)) << "the splash thread did not end";
}

// A splash may be saved from any thread at any time. Two threads saving over
// one file while a third loads it and the splash runs: a save either replaces
// the file whole or, finding it held by another, raises EFCreateError; a load
// sees a whole file or, finding it held, raises EFOpenError; no temporary file
// is left behind.
TEST_F(StressTest, ConcurrentSavesAndLoadsOfOneFileSeeOnlyWholeFiles) {
  TWatchdog watchdog(std::chrono::seconds(60), "the concurrent saves");
  char folder[] = "/tmp/lvx-reliability-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string target = std::string(folder) + "/FullData.dat";

  auto file = RichSplashFile();
  TLumivex* s = TLumivex::CreateFullFrom(*file, false);
  TEndWatch w;
  w.Attach(s);
  s->SetTimerInterval(1);
  s->StartSplash();
  s->SaveToFile(target);

  constexpr int kRounds = kSanitized ? 15 : 40;
  std::atomic<int> saved{0}, refused{0}, loaded{0}, held{0};
  std::mutex errorLock;
  std::string errors;
  auto record = [&](const std::string& e) {
    std::lock_guard<std::mutex> g(errorLock);
    errors += e + "\n";
  };
  auto writer = [&](int id) {
    for (int i = 0; i < kRounds; ++i) {
      try {
        s->SetProgressBarSectionsCount(1 + (i + id) % 5);
        s->SaveToFile(target);
        ++saved;
      } catch (const EFCreateError&) {
        ++refused;
      } catch (const std::exception& e) {
        record(e.what());
      }
    }
  };
  std::atomic<bool> writing{true};
  std::thread reader([&] {
    while (writing.load()) {
      try {
        TLumivex::CreateFullFrom(target, false)->Free();
        ++loaded;
      } catch (const EFOpenError&) {
        ++held;
      } catch (const std::exception& e) {
        record(e.what());
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));  // leaves the writers their turns
    }
  });
  std::thread a(writer, 0), b(writer, 1);
  a.join();
  b.join();
  writing = false;
  reader.join();

  EXPECT_EQ(errors, "");
  EXPECT_EQ(saved.load() + refused.load(), 2 * kRounds);
  EXPECT_GT(saved.load(), 0);
  std::printf("saves: %d whole, %d refused; loads: %d whole, %d refused\n", saved.load(), refused.load(), loaded.load(),
              held.load());
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(folder)) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"FullData.dat"});
  EXPECT_NO_THROW(TLumivex::CreateFullFrom(target, false)->Free());
  std::filesystem::remove_all(folder);

  s->CloseSplash(-1, true);
  if (!w.WaitDestroyed()) {
    std::fprintf(stderr, "the splash did not free itself after the saves\n");
    std::abort();
  }
}

}  // namespace
}  // namespace lvx::reliability
