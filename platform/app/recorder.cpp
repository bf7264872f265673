#include "platform/app/recorder.h"

#include <isa-l/crc.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/app/frame_deflate_p.h"
#include "platform/app/shown_pixels_p.h"

namespace lvx {

namespace {

void PutBE32(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 24));
  out.push_back(static_cast<uint8_t>(v >> 16));
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

void PutBE16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

// Writes one chunk (length, type, data, CRC of type and data) to file; its
// data is prefix (at most 4 bytes), then data.
bool PutChunk(std::FILE* file, const char type[4], const uint8_t* data, size_t size, const uint8_t* prefix = nullptr,
              size_t prefixSize = 0) {
  std::vector<uint8_t> head;
  PutBE32(head, static_cast<uint32_t>(prefixSize + size));
  head.insert(head.end(), type, type + 4);
  head.insert(head.end(), prefix, prefix + prefixSize);
  uint32_t crc = crc32_gzip_refl(0, head.data() + 4, head.size() - 4);
  if (size) crc = crc32_gzip_refl(crc, data, size);
  std::vector<uint8_t> tail;
  PutBE32(tail, crc);
  return std::fwrite(head.data(), 1, head.size(), file) == head.size() &&
         (size == 0 || std::fwrite(data, 1, size, file) == size) && std::fwrite(tail.data(), 1, 4, file) == 4;
}

bool PutChunk(std::FILE* file, const char type[4], const std::vector<uint8_t>& data) {
  return PutChunk(file, type, data.data(), data.size());
}

// The PNG signature and the image header: 8 bits per sample, no interlace.
bool PutHeader(std::FILE* file, int32_t width, int32_t height, uint8_t colourType) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> ihdr;
  PutBE32(ihdr, static_cast<uint32_t>(width));
  PutBE32(ihdr, static_cast<uint32_t>(height));
  ihdr.insert(ihdr.end(), {8, colourType, 0, 0, 0});
  return std::fwrite(kSignature, 1, 8, file) == 8 && PutChunk(file, "IHDR", ihdr);
}

// The number of pixels, up to count, that a and b hold alike, two at a time.
size_t SameRun(const uint8_t* a, const uint8_t* b, size_t count) {
  size_t n = 0;
  for (; n + 2 <= count; n += 2) {
    uint64_t u, v;
    std::memcpy(&u, a + n * 4, 8);
    std::memcpy(&v, b + n * 4, 8);
    if (u != v) break;
  }
  while (n < count && std::memcmp(a + n * 4, b + n * 4, 4) == 0) ++n;
  return n;
}

// The number of pixels, up to count, in which a and b differ.
size_t OtherRun(const uint8_t* a, const uint8_t* b, size_t count) {
  size_t n = 0;
  while (n < count && std::memcmp(a + n * 4, b + n * 4, 4) != 0) ++n;
  return n;
}

struct TFileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

bool EncodeApngFrame(const std::vector<uint8_t>& rgba, int32_t w, int32_t h, std::vector<uint8_t>& idat) {
  if (w <= 0 || h <= 0 || rgba.size() < static_cast<size_t>(w) * h * 4) return false;
  const size_t rowBytes = static_cast<size_t>(w) * 4;
  return TFrameDeflate().Compress(rgba.data(), rowBytes, rowBytes, static_cast<size_t>(h), idat);
}

bool WriteApngFile(const std::string& path, const std::vector<TApngFrame>& frames, int32_t width, int32_t height) {
  if (frames.empty() || width <= 0 || height <= 0) return false;
  // The first frame is the default image and must cover the whole canvas.
  if (frames[0].x != 0 || frames[0].y != 0 || frames[0].width != width || frames[0].height != height) return false;
  for (const TApngFrame& f : frames)
    if (f.x < 0 || f.y < 0 || f.width <= 0 || f.height <= 0 || f.x + f.width > width || f.y + f.height > height)
      return false;
  std::unique_ptr<std::FILE, TFileCloser> file(std::fopen(path.c_str(), "wb"));
  if (!file) return false;
  bool ok = PutHeader(file.get(), width, height, 6);  // truecolour with alpha
  std::vector<uint8_t> actl;
  PutBE32(actl, static_cast<uint32_t>(frames.size()));
  PutBE32(actl, 0);  // loop forever
  ok = ok && PutChunk(file.get(), "acTL", actl);
  uint32_t seq = 0;
  std::vector<uint8_t> chunk;
  for (size_t i = 0; ok && i < frames.size(); ++i) {
    const TApngFrame& f = frames[i];
    chunk.clear();
    PutBE32(chunk, seq++);
    PutBE32(chunk, static_cast<uint32_t>(f.width));
    PutBE32(chunk, static_cast<uint32_t>(f.height));
    PutBE32(chunk, static_cast<uint32_t>(f.x));
    PutBE32(chunk, static_cast<uint32_t>(f.y));
    PutBE16(chunk, static_cast<uint16_t>(std::min<uint32_t>(f.delayMs, 65535)));
    PutBE16(chunk, 1000);
    // The canvas keeps each frame (dispose: none), so a frame need hold only
    // the area that differs from the one before; blended over the canvas, its
    // clear pixels keep what is there and its opaque ones replace it.
    chunk.push_back(0);
    chunk.push_back(f.over ? 1 : 0);
    ok = PutChunk(file.get(), "fcTL", chunk);
    if (i == 0) {
      ok = ok && PutChunk(file.get(), "IDAT", *f.idat);
    } else {
      // fdAT: a sequence number, then the frame's data.
      chunk.clear();
      PutBE32(chunk, seq++);
      ok = ok && PutChunk(file.get(), "fdAT", f.idat->data(), f.idat->size(), chunk.data(), chunk.size());
    }
  }
  ok = ok && PutChunk(file.get(), "IEND", nullptr, 0);
  return std::fclose(file.release()) == 0 && ok;
}

