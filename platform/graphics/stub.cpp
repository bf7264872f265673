// Placeholder bodies so that dependants link while the layer is written.
#include "platform/graphics/graphics.h"

#include <cairo.h>

namespace lvx {

// Nothing is cached here, so this may be called at any time and repeatedly.
void ReleaseSharedGraphicsCaches() {}

// Destroying FSurface is what frees the pixels, through the deleter below. The destructor is
// virtual, so a TGPBitmap may be deleted through a TGPImage pointer.
TGPImage::~TGPImage() = default;
// Drops one cairo reference; the surface itself goes when the last reference does. The unique_ptr
// does not call this for a null surface.
void TGPImage::TSurfaceDeleter::operator()(_cairo_surface* s) const { cairo_surface_destroy(s); }
std::unique_ptr<TGPImage> TGPImage::FromStream(IStream&) {
  // The constructor is protected, so std::make_unique could not reach it; a static member can call
  // new directly.
  std::unique_ptr<TGPImage> img(new TGPImage());
  // The result is never null: callers learn of the failure from GetLastStatus(), and the stream is
  // not read or moved.
  img->FLastStatus = TStatus::NotImplemented;
  return img;
}
std::unique_ptr<TGPImage> TGPImage::FromFile(const std::string&) {
  std::unique_ptr<TGPImage> img(new TGPImage());
  img->FLastStatus = TStatus::NotImplemented;
  return img;
}
// Width and height of 0 agree with the null surface: code that tests the size treats the image as
// one with nothing to draw.
uint32_t TGPImage::GetWidth() const { return 0; }
uint32_t TGPImage::GetHeight() const { return 0; }
TPixelFormat TGPImage::GetPixelFormat() const { return PixelFormat32bppARGB; }
TStatus TGPImage::Save(IStream&, const TGUID&) const { return TStatus::NotImplemented; }
std::unique_ptr<TGPImage> TGPImage::Clone() const { return std::unique_ptr<TGPImage>(new TGPImage()); }
void TGPImage::DecodeFrom(const uint8_t*, size_t) {}
void TGPImage::CopyInto(TGPImage&) const {}

// FIsBitmap has to be set in both constructors, since the base initialises it to false and
// IsBitmap() reads only this flag.
TGPBitmap::TGPBitmap(int32_t, int32_t) { FIsBitmap = true; }
std::unique_ptr<TGPBitmap> TGPBitmap::FromStream(IStream&) { return std::unique_ptr<TGPBitmap>(new TGPBitmap()); }
std::unique_ptr<TGPBitmap> TGPBitmap::FromFile(const std::string&) {
  return std::unique_ptr<TGPBitmap>(new TGPBitmap());
}
// Delegates so that the copy is a real TGPBitmap even when cloned through a TGPImage pointer; the
// returned unique_ptr converts to the base type and passes ownership on.
std::unique_ptr<TGPImage> TGPBitmap::Clone() const { return CloneBitmap(); }
std::unique_ptr<TGPBitmap> TGPBitmap::CloneBitmap() const { return std::unique_ptr<TGPBitmap>(new TGPBitmap()); }
TStatus TGPBitmap::SetResolution(float, float) { return TStatus::NotImplemented; }
// The record is left as passed, so a fresh TBitmapData still has a null Scan0. Check the status
// before touching rows.
TStatus TGPBitmap::LockBits(const TGPRect&, uint32_t, TPixelFormat, TBitmapData&) { return TStatus::NotImplemented; }
TStatus TGPBitmap::UnlockBits(TBitmapData&) { return TStatus::NotImplemented; }
// The colour argument is not written; its value means something only after Ok.
TStatus TGPBitmap::GetPixel(int32_t, int32_t, TARGB&) const { return TStatus::NotImplemented; }
TStatus TGPBitmap::SetPixel(int32_t, int32_t, TARGB) { return TStatus::NotImplemented; }
// Null pairs with the Stride() of 0 below, so test the pointer before computing a row address.
uint8_t* TGPBitmap::PremultipliedData() { return nullptr; }
const uint8_t* TGPBitmap::PremultipliedData() const { return nullptr; }
int32_t TGPBitmap::Stride() const { return 0; }
void TGPBitmap::MarkDirty() {}

TGUID PngEncoderClsid() { return {}; }
TGUID BmpEncoderClsid() { return {}; }
// The empty list fits the lookups below: with no encoder to match they give -1 and leave clsid
// untouched.
std::vector<TImageCodecInfo> GetImageEncoders() { return {}; }
int GetEncoderClsidFrom(const std::vector<TImageCodecInfo>&, const std::u16string&, TGUID&) { return -1; }
int GetEncoderClsid(const std::u16string&, TGUID&) { return -1; }
std::unique_ptr<TGPImage> DecodeImage(TStream& s) {
  // The adapter lives on the stack and ends with this call, which is enough because the returned
  // image keeps no reference to the stream. The caller still owns s.
  TFixedStreamAdapter a(s);
  return TGPImage::FromStream(a);
}
std::unique_ptr<TGPBitmap> DecodeBitmap(TStream& s) {
  TFixedStreamAdapter a(s);
  return TGPBitmap::FromStream(a);
}
// Returns before target is touched, so its bytes and position stay the same, as the contract for a
// failed encode demands.
TStatus EncodePng(const TGPImage&, TStream&) { return TStatus::NotImplemented; }

// The two int arguments are ignored, so there is a single matrix: a second call replaces the first
// whatever they are.
TStatus TGPImageAttributes::SetColorMatrix(const TColorMatrix& m, int, int) {
  FMatrix = m;
  return TStatus::Ok;
}
TStatus TGPImageAttributes::ClearColorMatrix(int) {
  // Returns to the state of having no matrix, which is distinct from holding an identity matrix.
  FMatrix.reset();
  return TStatus::Ok;
}
TGPFont::TGPFont(const std::u16string& family, float emSize, int32_t style, TUnit unit)
    : FRequested(family), FSize(emSize), FStyle(style), FUnit(unit) {}
// Gives back the size as constructed, applying neither FUnit nor the argument: a font made with 12
// answers 12.
float TGPFont::SizeInPixels(float) const { return FSize; }
TStatus TGPStringFormat::SetAlignment(TStringAlignment a) {
  FAlign = a;
  return TStatus::Ok;
}
TStatus TGPStringFormat::SetLineAlignment(TStringAlignment a) {
  FLineAlign = a;
  return TStatus::Ok;
}

// Stores the pointer without testing it for null, and reports no status.
TGPGraphics::TGPGraphics(TGPImage* image) : FImage(image) {}
TGPGraphics::~TGPGraphics() = default;
// The float and int32_t overloads compete, so a call mixing the two kinds of coordinate is
// ambiguous; pass both in one type.
TStatus TGPGraphics::DrawImage(TGPImage*, float, float) { return TStatus::NotImplemented; }
TStatus TGPGraphics::DrawImage(TGPImage*, int32_t, int32_t) { return TStatus::NotImplemented; }
TStatus TGPGraphics::DrawImage(TGPImage*, const TGPRectF&, float, float, float, float, TUnit,
                               const TGPImageAttributes*) {
  return TStatus::NotImplemented;
}
TStatus TGPGraphics::DrawImage(TGPImage*, const TGPRect&, int32_t, int32_t, int32_t, int32_t, TUnit,
                               const TGPImageAttributes*) {
  return TStatus::NotImplemented;
}
TStatus TGPGraphics::FillRectangle(const TGPBrush&, const TGPRect&) { return TStatus::NotImplemented; }
TStatus TGPGraphics::FillRectangle(const TGPBrush&, const TGPRectF&) { return TStatus::NotImplemented; }
TStatus TGPGraphics::DrawRectangle(const TGPPen&, const TGPRect&) { return TStatus::NotImplemented; }
TStatus TGPGraphics::DrawLine(const TGPPen&, float, float, float, float) { return TStatus::NotImplemented; }
TStatus TGPGraphics::Clear(TARGB) { return TStatus::NotImplemented; }
TStatus TGPGraphics::SetClip(const TGPRegion&, TCombineMode) { return TStatus::NotImplemented; }
TStatus TGPGraphics::SetClip(const TGPRect&, TCombineMode) { return TStatus::NotImplemented; }
TStatus TGPGraphics::ResetClip() { return TStatus::NotImplemented; }
// The rectangle is not written, so a caller that ignores the status goes on with its own old
// values.
TStatus TGPGraphics::GetClipBounds(TGPRect&) const { return TStatus::NotImplemented; }
TStatus TGPGraphics::TranslateTransform(float, float) { return TStatus::NotImplemented; }
TStatus TGPGraphics::ScaleTransform(float, float) { return TStatus::NotImplemented; }
TStatus TGPGraphics::ResetTransform() { return TStatus::NotImplemented; }
TStatus TGPGraphics::SetCompositingMode(TCompositingMode) { return TStatus::NotImplemented; }
TStatus TGPGraphics::SetSmoothingMode(TSmoothingMode) { return TStatus::NotImplemented; }
TStatus TGPGraphics::SetTextRenderingHint(TTextRenderingHint) { return TStatus::NotImplemented; }
TStatus TGPGraphics::DrawString(const std::u16string&, int32_t, const TGPFont&, const TGPRectF&,
                                const TGPStringFormat*, const TGPBrush&) {
  return TStatus::NotImplemented;
}
// As with the clip bounds, the output rectangle keeps what the caller put in it.
TStatus TGPGraphics::MeasureString(const std::u16string&, int32_t, const TGPFont&, const TGPRectF&,
                                   const TGPStringFormat*, TGPRectF&) {
  return TStatus::NotImplemented;
}
// The drawing methods above change no pixels, so there is no new image version to record.
void TGPGraphics::Touched() {}

}  // namespace lvx
