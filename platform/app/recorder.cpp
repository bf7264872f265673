#include "platform/app/recorder.h"

#include <spng.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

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

uint32_t GetBE32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

void PutChunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data) {
  PutBE32(out, static_cast<uint32_t>(data.size()));
  size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  uLong crc = crc32(0L, out.data() + start, static_cast<uInt>(out.size() - start));
  PutBE32(out, static_cast<uint32_t>(crc));
}

struct TSpngDeleter {
  void operator()(spng_ctx* c) const { spng_ctx_free(c); }
};

}  // namespace

// Encodes opaque pixels (R, G, B per pixel, rows width * 3 bytes apart) as a
// PNG in memory and returns the concatenated payload of its IDAT chunks (the
// zlib stream an APNG frame carries). The recorder encodes every frame while
// the splash runs, so speed counts as much as size: a low zlib level with the
// Up and Paeth filters (which suit pictures that are the same from row to
// row) is a fifth of level 6's time for about the same size on splash frames.
bool EncodeApngFrame(const std::vector<uint8_t>& rgb, int32_t w, int32_t h, std::vector<uint8_t>& idat) {
  std::unique_ptr<spng_ctx, TSpngDeleter> ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!ctx) return false;
  spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, kApngLevel);
  spng_set_option(ctx.get(), SPNG_FILTER_CHOICE, kApngFilters);
  spng_ihdr ihdr{};
  ihdr.width = static_cast<uint32_t>(w);
  ihdr.height = static_cast<uint32_t>(h);
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
  spng_set_ihdr(ctx.get(), &ihdr);
  if (spng_encode_image(ctx.get(), rgb.data(), static_cast<size_t>(w) * h * 3, SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) != 0)
    return false;
  size_t len = 0;
  int err = 0;
  void* png = spng_get_png_buffer(ctx.get(), &len, &err);
  if (!png || err) return false;
  std::unique_ptr<void, decltype(&std::free)> owned(png, &std::free);
  const uint8_t* p = static_cast<const uint8_t*>(png);
  size_t pos = 8;
  idat.clear();
  while (pos + 12 <= len) {
    uint32_t clen = GetBE32(p + pos);
    if (pos + 12 + clen > len) return false;
    if (std::memcmp(p + pos + 4, "IDAT", 4) == 0) idat.insert(idat.end(), p + pos + 8, p + pos + 8 + clen);
    pos += 12 + clen;
  }
  return !idat.empty();
}

bool WriteApngFile(const std::string& path, const std::vector<TApngFrame>& frames, int32_t width, int32_t height) {
  if (frames.empty() || width <= 0 || height <= 0) return false;
  // The first frame is the default image and must cover the whole canvas.
  if (frames[0].x != 0 || frames[0].y != 0 || frames[0].width != width || frames[0].height != height) return false;
  for (const TApngFrame& f : frames)
    if (f.x < 0 || f.y < 0 || f.width <= 0 || f.height <= 0 || f.x + f.width > width || f.y + f.height > height)
      return false;
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> ihdr;
  PutBE32(ihdr, static_cast<uint32_t>(width));
  PutBE32(ihdr, static_cast<uint32_t>(height));
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});  // 8 bits, truecolour, no interlace
  PutChunk(out, "IHDR", ihdr);
  std::vector<uint8_t> actl;
  PutBE32(actl, static_cast<uint32_t>(frames.size()));
  PutBE32(actl, 0);  // loop forever
  PutChunk(out, "acTL", actl);
  uint32_t seq = 0;
  std::vector<uint8_t> chunk;
  for (size_t i = 0; i < frames.size(); ++i) {
    const TApngFrame& f = frames[i];
    chunk.clear();
    PutBE32(chunk, seq++);
    PutBE32(chunk, static_cast<uint32_t>(f.width));
    PutBE32(chunk, static_cast<uint32_t>(f.height));
    PutBE32(chunk, static_cast<uint32_t>(f.x));
    PutBE32(chunk, static_cast<uint32_t>(f.y));
    PutBE16(chunk, static_cast<uint16_t>(std::min<uint32_t>(f.delayMs, 65535)));
    PutBE16(chunk, 1000);
    // The canvas keeps each frame (dispose: none) and a frame's pixels replace
    // what lies under them (blend: source), so a frame need hold only the area
    // that differs from the one before.
    chunk.push_back(0);
    chunk.push_back(0);
    PutChunk(out, "fcTL", chunk);
    if (i == 0) {
      PutChunk(out, "IDAT", *f.idat);
    } else {
      chunk.clear();
      PutBE32(chunk, seq++);
      chunk.insert(chunk.end(), f.idat->begin(), f.idat->end());
      PutChunk(out, "fdAT", chunk);
    }
  }
  PutChunk(out, "IEND", {});
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  bool ok = std::fwrite(out.data(), 1, out.size(), file) == out.size();
  ok = std::fclose(file) == 0 && ok;
  return ok;
}

TRecorder::TRecorder(uint32_t backdropRgb, HWND window) : FBackdrop(backdropRgb), FWindow(window) {}

