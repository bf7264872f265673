// The full splash file: its bytes, round trips through the reader, the 8-bit
// form of the older build, and a reader that survives broken and hostile files.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/core.h"
#include "platform/graphics/graphics.h"
#include "platform/window/window_p.h"
#include "splash/lumivex.h"

using namespace lvx;

namespace {

using TBytes = std::vector<uint8_t>;

// Splashes built here are never started, so they are disposed of with Free().
struct TFreeSplash {
  // Runs in place of delete whenever a TSplashPtr is destroyed or reassigned, so a test that stops
  // early on a failed assertion still gives its splashes back.
  void operator()(TLumivex* s) const {
    if (s) s->Free();
  }
};
using TSplashPtr = std::unique_ptr<TLumivex, TFreeSplash>;

// ---- bytes ----

int32_t I32At(const TBytes& b, size_t at) {
  // Copies through memcpy because the fields sit at arbitrary byte offsets, where a pointer cast
  // would be a misaligned read. The value comes out in host byte order, so these tests need a
  // little-endian machine. Nothing checks the range: at + 4 must not exceed the size of b.
  int32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
int64_t I64At(const TBytes& b, size_t at) {
  // Same rules as I32At, with eight bytes. The background length at offset 11 is a typical
  // misaligned case.
  int64_t v;
  std::memcpy(&v, b.data() + at, 8);
  return v;
}
// Overwrites in place and keeps the size, so offsets worked out before a patch still hold after
// it. Tests that erase bytes have to search for their tags again.
void PutI32(TBytes& b, size_t at, int32_t v) { std::memcpy(b.data() + at, &v, 4); }
void PutI64(TBytes& b, size_t at, int64_t v) { std::memcpy(b.data() + at, &v, 8); }
void AddAscii(TBytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }
void AddI32(TBytes& b, int32_t v) {
  uint8_t raw[4];
  std::memcpy(raw, &v, 4);
  b.insert(b.end(), raw, raw + 4);
}
// The cast keeps the bit pattern: 0xFFFFFFFF becomes -1 and is stored as FF FF FF FF.
void AddU32(TBytes& b, uint32_t v) { AddI32(b, static_cast<int32_t>(v)); }
std::string AsciiAt(const TBytes& b, size_t at, size_t n) { return std::string(b.begin() + at, b.begin() + at + n); }

// The offset of the first occurrence of an ASCII tag.
size_t Find(const TBytes& b, const std::string& tag, size_t from = 0) {
  // This is a plain byte search and knows nothing of sections or lengths. Callers add fixed
  // distances to the result, which is meaningful only when the tag was found, since npos plus a
  // distance wraps around.
  auto it = std::search(b.begin() + from, b.end(), tag.begin(), tag.end());
  return it == b.end() ? std::string::npos : static_cast<size_t>(it - b.begin());
}

// Offsets of the head of a file: L, the background length, and C, the field
// after the caption.
struct THead {
  // Byte count of the background, which starts at offset 19, after the 11-byte tag and this 8-byte
  // length.
  int64_t L;
  // Offset of SplashFormTopMost. The fields from here to the sections count have fixed sizes, so
  // the first section tag, or the end tag, stands at C + 52.
  size_t C;
};
// The 24 is tag 11, length 8, ShowTaskbarButton 1 and caption length 4. The caption length is
// counted in bytes and stands at 20 + L. With L = 100 and the caption "Ab" (4 bytes of UTF-16), C
// = 24 + 100 + 4 = 128.
THead HeadOf(const TBytes& b) {
  int64_t l = I64At(b, 11);
  return {l, static_cast<size_t>(24 + l + I32At(b, static_cast<size_t>(20 + l)))};
}

std::unique_ptr<TMemoryStream> StreamOf(const TBytes& bytes) {
  auto m = std::make_unique<TMemoryStream>();
  m->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  // Writing leaves the position at the end, and the reader starts at the current position, so
  // without this it would find no data.
  m->SetPosition(0);
  return m;
}

// ---- pictures ----

std::unique_ptr<TGPBitmap> Picture(int32_t w, int32_t h, TARGB color) {
  auto bitmap = std::make_unique<TGPBitmap>(w, h);
  // Column 0 gets the inverted colour at full alpha, and the other columns get the colour itself.
  // For 0xFF2080C0 the first column is 0xFFDF7F3F. A mirrored or shifted picture therefore encodes
  // differently from the right one.
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) bitmap->SetPixel(x, y, x == 0 ? 0xFF000000u | (color ^ 0xFFFFFF) : color);
  return bitmap;
}

// Tests compare pictures by these bytes, which relies on equal pixels encoding to equal PNG data.
TBytes PngOf(const TGPImage& image) {
  TMemoryStream m;
  EncodePng(image, m);
  return m.Bytes();
}

// ---- splashes ----

TBytes Save(TLumivex& s, const TSaveOptions& options = {}) {
  TMemoryStream m;
  s.SaveToStream(m, options);
  return m.Bytes();
}

// The stream is destroyed on return, so tests that go on to use the splash also show that it needs
// nothing more from the stream. Load errors pass through to the caller as exceptions.
TSplashPtr Load(const TBytes& bytes) {
  auto m = StreamOf(bytes);
  return TSplashPtr(TLumivex::CreateFullFrom(*m, false));
}

// A splash whose background is an opaque 6 x 4 picture (opaque, so the PNG
// round trip is exact).
TSplashPtr WithBackground() {
  TMemoryStream png;
  EncodePng(*Picture(6, 4, 0xFF2080C0), png);
  // CreateFrom is handed the stream that was just written, so it has to be rewound to the first
  // byte of the PNG.
  png.SetPosition(0);
  return TSplashPtr(TLumivex::CreateFrom(png));
}

// FirstItem and SecondItem differ in each field they set, so a reader that swaps the items or
// mixes up their fields cannot pass the comparison. This one carries the non-ASCII text and the
// half-transparent colour.
TTextItemValues FirstItem() {
  TTextItemValues v;
  v.Visible = true;
  v.VisibleShadow = false;
  v.Text = u"Loading modules\u2026";
  v.TextBox = {5, 6, 170, 21};
  v.Color = 0x80FF0011;
  v.ShadowColor = 0xFF6C6C39;
  // Characters no 8-bit code page holds: the name must come back exactly.
  v.FontName = u"Noto Sans \u65E5\u672C \u0416";
  v.FontSize = 11;
  v.FontStyle = FontStyleBoldItalic;
  v.PositionH = StringAlignmentFar;
  v.PositionV = StringAlignmentNear;
  v.RenderingHint = TextRenderingHintClearTypeGridFit;
  return v;
}

// Holds the edge values: an empty text, a negative left edge, a box of zero width, a colour of all
// zero bits and two font style flags combined. An empty string still has to be read back as a
// field, or the fields after it would shift.
TTextItemValues SecondItem() {
  TTextItemValues v;
  v.Visible = false;
  v.VisibleShadow = true;
  v.Text = u"";
  v.TextBox = {-3, 200, 0, 7};
  v.Color = 0x00000000;
  v.ShadowColor = 0x12345678;
  v.FontName = u"DejaVu Serif";
  v.FontSize = 36;
  v.FontStyle = FontStyleUnderline | FontStyleStrikeout;
  v.PositionH = StringAlignmentCenter;
  v.PositionV = StringAlignmentFar;
  v.RenderingHint = TextRenderingHintSingleBitPerPixel;
  return v;
}

// AddNewItem returns the index of the new item, and the values are then set through that index, so
// items end up in the order of the calls.
void AddText(TLumivex& s, const TTextItemValues& v) {
  int32_t i = s.TextData()->AddNewItem();
  s.TextData()->Items(i)->SetValues(v);
}

std::unique_ptr<TAnimationFrames> Animation(int frames, TARGB color) {
  auto a = TAnimationFrames::Create();
  // Each frame has its own width and colour, so a lost or reordered frame shows. Animation(3,
  // 0xFF102030) gives frames 3, 4 and 5 pixels wide, coloured 0xFF102030, 0xFF102131 and
  // 0xFF102232.
  for (int i = 0; i < frames; ++i) a->Add(Picture(3 + i, 2, color + static_cast<TARGB>(i) * 0x101));
  return a;
}

// Every kind of content: settings, two text items, two icons and two animations.
TSplashPtr CompleteSplash() {
  TSplashPtr s = WithBackground();
  s->SetShowTaskbarButton(true);
  s->SetSplashFormCaption(u"Lumivex \u0417\u0430\u0441\u0442\u0430\u0432\u043A\u0430");
  s->SetSplashFormTopMost(true);
  s->SetFadeSpeed(13);
  s->SetTimerInterval(25);
  s->SetClosingAllow(false);
  {
    // The inner block ends the life of the bar accessor before the setters after it run.
    auto bar = s->ProgressBar();
    bar->BarVisible = true;
    bar->BarBorderVisible = false;
    bar->BarBox = {7, 300, 260, 9};
    bar->BarColor = 0xC0112233;
    bar->BarBorderColor = 0x80445566;
    bar->BarDrawOnTime = false;
  }
  s->SetProgressBarSectionsCount(4);
  AddText(*s, FirstItem());
  AddText(*s, SecondItem());
  s->Icons()->Add(Picture(16, 16, 0xFFFF0000));
  s->Icons()->Add(Picture(8, 12, 0xFF00FF00));
  s->SetProgressIconsVisible(false);
  s->SetIconFullPaintPercent(40);
  s->SetIconAnimation(iaSlideCorner);
  s->SetIconPosLeft(44);
  s->SetIconPosTop(135);
  s->SetIconSpace(3);
  s->SetIconStep(-7);
  auto a = Animation(3, 0xFF102030);
  a->SetPositionLeft(10);
  a->SetPositionTop(20);
  a->SetDelayBetweenImages(2);
  a->SetDelayBetweenPassage(5);
  a->SetVisible(false);
  // A frame index other than 0 is chosen on purpose: it is written to the file but not restored,
  // and the round-trip test checks both halves of that.
  a->SetNumCurrentLoadingImage(2);
  s->AnimationsAdd(a.get());
  // AnimationsAdd gets a borrowed pointer. The caller still owns the animation, and this temporary
  // one is destroyed at the end of the statement, so the splash must not depend on the pointer
  // afterwards.
  s->AnimationsAdd(Animation(1, 0xFF405060).get());
  return s;
}

// The animation streams of a file's animation section, in order.
std::vector<TBytes> AnimationStreams(const TBytes& b) {
  std::vector<TBytes> out;
  size_t at = Find(b, "LVXAnimData");
  if (at == std::string::npos) return out;
  // The count follows the 11-byte tag and the 4-byte section length, hence + 15, and the first
  // entry starts 4 bytes later. The section length itself is not used here.
  int32_t count = I32At(b, at + 15);
  size_t p = at + 19;
  for (int32_t i = 0; i < count; ++i) {
    // An entry is a 4-byte length and then that many bytes. Lengths are taken on trust, so this
    // works only on well-formed files, including those with zero-length entries.
    int32_t n = I32At(b, p);
    out.emplace_back(b.begin() + static_cast<std::ptrdiff_t>(p + 4),
                     b.begin() + static_cast<std::ptrdiff_t>(p + 4 + n));
    p += 4 + static_cast<size_t>(n);
  }
  return out;
}

// The expected bytes of everything from ShowTaskbarButton to the end of a file
// with default settings, an empty caption and no sections.
TBytes DefaultTail() {
  // The result is 68 bytes long: 5 up to the end of the empty caption, 52 of fixed fields and 11
  // of end tag. A new field or a changed default in the format has to be entered here too.
  TBytes t;
  t.push_back(0);  // ShowTaskbarButton
  AddI32(t, 0);    // empty caption
  t.push_back(0);  // SplashFormTopMost
  AddI32(t, 7);    // FadeSpeed
  AddI32(t, 100);  // TimerInterval
  // This marker is cut to 11 characters, the same length as the section tags. It stands before its
  // value so that a reader can tell whether the value is present at all.
  AddAscii(t, "ClosingAllo");
  t.push_back(1);  // ClosingAllow
  t.push_back(0);  // BarVisible
  t.push_back(1);  // BarBorderVisible
  // BarBox, followed by BarColor and BarBorderColor, which are both opaque white by default.
  for (int32_t v : {0, 0, 100, 20}) AddI32(t, v);
  AddU32(t, 0xFFFFFFFF);
  AddU32(t, 0xFFFFFFFF);
  t.push_back(1);  // BarDrawOnTime
  AddI32(t, 1);    // ProgressBarSectionsCount
  AddAscii(t, "LVX_EndData");
  return t;
}

class FullFileTest : public ::testing::Test {
 protected:
  // Runs once, before the first test of the suite, so that no test needs a desktop session.
  static void SetUpTestSuite() {
    setenv("LVX_DISPLAY", "headless", 1);
    SelectDisplay(TDisplayKind::Headless);
  }

