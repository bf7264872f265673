// The icon set and the animation stream (layouts in formats.h), read by the
// library (strict: the first problem raises) and walked for a report (collect:
// every problem noted with its offset) by the same code.

#include <cstring>
#include <string>

#include "formats/check_p.h"
#include "formats/formats.h"
#include "formats/tags.h"

namespace lvx::formats {

namespace {

constexpr size_t kIconSetTagSize = tags::TagSize(tags::kIconSet);
constexpr size_t kAnimationTagSize = tags::TagSize(tags::kAnimation);
constexpr size_t kVisibleTagSize = tags::TagSize(tags::kVisible);

std::string Str(int64_t v) { return std::to_string(v); }

// Reads a tag of N bytes. Strict: raises EUnknownFormat(kind) unless they are
// exactly tag (having consumed what was there). Collect: a tag that differs
// only in letter case is an error the walk goes on after; any other stops it.
template <size_t N>
void ReadTag(TStream& stream, TCheck& check, const char* tag, const char* kind, const std::string& what,
             const char* embeddedNote = "") {
  if (!check.Collecting()) {
    char got[N] = {};
    if (stream.Read(got, N) != static_cast<int64_t>(N) || std::memcmp(got, tag, N) != 0) throw EUnknownFormat(kind);
    return;
  }
  const int64_t at = stream.Position();
  const int64_t left = stream.Remaining();
  if (left < static_cast<int64_t>(N))
    check.Fail(at, what + " is too short for its tag \"" + tag + "\" (" + Str(left) + " bytes)");
  uint8_t got[N] = {};
  stream.ReadBuffer(got, N);
  if (std::memcmp(got, tag, N) == 0) return;
  const std::string shown = ShownTag(got);
  if (!SameIgnoringCase(got, tag)) check.Fail(at, what + " tag \"" + shown + "\" is not \"" + tag + "\"");
  check.Error(at, what + " tag \"" + shown + "\" differs from \"" + tag + "\" in letter case" + embeddedNote);
}

// A length of bytes that follow, read at offset at: checked against what is
// left before anything is allocated for it, so a hostile length costs nothing.
void CheckBlock(TStream& stream, TCheck& check, int64_t length, int64_t at, const char* strictWhat,
                const std::function<std::string()>& name) {
  if (length >= 0 && length <= stream.Remaining()) return;
  if (check.Collecting())
    check.Fail(at, name() + " " + Str(length) +
                       (length < 0 ? " is negative"
                                   : " runs past the end of its data (" + Str(stream.Remaining()) + " bytes left)"));
  throw EReadError(
      strictWhat + std::string(" of ") + Str(length) + " bytes at offset " + Str(at) +
      (length < 0 ? " has a negative length" : " runs past the end (" + Str(stream.Remaining()) + " bytes left)"));
}

// The entries of an icon set after its tag, up to the end of stream; each
// entry's bytes go to entry(buffer, offset of the bytes, index).
template <typename Entry>
void IconSetEntries(TStream& stream, TCheck& check, const std::string& what, Entry&& entry) {
  TMemoryStream buffer;
  const int64_t size = stream.Size();
  for (int64_t index = 0; stream.Position() < size; ++index) {
    const int64_t at = stream.Position();
    auto name = [&] { return what + " picture " + Str(index) + " length"; };
    const auto length = check.Field<int64_t>(stream, name);
    CheckBlock(stream, check, length, at, "an icon-set entry", name);
    buffer.Clear();
    buffer.CopyFrom(stream, length);
    entry(buffer, at + 8, index);
  }
}

// The header of an animation after its tag, up to and including the frames
// block's length (not yet checked), into w as it is read.
void AnimationHeader(TStream& stream, TCheck& check, const std::string& what, TAnimationWalk& w) {
  TAnimation& h = w.Header;
  auto field = [&](int32_t& into, const char* name) {
    into = check.Field<int32_t>(stream, [&] { return what + " " + name; });
    ++w.FieldsRead;
  };
  field(h.FrameIndex, "NumCurrentLoadingImage");
  field(h.PositionLeft, "PositionLeft");
  field(h.PositionTop, "PositionTop");
  const int64_t delayAt = stream.Position();
  field(h.DelayBetweenImages, "DelayBetweenImages");
  field(h.DelayBetweenPassage, "DelayBetweenPassage");
  if (h.DelayBetweenImages < 1)
    check.Warn(delayAt, [&] { return what + " DelayBetweenImages " + Str(h.DelayBetweenImages) + " acts as 1"; });
  if (h.DelayBetweenPassage < 0)
    check.Warn(delayAt + 4, [&] { return what + " DelayBetweenPassage " + Str(h.DelayBetweenPassage) + " acts as 0"; });
  // Older streams lack the Visible field.
  char visible[kVisibleTagSize] = {};
  const int64_t got = stream.Read(visible, sizeof visible);
  if (got == static_cast<int64_t>(sizeof visible) && std::memcmp(visible, tags::kVisible, sizeof visible) == 0) {
    h.Visible = check.Bool(stream, [&] { return what + " Visible"; });
  } else {
    stream.Seek(-got, TSeekOrigin::soCurrent);
  }
  ++w.FieldsRead;
  w.FramesBlockOffset = stream.Position();
  w.FramesBlockLength = check.Field<int64_t>(stream, [&] { return what + " frames block length"; });
  w.HeaderRead = true;
}

}  // namespace

std::string ShownTag(std::span<const uint8_t> bytes) {
  std::string s;
  for (uint8_t b : bytes) s += (b >= 0x20 && b < 0x7F) ? static_cast<char>(b) : '.';
  return s;
}

std::string HexBytes(std::span<const uint8_t> bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string hex;
  for (uint8_t b : bytes) {
    if (!hex.empty()) hex += ' ';
    hex += kHex[b >> 4];
    hex += kHex[b & 0xF];
  }
  return hex;
}

// ---- icon set ----

void ReadIconSetTag(TStream& stream) {
  TCheck strict;
  ReadTag<kIconSetTagSize>(stream, strict, tags::kIconSet, "Icons", {});
}

void ReadIconSetEntries(TStream& stream, TIconSet& into) {
  // The pictures of one read share one decoding budget.
  TDecodeAccount account;
  TCheck strict;
  IconSetEntries(stream, strict, {}, [&](TMemoryStream& bytes, int64_t, int64_t) {
    // An empty buffer decodes to an image without a picture: the same result the
    // writer's failed encode stood for.
    into.Pictures.push_back(DecodeImage(bytes));
  });
}

void WalkIconSet(std::span<const uint8_t> bytes, int64_t base, const std::string& what, bool embedded,
                 TProblemSink& problems, const TPictureHook& picture) {
  TMemoryStream stream;
  stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  stream.SetPosition(0);
  TCheck check(problems, base);
  ReadTag<kIconSetTagSize>(stream, check, tags::kIconSet, "Icons", what,
                           embedded ? "; the embedded reader ignores the block" : "");
  IconSetEntries(stream, check, what, [&](TMemoryStream& entry, int64_t at, int64_t index) {
    picture(entry.Bytes(), base + at, what + " picture " + Str(index));
  });
}

void WriteIconSet(TStream& stream, std::span<const std::unique_ptr<TGPImage>> pictures, const TGUID& encoder) {
  stream.WriteBuffer(tags::kIconSet, kIconSetTagSize);
  TMemoryStream buffer;
  for (const std::unique_ptr<TGPImage>& picture : pictures) {
    buffer.Clear();
    TFixedStreamAdapter adapter(buffer);
    if (picture->Save(adapter, encoder) != TStatus::Ok) buffer.Clear();
    stream.Seek(0, TSeekOrigin::soEnd);
    stream.WriteLE<int64_t>(buffer.Size());
    stream.WriteBuffer(buffer.Memory(), buffer.Size());
  }
}

// ---- animation stream ----

void ReadAnimationTag(TStream& stream) {
  TCheck strict;
  ReadTag<kAnimationTagSize>(stream, strict, tags::kAnimation, "Animation", {});
}

void ReadAnimationBody(TStream& stream, TAnimation& into, const TReadOptions& options) {
  TCheck strict;
  // The whole header is read before into changes: a stream that ends inside it
  // raises EReadError and leaves into as it was.
  TAnimationWalk w;
  AnimationHeader(stream, strict, {}, w);
  w.Header.Frames = std::move(into.Frames);
  w.Header.HeaderRead = true;
  into = std::move(w.Header);

  const int64_t blockAt = w.FramesBlockOffset;
  const int64_t blockLength = w.FramesBlockLength;
  CheckBlock(stream, strict, blockLength, blockAt, "the frames block", {});
  if (blockLength == 0) return;
  TMemoryStream block;
  block.CopyFrom(stream, blockLength);
  block.SetPosition(0);
  const std::string where = "the frames block at offset " + std::to_string(blockAt + 8);
  TReadContext context(where);
  try {
    try {
      ReadIconSetTag(block);
    } catch (const EUnknownFormat& e) {
      if (options.OnSkipped) options.OnSkipped(e);
      return;
    }
    ReadIconSetEntries(block, into.Frames);
  } catch (Exception& e) {
    e.AddContext(where);
    throw;
  }
}

void WalkAnimation(std::span<const uint8_t> bytes, int64_t base, const std::string& what, TProblemSink& problems,
                   TAnimationWalk& into, const std::function<void()>& begin, const TPictureHook& frame) {
  TMemoryStream stream;
  stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  stream.SetPosition(0);
  TCheck check(problems, base);
  ReadTag<kAnimationTagSize>(stream, check, tags::kAnimation, "Animation", what);
  AnimationHeader(stream, check, what, into);
  const int64_t at = into.FramesBlockOffset;
  const int64_t length = into.FramesBlockLength;
  CheckBlock(stream, check, length, at, "the frames block", [&] { return what + " frames block length"; });
  const int64_t blockAt = stream.Position();
  stream.Seek(length, TSeekOrigin::soCurrent);
  if (stream.Remaining() > 0)
    check.Warn(stream.Position(),
               [&] { return Str(stream.Remaining()) + " bytes after the frames block of " + what + " are ignored"; });
  into.FramesBlockOffset = base + blockAt;
  if (length == 0) {
    check.Warn(at, [&] { return what + " has an empty frames block: no frames"; });
    begin();
    return;
  }
  begin();
  int64_t frames = 0;
  try {
    WalkIconSet(bytes.subspan(static_cast<size_t>(blockAt), static_cast<size_t>(length)), base + blockAt,
                what + " frames block", true, problems,
                [&](std::span<const uint8_t> picture, int64_t offset, const std::string& name) {
                  ++frames;
                  frame(picture, offset, name);
                });
  } catch (const TStop&) {
  }
  if (frames == 0) check.Warn(at, [&] { return what + " has no frames"; });
}

// The frames block follows the header at stream's end; the frames come already
// written as an icon set.
void WriteAnimation(TStream& stream, const TAnimation& header, std::span<const uint8_t> framesBlock) {
  stream.WriteBuffer(tags::kAnimation, kAnimationTagSize);
  stream.WriteLE<int32_t>(header.FrameIndex);
  stream.WriteLE<int32_t>(header.PositionLeft);
  stream.WriteLE<int32_t>(header.PositionTop);
  stream.WriteLE<int32_t>(header.DelayBetweenImages);
  stream.WriteLE<int32_t>(header.DelayBetweenPassage);
  stream.WriteBuffer(tags::kVisible, kVisibleTagSize);
  stream.WriteLE<uint8_t>(header.Visible.value_or(true) ? 1 : 0);
  stream.Seek(0, TSeekOrigin::soEnd);
  stream.WriteLE<int64_t>(static_cast<int64_t>(framesBlock.size()));
  stream.WriteBuffer(framesBlock.data(), static_cast<int64_t>(framesBlock.size()));
}

}  // namespace lvx::formats
