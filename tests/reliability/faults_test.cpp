// Faults on the headless display: an exception from every event handler, files
// that cannot be written or read, and splash sizes out of range. In each case
// the process goes on, the splash either frees itself or was never made, and
// nothing is left behind: no thread, no descriptor, no half-written file.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <climits>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <stdexcept>
#include <vector>

#include "platform/core/clock.h"
#include "platform/window/headless.h"
#include "platform/window/window_p.h"
#include "tests/reliability/reliability_support.h"

namespace lvx::reliability {
namespace {

namespace fs = std::filesystem;

// 200 x 100 centred on the headless screen's 1280 x 984 work area.
constexpr int32_t kCentreX = 640, kCentreY = 492;

class FaultsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("LVX_DISPLAY", "headless", 1);
    SelectDisplay(TDisplayKind::Headless);
    sThreads = Measure().Threads;
  }
  void SetUp() override {
    ASSERT_EQ(ActiveDisplay(), TDisplayKind::Headless);
    FClock = std::make_shared<TTestClock>(TTestClock::TMode::Manual, 1000);
    FScope = std::make_unique<TClockScope>(FClock);
    // A thread that said goodbye in the previous test may not have ended yet.
    ASSERT_TRUE(WaitForThreadCount(sThreads));
    FBefore = Measure();
    FFilesBefore = OpenFiles();
  }
  void TearDown() override {
    EXPECT_TRUE(FClock->Settle());
    FScope.reset();
    EXPECT_TRUE(WaitForThreadCount(FBefore.Threads)) << "a splash thread is still running";
    EXPECT_EQ(Measure().Fds, FBefore.Fds) << "before:\n" << FFilesBefore << "after:\n" << OpenFiles();
  }

  // Starts s and lets two ticks pass: shown at full opacity, active, onEndFade raised.
  void StartShown(TLumivex* s) {
    s->SetTimerInterval(10);
    s->SetFadeSpeed(255);
    s->StartSplash();
    ASSERT_TRUE(FClock->Settle());
    ASSERT_TRUE(FClock->Step(10, 2));
  }

  bool Close(TLumivex* s, const TEndWatch& w) {
    s->CloseSplash(-1, true);
    for (int i = 0; i < 10 && w.Destroyed.load() == 0; ++i)
      if (!FClock->Step(10)) return false;
    return w.Destroyed.load() == 1;
  }

  TGraphicsStartup FGraphics;
  std::shared_ptr<TTestClock> FClock;
  std::unique_ptr<TClockScope> FScope;
  TResources FBefore;
  std::string FFilesBefore;
  static inline int sThreads = 0;
};

// ---------------------------------------------------------------- handlers

enum class TTrigger { Ticks, WaitModeTicks, Move, Click, DoubleClick, Key };

struct THandlerCase {
  const char* name;
  // Assigns the handler under test; it calls fail(), which throws.
  std::function<void(TLumivex*, const std::function<void()>& fail)> arm;
  TTrigger trigger;
};

const std::vector<THandlerCase>& HandlerCases() {
  static const std::vector<THandlerCase> cases = {
      {"onBeforeDraw", [](TLumivex* s, auto f) { s->SetonBeforeDraw([f](TLumivex*, TGPGraphics*) { f(); }); },
       TTrigger::Ticks},
      {"onAfterDraw", [](TLumivex* s, auto f) { s->SetonAfterDraw([f](TLumivex*, TGPGraphics*) { f(); }); },
       TTrigger::Ticks},
      {"onEndFade", [](TLumivex* s, auto f) { s->SetonEndFade([f](TLumivex*) { f(); }); }, TTrigger::Ticks},
      {"onWaitModeCustomDraw",
       [](TLumivex* s, auto f) {
         s->SetonWaitModeCustomDraw([f](TLumivex*, TGPGraphics*, TGPRegion*, bool&) { f(); });
       },
       TTrigger::WaitModeTicks},
      {"onMouseMove",
       [](TLumivex* s, auto f) { s->SetonMouseMove([f](TLumivex*, TShiftState, int32_t, int32_t) { f(); }); },
       TTrigger::Move},
      {"onMouseDown",
       [](TLumivex* s, auto f) {
         s->SetonMouseDown([f](TLumivex*, TMouseButton, TShiftState, int32_t, int32_t) { f(); });
       },
       TTrigger::Click},
      {"onMouseUp",
       [](TLumivex* s, auto f) {
         s->SetonMouseUp([f](TLumivex*, TMouseButton, TShiftState, int32_t, int32_t) { f(); });
       },
       TTrigger::Click},
      {"onDblClick", [](TLumivex* s, auto f) { s->SetonDblClick([f](TLumivex*) { f(); }); }, TTrigger::DoubleClick},
      {"onKeyDown", [](TLumivex* s, auto f) { s->SetonKeyDown([f](TLumivex*, uint16_t&, TShiftState) { f(); }); },
       TTrigger::Key},
      {"onKeyUp", [](TLumivex* s, auto f) { s->SetonKeyUp([f](TLumivex*, uint16_t&, TShiftState) { f(); }); },
       TTrigger::Key},
      {"onKeyPress", [](TLumivex* s, auto f) { s->SetonKeyPress([f](TLumivex*, char16_t&) { f(); }); }, TTrigger::Key},
  };
  return cases;
}

