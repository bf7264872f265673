// Reading and writing .ani / .cur / .ico files. See cursor_file_p.h for the
// rules the reader enforces; each check below names the fault it keeps out.

#include "platform/window/cursor_file_p.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "platform/codec/codec.h"
#include "platform/codec/pixels.h"
#include "platform/core/errors.h"
#include "platform/core/stream.h"

namespace lvx {

namespace {

// ---- a bounds-checked view ----

class TView {
 public:
  // A view borrows its bytes and never frees them, so the buffer behind it must outlive it.
  // ReadAni relies on this when it collects the icon chunks as views and decodes them after its
  // chunk walk.
  TView() = default;
  TView(const uint8_t* data, size_t size) : FData(data), FSize(size) {}
  size_t Size() const { return FSize; }
  const uint8_t* Data() const { return FData; }

  // The offset is tested first, so that FSize - offset cannot wrap, and the length is compared
  // with what is left rather than added to the offset, where a huge length could wrap. With 100
  // bytes, offset 90 and length 11 fail because 11 > 10. Offset 100 with length 0 succeeds and
  // gives an empty view.
  bool Sub(size_t offset, size_t length, TView& out) const {
    if (offset > FSize || length > FSize - offset) return false;
    out = TView(FData + offset, length);
    return true;
  }
  bool U8(size_t offset, uint8_t& v) const {
    if (offset >= FSize) return false;
    v = FData[offset];
    return true;
  }
  // Reads little-endian whatever the host's byte order, and at any alignment. On failure v keeps
  // its old value, which is why callers preset their variables or check the bounds beforehand.
  bool U16(size_t offset, uint16_t& v) const {
    if (offset > FSize || FSize - offset < 2) return false;
    v = static_cast<uint16_t>(FData[offset] | (FData[offset + 1] << 8));
    return true;
  }
  bool U32(size_t offset, uint32_t& v) const {
    if (offset > FSize || FSize - offset < 4) return false;
    // Each byte is widened to unsigned before its shift: as a plain int, a top byte of 0x80 or
    // more would be shifted into the sign bit.
    v = static_cast<uint32_t>(FData[offset]) | (static_cast<uint32_t>(FData[offset + 1]) << 8) |
        (static_cast<uint32_t>(FData[offset + 2]) << 16) | (static_cast<uint32_t>(FData[offset + 3]) << 24);
    return true;
  }
  // Reinterprets the same 32 bits as signed, so FF FF FF FF reads as -1. The bitmap's width and
  // height need this, so that DecodeBmp can see a negative value and refuse it.
  bool I32(size_t offset, int32_t& v) const {
    uint32_t u = 0;
    if (!U32(offset, u)) return false;
    v = static_cast<int32_t>(u);
    return true;
  }
  // The array type admits a four-character literal with its terminator, of which four bytes are
  // compared. A tag that would run past the end is simply no match, so ReadCursorFile can probe
  // even an empty file.
  bool Tag(size_t offset, const char (&tag)[5]) const {
    return offset <= FSize && FSize - offset >= 4 && std::memcmp(FData + offset, tag, 4) == 0;
  }

 private:
  const uint8_t* FData = nullptr;
  size_t FSize = 0;
};

// The state of one ReadCursorFile call, passed down by reference: where to put the reason for a
// failure, and how many picture bytes the file has used up so far. An animation's frames share one
// budget instead of getting one apiece.
struct TReader {
  std::string* error = nullptr;
  size_t decoded = 0;

