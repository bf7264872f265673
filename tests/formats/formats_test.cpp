// The readers of the three containers, in both of their modes: strict (the
// library's reading raises its own error at the first problem) and collect
// (every problem reported with its offset in the file). Each structural
// problem must give both, from the same code.
#include "formats/formats.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace lvx::formats {
namespace {

// Little-endian bytes written by hand.
struct TBytes {
  // Open to the tests, which also patch single bytes or replace the whole content, as when a
  // finished file is taken over and a block is appended.
  std::vector<uint8_t> B;
  // Appends the characters without the closing zero. strlen ends at the first zero byte, so zeros
  // have to be added with U8 or a wider integer.
  TBytes& Text(const char* s) {
    B.insert(B.end(), s, s + std::strlen(s));
    return *this;
  }
  // Writes the low byte first by shifting, so the result does not depend on the byte order of the
  // machine. The value is widened to 64 bits and cut per byte, which keeps negative numbers right:
  // I32(-2) gives FE FF FF FF.
  template <typename T>
  TBytes& Le(T v) {
    for (size_t i = 0; i < sizeof(T); ++i) B.push_back(static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i)));
    return *this;
  }
  TBytes& U8(uint8_t v) { return Le(v); }
  TBytes& I32(int32_t v) { return Le(v); }
  TBytes& I64(int64_t v) { return Le(v); }
  // Drops bytes from the end to make a truncated file. n must not exceed the current size, or the
  // unsigned subtraction wraps round. FullHead() cut by 37 leaves 29 bytes, so FadeSpeed at 27 has
  // 2 of its 4.
  TBytes& Cut(size_t n) {
    B.resize(B.size() - n);
    return *this;
  }
};

// A full splash file up to its sections: no background, caption "A", no
// ClosingAllow, the bar record. Window at 19, caption at 20, FadeSpeed at 27,
// bar at 35, sections at 66.
TBytes FullHead() {
  TBytes b;
  b.Text("LVXFullData").I64(0);
  // The caption's length counts bytes, not characters: 2 for the single UTF-16 unit of "A". Length
  // and text fill 20 to 25, one byte follows at 26, and FadeSpeed comes at 27.
  b.U8(0).I32(2).U8('A').U8(0).U8(0).I32(200).I32(10);
  // 2 single bytes, 6 integers, 1 byte and 1 integer make 31 bytes, which takes the head from 35
  // to 66. The offsets in Cases() depend on this sum.
  b.U8(1).U8(1).I32(0).I32(0).I32(100).I32(20).I32(-1).I32(-1).U8(1).I32(1);
  return b;
}

// An animation up to its frames block length (at 40).
TBytes AnimationHead() {
  TBytes b;
  // 12 bytes of tag, five integers, the 7 letters of the name without a length before them, and
  // one flag byte: 12 + 20 + 7 + 1 = 40.
  b.Text("LVXAnimation").I32(0).I32(1).I32(2).I32(100).I32(0).Text("Visible").U8(1);
  return b;
}

// Chooses the container, and with it the functions that Collect and Strict call.
enum class TKind { Full, Animation, Icons };

// One damaged input with the outcome expected from both modes. The texts are compared whole, so a
// changed wording in the readers has to be changed here as well.
struct TCase {
  const char* Name;
  TKind Kind;
  std::vector<uint8_t> Bytes;
  // Collect mode: the structural error, and whether it ends the walk.
  int64_t Offset;
  std::string Problem;
  // False means that the walk reports the problem and still runs to its end.
  bool Stops;
  // Strict mode: the exception's message and detail, as "what | detail".
  std::string Strict;
};