TEST_F(FaultsTest, ExceptionFromAnyHandlerEndsTheSplashThreadAndTheSplashFreesItself) {
  // A second splash runs beside each failing one, out of the way of the input,
  // and is not disturbed.
  TEndWatch neighbourWatch;
  TLumivex* neighbour = TLumivex::Create(40, 20, 96, 96);
  neighbourWatch.Attach(neighbour);
  StartShown(neighbour);
  ASSERT_TRUE(MoveWindow(neighbour->Handle(), 0, 0, 40, 20));

  for (const THandlerCase& c : HandlerCases()) {
    SCOPED_TRACE(c.name);
    TFatalLog fatal;
    Headless().MovePointer(0, 0);
    ASSERT_TRUE(FClock->Settle());

    TEndWatch w;
    std::atomic<int> raised{0};
    TLumivex* s = TLumivex::Create(200, 100, 96, 96);
    s->SetonDestroySplash([&w](TLumivex*) { ++w.Destroyed; });
    c.arm(s, [&raised, name = c.name] {
      ++raised;
      throw std::runtime_error(std::string("host bug in ") + name);
    });
    if (c.trigger == TTrigger::WaitModeTicks) {
      s->ProgressBar()->BarVisible = true;
      s->WaitModeStart(0);
    }
    s->SetTimerInterval(10);
    s->SetFadeSpeed(255);
    s->StartSplash();
    ASSERT_TRUE(FClock->Settle());
    const HWND window = s->Handle();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(FClock->Step(10, 2));

    switch (c.trigger) {
      case TTrigger::Ticks:
      case TTrigger::WaitModeTicks:
        break;
      case TTrigger::Move:
        Headless().MovePointer(kCentreX, kCentreY);
        break;
      case TTrigger::Click:
        Headless().Click(kCentreX, kCentreY);
        break;
      case TTrigger::DoubleClick:
        Headless().DoubleClick(kCentreX, kCentreY);
        break;
      case TTrigger::Key:
        Headless().PressKey('A');
        break;
    }
    ASSERT_TRUE(FClock->Settle());
    ASSERT_TRUE(FClock->Step(10, 2));

    // The first exception ended the message loop: nothing ran after it.
    EXPECT_EQ(raised.load(), 1);
    EXPECT_EQ(w.Destroyed.load(), 1);
    EXPECT_EQ(fatal.Text(), std::string("host bug in ") + c.name + "\n");
    EXPECT_FALSE(IsWindow(window));
    // Never reach s again: it is gone.
  }
  // Four ticks per case, and the two of its start.
  EXPECT_EQ(neighbourWatch.Frames.load(), 2 + 4 * static_cast<int>(HandlerCases().size()));
  EXPECT_EQ(neighbourWatch.Destroyed.load(), 0);
  EXPECT_TRUE(Close(neighbour, neighbourWatch));
}

// The draw hooks also run on the caller's thread in TestSpeedDrawSplash: there
// their exception reaches the caller, and the splash can still be started.
TEST_F(FaultsTest, ExceptionFromADrawHookInTestSpeedDrawReachesTheCaller) {
  TEndWatch w;
  TLumivex* s = TLumivex::Create(200, 100, 96, 96);
  w.Attach(s);
  s->SetonBeforeDraw([](TLumivex*, TGPGraphics*) { throw std::runtime_error("host bug in onBeforeDraw"); });
  EXPECT_THROW(s->TestSpeedDrawSplash(), std::runtime_error);
  s->SetonBeforeDraw(nullptr);
  StartShown(s);
  EXPECT_EQ(w.Frames.load(), 2);
  EXPECT_EQ(Headless().Window(s->Handle()).pushes, 2u);
  EXPECT_TRUE(Close(s, w));
}