  // Returns false so that a check can record its reason and leave in one statement. A null error
  // pointer just drops the text.
  bool Fail(const std::string& why) {
    if (error) *error = why;
    return false;
  }
  // Counts decoded bytes against the cap of one file.
  bool Charge(size_t bytes) {
    // Subtracting cannot wrap, because decoded grows only after this test and so stays within the
    // cap. Adding bytes to decoded first could overflow and slip under it.
    if (bytes > kCursorMaxDecodedBytes - decoded) return Fail("too much decoded picture data");
    decoded += bytes;
    return true;
  }
};

// ---- entry pictures ----

bool DecodePng(TView data, TReader& r, TCursorFrame& f) {
  // The decoder is asked for straight alpha because Resample and ReadCursorFile's final conversion
  // both start from straight pixels. The side limit goes in with the options, since the picture's
  // size is not known here until it has been decoded.
  codec::TDecodeOptions options;
  options.Alpha = codec::TAlpha::Straight;
  options.PngMaxSide = kCursorMaxSide;
  options.PngChunkLimit = 1u << 20;
  options.PngChunkCacheLimit = 4u << 20;
  options.PngDropBadAncillary = false;
  codec::TDecoded decoded;
  codec::DecodePng(data.Data(), data.Size(), options, decoded);
  if (decoded.Status == codec::TCodecStatus::OutOfMemory) return r.Fail("out of memory");
  if (decoded.Status == codec::TCodecStatus::TooLarge) return r.Fail("PNG entry size out of range");
  if (decoded.Status != codec::TCodecStatus::Ok) return r.Fail("PNG entry does not decode");
  const codec::TPixels& p = decoded.Pixels;
  // Charged after decoding, when the real size is known; DecodeBmp can charge beforehand because
  // its header states the size. Four bytes are counted per pixel, so a 32 x 32 picture costs 4096.
  if (!r.Charge(size_t(p.Width()) * p.Height() * 4)) return false;
  f.width = static_cast<int32_t>(p.Width());
  f.height = static_cast<int32_t>(p.Height());
  f.pixels.assign(p.Data(), p.Data() + size_t(p.Width()) * p.Height());
  return true;
}

// A BMP without file header: BITMAPINFOHEADER, palette, colour rows, AND
// mask rows, both bottom-up with rows padded to 4 bytes. The checks here are
// this reader's own and come first; the codec's icon bitmap decoder, under the
// cursor rules, then turns the rows into pixels.
bool DecodeBmp(TView data, TReader& r, TCursorFrame& f) {
  uint32_t headerSize = 0, compression = 0, colorsUsed = 0;
  int32_t width = 0, height2 = 0;
  uint16_t planes = 0, bitCount = 0;
  // These reads reach byte 36 at most. The next check then demands a header of at least 40 bytes
  // that fits in the entry, so a header cut off between the two is refused as well.
  if (!data.U32(0, headerSize) || !data.I32(4, width) || !data.I32(8, height2) || !data.U16(12, planes) ||
      !data.U16(14, bitCount) || !data.U32(16, compression) || !data.U32(32, colorsUsed))
    return r.Fail("truncated bitmap header");
  if (headerSize < 40 || headerSize > data.Size()) return r.Fail("bad bitmap header size");
  if (planes != 1) return r.Fail("bitmap planes must be 1");
  if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 24 && bitCount != 32)
    return r.Fail("unsupported bitmap bit count");
  if (compression != 0) return r.Fail("compressed bitmaps are not supported");
  // The height counts the colour rows and the mask rows; 0 would leave no picture.
  if (height2 <= 0 || height2 % 2 != 0) return r.Fail("bitmap height must be even and positive");
  // The stored height is twice the picture's: a 32-pixel cursor has 64 here, 32 colour rows
  // followed by 32 mask rows.
  const int32_t height = height2 / 2;
  if (width < 1 || width > kCursorMaxSide || height > kCursorMaxSide) return r.Fail("bitmap size out of range");

  uint32_t paletteCount = 0;
  if (bitCount <= 8) {
    const uint32_t full = 1u << bitCount;
    // Zero colours used means the full table for the bit count, for instance 16 entries at 4 bits.
    // EncodeBmp writes its palettes in that form.
    paletteCount = colorsUsed ? colorsUsed : full;
    if (paletteCount > full) return r.Fail("palette larger than the bit count allows");
  } else if (colorsUsed > 256) {
    return r.Fail("colour table too large");
  } else {
    paletteCount = colorsUsed;  // an optional table that true-colour pixels ignore
  }
  // Row lengths are rounded up to whole 32-bit units. A 5-pixel row at 24 bits has 120 bits, so
  // (120 + 31) / 32 = 4 units or 16 bytes, one of them padding; its mask row of 5 bits takes 4
  // bytes.
  const size_t xorStride = ((static_cast<size_t>(width) * bitCount + 31) / 32) * 4;
  const size_t andStride = ((static_cast<size_t>(width) + 31) / 32) * 4;
  const size_t paletteOffset = headerSize;
  const size_t xorOffset = paletteOffset + size_t{paletteCount} * 4;
  const size_t andOffset = xorOffset + xorStride * height;
  TView xorRows, andRows, palette;
  // The three views serve as bounds checks on palette, colour rows and mask rows, which must lie
  // one after another inside the entry. The decoder below is then given the whole entry and not
  // these parts.
  if (!data.Sub(paletteOffset, size_t{paletteCount} * 4, palette) ||
      !data.Sub(xorOffset, xorStride * height, xorRows) || !data.Sub(andOffset, andStride * height, andRows))
    return r.Fail("bitmap data runs past its entry");
  if (!r.Charge(static_cast<size_t>(width) * height * 4)) return false;

