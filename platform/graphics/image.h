#pragma once
// Decoded pictures, bitmaps, the encoder list and the stream helpers.
//
// Pixels are held as cairo ARGB32 image surfaces: premultiplied alpha, 32-bit
// native-endian words 0xAARRGGBB, so bytes blue, green, red, alpha on
// little-endian machines. Drawing an image is then a pixman composite.
//
// Threads: an image or bitmap object is used by one thread at a time; its owner
// serialises access (the image lists and the splash hold their own locks while
// they use them). Different images may be used on different threads at once.
// No method here takes a lock: the decoders and encoders keep no shared state.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/guid.h"
#include "platform/core/stream.h"
#include "platform/graphics/stream_adapter.h"
#include "platform/graphics/types.h"

struct _cairo_surface;

namespace lvx {

// Limits every decoder enforces before it allocates pixels.
inline constexpr uint32_t kMaxImageDimension = 16384;
inline constexpr uint64_t kMaxImageBytes = 256ull * 1024 * 1024;    // decoded ARGB bytes
inline constexpr uint64_t kMaxEncodedBytes = 256ull * 1024 * 1024;  // stream read whole

// The decoding budget: the decoded bytes that all the pictures of one file
// read may take together (a full splash file with its icon set and
// animations, an icon set, an animation). The per-picture limits above bound
// one picture; this bounds their sum, so a small file of many pictures cannot
// make a reader allocate gigabytes. The default is sized for real splashes (a
// few full-screen pictures and hundreds of icons and frames); a host that
// needs more, or wants less, sets its own. 0 means no budget.
inline constexpr uint64_t kDefaultDecodeBudget = 256ull * 1024 * 1024;
void SetDecodeBudget(uint64_t bytes);
uint64_t DecodeBudget();

// One file read's account against the budget, on the calling thread; the
// readers open one for each read. Accounts nest: an inner one (the icon set
// inside a full splash file) charges the outermost. While one is open, every
// picture decoded on this thread is charged its decoded bytes before they are
// allocated; the picture that would pass the budget is not decoded, and the
// decode raises EDecodeBudget. Without an open account nothing is charged.
class TDecodeAccount {
 public:
  TDecodeAccount();
  ~TDecodeAccount();
  TDecodeAccount(const TDecodeAccount&) = delete;
  TDecodeAccount& operator=(const TDecodeAccount&) = delete;
  // Decoded bytes charged so far to the outermost account.
  static uint64_t Charged();
};

// The result of LockBits. Scan0 points at rows of Stride bytes, Width x 4 bytes
// each, straight-alpha blue, green, red, alpha. The buffer belongs to this
// record until UnlockBits.
struct TBitmapData {
  uint32_t Width = 0;
  uint32_t Height = 0;
  int32_t Stride = 0;
  TPixelFormat PixelFormat = PixelFormatUndefined;
  uint8_t* Scan0 = nullptr;

  // Bookkeeping of the lock; not for callers.
  std::vector<uint8_t> FBuffer;
  TGPRect FRect{};
  uint32_t FFlags = 0;
};

class TGPImage {
 public:
  virtual ~TGPImage();
  TGPImage(const TGPImage&) = delete;
  TGPImage& operator=(const TGPImage&) = delete;

  // Decodes the whole stream from its beginning, whatever its position (the
  // position is left at the end of what was read). The image keeps no reference
  // to the stream. PNG, JPEG, BMP, GIF (first frame) and ICO/CUR (the largest
  // entry). Always returns an image; a failed decode is 0 x 0 with a status
  // other than Ok, and draws nothing.
  static std::unique_ptr<TGPImage> FromStream(IStream& stream);
  // As FromStream, from a file (FileNotFound when it cannot be opened).
  static std::unique_ptr<TGPImage> FromFile(const std::string& utf8Path);

  // The status of the decode or of the last operation that failed on this image.
  TStatus GetLastStatus() const { return FLastStatus; }
  uint32_t GetWidth() const;
  uint32_t GetHeight() const;
  // Dots per inch from the file (PNG pHYs, JPEG density, BMP pixels per metre);
  // 96 when the file has none.
  float GetHorizontalResolution() const { return FDpiX; }
  float GetVerticalResolution() const { return FDpiY; }
  TPixelFormat GetPixelFormat() const;

  // Encodes with the encoder whose Clsid is given (PNG or BMP), writing at the
  // target's position. PNG keeps full alpha and the resolution (pHYs). The
  // whole file is made in memory first, so a failed encode writes nothing:
  // UnknownImageFormat for an unknown clsid, InvalidParameter for a 0 x 0 image,
  // Win32Error when the target refuses bytes.
  TStatus Save(IStream& target, const TGUID& encoderClsid) const;

  // An independent copy; a clone of a TGPBitmap is a TGPBitmap. A clone of a
  // failed image is a failed image with the same status.
  virtual std::unique_ptr<TGPImage> Clone() const;

  bool IsBitmap() const { return FIsBitmap; }

  // The cairo surface (null for a failed image). For this layer and for tests.
  _cairo_surface* Surface() const { return FSurface.get(); }

