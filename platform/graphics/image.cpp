/*
 * Loads encoded pictures from streams and files into cairo surfaces, gives access to their pixels,
 * and saves them as PNG or BMP. Input is gathered into memory under a size limit, or used in place
 * for a memory stream, and then goes through one decode step that fills in surface, resolution and
 * status. Pixels are stored premultiplied; the locking and single-pixel calls convert on the way
 * in and out. Changes to pixels or resolution take a new version number, which recorded drawings
 * use to notice them. Failures leave an object without pixels and with a status, except that a
 * decode refused for its budget throws.
 */
#include "platform/graphics/image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/core/errors.h"
#include "platform/graphics/codec_p.h"

namespace lvx {

using codec::SurfaceRow;
using codec::TSurfacePtr;

// The limits hosts see here are the ones the codecs enforce.
static_assert(kMaxImageDimension == codec::kMaxImageDimension && kMaxImageBytes == codec::kMaxImageBytes);

namespace {

// Our own identifiers; only their identity matters.
constexpr TGUID kPngEncoder{0x6C7A5801, 0x504E, 0x4711, {0x9A, 0x31, 0x4C, 0x56, 0x58, 0x50, 0x4E, 0x47}};
constexpr TGUID kBmpEncoder{0x6C7A5802, 0x424D, 0x4711, {0x9A, 0x31, 0x4C, 0x56, 0x58, 0x42, 0x4D, 0x50}};
constexpr TGUID kPngFormat{0x6C7A5811, 0x504E, 0x4711, {0x9A, 0x31, 0x4C, 0x56, 0x58, 0x46, 0x50, 0x4E}};
constexpr TGUID kBmpFormat{0x6C7A5812, 0x424D, 0x4711, {0x9A, 0x31, 0x4C, 0x56, 0x58, 0x46, 0x42, 0x4D}};

// The whole stream from its beginning, whatever the position it was handed over at.
bool ReadWholeStream(IStream& stream, std::vector<uint8_t>& bytes) {
  bytes.clear();
  // Rewinding makes the result independent of earlier reads; a stream that cannot seek is refused.
  if (stream.Seek(0, STREAM_SEEK_SET, nullptr) < 0) return false;
  // The size Stat reports is only a hint: read it in one go, then keep reading
  // until the stream says it has no more.
  TSTATSTG st{};
  size_t used = 0;
  // If Stat says 100 bytes and the stream holds 150, this part reads 100 and the chunk loop below
  // adds 50. If it says 200, the read that returns 0 ends the loop and the buffer shrinks to 150.
  // A size over the limit is not believed or allocated; the chunk loop then finds the real length.
  if (stream.Stat(&st, STATFLAG_NONAME) == S_OK && st.cbSize > 0 && st.cbSize <= kMaxEncodedBytes) {
    bytes.resize(size_t(st.cbSize));
    while (used < bytes.size()) {
      uint32_t got = 0;
      // Read takes a 32-bit count, so a larger remainder is asked for in pieces of at most 1 GiB
      // instead of being cut off by the cast.
      const uint32_t want = uint32_t(std::min<size_t>(bytes.size() - used, 1u << 30));
      if (stream.Read(bytes.data() + used, want, &got) < 0) return false;
      if (got == 0) break;
      used += got;
    }
    bytes.resize(used);
  }
  uint8_t chunk[64 * 1024];
  for (;;) {
    uint32_t got = 0;
    if (stream.Read(chunk, sizeof chunk, &got) < 0) return false;
    if (got == 0) break;
    // Checked before the append, so the buffer never grows past the limit; a stream of exactly
    // kMaxEncodedBytes still passes.
    if (bytes.size() + got > kMaxEncodedBytes) return false;
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  return true;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes, TStatus& status) {
  // A FIFO or a device is refused at once, never waited on or read.
  std::string reason;
  const int fd = OpenRegularFileForReading(path, reason);
  if (fd < 0) {
    // errno still belongs to the failed open here; a call placed in between could overwrite it.
    status = errno == EACCES ? TStatus::AccessDenied : TStatus::FileNotFound;
    return false;
  }
  // Closed on every way out, a failed allocation for the bytes included.
  struct TCloser {
    int fd;
    ~TCloser() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  // The size is checked before the buffer is allocated. It is taken once: bytes appended to the
  // file later are not read, and a file that shrinks meanwhile gives the shorter content.
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) <= kMaxEncodedBytes;
  if (ok) {
    bytes.resize(size_t(st.st_size));
    size_t used = 0;
    while (used < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
      // A signal may interrupt a read before it delivers anything; that is neither an error nor
      // the end of the file, so the same read is tried again.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      used += size_t(n);
    }
    bytes.resize(used);
  }
  if (!ok) status = TStatus::InvalidParameter;
  return ok;
}

// Writes from the target's current position and carries on after partial writes. A write that
// reports success but takes 0 bytes counts as failure, since the loop would otherwise never end.
bool WriteAll(IStream& target, const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const uint32_t chunk = uint32_t(std::min<size_t>(bytes.size() - done, 1u << 30));
    uint32_t written = 0;
    if (target.Write(bytes.data() + done, chunk, &written) < 0 || written == 0) return false;
    done += written;
  }
  return true;
}

// Returns null when cairo cannot make the new surface. The flush comes before the direct pixel
// reads, so that pending cairo drawing is in them, and the mark-dirty after the writes, so that
// cairo drops anything it cached. Rows are copied one by one because each surface has its own
// stride.
TSurfacePtr CopySurface(cairo_surface_t* source) {
  cairo_surface_flush(source);
  const int w = cairo_image_surface_get_width(source), h = cairo_image_surface_get_height(source);
  TSurfacePtr copy(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
  if (cairo_surface_status(copy.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  cairo_surface_flush(copy.get());
  for (int y = 0; y < h; ++y)
    std::memcpy(SurfaceRow(copy.get(), uint32_t(y)), SurfaceRow(source, uint32_t(y)), size_t(w) * 4);
  cairo_surface_mark_dirty(copy.get());
  return copy;
}

}  // namespace

// ---------------------------------------------------------------- TGPImage

TGPImage::~TGPImage() = default;

// One counter serves all images, so two images never share a version and neither do two states of
// one image. Relaxed order is enough, as the number guards no other data.
uint64_t TGPImage::NextVersion() {
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

// Gives up one reference. The pixels live on while another holder, such as a draw list, keeps its
// own.
void TGPImage::TSurfaceDeleter::operator()(_cairo_surface* s) const { cairo_surface_destroy(s); }

// ---------------------------------------------------------------- budget

namespace {

std::atomic<uint64_t> gDecodeBudget{kDefaultDecodeBudget};

codec::TDecodeAccountState& Account() { return codec::ThreadDecodeAccount(); }

}  // namespace

// A new budget applies from the next outermost TDecodeAccount; one already open keeps the figure
// it copied at its start.
void SetDecodeBudget(uint64_t bytes) { gDecodeBudget.store(bytes, std::memory_order_relaxed); }
uint64_t DecodeBudget() { return gDecodeBudget.load(std::memory_order_relaxed); }

TDecodeAccount::TDecodeAccount() {
  codec::TDecodeAccountState& a = Account();
  // Only the outermost account starts afresh. With one open, a second raises the depth from 1 to 2
  // and goes on adding to the same totals, so nested decodes share one budget.
  if (a.Depth++ == 0) a = codec::TDecodeAccountState{1, DecodeBudget(), 0, 0};
}

// Lowers the depth and leaves the totals as they are; the next outermost account overwrites them.
TDecodeAccount::~TDecodeAccount() { --Account().Depth; }

uint64_t TDecodeAccount::Charged() { return Account().Charged; }

void TGPImage::DecodeFrom(const uint8_t* data, size_t size) {
  codec::TDecodedSurface decoded;
  codec::DecodeSurface(data, size, decoded);
  // Raised here, after the decoder has returned and freed what it held, not
  // from inside it: the decoders run C libraries that exceptions must not cross.
  if (codec::TDecodeAccountState& a = Account(); a.Refused != 0) {
    const uint64_t needed = a.Refused;
    // Cleared before the throw, or the next decode would find the old refusal and throw as well.
    a.Refused = 0;
    throw EDecodeBudget(a.Budget, needed);
  }
  FLastStatus = decoded.Status;
  // A failed decode records its status but keeps surface, resolution and version as they were.
  if (decoded.Status != TStatus::Ok) return;
  FSurface.reset(decoded.Surface.release());
  Touch();
  FDpiX = decoded.DpiX;
  FDpiY = decoded.DpiY;
}

// Decodes the whole stream into image. A memory stream behind our adapter is
// decoded in place, without a copy, and left positioned at its end as a full
// read would leave it.
void TGPImage::DecodeStreamInto(IStream& stream, TGPImage& image) {
  if (auto* adapter = dynamic_cast<TStreamAdapter*>(&stream)) {
    if (auto* memory = dynamic_cast<TMemoryStream*>(&adapter->Stream())) {
      const int64_t size = memory->Size();
      // This path bypasses ReadWholeStream, so the limit on encoded bytes has to be checked here
      // too.
      if (size > int64_t(kMaxEncodedBytes)) {
        image.FLastStatus = TStatus::InvalidParameter;
        return;
      }
      image.DecodeFrom(memory->Memory(), size_t(size));
      memory->Seek(0, TSeekOrigin::soEnd);
      return;
    }
  }
  std::vector<uint8_t> bytes;
  if (!ReadWholeStream(stream, bytes))
    image.FLastStatus = TStatus::InvalidParameter;
  else
    image.DecodeFrom(bytes.data(), bytes.size());
}

std::unique_ptr<TGPImage> TGPImage::FromStream(IStream& stream) {
  // Owned from the start, so an EDecodeBudget thrown while decoding frees the unfinished image.
  std::unique_ptr<TGPImage> image(new TGPImage());
  DecodeStreamInto(stream, *image);
  return image;
}

std::unique_ptr<TGPImage> TGPImage::FromFile(const std::string& utf8Path) {
  std::unique_ptr<TGPImage> image(new TGPImage());
  std::vector<uint8_t> bytes;
  TStatus status = TStatus::Ok;
  if (!ReadWholeFile(utf8Path, bytes, status))
    image->FLastStatus = status;
  else
    image->DecodeFrom(bytes.data(), bytes.size());
  return image;
}

uint32_t TGPImage::GetWidth() const { return FSurface ? uint32_t(cairo_image_surface_get_width(FSurface.get())) : 0; }

uint32_t TGPImage::GetHeight() const { return FSurface ? uint32_t(cairo_image_surface_get_height(FSurface.get())) : 0; }

TPixelFormat TGPImage::GetPixelFormat() const { return FSurface ? PixelFormat32bppARGB : PixelFormatUndefined; }

// The picture is encoded completely in memory first, so an unknown encoder or a failed encoding
// leaves the target untouched. A failed write may leave part of the data there. The status is
// returned without being recorded in the image.
TStatus TGPImage::Save(IStream& target, const TGUID& encoderClsid) const {
  if (!FSurface) return TStatus::InvalidParameter;
  std::vector<uint8_t> bytes;
  bool encoded;
  if (encoderClsid == kPngEncoder)
    encoded = codec::EncodeSurface(FSurface.get(), "PNG", FDpiX, FDpiY, bytes);
  else if (encoderClsid == kBmpEncoder)
    encoded = codec::EncodeSurface(FSurface.get(), "BMP", FDpiX, FDpiY, bytes);
  else
    return TStatus::UnknownImageFormat;
  if (!encoded) return TStatus::GenericError;
  return WriteAll(target, bytes) ? TStatus::Ok : TStatus::Win32Error;
}

void TGPImage::CopyInto(TGPImage& target) const {
  // Status and resolution are copied even without pixels, so the clone of a failed image reports
  // the same failure.
  target.FLastStatus = FLastStatus;
  target.FDpiX = FDpiX;
  target.FDpiY = FDpiY;
  if (!FSurface) return;
  TSurfacePtr copy = CopySurface(FSurface.get());
  if (!copy) {
    target.FLastStatus = TStatus::OutOfMemory;
    return;
  }
  target.FSurface.reset(copy.release());
  // The copy gets a version of its own, as its pixels can change independently from now on.
  target.Touch();
}

std::unique_ptr<TGPImage> TGPImage::Clone() const {
  std::unique_ptr<TGPImage> clone(new TGPImage());
  CopyInto(*clone);
  return clone;
}

// ---------------------------------------------------------------- TGPBitmap

TGPBitmap::TGPBitmap(int32_t width, int32_t height) {
  FIsBitmap = true;
  // The sign is tested before the casts, which would turn a negative size into a huge one. The
  // byte count is computed in 64 bits: 40000 x 40000 x 4 is 6.4 billion and would wrap in 32.
  if (width <= 0 || height <= 0 || uint32_t(width) > kMaxImageDimension || uint32_t(height) > kMaxImageDimension ||
      uint64_t(width) * uint64_t(height) * 4 > kMaxImageBytes) {
    FLastStatus = TStatus::InvalidParameter;
    return;
  }
  TSurfacePtr s(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
  // Cairo reports failure through an error surface, never a null pointer, so the status must be
  // asked. On success the pixels start as transparent black.
  if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS) {
    FLastStatus = TStatus::OutOfMemory;
    return;
  }
  FSurface.reset(s.release());
}

std::unique_ptr<TGPBitmap> TGPBitmap::FromStream(IStream& stream) {
  std::unique_ptr<TGPBitmap> bitmap(new TGPBitmap());
  DecodeStreamInto(stream, *bitmap);
  return bitmap;
}

std::unique_ptr<TGPBitmap> TGPBitmap::FromFile(const std::string& utf8Path) {
  std::unique_ptr<TGPBitmap> bitmap(new TGPBitmap());
  std::vector<uint8_t> bytes;
  TStatus status = TStatus::Ok;
  if (!ReadWholeFile(utf8Path, bytes, status))
    bitmap->FLastStatus = status;
  else
    bitmap->DecodeFrom(bytes.data(), bytes.size());
  return bitmap;
}

std::unique_ptr<TGPImage> TGPBitmap::Clone() const { return CloneBitmap(); }

// Keeps the bitmap type, which Clone gives up by returning the base class pointer. A lock held on
// the source is not carried over.
std::unique_ptr<TGPBitmap> TGPBitmap::CloneBitmap() const {
  std::unique_ptr<TGPBitmap> clone(new TGPBitmap());
  CopyInto(*clone);
  return clone;
}

TStatus TGPBitmap::SetResolution(float dpiX, float dpiY) {
  // Written as a negated comparison so that NaN is refused along with 0 and negative values.
  if (!(dpiX > 0) || !(dpiY > 0)) return FLastStatus = TStatus::InvalidParameter;
  FDpiX = dpiX;
  FDpiY = dpiY;
  // The pixels are unchanged, but the resolution decides how large DrawImage draws the picture, so
  // a recorded drawing has to count as changed.
  Touch();
  return TStatus::Ok;
}

// Copies the rectangle into a buffer owned by data; UnlockBits later writes it back. One lock can
// be held at a time, and every failure returns before data is touched.
TStatus TGPBitmap::LockBits(const TGPRect& rect, uint32_t flags, TPixelFormat format, TBitmapData& data) {
  if (!FSurface) return FLastStatus = TStatus::InvalidParameter;
  if (FLocked) return FLastStatus = TStatus::WrongState;
  const int64_t w = GetWidth(), h = GetHeight();
  // The sums are made in 64 bits, since X = 2147483647 with Width = 1 would overflow 32 bits and
  // might slip past the bounds check.
  if (rect.Width <= 0 || rect.Height <= 0 || rect.X < 0 || rect.Y < 0 || int64_t(rect.X) + rect.Width > w ||
      int64_t(rect.Y) + rect.Height > h || (flags & (ImageLockModeRead | ImageLockModeWrite)) == 0 ||
      (format != PixelFormat32bppARGB && format != PixelFormat32bppPARGB))
    return FLastStatus = TStatus::InvalidParameter;

  cairo_surface_flush(FSurface.get());
  // Rows are packed without padding: a 10 x 5 rectangle has a stride of 40 and takes 200 bytes.
  const size_t rowBytes = size_t(rect.Width) * 4;
  data.FBuffer.assign(rowBytes * size_t(rect.Height), 0);
  // Write-only locks start from zeros, as nothing is promised about their contents.
  if (flags & ImageLockModeRead) {
    for (int32_t y = 0; y < rect.Height; ++y) {
      const uint32_t* src = SurfaceRow(FSurface.get(), uint32_t(rect.Y + y)) + rect.X;
      uint8_t* dst = data.FBuffer.data() + rowBytes * size_t(y);
      // Shifts give the order blue, green, red, alpha on any host: the pixel 0x80402010 becomes
      // the bytes 10 20 40 80.
      if (format == PixelFormat32bppPARGB) {
        for (int32_t x = 0; x < rect.Width; ++x) {
          const uint32_t px = src[x];
          dst[4 * x] = uint8_t(px);
          dst[4 * x + 1] = uint8_t(px >> 8);
          dst[4 * x + 2] = uint8_t(px >> 16);
          dst[4 * x + 3] = uint8_t(px >> 24);
        }
      } else {
        for (int32_t x = 0; x < rect.Width; ++x) codec::ToStraightBGRA(src[x], dst + 4 * x);
      }
    }
  }
  data.Width = uint32_t(rect.Width);
  data.Height = uint32_t(rect.Height);
  data.Stride = int32_t(rowBytes);
  data.PixelFormat = format;
  // Points into data's own buffer. A copy of data has another buffer, so UnlockBits refuses it
  // with WrongState.
  data.Scan0 = data.FBuffer.data();
  data.FRect = rect;
  data.FFlags = flags;
  FLocked = true;
  return TStatus::Ok;
}

TStatus TGPBitmap::UnlockBits(TBitmapData& data) {
  // Also catches a second unlock with the same data, because the first one empties the buffer.
  if (!FSurface || !FLocked || data.Scan0 != data.FBuffer.data() || data.FBuffer.empty())
    return FLastStatus = TStatus::WrongState;
  const TGPRect& rect = data.FRect;
  // The whole rectangle is written back. After a write-only lock, pixels the caller did not fill
  // become transparent black. A read-only lock changes neither pixels nor version.
  if (data.FFlags & ImageLockModeWrite) {
    const size_t rowBytes = size_t(rect.Width) * 4;
    for (int32_t y = 0; y < rect.Height; ++y) {
      uint32_t* dst = SurfaceRow(FSurface.get(), uint32_t(rect.Y + y)) + rect.X;
      const uint8_t* src = data.FBuffer.data() + rowBytes * size_t(y);
      if (data.PixelFormat == PixelFormat32bppPARGB) {
        // Premultiplied input must keep colour <= alpha, or compositing overflows.
        for (int32_t x = 0; x < rect.Width; ++x, src += 4) {
          // For example, alpha 100 with red 200 is stored with red 100.
          const uint32_t a = src[3];
          dst[x] = (a << 24) | (uint32_t(std::min(src[2], src[3])) << 16) | (uint32_t(std::min(src[1], src[3])) << 8) |
                   std::min(src[0], src[3]);
        }
      } else {
        for (int32_t x = 0; x < rect.Width; ++x, src += 4) dst[x] = codec::Premultiply(src[3], src[2], src[1], src[0]);
      }
    }
    cairo_surface_mark_dirty(FSurface.get());
    Touch();
  }
  data.FBuffer.clear();
  data.FBuffer.shrink_to_fit();
  data.Scan0 = nullptr;
  FLocked = false;
  return TStatus::Ok;
}

TStatus TGPBitmap::GetPixel(int32_t x, int32_t y, TARGB& color) const {
  if (!FSurface || x < 0 || y < 0 || uint32_t(x) >= GetWidth() || uint32_t(y) >= GetHeight())
    return TStatus::InvalidParameter;
  cairo_surface_flush(FSurface.get());
  uint8_t bgra[4];
  codec::ToStraightBGRA(SurfaceRow(FSurface.get(), uint32_t(y))[x], bgra);
  color = MakeARGB(bgra[3], bgra[2], bgra[1], bgra[0]);
  return TStatus::Ok;
}

// Storing premultiplied loses precision at low alpha: with alpha 3 a channel has just the values 0
// to 3, so GetPixel may return a slightly different colour.
TStatus TGPBitmap::SetPixel(int32_t x, int32_t y, TARGB color) {
  if (!FSurface || x < 0 || y < 0 || uint32_t(x) >= GetWidth() || uint32_t(y) >= GetHeight())
    return FLastStatus = TStatus::InvalidParameter;
  cairo_surface_flush(FSurface.get());
  SurfaceRow(FSurface.get(), uint32_t(y))[x] =
      codec::Premultiply(AlphaOf(color), RedOf(color), GreenOf(color), BlueOf(color));
  cairo_surface_mark_dirty_rectangle(FSurface.get(), x, y, 1, 1);
  Touch();
  return TStatus::Ok;
}

// The version is renewed when the pointer is handed out, not when the caller writes through it.
// Call MarkDirty after writing, so that cairo and recorded drawings notice. Rows lie Stride()
// bytes apart.
uint8_t* TGPBitmap::PremultipliedData() {
  if (!FSurface) return nullptr;
  cairo_surface_flush(FSurface.get());
  Touch();
  return cairo_image_surface_get_data(FSurface.get());
}

// Reading changes nothing, so the version stays and recorded drawings remain valid.
const uint8_t* TGPBitmap::PremultipliedData() const {
  if (!FSurface) return nullptr;
  cairo_surface_flush(FSurface.get());
  return cairo_image_surface_get_data(FSurface.get());
}

int32_t TGPBitmap::Stride() const { return FSurface ? cairo_image_surface_get_stride(FSurface.get()) : 0; }

void TGPBitmap::MarkDirty() {
  if (FSurface) cairo_surface_mark_dirty(FSurface.get());
  Touch();
}

// ---------------------------------------------------------------- encoders and helpers

TGUID PngEncoderClsid() { return kPngEncoder; }
TGUID BmpEncoderClsid() { return kBmpEncoder; }

std::vector<TImageCodecInfo> GetImageEncoders() {
  std::vector<TImageCodecInfo> list(2);
  list[0].Clsid = kPngEncoder;
  list[0].FormatID = kPngFormat;
  list[0].CodecName = u"Lumivex PNG Codec";
  list[0].FormatDescription = u"PNG";
  list[0].FilenameExtension = u"*.PNG";
  list[0].MimeType = u"image/png";
  list[1].Clsid = kBmpEncoder;
  list[1].FormatID = kBmpFormat;
  list[1].CodecName = u"Lumivex BMP Codec";
  list[1].FormatDescription = u"BMP";
  list[1].FilenameExtension = u"*.BMP;*.DIB";
  list[1].MimeType = u"image/bmp";
  return list;
}

// The search runs to the end, so the last of several matches wins: with the type at indexes 0 and
// 2 it returns 2. Without a match it returns -1 and leaves clsid alone. The comparison is exact,
// upper and lower case included.
int GetEncoderClsidFrom(const std::vector<TImageCodecInfo>& encoders, const std::u16string& mimeType, TGUID& clsid) {
  int found = -1;
  for (size_t i = 0; i < encoders.size(); ++i)
    if (encoders[i].MimeType == mimeType) {
      clsid = encoders[i].Clsid;
      found = int(i);
    }
  return found;
}

int GetEncoderClsid(const std::u16string& mimeType, TGUID& clsid) {
  // Built on the first call and then shared; the language makes this initialisation thread-safe.
  // Here "image/bmp" gives 1.
  static const std::vector<TImageCodecInfo> encoders = GetImageEncoders();
  return GetEncoderClsidFrom(encoders, mimeType, clsid);
}

std::unique_ptr<TGPImage> DecodeImage(TStream& stream) {
  // The adapter can live on the stack because decoding is finished before the function returns.
  TFixedStreamAdapter adapter(stream);
  return TGPImage::FromStream(adapter);
}

std::unique_ptr<TGPBitmap> DecodeBitmap(TStream& stream) {
  TFixedStreamAdapter adapter(stream);
  return TGPBitmap::FromStream(adapter);
}

TStatus EncodePng(const TGPImage& image, TStream& target) {
  TFixedStreamAdapter adapter(target);
  return image.Save(adapter, kPngEncoder);
}

}  // namespace lvx