  codec::TDecodeOptions options;
  options.Alpha = codec::TAlpha::Straight;
  codec::TDecoded decoded;
  codec::DecodeIconBitmap(data.Data(), data.Size(), data.Size(), codec::TIconRules::Cursor, options, decoded);
  if (decoded.Status == codec::TCodecStatus::OutOfMemory) return r.Fail("out of memory");
  if (decoded.Status != codec::TCodecStatus::Ok) return r.Fail("bitmap data runs past its entry");
  f.width = width;
  f.height = height;
  // Copies as many words as the header promised, so the decoder's picture must have the width and
  // the halved height worked out above.
  f.pixels.assign(decoded.Pixels.Data(), decoded.Pixels.Data() + static_cast<size_t>(width) * height);
  return true;
}

// Resamples straight ARGB by area averaging in premultiplied space.
std::vector<uint32_t> Resample(const std::vector<uint32_t>& src, int32_t sw, int32_t sh, int32_t dw, int32_t dh) {
  // Weights of source spans for each destination span along one axis.
  auto spans = [](int32_t s, int32_t d) {
    // For each destination pixel, lists the source pixels it covers and the share of each; the
    // shares add up to 1. Going from 3 to 2 pixels the scale is 1.5, so destination 0 covers 0 to
    // 1.5: source 0 gets 1/1.5 = 2/3 and source 1 gets 0.5/1.5 = 1/3. When enlarging, a
    // destination pixel may lie within one source pixel, which then gets the whole weight.
    std::vector<std::vector<std::pair<int32_t, double>>> out(d);
    const double scale = double(s) / d;
    for (int32_t i = 0; i < d; ++i) {
      double a = i * scale, b = (i + 1) * scale;
      for (int32_t j = static_cast<int32_t>(std::floor(a)); j < s && j < b; ++j) {
        double w = std::min<double>(b, j + 1) - std::max<double>(a, j);
        // Drops slivers that come from rounding in a and b, which would add a neighbour with
        // practically no weight.
        if (w > 1e-9) out[i].push_back({j, w / scale});
      }
    }
    return out;
  };
  // The two axes are independent, so a pixel's weight is the product of its column share and its
  // row share, and the spans are worked out once per axis instead of once per pixel.
  const auto xs = spans(sw, dw), ys = spans(sh, dh);
  std::vector<uint32_t> dst(static_cast<size_t>(dw) * dh);
  for (int32_t y = 0; y < dh; ++y) {
    for (int32_t x = 0; x < dw; ++x) {
      double acc[4] = {0, 0, 0, 0};
      for (auto [sy, wy] : ys[y]) {
        for (auto [sx, wx] : xs[x]) {
          const uint32_t p = src[static_cast<size_t>(sy) * sw + sx];
          // Colour is weighted by alpha as well as by area, so that the hidden colour of
          // transparent pixels does not bleed into the edges. Alpha itself is summed on the 0 to
          // 255 scale.
          const double w = wx * wy, a = (p >> 24) / 255.0;
          acc[0] += w * (p >> 24);
          acc[1] += w * ((p >> 16) & 0xFF) * a;
          acc[2] += w * ((p >> 8) & 0xFF) * a;
          acc[3] += w * (p & 0xFF) * a;
        }
      }
      const double alpha = acc[0];
      uint32_t out = 0;
      // Below half a step of alpha the pixel stays 0, which also keeps the division away from
      // zero. Otherwise the colour is divided by alpha to make it straight again: opaque red and a
      // transparent pixel in equal parts give alpha 127.5 and red 127.5, hence 127.5 * 255 / 127.5
      // = 255, and the result is 0x80FF0000.
      if (alpha > 0.5) {
        auto c = [&](double v) { return static_cast<uint32_t>(std::clamp(std::lround(v * 255.0 / alpha), 0L, 255L)); };
        out = (static_cast<uint32_t>(std::clamp(std::lround(alpha), 0L, 255L)) << 24) | (c(acc[1]) << 16) |
              (c(acc[2]) << 8) | c(acc[3]);
      }
      dst[static_cast<size_t>(y) * dw + x] = out;
    }
  }
  return dst;
}

// Reads one .cur/.ico file; want 0 x 0 takes the largest entry at its own size.
bool ReadIconDir(TView file, int32_t cx, int32_t cy, TReader& r, TCursorFrame& f) {
  uint16_t reserved = 0, type = 0, count = 0;
  // Type 1 is an icon and type 2 a cursor. Both are accepted, since they share the directory
  // layout and differ in what bytes 4 to 7 of an entry mean.
  if (!file.U16(0, reserved) || !file.U16(2, type) || !file.U16(4, count)) return r.Fail("truncated directory");
  if (reserved != 0 || (type != 1 && type != 2)) return r.Fail("not a cursor or icon directory");
  if (count < 1 || count > kCursorMaxEntries) return r.Fail("directory entry count out of range");
  TView dir;
  // With the whole directory inside the view, the field reads below cannot fail for an index under
  // count, so their results are not tested.
  if (!file.Sub(6, size_t{count} * 16, dir)) return r.Fail("directory runs past the file");

  int best = -1;
  int64_t bestScore = 0;
  for (int i = 0; i < count; ++i) {
    uint8_t bw = 0, bh = 0;
    dir.U8(i * 16, bw);
    dir.U8(i * 16 + 1, bh);
    // A side is stored in one byte, in which 0 stands for 256. These sizes serve to choose an
    // entry; the frame's real size comes from the decoded picture.
    const int64_t w = bw ? bw : 256, h = bh ? bh : 256;
    int64_t score;
    if (cx == 0 || cy == 0) {
      score = -(w * h);
    } else {
      // Closest size first; on a tie the larger entry, since shrinking looks better than growing.
      score = (std::abs(w - cx) + std::abs(h - cy)) * 2 + ((w >= cx && h >= cy) ? 0 : 1);
    }
    // The strict comparison keeps the earlier of two entries with equal scores.
    if (best < 0 || score < bestScore) {
      best = i;
      bestScore = score;
    }
  }
  uint16_t hotX = 0, hotY = 0;
  uint32_t bytes = 0, offset = 0;
  dir.U16(best * 16 + 4, hotX);
  dir.U16(best * 16 + 6, hotY);
  dir.U32(best * 16 + 8, bytes);
  dir.U32(best * 16 + 12, offset);
  TView entry;
  if (!file.Sub(offset, bytes, entry)) return r.Fail("entry data runs past the file");
  // The picture's kind is told from its own first bytes, because the directory entry does not say
  // whether it holds a PNG or a bitmap.
  const bool png = codec::IsPng({entry.Data(), entry.Size()});
  if (!(png ? DecodePng(entry, r, f) : DecodeBmp(entry, r, f))) return false;
  // Only a cursor keeps a hotspot in its entry, and it is pulled inside the picture if it lies
  // beyond the edge. In an icon the same bytes have another meaning, so the centre is used.
  if (type == 2) {
    f.hotX = std::min<int32_t>(hotX, f.width - 1);
    f.hotY = std::min<int32_t>(hotY, f.height - 1);
  } else {
    f.hotX = f.width / 2;
    f.hotY = f.height / 2;
  }
  if (cx != 0 && cy != 0 && (cx != f.width || cy != f.height)) {
    // The resized copy counts against the budget too, on top of the decoded original.
    if (!r.Charge(static_cast<size_t>(cx) * cy * 4)) return false;
    f.pixels = Resample(f.pixels, f.width, f.height, cx, cy);
    // The hotspot moves in proportion: 10 in a 32-pixel picture becomes 10 * 48 / 32 = 15 at 48.
    // Width and height are replaced last, because these lines and Resample still need the old
    // ones.
    f.hotX = std::min(cx - 1, static_cast<int32_t>(int64_t{f.hotX} * cx / f.width));
    f.hotY = std::min(cy - 1, static_cast<int32_t>(int64_t{f.hotY} * cy / f.height));
    f.width = cx;
    f.height = cy;
  }
  return true;
}

struct TAniHeader {
  uint32_t frames = 0, steps = 0, jifRate = 0, flags = 0;
};

// Works in two passes. The chunk walk records where things are and accepts chunks in any order;
// the counts are then checked against each other, and only after that are steps filled in and
// pictures decoded. The size parameters are local copies, which the first frame may set for the
// rest.
bool ReadAni(TView file, int32_t cx, int32_t cy, TReader& r, TCursorImage& out) {
  uint32_t riffSize = 0;
  if (!file.U32(4, riffSize) || !file.Tag(8, "ACON")) return r.Fail("not an animated cursor");
  // The RIFF size is clamped to the real length (files whose size overstates it exist).
  const size_t end = 8 + std::min<size_t>(riffSize, file.Size() - 8);
  if (end < 12) return r.Fail("truncated RIFF header");

  bool haveHeader = false;
  TAniHeader h;
  TView rate, seq;
  bool haveRate = false, haveSeq = false, haveFrames = false;
  std::vector<TView> icons;

  size_t pos = 12;
  // Here pos never passes end: the size check keeps the chunk's data inside, and the pad byte is
  // skipped only if there is one. So end - pos cannot wrap, and fewer than 8 leftover bytes end
  // the walk quietly. Unknown chunks are stepped over.
  while (end - pos >= 8) {
    uint32_t size = 0;
    file.U32(pos + 4, size);
    if (size > end - pos - 8) return r.Fail("chunk runs past the file");
    TView data;
    file.Sub(pos + 8, size, data);
    if (file.Tag(pos, "anih")) {
      // Exactly one header of exactly 36 bytes; a length from the file is never copied into it.
      if (haveHeader) return r.Fail("second anih chunk");
      if (size != 36) return r.Fail("anih chunk must be 36 bytes");
      uint32_t cbSize = 0;
      data.U32(0, cbSize);
      if (cbSize != 36) return r.Fail("anih header size must be 36");
      data.U32(4, h.frames);
      data.U32(8, h.steps);
      data.U32(28, h.jifRate);
      data.U32(32, h.flags);
      haveHeader = true;
    } else if (file.Tag(pos, "rate") || file.Tag(pos, "seq ")) {
      const bool isRate = file.Tag(pos, "rate");
      bool& have = isRate ? haveRate : haveSeq;
      if (have) return r.Fail("repeated rate or seq chunk");
      if (size % 4 != 0) return r.Fail("rate or seq size not a multiple of 4");
      (isRate ? rate : seq) = data;
      have = true;
    } else if (file.Tag(pos, "LIST")) {
      if (size < 4) return r.Fail("truncated LIST chunk");
      if (data.Tag(0, "fram")) {
        if (haveFrames) return r.Fail("second frame list");
        haveFrames = true;
        // Starts after the list's own four-byte type, which the size check above guarantees. The
        // inner walk keeps the same bounds as the outer one, but measured within the list.
        size_t p = 4;
        while (data.Size() - p >= 8) {
          uint32_t isize = 0;
          data.U32(p + 4, isize);
          if (isize > data.Size() - p - 8) return r.Fail("icon chunk runs past its list");
          if (data.Tag(p, "icon")) {
            if (icons.size() >= kCursorMaxFrames) return r.Fail("too many frames");
            TView icon;
            data.Sub(p + 8, isize, icon);
            icons.push_back(icon);
          }
          p += 8 + size_t{isize};
          if (isize % 2 && p < data.Size()) ++p;  // pad byte
        }
      }
    }
    pos += 8 + size_t{size};
    if (size % 2 && pos < end) ++pos;  // pad byte
  }

  if (!haveHeader) return r.Fail("no anih chunk");
  if (!(h.flags & 1)) return r.Fail("frames that are not icons are not supported");
  if (h.frames < 1 || h.frames > kCursorMaxFrames) return r.Fail("frame count out of range");
  if (h.steps < 1 || h.steps > kCursorMaxSteps) return r.Fail("step count out of range");
  // From here on the header's frame count can index icons directly.
  if (icons.size() != h.frames) return r.Fail("icon count differs from the frame count");
  if ((h.flags & 2) && !haveSeq) return r.Fail("sequence flag without seq chunk");
  if (haveRate && rate.Size() / 4 < h.steps) return r.Fail("rate chunk shorter than the step count");
  if (haveSeq && seq.Size() / 4 < h.steps) return r.Fail("seq chunk shorter than the step count");
  // Without a sequence, step i shows frame i, so more steps than frames would name missing ones.
  // Fewer steps are accepted.
  if (!haveSeq && h.steps > h.frames) return r.Fail("more steps than frames without a sequence");

  out.steps.resize(h.steps);
  for (uint32_t i = 0; i < h.steps; ++i) {
    // The defaults are frame i and the header's common delay; the tables override them step by
    // step where they are present.
    uint32_t frame = i, jiffies = h.jifRate;
    if (haveSeq) seq.U32(size_t{i} * 4, frame);
    if (haveRate) rate.U32(size_t{i} * 4, jiffies);
    if (frame >= h.frames) return r.Fail("seq index past the last frame");
    // A delay of 0 would make an endless loop of zero-length steps.
    out.steps[i] = TCursorStep{frame, std::max<uint32_t>(jiffies, 1)};
  }

  out.frames.resize(h.frames);
  for (uint32_t i = 0; i < h.frames; ++i) {
    if (!ReadIconDir(icons[i], cx, cy, r, out.frames[i])) return false;
    // Without a requested size every frame takes the first frame's size.
    if (i == 0 && (cx == 0 || cy == 0)) {
      cx = out.frames[0].width;
      cy = out.frames[0].height;
    }
  }
  return true;
}

}  // namespace

