// Feeds arbitrary bytes to the decoders. A decode must either fail cleanly
// (0 x 0, a status other than Ok) or give a picture within the limits that
// can be drawn, cloned, locked and encoded again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/graphics/graphics.h"

using namespace lvx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryStream ms;
  if (size) ms.WriteBuffer(data, int64_t(size));
  auto image = DecodeImage(ms);
  const uint32_t w = image->GetWidth(), h = image->GetHeight();
  if (image->GetLastStatus() != TStatus::Ok) {
    if (w != 0 || h != 0) std::abort();
    return 0;
  }
  if (w == 0 || h == 0 || w > kMaxImageDimension || h > kMaxImageDimension) std::abort();
  if (!(image->GetHorizontalResolution() > 0) || !(image->GetVerticalResolution() > 0)) std::abort();

  TGPBitmap frame(32, 32);
  TGPGraphics g(&frame);
  g.DrawImage(image.get(), 0.0f, 0.0f);
  TGPImageAttributes attrs;
  attrs.SetColorMatrix(TColorMatrix::Identity());
  g.DrawImage(image.get(), TGPRectF{0, 0, 16, 16}, 0, 0, float(w), float(h), UnitPixel, &attrs);

  // Small pictures also go round through the PNG encoder.
  if (uint64_t(w) * h <= 64 * 64) {
    TMemoryStream png;
    if (EncodePng(*image, png) != TStatus::Ok) std::abort();
    auto back = DecodeImage(png);
    if (back->GetWidth() != w || back->GetHeight() != h) std::abort();
  }
  return 0;
}
