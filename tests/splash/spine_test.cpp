#include <atomic>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "platform/graphics/drawing_p.h"
#include "tests/splash/splash_fixture.h"

using namespace lvx;
using namespace lvx::test;

namespace {
// Records the lifecycle events of one splash.
struct TWatch {
  std::atomic<int> started{0}, endFades{0}, destroyed{0};
  std::atomic<int> pushesAtEndFade{-1};
  std::thread::id startThread, endFadeThread, destroyThread;
  std::mutex m;
};

TLumivex* Watch(TWatch& w, TLumivex* s) {
  s->SetTimerInterval(15);
  s->SetonStartSplash([&w](TLumivex*) {
    std::lock_guard<std::mutex> g(w.m);
    w.startThread = std::this_thread::get_id();
    ++w.started;
  });
  s->SetonEndFade([&w](TLumivex* sender) {
    std::lock_guard<std::mutex> g(w.m);
    w.endFadeThread = std::this_thread::get_id();
    w.pushesAtEndFade = sender->FrameNumber();
    ++w.endFades;
  });
  s->SetonDestroySplash([&w](TLumivex*) {
    std::lock_guard<std::mutex> g(w.m);
    w.destroyThread = std::this_thread::get_id();
    ++w.destroyed;
  });
  return s;
}

TLumivex* Watched(TWatch& w, int32_t width = 40, int32_t height = 30) {
  return Watch(w, TLumivex::Create(width, height, 96, 96));
}

// A splash read from a full splash file that holds the given fade step, which
// the FadeSpeed writer could not set.
TLumivex* WatchedWithStoredFadeSpeed(TWatch& w, int32_t fadeSpeed) {
  TLumivex* plain = TLumivex::Create(40, 30, 96, 96);
  plain->SetSplashFormCaption(u"");
  TMemoryStream saved;
  plain->SaveToStream(saved);
  plain->Free();
  std::vector<uint8_t> bytes = saved.Bytes();
  // Head tag (11 bytes), background length L and L bytes, taskbar flag, empty
  // caption (its length), top-most flag, then the fade step.
  int64_t length;
  std::memcpy(&length, bytes.data() + 11, 8);
  std::memcpy(bytes.data() + 25 + length, &fadeSpeed, 4);
  TMemoryStream file;
  file.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  file.SetPosition(0);
  TLumivex* s = Watch(w, TLumivex::CreateFullFrom(file, false));
  EXPECT_EQ(s->FadeSpeed(), fadeSpeed);
  return s;
}

std::vector<int> Range(int from, int to, int step) {
  std::vector<int> v;
  for (int x = from; step > 0 ? x <= to : x >= to; x += step) v.push_back(x);
  return v;
}
}  // namespace

TEST_F(SplashTest, FadeInShowCloseWaitFadeOutAndFreeItself) {
  TWatch w;
  TLumivex* s = Watched(w);
  Start(s);
  EXPECT_EQ(w.started.load(), 1);
  EXPECT_EQ(w.startThread, std::this_thread::get_id());

  Tick(15, 38);
  std::vector<int> fadeIn = Range(7, 252, 7);
  fadeIn.push_back(255);
  fadeIn.push_back(255);  // tick 38 shows at full opacity and raises onEndFade first
  EXPECT_EQ(Opacities(), fadeIn);
  EXPECT_EQ(w.endFades.load(), 1);
  EXPECT_EQ(w.pushesAtEndFade.load(), 37);  // raised before tick 38's frame
  EXPECT_NE(w.endFadeThread, std::this_thread::get_id());
  EXPECT_TRUE(IsWindowVisible(s->Handle()));

  ClearPushes();
  s->CloseSplash(30, true);
  Tick(15, 31);
  EXPECT_EQ(Opacities(), std::vector<int>(31, 255));
  ClearPushes();
  Tick(15, 36);
  EXPECT_EQ(Opacities(), Range(248, 3, -7));
  EXPECT_EQ(w.destroyed.load(), 0);
  Tick(15);  // the 37th fade-out tick posts the destroy message
  EXPECT_EQ(Opacities().size(), 36u);
  EXPECT_EQ(w.destroyed.load(), 1);
  EXPECT_NE(w.destroyThread, std::this_thread::get_id());
  EXPECT_EQ(w.endFades.load(), 1);
}