// The result is built in a local image and moved to out at the end, so a failure leaves out empty
// rather than half filled. The text in error is set on failure and left alone on success.
bool ReadCursorFile(std::span<const uint8_t> data, int32_t cx, int32_t cy, TAlphaForm form, TCursorImage& out,
                    std::string* error) {
  TReader r;
  r.error = error;
  out = TCursorImage{};
  if (data.size() > kCursorMaxFileBytes) return r.Fail("file too large");
  if (cx < 0 || cy < 0 || cx > kCursorMaxSide || cy > kCursorMaxSide) return r.Fail("requested size out of range");
  // One side alone is not a usable request, so 0 in either turns both to 0 and means the file's
  // own size.
  if (cx == 0 || cy == 0) cx = cy = 0;
  TView file(data.data(), data.size());
  TCursorImage image;
  bool ok;
  if (file.Tag(0, "RIFF")) {
    ok = ReadAni(file, cx, cy, r, image);
  } else {
    image.frames.resize(1);
    // A still cursor gets the same shape as an animation: one frame and one step. Its delay stays
    // 0, which ReadAni does not allow for its own steps.
    image.steps = {TCursorStep{0, 0}};
    ok = ReadIconDir(file, cx, cy, r, image.frames[0]);
  }
  if (!ok) return false;
  // Conversion comes last, after any resizing, because Resample expects straight colour. The flag
  // travels with the image so that users can tell which form the pixels have.
  if (form == TAlphaForm::Premultiplied) {
    for (auto& f : image.frames)
      for (uint32_t& p : f.pixels) p = codec::PremultiplyWord(p);
    image.premultiplied = true;
  }
  out = std::move(image);
  return true;
}

