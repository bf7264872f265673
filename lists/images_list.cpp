#include "lists/images_list.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "formats/formats.h"
#include "platform/core/errors.h"
#include "platform/core/msgbox.h"
#include "platform/core/text.h"

namespace lvx {

TImagesList::TImagesList() {
  // Without a PNG encoder the identifier stays all zero and every encode fails,
  // which the writer records as an entry of length 0.
  GetEncoderClsid(u"image/png", FencoderClsid);
}

TImagesList::~TImagesList() = default;

std::unique_ptr<TImagesList> TImagesList::Create() { return std::unique_ptr<TImagesList>(new TImagesList()); }

std::unique_ptr<TImagesList> TImagesList::CreateFrom(const std::string& fileName) {
  auto list = Create();
  list->LoadFromFile(fileName);
  return list;
}

std::unique_ptr<TImagesList> TImagesList::CreateFrom(const std::string& resourceName,
                                                     const TResourceType& resourceType) {
  auto list = Create();
  list->LoadFromResource(resourceName, resourceType);
  return list;
}

std::unique_ptr<TImagesList> TImagesList::CreateFrom(TStream& stream) {
  auto list = Create();
  list->LoadFromStream(stream);
  return list;
}

int32_t TImagesList::Add(std::unique_ptr<TGPImage> value) {
  if (!value) return -1;
  TLock lock(FCS);
  FItems.push_back(std::move(value));
  UpdateCount();
  return static_cast<int32_t>(FItems.size()) - 1;
}

int32_t TImagesList::AddFromFile(const std::string& fileName) {
  std::unique_ptr<TGPImage> image = TGPImage::FromFile(fileName);
  return Add(std::move(image));
}

int32_t TImagesList::AddFromStream(TStream& stream) {
  std::unique_ptr<TGPImage> image = DecodeImage(stream);
  return Add(std::move(image));
}

TGPImage* TImagesList::Images(int32_t index) const {
  TLock lock(FCS);
  if (index < 0 || index >= static_cast<int32_t>(FItems.size())) throw EListError(index);
  return FItems[static_cast<size_t>(index)].get();
}

void TImagesList::Clear() {
  TLock lock(FCS);
  FItems.clear();
  UpdateCount();
}

void TImagesList::Delete(int32_t index) { Extract(index); }

void TImagesList::Insert(int32_t index, std::unique_ptr<TGPImage> value) {
  TLock lock(FCS);
  if (index < 0 || index > static_cast<int32_t>(FItems.size())) throw EListError(index);
  if (!value) return;
  FItems.insert(FItems.begin() + index, std::move(value));
  UpdateCount();
}

std::unique_ptr<TGPImage> TImagesList::Extract(int32_t index) {
  TLock lock(FCS);
  if (index < 0 || index >= static_cast<int32_t>(FItems.size())) throw EListError(index);
  std::unique_ptr<TGPImage> image = std::move(FItems[static_cast<size_t>(index)]);
  FItems.erase(FItems.begin() + index);
  UpdateCount();
  return image;
}

int32_t TImagesList::IndexOf(const TGPImage* image) const {
  TLock lock(FCS);
  for (size_t i = 0; i < FItems.size(); ++i) {
    if (FItems[i].get() == image) return static_cast<int32_t>(i);
  }
  return -1;
}

std::unique_lock<TCriticalSection> TImagesList::LockList() const { return std::unique_lock<TCriticalSection>(FCS); }

void TImagesList::LoadFromFile(const std::string& fileName) {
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

void TImagesList::LoadFromResource(const std::string& resourceName, const TResourceType& resourceType) {
  TResourceStream resource(resourceName, resourceType);
  LoadFromStream(resource);
}

void TImagesList::AppendAll(std::vector<std::unique_ptr<TGPImage>>& images) {
  TLock lock(FCS);
  // Room for exactly the new images would make every later append move the
  // whole list again: many small loads into one list (a file of many icon
  // sections) would take quadratic time. Growing by at least half keeps the
  // moves linear in the images held.
  const size_t needed = FItems.size() + images.size();
  if (needed > FItems.capacity()) FItems.reserve(std::max(needed, FItems.capacity() + FItems.capacity() / 2));
  for (auto& image : images) {
    if (image) FItems.push_back(std::move(image));
  }
  UpdateCount();
}

void TImagesList::LoadFromStream(TStream& stream) {
  // The stream is the caller's, so the tag and the entries are read without FCS
  // and the list changes only in AppendAll. Neither the message box, which may be
  // a modal dialog, nor the decoding keeps a drawing thread waiting on this list.
  try {
    formats::ReadIconSetTag(stream);
  } catch (const EUnknownFormat& e) {
    MessageBox(Utf8ToUtf16(e.what()), u"Error", MB_OK | MB_ICONWARNING);
    return;
  }
  formats::TIconSet set;
  try {
    formats::ReadIconSetEntries(stream, set);
  } catch (...) {
    AppendAll(set.Pictures);
    throw;
  }
  AppendAll(set.Pictures);
}

void TImagesList::SaveToFile(const std::string& fileName) const {
  TLock lock(FCS);
  if (FItems.empty()) return;
  ReplaceFile(fileName, [this](TStream& file) { SaveToStream(file); });
}

void TImagesList::SaveToStream(TStream& stream) const {
  TLock lock(FCS);
  formats::WriteIconSet(stream, FItems, FencoderClsid);
}

}  // namespace lvx