TEST_F(SplashTest, FullSpeedFadeShowsAtOnceAndEndsFadeOnSecondTick) {
  TWatch w;
  TLumivex* s = Watched(w);
  s->SetFadeSpeed(255);
  Start(s);
  Tick(15);
  EXPECT_EQ(Opacities(), std::vector<int>{255});
  EXPECT_EQ(w.endFades.load(), 0);
  Tick(15);
  EXPECT_EQ(w.endFades.load(), 1);
  ClearPushes();
  s->CloseSplash(-1, true);
  Tick(15);  // one frame at opacity 0
  EXPECT_EQ(Opacities(), std::vector<int>{0});
  Tick(15);
  EXPECT_EQ(w.destroyed.load(), 1);
}

TEST_F(SplashTest, CloseFromEndFadeCountsThatTickAsItsFirstWait) {
  TWatch w;
  TLumivex* s = Watched(w);
  s->SetFadeSpeed(51);
  s->SetonEndFade([&w](TLumivex* sender) {
    ++w.endFades;
    sender->CloseSplash(2, true);
  });
  Start(s);
  Tick(15, 13);
  EXPECT_EQ(Opacities(), (std::vector<int>{51, 102, 153, 204, 255, 255, 255, 255, 204, 153, 102, 51, 0}));
  EXPECT_EQ(w.endFades.load(), 1);
  EXPECT_EQ(w.destroyed.load(), 0);
  Tick(15);  // the 14th tick goes below 0 and frees the splash
  EXPECT_EQ(Pushes().size(), 13u);
  EXPECT_EQ(w.destroyed.load(), 1);
}

TEST_F(SplashTest, StoredFadeSpeedAboveFullIsUsedAsItIs) {
  // Any step of 255 or more reaches full opacity on the first tick; fading
  // out, only 255 itself leaves a frame at opacity 0 before the splash goes.
  struct TCase {
    int32_t fadeSpeed;
    std::vector<int> fadeOut;
  };
  for (const TCase& c : {TCase{255, {0}}, TCase{256, {}}, TCase{300, {}}, TCase{INT32_MAX, {}}}) {
    TWatch w;
    TLumivex* s = WatchedWithStoredFadeSpeed(w, c.fadeSpeed);
    Start(s);
    Tick(15);
    EXPECT_EQ(Opacities(), std::vector<int>{255}) << c.fadeSpeed;
    EXPECT_EQ(w.endFades.load(), 0) << c.fadeSpeed;
    Tick(15);
    EXPECT_EQ(w.endFades.load(), 1) << c.fadeSpeed;
    ClearPushes();
    s->CloseSplash(-1, true);
    Tick(15, static_cast<int>(c.fadeOut.size()));
    EXPECT_EQ(Opacities(), c.fadeOut) << c.fadeSpeed;
    EXPECT_EQ(w.destroyed.load(), 0) << c.fadeSpeed;
    Tick(15);  // the tick that goes below 0 composes nothing and frees the splash
    EXPECT_EQ(Opacities(), c.fadeOut) << c.fadeSpeed;
    EXPECT_EQ(w.destroyed.load(), 1) << c.fadeSpeed;
    ClearPushes();
  }
}

TEST_F(SplashTest, CloseWithoutDestroyLeavesFadedSplashReadyToStartAgain) {
  TWatch w;
  TLumivex* s = Watched(w);
  s->SetFadeSpeed(100);
  Start(s);
  Tick(15, 4);  // 100, 200, 255, 255
  ClearPushes();
  s->CloseSplash(0, false);
  Tick(15, 6);
  // One waiting tick, then 155, 55; the tick going below 0 and later ones compose nothing.
  EXPECT_EQ(Opacities(), (std::vector<int>{255, 155, 55}));
  ClearPushes();
  s->StartSplash();
  Tick(15, 3);
  EXPECT_EQ(Opacities(), (std::vector<int>{100, 200, 255}));
  EXPECT_EQ(w.started.load(), 2);
  EXPECT_EQ(w.endFades.load(), 1);  // once in a splash's life
  s->CloseSplash(-1, true);
  Tick(15, 5);
  EXPECT_EQ(w.destroyed.load(), 1);
}