TRecorder::~TRecorder() { Detach(); }

void TRecorder::Attach() {
  Headless().SetPushHook([this](HWND w, const TLayeredSource& pic, uint8_t opacity, TPoint, uint64_t t) {
    AddFrame(w, pic, opacity, t);
  });
  FAttached = true;
}

void TRecorder::Detach() {
  if (FAttached) Headless().SetPushHook(nullptr);
  FAttached = false;
}

TRect TRecorder::ComposeArea(const TRect& area, const TLayeredSource& picture, uint8_t opacity) {
  const uint8_t back[3] = {static_cast<uint8_t>(FBackdrop >> 16), static_cast<uint8_t>(FBackdrop >> 8),
                           static_cast<uint8_t>(FBackdrop)};
  int32_t left = area.Right, top = area.Bottom, right = area.Left, bottom = area.Top;
  const uint32_t op = opacity;
  for (int32_t y = area.Top; y < area.Bottom; ++y) {
    const uint8_t* src = picture.bgra + static_cast<ptrdiff_t>(y) * picture.stride + static_cast<ptrdiff_t>(area.Left) * 4;
    uint8_t* dst = FCanvas.data() + (static_cast<size_t>(y) * FWidth + area.Left) * 3;
    int32_t rowLeft = area.Right, rowRight = area.Left;
    for (int32_t x = area.Left; x < area.Right; ++x, src += 4, dst += 3) {
      // The display's own blend (see THeadlessDisplay::Screenshot): the
      // premultiplied picture scaled by the opacity over the opaque backdrop,
      // rounded once, so a frame is what a screenshot shows of the window.
      const uint32_t keep = 255u * 255u - uint32_t(src[3]) * op;
      uint8_t px[3];
      for (int c = 0; c < 3; ++c) {
        const uint32_t v = (uint32_t(src[2 - c]) * op * 255u + uint32_t(back[c]) * keep + 255u * 255u / 2) / (255u * 255u);
        px[c] = static_cast<uint8_t>(std::min<uint32_t>(v, 255));
      }
      if (px[0] != dst[0] || px[1] != dst[1] || px[2] != dst[2]) {
        dst[0] = px[0];
        dst[1] = px[1];
        dst[2] = px[2];
        rowLeft = std::min(rowLeft, x);
        rowRight = x + 1;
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
    // size is composed whole, since its changed areas do not describe the
    // difference from the last recorded frame.
    FCanvasKnown = false;
    return;
  }
  FWidth = picture.width;
  FHeight = picture.height;
  const TRect whole{0, 0, FWidth, FHeight};
  TRect area = whole;
  if (FFrames.empty()) {
    FCanvas.assign(static_cast<size_t>(FWidth) * FHeight * 3, 0);
  } else if (FCanvasKnown && opacity == FCanvasOpacity && picture.changed) {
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
  TRect diff = ComposeArea(area, picture, opacity);
  FCanvasKnown = true;
  FCanvasOpacity = opacity;
  // The first frame covers the canvas; a frame that changes nothing still
  // needs one pixel (it keeps the frame's time).
  if (FFrames.empty()) diff = whole;
  if (diff.Right <= diff.Left) diff = TRect{0, 0, 1, 1};

  if (opacity >= FLastOpacity) {
    FLast = FCanvas;
    FLastOpacity = opacity;
  }
  TFrame f;
  f.time = timeMs;
  f.area = diff;
  const int32_t w = diff.Right - diff.Left, h = diff.Bottom - diff.Top;
  FPixels.resize(static_cast<size_t>(w) * h * 3);
  for (int32_t y = 0; y < h; ++y)
    std::memcpy(FPixels.data() + static_cast<size_t>(y) * w * 3,
                FCanvas.data() + (static_cast<size_t>(diff.Top + y) * FWidth + diff.Left) * 3, static_cast<size_t>(w) * 3);
  if (EncodeApngFrame(FPixels, w, h, f.idat)) {
    FFrames.push_back(std::move(f));
  } else {
    // The frame is lost; the next one is composed whole so that it carries
    // everything this one would have.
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
    frames.push_back(TApngFrame{&f.idat, f.area.Left, f.area.Top, f.area.Right - f.area.Left, f.area.Bottom - f.area.Top,
                                static_cast<uint32_t>(std::max<uint64_t>(next - f.time, 1))});
  }
  return WriteApngFile(path, frames, FWidth, FHeight);
}

bool TRecorder::WriteLastFramePng(const std::string& path) const {
  std::lock_guard<std::mutex> g(FLock);
  if (FFrames.empty()) return false;
  std::vector<uint8_t> rgba(static_cast<size_t>(FWidth) * FHeight * 4);
  for (size_t i = 0, j = 0; j < FLast.size(); i += 4, j += 3) {
    rgba[i] = FLast[j];
    rgba[i + 1] = FLast[j + 1];
    rgba[i + 2] = FLast[j + 2];
    rgba[i + 3] = 255;
  }
  return WritePng(path, rgba.data(), FWidth, FHeight, FWidth * 4, TPixelOrder::RGBA);
}

}  // namespace lvx