TRecorder::TRecorder(uint32_t backdropRgb, HWND window)
    : FBackdrop(backdropRgb), FWindow(window), FDeflate(std::make_unique<TFrameDeflate>()) {}

TRecorder::~TRecorder() { Detach(); }

void TRecorder::Attach() {
  Headless().SetPushHook(
      [this](HWND w, const TLayeredSource& pic, uint8_t opacity, TPoint, uint64_t t) { AddFrame(w, pic, opacity, t); });
  FAttached = true;
}

void TRecorder::Detach() {
  if (FAttached) Headless().SetPushHook(nullptr);
  FAttached = false;
}

TRect TRecorder::ComposeArea(const TRect& area, const TLayeredSource& picture, uint8_t opacity, bool all) {
  int32_t left = area.Right, top = area.Bottom, right = area.Left, bottom = area.Top;
  const bool sameOpacity = opacity == FCanvasOpacity;
  const size_t width = static_cast<size_t>(area.Right - area.Left);
  if (FShown.size() < width * 4) FShown.resize(width * 4);
  for (int32_t y = area.Top; y < area.Bottom; ++y) {
    const size_t at = static_cast<size_t>(y) * FWidth + area.Left;
    const uint8_t* src =
        picture.bgra + static_cast<ptrdiff_t>(y) * picture.stride + static_cast<ptrdiff_t>(area.Left) * 4;
    uint8_t* dst = FCanvas.data() + at * 4;
    uint8_t* patch = FPatch.data() + at * 4;
    uint8_t* seen = FSource.data() + at * 4;
    int32_t rowLeft = area.Right, rowRight = area.Left;
    // Blends count pixels from column i of the area on: each that shows
    // another colour than the canvas (or every one, with all) is opaque in
    // the frame; the others are clear, and the frame keeps what the canvas
    // shows there. No branch per pixel: in a fade about half of them change.
    auto blend = [&](size_t i, size_t count) {
      std::memcpy(seen + i * 4, src + i * 4, count * 4);
      ShownPixels(src + i * 4, count, opacity, FBackdrop, FShown.data());
      for (size_t k = 0; k < count; ++k) {
        uint32_t shown, was;
        std::memcpy(&shown, FShown.data() + k * 4, 4);
        std::memcpy(&was, dst + (i + k) * 4, 4);
        const bool differs = all || shown != was;
        const uint32_t out = shown & (0u - uint32_t(differs));
        std::memcpy(patch + (i + k) * 4, &out, 4);
        const int32_t x = area.Left + static_cast<int32_t>(i + k);
        rowLeft = differs && rowLeft == area.Right ? x : rowLeft;
        rowRight = differs ? x + 1 : rowRight;
      }
      std::memcpy(dst + i * 4, FShown.data(), count * 4);
    };
    if (all || !sameOpacity) {
      // A new opacity changes nearly every pixel, a frame stored whole all of them.
      blend(0, width);
    } else {
      for (size_t i = 0; i < width;) {
        // The same picture pixels at the same opacity show the same colours:
        // the run of them is clear in the frame.
        const size_t same = SameRun(src + i * 4, seen + i * 4, width - i);
        std::memset(patch + i * 4, 0, same * 4);
        i += same;
        const size_t other = OtherRun(src + i * 4, seen + i * 4, width - i);
        if (other) blend(i, other);
        i += other;
      }
    }
    if (rowRight > rowLeft) {
      left = std::min(left, rowLeft);
      right = std::max(right, rowRight);
      top = std::min(top, y);
      bottom = y + 1;
    }
  }
  if (right <= left) return TRect{0, 0, 0, 0};
  return TRect{left, top, right, bottom};
}