// Offsets follow from the two heads: a section tag after FullHead() starts at 66, its data at 77.
// Inside the desktop block the limit is the block's length, not the end of the file. With a length
// of 6, ShowDelay takes 92 to 95 and MinShowTime at 96 has 2 bytes left, although more bytes
// follow. With 16, the length of StallText at 104 is the last field that fits, so a text of 8
// bytes has 0 left.
std::vector<TCase> Cases() {
  const std::string broken = "Broken full splash file: ";
  TBytes lowerCase = FullHead();
  lowerCase.B[0] = 'l';
  // The end tag completes the file, so the letter case of the head tag stays its only structural
  // problem.
  lowerCase.Text("LVX_EndData");
  return {
      // The one structural problem a walk goes on after: the library refuses
      // the file as an unknown format.
      {"full: head tag in other letter case", TKind::Full, lowerCase.B, 0,
       "head tag \"lVXFullData\" differs from \"LVXFullData\" in letter case; the reader refuses the file "
       "(\"Unknown format.\")",
       false, "Unknown format.\r\nStream: LVXFullData | "},
      {"full: negative background length", TKind::Full, TBytes().Text("LVXFullData").I64(-5).B, 11,
       "the background length -5 is negative", true, broken + "the background length -5 at offset 11 is negative | "},
      {"full: caption past the end", TKind::Full, TBytes().Text("LVXFullData").I64(0).U8(0).I32(9).U8(1).B, 20,
       "SplashFormCaption length 9 runs past the end of its data (1 bytes left)", true,
       "Stream read error | " + broken +
           "SplashFormCaption length 9 at offset 20 runs past the end of the data (1 bytes left)"},
      {"full: ends inside FadeSpeed", TKind::Full, TBytes(FullHead()).Cut(37).B, 27,
       "the data ends inside FadeSpeed (4 bytes needed, 2 left)", true,
       "Stream read error | " + broken + "it ends inside FadeSpeed at offset 27 (4 bytes needed, 2 left)"},
      {"full: unknown section tag", TKind::Full, TBytes(FullHead()).Text("LVXBadData!").B, 66,
       "unknown section tag \"LVXBadData!\" (bytes 4C 56 58 42 61 64 44 61 74 61 21)", true,
       broken + "unknown section tag \"LVXBadData!\" (bytes 4C 56 58 42 61 64 44 61 74 61 21) at offset 66 | "},
      {"full: no end tag", TKind::Full, TBytes(FullHead()).Text("LVX_End").B, 66,
       "the file ends before the end tag \"LVX_EndData\" (7 bytes left)", true,
       "Stream read error | " + broken + "it ends at offset 66 before the end tag \"LVX_EndData\" (7 bytes left)"},
      {"full: text count past the end", TKind::Full, TBytes(FullHead()).Text("LVXTextData").I32(3).B, 77,
       "the TextData count 3 runs past the end of its data (0 bytes left)", true,
       "Stream read error | " + broken +
           "the TextData count 3 at offset 77 runs past the end of the data (0 bytes left)"},
      {"full: negative icon block length", TKind::Full,
       TBytes(FullHead()).Text("LVXIconData").U8(1).I32(0).U8(0).I32(0).I32(0).I32(0).I32(0).I32(-2).B, 99,
       "the icon block length -2 is negative", true, broken + "the icon block length -2 at offset 99 is negative | "},
      // The desktop block after the end tag (tag at 77, length at 88, fields from 92).
      {"full: negative desktop block length", TKind::Full,
       TBytes(FullHead()).Text("LVX_EndData").Text("LVXDeskData").I32(-1).B, 88,
       "the desktop block length -1 is negative", true,
       broken + "the desktop block length -1 at offset 88 is negative | "},
      {"full: desktop block past the end", TKind::Full,
       TBytes(FullHead()).Text("LVX_EndData").Text("LVXDeskData").I32(10).I32(0).B, 88,
       "the desktop block length 10 runs past the end of its data (4 bytes left)", true,
       "Stream read error | " + broken +
           "the desktop block length 10 at offset 88 runs past the end of the data (4 bytes left)"},
      {"full: ends inside the desktop block length", TKind::Full,
       TBytes(FullHead()).Text("LVX_EndData").Text("LVXDeskData").U8(4).U8(0).B, 88,
       "the data ends inside the desktop block length (4 bytes needed, 2 left)", true,
       "Stream read error | " + broken +
           "it ends inside the desktop block length at offset 88 (4 bytes needed, 2 left)"},
      {"full: desktop block ends inside a field", TKind::Full,
       TBytes(FullHead()).Text("LVX_EndData").Text("LVXDeskData").I32(6).I32(5).I32(7).I32(0).B, 96,
       "the data ends inside MinShowTime (4 bytes needed, 2 left)", true,
       "Stream read error | " + broken + "it ends inside MinShowTime at offset 96 (4 bytes needed, 2 left)"},
      {"full: a desktop string past its block", TKind::Full,
       TBytes(FullHead()).Text("LVX_EndData").Text("LVXDeskData").I32(16).I32(0).I32(0).I32(0).I32(8).I64(0).B, 104,
       "StallText length 8 runs past the end of its data (0 bytes left)", true,
       "Stream read error | " + broken +
           "StallText length 8 at offset 104 runs past the end of the data (0 bytes left)"},
      {"animation: wrong tag", TKind::Animation, TBytes().Text("LVXAnimatiom").I32(0).B, 0,
       "the animation tag \"LVXAnimatiom\" is not \"LVXAnimation\"", true, "Unknown format.\r\nStream: Animation | "},
      {"animation: ends inside the header", TKind::Animation, TBytes().Text("LVXAnimation").I32(0).U8(1).B, 16,
       "the data ends inside the animation PositionLeft (4 bytes needed, 1 left)", true, "Stream read error | "},
      {"animation: negative frames block", TKind::Animation, TBytes(AnimationHead()).I64(-1).B, 40,
       "the animation frames block length -1 is negative", true,
       "Stream read error | the frames block of -1 bytes at offset 40 has a negative length"},
      {"icons: too short for the tag", TKind::Icons, TBytes().Text("LVXIco").B, 0,
       "the icon set is too short for its tag \"LVXIcons\" (6 bytes)", true, "Unknown format.\r\nStream: Icons | "},
      {"icons: entry past the end", TKind::Icons, TBytes().Text("LVXIcons").I64(100).U8(1).U8(2).U8(3).B, 8,
       "the icon set picture 0 length 100 runs past the end of its data (3 bytes left)", true,
       "Stream read error | an icon-set entry of 100 bytes at offset 8 runs past the end (3 bytes left)"},
  };
}

