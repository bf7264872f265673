// The demo main window's five variants: the layout table, the link handlers
// and the hover colour swap; and the pieces of the scripts that need no splash.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "demos/common/demo_main.h"
#include "demos/full/lvx_demo_full.h"
#include "demos/magic/lvx_demo_magic.h"
#include "demos/marlo/lvx_demo_marlo.h"
#include "demos/pool/lvx_demo_pool.h"
#include "demos/tarvo/lvx_demo_tarvo.h"
#include "platform/core/clock.h"
#include "platform/core/errors.h"
#include "platform/core/text.h"
#include "ripple/project_info.h"
#include "tests/demos/demo_fixture.h"

namespace lvx::test {
namespace {

// Builds the demos' main forms in the test process, drives them with injected pointer input and
// checks layout, opened links, label colours and cursors; the last test feeds byte patterns to the
// string-list reader. The fixture wraps each test in a manual clock and an application object.
// After pointer input the tests run ProcessMessages before they check, and a link opened by a
// handler reaches the base fixture's shell hook, which records it for Opened().
class MainWindowTest : public DemoTest {
 protected:
  void SetUp() override {
    DemoTest::SetUp();
    FClock = std::make_shared<TTestClock>(TTestClock::TMode::Manual, 1000);
    // The clock is installed before the application is made, so the application lives wholly on
    // manual time.
    FScope = std::make_unique<TClockScope>(FClock);
    FApp = std::make_unique<TApplication>();
  }
  void TearDown() override {
    // Reverse order of SetUp: the application goes while the manual clock is still installed, and
    // the base removes its hooks last.
    FApp.reset();
    FScope.reset();
    DemoTest::TearDown();
  }

  // Clicks (or double-clicks) the middle of a control of the shown form.
  void ClickOn(TForm* form, TControl* c, bool twice = false) {
    // The form must be shown and the control its direct child: Left and Top are added straight to
    // the window's corner, with no frame offset. For Pool's Label3 (68, 313, 245 by 14) the point
    // is 68 + 122 = 190 across and 313 + 7 = 320 down.
    TRect r{};
    GetWindowRect(form->Handle(), r);
    const int32_t x = r.Left + c->Left() + c->Width() / 2, y = r.Top + c->Top() + c->Height() / 2;
    if (twice)
      Headless().DoubleClick(x, y);
    else
      Headless().Click(x, y);
    FApp->ProcessMessages();
    FClock->Advance(1000);  // the next click is no double click
  }

