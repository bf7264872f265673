#pragma once
// Records what a user would have seen of a window on the headless display: every
// layered update of that window (its picture with the opacity applied, over a
// backdrop colour, as the display itself blends them) becomes a frame of an
// animated PNG whose delays come from the clock times of the updates, so a recording made on the virtual clock plays at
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
  // Composes area of the picture over the backdrop into the canvas and
  // returns the bounding box of the pixels that changed (empty if none).
  TRect ComposeArea(const TRect& area, const TLayeredSource& picture, uint8_t opacity);

  // Frames are compressed as they arrive, so a long recording stays small;
  // each holds only the area that differs from the frame before.
  struct TFrame {
    std::vector<uint8_t> idat;  // the zlib stream of the area's pixels
    TRect area;
    uint64_t time = 0;
  };
  uint32_t FBackdrop;
  HWND FWindow;
  mutable std::mutex FLock;
  std::vector<TFrame> FFrames;
  std::vector<uint8_t> FCanvas;  // the last frame as shown, R, G, B per pixel
  bool FCanvasKnown = false;     // the canvas is the picture of the last push
  uint8_t FCanvasOpacity = 0;
  std::vector<uint8_t> FPixels;  // the area of the frame being added
  std::vector<uint8_t> FLast;    // the still, as the canvas
  int32_t FLastOpacity = -1;
  int32_t FWidth = 0, FHeight = 0;
  bool FAttached = false;
};

// The zlib level and the filters the recorder encodes frames with.
inline constexpr int kApngLevel = 2;
inline constexpr int kApngFilters = 32 | 128;  // Up and Paeth

// One frame of an animated PNG: the zlib stream of an area's pixels (made by
// EncodeApngFrame), where the area lies on the canvas, and how long it shows.
struct TApngFrame {
  const std::vector<uint8_t>* idat = nullptr;
  int32_t x = 0, y = 0, width = 0, height = 0;
  uint32_t delayMs = 0;
};

// Compresses opaque pixels (R, G, B, rows width * 3 bytes apart) into the zlib
// stream of one APNG frame.
bool EncodeApngFrame(const std::vector<uint8_t>& rgb, int32_t width, int32_t height, std::vector<uint8_t>& idat);
// Writes frames as an opaque animated PNG of the given canvas size; each frame
// replaces its area and stays. The first frame must cover the canvas. False on
// failure.
bool WriteApngFile(const std::string& path, const std::vector<TApngFrame>& frames, int32_t width, int32_t height);

}  // namespace lvx
