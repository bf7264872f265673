#pragma once
// Records what a user would have seen of a window on the headless display: every
// layered update of that window (its picture with the opacity applied, over a
// backdrop colour) becomes a frame of an animated PNG whose delays come from the
// clock times of the updates, so a recording made on the virtual clock plays at
// the real timing. The last frame shown at the highest opacity is kept as a still
// (a fade-out's faint last frames would make a poor picture).
//
// Threads: Attach/Detach on any thread; frames arrive on the pushing thread.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/window/headless.h"
#include "platform/window/window.h"

namespace lvx {

class TRecorder {
 public:
  // Records the first window that pushes a picture (or only `window` when given).
  explicit TRecorder(uint32_t backdropRgb = 0x202830, HWND window = nullptr);
  ~TRecorder();
  TRecorder(const TRecorder&) = delete;
  TRecorder& operator=(const TRecorder&) = delete;

  // Installs the headless push hook / removes it.
  void Attach();
  void Detach();

  // Feeds one update (what the push hook does); public for tools that drive it.
  void AddFrame(HWND window, const TLayeredSource& picture, uint8_t opacity, uint64_t timeMs);

  int32_t FrameCount() const;
  // Writes the animation (APNG) and the last frame (PNG). False on failure or when
  // there is no frame.
  bool WriteApng(const std::string& path) const;
  bool WriteLastFramePng(const std::string& path) const;

 private:
  // Frames are compressed as they arrive, so a long recording stays small.
  struct TFrame {
    std::vector<uint8_t> idat;  // the zlib stream of the frame's pixels
    uint64_t time = 0;
  };
  uint32_t FBackdrop;
  HWND FWindow;
  mutable std::mutex FLock;
  std::vector<TFrame> FFrames;
  std::vector<uint8_t> FPixels;  // the frame being added, straight RGBA, opaque
  std::vector<uint8_t> FLast;    // the still
  int32_t FLastOpacity = -1;
  int32_t FWidth = 0, FHeight = 0;
  bool FAttached = false;
};

// Compresses straight RGBA pixels into the zlib stream of one APNG frame.
bool EncodeApngFrame(const std::vector<uint8_t>& rgba, int32_t width, int32_t height, std::vector<uint8_t>& idat);
// Writes frames made by EncodeApngFrame (all of one size) as an animated PNG;
// delays in milliseconds, one per frame. False on failure.
bool WriteApngFile(const std::string& path, const std::vector<const std::vector<uint8_t>*>& frames, int32_t width,
                   int32_t height, const std::vector<uint32_t>& delaysMs);

}  // namespace lvx