bool LoadCursorFile(const std::string& path, int32_t cx, int32_t cy, TAlphaForm form, TCursorImage& out,
                    std::string* error) {
  // A FIFO or a device is refused at once, never waited on or read.
  std::string reason;
  const int fd = OpenRegularFileForReading(path, reason);
  // Once fdopen succeeds the FILE owns the descriptor and fclose releases both. If it fails the
  // descriptor is still ours, hence the close by hand below.
  std::unique_ptr<FILE, int (*)(FILE*)> f(fd >= 0 ? ::fdopen(fd, "rb") : nullptr, &std::fclose);
  if (!f) {
    if (fd >= 0) ::close(fd);
    if (error) *error = "cannot open " + path + ": " + reason;
    return false;
  }
  std::vector<uint8_t> data;
  uint8_t buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f.get())) > 0) {
    // The cap is tested before the bytes are appended, so the buffer never grows beyond it,
    // whatever length the file turns out to have.
    if (data.size() + n > kCursorMaxFileBytes) {
      if (error) *error = "file too large";
      return false;
    }
    data.insert(data.end(), buffer, buffer + n);
  }
  // fread returns 0 both at the end of the file and on an error; without this test a partly read
  // file would go on to the parser.
  if (std::ferror(f.get())) {
    if (error) *error = "cannot read " + path;
    return false;
  }
  return ReadCursorFile(data, cx, cy, form, out, error);
}

