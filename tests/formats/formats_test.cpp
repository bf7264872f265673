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
  std::vector<uint8_t> B;
  TBytes& Text(const char* s) {
    B.insert(B.end(), s, s + std::strlen(s));
    return *this;
  }
  template <typename T>
  TBytes& Le(T v) {
    for (size_t i = 0; i < sizeof(T); ++i) B.push_back(static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i)));
    return *this;
  }
  TBytes& U8(uint8_t v) { return Le(v); }
  TBytes& I32(int32_t v) { return Le(v); }
  TBytes& I64(int64_t v) { return Le(v); }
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
  b.U8(0).I32(2).U8('A').U8(0).U8(0).I32(200).I32(10);
  b.U8(1).U8(1).I32(0).I32(0).I32(100).I32(20).I32(-1).I32(-1).U8(1).I32(1);
  return b;
}

// An animation up to its frames block length (at 40).
TBytes AnimationHead() {
  TBytes b;
  b.Text("LVXAnimation").I32(0).I32(1).I32(2).I32(100).I32(0).Text("Visible").U8(1);
  return b;
}

enum class TKind { Full, Animation, Icons };

struct TCase {
  const char* Name;
  TKind Kind;
  std::vector<uint8_t> Bytes;
  // Collect mode: the structural error, and whether it ends the walk.
  int64_t Offset;
  std::string Problem;
  bool Stops;
  // Strict mode: the exception's message and detail, as "what | detail".
  std::string Strict;
};

std::vector<TCase> Cases() {
  const std::string broken = "Broken full splash file: ";
  TBytes lowerCase = FullHead();
  lowerCase.B[0] = 'l';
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

struct TSink : TProblemSink {
  std::vector<TProblem> Problems;
  void Report(TProblem p) override { Problems.push_back(std::move(p)); }
};

// Hands nothing on: the embedded blocks are not walked here.
struct TQuiet : TFullFileVisitor {
  void Background(TMemoryStream&, int64_t) override {}
  void Records(const TFullFileWalk&) override {}
  void SectionTag(TSection, int64_t) override {}
  void TextItem(TTextItemWalk&) override {}
  void IconSection(const TIconSectionWalk&, TMemoryStream&) override {}
  void Animation(TMemoryStream&, int64_t, const std::string&) override {}
};

// Walks bytes in collect mode; true when the walk stopped.
bool Collect(const TCase& c, TSink& sink) {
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
  stream.SetPosition(0);
  try {
    switch (c.Kind) {
      case TKind::Full:
        ReadFullFile(stream);
        break;
      case TKind::Animation: {
        TAnimation animation;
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
    return std::string(e.what()) + " | " + e.Detail();
  }
  return "";
}

TEST(FormatsTest, EachStructuralProblemHasItsOffsetWhenCollectedAndItsErrorWhenStrict) {
  for (const TCase& c : Cases()) {
    SCOPED_TRACE(c.Name);
    TSink sink;
    EXPECT_EQ(Collect(c, sink), c.Stops);
    std::vector<TProblem> structural;
    for (const TProblem& p : sink.Problems)
      if (p.Structural) structural.push_back(p);
    ASSERT_EQ(structural.size(), 1u);
    EXPECT_EQ(structural[0].Severity, TSeverity::Error);
    EXPECT_EQ(structural[0].Offset, c.Offset);
    EXPECT_EQ(structural[0].Message, c.Problem);
    EXPECT_EQ(Strict(c), c.Strict);
  }
}

}  // namespace
}  // namespace lvx::formats
