// The icon set and the animation stream (layouts in formats.h).

#include <cstring>
#include <string>

#include "formats/formats.h"
#include "formats/tags.h"

namespace lvx::formats {

namespace {

constexpr size_t kIconSetTagSize = tags::TagSize(tags::kIconSet);
constexpr size_t kAnimationTagSize = tags::TagSize(tags::kAnimation);
constexpr size_t kVisibleTagSize = tags::TagSize(tags::kVisible);

// Reads a tag of N bytes; raises EUnknownFormat(kind) unless they are exactly tag.
template <size_t N>
void ReadTag(TStream& stream, const char* tag, const char* kind) {
  char got[N] = {};
  if (stream.Read(got, N) != static_cast<int64_t>(N) || std::memcmp(got, tag, N) != 0) throw EUnknownFormat(kind);
}

// A length of bytes that follow at offset at, checked against what is left
// before anything is allocated for it, so a hostile length costs nothing.
void CheckBlock(TStream& stream, int64_t length, const std::string& what, int64_t at) {
  if (length < 0 || length > stream.Remaining())
    throw EReadError(what + " of " + std::to_string(length) + " bytes at offset " + std::to_string(at) +
                     (length < 0 ? " has a negative length"
                                 : " runs past the end (" + std::to_string(stream.Remaining()) + " bytes left)"));
}

}  // namespace

void ReadIconSetTag(TStream& stream) { ReadTag<kIconSetTagSize>(stream, tags::kIconSet, "Icons"); }

void ReadIconSetEntries(TStream& stream, TIconSet& into) {
  // The pictures of one read share one decoding budget.
  TDecodeAccount account;
  TMemoryStream buffer;
  const int64_t size = stream.Size();
  while (stream.Position() < size) {
    const int64_t at = stream.Position();
    const auto length = stream.ReadLE<int64_t>();
    CheckBlock(stream, length, "an icon-set entry", at);
    buffer.Clear();
    buffer.CopyFrom(stream, length);
    // An empty buffer decodes to an image without a picture: the same result the
    // writer's failed encode stood for.
    into.Pictures.push_back(DecodeImage(buffer));
  }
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

void ReadAnimationTag(TStream& stream) { ReadTag<kAnimationTagSize>(stream, tags::kAnimation, "Animation"); }

void ReadAnimationBody(TStream& stream, TAnimation& into, const TReadOptions& options) {
  // The whole header is read before into changes: a stream that ends inside it
  // raises EReadError and leaves into as it was.
  TAnimation header;
  header.FrameIndex = stream.ReadLE<int32_t>();
  header.PositionLeft = stream.ReadLE<int32_t>();
  header.PositionTop = stream.ReadLE<int32_t>();
  header.DelayBetweenImages = stream.ReadLE<int32_t>();
  header.DelayBetweenPassage = stream.ReadLE<int32_t>();
  char field[kVisibleTagSize] = {};
  const int64_t got = stream.Read(field, sizeof field);
  if (got == static_cast<int64_t>(sizeof field) && std::memcmp(field, tags::kVisible, sizeof field) == 0) {
    header.Visible = stream.ReadLE<uint8_t>() != 0;
  } else {
    stream.Seek(-got, TSeekOrigin::soCurrent);
  }
  const int64_t blockAt = stream.Position();
  const auto blockLength = stream.ReadLE<int64_t>();
  header.Frames = std::move(into.Frames);
  header.HeaderRead = true;
  into = std::move(header);

  CheckBlock(stream, blockLength, "the frames block", blockAt);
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