TEST_F(SplashTest, StartDuringWaitOrFadeOutResumesFromReachedOpacity) {
  TWatch w;
  TLumivex* s = Watched(w);
  s->SetFadeSpeed(50);
  Start(s);
  Tick(15, 6);  // 50 .. 255
  s->CloseSplash(1, true);
  Tick(15, 2);  // waiting
  Tick(15, 2);  // 205, 155
  ClearPushes();
  s->StartSplash();
  Tick(15, 3);
  EXPECT_EQ(Opacities(), (std::vector<int>{205, 255, 255}));
  s->CloseSplash(-1, true);
  Tick(15, 8);
  EXPECT_EQ(w.destroyed.load(), 1);
}

TEST_F(SplashTest, CloseRightAfterStartNeverShowsTheWindow) {
  TWatch w;
  TLumivex* s = Watched(w);
  s->StartSplash();
  s->CloseSplash(-1, true);
  ASSERT_TRUE(FClock->Settle());
  Tick(15, 2);
  EXPECT_TRUE(Pushes().empty());
  EXPECT_EQ(w.destroyed.load(), 1);
}

TEST_F(SplashTest, VisibleTextsAreLaidOutBeforeTheFirstTick) {
  TWatch w;
  TLumivex* s = Watched(w, 120, 40);
  TTextItemList* texts = s->TextData();
  for (int i = 0; i < 3; ++i)
    if (auto t = texts->Items(texts->AddNewItem())) {
      t->SetVisible(i != 1);
      t->SetVisibleShadow(i == 0);
      t->SetText(i == 2 ? u"" : u"laid out early " + std::u16string(1, char16_t(u'a' + i)));
      t->SetTextBox(TGPRect{4, 4 + 12 * i, 110, 12});
    }
  const size_t before = text_internal::LayoutsCreated();
  Start(s);
  // The one visible text with something to show, and its shadow; the first
  // frame lays out nothing more.
  EXPECT_EQ(text_internal::LayoutsCreated(), before + 2);
  Tick(15);
  ASSERT_EQ(Pushes().size(), 1u);
  EXPECT_EQ(text_internal::LayoutsCreated(), before + 2);
  s->CloseSplash(-1, true);
  Tick(15, 3);
  EXPECT_EQ(w.destroyed.load(), 1);
}

TEST_F(SplashTest, WindowCentredByIntegerHalvesAndFadeSpeedClamped) {
  struct TCase {
    int32_t w, h, x, y;
  } cases[] = {{400, 300, 440, 342}, {401, 301, 440, 342}, {2000, 100, 640 - 1000, 492 - 50}};
  for (const TCase& c : cases) {
    TWatch w;
    TLumivex* s = Watched(w, c.w, c.h);
    s->SetFadeSpeed(0);
    EXPECT_EQ(s->FadeSpeed(), 1);
    s->SetFadeSpeed(1000);
    EXPECT_EQ(s->FadeSpeed(), 255);
    Start(s);
    TRect rc;
    ASSERT_TRUE(GetWindowRect(s->Handle(), rc));
    EXPECT_EQ(rc.Left, c.x);
    EXPECT_EQ(rc.Top, c.y);
    EXPECT_EQ(rc.Right - rc.Left, c.w);
    s->CloseSplash(-1, true);
    Tick(15, 2);
    EXPECT_EQ(w.destroyed.load(), 1);
  }
}

TEST_F(SplashTest, TwoSplashesRunTwoClassesAndTwoLoops) {
  TWatch a, b;
  TLumivex* sa = Watched(a);
  TLumivex* sb = Watched(b);
  Start(sa);
  Start(sb);
  Tick(15, 3);
  int fromA = 0, fromB = 0;
  for (const TPush& p : Pushes()) (p.window == sa->Handle() ? fromA : fromB)++;
  EXPECT_EQ(fromA, 3);
  EXPECT_EQ(fromB, 3);
  EXPECT_NE(sa->Handle(), sb->Handle());
  sa->CloseSplash(-1, true);
  sb->CloseSplash(-1, true);
  Tick(15, 5);  // 14, 7, 0, then the step below 0 posts the destroy
  EXPECT_EQ(a.destroyed.load() + b.destroyed.load(), 2);
}

