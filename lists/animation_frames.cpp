#include "lists/animation_frames.h"

#include <cstring>
#include <utility>
#include <vector>

#include "formats/formats.h"
#include "platform/core/errors.h"
#include "platform/core/msgbox.h"
#include "platform/core/text.h"

namespace lvx {

namespace {

void ShowUnknownFormat(const EUnknownFormat& e) {
  MessageBox(Utf8ToUtf16(e.what()), u"Error", MB_OK | MB_ICONWARNING);
}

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
  SetEssential(value.Essential());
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
  try {
    formats::ReadAnimationTag(stream);
  } catch (const EUnknownFormat& e) {
    ShowUnknownFormat(e);
    return;
  }

  TLock lock(FACS);
  formats::TAnimation value;
  formats::TReadOptions options;
  options.OnSkipped = ShowUnknownFormat;
  auto apply = [&] {
    if (!value.HeaderRead) return;
    SetPositionLeft(value.PositionLeft);
    SetPositionTop(value.PositionTop);
    SetDelayBetweenImages(value.DelayBetweenImages);
    SetDelayBetweenPassage(value.DelayBetweenPassage);
    if (value.Visible) SetVisible(*value.Visible);
    AppendAll(value.Frames.Pictures);
  };
  // A stream that breaks after the header still hands over the header and the
  // frames read before the break.
  try {
    formats::ReadAnimationBody(stream, value, options);
  } catch (...) {
    apply();
    throw;
  }
  apply();
}

void TAnimationFrames::SaveToFile(const std::string& fileName) const {
  TLock lock(FACS);
  if (Count() == 0) return;
  ReplaceFile(fileName, [this](TStream& file) { SaveToStream(file); });
}

void TAnimationFrames::SaveToStream(TStream& stream) const {
  TLock lock(FACS);
  formats::TAnimation header;
  header.FrameIndex = NumCurrentLoadingImage();
  header.PositionLeft = PositionLeft();
  header.PositionTop = PositionTop();
  header.DelayBetweenImages = DelayBetweenImages();
  header.DelayBetweenPassage = DelayBetweenPassage();
  header.Visible = Visible();
  TMemoryStream block;
  TImagesList::SaveToStream(block);
  formats::WriteAnimation(stream, header, block.Bytes());
}

}  // namespace lvx