// ---- writer ----

namespace {

// The writer's messages, in one place.
namespace WriterMsg {
std::string BadFrame() { return "Cursor picture must be 1 to 256 pixels each way with one value per pixel"; }
std::string BadHotspot() { return "Cursor hotspot lies outside the picture"; }
std::string TooManyColors(int bits) {
  return "Cursor picture has more colours than a " + std::to_string(bits) + "-bit palette holds";
}
std::string NoFrames() { return "Cursor needs at least one picture"; }
std::string BadStep() { return "Cursor animation step names a missing frame"; }
std::string PngFailed() { return "Cursor picture could not be encoded as PNG"; }
}  // namespace WriterMsg

// Writes the low byte first and drops bits above 16. Put32 builds on it, so 0x01020304 comes out
// as 04 03 02 01, the order in which TView reads.
void Put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

void PutTag(std::vector<uint8_t>& b, const char (&tag)[5]) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(tag[i]));
}

// The encoders index pixels by width and height without checks of their own, so each frame must
// pass here first. Unlike the reader, which returns false, the writer reports faults by throwing.
void CheckFrame(const TCursorFrame& f) {
  if (f.width < 1 || f.height < 1 || f.width > kCursorMaxSide || f.height > kCursorMaxSide ||
      f.pixels.size() != static_cast<size_t>(f.width) * f.height)
    throw Exception(WriterMsg::BadFrame());
  if (f.hotX < 0 || f.hotY < 0 || f.hotX >= f.width || f.hotY >= f.height) throw Exception(WriterMsg::BadHotspot());
}

std::vector<uint8_t> EncodePng(const TCursorFrame& f) {
  const codec::TPixelView view{f.pixels.data(), static_cast<uint32_t>(f.width), static_cast<uint32_t>(f.height),
                               static_cast<size_t>(f.width) * 4, codec::TLayout::StraightArgb};
  std::vector<uint8_t> bytes;
  if (!codec::EncodePng(view, codec::TEncodeOptions{}, bytes)) throw Exception(WriterMsg::PngFailed());
  return bytes;
}

int BitsOf(TCurEncoding e) {
  switch (e) {
    case TCurEncoding::Bmp1:
      return 1;
    case TCurEncoding::Bmp4:
      return 4;
    case TCurEncoding::Bmp8:
      return 8;
    case TCurEncoding::Bmp24:
      return 24;
    // The remaining encodings, Png among them, give 32. CurBytes tests for Png itself before it
    // uses the number.
    default:
      return 32;
  }
}