  void SetUp() override {
    // Turns message boxes into entries of FBoxes and answers each with IDOK, so no test waits for
    // a user. The handler captures this fixture, which is why TearDown has to put the previous one
    // back before the fixture is destroyed.
    FPreviousBox = SetMessageBoxHandler([this](const TMessageBoxRequest& r) {
      FBoxes.push_back(r);
      return IDOK;
    });
  }
  void TearDown() override { SetMessageBoxHandler(std::move(FPreviousBox)); }

  // Declared first, so it is built before the other members and destroyed after them. The test
  // body's own splashes and pictures live entirely within its lifetime.
  TGraphicsStartup FGraphics;
  std::vector<TMessageBoxRequest> FBoxes;
  TMessageBoxHandler FPreviousBox;
};

// How a load fails: the exception's type.
enum class TFailKind { UnknownFormat, ReadError, Broken };

// A file whose load must fail, and how: the exception's type and words of its
// message and detail.
struct TBrokenCase {
  std::string Name;
  // Builds the broken bytes from the complete file. It must return a changed copy, because the
  // same complete file is passed to every case.
  std::function<TBytes(const TBytes& complete)> Make;
  TFailKind Kind;
  // Each string has to occur somewhere in the text from LoadError; their order does not matter.
  std::vector<std::string> MessageHas;
};

// The message and the detail of the load's error, on two lines.
std::string LoadError(const TBytes& bytes, TFailKind& kind) {
  try {
    Load(bytes);
  } catch (const EUnknownFormat& e) {
    kind = TFailKind::UnknownFormat;
    return DescribeError(e);
  } catch (const EReadError& e) {
    kind = TFailKind::ReadError;
    // The message of a read error is a fixed text. What was being read, and where, comes only from
    // DescribeError.
    EXPECT_STREQ(e.what(), "Stream read error");
    return DescribeError(e);
  } catch (const EBrokenFile& e) {
    kind = TFailKind::Broken;
    return DescribeError(e);
  }
  return "";
}

}  // namespace