// Keeps the problems in the order in which they are reported. Report returns normally; a walk is
// ended by TStop, which Collect catches.
struct TSink : TProblemSink {
  std::vector<TProblem> Problems;
  void Report(TProblem p) override { Problems.push_back(std::move(p)); }
};

// Hands nothing on: the embedded blocks are not walked here.
struct TQuiet : TFullFileVisitor {
  // Desktop is not among these overrides, so the base class supplies a version of it; TSeen
  // further down replaces that one to see the block.
  void Background(TMemoryStream&, int64_t) override {}
  void Records(const TFullFileWalk&) override {}
  void SectionTag(TSection, int64_t) override {}
  void TextItem(TTextItemWalk&) override {}
  void IconSection(const TIconSectionWalk&, TMemoryStream&) override {}
  void Animation(TMemoryStream&, int64_t, const std::string&) override {}
};

// Walks bytes in collect mode; true when the walk stopped.
bool Collect(const TCase& c, TSink& sink) {
  // The sink belongs to the caller, so the problems reported before a TStop are still there after
  // the walk has been cut short.
  try {
    switch (c.Kind) {
      case TKind::Full: {
        TFullFileWalk walk;
        TQuiet quiet;
        WalkFullFile(c.Bytes, sink, walk, quiet);
        break;
      }
      case TKind::Animation: {
        TAnimationWalk walk;
        // The name passed in turns up at the start of the messages, as in "the animation frames
        // block length -1 is negative"; the icon set below works the same way.
        WalkAnimation(
            c.Bytes, 0, "the animation", sink, walk, [] {}, [](auto, auto, auto&) {});
        break;
      }
      case TKind::Icons:
        WalkIconSet(c.Bytes, 0, "the icon set", false, sink, [](auto, auto, auto&) {});
        break;
    }
  } catch (const TStop&) {
    return true;
  }
  return false;
}