void TRecorder::AddFrame(HWND window, const TLayeredSource& picture, uint8_t opacity, uint64_t timeMs) {
  if (picture.width <= 0 || picture.height <= 0 || !picture.bgra) return;
  std::lock_guard<std::mutex> g(FLock);
  if (!FWindow) FWindow = window;
  if (window != FWindow) return;
  if (!FFrames.empty() && (FWidth != picture.width || FHeight != picture.height)) {
    // A picture of another size is not recorded; the next one of the recorded
    // size is stored whole, since its changed areas do not describe the
    // difference from the last recorded frame.
    FCanvasKnown = false;
    return;
  }
  FWidth = picture.width;
  FHeight = picture.height;
  const TRect whole{0, 0, FWidth, FHeight};
  // The first frame, and a frame after one that was not recorded, are stored
  // whole and opaque; any other frame holds only the pixels that changed.
  const bool all = FFrames.empty() || !FCanvasKnown;
  TRect area = whole;
  if (FFrames.empty()) {
    FCanvas.assign(static_cast<size_t>(FWidth) * FHeight * 4, 0);
    FPatch.assign(static_cast<size_t>(FWidth) * FHeight * 4, 0);
    FSource.assign(static_cast<size_t>(FWidth) * FHeight * 4, 0);
  } else if (!all && opacity == FCanvasOpacity && picture.changed) {
    // Only the changed areas can differ from the frame before: compose their
    // bounding box.
    area = TRect{FWidth, FHeight, 0, 0};
    for (size_t i = 0; i < picture.changedCount; ++i) {
      const TRect& r = picture.changed[i];
      const TRect c{std::max(r.Left, 0), std::max(r.Top, 0), std::min(r.Right, FWidth), std::min(r.Bottom, FHeight)};
      if (c.Right <= c.Left || c.Bottom <= c.Top) continue;
      area = TRect{std::min(area.Left, c.Left), std::min(area.Top, c.Top), std::max(area.Right, c.Right),
                   std::max(area.Bottom, c.Bottom)};
    }
    if (area.Right <= area.Left) area = TRect{0, 0, 0, 0};
  }
  // The still is the canvas while no frame of a lower opacity followed the
  // last one at the highest opacity; it is copied out only when one does.
  if (opacity >= FLastOpacity) {
    FLastOpacity = opacity;
    FLastIsCanvas = true;
  } else if (FLastIsCanvas) {
    FLast = FCanvas;
    FLastIsCanvas = false;
  }
  TRect diff = ComposeArea(area, picture, opacity, all);
  FCanvasKnown = true;
  FCanvasOpacity = opacity;
  TFrame f;
  f.time = timeMs;
  f.over = !all;
  if (diff.Right <= diff.Left) {
    // Nothing changed: one clear pixel keeps the frame and its time.
    diff = TRect{0, 0, 1, 1};
    std::memset(FPatch.data(), 0, 4);
  }
  f.area = diff;
  const int32_t w = diff.Right - diff.Left, h = diff.Bottom - diff.Top;
  if (FDeflate->Compress(FPatch.data() + (static_cast<size_t>(diff.Top) * FWidth + diff.Left) * 4,
                         static_cast<size_t>(FWidth) * 4, static_cast<size_t>(w) * 4, static_cast<size_t>(h), f.idat)) {
    FFrames.push_back(std::move(f));
  } else {
    // The frame is lost, and with it what it changed on a viewer's canvas:
    // the next one is stored whole.
    FCanvasKnown = false;
  }
}

int32_t TRecorder::FrameCount() const {
  std::lock_guard<std::mutex> g(FLock);
  return static_cast<int32_t>(FFrames.size());
}

bool TRecorder::WriteApng(const std::string& path) const {
  std::lock_guard<std::mutex> g(FLock);
  if (FFrames.empty()) return false;
  std::vector<TApngFrame> frames;
  for (size_t i = 0; i < FFrames.size(); ++i) {
    const TFrame& f = FFrames[i];
    uint64_t next = i + 1 < FFrames.size() ? FFrames[i + 1].time : f.time + 1000;
    frames.push_back(TApngFrame{&f.idat, f.area.Left, f.area.Top, f.area.Right - f.area.Left,
                                f.area.Bottom - f.area.Top, static_cast<uint32_t>(std::max<uint64_t>(next - f.time, 1)),
                                f.over});
  }
  return WriteApngFile(path, frames, FWidth, FHeight);
}

bool TRecorder::WriteLastFramePng(const std::string& path) const {
  std::lock_guard<std::mutex> g(FLock);
  if (FFrames.empty()) return false;
  const std::vector<uint8_t>& still = FLastIsCanvas ? FCanvas : FLast;
  // The canvas's rows as they stand (opaque RGBA), compressed as the frames
  // are: a still the size of a splash takes about a millisecond, against ten
  // at zlib's level 6 with a filter chosen for each row, for a file about a
  // third larger.
  std::vector<uint8_t> idat;
  const size_t rowBytes = static_cast<size_t>(FWidth) * 4;
  if (!TFrameDeflate().Compress(still.data(), rowBytes, rowBytes, static_cast<size_t>(FHeight), idat)) return false;
  std::unique_ptr<std::FILE, TFileCloser> file(std::fopen(path.c_str(), "wb"));
  if (!file) return false;
  const bool ok = PutHeader(file.get(), FWidth, FHeight, 6) && PutChunk(file.get(), "IDAT", idat) &&
                  PutChunk(file.get(), "IEND", nullptr, 0);
  return std::fclose(file.release()) == 0 && ok;
}

}  // namespace lvx