// ---- bytes of the writer ----

TEST_F(FullFileTest, BackgroundOnlyIsTheHeadThenTheEndTag) {
  TSplashPtr s = WithBackground();
  TBytes b = Save(*s);
  // 19 is the 11-byte tag plus the 8-byte length. Without this check the iterators below could
  // point outside the data.
  ASSERT_GT(b.size(), 19u);
  EXPECT_EQ(AsciiAt(b, 0, 11), "LVXFullData");
  const int64_t l = I64At(b, 11);
  EXPECT_EQ(TBytes(b.begin() + 19, b.begin() + 19 + l), PngOf(*s->Background()));
  // Together with the two checks above and the length itself, this accounts for the whole file. It
  // also shows that default settings write no section and nothing after the end tag.
  EXPECT_EQ(TBytes(b.begin() + 19 + l, b.end()), DefaultTail());
}

TEST_F(FullFileTest, CaptionAndTheFieldsAfterItStandAtTheirOffsets) {
  TSplashPtr s = WithBackground();
  s->SetSplashFormCaption(u"Ab");
  s->SetSplashFormTopMost(true);
  s->SetFadeSpeed(200);
  s->SetTimerInterval(15);
  s->SetClosingAllow(false);
  {
    auto bar = s->ProgressBar();
    bar->BarBox = {1, 2, 3, 4};
    bar->BarColor = 0x11223344;
    bar->BarBorderColor = 0x55667788;
    bar->BarDrawOnTime = false;
  }
  s->SetProgressBarSectionsCount(9);
  TBytes b = Save(*s);
  const size_t l = static_cast<size_t>(I64At(b, 11));
  // The caption length counts bytes, not characters: "Ab" is stored as 4, then 'A' and 'b' as two
  // little-endian bytes each.
  EXPECT_EQ(TBytes(b.begin() + 20 + l, b.begin() + 28 + l), (TBytes{4, 0, 0, 0, 0x41, 0, 0x62, 0}));
  // The same value that HeadOf(b).C gives, written out here so that this test does not depend on
  // the helper.
  const size_t c = 24 + l + 4;
  EXPECT_EQ(b[c], 1);
  EXPECT_EQ(I32At(b, c + 1), 200);
  EXPECT_EQ(I32At(b, c + 5), 15);
  EXPECT_EQ(AsciiAt(b, c + 9, 11), "ClosingAllo");
  EXPECT_EQ(b[c + 20], 0);
  EXPECT_EQ(b[c + 21], 0);  // BarVisible
  EXPECT_EQ(b[c + 22], 1);  // BarBorderVisible
  EXPECT_EQ(I32At(b, c + 23), 1);
  // The fourth number of BarBox. The box starts at c + 23, so its last field is 12 bytes further
  // on.
  EXPECT_EQ(I32At(b, c + 35), 4);
  EXPECT_EQ(static_cast<uint32_t>(I32At(b, c + 39)), 0x11223344u);
  EXPECT_EQ(static_cast<uint32_t>(I32At(b, c + 43)), 0x55667788u);
  EXPECT_EQ(b[c + 47], 0);
  EXPECT_EQ(I32At(b, c + 48), 9);
  EXPECT_EQ(AsciiAt(b, c + 52, 11), "LVX_EndData");
  // 52 bytes of fixed fields and the 11-byte end tag, so nothing may follow the tag.
  EXPECT_EQ(b.size(), c + 63);
}

