#include "platform/app/recorder.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/app/frame_deflate_p.h"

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

// Writes one chunk (length, type, data, CRC of type and data) to file.
bool PutChunk(std::FILE* file, const char type[4], const uint8_t* data, size_t size) {
  std::vector<uint8_t> head;
  PutBE32(head, static_cast<uint32_t>(size));
  head.insert(head.end(), type, type + 4);
  uint32_t crc = libdeflate_crc32(0, head.data() + 4, 4);
  if (size) crc = libdeflate_crc32(crc, data, size);
  std::vector<uint8_t> tail;
  PutBE32(tail, crc);
  return std::fwrite(head.data(), 1, head.size(), file) == head.size() &&
         (size == 0 || std::fwrite(data, 1, size, file) == size) && std::fwrite(tail.data(), 1, 4, file) == 4;
}

bool PutChunk(std::FILE* file, const char type[4], const std::vector<uint8_t>& data) {
  return PutChunk(file, type, data.data(), data.size());
}

// The number of pixels, up to count, that a and b hold alike, two at a time.
int32_t SameRun(const uint8_t* a, const uint8_t* b, int32_t count) {
  int32_t n = 0;
  for (; n + 2 <= count; n += 2) {
    uint64_t u, v;
    std::memcpy(&u, a + n * 4, 8);
    std::memcpy(&v, b + n * 4, 8);
    if (u != v) break;
  }
  while (n < count && std::memcmp(a + n * 4, b + n * 4, 4) == 0) ++n;
  return n;
}

struct TFileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

bool EncodeApngFrame(const std::vector<uint8_t>& rgba, int32_t w, int32_t h, std::vector<uint8_t>& idat) {
  if (w <= 0 || h <= 0 || rgba.size() < static_cast<size_t>(w) * h * 4) return false;
  const size_t zeros = static_cast<size_t>(std::count(rgba.begin(), rgba.end(), uint8_t{0})) + static_cast<size_t>(h);
  const size_t rowBytes = static_cast<size_t>(w) * 4;
  return TFrameDeflate().Compress(rgba.data(), rowBytes, rowBytes, static_cast<size_t>(h), zeros, idat);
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
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  bool ok = std::fwrite(kSignature, 1, 8, file.get()) == 8;
  std::vector<uint8_t> ihdr;
  PutBE32(ihdr, static_cast<uint32_t>(width));
  PutBE32(ihdr, static_cast<uint32_t>(height));
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});  // 8 bits, truecolour with alpha, no interlace
  ok = ok && PutChunk(file.get(), "IHDR", ihdr);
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
      chunk.insert(chunk.end(), f.idat->begin(), f.idat->end());
      ok = ok && PutChunk(file.get(), "fdAT", chunk);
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

TRect TRecorder::ComposeArea(const TRect& area, const TLayeredSource& picture, uint8_t opacity, bool all,
                             size_t& changed) {
  const uint8_t back[3] = {static_cast<uint8_t>(FBackdrop >> 16), static_cast<uint8_t>(FBackdrop >> 8),
                           static_cast<uint8_t>(FBackdrop)};
  int32_t left = area.Right, top = area.Bottom, right = area.Left, bottom = area.Top;
  const uint32_t op = opacity;
  const bool sameOpacity = opacity == FCanvasOpacity;
  changed = 0;
  for (int32_t y = area.Top; y < area.Bottom; ++y) {
    const uint8_t* src =
        picture.bgra + static_cast<ptrdiff_t>(y) * picture.stride + static_cast<ptrdiff_t>(area.Left) * 4;
    const size_t at = static_cast<size_t>(y) * FWidth + area.Left;
    uint8_t* dst = FCanvas.data() + at * 3;
    uint8_t* patch = FPatch.data() + at * 4;
    uint8_t* seen = FSource.data() + at * 4;
    int32_t rowLeft = area.Right, rowRight = area.Left;
    for (int32_t x = area.Left; x < area.Right; ++x, src += 4, dst += 3, patch += 4, seen += 4) {
      if (!all && sameOpacity) {
        // The same picture pixels at the same opacity show the same colours:
        // the run of them is clear in the frame.
        const int32_t run = SameRun(src, seen, area.Right - x);
        if (run) {
          std::memset(patch, 0, static_cast<size_t>(run) * 4);
          x += run - 1;
          src += (run - 1) * 4;
          dst += (run - 1) * 3;
          patch += (run - 1) * 4;
          seen += (run - 1) * 4;
          continue;
        }
      }
      std::memcpy(seen, src, 4);
      // The display's own blend (see THeadlessDisplay::Screenshot): the
      // premultiplied picture scaled by the opacity over the opaque backdrop,
      // rounded once, so a frame is what a screenshot shows of the window.
      uint8_t px[3];
      if ((op & src[3]) == 255) {
        // Opaque at full opacity: the blend below gives the picture itself.
        px[0] = src[2];
        px[1] = src[1];
        px[2] = src[0];
      } else {
        const uint32_t keep = 255u * 255u - uint32_t(src[3]) * op;
        for (int c = 0; c < 3; ++c) {
          const uint32_t v =
              (uint32_t(src[2 - c]) * op * 255u + uint32_t(back[c]) * keep + 255u * 255u / 2) / (255u * 255u);
          px[c] = static_cast<uint8_t>(std::min<uint32_t>(v, 255));
        }
      }
      if (all || px[0] != dst[0] || px[1] != dst[1] || px[2] != dst[2]) {
        dst[0] = patch[0] = px[0];
        dst[1] = patch[1] = px[1];
        dst[2] = patch[2] = px[2];
        patch[3] = 255;
        ++changed;
        rowLeft = std::min(rowLeft, x);
        rowRight = x + 1;
      } else {
        // Clear: the frame keeps what the canvas shows here.
        std::memset(patch, 0, 4);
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
    FCanvas.assign(static_cast<size_t>(FWidth) * FHeight * 3, 0);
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
  size_t changed = 0;
  TRect diff = ComposeArea(area, picture, opacity, all, changed);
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
  // The clear pixels and the filter bytes are zero; they tell the encoder
  // how sparse the frame is.
  const size_t zeros = (static_cast<size_t>(w) * h - std::min(changed, static_cast<size_t>(w) * h)) * 4 + h;
  if (FDeflate->Compress(FPatch.data() + (static_cast<size_t>(diff.Top) * FWidth + diff.Left) * 4,
                         static_cast<size_t>(FWidth) * 4, static_cast<size_t>(w) * 4, static_cast<size_t>(h), zeros,
                         f.idat)) {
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
  std::vector<uint8_t> rgba(static_cast<size_t>(FWidth) * FHeight * 4);
  for (size_t i = 0, j = 0; j < still.size(); i += 4, j += 3) {
    rgba[i] = still[j];
    rgba[i + 1] = still[j + 1];
    rgba[i + 2] = still[j + 2];
    rgba[i + 3] = 255;
  }
  return WritePng(path, rgba.data(), FWidth, FHeight, FWidth * 4, TPixelOrder::RGBA);
}

}  // namespace lvx