// Reads bytes as the library does; "what | detail" of what it raised, or "".
std::string Strict(const TCase& c) {
  TMemoryStream stream;
  stream.WriteBuffer(c.Bytes.data(), static_cast<int64_t>(c.Bytes.size()));
  // Writing leaves the position at the end of the data, so without this the readers would find
  // nothing to read.
  stream.SetPosition(0);
  try {
    switch (c.Kind) {
      case TKind::Full:
        ReadFullFile(stream);
        break;
      case TKind::Animation: {
        TAnimation animation;
        // Tag and body are read by separate calls. A wrong tag already raises in the first one, so
        // the body reader is not reached.
        ReadAnimationTag(stream);
        ReadAnimationBody(stream, animation);
        break;
      }
      case TKind::Icons: {
        TIconSet icons;
        ReadIconSetTag(stream);
        ReadIconSetEntries(stream, icons);
        break;
      }
    }
  } catch (const Exception& e) {
    // The separator is added even when there is no detail, which is why some expected texts end in
    // " | ".
    return std::string(e.what()) + " | " + e.Detail();
  }
  // No case expects an empty text, so a reader that accepts a damaged file fails the comparison.
  return "";
}

TEST(FormatsTest, EachStructuralProblemHasItsOffsetWhenCollectedAndItsErrorWhenStrict) {
  for (const TCase& c : Cases()) {
    SCOPED_TRACE(c.Name);
    TSink sink;
    EXPECT_EQ(Collect(c, sink), c.Stops);
    // Only structural problems are counted. A walk may report other remarks on the same bytes
    // without failing the case.
    std::vector<TProblem> structural;
    for (const TProblem& p : sink.Problems)
      if (p.Structural) structural.push_back(p);
    // Guards the element access below, and also catches a walk that reports one fault twice.
    ASSERT_EQ(structural.size(), 1u);
    EXPECT_EQ(structural[0].Severity, TSeverity::Error);
    EXPECT_EQ(structural[0].Offset, c.Offset);
    EXPECT_EQ(structural[0].Message, c.Problem);
    EXPECT_EQ(Strict(c), c.Strict);
  }
}

// ---- the desktop block after the end tag ----

TFullFileParts DesktopParts(const TDesktopRecord& desktop) {
  // Only the desktop record differs between the files made from these parts. Their bytes are
  // therefore the same up to and including the end tag, and the size of a file without a block
  // gives the offset where the block starts in the others.
  TFullFileParts parts;
  parts.Window.Caption = u"A";
  parts.Window.FadeSpeed = 7;
  parts.Window.TimerInterval = 100;
  parts.Desktop = desktop;
  return parts;
}

std::vector<uint8_t> Written(const TFullFileParts& parts) {
  TMemoryStream m;
  WriteFullFile(m, parts);
  return m.TakeBytes();
}

struct TRead {
  TFullFile File;
  int64_t Position = 0;  // where the stream was left
};

// The position is taken after ReadFullFile has returned, so it shows how much of the input the
// reader used up, apart from what it made of it.
TRead Read(const std::vector<uint8_t>& bytes) {
  TMemoryStream m;
  m.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  m.SetPosition(0);
  TRead r{ReadFullFile(m), 0};
  r.Position = m.Position();
  return r;
}

// Every field away from its default.
TDesktopRecord AllSet() {
  TDesktopRecord d;
  d.ShowDelay = 250;
  d.MinShowTime = 1200;
  d.StallTimeout = 5000;
  // 17 UTF-16 units: 13 for the words, one for the ellipsis, one for the space and two for the
  // emoji, which needs a surrogate pair. Stored, that is 34 bytes.
  d.StallText = u"Still working\u2026 \U0001F600";
  d.LearnProgress = true;
  d.ApplicationId = "org.example.Editor";
  d.ReducedMotion = 2;
  return d;
}

