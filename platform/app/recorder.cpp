#include "platform/app/recorder.h"

#include <spng.h>
#include <zlib.h>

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

// Encodes one RGBA image as a PNG in memory and returns the concatenated
// payload of its IDAT chunks (the zlib stream an APNG frame carries).
bool EncodeApngFrame(const std::vector<uint8_t>& rgba, int32_t w, int32_t h, std::vector<uint8_t>& idat) {
  std::unique_ptr<spng_ctx, TSpngDeleter> ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!ctx) return false;
  spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, 6);
  spng_ihdr ihdr{};
  ihdr.width = static_cast<uint32_t>(w);
  ihdr.height = static_cast<uint32_t>(h);
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  spng_set_ihdr(ctx.get(), &ihdr);
  if (spng_encode_image(ctx.get(), rgba.data(), rgba.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) != 0) return false;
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

bool WriteApngFile(const std::string& path, const std::vector<const std::vector<uint8_t>*>& frames, int32_t width,
                   int32_t height, const std::vector<uint32_t>& delaysMs) {
  if (frames.empty() || width <= 0 || height <= 0 || delaysMs.size() != frames.size()) return false;
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> ihdr;
  PutBE32(ihdr, static_cast<uint32_t>(width));
  PutBE32(ihdr, static_cast<uint32_t>(height));
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
  PutChunk(out, "IHDR", ihdr);
  std::vector<uint8_t> actl;
  PutBE32(actl, static_cast<uint32_t>(frames.size()));
  PutBE32(actl, 0);  // loop forever
  PutChunk(out, "acTL", actl);
  uint32_t seq = 0;
  for (size_t i = 0; i < frames.size(); ++i) {
    std::vector<uint8_t> fctl;
    PutBE32(fctl, seq++);
    PutBE32(fctl, static_cast<uint32_t>(width));
    PutBE32(fctl, static_cast<uint32_t>(height));
    PutBE32(fctl, 0);
    PutBE32(fctl, 0);
    PutBE16(fctl, static_cast<uint16_t>(std::min<uint32_t>(delaysMs[i], 65535)));
    PutBE16(fctl, 1000);
    fctl.push_back(0);  // dispose: none
    fctl.push_back(0);  // blend: source
    PutChunk(out, "fcTL", fctl);
    const std::vector<uint8_t>& idat = *frames[i];
    if (i == 0) {
      PutChunk(out, "IDAT", idat);
    } else {
      std::vector<uint8_t> fdat;
      PutBE32(fdat, seq++);
      fdat.insert(fdat.end(), idat.begin(), idat.end());
      PutChunk(out, "fdAT", fdat);
    }
  }
  PutChunk(out, "IEND", {});
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
  ok = std::fclose(f) == 0 && ok;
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

void TRecorder::AddFrame(HWND window, const TLayeredSource& picture, uint8_t opacity, uint64_t timeMs) {
  if (picture.width <= 0 || picture.height <= 0 || !picture.bgra) return;
  std::lock_guard<std::mutex> g(FLock);
  if (!FWindow) FWindow = window;
  if (window != FWindow) return;
  if (!FFrames.empty() && (FWidth != picture.width || FHeight != picture.height)) return;
  FWidth = picture.width;
  FHeight = picture.height;
  TFrame f;
  f.time = timeMs;
  std::vector<uint8_t>& rgba = FPixels;
  rgba.resize(static_cast<size_t>(picture.width) * picture.height * 4);
  const uint32_t br = (FBackdrop >> 16) & 0xFF, bg = (FBackdrop >> 8) & 0xFF, bb = FBackdrop & 0xFF;
  for (int32_t y = 0; y < picture.height; ++y) {
    const uint8_t* src = picture.bgra + static_cast<size_t>(y) * picture.stride;
    uint8_t* dst = rgba.data() + static_cast<size_t>(y) * picture.width * 4;
    for (int32_t x = 0; x < picture.width; ++x, src += 4, dst += 4) {
      // Premultiplied source scaled by the opacity, over the opaque backdrop.
      const uint32_t a = src[3] * opacity / 255;
      const uint32_t inv = 255 - a;
      dst[0] = static_cast<uint8_t>((src[2] * opacity / 255) + br * inv / 255);
      dst[1] = static_cast<uint8_t>((src[1] * opacity / 255) + bg * inv / 255);
      dst[2] = static_cast<uint8_t>((src[0] * opacity / 255) + bb * inv / 255);
      dst[3] = 255;
    }
  }
  if (opacity >= FLastOpacity) {
    FLast = rgba;
    FLastOpacity = opacity;
  }
  if (EncodeApngFrame(rgba, FWidth, FHeight, f.idat)) FFrames.push_back(std::move(f));
}

int32_t TRecorder::FrameCount() const {
  std::lock_guard<std::mutex> g(FLock);
  return static_cast<int32_t>(FFrames.size());
}

bool TRecorder::WriteApng(const std::string& path) const {
  std::lock_guard<std::mutex> g(FLock);
  if (FFrames.empty()) return false;
  std::vector<const std::vector<uint8_t>*> frames;
  std::vector<uint32_t> delays;
  for (size_t i = 0; i < FFrames.size(); ++i) {
    frames.push_back(&FFrames[i].idat);
    uint64_t next = i + 1 < FFrames.size() ? FFrames[i + 1].time : FFrames[i].time + 1000;
    delays.push_back(static_cast<uint32_t>(std::max<uint64_t>(next - FFrames[i].time, 1)));
  }
  return WriteApngFile(path, frames, FWidth, FHeight, delays);
}

bool TRecorder::WriteLastFramePng(const std::string& path) const {
  std::lock_guard<std::mutex> g(FLock);
  if (FFrames.empty()) return false;
  return WritePng(path, FLast.data(), FWidth, FHeight, FWidth * 4, TPixelOrder::RGBA);
}

}  // namespace lvx