std::vector<uint8_t> EncodeBmp(const TCursorFrame& f, int bits) {
  const int32_t w = f.width, h = f.height;
  // The mask has one bit per pixel, so alpha is cut at the middle: 128 and above counts as opaque,
  // 127 and below as transparent.
  auto opaque = [](uint32_t p) { return (p >> 24) >= 128; };
  std::vector<uint32_t> palette;
  std::map<uint32_t, uint32_t> index;
  if (bits <= 8) {
    palette.push_back(0);  // index 0 also serves the transparent pixels
    // Index 0 is black and is registered as such, so opaque black shares it with transparent
    // pixels and the mask tells them apart. It also takes up a slot: at 1 bit, black and white
    // fit, but red and white throw.
    index[0] = 0;
    for (uint32_t p : f.pixels) {
      if (!opaque(p)) continue;
      const uint32_t rgb = p & 0xFFFFFF;
      if (index.count(rgb)) continue;
      if (palette.size() >= (1u << bits)) throw Exception(WriterMsg::TooManyColors(bits));
      index[rgb] = static_cast<uint32_t>(palette.size());
      palette.push_back(rgb);
    }
    // Filled up to the full size because the header below states 0 colours used, which makes a
    // reader expect the whole table.
    palette.resize(1u << bits, 0);
  }
  const size_t xorStride = ((static_cast<size_t>(w) * bits + 31) / 32) * 4;
  const size_t andStride = ((static_cast<size_t>(w) + 31) / 32) * 4;
  std::vector<uint8_t> b;
  Put32(b, 40);
  Put32(b, static_cast<uint32_t>(w));
  // Twice the height, to count the mask rows as well; DecodeBmp halves it again.
  Put32(b, static_cast<uint32_t>(h * 2));
  Put16(b, 1);
  Put16(b, static_cast<uint32_t>(bits));
  Put32(b, 0);
  Put32(b, static_cast<uint32_t>((xorStride + andStride) * h));
  Put32(b, 0);
  Put32(b, 0);
  Put32(b, 0);  // colours used: the full palette
  Put32(b, 0);
  for (uint32_t c : palette) Put32(b, c);
  for (int32_t y = h - 1; y >= 0; --y) {
    std::vector<uint8_t> row(xorStride, 0);
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t p = f.pixels[static_cast<size_t>(y) * w + x];
      if (bits == 32) {
        row[x * 4] = p & 0xFF;
        row[x * 4 + 1] = (p >> 8) & 0xFF;
        row[x * 4 + 2] = (p >> 16) & 0xFF;
        // At 32 bits the alpha is stored as it is, soft edges included. The mask below is still
        // written from the cut at 128.
        row[x * 4 + 3] = p >> 24;
      } else if (bits == 24) {
        const uint32_t q = opaque(p) ? p : 0;
        row[x * 3] = q & 0xFF;
        row[x * 3 + 1] = (q >> 8) & 0xFF;
        row[x * 3 + 2] = (q >> 16) & 0xFF;
      } else {
        const uint32_t i = opaque(p) ? index[p & 0xFFFFFF] : 0;
        const int bitPos = x * bits;
        // Pixels fill a byte from its high bits down. At 4 bits, pixel 2 starts at bit 8 and is
        // shifted by 8 - 4 - 0 = 4 into the high half of byte 1; pixel 3 starts at bit 12 and is
        // shifted by 0 into the low half.
        row[bitPos / 8] |= static_cast<uint8_t>(i << (8 - bits - bitPos % 8));
      }
    }
    b.insert(b.end(), row.begin(), row.end());
  }
  // In the mask a set bit means transparent, and the leftmost pixel is the highest bit: pixel 9
  // sets 0x80 >> 1 = 0x40 in byte 1. The rows run bottom-up like the colour rows.
  for (int32_t y = h - 1; y >= 0; --y) {
    std::vector<uint8_t> row(andStride, 0);
    for (int32_t x = 0; x < w; ++x)
      if (!opaque(f.pixels[static_cast<size_t>(y) * w + x])) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    b.insert(b.end(), row.begin(), row.end());
  }
  return b;
}

