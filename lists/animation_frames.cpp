#include "lists/animation_frames.h"

#include <cstring>
#include <utility>
#include <vector>

#include "formats/tags.h"
#include "platform/core/errors.h"
#include "platform/core/msgbox.h"
#include "platform/core/text.h"

namespace lvx {

namespace {

constexpr const char* kAnimationTag = tags::kAnimation;
constexpr size_t kAnimationTagSize = tags::TagSize(tags::kAnimation);
constexpr const char* kVisibleTag = tags::kVisible;
constexpr size_t kVisibleTagSize = tags::TagSize(tags::kVisible);

}  // namespace

TAnimationFrames::TAnimationFrames() = default;

TAnimationFrames::~TAnimationFrames() = default;

std::unique_ptr<TAnimationFrames> TAnimationFrames::Create() {
  return std::unique_ptr<TAnimationFrames>(new TAnimationFrames());
}

std::unique_ptr<TAnimationFrames> TAnimationFrames::CreateFrom(const std::string& fileName) {
  auto animation = Create();
  animation->LoadFromFile(fileName);
  return animation;
}

std::unique_ptr<TAnimationFrames> TAnimationFrames::CreateFrom(const std::string& resourceName,
                                                               const TResourceType& resourceType) {
  auto animation = Create();
  TResourceStream resource(resourceName, resourceType);
  animation->LoadFromStream(resource);
  return animation;
}

std::unique_ptr<TAnimationFrames> TAnimationFrames::CreateFrom(TStream& stream) {
  auto animation = Create();
  animation->LoadFromStream(stream);
  return animation;
}

int32_t TAnimationFrames::Add(std::unique_ptr<TGPImage> value) {
  TLock lock(FACS);
  return TImagesList::Add(std::move(value));
}

void TAnimationFrames::Assign(const TAnimationFrames& value) {
  if (&value == this) return;
  TLock lock(FACS);
  SetPositionLeft(value.PositionLeft());
  SetPositionTop(value.PositionTop());
  SetDelayBetweenImages(value.DelayBetweenImages());
  SetDelayBetweenPassage(value.DelayBetweenPassage());
  SetNumCurrentLoadingImage(value.NumCurrentLoadingImage());
  SetVisible(value.Visible());
  // The clones are made under value's list lock alone and appended under ours
  // alone: holding two list locks at once could deadlock against an Assign the
  // other way round.
  std::vector<std::unique_ptr<TGPImage>> clones;
  {
    auto source = value.LockList();
    const int32_t count = value.Count();
    clones.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) clones.push_back(value.Images(i)->Clone());
  }
  auto frames = LockList();
  for (auto& clone : clones) TImagesList::Add(std::move(clone));
}

void TAnimationFrames::CalculateDelay() {
  TLock lock(FACS);
  const int32_t count = Count();
  int32_t index = NumCurrentLoadingImage();
  // An index that no longer names a frame (set from outside, or frames removed)
  // starts over at frame 0, shown for a full delay.
  if (index < 0 || index >= count) {
    SetNumCurrentLoadingImage(0);
    FFWaitDelayPassage = false;
    FCurrentDelayBetweenImages = DelayBetweenImages();
    return;
  }
  // The countdowns are compared before they are decremented, so a delay near
  // the bottom of the range (from a hostile file) counts as the shortest
  // instead of overflowing into a rest of two billion frames.
  if (!FFWaitDelayPassage) {
    if (FCurrentDelayBetweenImages > 1) {
      --FCurrentDelayBetweenImages;
    } else {
      FCurrentDelayBetweenImages = DelayBetweenImages();
      ++index;
      // Only a one-frame animation, or an index set to the last frame from
      // outside, steps past the end here; the normal cycle rests on the last
      // frame and returns from there.
      if (index >= count) index = 0;
      SetNumCurrentLoadingImage(index);
      FFWaitDelayPassage = index == count - 1;
      FCurrentDelayBetweenPassage = DelayBetweenPassage();
    }
  } else if (FCurrentDelayBetweenPassage > 0) {
    --FCurrentDelayBetweenPassage;
  } else {
    // The image countdown was left alone while resting, so frame 0 stays a full delay.
    SetNumCurrentLoadingImage(0);
    FFWaitDelayPassage = false;
  }
}