TEST_F(FaultsTest, NonStandardExceptionAndThrowingDestroyHandlerStillFreeTheSplash) {
  TFatalLog fatal;
  TEndWatch w;
  TLumivex* s = TLumivex::Create(200, 100, 96, 96);
  s->SetonAfterDraw([](TLumivex*, TGPGraphics*) { throw 42; });
  s->SetonDestroySplash([&w](TLumivex*) {
    ++w.Destroyed;
    throw std::runtime_error("host bug in onDestroySplash");
  });
  StartShown(s);
  EXPECT_EQ(w.Destroyed.load(), 1);
  // The destructor keeps the destroy handler's exception to itself.
  EXPECT_EQ(fatal.Text(), "a non-standard exception\n");
}

// onStartSplash runs on the caller's thread before the splash thread starts:
// its exception reaches the caller of StartSplash and the splash stays built
// and unstarted, so the host may start it again or dispose of it.
TEST_F(FaultsTest, ExceptionFromOnStartSplashReachesTheCallerAndLeavesTheSplashUnstarted) {
  for (bool startAgain : {true, false}) {
    SCOPED_TRACE(startAgain ? "started again" : "freed");
    TEndWatch w;
    TLumivex* s = TLumivex::Create(200, 100, 96, 96);
    w.Attach(s);
    s->SetonStartSplash([](TLumivex*) { throw std::runtime_error("host bug in onStartSplash"); });
    EXPECT_THROW(s->StartSplash(), std::runtime_error);
    ASSERT_TRUE(FClock->Settle());
    EXPECT_FALSE(s->Started());
    EXPECT_EQ(s->Handle(), nullptr);
    EXPECT_EQ(w.Destroyed.load(), 0);
    if (startAgain) {
      std::atomic<int> starts{0};
      s->SetonStartSplash([&starts](TLumivex*) { ++starts; });
      StartShown(s);
      EXPECT_EQ(starts.load(), 1);
      EXPECT_EQ(w.Frames.load(), 2);
      EXPECT_TRUE(Close(s, w));
    } else {
      s->Free();
      EXPECT_EQ(w.Destroyed.load(), 1);
    }
  }
}

// On a splash that runs already, what StartSplash does before raising the
// event stands: a faded-out splash fades in again although the event raised.
TEST_F(FaultsTest, ExceptionFromOnStartSplashOnARunningSplashStillCancelsTheClose) {
  TEndWatch w;
  TLumivex* s = TLumivex::Create(200, 100, 96, 96);
  w.Attach(s);
  StartShown(s);
  s->CloseSplash(-1, false);
  ASSERT_TRUE(FClock->Step(10, 3));
  ASSERT_EQ(s->Transparent(), 0);
  const int frames = w.Frames.load();

  s->SetonStartSplash([](TLumivex*) { throw std::runtime_error("host bug in onStartSplash"); });
  EXPECT_THROW(s->StartSplash(), std::runtime_error);
  ASSERT_TRUE(FClock->Step(10, 2));
  EXPECT_EQ(s->Transparent(), 255);
  EXPECT_EQ(w.Frames.load(), frames + 2);
  EXPECT_TRUE(Close(s, w));
}

// ---------------------------------------------------------------- files

// A fresh folder, removed with everything in it at the end.
class TTempDir {
 public:
  TTempDir() {
    char name[] = "/tmp/lvx-reliability-XXXXXX";
    FPath = ::mkdtemp(name) ? name : "";
  }
  ~TTempDir() {
    std::error_code ec;
    fs::remove_all(FPath, ec);
  }
  std::string operator/(const std::string& name) const { return (fs::path(FPath) / name).string(); }
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(FPath)) names.insert(e.path().filename().string());
    return names;
  }

 private:
  std::string FPath;
};

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Makes every write beyond `bytes` of a file fail (EFBIG) for its scope, as a
// full disk would fail the writer part-way.
class TFileSizeLimit {
 public:
  explicit TFileSizeLimit(rlim_t bytes) {
    FOldSignal = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &FOld);
    rlimit limited = FOld;
    limited.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~TFileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &FOld);
    std::signal(SIGXFSZ, FOldSignal);
  }
  TFileSizeLimit(const TFileSizeLimit&) = delete;
  TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

 private:
  rlimit FOld{};
  void (*FOldSignal)(int) = nullptr;
};