TEST_F(FullFileTest, SectionsStandInTheOrderTextIconsAnimations) {
  TSplashPtr s = CompleteSplash();
  TBytes b = Save(*s);
  const size_t c = HeadOf(b).C;
  const size_t text = Find(b, "LVXTextData"), icons = Find(b, "LVXIconData"), anims = Find(b, "LVXAnimData");
  // The text section follows the sections count with no gap.
  EXPECT_EQ(text, c + 52);
  EXPECT_EQ(I32At(b, text + 11), 2);
  ASSERT_NE(icons, std::string::npos);
  ASSERT_NE(anims, std::string::npos);
  EXPECT_LT(text, icons);
  // The icon section: seven settings, then the icon block's 4-byte length and the block.
  EXPECT_EQ(b[icons + 11], 0);
  EXPECT_EQ(I32At(b, icons + 12), 40);
  EXPECT_EQ(b[icons + 16], iaSlideCorner);
  EXPECT_EQ(I32At(b, icons + 17), 44);
  EXPECT_EQ(I32At(b, icons + 21), 135);
  EXPECT_EQ(I32At(b, icons + 25), 3);
  EXPECT_EQ(I32At(b, icons + 29), -7);
  const size_t iconBlock = static_cast<size_t>(I32At(b, icons + 33));
  EXPECT_EQ(AsciiAt(b, icons + 37, 8), "LVXIcons");
  // The block length excludes its own 4 bytes: 37 is tag 11, settings 22 and length 4, and the
  // next tag must come right after the block.
  EXPECT_EQ(anims, icons + 37 + iconBlock);
  // The animation section: S covers the count and every entry with its length.
  const std::vector<TBytes> streams = AnimationStreams(b);
  ASSERT_EQ(streams.size(), 2u);
  size_t entries = 0;
  for (const TBytes& a : streams) {
    EXPECT_EQ(AsciiAt(a, 0, 12), "LVXAnimation");
    entries += 4 + a.size();
  }
  // For two streams of x and y bytes the section length is 4 + (4 + x) + (4 + y). It covers
  // neither the tag nor itself.
  EXPECT_EQ(static_cast<size_t>(I32At(b, anims + 11)), 4 + entries);
  EXPECT_EQ(b.size(), anims + 15 + 4 + entries + 11);
  EXPECT_EQ(AsciiAt(b, b.size() - 11, 11), "LVX_EndData");
}

// ---- round trips ----

TEST_F(FullFileTest, SettingsTextsIconsAndAnimationsComeBack) {
  TSplashPtr s = CompleteSplash();
  TBytes b = Save(*s);
  TSplashPtr r = Load(b);
  // Embedded icon and animation readers report an unknown tag through a message box rather than an
  // exception, so a successful load alone would not show that both were accepted.
  EXPECT_TRUE(FBoxes.empty());

  EXPECT_EQ(PngOf(*r->Background()), PngOf(*s->Background()));
  EXPECT_TRUE(r->ShowTaskbarButton());
  EXPECT_EQ(r->SplashFormCaption(), s->SplashFormCaption());
  EXPECT_TRUE(r->SplashFormTopMost());
  EXPECT_EQ(r->FadeSpeed(), 13);
  EXPECT_EQ(r->TimerInterval(), 25);
  EXPECT_FALSE(r->ClosingAllow());
  {
    auto bar = r->ProgressBar();
    EXPECT_TRUE(bar->BarVisible);
    EXPECT_FALSE(bar->BarBorderVisible);
    EXPECT_EQ(bar->BarBox, (TGPRect{7, 300, 260, 9}));
    EXPECT_EQ(bar->BarColor, 0xC0112233u);
    EXPECT_EQ(bar->BarBorderColor, 0x80445566u);
    EXPECT_FALSE(bar->BarDrawOnTime);
  }
  EXPECT_EQ(r->ProgressBarSectionsCount(), 4);
  // The section count went through its setter: every section has the bar colour.
  EXPECT_EQ(r->ProgressBarSectionColor(), 0xC0112233u);

  ASSERT_EQ(r->TextData()->Count(), 2);
  EXPECT_EQ(r->TextData()->Items(0)->Snapshot(), FirstItem());
  EXPECT_EQ(r->TextData()->Items(1)->Snapshot(), SecondItem());

  ASSERT_EQ(r->Icons()->Count(), 2);
  for (int32_t i = 0; i < 2; ++i) EXPECT_EQ(PngOf(*r->Icons()->Images(i)), PngOf(*s->Icons()->Images(i)));
  EXPECT_FALSE(r->ProgressIconsVisible());
  EXPECT_EQ(r->IconFullPaintPercent(), 40);
  EXPECT_EQ(r->IconAnimation(), iaSlideCorner);
  EXPECT_EQ(r->IconPosLeft(), 44);
  EXPECT_EQ(r->IconPosTop(), 135);
  EXPECT_EQ(r->IconSpace(), 3);
  EXPECT_EQ(r->IconStep(), -7);

  // The animations come back with their settings and frames, each at frame 0:
  // saved again, they differ from what was written only in the stored frame index.
  EXPECT_EQ(r->AnimationsCount(), 2);
  std::vector<TBytes> before = AnimationStreams(b), after = AnimationStreams(Save(*r));
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(I32At(before[0], 12), 2);
  EXPECT_EQ(I32At(after[0], 12), 0);
  // Evens out the one expected difference, so that the comparison below can cover all other bytes
  // of both animations.
  PutI32(before[0], 12, 0);
  EXPECT_EQ(after, before);
  // Two separate loads of the same bytes have to save to the same bytes, so nothing left from one
  // load may influence the other.
  EXPECT_EQ(Save(*r), Save(*Load(b))) << "reading is deterministic";
}

TEST_F(FullFileTest, ReadingStartsAtTheStreamPositionAndStopsAfterTheEndTag) {
  TSplashPtr first = WithBackground();
  first->SetSplashFormCaption(u"one");
  TSplashPtr second = CompleteSplash();
  TMemoryStream m;
  // Four unrelated bytes ahead of the first file. A reader that jumped to the start of the stream
  // would meet them instead of the head tag.
  m.WriteLE<uint32_t>(0xDEADBEEF);
  first->SaveToStream(m);
  const int64_t end1 = m.Position();
  second->SaveToStream(m);
  m.SetPosition(4);
  TSplashPtr a(TLumivex::CreateFullFrom(m, false));
  // What follows here is the second file's head tag and not an LVXDeskData block. The reader has
  // to leave the position in front of it, or the next load would start too late.
  EXPECT_EQ(m.Position(), end1);
  TSplashPtr b(TLumivex::CreateFullFrom(m, false));
  EXPECT_EQ(m.Position(), m.Size());
  EXPECT_EQ(a->SplashFormCaption(), u"one");
  EXPECT_EQ(b->SplashFormCaption(), second->SplashFormCaption());
  EXPECT_EQ(b->AnimationsCount(), 2);
}

TEST_F(FullFileTest, ClosingAllowFalseReadsBackFalse) {
  TSplashPtr s = WithBackground();
  s->SetClosingAllow(false);
  EXPECT_FALSE(Load(Save(*s))->ClosingAllow());
}

