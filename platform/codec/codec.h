#pragma once
// The picture codecs: one table of formats, each able to say whether bytes
// are its own (sniff), to decode them into pixels and, for some, to encode
// pixels into bytes. Pictures (platform/graphics), cursor files
// (platform/window), the recorder and the tool all come here, so a codec fix
// lands in one place.
//
// A decoder reads the whole encoded file from memory and produces plain
// 32-bit words 0xAARRGGBB, rows top-down, with premultiplied or straight alpha
// as asked. Decoders and encoders keep no shared state: any thread may run
// them at once. Exceptions never leave them (they run C libraries that
// exceptions must not cross); they report through a status.
//
// Adding a format is one file defining its TFormat (see png.cpp) and one entry
// in the table in table.cpp.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace lvx::codec {

// Limits every decoder enforces before it allocates pixels.
inline constexpr uint32_t kMaxImageDimension = 16384;
inline constexpr uint64_t kMaxImageBytes = 256ull * 1024 * 1024;  // decoded ARGB bytes

enum class TCodecStatus { Ok, BadData, TooLarge, OutOfMemory, UnknownFormat };

enum class TAlpha { Premultiplied, Straight };

// Width x height words, rows top-down and packed (a row is width * 4 bytes,
// which is also cairo's ARGB32 stride). The block comes from malloc, so that
// Release can hand it to an owner that frees it with free().
class TPixels {
 public:
  TPixels() = default;
  // Null (and status set) when a limit is passed or memory runs out; the limits
  // also bound the picture by the size of its encoded file. Zeroed pixels are
  // clear; otherwise undefined (for decoders that write every pixel). Charges
  // the thread's decode account (see TDecodeAccountState).
  static TPixels Allocate(uint32_t width, uint32_t height, size_t encodedSize, TCodecStatus& status,
                          bool zeroed = true);

  // Takes a block of width * height words that came from Allocate and was released.
  static TPixels Adopt(uint32_t* block, uint32_t width, uint32_t height) {
    TPixels p;
    p.FData.reset(block);
    p.FWidth = width;
    p.FHeight = height;
    return p;
  }

  explicit operator bool() const { return FData != nullptr; }
  uint32_t Width() const { return FWidth; }
  uint32_t Height() const { return FHeight; }
  uint32_t* Data() { return FData.get(); }
  const uint32_t* Data() const { return FData.get(); }
  uint32_t* Row(uint32_t y) { return FData.get() + size_t(y) * FWidth; }
  const uint32_t* Row(uint32_t y) const { return FData.get() + size_t(y) * FWidth; }
  // Gives up the block; the caller frees it with free().
  uint32_t* Release() { return FData.release(); }

 private:
  struct TFree {
    void operator()(uint32_t* p) const { std::free(p); }
  };
  std::unique_ptr<uint32_t, TFree> FData;
  uint32_t FWidth = 0;
  uint32_t FHeight = 0;
};

struct TDecodeOptions {
  TAlpha Alpha = TAlpha::Premultiplied;
  // PNG only: the largest side the decoder accepts, the limits of one
  // ancillary chunk and of all of them, and whether an ancillary chunk with a
  // bad checksum is dropped (true) or fails the picture as the library's
  // default does.
  uint32_t PngMaxSide = kMaxImageDimension;
  size_t PngChunkLimit = 8u * 1024 * 1024;
  size_t PngChunkCacheLimit = 32u * 1024 * 1024;
  bool PngDropBadAncillary = true;
};

struct TDecoded {
  TCodecStatus Status = TCodecStatus::Ok;
  TPixels Pixels;
  float DpiX = 96.0f;
  float DpiY = 96.0f;
};

// How the pixels handed to an encoder are laid out: 32-bit words 0xAARRGGBB
// (premultiplied or straight), or straight bytes in the order named.
enum class TLayout { PremultipliedArgb, StraightArgb, Rgba, Bgra };

struct TPixelView {
  const void* Data = nullptr;
  uint32_t Width = 0;
  uint32_t Height = 0;
  size_t Stride = 0;  // bytes from one row to the next
  TLayout Layout = TLayout::StraightArgb;
};

struct TEncodeOptions {
  int Level = -1;           // zlib level of PNG; -1 leaves the library's default
  bool Unfiltered = false;  // PNG: no row filter (faster, larger)
  float DpiX = 0;           // a resolution to store; 0 stores none
  float DpiY = 0;
};

// One picture format.
struct TFormat {
  std::string_view Name;       // "PNG", "JPEG", ...
  std::string_view Extension;  // of a file holding it: "png", "jpg", ...
  bool (*Sniff)(std::span<const uint8_t> bytes);
  void (*Decode)(const uint8_t* data, size_t size, const TDecodeOptions& options, TDecoded& out);
  // Null when the format is read only. Whole file in memory; false (bytes
  // empty) on failure.
  bool (*Encode)(const TPixelView& pixels, const TEncodeOptions& options, std::vector<uint8_t>& bytes);
};

// Every format, in the order sniffing tries them.
std::span<const TFormat* const> Formats();
// The format bytes start with; null when none.
const TFormat* Sniff(std::span<const uint8_t> bytes);
// The format of that name; null when none.
const TFormat* FormatNamed(std::string_view name);

// Decodes by sniffing; UnknownFormat when no format claims the bytes.
void Decode(const uint8_t* data, size_t size, const TDecodeOptions& options, TDecoded& out);
// Whether bytes start with the PNG signature (an icon or cursor directory
// entry may be a PNG rather than a bitmap).
bool IsPng(std::span<const uint8_t> bytes);

// A bitmap entry of an icon or cursor directory: a device-independent bitmap
// without file header whose stored height counts the colour rows and then the
// AND-mask rows. encodedSize is the size of the whole file, for the limits.
// Icon rules: the mask is unused when the colours carry alpha that is not
// opaque everywhere, and a 32-bit entry may leave the mask out. Cursor rules
// (the cursor file reader's, which checks the header itself first): any info
// header of 40 bytes or more is read as the 40-byte one, and a 32-bit entry
// whose fourth bytes are not all zero keeps that alpha with the mask unused.
enum class TIconRules { Icon, Cursor };
void DecodeIconBitmap(const uint8_t* entry, size_t entrySize, size_t encodedSize, TIconRules rules,
                      const TDecodeOptions& options, TDecoded& out);

// Decodes as the named format (used where a container says what its entry is).
void DecodePng(const uint8_t* data, size_t size, const TDecodeOptions& options, TDecoded& out);
bool EncodePng(const TPixelView& pixels, const TEncodeOptions& options, std::vector<uint8_t>& bytes);

// The decode account of the calling thread. The graphics layer opens and
// closes it (TDecodeAccount); every pixel block allocated on the thread while
// it is open is charged to it first. Refused records the charge that did not
// fit, for the caller to raise once the decoder has returned.
struct TDecodeAccountState {
  int Depth = 0;
  uint64_t Budget = 0;  // taken when the outermost account opens
  uint64_t Charged = 0;
  uint64_t Refused = 0;  // the charge that did not fit, 0 when none
};
TDecodeAccountState& ThreadDecodeAccount();

// Pixels per metre to dpi, snapped to a whole dpi when that whole dpi stores as
// the same pixels-per-metre value (so 3780 reads back as exactly 96).
float DpiFromPixelsPerMetre(uint32_t ppm);
uint32_t PixelsPerMetreFromDpi(float dpi);

}  // namespace lvx::codec
