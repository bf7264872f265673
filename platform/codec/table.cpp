// The format table and what every codec shares: the pixel block, the decode
// account, resolutions and row conversions.

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>

#include "platform/codec/codec_p.h"

namespace lvx::codec {

// Each format's file defines its entry.
extern const TFormat kPngFormat;
extern const TFormat kJpegFormat;
extern const TFormat kGifFormat;
extern const TFormat kBmpFormat;
extern const TFormat kIcoFormat;
extern const TFormat kCurFormat;

namespace {

// Sniffing tries them in this order.
const TFormat* const kTable[] = {&kPngFormat, &kJpegFormat, &kGifFormat, &kBmpFormat, &kIcoFormat, &kCurFormat};

// Indexed by (a << 8) | p, so the 256 entries of one alpha lie together and ToStraightBGRA can
// fetch that row once per pixel. The loop starts at alpha 1 to avoid dividing by zero, leaving row
// 0 all zeros.
std::array<uint8_t, 65536> MakeUnpremultiplyTable() {
  std::array<uint8_t, 65536> t{};
  for (uint32_t a = 1; a < 256; ++a)
    for (uint32_t p = 0; p < 256; ++p) {
      // Adding a / 2 rounds to nearest: p = 100 at a = 128 gives 25564 / 128 = 199.
      const uint32_t v = (p * 255 + a / 2) / a;
      // A colour above its alpha isn't valid premultiplied data, but bytes can hold it. p = 200 at
      // a = 100 would give 510, so it is held at 255 instead of wrapping.
      t[(a << 8) | p] = uint8_t(v > 255 ? 255 : v);
    }
  return t;
}

}  // namespace

std::span<const TFormat* const> Formats() { return kTable; }

// The first format that accepts the bytes wins; null means that none did.
const TFormat* Sniff(std::span<const uint8_t> bytes) {
  for (const TFormat* f : kTable)
    if (f->Sniff(bytes)) return f;
  return nullptr;
}

// The comparison is exact, including case.
const TFormat* FormatNamed(std::string_view name) {
  for (const TFormat* f : kTable)
    if (f->Name == name) return f;
  return nullptr;
}

void Decode(const uint8_t* data, size_t size, const TDecodeOptions& options, TDecoded& out) {
  const TFormat* f = Sniff({data, size});
  if (!f) {
    out.Status = TCodecStatus::UnknownFormat;
    return;
  }
  // From here the chosen decoder is responsible for setting out.Status, on success too.
  f->Decode(data, size, options, out);
}

const uint8_t* UnpremultiplyTable() {
  // Built on the first call; the language makes that initialisation happen once even if several
  // threads arrive together.
  static const std::array<uint8_t, 65536> table = MakeUnpremultiplyTable();
  return table.data();
}

TDecodeAccountState& ThreadDecodeAccount() {
  // Each thread has its own account, so charging needs no lock and one thread's decoding doesn't
  // use up another's budget.
  thread_local TDecodeAccountState state;
  return state;
}

bool ChargeDecode(uint64_t bytes) {
  TDecodeAccountState& a = ThreadDecodeAccount();
  // Outside an account, or with a budget of 0, there is no limit and nothing is counted.
  if (a.Depth == 0 || a.Budget == 0) return true;
  // Comparing with what is left avoids overflow in a sum, and the min keeps the subtraction from
  // wrapping. With a budget of 1000 and 900 charged, a request for 200 exceeds the remaining 100:
  // Refused becomes 1100 and Charged stays 900.
  if (bytes > a.Budget - std::min(a.Charged, a.Budget)) {
    a.Refused = a.Charged + bytes;
    return false;
  }
  a.Charged += bytes;
  return true;
}

// Writes status only on failure and then returns an empty block, so callers test the block and set
// Ok themselves.
TPixels TPixels::Allocate(uint32_t width, uint32_t height, size_t encodedSize, TCodecStatus& status, bool zeroed) {
  TPixels p;
  if (width == 0 || height == 0) {
    status = TCodecStatus::BadData;
    return p;
  }
  // Widened before multiplying: 40000 x 40000 x 4 is 6.4 billion, too much for 32 bits.
  const uint64_t bytes = uint64_t(width) * height * 4;
  // Besides the fixed limits, the allowed size grows with the encoded size, so a tiny file can't
  // demand a huge block. This runs before the charge, so a rejected size uses no budget.
  if (width > kMaxImageDimension || height > kMaxImageDimension || bytes > kMaxImageBytes ||
      bytes > kFreeDecodedBytes + uint64_t(encodedSize) * kMaxExpansion) {
    status = TCodecStatus::TooLarge;
    return p;
  }
  if (!ChargeDecode(bytes)) {
    status = TCodecStatus::OutOfMemory;
    return p;
  }
  // A decoder that writes every pixel saves clearing them first.
  void* block = zeroed ? std::calloc(size_t(bytes), 1) : std::malloc(size_t(bytes));
  if (!block) {
    status = TCodecStatus::OutOfMemory;
    return p;
  }
  p.FData.reset(static_cast<uint32_t*>(block));
  p.FWidth = width;
  p.FHeight = height;
  return p;
}

float DpiFromPixelsPerMetre(uint32_t ppm) {
  if (ppm == 0 || ppm > uint32_t(INT32_MAX)) return 96.0f;
  const double dpi = ppm * 0.0254;
  const double whole = std::round(dpi);
  // Files store whole pixels per metre, so a plain DPI comes back slightly off. 3780 gives 96.012,
  // and since 96 converts back to 3780 the result is 96. 3800 gives 96.52, but 97 converts to
  // 3819, so the fraction is kept.
  if (whole >= 1 && PixelsPerMetreFromDpi(float(whole)) == ppm) return float(whole);
  return float(dpi);
}

uint32_t PixelsPerMetreFromDpi(float dpi) {
  // Written as a negation so that NaN is refused along with zero and negatives.
  if (!(dpi > 0)) return 0;
  // PNG and BMP store at most 2^31 - 1; a resolution beyond that is not written.
  const double ppm = std::round(double(dpi) / 0.0254);
  // Tested while still a double, because converting an out-of-range value to an integer is
  // undefined. Infinity ends up as 0 here too.
  return ppm > double(INT32_MAX) ? 0 : uint32_t(ppm);
}

namespace {

// One row as straight bytes with red at index r and blue at index 2 - r; the
// layout is tested once per row, so each loop stays simple enough to vectorise.
void StraightRow(const TPixelView& v, uint32_t y, uint8_t* out, int r) {
  const uint8_t* row = static_cast<const uint8_t*>(v.Data) + v.Stride * y;
  const int b = 2 - r;
  switch (v.Layout) {
    case TLayout::PremultipliedArgb:
      for (uint32_t x = 0; x < v.Width; ++x, out += 4) {
        uint32_t px;
        // memcpy reads the word without requiring the row to be aligned for 32-bit access.
        std::memcpy(&px, row + 4 * size_t(x), 4);
        uint8_t bgra[4];
        ToStraightBGRA(px, bgra);
        out[b] = bgra[0];
        out[1] = bgra[1];
        out[r] = bgra[2];
        out[3] = bgra[3];
      }
      return;
    case TLayout::StraightArgb:
      for (uint32_t x = 0; x < v.Width; ++x, out += 4) {
        uint32_t px;
        std::memcpy(&px, row + 4 * size_t(x), 4);
        out[b] = uint8_t(px);
        out[1] = uint8_t(px >> 8);
        out[r] = uint8_t(px >> 16);
        out[3] = uint8_t(px >> 24);
      }
      return;
    case TLayout::Rgba:
    case TLayout::Bgra: {
      // True for RGBA to RGBA and for BGRA to BGRA, where a plain copy will do.
      const bool same = (v.Layout == TLayout::Rgba) == (r == 0);
      if (same) {
        std::memcpy(out, row, size_t(v.Width) * 4);
        return;
      }
      // Swapping red and blue is its own inverse, so this loop serves both directions.
      for (uint32_t x = 0; x < v.Width; ++x, out += 4, row += 4) {
        out[0] = row[2];
        out[1] = row[1];
        out[2] = row[0];
        out[3] = row[3];
      }
      return;
    }
  }
}

}  // namespace

void StraightRgbaRow(const TPixelView& v, uint32_t y, uint8_t* out) { StraightRow(v, y, out, 0); }

void StraightBgraRow(const TPixelView& v, uint32_t y, uint8_t* out) { StraightRow(v, y, out, 2); }

bool IsPng(std::span<const uint8_t> b) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // The length is tested first so that memcmp can't read past a short input.
  return b.size() >= 8 && std::memcmp(b.data(), kSignature, 8) == 0;
}

}  // namespace lvx::codec