TEST_F(FullFileTest, FileWithoutClosingAllowReadsTrueWithLaterFieldsInPlace) {
  TSplashPtr s = CompleteSplash();
  TBytes b = Save(*s);
  const size_t c = HeadOf(b).C;
  ASSERT_EQ(AsciiAt(b, c + 9, 11), "ClosingAllo");
  // Removes 12 bytes, the 11-byte marker and its one-byte value. BarVisible moves from c + 21 to c
  // + 9, so a reader that consumed those bytes while looking for the marker would misplace every
  // later field.
  b.erase(b.begin() + static_cast<std::ptrdiff_t>(c + 9), b.begin() + static_cast<std::ptrdiff_t>(c + 21));
  TSplashPtr r = Load(b);
  // With the marker absent the value is true, although the splash that was saved had false.
  EXPECT_TRUE(r->ClosingAllow());
  EXPECT_EQ(r->TimerInterval(), 25);
  EXPECT_EQ(r->ProgressBar()->BarBox, (TGPRect{7, 300, 260, 9}));
  EXPECT_EQ(r->ProgressBarSectionsCount(), 4);
  ASSERT_EQ(r->TextData()->Count(), 2);
  EXPECT_EQ(r->TextData()->Items(1)->Snapshot(), SecondItem());
  EXPECT_EQ(r->Icons()->Count(), 2);
  EXPECT_EQ(r->AnimationsCount(), 2);
}

TEST_F(FullFileTest, ReadingAppliesTheSettersButKeepsFadeSpeedAsStored) {
  TSplashPtr s = CompleteSplash();
  const TBytes saved = Save(*s);
  // The patches below do not change the file's size, so offsets taken once from the saved file fit
  // every copy.
  const size_t c = HeadOf(saved).C, icons = Find(saved, "LVXIconData");
  struct TCase {
    int32_t sections, paint, fade;
    int32_t wantSections, wantPaint, wantFade;
  };
  // A sections count below 1 becomes 1, and the paint percentage is limited to 0..100, so 150
  // gives 100 and -1 gives 0. FadeSpeed is kept even at 300, 0 or -9. The third case has a count
  // and a percentage already in range, which stay as they are.
  for (const TCase& k : {TCase{0, 150, 300, 1, 100, 300}, TCase{-4, -1, 0, 1, 0, 0}, TCase{2, 55, -9, 2, 55, -9}}) {
    TBytes b = saved;
    PutI32(b, c + 48, k.sections);
    PutI32(b, icons + 12, k.paint);
    PutI32(b, c + 1, k.fade);
    TSplashPtr r = Load(b);
    EXPECT_EQ(r->ProgressBarSectionsCount(), k.wantSections) << k.sections;
    EXPECT_EQ(r->IconFullPaintPercent(), k.wantPaint) << k.paint;
    EXPECT_EQ(r->FadeSpeed(), k.wantFade) << k.fade;
  }
}

TEST_F(FullFileTest, StoredAlignmentsAndHintsOutsideTheirRangeAreBroughtIntoIt) {
  TSplashPtr s = WithBackground();
  AddText(*s, FirstItem());
  TBytes b = Save(*s);
  // The last three fields of the only item stand right before the end tag.
  const size_t end = b.size() - 11;
  // PositionH, PositionV and RenderingHint, four bytes each. A value outside the range goes to the
  // nearer end: 7 to Far, -3 to Near and 99 to ClearTypeGridFit.
  PutI32(b, end - 12, 7);
  PutI32(b, end - 8, -3);
  PutI32(b, end - 4, 99);
  TTextItemValues v = Load(b)->TextData()->Items(0)->Snapshot();
  EXPECT_EQ(v.PositionH, StringAlignmentFar);
  EXPECT_EQ(v.PositionV, StringAlignmentNear);
  EXPECT_EQ(v.RenderingHint, TextRenderingHintClearTypeGridFit);
}

// ---- zero lengths: what the writer stores for a picture that failed to encode ----

TEST_F(FullFileTest, ZeroLengthsReadAsFailedPicturesAndEmptyBlocks) {
  TSplashPtr s = CompleteSplash();
  TBytes b = Save(*s);
  // Background of 0 bytes.
  const int64_t l = I64At(b, 11);
  // Each removal moves everything behind it, so the icon and animation tags are searched for
  // afresh after the previous erase.
  b.erase(b.begin() + 19, b.begin() + 19 + l);
  PutI64(b, 11, 0);
  // Icon block of 0 bytes.
  const size_t icons = Find(b, "LVXIconData");
  const int32_t iconBlock = I32At(b, icons + 33);
  b.erase(b.begin() + static_cast<std::ptrdiff_t>(icons + 37),
          b.begin() + static_cast<std::ptrdiff_t>(icons + 37 + static_cast<size_t>(iconBlock)));
  PutI32(b, icons + 33, 0);
  // The first animation's stream of 0 bytes, with the section length following it.
  const size_t anims = Find(b, "LVXAnimData");
  const int32_t first = I32At(b, anims + 19);
  b.erase(b.begin() + static_cast<std::ptrdiff_t>(anims + 23),
          b.begin() + static_cast<std::ptrdiff_t>(anims + 23 + static_cast<size_t>(first)));
  PutI32(b, anims + 19, 0);
  // The entry keeps its 4-byte length field and loses only its content, so the section length
  // shrinks by exactly that content.
  PutI32(b, anims + 11, I32At(b, anims + 11) - first);

  TSplashPtr r = Load(b);
  // A zero-length background gives a picture without size instead of an error.
  EXPECT_EQ(r->Background()->GetWidth(), 0u);
  EXPECT_EQ(r->Icons()->Count(), 0);
  // The icon settings stand before the block, so they survive when the block is empty.
  EXPECT_EQ(r->IconPosTop(), 135);
  EXPECT_EQ(r->AnimationsCount(), 2);
  EXPECT_EQ(r->TextData()->Count(), 2);
  // Zero length has to be told apart from a wrong tag: the embedded readers must not report an
  // unknown format for it.
  EXPECT_TRUE(FBoxes.empty());
}

