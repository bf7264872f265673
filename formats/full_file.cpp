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
// The reader treats its input as hostile. Every field is checked against the
// bytes left before it is read, and every length or count before anything is
// allocated for it, so the stream is never read past its end. A file that
// ends too early, or whose length or count promises more than is left, raises
// the stream layer's EReadError ("Stream read error"); a negative length or an
// unknown section tag raises EBrokenFile. The EReadError's detail, or the
// EBrokenFile's message, names the field and its offset (counted from the
// first byte of "LVXFullData").

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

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
  static const char kHex[] = "0123456789ABCDEF";
  std::string shown, hex;
  for (uint8_t b : tag) {
    shown += (b >= 0x20 && b < 0x7F) ? static_cast<char>(b) : '.';
    if (!hex.empty()) hex += ' ';
    hex += kHex[b >> 4];
    hex += kHex[b & 0xF];
  }
  return BrokenPrefix() + "unknown section tag \"" + shown + "\" (bytes " + hex + ") at offset " +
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
// end of. Offsets in messages count from where reading began.
class TFullFileReader {
 public:
  explicit TFullFileReader(TStream& stream)
      : FStream(stream), FBase(stream.Position()), FPos(FBase), FEnd(stream.Size()) {}

  int64_t Offset() const { return FPos - FBase; }
  int64_t Left() const { return FEnd > FPos ? FEnd - FPos : 0; }

  void Read(void* buffer, int64_t count, const std::string& what) {
    if (count > Left()) throw EReadError(MsgTruncated(what, Offset(), count, Left()));
    FStream.ReadBuffer(buffer, count);
    FPos += count;
  }

  template <typename T>
  T Value(const std::string& what) {
    T v{};
    Read(&v, sizeof(T), what);
    return v;
  }
  bool Bool(const std::string& what) { return Value<uint8_t>(what) != 0; }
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

  // A length or count read at the current offset, checked before anyone
  // allocates for it: it may be neither negative nor promise more than
  // unitSize bytes per unit beyond what is left.
  int64_t Checked(int64_t value, int64_t at, const std::string& what, int64_t unitSize = 1) {
    if (value < 0) throw EBrokenFile(MsgNegative(what, value, at));
    if (value > Left() / unitSize) throw EReadError(MsgPastEnd(what, value, at, Left()));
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
    return value <= 0 ? 0 : Checked(value, at, what, unitSize);
  }