TGPImage* TAnimationFrames::CurrentFrame() const {
  TLock animation(FACS);
  auto frames = LockList();
  const int32_t index = NumCurrentLoadingImage();
  if (index < 0 || index >= Count()) return nullptr;
  return Images(index);
}

std::unique_lock<TCriticalSection> TAnimationFrames::LockAnimation() const {
  return std::unique_lock<TCriticalSection>(FACS);
}

void TAnimationFrames::LoadFromFile(const std::string& fileName) {
  TLock lock(FACS);
  if (!FileExists(fileName)) throw EFileNotFound(fileName);
  TReadContext context(fileName);
  try {
    TFileStream file(fileName, TFileMode::fmOpenRead);
    LoadFromStream(file);
  } catch (Exception& e) {
    e.AddContext(fileName);
    throw;
  }
}

void TAnimationFrames::LoadFromStream(TStream& stream) {
  // The tag is checked before FACS is taken, so the message box never holds it.
  char tag[kAnimationTagSize] = {};
  if (stream.Read(tag, sizeof tag) != static_cast<int64_t>(sizeof tag) ||
      std::memcmp(tag, kAnimationTag, sizeof tag) != 0) {
    MessageBox(Utf8ToUtf16(Msg::UnknownFormat("Animation")), u"Error", MB_OK | MB_ICONWARNING);
    return;
  }

  TLock lock(FACS);
  // The whole header is read before any field changes: a stream that ends inside
  // it raises EReadError and leaves the animation as it was.
  stream.ReadLE<int32_t>();  // the writer's frame index, not restored
  const auto left = stream.ReadLE<int32_t>();
  const auto top = stream.ReadLE<int32_t>();
  const auto delayImages = stream.ReadLE<int32_t>();
  const auto delayPassage = stream.ReadLE<int32_t>();
  bool visible = Visible();
  char field[kVisibleTagSize] = {};
  const int64_t got = stream.Read(field, sizeof field);
  if (got == static_cast<int64_t>(sizeof field) && std::memcmp(field, kVisibleTag, sizeof field) == 0) {
    visible = stream.ReadLE<uint8_t>() != 0;
  } else {
    stream.Seek(-got, TSeekOrigin::soCurrent);
  }
  const int64_t blockAt = stream.Position();
  const auto blockLength = stream.ReadLE<int64_t>();

  SetPositionLeft(left);
  SetPositionTop(top);
  SetDelayBetweenImages(delayImages);
  SetDelayBetweenPassage(delayPassage);
  SetVisible(visible);

  // Checked before anything is allocated, so a hostile length costs nothing.
  if (blockLength < 0 || blockLength > stream.Remaining())
    throw EReadError("the frames block of " + std::to_string(blockLength) + " bytes at offset " +
                     std::to_string(blockAt) +
                     (blockLength < 0 ? " has a negative length"
                                      : " runs past the end (" + std::to_string(stream.Remaining()) + " bytes left)"));
  if (blockLength == 0) return;
  TMemoryStream block;
  block.CopyFrom(stream, blockLength);
  block.SetPosition(0);
  const std::string where = "the frames block at offset " + std::to_string(blockAt + 8);
  TReadContext context(where);
  try {
    TImagesList::LoadFromStream(block);
  } catch (Exception& e) {
    e.AddContext(where);
    throw;
  }
}

void TAnimationFrames::SaveToFile(const std::string& fileName) const {
  TLock lock(FACS);
  if (Count() == 0) return;
  ReplaceFile(fileName, [this](TStream& file) { SaveToStream(file); });
}

void TAnimationFrames::SaveToStream(TStream& stream) const {
  TLock lock(FACS);
  stream.WriteBuffer(kAnimationTag, kAnimationTagSize);
  stream.WriteLE<int32_t>(NumCurrentLoadingImage());
  stream.WriteLE<int32_t>(PositionLeft());
  stream.WriteLE<int32_t>(PositionTop());
  stream.WriteLE<int32_t>(DelayBetweenImages());
  stream.WriteLE<int32_t>(DelayBetweenPassage());
  stream.WriteBuffer(kVisibleTag, kVisibleTagSize);
  stream.WriteLE<uint8_t>(Visible() ? 1 : 0);
  TMemoryStream block;
  TImagesList::SaveToStream(block);
  stream.Seek(0, TSeekOrigin::soEnd);
  stream.WriteLE<int64_t>(block.Size());
  stream.WriteBuffer(block.Memory(), block.Size());
}

}  // namespace lvx
