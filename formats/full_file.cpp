// The full splash file: its reader and its writer.
//
// Layout (little-endian; a boolean is one byte, read as true when not 0; a
// counted string is a signed 32-bit byte count B and B bytes of UTF-16LE text):
//   "LVXFullData", background length L (64-bit), L bytes of PNG,
//   ShowTaskbarButton, SplashFormCaption, SplashFormTopMost, FadeSpeed,
//   TimerInterval, "ClosingAllo" + ClosingAllow (optional on reading),
//   the bar record (BarVisible, BarBorderVisible, BarBox, BarColor,
//   BarBorderColor, BarDrawOnTime), ProgressBarSectionsCount,
//   then the sections "LVXTextData", "LVXIconData", "LVXAnimData" (each only
//   when it has content, in that order), then "LVX_EndData".
//
// After the end tag may stand the optional desktop block, written only when a
// desktop setting differs from its default (so every other file is exactly
// what writers before the block wrote): "LVXDeskData", a signed 32-bit length
// S of the rest, then the fields ShowDelay, MinShowTime, StallTimeout (32-bit
// each, milliseconds), StallText (counted string), LearnProgress (boolean),
// ApplicationId (a signed 32-bit byte count and that many bytes of UTF-8, not
// UTF-16) and ReducedMotion (one byte: 0 follow the desktop, 1 on, 2 off).
// Later versions append fields at the end only. A reader reads the fields it
// knows as far as S holds them and skips the rest of S, so a newer file reads
// here and an older block leaves the missing fields at their defaults. Readers
// that do not know the block stop at the end tag and never see it. After the
// end tag a reader looks at the next 11 bytes: only the exact tag starts the
// block; otherwise (the stream ends, or other data follows) the stream is put
// back right after the end tag and reading ends without an error.
//
// The reader treats its input as hostile. Every field is checked against the
// bytes left before it is read, and every length or count before anything is
// allocated for it, so the stream is never read past its end. A file that
// ends too early, or whose length or count promises more than is left, raises
// the stream layer's EReadError ("Stream read error"); a negative length or an
// unknown section tag raises EBrokenFile. The EReadError's detail, or the
// EBrokenFile's message, names the field and its offset (counted from the
// first byte of "LVXFullData").
//
// The same code walks a file for a report (collect mode, see formats.h): each
// problem is then reported with its offset instead of raised, and what the
// reader merely steps over (values out of range, odd counted strings, sections
// out of order, bytes after the end tag) is noted too.

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "formats/check_p.h"
#include "formats/formats.h"
#include "formats/tags.h"
#include "platform/core/text.h"

