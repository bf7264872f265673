// BMP and ICO/CUR, read by hand and strictly: every offset and size is checked
// against the bytes present before anything is allocated or read.

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/codec/codec_p.h"

namespace lvx::codec {

namespace {

uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
int32_t I32(const uint8_t* p) { return int32_t(U32(p)); }

constexpr uint32_t kBiRgb = 0, kBiBitfields = 3, kBiAlphaBitfields = 6;

// One channel of a bit-field pixel: where it sits and how to widen it to 8 bits.
struct TChannel {
  uint32_t Mask = 0;
  int Shift = 0;
  int Bits = 0;
  explicit TChannel(uint32_t mask = 0) : Mask(mask) {
    if (!mask) return;
    while (!((mask >> Shift) & 1)) ++Shift;
    while (Shift + Bits < 32 && ((mask >> (Shift + Bits)) & 1)) ++Bits;
  }
  uint32_t Get(uint32_t px) const {
    if (!Bits) return 0;
    const uint32_t v = (px & Mask) >> Shift;
    if (Bits >= 8) return v >> (Bits - 8);
    const uint32_t max = (1u << Bits) - 1;
    return (v * 255 + max / 2) / max;
  }
};

// A device-independent bitmap: info header, masks, palette and pixel rows.
struct TDib {
  int32_t Width = 0;
  int32_t Height = 0;  // rows stored; negative when top-down
  uint32_t Bpp = 0;
  uint32_t Compression = kBiRgb;
  uint32_t PpmX = 0, PpmY = 0;
  TChannel R, G, B, A;
  std::vector<uint32_t> Palette;  // premultiplied words (opaque)
  uint32_t ColorsUsed = 0;        // as stored
};

// Parses the info header at dib (size bytes available) and the masks and palette
// after it. paletteEnd limits the palette. Returns the offset just past the palette.
bool ParseDibHeader(const uint8_t* dib, size_t size, TDib& d, size_t& afterPalette, bool anyInfoSize = false) {
  if (size < 12) return false;
  const uint32_t headerSize = U32(dib);
  if (headerSize > size) return false;
  size_t pos = headerSize;
  uint32_t colorsUsed = 0;
  bool core = false;
  if (headerSize == 12) {
    core = true;
    d.Width = U16(dib + 4);
    d.Height = U16(dib + 6);
    if (U16(dib + 8) != 1) return false;
    d.Bpp = U16(dib + 10);
  } else if (headerSize == 40 || headerSize == 52 || headerSize == 56 || headerSize == 108 || headerSize == 124 ||
             (anyInfoSize && headerSize > 40)) {
    d.Width = I32(dib + 4);
    d.Height = I32(dib + 8);
    if (U16(dib + 12) != 1) return false;
    d.Bpp = U16(dib + 14);
    d.Compression = U32(dib + 16);
    d.PpmX = U32(dib + 24);
    d.PpmY = U32(dib + 28);
    colorsUsed = U32(dib + 32);
    d.ColorsUsed = colorsUsed;
    if (d.Compression == kBiBitfields || d.Compression == kBiAlphaBitfields) {
      if (d.Bpp != 16 && d.Bpp != 32) return false;
      // Masks live inside the longer headers, or follow the 40-byte one.
      const size_t maskCount = d.Compression == kBiAlphaBitfields ? 4 : 3;
      const uint8_t* masks = dib + 40;
      const bool alphaMask = maskCount == 4 || headerSize >= 56;
      // The masks the header does not hold (all of them after a 40-byte one,
      // the alpha mask after a 52-byte one) follow it.
      const size_t maskEnd = 40 + (alphaMask ? 16 : 12);
      if (maskEnd > headerSize) {
        if (size - pos < maskEnd - headerSize) return false;
        pos += maskEnd - headerSize;
      }
      d.R = TChannel(U32(masks));
      d.G = TChannel(U32(masks + 4));
      d.B = TChannel(U32(masks + 8));
      if (alphaMask) d.A = TChannel(U32(masks + 12));
    } else if (d.Compression != kBiRgb) {
      return false;  // run-length and embedded JPEG/PNG are not accepted
    }
  } else {
    return false;
  }
  if (d.Width <= 0 || d.Height == 0 || d.Height == INT32_MIN) return false;
  // Checked here so that no later product of sizes can overflow (icons store twice the rows).
  if (uint32_t(d.Width) > kMaxImageDimension || std::abs(int64_t(d.Height)) > 2 * int64_t(kMaxImageDimension))
    return false;
  if (d.Bpp != 1 && d.Bpp != 4 && d.Bpp != 8 && d.Bpp != 16 && d.Bpp != 24 && d.Bpp != 32) return false;
  if (d.Compression == kBiRgb) {
    if (d.Bpp == 16) {
      d.R = TChannel(0x7C00);
      d.G = TChannel(0x03E0);
      d.B = TChannel(0x001F);
    } else if (d.Bpp == 32) {
      d.R = TChannel(0x00FF0000);
      d.G = TChannel(0x0000FF00);
      d.B = TChannel(0x000000FF);
    }
  }
  if (d.Bpp <= 8) {
    const uint32_t maxColors = 1u << d.Bpp;
    if (colorsUsed == 0 || colorsUsed > maxColors) colorsUsed = maxColors;
    const size_t entry = core ? 3 : 4;
    // Files that store fewer entries than the depth allows keep the rest black.
    const size_t available = (size - pos) / entry;
    const size_t count = std::min<size_t>(colorsUsed, available);
    if (count == 0) return false;
    d.Palette.assign(maxColors, 0xFF000000u);
    for (size_t i = 0; i < count; ++i) {
      const uint8_t* e = dib + pos + i * entry;
      d.Palette[i] = Premultiply(255, e[2], e[1], e[0]);
    }
    pos += count * entry;
  }
  afterPalette = pos;
  return true;
}

size_t RowBytes(uint32_t width, uint32_t bpp) { return ((uint64_t(width) * bpp + 31) / 32) * 4; }

// Reads the pixel rows at pixels (avail bytes) into a new block of pixels. rows is the
// number of stored rows (positive), topDown tells their order. A 32-bit BI_RGB
// picture whose fourth bytes are not all zero is taken as having alpha
// (alphaFromByte tells the caller).
bool ReadDibPixels(const TDib& d, const uint8_t* pixels, size_t avail, uint32_t rows, bool topDown, size_t encodedSize,
                   TAlpha form, TDecoded& out, TPixels& picture, bool* alphaFromByteOut = nullptr) {
  const uint32_t width = uint32_t(d.Width);
  const size_t rowBytes = RowBytes(width, d.Bpp);
  if (uint64_t(rowBytes) * rows > avail) {
    out.Status = TCodecStatus::BadData;
    return false;
  }
  picture = TPixels::Allocate(width, rows, encodedSize, out.Status, false);
  if (!picture) return false;

  bool alphaFromByte = false;
  if (d.Bpp == 32 && d.Compression == kBiRgb) {
    for (uint32_t y = 0; y < rows && !alphaFromByte; ++y) {
      const uint8_t* r = pixels + rowBytes * y;
      for (uint32_t x = 0; x < width; ++x)
        if (r[4 * x + 3]) {
          alphaFromByte = true;
          break;
        }
    }
  }
  const TChannel alpha = alphaFromByte ? TChannel(0xFF000000u) : d.A;
  if (alphaFromByteOut) *alphaFromByteOut = alphaFromByte;

  for (uint32_t y = 0; y < rows; ++y) {
    const uint8_t* src = pixels + rowBytes * y;
    uint32_t* dst = picture.Row(topDown ? y : rows - 1 - y);
    switch (d.Bpp) {
      case 1:
      case 4:
      case 8: {
        const uint32_t perByte = 8 / d.Bpp, mask = (1u << d.Bpp) - 1;
        for (uint32_t x = 0; x < width; ++x) {
          const uint32_t shift = (perByte - 1 - x % perByte) * d.Bpp;
          dst[x] = d.Palette[(src[x / perByte] >> shift) & mask];
        }
        break;
      }
      case 24:
        for (uint32_t x = 0; x < width; ++x, src += 3) dst[x] = Premultiply(255, src[2], src[1], src[0]);
        break;
      case 16:
      case 32: {
        const uint32_t step = d.Bpp / 8;
        for (uint32_t x = 0; x < width; ++x, src += step) {
          const uint32_t px = step == 2 ? U16(src) : U32(src);
          const uint32_t a = alpha.Bits ? alpha.Get(px) : 255;
          dst[x] = form == TAlpha::Premultiplied ? Premultiply(a, d.R.Get(px), d.G.Get(px), d.B.Get(px))
                                                 : (a << 24) | (d.R.Get(px) << 16) | (d.G.Get(px) << 8) | d.B.Get(px);
        }
        break;
      }
    }
  }
  return true;
}

}  // namespace

void DecodeBmp(const uint8_t* data, size_t size, const TDecodeOptions& options, TDecoded& out) {
  if (size < 14 + 12) {
    out.Status = TCodecStatus::BadData;
    return;
  }
  const uint32_t offBits = U32(data + 10);
  TDib d;
  size_t afterPalette = 0;
  if (!ParseDibHeader(data + 14, size - 14, d, afterPalette) || offBits < 14 + afterPalette || offBits > size) {
    out.Status = TCodecStatus::BadData;
    return;
  }
  const bool topDown = d.Height < 0;
  const uint32_t rows = uint32_t(topDown ? -int64_t(d.Height) : d.Height);
  TPixels picture;
  if (!ReadDibPixels(d, data + offBits, size - offBits, rows, topDown, size, options.Alpha, out, picture)) return;
  out.DpiX = DpiFromPixelsPerMetre(d.PpmX);
  out.DpiY = DpiFromPixelsPerMetre(d.PpmY);
  out.Pixels = std::move(picture);
  out.Status = TCodecStatus::Ok;
}

void DecodeIco(const uint8_t* data, size_t size, const TDecodeOptions& options, TDecoded& out) {
  out.Status = TCodecStatus::BadData;
  if (size < 6) return;
  const uint32_t count = U16(data + 4);
  if (count == 0 || 6 + size_t(count) * 16 > size) return;

  // The largest entry wins: by pixel count, then by colour depth.
  int best = -1;
  uint64_t bestArea = 0;
  uint32_t bestBpp = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* e = data + 6 + i * 16;
    const uint32_t w = e[0] ? e[0] : 256, h = e[1] ? e[1] : 256;
    const uint32_t bytes = U32(e + 8), offset = U32(e + 12);
    if (bytes == 0 || offset > size || bytes > size - offset) continue;
    // The directory's depth is often 0; the entry's own header tells better.
    uint32_t bpp = U16(e + 6);
    if (bytes >= 16 && U32(data + offset) == 40) bpp = U16(data + offset + 14);
    const uint64_t area = uint64_t(w) * h;
    if (best < 0 || area > bestArea || (area == bestArea && bpp > bestBpp)) {
      best = int(i);
      bestArea = area;
      bestBpp = bpp;
    }
  }
  if (best < 0) return;
  const uint8_t* e = data + 6 + best * 16;
  const uint8_t* entry = data + U32(e + 12);
  const size_t entrySize = U32(e + 8);

