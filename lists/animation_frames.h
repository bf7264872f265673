#pragma once
// TAnimationFrames: an image list that plays as a frame animation on the splash,
// and its file form, the animation stream.
//
// Animation stream (little-endian):
//   12 bytes "LVXAnimation"
//    4 bytes NumCurrentLoadingImage at the time of writing (ignored by readers)
//    4 bytes PositionLeft, 4 bytes PositionTop
//    4 bytes DelayBetweenImages, 4 bytes DelayBetweenPassage
//    7 bytes "Visible" and 1 byte Visible (optional when reading)
//    8 bytes signed length N of the frames block
//    N bytes the frames as an icon-set stream (see images_list.h)
// Readers treat the input as hostile: a stream that ends before the block length
// is read, or before N bytes follow it, and a negative N, raise EReadError before
// anything is allocated for the block; no frames are added then. A block of 0
// bytes holds no frames.
//
// Timing: delays count composed frames. Each frame but the last stays
// max(D, 1) frames, the last one max(P, 0) + 1, then frame 0 follows; the very
// first frame after creation or Assign shows once. The frame index always stays
// within 0..Count()-1 (0 when there are no frames): a one-frame animation stays
// on frame 0, and an index set at or past the end returns to 0 at the next step.
//
// Threads and locks: FACS (re-entrant) serialises CalculateDelay with loading,
// saving and adding. Lock order: the splash lock, then FACS, then the list lock
// FCS; nothing takes them in another order. The six properties take no lock and
// are atomic, so any thread may read or write them.
//
// The operations named like those of TImagesList hide them rather than override
// them: through a TImagesList reference, LoadFromStream and its kin read and
// write icon-set streams (the frames alone), as LoadFromResource always does.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "lists/images_list.h"

namespace lvx {

class TAnimationFrames : public TImagesList {
 public:
  // An empty animation: delays 1 and 0, frame 0, position 0,0, visible.
  static std::unique_ptr<TAnimationFrames> Create();
  // Create, then LoadFromFile (an animation stream).
  static std::unique_ptr<TAnimationFrames> CreateFrom(const std::string& fileName);
  // Create, then reads the named resource of this program as an animation stream.
  static std::unique_ptr<TAnimationFrames> CreateFrom(const std::string& resourceName,
                                                      const TResourceType& resourceType);
  // Create, then LoadFromStream from the stream's current position.
  static std::unique_ptr<TAnimationFrames> CreateFrom(TStream& stream);

  ~TAnimationFrames() override;

  // Appends a frame, which the animation owns from now on; returns its index
  // (-1 for a null frame). Takes FACS, then FCS.
  int32_t Add(std::unique_ptr<TGPImage> value);
  // Copies the position, delays, frame index, visibility and essential mark of value and appends
  // clones of its frames behind the frames this animation already holds. The
  // countdowns and the rest flag stay this animation's own. value is not
  // changed. Takes FACS, then FCS, then value's FCS (a different object's list
  // lock, taken last); assigning an animation to itself does nothing.
  void Assign(const TAnimationFrames& value);
  // One step of the timing, called once per composed frame right after the
  // current frame was drawn. Takes FACS.
  void CalculateDelay();
  // The frame to draw now, or null when there is none. The pointer stays valid
  // while the caller holds LockAnimation() and LockList(), in that order.
  TGPImage* CurrentFrame() const;
  // Holds FACS for the guard's life: the frame index then changes only on this
  // thread. Take it before LockList(), never after.
  [[nodiscard]] std::unique_lock<TCriticalSection> LockAnimation() const;

  // Raises EFileNotFound "File %s not found" when no such file exists; otherwise
  // reads it as an animation stream. Takes FACS.
  void LoadFromFile(const std::string& fileName);
  // Reads an animation stream from stream's position. A wrong tag, or fewer than
  // 12 bytes, shows the message box "Unknown format.\r\nStream: Animation" and
  // returns normally with nothing changed. Otherwise the position, delays and
  // visibility are taken over and the frames appended after those already held;
  // the frame index and countdowns are left alone. A frames block that is not an
  // icon-set stream shows the "Icons" box instead and adds no frames. Takes FACS,
  // and FCS to append.
  void LoadFromStream(TStream& stream);
  // With no frames does nothing; otherwise replaces fileName as
  // TImagesList::SaveToFile does, with an animation stream. Takes FACS.
  void SaveToFile(const std::string& fileName) const;
  // Writes the header at stream's position and the frames block at its end.
  // Takes FACS, then FCS.
  void SaveToStream(TStream& stream) const;

  // Where the frames' top-left corner lies on the splash, in pixels.
  int32_t PositionLeft() const { return FPositionLeft.load(std::memory_order_relaxed); }
  void SetPositionLeft(int32_t value) { FPositionLeft.store(value, std::memory_order_relaxed); }
  int32_t PositionTop() const { return FPositionTop.load(std::memory_order_relaxed); }
  void SetPositionTop(int32_t value) { FPositionTop.store(value, std::memory_order_relaxed); }
  // How many composed frames each frame but the last stays (below 1 acts as 1).
  int32_t DelayBetweenImages() const { return FDelayBetweenImages.load(std::memory_order_relaxed); }
  void SetDelayBetweenImages(int32_t value) { FDelayBetweenImages.store(value, std::memory_order_relaxed); }
  // How many composed frames the last frame stays beyond its first (below 0 acts as 0).
  int32_t DelayBetweenPassage() const { return FDelayBetweenPassage.load(std::memory_order_relaxed); }
  void SetDelayBetweenPassage(int32_t value) { FDelayBetweenPassage.store(value, std::memory_order_relaxed); }
  // The index of the frame drawn next. Any value may be stored; one outside the
  // frames draws nothing and returns to 0 at the next step.
  int32_t NumCurrentLoadingImage() const { return FNumCurrentLoadingImage.load(std::memory_order_relaxed); }
  void SetNumCurrentLoadingImage(int32_t value) { FNumCurrentLoadingImage.store(value, std::memory_order_relaxed); }
  // The animation is drawn and advanced only while visible.
  bool Visible() const { return FVisible.load(std::memory_order_relaxed); }
  void SetVisible(bool value) { FVisible.store(value, std::memory_order_relaxed); }
  // Whether the animation carries meaning (a progress indicator, not a
  // decoration): it keeps moving when the splash reduces motion, where
  // others hold the frame they show. Set by the host at run time; not part
  // of the animation stream, so a file's animations are never essential.
  bool Essential() const { return FEssential.load(std::memory_order_relaxed); }
  void SetEssential(bool value) { FEssential.store(value, std::memory_order_relaxed); }

 protected:
  TAnimationFrames();

 private:
  mutable TCriticalSection FACS;
  // Guarded by FACS.
  int32_t FCurrentDelayBetweenImages = 0;
  int32_t FCurrentDelayBetweenPassage = 0;
  bool FFWaitDelayPassage = false;
  // Properties: atomic, so readers on other threads never race with writers.
  std::atomic<int32_t> FDelayBetweenImages{1};
  std::atomic<int32_t> FDelayBetweenPassage{0};
  std::atomic<int32_t> FNumCurrentLoadingImage{0};
  std::atomic<int32_t> FPositionLeft{0};
  std::atomic<int32_t> FPositionTop{0};
  std::atomic<bool> FVisible{true};
  std::atomic<bool> FEssential{false};
};

}  // namespace lvx
