#pragma once
// TImagesList: an owning, thread-safe list of decoded images, and its file form,
// the icon-set stream.
//
// Icon-set stream (little-endian, no header beyond the tag, no entry count):
//   8 bytes  "LVXIcons"
//   then, up to the end of the stream, entries of
//   8 bytes  signed length L
//   L bytes  the image encoded as PNG
// The end of the entries is the end of the stream, so an icon-set stream is
// always the last thing in whatever holds it; enclosing formats copy it out into
// a stream of its own before reading it.
//
// Readers treat the input as hostile: an entry length of 0 reads as an image that
// failed to decode (what the writer stores for an image that failed to encode); a
// negative length or one larger than what is left of the stream raises EReadError
// before anything is allocated for it, and the images read before it stay. A
// reader never allocates more than the bytes left in its stream plus a constant.
//
// Threads and locks: any thread may use a list. Every operation other than the
// factories, the destructor and Count() takes the list lock FCS (re-entrant) and
// releases it on every exit. When an owner also locks, the owner's lock comes
// first: the splash lock, then an animation's FACS, then FCS; never the reverse.
// Images() returns a pointer the list keeps owning; it stays valid until the
// image leaves the list, so a caller that may race with Delete/Clear/Extract on
// another thread holds LockList() while it uses the pointer.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/guid.h"
#include "platform/core/resources.h"
#include "platform/core/stream.h"
#include "platform/core/sync.h"
#include "platform/graphics/graphics.h"

namespace lvx {

class TImagesList {
 public:
  // An empty list; looks up the PNG encoder once.
  static std::unique_ptr<TImagesList> Create();
  // Create, then LoadFromFile (raises what LoadFromFile raises; nothing leaks).
  static std::unique_ptr<TImagesList> CreateFrom(const std::string& fileName);
  // Create, then LoadFromResource.
  static std::unique_ptr<TImagesList> CreateFrom(const std::string& resourceName, const TResourceType& resourceType);
  // Create, then LoadFromStream from the stream's current position.
  static std::unique_ptr<TImagesList> CreateFrom(TStream& stream);

  virtual ~TImagesList();
  TImagesList(const TImagesList&) = delete;
  TImagesList& operator=(const TImagesList&) = delete;

  // The number of images. Takes no lock: any thread may read it as a hint.
  int32_t Count() const { return FCount.load(std::memory_order_acquire); }

  // Appends value, which the list owns from now on; returns its index. A null
  // value adds nothing and returns -1. Takes FCS.
  int32_t Add(std::unique_ptr<TGPImage> value);
  // Decodes the named file and appends the image, also when the file is missing
  // or does not decode (the image then has no picture and draws nothing).
  // Returns its index. Takes FCS for the append only.
  int32_t AddFromFile(const std::string& fileName);
  // Decodes the whole of stream (from its beginning, whatever its position) and
  // appends the image; returns its index. The caller keeps the stream. Takes FCS
  // for the append only.
  int32_t AddFromStream(TStream& stream);
  // The image at index; the list keeps it. Outside 0..Count()-1 raises EListError
  // "List index out of bounds (%d)". Takes FCS.
  TGPImage* Images(int32_t index) const;

  // Frees every image. Takes FCS.
  void Clear();
  // Frees the image at index; those behind it move down. Raises EListError for an
  // index outside the list. Takes FCS.
  void Delete(int32_t index);
  // Inserts value at index (0..Count()), taking ownership. Raises EListError for
  // an index outside that range; value is freed then. Takes FCS.
  void Insert(int32_t index, std::unique_ptr<TGPImage> value);
  // Removes the image at index without freeing it and hands it to the caller.
  // Raises EListError for an index outside the list. Takes FCS.
  std::unique_ptr<TGPImage> Extract(int32_t index);
  // The index of image in the list, or -1. Takes FCS.
  int32_t IndexOf(const TGPImage* image) const;

  // Holds FCS for the guard's life, so pointers from Images() stay valid while
  // other threads use the list. Take it after any owner's lock, never before.
  [[nodiscard]] std::unique_lock<TCriticalSection> LockList() const;

  // Raises EFileNotFound "File %s not found" when no such file exists; otherwise
  // reads the file as an icon-set stream (opened read-only, unshared). Takes FCS
  // to append, as LoadFromStream does.
  void LoadFromFile(const std::string& fileName);
  // Reads the named resource of this program as an icon-set stream; a missing
  // resource raises EResNotFound. Takes FCS to append, as LoadFromStream does.
  void LoadFromResource(const std::string& resourceName, const TResourceType& resourceType);
  // Reads an icon-set stream from stream's position to its end and appends its
  // images in order. A wrong tag, or fewer than 8 bytes, shows the message box
  // "Unknown format.\r\nStream: Icons" ("Error", OK, warning icon) and returns
  // normally with the list unchanged; the box is shown without FCS held. A broken
  // entry raises EReadError, keeping the images read before it. The images are
  // decoded without FCS held and appended under it in one step, so a reader on
  // another thread is never kept waiting for the decoding, and two loads never
  // interleave their images. Takes FCS to append.
  void LoadFromStream(TStream& stream);
  // With no images does nothing: no file is made and an existing one is left
  // alone. Otherwise writes the icon-set stream to a new file beside fileName and
  // renames it over fileName once complete, so a failed save leaves any earlier
  // file as it was. Raises EFCreateError when the file cannot be made or another
  // Lumivex stream holds it. Takes FCS.
  void SaveToFile(const std::string& fileName) const;
  // Writes the icon-set stream: the tag at stream's position, then each entry
  // appended at stream's end. An image that fails to encode is written as a
  // length of 0. Takes FCS.
  void SaveToStream(TStream& stream) const;

 protected:
  TImagesList();
  // Appends every image under FCS in one step.
  void AppendAll(std::vector<std::unique_ptr<TGPImage>>& images);

 private:
  void UpdateCount() { FCount.store(static_cast<int32_t>(FItems.size()), std::memory_order_release); }

  mutable TCriticalSection FCS;
  TGUID FencoderClsid{};
  std::vector<std::unique_ptr<TGPImage>> FItems;
  // Mirrors FItems.size(), written under FCS, so Count() needs no lock.
  std::atomic<int32_t> FCount{0};
};

}  // namespace lvx