TEST(FormatsDesktopTest, EveryFieldComesBackAndDefaultsWriteNoBlock) {
  const std::vector<uint8_t> plain = Written(DesktopParts({}));
  ASSERT_GE(plain.size(), 11u);
  EXPECT_EQ(std::string(plain.end() - 11, plain.end()), "LVX_EndData") << "no block after the end tag";
  // An absent block leaves the optional record empty, which differs from a block that holds
  // default values.
  EXPECT_FALSE(Read(plain).File.Desktop);

  const std::vector<uint8_t> bytes = Written(DesktopParts(AllSet()));
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(plain.size())), plain)
      << "the block only follows the end tag";
  const std::string id = "org.example.Editor";
  // The length adds up to 74: three integers and the text's length make 16, then 34 for the text,
  // 1 for LearnProgress, 4 for the id's length, 18 for the id and 1 for ReducedMotion. Only the
  // start of the block, through the length of StallText, is spelled out and compared.
  const std::vector<uint8_t> block = TBytes()
                                         .Text("LVXDeskData")
                                         .I32(4 + 4 + 4 + 4 + 2 * 17 + 1 + 4 + static_cast<int32_t>(id.size()) + 1)
                                         .I32(250)
                                         .I32(1200)
                                         .I32(5000)
                                         .I32(34)
                                         .B;
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + static_cast<ptrdiff_t>(plain.size()),
                                 bytes.begin() + static_cast<ptrdiff_t>(plain.size() + block.size())),
            block);
  // The last byte of the file is ReducedMotion, so the id ends one byte before the end.
  EXPECT_EQ(std::string(bytes.end() - 1 - static_cast<ptrdiff_t>(id.size()), bytes.end() - 1), id)
      << "the application id is stored as UTF-8";
  const TRead r = Read(bytes);
  ASSERT_TRUE(r.File.Desktop);
  EXPECT_EQ(*r.File.Desktop, AllSet());
  EXPECT_EQ(r.Position, static_cast<int64_t>(bytes.size()));

  // Each field alone away from its default writes the block.
  const std::function<void(TDesktopRecord&)> fields[] = {
      [](TDesktopRecord& d) { d.ShowDelay = 1; },        [](TDesktopRecord& d) { d.MinShowTime = 1; },
      [](TDesktopRecord& d) { d.StallTimeout = 1; },     [](TDesktopRecord& d) { d.StallText = u"x"; },
      [](TDesktopRecord& d) { d.LearnProgress = true; }, [](TDesktopRecord& d) { d.ApplicationId = "x"; },
      [](TDesktopRecord& d) { d.ReducedMotion = 1; }};
  // One file per field, so that a writer overlooking a single field when it decides about the
  // block is caught. Comparing the whole record also shows that the other six come back with their
  // defaults.
  for (size_t field = 0; field < std::size(fields); ++field) {
    TDesktopRecord d;
    fields[field](d);
    const TRead one = Read(Written(DesktopParts(d)));
    ASSERT_TRUE(one.File.Desktop) << field;
    EXPECT_EQ(*one.File.Desktop, d) << field;
  }
}

TEST(FormatsDesktopTest, ShorterAndLongerBlocksReadTheFieldsTheyHold) {
  const std::vector<uint8_t> plain = Written(DesktopParts({}));
  // An older writer's block: two fields; the rest keep their defaults.
  TBytes older;
  older.B = plain;
  // A length of 8 covers just ShowDelay and MinShowTime. The reader has to stop at the end of the
  // block and must not take this for a truncated field.
  older.Text("LVXDeskData").I32(8).I32(300).I32(400);
  TRead r = Read(older.B);
  ASSERT_TRUE(r.File.Desktop);
  TDesktopRecord want;
  want.ShowDelay = 300;
  want.MinShowTime = 400;
  EXPECT_EQ(*r.File.Desktop, want);
  EXPECT_EQ(r.Position, static_cast<int64_t>(older.B.size()));

  // A newer writer's block: fields after the known ones are skipped, and
  // reading ends after the block, before whatever follows it.
  const std::vector<uint8_t> full = Written(DesktopParts(AllSet()));
  TBytes newer;
  newer.B = full;
  // The block's tag begins where the plain file ends, and its 11 bytes come before the length.
  const size_t lengthAt = plain.size() + 11;
  // What is left after the 4 bytes of the length is the block's present content, 74 bytes for
  // AllSet().
  const int32_t known = static_cast<int32_t>(full.size() - lengthAt - 4);
  // The integer and "future" are the 10 bytes that will belong to the block; the 11 bytes of the
  // last tag stay outside it.
  newer.I32(77).Text("future").Text("LVXFullData");
  // Rewrites the stored length in place, low byte first: 74 + 10 = 84. The 10 must match the bytes
  // added above, or the reader would end in the wrong place.
  for (size_t i = 0; i < 4; ++i) newer.B[lengthAt + i] = static_cast<uint8_t>((known + 10) >> (8 * i));
  r = Read(newer.B);
  ASSERT_TRUE(r.File.Desktop);
  EXPECT_EQ(*r.File.Desktop, AllSet());
  // The end of the enlarged block: the 10 unknown bytes are passed over, the 11 after them are not
  // consumed.
  EXPECT_EQ(r.Position, static_cast<int64_t>(full.size() + 10));

  TSink sink;
  struct TSeen : TQuiet {
    // Takes a copy, so the record can be examined once the walk is over.
    void Desktop(const TDesktopWalk& d) override { Seen = d; }
    TDesktopWalk Seen;
  } seen;
  TFullFileWalk walk;
  WalkFullFile(newer.B, sink, walk, seen);
  // The offset is that of the block's tag, not of its length or its first field.
  EXPECT_EQ(seen.Seen.Offset, static_cast<int64_t>(plain.size()));
  EXPECT_EQ(seen.Seen.FieldsRead, 7);
  EXPECT_EQ(seen.Seen.Skipped, 10);
  // The skipped fields alone raise no problem; the single warning is about the 11 bytes behind the
  // block.
  ASSERT_EQ(sink.Problems.size(), 1u);
  EXPECT_EQ(sink.Problems[0].Severity, TSeverity::Warning);
  EXPECT_EQ(sink.Problems[0].Message, "11 bytes after the desktop block are ignored");
}