TEST_F(SplashTest, TestSpeedDrawRunsHooksOnCallerAndLeavesWindowAlone) {
  TWatch w;
  TLumivex* s = Watched(w);
  std::thread::id hookThread;
  int frames = 0;
  s->SetonAfterDraw([&](TLumivex*, TGPGraphics*) {
    hookThread = std::this_thread::get_id();
    ++frames;
  });
  EXPECT_GE(s->TestSpeedDrawSplash(), 0);
  EXPECT_EQ(frames, 1);
  EXPECT_EQ(hookThread, std::this_thread::get_id());
  EXPECT_EQ(s->FrameNumber(), 0);
  EXPECT_TRUE(Pushes().empty());
  s->Free();
  EXPECT_EQ(w.destroyed.load(), 1);
}

TEST_F(SplashTest, FreeDisposesOnlyAnUnstartedSplash) {
  TWatch w;
  TLumivex* s = Watched(w);
  Start(s);
  EXPECT_THROW(s->Free(), Exception);
  s->CloseSplash(-1, true);
  Tick(15, 2);
  EXPECT_EQ(w.destroyed.load(), 1);
}

TEST_F(SplashTest, ExceptionInHandlerEndsTheSplashAndItFreesItself) {
  TWatch w;
  TLumivex* s = Watched(w);
  s->SetonAfterDraw([](TLumivex* sender, TGPGraphics*) {
    if (sender->FrameNumber() == 2) throw std::runtime_error("host bug");
  });
  Start(s);
  Tick(15, 4);
  EXPECT_EQ(w.destroyed.load(), 1);
}

TEST_F(SplashTest, ConstructorFailureRaisesAndStartsNothing) {
  EXPECT_THROW(TLumivex::CreateFrom("/nonexistent/Splash.png"), EFOpenError);
  EXPECT_THROW(TLumivex::Create(-1, 10, 96, 96), Exception);
  EXPECT_THROW(TLumivex::Create(100000, 100000, 96, 96), Exception);
  EXPECT_THROW(TLumivex::CreateFrom("NOPE", TResourceType(RT_RCDATA)), EResNotFound);
}

// ---- input ----

namespace {
struct TInputLog {
  std::mutex m;
  std::vector<std::string> events;
  void Add(const std::string& e) {
    std::lock_guard<std::mutex> g(m);
    events.push_back(e);
  }
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> g(m);
    return std::exchange(events, {});
  }
};

std::string ShiftText(TShiftState s) {
  std::string t;
  if (s.Contains(ssShift)) t += "S";
  if (s.Contains(ssAlt)) t += "A";
  if (s.Contains(ssCtrl)) t += "C";
  if (s.Contains(ssLeft)) t += "L";
  if (s.Contains(ssRight)) t += "R";
  if (s.Contains(ssMiddle)) t += "M";
  return t;
}

void Hook(TLumivex* s, TInputLog& log) {
  s->SetonMouseDown([&log](TLumivex*, TMouseButton b, TShiftState sh, int32_t x, int32_t y) {
    log.Add(std::string("down ") + (b == mbLeft ? "L" : "R") + " " + ShiftText(sh) + " " + std::to_string(x) + "," +
            std::to_string(y));
  });
  s->SetonMouseUp([&log](TLumivex*, TMouseButton b, TShiftState, int32_t, int32_t) {
    log.Add(std::string("up ") + (b == mbLeft ? "L" : "R"));
  });
  s->SetonDblClick([&log](TLumivex*) { log.Add("dbl"); });
  s->SetonMouseMove([&log](TLumivex*, TShiftState sh, int32_t x, int32_t y) {
    log.Add("move " + ShiftText(sh) + " " + std::to_string(x) + "," + std::to_string(y));
  });
  s->SetonKeyDown([&log](TLumivex*, uint16_t& k, TShiftState sh) {
    log.Add("keydown " + std::to_string(k) + " " + ShiftText(sh));
  });
  s->SetonKeyUp([&log](TLumivex*, uint16_t& k, TShiftState) { log.Add("keyup " + std::to_string(k)); });
  s->SetonKeyPress([&log](TLumivex*, char16_t& c) { log.Add("press " + std::to_string(static_cast<int>(c))); });
}
}  // namespace