  std::u16string Counted(const std::string& what) {
    int64_t bytes = Length32(what + " length");
    std::vector<uint8_t> raw(static_cast<size_t>(bytes));
    Read(raw.data(), bytes, what);
    // An odd count leaves a byte that is no whole code unit; it is dropped.
    std::u16string out(static_cast<size_t>(bytes / 2), u'\0');
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char16_t>(raw[2 * i] | (raw[2 * i + 1] << 8));
    return out;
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

  // The next section tag; a file that ends first lacks its end tag.
  std::array<uint8_t, kTagSize> SectionTag() {
    if (Left() < kTagSize) throw EReadError(MsgNoEndTag(Offset(), Left()));
    std::array<uint8_t, kTagSize> tag{};
    FStream.ReadBuffer(tag.data(), kTagSize);
    FPos += kTagSize;
    return tag;
  }

 private:
  TStream& FStream;
  const int64_t FBase;
  int64_t FPos;
  const int64_t FEnd;
};

bool TagIs(const std::array<uint8_t, kTagSize>& tag, const char* expected) {
  return std::memcmp(tag.data(), expected, kTagSize) == 0;
}

// Stored enumerations come from untrusted bytes; they are brought into the
// range of their type, as the setters bring every other value into range.
TStringAlignment AlignmentFrom(int32_t v) {
  return static_cast<TStringAlignment>(std::clamp(v, 0, static_cast<int32_t>(StringAlignmentFar)));
}
TTextRenderingHint HintFrom(int32_t v) {
  return static_cast<TTextRenderingHint>(std::clamp(v, 0, static_cast<int32_t>(TextRenderingHintClearTypeGridFit)));
}

TTextRecord ReadTextItem(TFullFileReader& r, int64_t index) {
  const std::string item = "TextData item " + std::to_string(index) + " ";
  TTextRecord v;
  v.Visible = r.Bool(item + "Visible");
  v.VisibleShadow = r.Bool(item + "VisibleShadow");
  v.Text = r.Counted(item + "Text");
  v.TextBox = r.Rect(item + "TextBox");
  v.Color = r.U32(item + "Color");
  v.ShadowColor = r.U32(item + "ShadowColor");
  // Kept exactly as stored: a font name never passes through a code page.
  v.FontName = r.Counted(item + "FontName");
  v.FontSize = r.I32(item + "FontSize");
  v.FontStyle = r.I32(item + "FontStyle");
  v.PositionH = AlignmentFrom(r.I32(item + "PositionH"));
  v.PositionV = AlignmentFrom(r.I32(item + "PositionV"));
  v.RenderingHint = HintFrom(r.I32(item + "RenderingHint"));
  return v;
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


// An embedded list with a wrong tag is read around: its error goes to the
// caller's OnSkipped, inside the block's read context, and reading goes on.
void Skipped(const TReadOptions& options, const EUnknownFormat& e) {
  if (options.OnSkipped) options.OnSkipped(e);
}

TIconSettings ReadIconSettings(TFullFileReader& r) {
  TIconSettings s;
  s.Visible = r.Bool("ProgressIconsVisible");
  s.FullPaintPercent = r.I32("IconFullPaintPercent");
  s.Animation = r.Value<uint8_t>("IconAnimation");
  s.PosLeft = r.I32("IconPosLeft");
  s.PosTop = r.I32("IconPosTop");
  s.Space = r.I32("IconSpace");
  s.Step = r.I32("IconStep");
  return s;
}

}  // namespace

TFullFile ReadFullFile(TStream& stream, const TReadOptions& options) {
  // Every picture of the file, embedded ones included, shares one decoding budget.
  TDecodeAccount account;
  TFullFileReader r(stream);
  TFullFile file;

  if (!r.TryTag(kHeadTag)) throw EUnknownFormat(kHeadTag);

  {
    const int64_t at = r.Offset();
    const int64_t length = r.Checked(r.Value<int64_t>("the background length"), at, "the background length");
    TMemoryStream image;
    r.Block(length, image);
    // An empty block decodes to nothing, as a broken picture does.
    file.Background = DecodeBitmap(image);
  }

  TWindowRecord& window = file.Window;
  window.ShowTaskbarButton = r.Bool("ShowTaskbarButton");
  window.Caption = r.Counted("SplashFormCaption");
  window.TopMost = r.Bool("SplashFormTopMost");
  window.FadeSpeed = r.I32("FadeSpeed");
  window.TimerInterval = r.I32("TimerInterval");
  // Older files lack the field.
  if (r.TryTag(kClosingTag)) window.ClosingAllow = r.Bool("ClosingAllow");

  TBarRecord& bar = file.Bar;
  bar.Visible = r.Bool("BarVisible");
  bar.BorderVisible = r.Bool("BarBorderVisible");
  bar.Box = r.Rect("BarBox");
  bar.Color = r.U32("BarColor");
  bar.BorderColor = r.U32("BarBorderColor");
  bar.DrawOnTime = r.Bool("BarDrawOnTime");
  bar.SectionsCount = r.I32("ProgressBarSectionsCount");

  for (;;) {
    const int64_t tagAt = r.Offset();
    const std::array<uint8_t, kTagSize> tag = r.SectionTag();
    if (TagIs(tag, kEndTag)) break;

    if (TagIs(tag, kTextTag)) {
      const int64_t count = r.Count32("the TextData count", kMinTextItemBytes);
      ++file.TextSections;
      file.Texts.reserve(file.Texts.size() + static_cast<size_t>(count));
      for (int64_t i = 0; i < count; ++i) file.Texts.push_back(ReadTextItem(r, i));
    } else if (TagIs(tag, kIconTag)) {
      TIconSection& section = file.IconSections.emplace_back();
      section.Settings = ReadIconSettings(r);
      const int64_t blockAt = r.Offset();
      const int64_t length = r.Length32("the icon block length");
      TMemoryStream block;
      r.Block(length, block);
      // An empty block holds no icons (the writer never makes one); it is not
      // read as an icon set, which would have a wrong tag.
      section.HasBlock = length > 0;
      if (section.HasBlock) {
        ReadEmbedded("the icon block", blockAt + 4, [&] {
          try {
            ReadIconSetTag(block);
          } catch (const EUnknownFormat& e) {
            Skipped(options, e);
            return;
          }
          ReadIconSetEntries(block, section.Icons);
        });
      }
    } else if (TagIs(tag, kAnimTag)) {
      // The section's own length is read and discarded: each entry carries its
      // own, and only lengths of blocks that are really read are checked.
      r.I32("the animation section length");
      const int64_t count = r.Count32("the animation count", 4);
      TMemoryStream block;
      for (int64_t i = 0; i < count; ++i) {
        const std::string what = "animation " + std::to_string(i);
        const int64_t blockAt = r.Offset();
        const int64_t length = r.Length32(what + " length");
        r.Block(length, block);
        // An empty entry is an animation without frames, so the count stays as stored.
        TAnimation& animation = file.Animations.emplace_back();
        if (length > 0) {
          ReadEmbedded(what, blockAt + 4, [&] {
            try {
              ReadAnimationTag(block);
            } catch (const EUnknownFormat& e) {
              Skipped(options, e);
              return;
            }
            ReadAnimationBody(block, animation, options);
          });
        }
      }
    } else {
      throw EBrokenFile(MsgUnknownTag(tag, tagAt));
    }
  }
  return file;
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
}

}  // namespace lvx::formats