  // Declared first, so destroyed last, after the application and the clock.
  TGraphicsStartup FGraphics;
  std::shared_ptr<TTestClock> FClock;
  std::unique_ptr<TClockScope> FScope;
  std::unique_ptr<TApplication> FApp;
};

struct TLayoutRow {
  const char* Program;
  std::function<std::unique_ptr<demos::TDemoMainForm>(TApplication*)> Make;
  const char16_t* Title;
  int32_t ClientWidth, ClientHeight, Label1Width, Label3Left;
  // Whether each gesture opens the home page. A double click also counts as a click, so it opens
  // two links in Pool (both true) but one in Tarvo and in Marlo.
  bool OpensOnClick, OpensOnDblClick;
};

// Gives the differing form types one factory signature; T must derive from TDemoMainForm for the
// pointer to convert.
template <typename T>
std::function<std::unique_ptr<demos::TDemoMainForm>(TApplication*)> Maker() {
  return [](TApplication* app) { return std::make_unique<T>(app); };
}

TEST_F(MainWindowTest, LayoutAndHomePageLinkOfEachVariant) {
  // Outer sizes lose the frame: 8 pixels across, 34 down.
  const TLayoutRow rows[] = {
      {"Pool", Maker<LVXDemoPool::Tfrm_Main>(), u"LVXDemo - Pool", 378, 339, 380, 68, true, true},
      {"Tarvo", Maker<LVXDemoTarvo::Tfrm_Main>(), u"LVXDemo - Tarvo", 391, 340, 393, 74, true, false},
      {"Full", Maker<LVXDemoFull::Tfrm_Main>(), u"LVXDemo - Full", 393, 338, 393, 74, true, false},
      {"Marlo", Maker<LVXDemoMarlo::Tfrm_Main>(), u"LVXDemo - Marlo", 380, 337, 380, 68, false, true},
      {"Magic", Maker<LVXDemoMagic::Tfrm_Main>(), u"LVXDemo - Magic", 380, 337, 380, 68, true, false},
  };
  for (const TLayoutRow& row : rows) {
    SCOPED_TRACE(row.Program);
    // The form dies at the end of each turn, so the next variant never shares the display with it,
    // and before TearDown drops the application.
    std::unique_ptr<demos::TDemoMainForm> f = row.Make(FApp.get());
    EXPECT_EQ(f->Caption(), row.Title);
    EXPECT_EQ(GetWindowText(f->Handle()), row.Title);
    EXPECT_EQ(f->ClientWidth(), row.ClientWidth);
    EXPECT_EQ(f->ClientHeight(), row.ClientHeight);
    EXPECT_EQ(f->Position(), poDesktopCenter);
    EXPECT_EQ(f->Color(), clBtnFace);
    // Label1 may be wider than the client area: 380 against 378 in Pool, 393 against 391 in Tarvo.
    EXPECT_EQ(f->Label1->BoundsRect(), (TGPRect{0, 94, row.Label1Width, 128}));
    EXPECT_EQ(f->Label1->Caption(), u"Lumivex\nDemo Application");
    EXPECT_EQ(f->Label1->Font()->Name(), u"Times New Roman");
    EXPECT_EQ(f->Label1->Font()->Height(), 35);
    EXPECT_EQ(f->Label1->Font()->Color(), clNavy);
    EXPECT_EQ(f->Label3->BoundsRect(), (TGPRect{row.Label3Left, 313, 245, 14}));
    EXPECT_EQ(f->Label3->Hint(), Utf8ToUtf16(kHomePage));
    // The tag holds the other colour of the hover swap: 16711680 is 0xFF0000, blue in
    // blue-green-red order, and Label2's 255 is 0x0000FF, red.
    EXPECT_EQ(f->Label3->Tag(), 16711680);
    EXPECT_EQ(f->Label2->Top(), 215);
    EXPECT_EQ(f->Label2->Tag(), 255);
    EXPECT_EQ(f->Label2->Hint(), Utf8ToUtf16(kAuthorMail));
    // The author's label keeps its right edge inside the window, whole caption shown.
    EXPECT_LE(f->Label2->Left() + f->Label2->Width(), f->ClientWidth());
    EXPECT_GE(f->Label2->Width(), f->Label2->TextExtent().cx);
    EXPECT_EQ(f->Label1->Anchors(), akLeft | akTop | akRight);
    EXPECT_EQ(f->Label2->Anchors(), akTop | akRight);

    f->Show();
    FApp->ProcessMessages();
    ClickOn(f.get(), f->Label3);
    EXPECT_EQ(Opened().size(), row.OpensOnClick ? 1u : 0u);
    FOpened.clear();
    ClickOn(f.get(), f->Label3, true);
    // A double click is a click and then a double click.
    EXPECT_EQ(Opened().size(), (row.OpensOnClick ? 1u : 0u) + (row.OpensOnDblClick ? 1u : 0u));
    for (const std::string& url : Opened()) EXPECT_EQ(url, kHomePage);
    FOpened.clear();
    EXPECT_EQ(FApp->Cursor(), crDefault);
  }
}

TEST_F(MainWindowTest, PoolHasTheAboutButtonFirstInTabOrder) {
  auto f = std::make_unique<LVXDemoPool::Tfrm_Main>(FApp.get());
  EXPECT_EQ(f->btnAbout->BoundsRect(), (TGPRect{153, 264, 75, 25}));
  EXPECT_EQ(f->btnAbout->Caption(), u"About");
  EXPECT_EQ(f->btnAbout->Font()->Name(), u"Verdana");
  f->Show();
  // Checked right after Show with no messages handled, so the focus must be set by then.
  EXPECT_EQ(f->ActiveControl(), f->btnAbout);
}

TEST_F(MainWindowTest, AuthorLinkOpensTheMailLinkAndHoverSwapsColourWithTag) {
  auto f = std::make_unique<LVXDemoFull::Tfrm_Main>(FApp.get());
  f->Show();
  FApp->ProcessMessages();
  TRect r{};
  GetWindowRect(f->Handle(), r);
  Headless().MovePointer(r.Left + f->Label2->Left() + 5, r.Top + f->Label2->Top() + 5);
  FApp->ProcessMessages();
  EXPECT_EQ(f->Label2->Font()->Color(), clRed);
  // Font colour and tag trade places on entering and trade back on leaving. An enter without its
  // matching leave would keep the two reversed.
  EXPECT_EQ(f->Label2->Tag(), clBlue);
  EXPECT_EQ(FApp->Cursor(), crHandPoint);
  EXPECT_EQ(Headless().CursorAtPointer(), LoadCursor(IDC_HAND));
  Headless().MovePointer(r.Left + 2, r.Top + 2);
  FApp->ProcessMessages();
  EXPECT_EQ(f->Label2->Font()->Color(), clBlue);
  EXPECT_EQ(f->Label2->Tag(), clRed);
  EXPECT_EQ(FApp->Cursor(), crDefault);

  ClickOn(f.get(), f->Label2);
  ASSERT_EQ(Opened().size(), 1u);
  EXPECT_EQ(Opened()[0], demos::MailLink());
  // Pins the exact escaping, which the comparison with MailLink() alone can't: %20 is a space, %3C
  // and %3E are the angle brackets around the address.
  EXPECT_EQ(demos::MailLink(), "mailto:LVX%20-%20Lumivex%20developers%3Cdev@lumivex.dev%3E?subject=Lumivex");
  // Leaving through the click's own moves restores the label as well.
  Headless().MovePointer(r.Left + 2, r.Top + 2);
  FApp->ProcessMessages();
  EXPECT_EQ(f->Label2->Font()->Color(), clBlue);
  EXPECT_EQ(FApp->Cursor(), crDefault);
}

TEST_F(MainWindowTest, StringListReadsEachEncodingAndLineEnd) {
  struct TCase {
    const char* Name;
    std::string Bytes;
    std::vector<std::u16string> Lines;
  };
  // Needs an ANSI code page that has these Cyrillic letters; otherwise the conversion loses them
  // before the file is written.
  const std::string ansi = UnicodeToAnsi(u"Шрифт");
  // A line end closes a line and starts no further one, so two bare LFs give two empty lines. The
  // UTF-16 cases pass their length of 6 because they contain zero bytes, where a plain C string
  // would stop: after 5 bytes in the first, 4 in the second.
  const TCase cases[] = {
      {"empty", "", {}},
      {"one line, no end", "a", {u"a"}},
      {"CR LF, LF and CR", "a\r\nb\nc\rd\r\n", {u"a", u"b", u"c", u"d"}},
      {"blank lines count", "\n\n", {u"", u""}},
      {"UTF-8 mark", "\xEF\xBB\xBF\xD0\xA8x\n", {u"Шx"}},
      {"UTF-16 little-endian mark", std::string("\xFF\xFE\x28\x04\x0A\x00", 6), {u"Ш"}},
      {"UTF-16 big-endian mark", std::string("\xFE\xFF\x04\x28\x00\x0A", 6), {u"Ш"}},
      {"no mark: the ANSI code page", ansi, {u"Шрифт"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string path = (FTemp / "list.txt").string();
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the read. Binary mode keeps CR and LF as given.
    std::ofstream(path, std::ios::binary) << c.Bytes;
    EXPECT_EQ(demos::LoadStringList(path), c.Lines);
  }
  // A missing file throws, which keeps it apart from an empty one that gives no lines.
  EXPECT_THROW(demos::LoadStringList((FTemp / "missing.txt").string()), EFOpenError);
  // Control characters such as \x01 are trimmed like blanks, while the inner space stays.
  EXPECT_EQ(demos::Trim(u" \t x y \x01"), u"x y");
  EXPECT_EQ(demos::Trim(u" \t "), u"");
}

}  // namespace
}  // namespace lvx::test