class SplashInputTest : public SplashTest {
 protected:
  void SetUp() override {
    SplashTest::SetUp();
    s = Watched(w, 400, 300);  // at (440, 342) on the default screen
    Hook(s, log);
    Start(s);
    Tick(15, 2);  // shown and active
    Headless().MovePointer(500, 400);
    ASSERT_TRUE(FClock->Settle());
    log.Take();
  }
  void TearDown() override {
    // The splash must be gone before the test's watch is: fade it out to the end.
    if (w.destroyed.load() == 0) {
      s->CloseSplash(-1, true);
      for (int i = 0; i < 100 && w.destroyed.load() == 0; ++i) Tick(15);
      ASSERT_EQ(w.destroyed.load(), 1);
    }
    SplashTest::TearDown();
  }
  TWatch w;
  TInputLog log;
  TLumivex* s = nullptr;
};

TEST_F(SplashInputTest, MouseMessagesRaiseEventsInOrder) {
  Headless().DoubleClick(450, 350);
  ASSERT_TRUE(FClock->Settle());
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"move  10,8", "down L L 10,8", "up L", "dbl", "up L"}));
  Headless().DoubleClick(451, 350, TMouseButtonId::Right);
  ASSERT_TRUE(FClock->Settle());
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"move  11,8", "down R R 11,8", "up R", "dbl", "up R"}));
  Headless().Click(452, 350, TMouseButtonId::Middle);
  Headless().Wheel(120);
  ASSERT_TRUE(FClock->Settle());
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"move  12,8"}));
}

TEST_F(SplashInputTest, KeysCarryShiftStatesAndAltKeysAreSystemKeys) {
  Headless().KeyDown(VK_SHIFT);
  Headless().PressKey('A');
  Headless().KeyUp(VK_SHIFT);
  ASSERT_TRUE(FClock->Settle());
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"keydown 16 S", "keydown 65 S", "press 65", "keyup 65",
                                                   "keyup 16"}));
  Headless().KeyDown(VK_MENU);
  Headless().PressKey('B');
  Headless().KeyUp(VK_MENU);
  Headless().PressKey(VK_F10);
  ASSERT_TRUE(FClock->Settle());
  EXPECT_TRUE(log.Take().empty());
}

TEST_F(SplashInputTest, AltF4RefusedWhenClosingIsNotAllowed) {
  s->SetClosingAllow(false);
  Headless().KeyDown(VK_MENU);
  Headless().PressKey(VK_F4);
  Headless().KeyUp(VK_MENU);
  ASSERT_TRUE(FClock->Settle());
  EXPECT_TRUE(s->AttemptedClosure());
  Tick(15, 2);
  EXPECT_EQ(w.destroyed.load(), 0);
}

TEST_F(SplashInputTest, AltF4ClosesAtOnceWhenAllowed) {
  ClearPushes();
  Headless().SystemClose(s->Handle());
  ASSERT_TRUE(FClock->Settle());
  EXPECT_EQ(w.destroyed.load(), 1);
  EXPECT_TRUE(Pushes().empty());  // no fade-out
}

TEST_F(SplashInputTest, CursorZeroHidesThePointer) {
  s->SetCursor(0);
  Headless().MovePointer(460, 360);
  ASSERT_TRUE(FClock->Settle());
  EXPECT_EQ(Headless().CursorAtPointer(), 0);
  s->SetCursor(static_cast<TCursor>(LoadCursor(IDC_HAND)));
  Headless().MovePointer(461, 360);
  ASSERT_TRUE(FClock->Settle());
  EXPECT_EQ(Headless().CursorAtPointer(), LoadCursor(IDC_HAND));
}

