// The full splash file: SaveToFile, SaveToStream and the two loaders behind
// the CreateFullFrom constructors.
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

#include "formats/tags.h"
#include "splash/lumivex.h"

namespace lvx {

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

void WriteTextItem(TStream& s, const TTextItemValues& v, bool ansi) {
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

TTextItemValues ReadTextItem(TFullFileReader& r, int64_t index) {
  const std::string item = "TextData item " + std::to_string(index) + " ";
  TTextItemValues v;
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

}  // namespace

void TLumivex::SaveToStream(TStream& Stream, const TSaveOptions& Options) {
  const bool ansi = Options.AnsiStrings;
  // The whole file is made in memory under the splash lock, so it is one
  // consistent picture of the splash; the target is written after the lock is
  // released, so a slow target never holds up the frames.
  TMemoryStream out;
  {
    TLock lock(FCritSec);
    TGUID pngClsid{};
    GetEncoderClsid(u"image/png", pngClsid);

    WriteTag(out, kHeadTag);
    TMemoryStream buf;
    if (FBMPBackground) {
      TFixedStreamAdapter adapter(buf);
      // A failed encode leaves buf empty: the background is stored with length 0.
      FBMPBackground->Save(adapter, pngClsid);
    }
    out.WriteLE<int64_t>(buf.Size());
    buf.SaveToStream(out);

    WriteBool(out, FShowTaskbarButton.load());
    WriteCounted(out, SplashFormCaption(), ansi, "a caption");
    WriteBool(out, FSplashFormTopMost.load());
    WriteI32(out, FFadeSpeed.load());
    WriteI32(out, FTimerInterval.load());
    WriteTag(out, kClosingTag);
    WriteBool(out, FClosingAllow.load());
    // A host may have dropped the bar record; the file then holds a fresh one's values.
    const TProgressBarInfo bar = FProgressBar ? *FProgressBar : TProgressBarInfo{};
    WriteBool(out, bar.BarVisible);
    WriteBool(out, bar.BarBorderVisible);
    WriteRect(out, bar.BarBox);
    WriteU32(out, bar.BarColor);
    WriteU32(out, bar.BarBorderColor);
    WriteBool(out, bar.BarDrawOnTime);
    WriteI32(out, FProgressBarSectionsCount.load());

    // One snapshot of the items, so none is added or removed halfway.
    const std::vector<TTextItemValues> texts = FTextData ? FTextData->Snapshot() : std::vector<TTextItemValues>{};
    if (!texts.empty()) {
      WriteTag(out, kTextTag);
      WriteLength32(out, static_cast<int64_t>(texts.size()), "a text list");
      for (const TTextItemValues& v : texts) WriteTextItem(out, v, ansi);
    }

    if (FIcons && FIcons->Count() > 0) {
      WriteTag(out, kIconTag);
      WriteBool(out, FProgressIconsVisible.load());
      WriteI32(out, FIconFullPaintPercent.load());
      out.WriteLE<uint8_t>(static_cast<uint8_t>(FIconAnimation.load()));
      WriteI32(out, FIconPosLeft.load());
      WriteI32(out, FIconPosTop.load());
      WriteI32(out, FIconSpace.load());
      WriteI32(out, FIconStep.load());
      buf.Clear();
      FIcons->SaveToStream(buf);
      WriteLength32(out, buf.Size(), "an icon block");
      buf.SaveToStream(out);
    }

    if (!FAnimations.empty()) {
      WriteTag(out, kAnimTag);
      buf.Clear();
      WriteLength32(buf, static_cast<int64_t>(FAnimations.size()), "an animation list");
      TMemoryStream one;
      for (const auto& animation : FAnimations) {
        one.Clear();
        animation->SaveToStream(one);
        WriteLength32(buf, one.Size(), "an animation");
        one.SaveToStream(buf);
      }
      WriteLength32(out, buf.Size(), "an animation section");
      buf.SaveToStream(out);
    }

    WriteTag(out, kEndTag);
  }
  out.SaveToStream(Stream);
}

void TLumivex::SaveToFile(const std::string& FileName, const TSaveOptions& Options) {
  TMemoryStream data;
  SaveToStream(data, Options);
  ReplaceFile(FileName, [&data](TStream& file) { data.SaveToStream(file); });
}

void TLumivex::LoadFullFromFile(const std::string& FileName) {
  TLock lock(FCritSec);
  if (!FileExists(FileName)) throw EFileNotFound(FileName);
  TReadContext context(FileName);
  try {
    TFileStream file(FileName, TFileMode::fmOpenRead);
    LoadFullFromStream(file);
  } catch (Exception& e) {
    e.AddContext(FileName);
    throw;
  }
}

void TLumivex::LoadFullFromStream(TStream& Stream) {
  // Only the constructors call this, before the splash thread exists; the lock
  // is taken all the same, and the setters below take it again.
  TLock lock(FCritSec);
  // Every picture of the file, embedded ones included, shares one decoding budget.
  TDecodeAccount account;
  TFullFileReader r(Stream);

  if (!r.TryTag(kHeadTag)) throw EUnknownFormat(kHeadTag);

  {
    const int64_t at = r.Offset();
    const int64_t length = r.Checked(r.Value<int64_t>("the background length"), at, "the background length");
    TMemoryStream image;
    r.Block(length, image);
    // An empty block decodes to an image that failed to decode, as a broken picture does.
    CreateBackgroundFrom(image);
  }

  // These bypass the setters: FadeSpeed in particular is kept as stored, and
  // the tick treats a step below 1 as 1.
  FShowTaskbarButton.store(r.Bool("ShowTaskbarButton"));
  SetSplashFormCaption(r.Counted("SplashFormCaption"));
  FSplashFormTopMost.store(r.Bool("SplashFormTopMost"));
  FFadeSpeed.store(r.I32("FadeSpeed"));
  FTimerInterval.store(r.I32("TimerInterval"));
  // Older files lack the field; ClosingAllow then keeps its default, true.
  if (r.TryTag(kClosingTag)) FClosingAllow.store(r.Bool("ClosingAllow"));

  TProgressBarInfo bar;
  bar.BarVisible = r.Bool("BarVisible");
  bar.BarBorderVisible = r.Bool("BarBorderVisible");
  bar.BarBox = r.Rect("BarBox");
  bar.BarColor = r.U32("BarColor");
  bar.BarBorderColor = r.U32("BarBorderColor");
  bar.BarDrawOnTime = r.Bool("BarDrawOnTime");
  if (!FProgressBar) FProgressBar = std::make_unique<TProgressBarInfo>();
  *FProgressBar = bar;
  // Through the setter: the count is clamped and every section takes the bar colour.
  SetProgressBarSectionsCount(r.I32("ProgressBarSectionsCount"));

  for (;;) {
    const int64_t tagAt = r.Offset();
    const std::array<uint8_t, kTagSize> tag = r.SectionTag();
    if (TagIs(tag, kEndTag)) break;

    if (TagIs(tag, kTextTag)) {
      const int64_t count = r.Count32("the TextData count", kMinTextItemBytes);
      // All items are read before any is added, so the list never holds half a section.
      std::vector<TTextItemValues> items;
      items.reserve(static_cast<size_t>(count));
      for (int64_t i = 0; i < count; ++i) items.push_back(ReadTextItem(r, i));
      if (!FTextData) FTextData = std::make_shared<TTextItemList>();
      for (TTextItemValues& v : items) {
        const int32_t index = FTextData->AddNewItem();
        FTextData->Items(index)->SetValues(std::move(v));
      }
    } else if (TagIs(tag, kIconTag)) {
      // Each setting goes through its writer, in file order, so each writer's checks apply.
      SetProgressIconsVisible(r.Bool("ProgressIconsVisible"));
      SetIconFullPaintPercent(r.I32("IconFullPaintPercent"));
      SetIconAnimation(static_cast<TIconAnimation>(r.Value<uint8_t>("IconAnimation")));
      SetIconPosLeft(r.I32("IconPosLeft"));
      SetIconPosTop(r.I32("IconPosTop"));
      SetIconSpace(r.I32("IconSpace"));
      SetIconStep(r.I32("IconStep"));
      const int64_t blockAt = r.Offset();
      const int64_t length = r.Length32("the icon block length");
      TMemoryStream block;
      r.Block(length, block);
      // An empty block holds no icons (the writer never makes one); it is not
      // handed to the icon reader, which would report a wrong tag.
      if (length > 0) {
        if (!FIcons) FIcons = TImagesList::Create();
        ReadEmbedded("the icon block", blockAt + 4, [&] { FIcons->LoadFromStream(block); });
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
        std::unique_ptr<TAnimationFrames> animation;
        if (length > 0) {
          ReadEmbedded(what, blockAt + 4, [&] { animation = TAnimationFrames::CreateFrom(block); });
        } else {
          // An empty entry is an animation without frames, so the count stays as stored.
          animation = TAnimationFrames::Create();
        }
        AnimationsAdd(animation.get());
      }
    } else {
      throw EBrokenFile(MsgUnknownTag(tag, tagAt));
    }
  }
}

}  // namespace lvx