enum class TSaveFault { MissingFolder, TargetIsAFolder, TargetHeldOpen, WritesFailPartWay };

TEST_F(FaultsTest, FailedSaveRaisesAndLeavesTheOldFileAndNothingElse) {
  auto file = RichSplashFile();
  TLumivex* s = TLumivex::CreateFullFrom(*file, false);
  auto icons = TImagesList::CreateFrom(*IconSetStream(4));
  auto animation = Animation(3, 0, 0);
  const std::vector<std::pair<const char*, std::function<void(const std::string&)>>> savers = {
      {"splash", [s](const std::string& p) { s->SaveToFile(p); }},
      {"icon set", [&icons](const std::string& p) { icons->SaveToFile(p); }},
      {"animation", [&animation](const std::string& p) { animation->SaveToFile(p); }},
  };
  const std::string old = "the file saved before";

  for (const auto& [what, save] : savers) {
    for (TSaveFault fault : {TSaveFault::MissingFolder, TSaveFault::TargetIsAFolder, TSaveFault::TargetHeldOpen,
                             TSaveFault::WritesFailPartWay}) {
      SCOPED_TRACE(std::string(what) + ", fault " + std::to_string(static_cast<int>(fault)));
      TTempDir dir;
      std::string target = dir / "Saved.dat";
      switch (fault) {
        case TSaveFault::MissingFolder:
          target = dir / "missing/Saved.dat";
          EXPECT_THROW(save(target), EFCreateError);
          break;
        case TSaveFault::TargetIsAFolder:
          fs::create_directory(target);
          EXPECT_THROW(save(target), EFCreateError);
          EXPECT_TRUE(fs::is_directory(target));
          break;
        case TSaveFault::TargetHeldOpen: {
          WriteAll(target, old);
          TFileStream reader(target, TFileMode::fmOpenRead);
          EXPECT_THROW(save(target), EFCreateError);
          break;
        }
        case TSaveFault::WritesFailPartWay: {
          WriteAll(target, old);
          TFileSizeLimit limit(64);
          EXPECT_THROW(save(target), EStreamError);
          break;
        }
      }
      if (fault == TSaveFault::TargetHeldOpen || fault == TSaveFault::WritesFailPartWay) {
        const std::vector<uint8_t> kept = ReadAll(target);
        EXPECT_EQ(std::string(kept.begin(), kept.end()), old);
        EXPECT_EQ(dir.Names(), std::set<std::string>{"Saved.dat"});
      } else if (fault == TSaveFault::MissingFolder) {
        EXPECT_EQ(dir.Names(), std::set<std::string>{});
      } else {
        EXPECT_EQ(dir.Names(), std::set<std::string>{"Saved.dat"});
      }
    }
  }
  // With the fault gone the same saves succeed.
  TTempDir dir;
  for (const auto& [what, save] : savers) {
    SCOPED_TRACE(what);
    EXPECT_NO_THROW(save(dir / "Saved.dat"));
    EXPECT_EQ(dir.Names(), std::set<std::string>{"Saved.dat"});
  }
  s->Free();
}

