#pragma once
// Records what a user would have seen of a window on the headless display: every
// layered update of that window (its picture with the opacity applied, over a
// backdrop colour, as the display itself blends them) becomes a frame of an
// animated PNG whose delays come from the clock times of the updates, so a
// recording made on the virtual clock plays at the real timing. The last frame shown at the highest opacity is kept as
// a still (a fade-out's faint last frames would make a poor picture).
//
// Threads: Attach/Detach on any thread; frames arrive on the pushing thread.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/window/display.h"
#include "platform/window/headless.h"

namespace lvx {

class TFrameDeflate;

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
  // Composes area of the picture over the backdrop into the canvas, marks in
  // the patch each pixel that changed (opaque) or not (clear; with all, every
  // pixel counts as changed) and returns the bounding box of the changed
  // pixels (empty if none).
  TRect ComposeArea(const TRect& area, const TLayeredSource& picture, uint8_t opacity, bool all);

  // Frames are compressed as they arrive, so a long recording stays small;
  // each holds only the area that differs from the frame before, and in it
  // only the pixels that changed (the others clear, blended over the canvas).
  struct TFrame {
    std::vector<uint8_t> idat;  // the zlib stream of the area's pixels
    TRect area;
    uint64_t time = 0;
    bool over = false;  // blended over the canvas (else it replaces its area)
  };
  uint32_t FBackdrop;
  HWND FWindow;
  mutable std::mutex FLock;
  std::vector<TFrame> FFrames;
  std::vector<uint8_t> FCanvas;  // the last frame as shown, R, G, B, 255 per pixel
  bool FCanvasKnown = false;     // the canvas is the picture of the last push
  uint8_t FCanvasOpacity = 0;
  std::vector<uint8_t> FSource;             // the picture's pixels the canvas shows, premultiplied BGRA
  std::vector<uint8_t> FPatch;              // the changes of the frame being added, RGBA, canvas size
  std::vector<uint8_t> FShown;              // a row of blended pixels, RGBA
  std::unique_ptr<TFrameDeflate> FDeflate;  // compresses each frame as it arrives
  std::vector<uint8_t> FLast;               // the still, as the canvas, unless it is the canvas
  bool FLastIsCanvas = false;
  int32_t FLastOpacity = -1;
  int32_t FWidth = 0, FHeight = 0;
  bool FAttached = false;
};

// One frame of an animated PNG: the zlib stream of an area's pixels (made by
// EncodeApngFrame), where the area lies on the canvas, and how long it shows.
struct TApngFrame {
  const std::vector<uint8_t>* idat = nullptr;
  int32_t x = 0, y = 0, width = 0, height = 0;
  uint32_t delayMs = 0;
  bool over = false;  // blended over the canvas (clear pixels keep it), else replaces the area
};

// Compresses straight RGBA pixels (rows width * 4 bytes apart) into the zlib
// stream of one APNG frame, unfiltered: a frame is mostly clear pixels around
// scattered changed ones, and filters would turn the clear runs into noise.
bool EncodeApngFrame(const std::vector<uint8_t>& rgba, int32_t width, int32_t height, std::vector<uint8_t>& idat);
// Writes frames as an animated PNG (RGBA) of the given canvas size; each frame
// stays on the canvas. The first frame must cover the canvas. False on failure.
bool WriteApngFile(const std::string& path, const std::vector<TApngFrame>& frames, int32_t width, int32_t height);

}  // namespace lvx