// The show policy on the frame clock: a show delay with a close before and
// after it, and a minimum show time with an early close.
TEST_F(SplashTest, ShowDelayHidesAFastStartAndMinShowTimeKeepsTheSplashReadable) {
  {
    // Closed before the delay: never mapped, nothing pushed, freed.
    TWatch w;
    TLumivex* s = Watched(w);
    s->SetShowDelay(200);
    Start(s);
    Tick(15, 5);
    EXPECT_FALSE(IsWindowVisible(s->Handle()));
    s->CloseSplash(30, true);
    Tick(15, 2);
    EXPECT_TRUE(Pushes().empty());
    EXPECT_EQ(w.destroyed.load(), 1);
    EXPECT_EQ(w.endFades.load(), 0);
  }
  {
    // Past the delay: mapped at the first tick at or after 200 ms from the
    // first tick, fading in from there as without a delay.
    TWatch w;
    TLumivex* s = Watched(w);
    s->SetShowDelay(200);
    Start(s);
    Tick(15, 14);  // the first tick is at 0 ms, the 14th at 195 ms
    EXPECT_TRUE(Pushes().empty());
    EXPECT_FALSE(IsWindowVisible(s->Handle()));
    Tick(15);
    EXPECT_EQ(Opacities(), std::vector<int>{7});
    EXPECT_TRUE(IsWindowVisible(s->Handle()));
    s->CloseSplash(-1, true);
    Tick(15, 3);
    EXPECT_EQ(Opacities(), (std::vector<int>{7, 0}));
    EXPECT_EQ(w.destroyed.load(), 1);
  }
  {
    // An early close waits until the splash has shown for 300 ms (20 ticks),
    // fading in meanwhile; then its wait and fade-out run as usual.
    TWatch w;
    TLumivex* s = Watched(w);
    s->SetFadeSpeed(255);
    s->SetMinShowTime(300);
    Start(s);
    Tick(15);  // shown at 0 ms
    s->CloseSplash(-1, true);
    ClearPushes();
    Tick(15, 19);
    EXPECT_EQ(Opacities(), std::vector<int>(19, 255));
    ClearPushes();
    Tick(15, 2);  // 300 ms: the close takes effect, one frame at 0, then freed
    EXPECT_EQ(Opacities(), std::vector<int>{0});
    EXPECT_EQ(w.destroyed.load(), 1);
  }
  // Out of range values are clamped.
  TLumivex* s = TLumivex::Create(40, 30, 96, 96);
  s->SetShowDelay(-5);
  s->SetMinShowTime(10'000'000);
  EXPECT_EQ(s->ShowDelay(), 0);
  EXPECT_EQ(s->MinShowTime(), TLumivex::kMaxShowTime);
  s->Free();
}

// Reduced motion on the frame clock: every frame at full opacity from the
// first, the close gone at once when its wait is over, onEndFade once; the
// host's rmOff keeps the fades whatever the desktop says.
TEST_F(SplashTest, ReducedMotionShowsAtFullOpacityAndEndsWithoutAFade) {
  const struct {
    const char* what;
    TReducedMotion mode;
    const char* desktop;  // LVX_REDUCED_MOTION
    bool reduced;
  } cases[] = {
      {"the host's rmOn", rmOn, "0", true},
      {"the desktop's preference", rmDesktop, "1", true},
      {"the host's rmOff over the desktop's", rmOff, "1", false},
      {"no preference", rmDesktop, "0", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SettleTextEngine();
    setenv("LVX_REDUCED_MOTION", c.desktop, 1);
    TWatch w;
    TLumivex* s = Watched(w);
    s->SetReducedMotion(c.mode);
    Start(s);
    EXPECT_EQ(s->isReducedMotion(), c.reduced);
    Tick(15, 3);
    s->CloseSplash(1, true);  // two waiting ticks
    Tick(15, 6);
    EXPECT_EQ(Opacities(), c.reduced ? std::vector<int>(5, 255) : (std::vector<int>{7, 14, 21, 21, 21, 14, 7, 0}));
    EXPECT_EQ(w.endFades.load(), c.reduced ? 1 : 0);
    EXPECT_EQ(w.destroyed.load(), 1);
    ClearPushes();
  }
  SettleTextEngine();
  setenv("LVX_REDUCED_MOTION", "0", 1);

  // The host's word wins while the splash runs.
  TWatch w;
  TLumivex* s = Watched(w);
  Start(s);
  Tick(15, 2);
  s->SetReducedMotion(rmOn);
  EXPECT_TRUE(s->isReducedMotion());
  Tick(15);
  s->SetReducedMotion(static_cast<TReducedMotion>(9));  // not one of the three: the desktop's
  EXPECT_EQ(s->ReducedMotion(), rmDesktop);
  EXPECT_FALSE(s->isReducedMotion());
  s->CloseSplash(-1, true);
  Tick(15, 40);
  // Full opacity at once, then, back to the desktop's "no preference", the
  // close fades out from there.
  std::vector<int> want{7, 14, 255};
  for (int o = 248; o > 0; o -= 7) want.push_back(o);
  EXPECT_EQ(Opacities(), want);
  EXPECT_EQ(w.destroyed.load(), 1);
}