// Writing a new file and renaming it over the old one must look, from outside,
// like writing the old file in place: its permissions stay (a private file
// stays private), a link stays a link and the file it names gets the data, and
// any name the folder accepts can be saved to.
TEST_F(FaultsTest, ReplacingSaveKeepsPermissionsLinksAndLongNames) {
  auto file = RichSplashFile();
  TLumivex* s = TLumivex::CreateFullFrom(*file, false);
  auto icons = TImagesList::CreateFrom(*IconSetStream(4));
  auto animation = Animation(3, 0, 0);
  const std::vector<std::pair<const char*, std::function<void(const std::string&)>>> savers = {
      {"splash", [s](const std::string& p) { s->SaveToFile(p); }},
      {"icon set", [&icons](const std::string& p) { icons->SaveToFile(p); }},
      {"animation", [&animation](const std::string& p) { animation->SaveToFile(p); }},
  };
  for (const auto& [what, save] : savers) {
    SCOPED_TRACE(what);
    TTempDir dir;
    const std::string secret = dir / "Private.dat";
    WriteAll(secret, "old");
    fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_NO_THROW(save(secret));
    EXPECT_EQ(fs::status(secret).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_GT(fs::file_size(secret), 3u);

    const std::string real = dir / "Real.dat", link = dir / "Link.dat";
    WriteAll(real, "old");
    fs::create_symlink("Real.dat", link);
    ASSERT_NO_THROW(save(link));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_GT(fs::file_size(real), 3u);

    const std::string longName = dir / (std::string(240, 'n') + ".dat");
    EXPECT_NO_THROW(save(longName));
    EXPECT_TRUE(fs::exists(longName));
    EXPECT_EQ(dir.Names().size(), 4u);  // Private.dat, Real.dat, Link.dat and the long one
  }
  s->Free();
}

TEST_F(FaultsTest, UnreadableFilesRaiseTheDocumentedErrorsAndStartNothing) {
  TTempDir dir;
  auto file = RichSplashFile();
  const std::string good = dir / "FullData.dat";
  file->SaveToFile(good);
  const std::string half = dir / "Half.dat";
  WriteAll(half, std::string(reinterpret_cast<const char*>(file->Memory()), static_cast<size_t>(file->Size() / 2)));
  const std::string missing = dir / "Missing.dat";
  const std::string folder = dir / "Folder.dat";
  fs::create_directory(folder);

  auto dispose = [](TLumivex* s) { s->Free(); };
  EXPECT_THROW(dispose(TLumivex::CreateFullFrom(missing, true)), EFileNotFound);
  try {
    TLumivex::CreateFullFrom(missing, false)->Free();
    ADD_FAILURE() << "a missing file loaded";
  } catch (const EFileNotFound& e) {
    EXPECT_EQ(std::string(e.what()), "File " + missing + " not found");
  }
  try {
    TLumivex::CreateFullFrom(folder, true)->Free();
    ADD_FAILURE() << "a folder loaded";
  } catch (const EFileNotFound& e) {
    EXPECT_EQ(e.Detail(), folder + ": it is a folder, not a file");
  }
  try {
    TLumivex::CreateFullFrom(half, true)->Free();
    ADD_FAILURE() << "half a file loaded";
  } catch (const EReadError& e) {
    EXPECT_STREQ(e.what(), "Stream read error");
    EXPECT_EQ(e.Detail().rfind(half + ": ", 0), 0u) << e.Detail();
  }
  EXPECT_THROW(dispose(TLumivex::CreateFrom(missing)), EFOpenError);
  EXPECT_THROW(dispose(TLumivex::CreateFrom(folder)), EFOpenError);
  EXPECT_THROW(TImagesList::CreateFrom(missing), EFileNotFound);
  EXPECT_THROW(TAnimationFrames::CreateFrom(missing), EFileNotFound);
  {
    // Held by another Lumivex stream: files are opened without sharing.
    TFileStream writer(good, TFileMode::fmOpenReadWrite);
    EXPECT_THROW(dispose(TLumivex::CreateFullFrom(good, true)), EFOpenError);
  }

  // A running splash is not disturbed by a load that fails on the host thread.
  TEndWatch w;
  TLumivex* s = TLumivex::CreateFullFrom(good, false);
  w.Attach(s);
  StartShown(s);
  EXPECT_THROW(s->AnimationsAddFromFile(missing), EFileNotFound);
  EXPECT_THROW(s->Icons()->LoadFromFile(folder), EFileNotFound);
  ASSERT_TRUE(FClock->Step(10, 2));
  EXPECT_EQ(w.Frames.load(), 4);
  EXPECT_TRUE(Close(s, w));
  // TearDown checks that no thread and no descriptor was left behind.
}

// ---------------------------------------------------------------- sizes

TEST_F(FaultsTest, OutOfRangeSizesAreRefusedOrGiveASplashThatRunsAndFreesItself) {
  struct TCase {
    int32_t width, height, dpiX, dpiY;
    bool refused;
  };
  const TCase cases[] = {
      {0, 0, 96, 96, false},
      {0, 100000, 96, 96, false},
      {100000, 1, 96, 96, false},
      {64, 64, 0, -5, false},
      {-1, 10, 96, 96, true},
      {10, -1, 96, 96, true},
      {INT_MIN, INT_MIN, 96, 96, true},
      {100000, 100000, 96, 96, true},
      {INT_MAX, INT_MAX, 96, 96, true},
      {INT_MAX, 1, 96, 96, true},
      {1, INT_MAX, 96, 96, true},
      {16385, 16384, 96, 96, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    if (c.refused) {
      try {
        TLumivex::Create(c.width, c.height, c.dpiX, c.dpiY)->Free();
        ADD_FAILURE() << "not refused";
      } catch (const Exception& e) {
        EXPECT_NE(std::string(e.what()).find(std::to_string(c.width) + " x " + std::to_string(c.height)),
                  std::string::npos)
            << e.what();
      }
      continue;
    }
    TEndWatch w;
    TLumivex* s = TLumivex::Create(c.width, c.height, c.dpiX, c.dpiY);
    w.Attach(s);
    EXPECT_GE(s->TestSpeedDrawSplash(), 0);
    StartShown(s);
    EXPECT_EQ(w.Frames.load(), 3);  // the TestSpeedDrawSplash frame and two ticks
    EXPECT_TRUE(Close(s, w));
  }
}

// Timer periods below the window system's shortest run at the shortest, 10 ms.
TEST_F(FaultsTest, OutOfRangeTimerPeriodsRunAtTheShortestPeriod) {
  for (int32_t period : {0, -1, INT_MIN}) {
    SCOPED_TRACE(period);
    TEndWatch w;
    TLumivex* s = TLumivex::Create(200, 100, 96, 96);
    w.Attach(s);
    s->SetFadeSpeed(255);
    s->SetTimerInterval(period);
    s->StartSplash();
    ASSERT_TRUE(FClock->Settle());
    ASSERT_TRUE(FClock->Step(10, 3));
    EXPECT_EQ(w.Frames.load(), 3);
    EXPECT_TRUE(Close(s, w));
  }
}

// Delays below the shortest, as a hostile animation file or a host may set
// them, count as the shortest: the animation steps on instead of resting for
// two billion frames, and no countdown overflows.
TEST_F(FaultsTest, OutOfRangeAnimationDelaysCountAsTheShortest) {
  auto frames = [](int32_t images, int32_t passage) {
    auto a = Animation(3, 0, 0);
    a->SetDelayBetweenImages(images);
    a->SetDelayBetweenPassage(passage);
    std::vector<int32_t> shown;
    for (int i = 0; i < 12; ++i) {
      a->CalculateDelay();
      shown.push_back(a->NumCurrentLoadingImage());
    }
    return shown;
  };
  const std::vector<int32_t> shortest = frames(1, 0);
  for (int32_t delay : {0, -1, INT_MIN}) {
    EXPECT_EQ(frames(delay, 0), shortest) << "between images " << delay;
    EXPECT_EQ(frames(1, delay), shortest) << "between passages " << delay;
  }
}

// A picture whose header claims 100,000 x 100,000 pixels is not allocated for:
// the background fails to decode and the splash is empty.
TEST_F(FaultsTest, BackgroundClaimingAHugeSizeGivesAnEmptySplash) {
  auto le32 = [](std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  std::string bmp = "BM";
  le32(bmp, 54 + 64);  // file size
  le32(bmp, 0);
  le32(bmp, 54);              // pixels offset
  le32(bmp, 40);              // info header size
  le32(bmp, 100000);          // width
  le32(bmp, 100000);          // height
  le32(bmp, 1 | (32 << 16));  // planes, bits per pixel
  for (int i = 0; i < 6; ++i) le32(bmp, 0);
  bmp.append(64, '\x7F');
  TMemoryStream stream;
  stream.WriteBuffer(bmp.data(), static_cast<int64_t>(bmp.size()));
  stream.SetPosition(0);

  TEndWatch w;
  TLumivex* s = TLumivex::CreateFrom(stream);
  w.Attach(s);
  EXPECT_EQ(s->Background()->GetWidth(), 0u);
  EXPECT_EQ(s->Background()->GetHeight(), 0u);
  StartShown(s);
  EXPECT_EQ(w.Frames.load(), 2);
  EXPECT_TRUE(Close(s, w));
}

}  // namespace
}  // namespace lvx::reliability