  if (IsPng({entry, entrySize})) {
    DecodePng(entry, entrySize, options, out);
    if (out.Status == TCodecStatus::Ok) out.DpiX = out.DpiY = 96.0f;
    return;
  }

  DecodeIconBitmap(entry, entrySize, size, TIconRules::Icon, options, out);
}

void DecodeIconBitmap(const uint8_t* entry, size_t entrySize, size_t encodedSize, TIconRules rules,
                      const TDecodeOptions& options, TDecoded& out) {
  out.Status = TCodecStatus::BadData;
  TDib d;
  size_t afterPalette = 0;
  if (!ParseDibHeader(entry, entrySize, d, afterPalette, rules == TIconRules::Cursor) || d.Height <= 0 ||
      (d.Height & 1))
    return;
  // A true-colour entry may carry a colour table its pixels ignore; the
  // cursor reader has always stepped over it.
  if (rules == TIconRules::Cursor && d.Bpp > 8) {
    if (d.ColorsUsed > (entrySize - afterPalette) / 4) return;
    afterPalette += size_t(d.ColorsUsed) * 4;
  }
  // The stored height covers the colour rows and the mask rows.
  const uint32_t rows = uint32_t(d.Height) / 2;
  const size_t colorBytes = RowBytes(uint32_t(d.Width), d.Bpp) * rows;
  TPixels picture;
  bool alphaFromByte = false;
  if (!ReadDibPixels(d, entry + afterPalette, entrySize - afterPalette, rows, false, encodedSize, options.Alpha, out,
                     picture, &alphaFromByte))
    return;

  const size_t maskRow = RowBytes(uint32_t(d.Width), 1);
  const size_t maskAt = afterPalette + colorBytes;
  const bool hasMask = maskAt <= entrySize && uint64_t(maskRow) * rows <= entrySize - maskAt;
  bool colourHasAlpha = false;
  if (d.Bpp == 32) {
    for (uint32_t y = 0; y < rows && !colourHasAlpha; ++y) {
      const uint32_t* r = picture.Row(y);
      for (int32_t x = 0; x < d.Width; ++x)
        if ((r[x] >> 24) != 0xFF) {
          colourHasAlpha = true;
          break;
        }
    }
  }
  // Cursor files have always taken any alpha in a 32-bit entry as the whole
  // truth, even alpha that is opaque everywhere.
  const bool maskUnused = rules == TIconRules::Cursor ? alphaFromByte : colourHasAlpha;
  if (!maskUnused) {
    // Without alpha in the colour rows the AND mask says what is transparent;
    // only 32-bit entries may leave it out.
    if (!hasMask) {
      if (d.Bpp != 32) {
        out.Status = TCodecStatus::BadData;
        return;
      }
    } else {
      for (uint32_t y = 0; y < rows; ++y) {
        const uint8_t* m = entry + maskAt + maskRow * y;
        uint32_t* r = picture.Row(rows - 1 - y);
        for (int32_t x = 0; x < d.Width; ++x)
          if ((m[x / 8] >> (7 - x % 8)) & 1) r[x] = 0;
      }
    }
  }
  out.Pixels = std::move(picture);
  out.Status = TCodecStatus::Ok;
}