std::vector<uint8_t> CurBytes(const std::vector<TCursorFrame>& entries, TCurEncoding encoding) {
  if (entries.empty()) throw Exception(WriterMsg::NoFrames());
  if (entries.size() > kCursorMaxEntries) throw Exception(WriterMsg::BadFrame());
  // The pictures are encoded before the directory is written, since each directory entry needs its
  // picture's length and the offset that follows from the earlier ones.
  std::vector<std::vector<uint8_t>> data;
  for (const auto& f : entries) {
    CheckFrame(f);
    data.push_back(encoding == TCurEncoding::Png ? EncodePng(f) : EncodeBmp(f, BitsOf(encoding)));
  }
  std::vector<uint8_t> b;
  Put16(b, 0);
  Put16(b, 2);
  Put16(b, static_cast<uint32_t>(entries.size()));
  // The first picture starts right after the 6-byte header and the 16-byte entries, at 38 for two
  // entries. The offset then advances by each length, so the pictures must be appended in the same
  // order, without gaps.
  uint32_t offset = static_cast<uint32_t>(6 + 16 * entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    const auto& f = entries[i];
    const int bits = BitsOf(encoding);
    b.push_back(static_cast<uint8_t>(f.width & 0xFF));  // 256 is written as 0
    b.push_back(static_cast<uint8_t>(f.height & 0xFF));
    // The colour count is 2 or 16 for the small palettes; 256 does not fit the byte, so 8 bits and
    // more write 0.
    b.push_back(static_cast<uint8_t>(encoding != TCurEncoding::Png && bits < 8 ? 1u << bits : 0));
    b.push_back(0);
    Put16(b, static_cast<uint32_t>(f.hotX));
    Put16(b, static_cast<uint32_t>(f.hotY));
    Put32(b, static_cast<uint32_t>(data[i].size()));
    Put32(b, offset);
    offset += static_cast<uint32_t>(data[i].size());
  }
  for (const auto& d : data) b.insert(b.end(), d.begin(), d.end());
  return b;
}

void PutChunk(std::vector<uint8_t>& b, const char (&tag)[5], const std::vector<uint8_t>& data) {
  PutTag(b, tag);
  Put32(b, static_cast<uint32_t>(data.size()));
  b.insert(b.end(), data.begin(), data.end());
  // Chunks start at even offsets. The pad byte is not part of the stated size, so 3 bytes of data
  // say 3 but take 12 bytes in all with tag and length; ReadAni skips the pad on the same rule.
  if (data.size() % 2) b.push_back(0);
}

}  // namespace

void WriteCurFile(const std::vector<TCursorFrame>& entries, TStream& stream, TCurEncoding encoding) {
  const std::vector<uint8_t> b = CurBytes(entries, encoding);
  stream.WriteBuffer(b.data(), static_cast<int64_t>(b.size()));
}

void WriteAniFile(const std::vector<TCursorFrame>& frames, int32_t hotX, int32_t hotY, uint32_t jiffiesPerFrame,
                  TStream& stream, const TAniWriteOptions& options) {
  if (frames.empty() || frames.size() > kCursorMaxFrames) throw Exception(WriterMsg::NoFrames());
  for (const auto& s : options.steps)
    if (s.frame >= frames.size()) throw Exception(WriterMsg::BadStep());
  // Without steps the frames play once each in order at the common delay. With steps, the rate and
  // seq tables are written and the sequence flag is set, giving flags 3 instead of 1.
  const bool sequenced = !options.steps.empty();
  const uint32_t steps = sequenced ? static_cast<uint32_t>(options.steps.size()) : static_cast<uint32_t>(frames.size());

  std::vector<uint8_t> anih;
  Put32(anih, 36);
  Put32(anih, static_cast<uint32_t>(frames.size()));
  Put32(anih, steps);
  for (int i = 0; i < 4; ++i) Put32(anih, 0);  // cx, cy, bit count, planes: taken from the icons
  Put32(anih, jiffiesPerFrame);
  Put32(anih, 1u | (sequenced ? 2u : 0u));

  std::vector<uint8_t> fram;
  PutTag(fram, "fram");
  for (const auto& f : frames) {
    // Works on a copy so that the shared hotspot can replace the frame's own. CurBytes checks it
    // against each frame, so it must lie inside the smallest one too.
    TCursorFrame g = f;
    g.hotX = hotX;
    g.hotY = hotY;
    PutChunk(fram, "icon", CurBytes({g}, options.encoding));
  }

  std::vector<uint8_t> body;
  PutTag(body, "ACON");
  PutChunk(body, "anih", anih);
  if (sequenced) {
    std::vector<uint8_t> rate, seq;
    for (const auto& s : options.steps) {
      Put32(rate, s.jiffies);
      Put32(seq, s.frame);
    }
    PutChunk(body, "rate", rate);
    PutChunk(body, "seq ", seq);
  }
  PutChunk(body, "LIST", fram);

  std::vector<uint8_t> b;
  PutTag(b, "RIFF");
  // The stated size covers the body with its ACON tag but not the 8 bytes before it, which ReadAni
  // adds back. The body is even because PutChunk pads, so no pad byte follows.
  Put32(b, static_cast<uint32_t>(body.size()));
  b.insert(b.end(), body.begin(), body.end());
  // The stream is written once, at the very end, so an exception from a check or an encoder leaves
  // it untouched.
  stream.WriteBuffer(b.data(), static_cast<int64_t>(b.size()));
}

}  // namespace lvx