TEST_F(FullFileTest, EmbeddedReadersReportTheirOwnTagsAndReadingGoesOn) {
  TSplashPtr s = CompleteSplash();
  TBytes b = Save(*s);
  const size_t icons = Find(b, "LVXIconData");
  // Only the first letter of the embedded tag changes and the lengths stay right. The outer reader
  // can therefore pass over the rejected block and find the next section.
  b[icons + 37] = 'l';  // "lVXIcons"
  const size_t anims = Find(b, "LVXAnimData");
  b[anims + 23] = 'l';  // "lVXAnimation"
  TSplashPtr r = Load(b);
  // Stops here on a wrong count, because the lines below index into FBoxes. The icon message comes
  // first since the icon section stands before the animations.
  ASSERT_EQ(FBoxes.size(), 2u);
  EXPECT_EQ(FBoxes[0].Text, u"Unknown format.\r\nStream: Icons");
  EXPECT_EQ(FBoxes[1].Text, u"Unknown format.\r\nStream: Animation");
  EXPECT_EQ(r->Icons()->Count(), 0);
  // A rejected animation is still added, without frames.
  EXPECT_EQ(r->AnimationsCount(), 2);
  EXPECT_EQ(r->TextData()->Count(), 2);
}

// ---- the 8-bit form of the older build ----

TEST_F(FullFileTest, EightBitFormWritesByteCountsAndReadsAsUtf16Pairs) {
  // The code page is shared by the whole process. It is needed only while saving and is put back
  // right after, so the later tests see the old value.
  const std::string previous = AnsiCodePage();
  SetAnsiCodePage("CP1251");
  TSplashPtr s = WithBackground();
  s->SetSplashFormCaption(u"Magic demo!");  // 11 characters
  s->SetFadeSpeed(7);
  s->SetTimerInterval(15);
  TTextItemValues item = FirstItem();
  item.Text = u"\u0417\u0430\u0433\u0440\u0443\u0437\u043A\u0430";  // 8 Cyrillic letters
  // Replaces the name from FirstItem, which has characters outside CP1251 and could not be checked
  // by its byte count.
  item.FontName = u"Verdana";
  AddText(*s, item);
  TBytes b = Save(*s, TSaveOptions{true});
  SetAnsiCodePage(previous);

  const size_t l = static_cast<size_t>(I64At(b, 11));
  // One byte per character, so 11 is stored where the normal form would store 22.
  ASSERT_EQ(I32At(b, 20 + l), 11);
  EXPECT_EQ(AsciiAt(b, 24 + l, 11), "Magic demo!");
  const size_t text = Find(b, "LVXTextData");
  // The Text length is at + 17: tag 11, count 4, then one byte each for Visible and VisibleShadow.
  // The text itself starts at + 21.
  ASSERT_EQ(I32At(b, text + 17), 8);
  EXPECT_EQ(
      TBytes(b.begin() + static_cast<std::ptrdiff_t>(text + 21), b.begin() + static_cast<std::ptrdiff_t>(text + 29)),
      (TBytes{0xC7, 0xE0, 0xE3, 0xF0, 0xF3, 0xE7, 0xEA, 0xE0}));

  // The normal reader takes each string's bytes as UTF-16: 11 bytes give 5 code
  // units and the odd byte is dropped; every other field reads correctly.
  TSplashPtr r = Load(b);
  const std::u16string caption = r->SplashFormCaption();
  ASSERT_EQ(caption.size(), 5u);
  EXPECT_EQ(caption[0], static_cast<char16_t>('M' | ('a' << 8)));
  // Code unit 4 is built from bytes 8 and 9, 'm' and 'o'. Byte 10, the '!', has no partner and is
  // dropped, but it still has to be consumed for the next field to start in the right place.
  EXPECT_EQ(caption[4], static_cast<char16_t>('m' | ('o' << 8)));
  EXPECT_EQ(r->TimerInterval(), 15);
  EXPECT_EQ(r->FadeSpeed(), 7);
  ASSERT_EQ(r->TextData()->Count(), 1);
  TTextItemValues v = r->TextData()->Items(0)->Snapshot();
  EXPECT_EQ(v.Text.size(), 4u);
  // The 7 bytes of "Verdana" give 3 code units, and the 8 bytes of the text give 4.
  EXPECT_EQ(v.FontName.size(), 3u);
  EXPECT_EQ(v.TextBox, item.TextBox);
  EXPECT_EQ(v.Color, item.Color);
  EXPECT_EQ(v.RenderingHint, item.RenderingHint);
}

// ---- files ----

TEST_F(FullFileTest, SaveToFileReplacesTheTargetAndLeavesNothingElse) {
  namespace fs = std::filesystem;
  // The process id keeps test runs that share the temporary folder apart. The remove_all below
  // clears what an earlier run with the same id may have left.
  const fs::path dir = fs::temp_directory_path() / ("lvx_fullfile_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string target = (dir / "FullData.dat").string();
  {
    // Puts an older file in place, so that the save has something to replace. The block closes it
    // again, as a stream still holding the target would make the save fail.
    TFileStream old(target, TFileMode::fmCreate);
    old.WriteLE<uint32_t>(0x12345678);
  }
  TSplashPtr s = CompleteSplash();
  s->SaveToFile(target);
  TSplashPtr r(TLumivex::CreateFullFrom(target, false));
  EXPECT_EQ(r->SplashFormCaption(), s->SplashFormCaption());
  // Exactly one entry in the folder: the target, with no temporary file beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

  // A target that another Lumivex stream holds is refused, and nothing is left behind.
  const TBytes before = Save(*r);
  {
    TFileStream holder(target, TFileMode::fmOpenRead);
    EXPECT_THROW(WithBackground()->SaveToFile(target), EFCreateError);
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  // The refused save must leave the old content readable and unchanged, which is checked by
  // loading it and saving it again.
  EXPECT_EQ(Save(*TSplashPtr(TLumivex::CreateFullFrom(target, false))), before);

  // A folder that does not exist: the error names the file, nothing is made.
  const std::string nowhere = (dir / "missing" / "FullData.dat").string();
  try {
    s->SaveToFile(nowhere);
    ADD_FAILURE() << "no error";
  } catch (const EFCreateError& e) {
    // The error has to give the path the caller asked for, in full.
    EXPECT_NE(std::string(e.what()).find(nowhere), std::string::npos) << e.what();
  }
  fs::remove_all(dir);
}

TEST_F(FullFileTest, MissingFileAndWrongHeadTagRaiseTheSystemMessages) {
  try {
    TSplashPtr(TLumivex::CreateFullFrom("/nonexistent/FullData.dat", false));
    ADD_FAILURE() << "no error";
  } catch (const EFileNotFound& e) {
    EXPECT_STREQ(e.what(), "File /nonexistent/FullData.dat not found");
  }
  TSplashPtr s = WithBackground();
  TBytes b = Save(*s);
  b[10] = 'A';  // "LVXFullDatA"
  try {
    Load(b);
    ADD_FAILURE() << "no error";
  } catch (const EUnknownFormat& e) {
    // The message names the tag that was expected, not the bytes that were found.
    EXPECT_STREQ(e.what(), "Unknown format.\r\nStream: LVXFullData");
  }
}

// ---- broken and hostile files ----

TEST_F(FullFileTest, EveryTruncationIsAStreamReadError) {
  TSplashPtr s = CompleteSplash();
  const TBytes b = Save(*s);
  // Stops one byte short of the full file, so even the longest prefix lacks the last byte of the
  // end tag and has to fail.
  for (size_t n = 0; n < b.size(); ++n) {
    TFailKind kind = TFailKind::Broken;
    const std::string message = LoadError(TBytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n)), kind);
    ASSERT_FALSE(message.empty()) << "a file cut to " << n << " bytes loaded";
    // Below 11 bytes the head tag is incomplete and the data counts as an unknown format. From 11
    // on the file is recognised, and running out of data is a read error whichever field is cut.
    EXPECT_EQ(kind, n < 11 ? TFailKind::UnknownFormat : TFailKind::ReadError) << n << ": " << message;
  }
  // A cut inside an icon or animation block must surface as the exception and not as a message box
  // from the embedded reader.
  EXPECT_TRUE(FBoxes.empty());
}