bool EncodeBmp(const TPixelView& pixels, const TEncodeOptions& options, std::vector<uint8_t>& bytes) {
  bytes.clear();
  const uint32_t width = pixels.Width, height = pixels.Height;
  if (width == 0 || height == 0 || !pixels.Data) return false;
  // A version 4 header with an alpha mask keeps straight alpha exactly.
  const uint32_t headerSize = 108, offBits = 14 + headerSize;
  const uint64_t imageBytes = uint64_t(width) * height * 4;
  if (offBits + imageBytes > UINT32_MAX) return false;
  bytes.resize(offBits + imageBytes);
  uint8_t* p = bytes.data();
  auto put16 = [](uint8_t* at, uint16_t v) { at[0] = uint8_t(v), at[1] = uint8_t(v >> 8); };
  auto put32 = [](uint8_t* at, uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = uint8_t(v >> (8 * i));
  };
  p[0] = 'B';
  p[1] = 'M';
  put32(p + 2, uint32_t(bytes.size()));
  put32(p + 10, offBits);
  uint8_t* h = p + 14;
  put32(h, headerSize);
  put32(h + 4, width);
  put32(h + 8, uint32_t(-int32_t(height)));  // top-down rows
  put16(h + 12, 1);
  put16(h + 14, 32);
  put32(h + 16, kBiBitfields);
  put32(h + 20, uint32_t(imageBytes));
  put32(h + 24, PixelsPerMetreFromDpi(options.DpiX));
  put32(h + 28, PixelsPerMetreFromDpi(options.DpiY));
  put32(h + 40, 0x00FF0000);
  put32(h + 44, 0x0000FF00);
  put32(h + 48, 0x000000FF);
  put32(h + 52, 0xFF000000);
  put32(h + 56, 0x73524742);  // 'sRGB'
  uint8_t* d = p + offBits;
  for (uint32_t y = 0; y < height; ++y, d += size_t(width) * 4) StraightBgraRow(pixels, y, d);
  return true;
}

namespace {

bool SniffBmp(std::span<const uint8_t> b) { return b.size() >= 2 && b[0] == 'B' && b[1] == 'M'; }

// Icons (type 1) and cursors (type 2) share the directory and its decoder.
bool SniffIco(std::span<const uint8_t> b) { return b.size() >= 4 && b[0] == 0 && b[1] == 0 && b[2] == 1 && b[3] == 0; }
bool SniffCur(std::span<const uint8_t> b) { return b.size() >= 4 && b[0] == 0 && b[1] == 0 && b[2] == 2 && b[3] == 0; }

}  // namespace

extern const TFormat kBmpFormat{"BMP", "bmp", &SniffBmp, &DecodeBmp, &EncodeBmp};
extern const TFormat kIcoFormat{"ICO", "ico", &SniffIco, &DecodeIco, nullptr};
extern const TFormat kCurFormat{"CUR", "cur", &SniffCur, &DecodeIco, nullptr};

}  // namespace lvx::codec
