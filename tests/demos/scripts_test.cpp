// The demos' start-up scripts run end to end: the splash's state at each wait
// of the script, the splash freeing itself after CloseSplash, and what the
// programs do with a missing or empty parts list and with their saved file.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "demos/full/lvx_demo_full.h"
#include "demos/magic/lvx_demo_magic.h"
#include "demos/tarvo/lvx_demo_tarvo.h"
#include "platform/core/stream.h"
#include "platform/core/text.h"
#include "tests/demos/demo_fixture.h"

namespace lvx::test {
namespace {

// Runs the demo programs inside the test process and checks what their start-up scripts do at the
// points where they wait. A test takes a program folder from ProgramCopy, changes files in it
// where needed, puts its hooks in place and only then calls Run, because steps and message boxes
// are gathered while Run is working. The splash can be gone before Run returns, so its state is
// judged from recorded snapshots or from values a hook copied out. File names are appended
// straight to the folder, which therefore has to end in a separator.
void WriteBytes(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

TEST_F(DemoTest, FullScriptDrivesSectionsIconsAndStatusTexts) {
  auto steps = RecordSteps(&LVXDemoFull::StatusTextIndex);
  bool afterStartup = false;
  demos::TDemoOptions o = Options(ProgramCopy("LVXDemoFull"));
  o.AfterStartup = [&] {
    // Set before the checks, since a failing ASSERT only leaves this lambda; the flag then still
    // tells that the callback ran.
    afterStartup = true;
    // The start-up splash has freed itself, window and all, by now.
    ASSERT_GE(steps->size(), 2u);
    EXPECT_FALSE(IsWindow((*steps)[1].Window));
    EXPECT_EQ(GlobalSplash.load(), nullptr);
    ASSERT_NE(LVXDemoFull::frm_Main, nullptr);
    EXPECT_TRUE(LVXDemoFull::frm_Main->Visible());
  };
  ASSERT_EQ(LVXDemoFull::Run(o), 0);
  EXPECT_TRUE(afterStartup);
  EXPECT_TRUE(Boxes().empty());

  // Wait and LoadingTime are separate values: the second row waits 3100 ms with a loading time of
  // 3000, the third waits 1600 with 1000.
  struct TExpected {
    uint32_t Wait;
    int32_t Section, Icon;
    const char16_t* Status;
    int32_t LoadingTime;
  };
  const TExpected expected[] = {
      {1000, 1, 0, u"Установка стилей...", 1000},    {3100, 2, 1, u"Загрузка параметров...", 3000},
      {1600, 3, 2, u"Инициализация COM...", 1000},   {500, 4, 3, u"Подключение MUI...", 1000},
      {2000, 5, 4, u"Загрузка интерфейса...", 2000},
  };
  // A mismatch has to end the test here, because the loop is bounded by the recorded steps but
  // also indexes the expected rows.
  ASSERT_EQ(steps->size(), std::size(expected));
  for (size_t i = 0; i < steps->size(); ++i) {
    SCOPED_TRACE(i);
    const TScriptStep& s = (*steps)[i];
    EXPECT_EQ(s.Wait, expected[i].Wait);
    EXPECT_EQ(s.Section, expected[i].Section);
    EXPECT_EQ(s.Icon, expected[i].Icon);
    EXPECT_EQ(s.Status, expected[i].Status);
    EXPECT_EQ(s.LoadingTime, expected[i].LoadingTime);
    EXPECT_FALSE(s.WaitMode);
  }
  // The splash composed a frame every 15 ms of the clock while the script waited.
  const int32_t frames = steps->back().Frames - (*steps)[0].Frames;
  // Snapshots are taken as a wait begins, so the last wait of 2000 ms lies outside the difference
  // and is left out of the sum: 6200 / 15 gives 413 frames, and 410 to 416 pass.
  EXPECT_NEAR(frames, (1000 + 3100 + 1600 + 500) / 15, 3);
}

// A user may close the splash (the window manager's close) while the script
// still runs: the remaining steps find no splash and the program goes on.
TEST_F(DemoTest, FullScriptOutlivesASplashClosedByItsUser) {
  std::vector<uint32_t> waits;
  bool closed = false;
  demos::SetScriptProbe([&](uint32_t ms) {
    waits.push_back(ms);
    TLumivex* s = GlobalSplash.load();
    // Acts on the second wait only, while the script still has three more steps that would use the
    // splash.
    if (waits.size() == 2 && s) {
      Headless().SystemClose(s->Handle());
      closed = true;
    }
    // The check starts with the third wait, because during the second one s was read before the
    // close.
    if (waits.size() > 2) {
      EXPECT_EQ(s, nullptr);
    }
  });
  bool afterStartup = false;
  demos::TDemoOptions o = Options(ProgramCopy("LVXDemoFull"));
  o.AfterStartup = [&] { afterStartup = true; };
  ASSERT_EQ(LVXDemoFull::Run(o), 0);
  EXPECT_TRUE(closed);
  EXPECT_EQ(waits.size(), 5u) << "every wait of the script still happens";
  EXPECT_TRUE(afterStartup);
}

// The parts list: a line in the ANSI code page with blanks around it, a line
// of one control character (an empty status that still counts), a plain line.
TEST_F(DemoTest, TarvoScriptWithItsPartsList) {
  const std::string folder = ProgramCopy("LVXDemoTarvo");
  // Three parts: the blanks around the first are expected to be trimmed, the tab line becomes an
  // empty status, and the last line counts although no line break ends it.
  WriteBytes(folder + "fonts.txt", UnicodeToAnsi(u"  Шрифт один  \r\n\t\r\nGamma"));
  auto steps = RecordSteps(&LVXDemoTarvo::StatusTextIndex);
  ASSERT_EQ(LVXDemoTarvo::Run(Options(folder)), 0);
  EXPECT_TRUE(Boxes().empty());

  auto text = [](int i) { return std::u16string(LVXDemoTarvo::kStatusTexts[i]); };
  struct TExpected {
    uint32_t Wait;
    std::u16string Status;
    int32_t Section, Icon;
    uint8_t Alpha;
    int32_t LoadingTime;
    bool DrawOnTime;
    int32_t Part;  // -1: not looked at
  };
  // Eighteen waits: three before the parts, one for each of the three parts, twelve after them.
  // Status text 3 has no row, because the script replaces it before it waits again. While the
  // parts run, DrawOnTime is off and the part index goes 0, 1, 2; the first wait after them has
  // DrawOnTime on again but still holds index 2.
  const std::vector<TExpected> expected = {
      {1000, text(0), 1, 0, 240, 3000, true, -1}, {1000, text(1), 1, 0, 240, 3000, true, -1},
      {1000, text(2), 1, 0, 240, 3000, true, -1}, {5, u"Шрифт один", 2, 1, 160, 3500, false, 0},
      {5, u"", 2, 1, 160, 3500, false, 1},        {5, u"Gamma", 2, 1, 160, 3500, false, 2},
      {4500, text(4), 3, 2, 128, 4000, true, 2},  {1000, text(5), 3, 2, 128, 4000, true, -1},
      {1000, text(6), 3, 2, 128, 4000, true, -1}, {2000, text(7), 4, 3, 80, 4000, true, -1},
      {1000, text(8), 4, 3, 80, 4000, true, -1},  {1000, text(9), 4, 3, 80, 4000, true, -1},
      {600, text(10), 5, 4, 255, 4000, true, -1}, {600, text(11), 5, 4, 255, 4000, true, -1},
      {600, text(12), 5, 4, 255, 4000, true, -1}, {600, text(13), 5, 4, 255, 4000, true, -1},
      {600, text(14), 5, 4, 255, 4000, true, -1}, {600, text(15), 5, 4, 255, 4000, true, -1},
  };
  ASSERT_EQ(steps->size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    const TScriptStep& s = (*steps)[i];
    EXPECT_EQ(s.Wait, expected[i].Wait);
    EXPECT_EQ(s.Status, expected[i].Status);
    EXPECT_EQ(s.Section, expected[i].Section);
    EXPECT_EQ(s.Icon, expected[i].Icon);
    EXPECT_EQ(s.SectionAlpha, expected[i].Alpha);
    EXPECT_EQ(s.LoadingTime, expected[i].LoadingTime);
    EXPECT_EQ(s.DrawOnTime, expected[i].DrawOnTime);
    // The part counters are compared only in the four rows that give an index.
    if (expected[i].Part >= 0) {
      EXPECT_EQ(s.TotalParts, 3);
      EXPECT_EQ(s.PartComplite, expected[i].Part);
    }
  }
}

TEST_F(DemoTest, TarvoWithAnEmptyPartsListGoesStraightOn) {
  const std::string folder = ProgramCopy("LVXDemoTarvo");
  // The file exists but has no bytes, which must not be treated like a missing file: no box
  // appears and the script runs to its last status.
  WriteBytes(folder + "fonts.txt", "");
  auto steps = RecordSteps(&LVXDemoTarvo::StatusTextIndex);
  ASSERT_EQ(LVXDemoTarvo::Run(Options(folder)), 0);
  EXPECT_TRUE(Boxes().empty());
  // The eighteen waits of the three-part run less its three part waits, so index 3 is already the
  // first wait after the parts.
  ASSERT_EQ(steps->size(), 15u);
  const TScriptStep& afterParts = (*steps)[3];
  EXPECT_EQ(afterParts.Status, LVXDemoTarvo::kStatusTexts[4]);
  EXPECT_EQ(afterParts.TotalParts, 0);
  EXPECT_TRUE(afterParts.DrawOnTime);
  EXPECT_EQ(steps->back().Status, LVXDemoTarvo::kStatusTexts[15]);
}

TEST_F(DemoTest, TarvoWithoutAPartsListReportsTheErrorAndKeepsGoing) {
  const std::string folder = ProgramCopy("LVXDemoTarvo");
  // No fonts.txt is written this time; the folder is used just as ProgramCopy made it.
  auto steps = RecordSteps(&LVXDemoTarvo::StatusTextIndex);
  bool drawOnTime = false;
  std::u16string status;
  // Runs while the box is being raised. The values are copied out because the splash may no longer
  // exist when Run returns.
  FOnBox = [&](const TMessageBoxRequest&) {
    // The box comes while the splash still shows the state the script left.
    if (TLumivex* s = GlobalSplash.load()) {
      drawOnTime = s->ProgressBar()->BarDrawOnTime;
      status = s->TextData()->Items(0)->Text();
    }
  };
  bool mainWindow = false;
  demos::TDemoOptions o = Options(folder);
  o.AfterStartup = [&] { mainWindow = LVXDemoTarvo::frm_Main && LVXDemoTarvo::frm_Main->Visible(); };
  // The program still returns 0: a missing parts list is reported but does not end it, unlike the
  // missing image files in the last two tests.
  ASSERT_EQ(LVXDemoTarvo::Run(o), 0);
  std::vector<TMessageBoxRequest> boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(Utf16ToUtf8(boxes[0].Text).find(folder + "fonts.txt"), std::string::npos);
  // Masking first ignores the other flag bits, such as those for the buttons.
  EXPECT_EQ(boxes[0].Flags & MB_ICONERROR, MB_ICONERROR);
  EXPECT_TRUE(drawOnTime);
  EXPECT_EQ(status, LVXDemoTarvo::kStatusTexts[3]);
  EXPECT_EQ(steps->size(), 3u) << "the rest of the script does not run";
  EXPECT_TRUE(mainWindow);
}

TEST_F(DemoTest, MagicWritesAnEightBitFileTheNormalReaderReadsToItsEnd) {
  const std::string folder = ProgramCopy("LVXDemoMagic");
  auto steps = RecordSteps(nullptr);
  ASSERT_EQ(LVXDemoMagic::Run(Options(folder)), 0);
  ASSERT_EQ(steps->size(), 1u);
  EXPECT_EQ((*steps)[0].Wait, 8000u);
  EXPECT_EQ((*steps)[0].Icon, 0);
  EXPECT_EQ((*steps)[0].LoadingTime, 8000);

  const std::string path = folder + "img/FullData.dat";
  TMemoryStream m;
  m.LoadFromFile(path);
  const std::vector<uint8_t>& bytes = m.Bytes();
  ASSERT_GT(bytes.size(), 30u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 11), "LVXFullData");
  int64_t background = 0;
  // The length sits at the odd offset 11, so it is copied out instead of being read through a cast
  // pointer.
  std::memcpy(&background, &bytes[11], 8);
  // 11 bytes of tag and 8 of length put the background at 19; one more byte follows it before the
  // caption's count. An empty background would give 20.
  const size_t caption = static_cast<size_t>(19 + background + 1);
  int32_t count = 0;
  std::memcpy(&count, &bytes[caption], 4);
  const std::string ansi = UnicodeToAnsi(u"Загрузка...");
  // Eight letters and three dots take one byte each in the ANSI code page. The slice below relies
  // on this count.
  ASSERT_EQ(count, 11);
  EXPECT_EQ(std::string(bytes.begin() + caption + 4, bytes.begin() + caption + 4 + 11), ansi);
  EXPECT_EQ(std::string(bytes.end() - 11, bytes.end()), "LVX_EndData");

  TLumivex* s = TLumivex::CreateFullFrom(path, false);
  // 11 / 2 gives 5 whole UTF-16 units. The checks after this one show that the reader still finds
  // the later fields in their places.
  EXPECT_EQ(s->SplashFormCaption().size(), 5u) << "11 bytes read as UTF-16";
  EXPECT_TRUE(s->ShowTaskbarButton());
  EXPECT_FALSE(s->SplashFormTopMost());
  EXPECT_EQ(s->FadeSpeed(), 7);
  EXPECT_EQ(s->TimerInterval(), 15);
  EXPECT_EQ(s->ProgressBarSectionsCount(), 1);
  EXPECT_EQ(s->TextData()->Count(), 0);
  EXPECT_EQ(s->Icons()->Count(), 5);
  EXPECT_EQ(s->IconAnimation(), iaSlideLeft);
  EXPECT_EQ(s->IconPosLeft(), 44);
  EXPECT_EQ(s->IconPosTop(), 135);
  EXPECT_EQ(s->AnimationsCount(), 1);
  // This splash was created by the test and never started, so nothing else frees it.
  s->Free();
}

TEST_F(DemoTest, AMissingBackgroundEndsTheProgramWithTheFrameworksReport) {
  const std::string folder = ProgramCopy("LVXDemoFull");
  // Only the copied folder loses the file; the demo's own files stay as they are.
  std::filesystem::remove(folder + "img/Splash.png");
  EXPECT_NE(LVXDemoFull::Run(Options(folder)), 0);
  std::vector<TMessageBoxRequest> boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(Utf16ToUtf8(boxes[0].Text).find("Splash.png"), std::string::npos);
  EXPECT_EQ(GlobalSplash.load(), nullptr);
}

TEST_F(DemoTest, AMissingIconSetFreesTheUnstartedSplash) {
  const std::string folder = ProgramCopy("LVXDemoFull");
  std::filesystem::remove(folder + "img/Icons.dat");
  EXPECT_NE(LVXDemoFull::Run(Options(folder)), 0);
  std::vector<TMessageBoxRequest> boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  // The whole text is compared here, path included, where the background test only looks for the
  // file's name.
  EXPECT_EQ(Utf16ToUtf8(boxes[0].Text), "File " + folder + "img/Icons.dat not found.");
  EXPECT_EQ(GlobalSplash.load(), nullptr);
}

}  // namespace
}  // namespace lvx::test