TEST_F(FullFileTest, BrokenFilesRaiseMessagesNamingTheProblem) {
  TSplashPtr s = CompleteSplash();
  const TBytes complete = Save(*s);
  const THead h = HeadOf(complete);
  const size_t c = h.C, l = static_cast<size_t>(h.L);
  const size_t text = Find(complete, "LVXTextData"), icons = Find(complete, "LVXIconData"),
               anims = Find(complete, "LVXAnimData");
  auto patched32 = [](size_t at, int32_t v) {
    // Captures by value, because the returned function is called later, when the parameters of
    // this call are gone.
    return [at, v](const TBytes& b) {
      TBytes out = b;
      PutI32(out, at, v);
      return out;
    };
  };
  auto cut = [](size_t n) {
    return [n](const TBytes& b) { return TBytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n)); };
  };
  const std::string at = "at offset ";

  // A negative length gives a Broken error, while a length or count larger than the remaining data
  // gives a ReadError that says it runs past the end. Offsets in the messages are positions in the
  // file, so a cut after the head tag is reported at offset 11.
  const std::vector<TBrokenCase> cases = {
      {"empty stream", cut(0), TFailKind::UnknownFormat, {"Unknown format.\r\nStream: LVXFullData"}},
      {"ends after the head tag", cut(11), TFailKind::ReadError, {"background length", at + "11"}},
      {"ends inside the background", cut(19 + l - 1), TFailKind::ReadError, {"background length", "runs past the end"}},
      {"ends after the sections count",
       cut(c + 52),
       TFailKind::ReadError,
       {"before the end tag", at + std::to_string(c + 52)}},
      {"ends before the icon section",
       cut(icons),
       TFailKind::ReadError,
       {"before the end tag", at + std::to_string(icons)}},
      {"ends inside the icon block", cut(icons + 40), TFailKind::ReadError, {"icon block length", "runs past the end"}},
      {"ends inside the animation section",
       cut(anims + 30),
       TFailKind::ReadError,
       {"animation 0 length", "runs past the end"}},
      {"ends inside the end tag",
       cut(complete.size() - 1),
       TFailKind::ReadError,
       {"before the end tag", "10 bytes left"}},
      {"unknown section tag",
       [&](const TBytes& b) {
         TBytes out = b;
         // The replacement is also 11 bytes long, so only the tag is wrong. The message must show
         // it both as text and as hex bytes.
         std::memcpy(out.data() + text, "LVXJunkData", 11);
         return out;
       },
       TFailKind::Broken,
       {"unknown section tag \"LVXJunkData\"", "4C 56 58 4A 75 6E 6B 44 61 74 61", at + std::to_string(text)}},
      {"section tag in other case",
       [&](const TBytes& b) {
         TBytes out = b;
         // Changes the last letter of the tag only, which shows that tags are compared with regard
         // to case.
         out[icons + 10] = 'A';
         return out;
       },
       TFailKind::Broken,
       {"unknown section tag \"LVXIconDatA\"", at + std::to_string(icons)}},
      {"negative background length",
       [](const TBytes& b) {
         TBytes out = b;
         PutI64(out, 11, -1);
         return out;
       },
       TFailKind::Broken,
       {"background length -1", "is negative"}},
      {"background of 2^62 bytes",
       [](const TBytes& b) {
         TBytes out = b;
         // A positive value that no file could hold. It must be judged against the bytes that
         // remain, before any memory is reserved for it.
         PutI64(out, 11, int64_t{1} << 62);
         return out;
       },
       TFailKind::ReadError,
       {"background length 4611686018427387904", "runs past the end"}},
      {"negative caption length",
       patched32(20 + l, -2),
       TFailKind::Broken,
       {"SplashFormCaption length -2", "is negative"}},
      {"caption longer than the file",
       patched32(20 + l, 0x7FFFFFFF),
       TFailKind::ReadError,
       {"SplashFormCaption length", "runs past the end"}},
      {"text count beyond the data",
       patched32(text + 11, 1000000),
       TFailKind::ReadError,
       {"TextData count 1000000", "runs past the end"}},
      {"negative text length", patched32(text + 17, -6), TFailKind::Broken, {"TextData item 0 Text length -6"}},
      {"negative icon block length",
       patched32(icons + 33, -1),
       TFailKind::Broken,
       {"icon block length -1", "is negative"}},
      {"icon block beyond the data",
       patched32(icons + 33, 0x7FFFFFFF),
       TFailKind::ReadError,
       {"icon block length", "runs past the end"}},
      {"animation count beyond the data",
       patched32(anims + 15, 0x40000000),
       TFailKind::ReadError,
       {"animation count", "runs past the end"}},
      {"negative animation length",
       patched32(anims + 19, -100),
       TFailKind::Broken,
       {"animation 0 length -100", "is negative"}},
      {"icon entry longer than its block",
       [&](const TBytes& b) {
         TBytes out = b;
         // The block starts at + 37, and its first 8 bytes are the "LVXIcons" tag, so this is the
         // 8-byte length of an entry. The block's own length stays valid, so the fault only shows
         // inside the block.
         PutI64(out, icons + 37 + 8, 1000000);
         return out;
       },
       TFailKind::ReadError,
       {"the icon block " + at + std::to_string(icons + 37), "an icon-set entry of 1000000 bytes",
        "runs past the end"}},
      {"animation frames block longer than its entry",
       [&](const TBytes& b) {
         TBytes out = b;
         // Again an inner length: the stream of animation 0 starts at + 23, and the 8-byte length
         // of its frames block stands 40 bytes into it.
         PutI64(out, anims + 23 + 40, 1000000);
         return out;
       },
       TFailKind::ReadError,
       {"animation 0 " + at + std::to_string(anims + 23), "frames block of 1000000 bytes", "runs past the end"}},
  };
  for (const TBrokenCase& k : cases) {
    TFailKind kind = TFailKind::Broken;
    const std::string message = LoadError(k.Make(complete), kind);
    // Checked first, because kind and message say nothing about a file that loaded.
    ASSERT_FALSE(message.empty()) << k.Name << ": loaded";
    EXPECT_EQ(kind, k.Kind) << k.Name << ": " << message;
    for (const std::string& part : k.MessageHas)
      EXPECT_NE(message.find(part), std::string::npos) << k.Name << ": \"" << message << "\" lacks \"" << part << "\"";
  }
}

