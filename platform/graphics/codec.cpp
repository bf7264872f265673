// Pictures through the codec table, as cairo surfaces.

#include "platform/graphics/codec_p.h"

namespace lvx::codec {

namespace {

// Only the address matters: cairo finds user data by the key's pointer.
const cairo_user_data_key_t kPixelsKey{};

TStatus StatusOf(TCodecStatus s) {
  switch (s) {
    case TCodecStatus::Ok:
      return TStatus::Ok;
    case TCodecStatus::BadData:
      return TStatus::InvalidParameter;
    case TCodecStatus::TooLarge:
      return TStatus::ValueOverflow;
    case TCodecStatus::OutOfMemory:
      return TStatus::OutOfMemory;
    case TCodecStatus::UnknownFormat:
      return TStatus::UnknownImageFormat;
  }
  // Reached only by a value outside the enumerators handled above.
  return TStatus::GenericError;
}

}  // namespace

// On failure only out.Status changes; the surface and the resolution are stored after every check
// has passed.
void DecodeSurface(const uint8_t* data, size_t size, TDecodedSurface& out) {
  TDecoded decoded;
  Decode(data, size, TDecodeOptions{}, decoded);
  out.Status = StatusOf(decoded.Status);
  if (decoded.Status != TCodecStatus::Ok) return;
  const uint32_t width = decoded.Pixels.Width(), height = decoded.Pixels.Height();
  // The codec's rows are packed, which is cairo's own stride for ARGB32; the
  // surface takes the block over and frees it with itself.
  static_assert(sizeof(uint32_t) == 4);
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, int(width));
  // Cairo steps from row to row by the stride, so packed rows fit only when both agree: 100 pixels
  // need exactly 400 bytes.
  if (stride != int(width * 4)) {
    out.Status = TStatus::GenericError;
    return;
  }
  // From here the block has no owner until the user data call succeeds; cairo then frees it with
  // the surface. If that call fails, the callback was not registered, so the free below is the
  // only one.
  uint32_t* block = decoded.Pixels.Release();
  TSurfacePtr s(cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(block), CAIRO_FORMAT_ARGB32,
                                                    int(width), int(height), stride));
  if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_set_user_data(s.get(), &kPixelsKey, block, std::free) != CAIRO_STATUS_SUCCESS) {
    std::free(block);
    out.Status = TStatus::OutOfMemory;
    return;
  }
  cairo_surface_mark_dirty(s.get());
  out.Surface = std::move(s);
  out.DpiX = decoded.DpiX;
  out.DpiY = decoded.DpiY;
}

bool EncodeSurface(cairo_surface_t* surface, std::string_view format, float dpiX, float dpiY,
                   std::vector<uint8_t>& bytes) {
  bytes.clear();
  const TFormat* f = FormatNamed(format);
  // An unknown name and a format without an encoder both end here, with bytes already empty.
  if (!f || !f->Encode) return false;
  // Pending drawing must reach memory before the pixels are read directly.
  cairo_surface_flush(surface);
  TPixelView view;
  // The view borrows the surface's memory, so the surface has to outlive the Encode call.
  view.Data = cairo_image_surface_get_data(surface);
  view.Width = uint32_t(cairo_image_surface_get_width(surface));
  view.Height = uint32_t(cairo_image_surface_get_height(surface));
  view.Stride = size_t(cairo_image_surface_get_stride(surface));
  view.Layout = TLayout::PremultipliedArgb;
  TEncodeOptions options;
  options.Level = kPngCompressionLevel;
  options.DpiX = dpiX;
  options.DpiY = dpiY;
  return f->Encode(view, options, bytes);
}

}  // namespace lvx::codec