namespace lvx::formats {

namespace {

constexpr int64_t kTagSize = tags::kFullTagSize;
constexpr const char* kHeadTag = tags::kFullHead;
constexpr const char* kClosingTag = tags::kFullClosingAllow;
constexpr const char* kTextTag = tags::kFullTexts;
constexpr const char* kIconTag = tags::kFullIcons;
constexpr const char* kAnimTag = tags::kFullAnimations;
constexpr const char* kEndTag = tags::kFullEnd;
constexpr const char* kDesktopTag = tags::kFullDesktop;

// The smallest text item on disk: two booleans, two empty counted strings and
// eight 4-byte fields. Used to refuse a count before allocating for it.
constexpr int64_t kMinTextItemBytes = 1 + 1 + 4 + 16 + 4 + 4 + 4 + 4 + 4 + 4 + 4 + 4;

// ---- messages of a broken file, each built here only ----

std::string BrokenPrefix() { return "Broken full splash file: "; }

std::string MsgTruncated(const std::string& what, int64_t offset, int64_t need, int64_t left) {
  return BrokenPrefix() + "it ends inside " + what + " at offset " + std::to_string(offset) + " (" +
         std::to_string(need) + " bytes needed, " + std::to_string(left) + " left)";
}

std::string MsgNoEndTag(int64_t offset, int64_t left) {
  return BrokenPrefix() + "it ends at offset " + std::to_string(offset) + " before the end tag \"" + kEndTag + "\" (" +
         std::to_string(left) + " bytes left)";
}

std::string MsgUnknownTag(const std::array<uint8_t, kTagSize>& tag, int64_t offset) {
  return BrokenPrefix() + "unknown section tag \"" + ShownTag(tag) + "\" (bytes " + HexBytes(tag) + ") at offset " +
         std::to_string(offset);
}

std::string MsgNegative(const std::string& what, int64_t value, int64_t offset) {
  return BrokenPrefix() + what + " " + std::to_string(value) + " at offset " + std::to_string(offset) + " is negative";
}

std::string MsgPastEnd(const std::string& what, int64_t value, int64_t offset, int64_t left) {
  return BrokenPrefix() + what + " " + std::to_string(value) + " at offset " + std::to_string(offset) +
         " runs past the end of the data (" + std::to_string(left) + " bytes left)";
}

std::string MsgTooLarge(const std::string& what, int64_t size) {
  return "The full splash file cannot hold " + what + " of " + std::to_string(size) + " bytes: its lengths are 32-bit";
}

// ---- writing ----

void WriteTag(TStream& s, const char* tag) { s.WriteBuffer(tag, kTagSize); }
void WriteBool(TStream& s, bool v) { s.WriteLE<uint8_t>(v ? 1 : 0); }
void WriteI32(TStream& s, int32_t v) { s.WriteLE<int32_t>(v); }
void WriteU32(TStream& s, uint32_t v) { s.WriteLE<uint32_t>(v); }

void WriteRect(TStream& s, const TGPRect& r) {
  WriteI32(s, r.X);
  WriteI32(s, r.Y);
  WriteI32(s, r.Width);
  WriteI32(s, r.Height);
}

// A 32-bit length field, refusing sizes that the format cannot express.
void WriteLength32(TStream& s, int64_t size, const char* what) {
  if (size > std::numeric_limits<int32_t>::max()) throw Exception(MsgTooLarge(what, size));
  WriteI32(s, static_cast<int32_t>(size));
}

// UTF-16LE with its byte count, or, in the older build's form, one byte per
// character in the configured 8-bit code page with that byte count.
void WriteCounted(TStream& s, const std::u16string& v, bool ansi, const char* what) {
  if (ansi) {
    std::string bytes = UnicodeToAnsi(v);
    WriteLength32(s, static_cast<int64_t>(bytes.size()), what);
    s.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    return;
  }
  std::vector<uint8_t> bytes(v.size() * 2);
  for (size_t i = 0; i < v.size(); ++i) {
    bytes[2 * i] = static_cast<uint8_t>(v[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<uint8_t>(v[i] >> 8);
  }
  WriteLength32(s, static_cast<int64_t>(bytes.size()), what);
  s.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

// A signed 32-bit byte count and the bytes, as they are.
void WriteCountedBytes(TStream& s, const std::string& v, const char* what) {
  WriteLength32(s, static_cast<int64_t>(v.size()), what);
  s.WriteBuffer(v.data(), static_cast<int64_t>(v.size()));
}

void WriteTextItem(TStream& s, const TTextRecord& v, bool ansi) {
  WriteBool(s, v.Visible);
  WriteBool(s, v.VisibleShadow);
  WriteCounted(s, v.Text, ansi, "a text");
  WriteRect(s, v.TextBox);
  WriteU32(s, v.Color);
  WriteU32(s, v.ShadowColor);
  WriteCounted(s, v.FontName, ansi, "a font name");
  WriteI32(s, v.FontSize);
  WriteI32(s, v.FontStyle);
  WriteI32(s, static_cast<int32_t>(v.PositionH));
  WriteI32(s, static_cast<int32_t>(v.PositionV));
  WriteI32(s, static_cast<int32_t>(v.RenderingHint));
}

// ---- reading ----

// Reads the fixed fields of the format from a stream it never reads past the
// end of. Offsets in messages count from where reading began. Strict (check
// without a sink) it raises the messages above; collecting, it reports each
// problem and notes what readers merely step over.
class TFullFileReader {
 public:
  TFullFileReader(TStream& stream, TCheck& check)
      : FStream(stream), FCheck(check), FBase(stream.Position()), FPos(FBase), FEnd(stream.Size()) {}

  TCheck& Check() { return FCheck; }
  bool Collecting() const { return FCheck.Collecting(); }
  int64_t Offset() const { return FPos - FBase; }
  int64_t Left() const { return FEnd > FPos ? FEnd - FPos : 0; }

  void Read(void* buffer, int64_t count, const std::string& what) {
    if (count > Left()) {
      if (Collecting())
        FCheck.Fail(Offset(), "the data ends inside " + what + " (" + std::to_string(count) + " bytes needed, " +
                                  std::to_string(Left()) + " left)");
      throw EReadError(MsgTruncated(what, Offset(), count, Left()));
    }
    FStream.ReadBuffer(buffer, count);
    FPos += count;
  }

  template <typename T>
  T Value(const std::string& what) {
    T v{};
    Read(&v, sizeof(T), what);
    return v;
  }
  bool Bool(const std::string& what) {
    const int64_t at = Offset();
    const uint8_t b = Value<uint8_t>(what);
    if (b > 1)
      FCheck.Warn(
          at, [&] { return what + " is stored as " + std::to_string(b) + "; a boolean is 0 or 1 (it reads as true)"; });
    return b != 0;
  }
  int32_t I32(const std::string& what) { return Value<int32_t>(what); }
  uint32_t U32(const std::string& what) { return Value<uint32_t>(what); }

  TGPRect Rect(const std::string& what) {
    TGPRect r{};
    r.X = I32(what);
    r.Y = I32(what);
    r.Width = I32(what);
    r.Height = I32(what);
    return r;
  }

  // A length or count read at offset at, checked before anyone allocates for
  // it: it may be neither negative nor promise more than unitSize bytes per
  // unit beyond what is left.
  int64_t Checked(int64_t value, int64_t at, const std::string& what, int64_t unitSize = 1) {
    if (value < 0) {
      if (Collecting()) FCheck.Fail(at, what + " " + std::to_string(value) + " is negative");
      throw EBrokenFile(MsgNegative(what, value, at));
    }
    if (value > Left() / unitSize) {
      if (Collecting())
        FCheck.Fail(at, what + " " + std::to_string(value) + " runs past the end of its data (" +
                            std::to_string(Left()) + " bytes left)");
      throw EReadError(MsgPastEnd(what, value, at, Left()));
    }
    return value;
  }
  int64_t Length32(const std::string& what, int64_t unitSize = 1) {
    int64_t at = Offset();
    return Checked(I32(what), at, what, unitSize);
  }
  // A count of entries: 0 or less means none, more than the bytes left can
  // hold runs past the end.
  int64_t Count32(const std::string& what, int64_t unitSize) {
    const int64_t at = Offset();
    const int32_t value = I32(what);
    if (value < 0)
      FCheck.Warn(at, [&] {
        return what + " " + std::to_string(value) + " is negative: readers take it as 0 and read no entry";
      });
    return value <= 0 ? 0 : Checked(value, at, what, unitSize);
  }

  std::u16string Counted(const std::string& what) {
    const int64_t at = Offset();
    int64_t bytes = Length32(what + " length");
    std::vector<uint8_t> raw(static_cast<size_t>(bytes));
    Read(raw.data(), bytes, what);
    // An odd count leaves a byte that is no whole code unit; it is dropped.
    std::u16string out(static_cast<size_t>(bytes / 2), u'\0');
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char16_t>(raw[2 * i] | (raw[2 * i + 1] << 8));
    if (Collecting()) NoteText(out, bytes, at, what);
    return out;
  }

  // A byte count and that many bytes, kept as they are.
  std::string CountedBytes(const std::string& what) {
    const int64_t bytes = Length32(what + " length");
    std::string out(static_cast<size_t>(bytes), '\0');
    Read(out.data(), bytes, what);
    return out;
  }

  // Makes the data end at offset end (from where reading began; not past the
  // stream's end), so a block's fields are never read past the block. Returns
  // the end before.
  int64_t EndAt(int64_t end) {
    const int64_t before = FEnd - FBase;
    FEnd = FBase + end;
    return before;
  }

  // Steps over count bytes (already checked).
  void Skip(int64_t count) {
    FPos += count;
    FStream.SetPosition(FPos);
  }

  // Copies count bytes (already checked) into a stream of their own, rewound.
  void Block(int64_t count, TMemoryStream& into) {
    into.Clear();
    into.CopyFrom(FStream, count);
    FPos += count;
    into.SetPosition(0);
  }

  // Consumes tag when the next bytes are exactly tag; otherwise leaves the
  // position where it was.
  bool TryTag(const char* tag) {
    if (Left() < kTagSize) return false;
    std::array<uint8_t, kTagSize> got{};
    FStream.ReadBuffer(got.data(), kTagSize);
    if (std::memcmp(got.data(), tag, kTagSize) == 0) {
      FPos += kTagSize;
      return true;
    }
    FStream.SetPosition(FPos);
    return false;
  }

  // The head tag. Collecting, one in other letter case is noted (the library
  // refuses it) and the walk goes on.
  void HeadTag() {
    if (TryTag(kHeadTag)) return;
    if (!Collecting()) throw EUnknownFormat(kHeadTag);
    if (Left() < kTagSize)
      FCheck.Fail(0, "the file is too short for its tag \"" + std::string(kHeadTag) + "\" (" + std::to_string(Left()) +
                         " bytes)");
    uint8_t got[kTagSize] = {};
    Read(got, kTagSize, "the head tag");
    const std::string shown = ShownTag(got);
    if (!SameIgnoringCase(got, kHeadTag)) FCheck.Fail(0, "head tag \"" + shown + "\" is not \"" + kHeadTag + "\"");
    FCheck.Error(0, "head tag \"" + shown + "\" differs from \"" + kHeadTag +
                        "\" in letter case; the reader refuses the file (\"Unknown format.\")");
  }

  // The next section tag; a file that ends first lacks its end tag.
  std::array<uint8_t, kTagSize> SectionTag() {
    if (Left() < kTagSize) {
      if (Collecting())
        FCheck.Fail(Offset(), "the file ends before the end tag \"" + std::string(kEndTag) + "\" (" +
                                  std::to_string(Left()) + " bytes left)");
      throw EReadError(MsgNoEndTag(Offset(), Left()));
    }
    std::array<uint8_t, kTagSize> tag{};
    FStream.ReadBuffer(tag.data(), kTagSize);
    FPos += kTagSize;
    return tag;
  }

 private:
  // What readers of a counted string step over: an odd byte count, an
  // unpaired surrogate.
  void NoteText(const std::u16string& s, int64_t bytes, int64_t at, const std::string& what) {
    if (bytes % 2 != 0)
      FCheck.Error(at,
                   what + " has an odd byte count " + std::to_string(bytes) +
                       ": its last byte is no whole UTF-16 code unit and is dropped (8-bit text read as UTF-16?)",
                   false);
    for (size_t i = 0; i < s.size(); ++i) {
      const bool high = s[i] >= 0xD800 && s[i] <= 0xDBFF, low = s[i] >= 0xDC00 && s[i] <= 0xDFFF;
      const bool paired = high && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF;
      if ((high && !paired) || low) {
        FCheck.Warn(at + 4 + 2 * static_cast<int64_t>(i), [&] { return what + " holds an unpaired UTF-16 surrogate"; });
        break;
      }
      if (paired) ++i;
    }
  }

  TStream& FStream;
  TCheck& FCheck;
  const int64_t FBase;
  int64_t FPos;
  int64_t FEnd;
};

bool TagIs(const std::array<uint8_t, kTagSize>& tag, const char* expected) {
  return std::memcmp(tag.data(), expected, kTagSize) == 0;
}

// Stored enumerations come from untrusted bytes; they are brought into the
// range of their type, as the setters bring every other value into range.
constexpr int32_t kLastAlignment = static_cast<int32_t>(StringAlignmentFar);
constexpr int32_t kLastHint = static_cast<int32_t>(TextRenderingHintClearTypeGridFit);
// The entry animations of icons: none, fade, fadeColor, slideTop, slideLeft,
// slideCorner.
constexpr int32_t kIconAnimations = 6;

// A stored enumeration; collecting, a value outside 0..last is noted.
int32_t Enumerated(TFullFileReader& r, const std::string& item, const char* field, int32_t last) {
  const int64_t at = r.Offset();
  const int32_t v = r.I32(item + field);
  if (v < 0 || v > last)
    r.Check().Warn(at, [&] {
      return item + field + " " + std::to_string(v) + " is out of range (read as the nearest of 0.." +
             std::to_string(last) + ")";
    });
  return v;
}

void ReadTextItem(TFullFileReader& r, TTextItemWalk& w, TFullFileVisitor& visitor) {
  const std::string item = "TextData item " + std::to_string(w.Index) + " ";
  w.Offset = r.Offset();
  TTextRecord& v = w.Record;
  v.Visible = r.Bool(item + "Visible");
  v.VisibleShadow = r.Bool(item + "VisibleShadow");
  v.Text = r.Counted(item + "Text");
  v.TextBox = r.Rect(item + "TextBox");
  v.Color = r.U32(item + "Color");
  v.ShadowColor = r.U32(item + "ShadowColor");
  // Kept exactly as stored: a font name never passes through a code page.
  const int64_t fontAt = r.Offset();
  v.FontName = r.Counted(item + "FontName");
  visitor.FontName(v.FontName, fontAt, w.Index);
  v.FontSize = r.I32(item + "FontSize");
  v.FontStyle = r.I32(item + "FontStyle");
  w.StoredPositionH = Enumerated(r, item, "PositionH", kLastAlignment);
  w.StoredPositionV = Enumerated(r, item, "PositionV", kLastAlignment);
  w.StoredRenderingHint = Enumerated(r, item, "RenderingHint", kLastHint);
  v.PositionH = static_cast<TStringAlignment>(std::clamp(w.StoredPositionH, 0, kLastAlignment));
  v.PositionV = static_cast<TStringAlignment>(std::clamp(w.StoredPositionV, 0, kLastAlignment));
  v.RenderingHint = static_cast<TTextRenderingHint>(std::clamp(w.StoredRenderingHint, 0, kLastHint));
}

TIconSettings ReadIconSettings(TFullFileReader& r) {
  TIconSettings s;
  s.Visible = r.Bool("ProgressIconsVisible");
  const int64_t percentAt = r.Offset();
  s.FullPaintPercent = r.I32("IconFullPaintPercent");
  if (s.FullPaintPercent < 0 || s.FullPaintPercent > 100)
    r.Check().Warn(percentAt, [&] {
      return "IconFullPaintPercent " + std::to_string(s.FullPaintPercent) + " reads as " +
             std::to_string(std::clamp(s.FullPaintPercent, 0, 100));
    });
  const int64_t animationAt = r.Offset();
  s.Animation = r.Value<uint8_t>("IconAnimation");
  if (s.Animation >= kIconAnimations)
    r.Check().Warn(animationAt, [&] {
      return "IconAnimation " + std::to_string(s.Animation) + " names no entry animation (the icon is drawn plainly)";
    });
  s.PosLeft = r.I32("IconPosLeft");
  s.PosTop = r.I32("IconPosTop");
  s.Space = r.I32("IconSpace");
  s.Step = r.I32("IconStep");
  return s;
}

void ReadWindow(TFullFileReader& r, TFullFileWalk& w) {
  TWindowRecord& window = w.Window;
  TCheck& check = r.Check();
  w.WindowOffset = r.Offset();
  int& read = w.WindowFieldsRead;
  window.ShowTaskbarButton = r.Bool("ShowTaskbarButton");
  ++read;
  window.Caption = r.Counted("SplashFormCaption");
  ++read;
  window.TopMost = r.Bool("SplashFormTopMost");
  ++read;
  const int64_t fadeAt = r.Offset();
  window.FadeSpeed = r.I32("FadeSpeed");
  ++read;
  if (window.FadeSpeed < 1 || window.FadeSpeed > 255)
    check.Warn(fadeAt, [&] {
      return "FadeSpeed " + std::to_string(window.FadeSpeed) +
             " is outside 1..255 (read as stored; the fade steps by at least 1)";
    });
  const int64_t timerAt = r.Offset();
  window.TimerInterval = r.I32("TimerInterval");
  ++read;
  if (window.TimerInterval < 1)
    check.Warn(timerAt, [&] { return "TimerInterval " + std::to_string(window.TimerInterval) + " ms is below 1"; });
  // Older files lack the field.
  if (r.TryTag(kClosingTag)) window.ClosingAllow = r.Bool("ClosingAllow");
  ++read;
}

void ReadBar(TFullFileReader& r, TFullFileWalk& w) {
  TBarRecord& bar = w.Bar;
  w.BarOffset = r.Offset();
  int& read = w.BarFieldsRead;
  bar.Visible = r.Bool("BarVisible");
  ++read;
  bar.BorderVisible = r.Bool("BarBorderVisible");
  ++read;
  bar.Box = r.Rect("BarBox");
  ++read;
  bar.Color = r.U32("BarColor");
  ++read;
  bar.BorderColor = r.U32("BarBorderColor");
  ++read;
  bar.DrawOnTime = r.Bool("BarDrawOnTime");
  ++read;
  const int64_t sectionsAt = r.Offset();
  bar.SectionsCount = r.I32("ProgressBarSectionsCount");
  ++read;
  const int32_t sections = bar.SectionsCount;
  if (sections < 1)
    r.Check().Warn(sectionsAt, [&] { return "ProgressBarSectionsCount " + std::to_string(sections) + " reads as 1"; });
  if (sections >= 1 && bar.Box.Width < sections)
    r.Check().Warn(w.BarOffset + 2, [&] {
      return "BarBox width " + std::to_string(bar.Box.Width) + " is narrower than its " + std::to_string(sections) +
             " sections (each 0 pixels wide)";
    });
}

// A stored time in milliseconds; collecting, one outside 0..max is noted.
int32_t Milliseconds(TFullFileReader& r, const char* field, int32_t max) {
  const int64_t at = r.Offset();
  const int32_t v = r.I32(field);
  if (v < 0 || v > max)
    r.Check().Warn(at, [&] {
      return std::string(field) + " " + std::to_string(v) + " ms is outside 0.." + std::to_string(max) + " (read as " +
             std::to_string(std::clamp(v, 0, max)) + ")";
    });
  return v;
}

// The optional desktop block after the end tag. Without its exact tag the
// stream stays right after the end tag.
void ReadDesktop(TFullFileReader& r, TDesktopWalk& d, TFullFileVisitor& visitor) {
  TCheck& check = r.Check();
  const int64_t tagAt = r.Offset();
  if (!r.TryTag(kDesktopTag)) {
    if (r.Left() > 0)
      check.Warn(tagAt, [&] { return std::to_string(r.Left()) + " bytes after the end tag are ignored"; });
    return;
  }
  d.Offset = tagAt;
  d.Length = r.Length32("the desktop block length");
  // No field is read past the block, whatever its fields' own counts say.
  const int64_t fileEnd = r.EndAt(r.Offset() + d.Length);
  TDesktopRecord& v = d.Desktop;
  // A field is read only when the block holds it: an older writer stored fewer.
  const auto field = [&](const auto& read) {
    if (r.Left() == 0) return;
    read();
    ++d.FieldsRead;
  };
  field([&] { v.ShowDelay = Milliseconds(r, "ShowDelay", kMaxShowTime); });
  field([&] { v.MinShowTime = Milliseconds(r, "MinShowTime", kMaxShowTime); });
  field([&] { v.StallTimeout = Milliseconds(r, "StallTimeout", kMaxStallTimeout); });
  field([&] { v.StallText = r.Counted("StallText"); });
  field([&] { v.LearnProgress = r.Bool("LearnProgress"); });
  field([&] {
    d.ApplicationIdOffset = r.Offset();
    v.ApplicationId = r.CountedBytes("ApplicationId");
  });
  field([&] {
    const int64_t at = r.Offset();
    v.ReducedMotion = r.Value<uint8_t>("ReducedMotion");
    if (v.ReducedMotion > kLastReducedMotion)
      check.Warn(at, [&] {
        return "ReducedMotion " + std::to_string(v.ReducedMotion) + " names no setting (read as 0, the desktop's)";
      });
  });
  // Fields of a newer writer.
  d.Skipped = r.Left();
  r.Skip(d.Skipped);
  r.EndAt(fileEnd);
  visitor.Desktop(d);
  if (r.Left() > 0)
    check.Warn(r.Offset(), [&] { return std::to_string(r.Left()) + " bytes after the desktop block are ignored"; });
}

// The whole file, for the library and for a walk alike.
void ReadFile(TFullFileReader& r, TFullFileWalk& w, TFullFileVisitor& visitor) {
  TCheck& check = r.Check();
  r.HeadTag();
  {
    const int64_t at = r.Offset();
    const int64_t length = r.Checked(r.Value<int64_t>("the background length"), at, "the background length");
    TMemoryStream image;
    r.Block(length, image);
    visitor.Background(image, at + 8);
  }
  ReadWindow(r, w);
  ReadBar(r, w);
  visitor.Records(w);

  int lastSection = 0;  // 1 text, 2 icons, 3 animations: the order the writer uses
  int64_t animations = 0;
  for (;;) {
    const int64_t tagAt = r.Offset();
    const std::array<uint8_t, kTagSize> tag = r.SectionTag();
    if (TagIs(tag, kEndTag)) {
      visitor.End(tagAt);
      ReadDesktop(r, w.Desktop, visitor);
      return;
    }
    const int section = TagIs(tag, kTextTag) ? 1 : TagIs(tag, kIconTag) ? 2 : TagIs(tag, kAnimTag) ? 3 : 0;
    if (section == 0) {
      if (check.Collecting())
        check.Fail(tagAt, "unknown section tag \"" + ShownTag(tag) + "\" (bytes " + HexBytes(tag) + ")");
      throw EBrokenFile(MsgUnknownTag(tag, tagAt));
    }
    if (section <= lastSection)
      check.Warn(tagAt, [&] {
        return "section \"" + ShownTag(tag) + "\" " +
               (section == lastSection ? "appears again" : "stands out of order") +
               " (the writer stores text, icons, animations, each once)";
      });
    lastSection = std::max(lastSection, section);
    using TSection = TFullFileVisitor::TSection;
    visitor.SectionTag(section == 1 ? TSection::Texts : section == 2 ? TSection::Icons : TSection::Animations, tagAt);

    if (section == 1) {
      const int64_t count = r.Count32("the TextData count", kMinTextItemBytes);
      for (int64_t i = 0; i < count; ++i) {
        TTextItemWalk item;
        item.Index = i;
        ReadTextItem(r, item, visitor);
        visitor.TextItem(item);
      }
    } else if (section == 2) {
      TIconSectionWalk s;
      s.Offset = tagAt;
      s.Settings = ReadIconSettings(r);
      const int64_t blockAt = r.Offset();
      s.BlockLength = r.Length32("the icon block length");
      s.BlockOffset = blockAt + 4;
      TMemoryStream block;
      r.Block(s.BlockLength, block);
      if (s.BlockLength == 0) check.Warn(blockAt, [] { return std::string("the icon block is empty: no icons"); });
      visitor.IconSection(s, block);
    } else {
      // The section's own length is read and discarded: each entry carries its
      // own, and only lengths of blocks that are really read are checked.
      const int64_t lengthAt = r.Offset();
      const int64_t stated = r.I32("the animation section length");
      const int64_t countAt = r.Offset();
      const int64_t count = r.Count32("the animation count", 4);
      TMemoryStream block;
      for (int64_t i = 0; i < count; ++i, ++animations) {
        // A walk counts the animations of the whole file, the library those of the section.
        const std::string what = "animation " + std::to_string(check.Collecting() ? animations : i);
        const int64_t blockAt = r.Offset();
        const int64_t length = r.Length32(what + " length");
        r.Block(length, block);
        if (length == 0) check.Warn(blockAt, [&] { return what + " is empty: an animation without frames"; });
        visitor.Animation(block, blockAt + 4, what);
      }
      const int64_t actual = r.Offset() - countAt;
      if (stated != actual)
        check.Warn(lengthAt, [&] {
          return "the animation section length " + std::to_string(stated) + " does not match the " +
                 std::to_string(actual) + " bytes of its count and entries (readers ignore it)";
        });
    }
  }
}

// Runs an embedded reader over a block that was copied out whole. Its errors
// pass on as they are, with the block and its offset in their detail.
template <typename F>
void ReadEmbedded(const std::string& what, int64_t offset, F&& read) {
  const std::string where = what + " at offset " + std::to_string(offset);
  TReadContext context(where);
  try {
    read();
  } catch (Exception& e) {
    e.AddContext(where);
    throw;
  }
}

// The library's reading: pictures decoded and embedded lists read as they are
// met. An embedded list with a wrong tag is read around: its error goes to the
// caller's OnSkipped, inside the block's read context, and reading goes on.
class TLoad : public TFullFileVisitor {
 public:
  TLoad(TFullFile& file, const TReadOptions& options) : FFile(file), FOptions(options) {}

  void Background(TMemoryStream& picture, int64_t) override {
    // An empty block decodes to nothing, as a broken picture does.
    FFile.Background = DecodeBitmap(picture);
  }
  void Records(const TFullFileWalk& walk) override {
    FFile.Window = walk.Window;
    FFile.Bar = walk.Bar;
  }
  void SectionTag(TSection section, int64_t) override {
    if (section == TSection::Texts) ++FFile.TextSections;
  }
  void TextItem(TTextItemWalk& item) override { FFile.Texts.push_back(std::move(item.Record)); }
  void IconSection(const TIconSectionWalk& s, TMemoryStream& block) override {
    TIconSection& section = FFile.IconSections.emplace_back();
    section.Settings = s.Settings;
    // An empty block holds no icons (the writer never makes one); it is not
    // read as an icon set, which would have a wrong tag.
    section.HasBlock = s.BlockLength > 0;
    if (!section.HasBlock) return;
    ReadEmbedded("the icon block", s.BlockOffset, [&] {
      try {
        ReadIconSetTag(block);
      } catch (const EUnknownFormat& e) {
        Skipped(e);
        return;
      }
      ReadIconSetEntries(block, section.Icons);
    });
  }
  void Desktop(const TDesktopWalk& desktop) override { FFile.Desktop = desktop.Desktop; }
  void Animation(TMemoryStream& stream, int64_t offset, const std::string& what) override {
    // An empty entry is an animation without frames, so the count stays as stored.
    TAnimation& animation = FFile.Animations.emplace_back();
    if (stream.Size() == 0) return;
    ReadEmbedded(what, offset, [&] {
      try {
        ReadAnimationTag(stream);
      } catch (const EUnknownFormat& e) {
        Skipped(e);
        return;
      }
      ReadAnimationBody(stream, animation, FOptions);
    });
  }

 private:
  void Skipped(const EUnknownFormat& e) {
    if (FOptions.OnSkipped) FOptions.OnSkipped(e);
  }

  TFullFile& FFile;
  const TReadOptions& FOptions;
};

}  // namespace

TFullFile ReadFullFile(TStream& stream, const TReadOptions& options) {
  // Every picture of the file, embedded ones included, shares one decoding budget.
  TDecodeAccount account;
  TCheck strict;
  TFullFileReader r(stream, strict);
  TFullFile file;
  TFullFileWalk w;
  TLoad load(file, options);
  ReadFile(r, w, load);
  return file;
}

void WalkFullFile(std::span<const uint8_t> bytes, TProblemSink& problems, TFullFileWalk& into,
                  TFullFileVisitor& visitor) {
  TMemoryStream stream;
  stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  stream.SetPosition(0);
  TCheck check(problems, 0);
  TFullFileReader r(stream, check);
  ReadFile(r, into, visitor);
}

void WriteFullFile(TStream& stream, const TFullFileParts& parts) {
  const bool ansi = parts.AnsiStrings;
  TStream& out = stream;
  WriteTag(out, kHeadTag);
  out.WriteLE<int64_t>(static_cast<int64_t>(parts.Background.size()));
  out.WriteBuffer(parts.Background.data(), static_cast<int64_t>(parts.Background.size()));

  const TWindowRecord& window = parts.Window;
  WriteBool(out, window.ShowTaskbarButton);
  WriteCounted(out, window.Caption, ansi, "a caption");
  WriteBool(out, window.TopMost);
  WriteI32(out, window.FadeSpeed);
  WriteI32(out, window.TimerInterval);
  WriteTag(out, kClosingTag);
  WriteBool(out, window.ClosingAllow.value_or(true));

  const TBarRecord& bar = parts.Bar;
  WriteBool(out, bar.Visible);
  WriteBool(out, bar.BorderVisible);
  WriteRect(out, bar.Box);
  WriteU32(out, bar.Color);
  WriteU32(out, bar.BorderColor);
  WriteBool(out, bar.DrawOnTime);
  WriteI32(out, bar.SectionsCount);

  if (!parts.Texts.empty()) {
    WriteTag(out, kTextTag);
    WriteLength32(out, static_cast<int64_t>(parts.Texts.size()), "a text list");
    for (const TTextRecord& v : parts.Texts) WriteTextItem(out, v, ansi);
  }

  if (parts.Icons) {
    const TIconSettings& icons = *parts.Icons;
    WriteTag(out, kIconTag);
    WriteBool(out, icons.Visible);
    WriteI32(out, icons.FullPaintPercent);
    out.WriteLE<uint8_t>(icons.Animation);
    WriteI32(out, icons.PosLeft);
    WriteI32(out, icons.PosTop);
    WriteI32(out, icons.Space);
    WriteI32(out, icons.Step);
    WriteLength32(out, static_cast<int64_t>(parts.IconBlock.size()), "an icon block");
    out.WriteBuffer(parts.IconBlock.data(), static_cast<int64_t>(parts.IconBlock.size()));
  }

  if (!parts.Animations.empty()) {
    // The section's length comes first, so the section is made aside.
    TMemoryStream section;
    WriteLength32(section, static_cast<int64_t>(parts.Animations.size()), "an animation list");
    for (const std::vector<uint8_t>& animation : parts.Animations) {
      WriteLength32(section, static_cast<int64_t>(animation.size()), "an animation");
      section.WriteBuffer(animation.data(), static_cast<int64_t>(animation.size()));
    }
    WriteTag(out, kAnimTag);
    WriteLength32(out, section.Size(), "an animation section");
    section.SaveToStream(out);
  }

  WriteTag(out, kEndTag);

  const TDesktopRecord& desktop = parts.Desktop;
  if (!desktop.IsDefault()) {
    // The block's length comes first, so the block is made aside.
    TMemoryStream block;
    WriteI32(block, desktop.ShowDelay);
    WriteI32(block, desktop.MinShowTime);
    WriteI32(block, desktop.StallTimeout);
    // Always UTF-16: the older build's 8-bit form never had this block.
    WriteCounted(block, desktop.StallText, false, "a stall text");
    WriteBool(block, desktop.LearnProgress);
    WriteCountedBytes(block, desktop.ApplicationId, "an application id");
    block.WriteLE<uint8_t>(desktop.ReducedMotion);
    WriteTag(out, kDesktopTag);
    WriteLength32(out, block.Size(), "a desktop block");
    block.SaveToStream(out);
  }
}

}  // namespace lvx::formats