TEST_F(FullFileTest, CountsOfZeroOrLessReadNothingMoreAndTheAnimationSectionLengthIsIgnored) {
  TSplashPtr s = WithBackground();
  const TBytes head = Save(*s);
  // (text count, animation section length, animation count); nothing follows
  // either count, so any byte read for an item would be taken as the next tag.
  const struct {
    int32_t Texts, SectionLength, Animations;
  } cases[] = {{0, 4, 0}, {-5, 0x7FFFFFFF, -1}, {INT32_MIN, -1, INT32_MIN}, {-1, 0, 0}};
  // The section lengths 4, 0x7FFFFFFF, -1 and 0 must make no difference, and the negative counts,
  // down to INT32_MIN, must act like 0.
  for (const auto& k : cases) {
    // Drops the end tag, which is the last 11 bytes since this splash has default settings, so
    // that sections can be appended in its place.
    TBytes b(head.begin(), head.end() - 11);
    // Copies exactly 11 characters and leaves out the literal's terminating zero; each tag passed
    // in has that length.
    auto tag = [&](const char* t) { b.insert(b.end(), t, t + 11); };
    auto i32 = [&](int32_t v) {
      b.resize(b.size() + 4);
      PutI32(b, b.size() - 4, v);
    };
    tag("LVXTextData");
    i32(k.Texts);
    tag("LVXAnimData");
    i32(k.SectionLength);
    i32(k.Animations);
    tag("LVX_EndData");
    TSplashPtr r = Load(b);
    EXPECT_EQ(r->TextData()->Count(), 0) << k.Texts;
    EXPECT_EQ(r->AnimationsCount(), 0) << k.Animations;
  }
}

TEST_F(FullFileTest, BrokenFileOffsetsCountFromWhereTheSplashDataBegins) {
  TSplashPtr s = WithBackground();
  TBytes b = Save(*s);
  const size_t c = HeadOf(b).C;
  std::memcpy(b.data() + c + 52, "LVXJunkData", 11);
  TMemoryStream m;
  // Eight bytes ahead of the splash data. The message must still give c + 52, the distance from
  // the head tag, and not the stream position c + 60.
  m.WriteLE<uint64_t>(0);
  m.WriteBuffer(b.data(), static_cast<int64_t>(b.size()));
  m.SetPosition(8);
  try {
    TSplashPtr(TLumivex::CreateFullFrom(m, false));
    ADD_FAILURE() << "no error";
  } catch (const EBrokenFile& e) {
    // For this exception type the offset is part of what() itself, so DescribeError is not needed.
    EXPECT_NE(std::string(e.what()).find("at offset " + std::to_string(c + 52)), std::string::npos) << e.what();
  }
}

// ---- the desktop settings, in the block after the end tag ----

TEST_F(FullFileTest, DesktopSettingsComeBackThroughTheirWriters) {
  TSplashPtr s = WithBackground();
  const TBytes plain = Save(*s);
  s->SetShowDelay(250);
  s->SetMinShowTime(1200);
  s->SetStallTimeout(5000);
  s->SetStallText(u"Still working\u2026");
  s->SetLearnProgress(true);
  s->SetApplicationId("org.example.Editor");
  s->SetReducedMotion(rmOff);
  TBytes b = Save(*s);
  ASSERT_GT(b.size(), plain.size());
  // Everything up to and including the end tag is the same as without these settings; they only
  // add a block behind it.
  EXPECT_EQ(TBytes(b.begin(), b.begin() + static_cast<ptrdiff_t>(plain.size())), plain);
  EXPECT_EQ(AsciiAt(b, plain.size(), 11), "LVXDeskData");
  TSplashPtr r = Load(b);
  EXPECT_EQ(r->ShowDelay(), 250);
  EXPECT_EQ(r->MinShowTime(), 1200);
  EXPECT_EQ(r->StallTimeout(), 5000);
  EXPECT_EQ(r->StallText(), u"Still working\u2026");
  EXPECT_TRUE(r->LearnProgress());
  EXPECT_EQ(r->ApplicationId(), "org.example.Editor");
  EXPECT_EQ(r->ReducedMotion(), rmOff);
  // Saving the loaded splash gives the same bytes, which also covers how the settings are laid out
  // inside the block.
  EXPECT_EQ(Save(*r), b);

  // Stored values outside the writers' ranges are brought into them.
  const size_t fields = plain.size() + 15;
  PutI32(b, fields, 999999);
  PutI32(b, fields + 4, -3);
  // Works because the desktop block is the last thing in the file and this field is a single byte.
  b.back() = 7;  // ReducedMotion, the last field
  r = Load(b);
  EXPECT_EQ(r->ShowDelay(), TLumivex::kMaxShowTime);
  EXPECT_EQ(r->MinShowTime(), 0);
  // An unknown ReducedMotion value falls back to rmDesktop, whereas the two times above are moved
  // to the nearer limit: 999999 to kMaxShowTime and -3 to 0.
  EXPECT_EQ(r->ReducedMotion(), rmDesktop);
}