  // A number that changes whenever the pixels or the resolution may have
  // changed through this layer; no two images ever share one. Lets a record of
  // drawings tell an unchanged picture from a changed one.
  uint64_t Version() const { return FVersion; }

 protected:
  TGPImage() = default;

  struct TSurfaceDeleter {
    void operator()(_cairo_surface* s) const;
  };
  std::unique_ptr<_cairo_surface, TSurfaceDeleter> FSurface;
  TStatus FLastStatus = TStatus::Ok;
  float FDpiX = 96.0f;
  float FDpiY = 96.0f;
  bool FIsBitmap = false;
  uint64_t FVersion = NextVersion();

  static uint64_t NextVersion();
  void Touch() { FVersion = NextVersion(); }

  // Decode into this object (used by the factories of both classes).
  void DecodeFrom(const uint8_t* data, size_t size);
  static void DecodeStreamInto(IStream& stream, TGPImage& image);
  void CopyInto(TGPImage& target) const;

  friend class TGPGraphics;
};

// A 32-bit ARGB bitmap one can draw on.
//
// LockBits precision: pixels are stored premultiplied, so a straight colour
// byte c with alpha a (0 < a < 255) comes back from a write-then-read round
// trip as round(round(c * a / 255) * 255 / a), within 255 / (2a) + 0.5 of c
// (at most 2 away for a = 0x40, exact for a = 255); with a = 0 the colour bytes
// read back as 0. The loss happens once: reading, writing back unchanged and
// reading again returns the same bytes.
class TGPBitmap : public TGPImage {
 public:
  // width x height pixels, every pixel 0 (transparent black), 96 dpi. A size
  // below 1 or above the limits gives a 0 x 0 bitmap with InvalidParameter
  // (OutOfMemory when the pixels cannot be allocated).
  TGPBitmap(int32_t width, int32_t height);

  static std::unique_ptr<TGPBitmap> FromStream(IStream& stream);
  static std::unique_ptr<TGPBitmap> FromFile(const std::string& utf8Path);

  std::unique_ptr<TGPImage> Clone() const override;
  std::unique_ptr<TGPBitmap> CloneBitmap() const;

  // Resolution in dpi; both must be above 0 (InvalidParameter otherwise).
  TStatus SetResolution(float dpiX, float dpiY);

  // Locks rect (inside the bitmap, non-empty) in PixelFormat32bppARGB, or
  // PixelFormat32bppPARGB for the stored bytes without conversion. flags is
  // ImageLockModeRead and/or ImageLockModeWrite. With the write flag, UnlockBits
  // stores the record's bytes back. One lock at a time: WrongState while locked.
  TStatus LockBits(const TGPRect& rect, uint32_t flags, TPixelFormat format, TBitmapData& data);
  TStatus UnlockBits(TBitmapData& data);

  // One pixel as straight ARGB / written from straight ARGB.
  TStatus GetPixel(int32_t x, int32_t y, TARGB& color) const;
  TStatus SetPixel(int32_t x, int32_t y, TARGB color);

  // Direct access for the frame path: premultiplied ARGB32 rows of Stride()
  // bytes. Call MarkDirty() after writing through the pointer and before any
  // further drawing on or with the bitmap. Null for a failed bitmap.
  uint8_t* PremultipliedData();
  const uint8_t* PremultipliedData() const;
  int32_t Stride() const;
  void MarkDirty();

 private:
  TGPBitmap() { FIsBitmap = true; }
  bool FLocked = false;
  friend class TGPImage;
};

// One entry of the encoder list.
struct TImageCodecInfo {
  TGUID Clsid;
  TGUID FormatID;
  std::u16string CodecName;
  std::u16string DllName;
  std::u16string FormatDescription;
  std::u16string FilenameExtension;
  std::u16string MimeType;
  uint32_t Flags = 0;
  uint32_t Version = 1;
};

// Our encoders' class identifiers.
TGUID PngEncoderClsid();
TGUID BmpEncoderClsid();

// The encoders of this layer: PNG ("image/png") then BMP ("image/bmp").
std::vector<TImageCodecInfo> GetImageEncoders();
// Scans every encoder of the list, comparing MimeType for exact, case-sensitive
// equality; each match copies its Clsid to clsid and remembers its index, so
// the last match wins. Returns that index, or -1 with clsid untouched when no
// encoder matches or the list is empty.
int GetEncoderClsidFrom(const std::vector<TImageCodecInfo>& encoders, const std::u16string& mimeType, TGUID& clsid);
// The same over GetImageEncoders().
int GetEncoderClsid(const std::u16string& mimeType, TGUID& clsid);

// Decodes the whole of stream (from its beginning) through a TFixedStreamAdapter.
std::unique_ptr<TGPImage> DecodeImage(TStream& stream);
std::unique_ptr<TGPBitmap> DecodeBitmap(TStream& stream);
// Encodes image as PNG at target's position through a TFixedStreamAdapter;
// on failure target is unchanged.
TStatus EncodePng(const TGPImage& image, TStream& target);

}  // namespace lvx