TEST(FormatsDesktopTest, AnythingButTheExactTagAfterTheEndTagIsLeftUnread) {
  const std::vector<uint8_t> plain = Written(DesktopParts({}));
  // In turn: nothing at all, a tag cut short, a tag with its last letter changed, the right
  // letters in lower case, and the tag of another record. Unlike a head tag in the wrong letter
  // case, none of these makes the read fail.
  for (const char* after : {"", "LVXDesk", "LVXDeskDatb....", "lvxdeskdata\x04", "LVXFullData"}) {
    std::vector<uint8_t> bytes = plain;
    bytes.insert(bytes.end(), after, after + std::strlen(after));
    const TRead r = Read(bytes);
    EXPECT_FALSE(r.File.Desktop) << after;
    // The stream must be left directly behind the end tag, even where the reader had to look at
    // the following bytes to compare them.
    EXPECT_EQ(r.Position, static_cast<int64_t>(plain.size())) << after;
  }
}

TEST(FormatsDesktopTest, WalksNoteStoredValuesOutsideTheirRanges) {
  // One value below its range, one far above, one just a single step above its limit of 600000,
  // and one that names no setting.
  TDesktopRecord d;
  d.ShowDelay = -5;
  d.MinShowTime = 70000;
  d.StallTimeout = 600001;
  d.ReducedMotion = 9;
  // The writer stores these values unchanged; otherwise the walk would have nothing to remark on.
  const std::vector<uint8_t> bytes = Written(DesktopParts(d));
  TSink sink;
  TFullFileWalk walk;
  TQuiet quiet;
  WalkFullFile(bytes, sink, walk, quiet);
  std::vector<std::string> messages;
  for (const TProblem& p : sink.Problems) {
    // Values out of range are warnings, not errors, because the reader can still put a usable
    // value in their place.
    EXPECT_EQ(p.Severity, TSeverity::Warning) << p.Message;
    messages.push_back(p.Message);
  }
  // The order is that of the fields in the block, so the walk has to check them as it goes.
  EXPECT_EQ(messages, (std::vector<std::string>{"ShowDelay -5 ms is outside 0..60000 (read as 0)",
                                                "MinShowTime 70000 ms is outside 0..60000 (read as 60000)",
                                                "StallTimeout 600001 ms is outside 0..600000 (read as 600000)",
                                                "ReducedMotion 9 names no setting (read as 0, the desktop's)"}));
  EXPECT_EQ(walk.Desktop.Desktop, d) << "a walk keeps the values as stored";
}

}  // namespace
}  // namespace lvx::formats
