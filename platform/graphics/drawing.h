#pragma once
// Drawing on bitmaps: brushes, pens, regions, image attributes, fonts, string
// formats and the graphics object.
//
// Threads: a graphics object and the bitmap it draws on are used by one thread
// at a time. Two threads may draw on two different bitmaps at the same time
// (the host thread and the splash thread). Text is the one shared part: making
// a TGPFont (family lookup), DrawString and MeasureString take the layer's text
// lock, a plain mutex held for the lookup, or for the shaping (or cache hit) and
// glyph drawing of one string. Nothing else here takes a lock. Brushes, pens,
// regions, attributes, fonts and string formats are plain values once made.
//
// Pixel coverage (integer rectangles, identity or integer-translation
// transform; never antialiased):
// - FillRectangle(r) covers exactly the pixels r.X .. r.X+r.Width-1 by
//   r.Y .. r.Y+r.Height-1, that is the area between the edge coordinates r.X and
//   r.X+r.Width. A width or height of 0 or less fills nothing.
// - DrawRectangle(pen of width 1, r) covers the pixel columns r.X and r.X+r.Width
//   over rows r.Y .. r.Y+r.Height, and the rows r.Y and r.Y+r.Height over the
//   same columns: an outline of (Width+1) x (Height+1) pixels. Wider pens grow
//   about that centre line. A negative width or height draws nothing.
// So a bar border drawn at (X, Y, W, H) with a fill of (X+2, Y+2, W-3, H-3)
// inside it leaves exactly one clear pixel between fill and border on all four
// sides: the fill spans from edge X+2 to edge X+W-1 and from Y+2 to Y+H-1.
// Lines are antialiased with the pen's width unless the smoothing mode is
// SmoothingModeNone or SmoothingModeHighSpeed.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/image.h"
#include "platform/graphics/types.h"

struct _cairo;
struct _PangoLayout;

namespace lvx {

class TGPBrush {
 public:
  virtual ~TGPBrush() = default;
  TGPBrush() = default;
  TGPBrush(const TGPBrush&) = default;
  TGPBrush& operator=(const TGPBrush&) = default;
  virtual TARGB Color() const = 0;
};

class TGPSolidBrush : public TGPBrush {
 public:
  explicit TGPSolidBrush(TARGB color) : FColor(color) {}
  TARGB Color() const override { return FColor; }
  TStatus GetColor(TARGB& color) const {
    color = FColor;
    return TStatus::Ok;
  }
  TStatus SetColor(TARGB color) {
    FColor = color;
    return TStatus::Ok;
  }

 private:
  TARGB FColor;
};

class TGPPen {
 public:
  explicit TGPPen(TARGB color, float width = 1.0f) : FColor(color), FWidth(width) {}
  TARGB GetColor() const { return FColor; }
  float GetWidth() const { return FWidth; }
  TStatus SetColor(TARGB color) {
    FColor = color;
    return TStatus::Ok;
  }
  TStatus SetWidth(float width) {
    FWidth = width;
    return TStatus::Ok;
  }

 private:
  TARGB FColor;
  float FWidth;
};

// A rectangular region in the coordinates of the graphics it is used with.
class TGPRegion {
 public:
  explicit TGPRegion(const TGPRect& rect) : FRect(rect) {}
  const TGPRect& Rect() const { return FRect; }
  TStatus GetBounds(TGPRect& rect) const {
    rect = FRect;
    return TStatus::Ok;
  }

 private:
  TGPRect FRect;
};

class TGPImageAttributes {
 public:
  TGPImageAttributes() = default;
  // Only ColorMatrixFlagsDefault and ColorAdjustTypeDefault are supported
  // (InvalidParameter for others).
  TStatus SetColorMatrix(const TColorMatrix& matrix, int flags = ColorMatrixFlagsDefault,
                         int type = ColorAdjustTypeDefault);
  TStatus ClearColorMatrix(int type = ColorAdjustTypeDefault);
  const std::optional<TColorMatrix>& ColorMatrix() const { return FMatrix; }

 private:
  std::optional<TColorMatrix> FMatrix;
};

// A font: family, em size, style bits and unit. A family that fontconfig does
// not really have installed (its best match names another family) falls back to
// the generic "sans-serif" family with the same size, style and unit; the status
// stays Ok then. UnitPoint and UnitInch sizes become pixels at the resolution of
// the bitmap drawn on (11 pt = 14.67 px at 96 dpi); UnitPixel and UnitWorld are
// pixels. An em size of 0 or less gives InvalidParameter and draws nothing.
// The family lookup is cached program-wide under the text lock; any thread may
// make fonts.
class TGPFont {
 public:
  TGPFont(const std::u16string& family, float emSize, int32_t style = FontStyleRegular, TUnit unit = UnitPoint);
  TStatus GetLastStatus() const { return FStatus; }
  float GetSize() const { return FSize; }
  int32_t GetStyle() const { return FStyle; }
  TUnit GetUnit() const { return FUnit; }
  // The family asked for, and the family used to draw (UTF-8).
  const std::u16string& RequestedFamily() const { return FRequested; }
  const std::string& Family() const { return FFamily; }
  bool IsFallback() const { return FFallback; }
  // The em size in pixels on a target of the given resolution.
  float SizeInPixels(float dpi) const;

 private:
  std::u16string FRequested;
  std::string FFamily;
  float FSize;
  int32_t FStyle;
  TUnit FUnit;
  bool FFallback = false;
  TStatus FStatus = TStatus::Ok;
};

// Format flags and language are stored but do not change the layout: text is
// wrapped at word boundaries to the layout rectangle's width and clipped to it.
class TGPStringFormat {
 public:
  explicit TGPStringFormat(int32_t flags = 0, uint16_t language = 0) : FFlags(flags), FLanguage(language) {}
  TStatus SetAlignment(TStringAlignment align);
  TStatus SetLineAlignment(TStringAlignment align);
  TStringAlignment GetAlignment() const { return FAlign; }
  TStringAlignment GetLineAlignment() const { return FLineAlign; }
  int32_t GetFormatFlags() const { return FFlags; }
  uint16_t GetLanguage() const { return FLanguage; }

 private:
  int32_t FFlags;
  uint16_t FLanguage;
  TStringAlignment FAlign = StringAlignmentNear;
  TStringAlignment FLineAlign = StringAlignmentNear;
};

class TGPGraphics;

// The drawing calls of one frame, recorded by a TGPGraphics (BeginRecording),
// so that the next frame redraws only the pixels whose calls changed. A list
// holds references to the pixels of the pictures it names, so they stay valid
// after their owners let them go; a picture changed in place (a new Version)
// counts as a changed call. Used by one thread at a time; takes no lock.
class TGPDrawList {
 public:
  TGPDrawList();
  ~TGPDrawList();
  TGPDrawList(const TGPDrawList&) = delete;
  TGPDrawList& operator=(const TGPDrawList&) = delete;

  // Empties the list and lets go of its pictures. The calls' storage is kept
  // for the next recording, so a list recorded frame after frame allocates
  // nothing once it has held as many calls.
  void Clear();
  void Swap(TGPDrawList& Other) {
    FOps.swap(Other.FOps);
    std::swap(FCount, Other.FCount);
  }
  size_t Count() const { return FCount; }
  // Rectangles, in pixels of the target, covering everything that the calls
  // at the same place in this list and in Previous may have touched where the
  // calls differ (or one list has no call there); none when nothing differs.
  // Rectangles that overlap are merged.
  std::vector<TGPRect> ChangedAreas(const TGPDrawList& Previous) const;
  // The same into Areas (replacing its contents), reusing its storage.
  void ChangedAreas(const TGPDrawList& Previous, std::vector<TGPRect>& Areas) const;
  // Draws every call whose pixels meet Area (pixels of G's target), clipped to
  // Area, each with the settings it was recorded with; G's own settings and
  // clip are restored afterwards. Drawn in Area, the calls give exactly the
  // pixels they gave when drawn whole.
  void Replay(TGPGraphics& G, const TGPRect& Area) const;

 private:
  friend class TGPGraphics;
  struct TOp;
  // The first FCount are the recorded calls; the rest wait for reuse.
  std::vector<std::unique_ptr<TOp>> FOps;
  size_t FCount = 0;
};

// Drawing on a bitmap. Settings (clip, transform, compositing mode, smoothing,
// text rendering hint) persist on the object for later calls. Each call returns
// its status and also records it for GetLastStatus. Source-over blending unless
// CompositingModeSourceCopy is set. A graphics must not outlive its bitmap.
class TGPGraphics {
 public:
  // On an image with pixels (a bitmap or a decoded image); InvalidParameter
  // for null or a failed image, and every call then does nothing.
  explicit TGPGraphics(TGPImage* image);
  ~TGPGraphics();
  TGPGraphics(const TGPGraphics&) = delete;
  TGPGraphics& operator=(const TGPGraphics&) = delete;

  // The status of the most recent call.
  TStatus GetLastStatus() const { return FLastStatus; }

  // At the image's physical size: each axis scaled by target dpi / image dpi.
  TStatus DrawImage(TGPImage* image, float x, float y);
  TStatus DrawImage(TGPImage* image, int32_t x, int32_t y);
  // Source rectangle (in image pixels; srcUnit must be UnitPixel) into dest,
  // with the attributes' colour matrix applied to straight colours.
  TStatus DrawImage(TGPImage* image, const TGPRectF& dest, float srcX, float srcY, float srcWidth, float srcHeight,
                    TUnit srcUnit, const TGPImageAttributes* attributes = nullptr);
  TStatus DrawImage(TGPImage* image, const TGPRect& dest, int32_t srcX, int32_t srcY, int32_t srcWidth,
                    int32_t srcHeight, TUnit srcUnit, const TGPImageAttributes* attributes = nullptr);

  TStatus FillRectangle(const TGPBrush& brush, const TGPRect& rect);
  TStatus FillRectangle(const TGPBrush& brush, const TGPRectF& rect);
  TStatus DrawRectangle(const TGPPen& pen, const TGPRect& rect);
  TStatus DrawLine(const TGPPen& pen, float x1, float y1, float x2, float y2);
  // Every pixel within the clip set to color (no blending).
  TStatus Clear(TARGB color);

  // The region is taken in the current world coordinates and fixed in pixels.
  // Replace and Intersect are supported; other modes give NotImplemented.
  TStatus SetClip(const TGPRegion& region, TCombineMode mode = CombineModeReplace);
  TStatus SetClip(const TGPRect& rect, TCombineMode mode = CombineModeReplace);
  TStatus ResetClip();
  // The clip's bounds in world coordinates; the whole bitmap when there is none.
  TStatus GetClipBounds(TGPRect& rect) const;

  TStatus TranslateTransform(float dx, float dy);
  TStatus ScaleTransform(float sx, float sy);
  // Back to the device scale (below): world coordinates are logical pixels again.
  TStatus ResetTransform();

  // Device pixels per world unit beneath the transform (1 unless set): a
  // splash composed for a 2x monitor draws in logical pixels on a frame of
  // twice the size. Setting it resets the transform to that scale. Geometry
  // keeps its pixel grid (a 1-pixel pen covers Scale device pixels), text is
  // laid out and rasterised at the device size, pictures are resampled with a
  // smoothing filter unless they land one to one. Scales that are not finite
  // or not above 0 give InvalidParameter.
  TStatus SetDeviceScale(float scale);
  float DeviceScale() const { return FDevice; }

  TStatus SetCompositingMode(TCompositingMode mode);
  TCompositingMode GetCompositingMode() const { return FCompositing; }
  TStatus SetSmoothingMode(TSmoothingMode mode);
  TSmoothingMode GetSmoothingMode() const { return FSmoothing; }
  TStatus SetTextRenderingHint(TTextRenderingHint hint);
  TTextRenderingHint GetTextRenderingHint() const { return FTextHint; }

  // The first length UTF-16 units of text (-1: all) laid out in layoutRect:
  // wrapped at word boundaries to its width, aligned by format (near/near when
  // null) and clipped to it. A width or height of 0 or less means no limit on
  // that axis (no wrapping, no clipping there). Shaped with pango.
  TStatus DrawString(const std::u16string& text, int32_t length, const TGPFont& font, const TGPRectF& layoutRect,
                     const TGPStringFormat* format, const TGPBrush& brush);
  // The shadow of a text that DrawString draws into textRect: the text laid
  // out in shadowRect and clipped to it, as DrawString would draw it there.
  // Glyphs land on whole pixels, so a shadow laid out half a pixel away from
  // its text would seem 0 or 1 pixel away from it glyph by glyph. When both
  // layouts break their lines alike, lie a half-pixel multiple apart and are
  // anti-aliased without grid fitting at scale 1, the shadow is therefore the
  // text's own pixels moved by that distance (each pixel the mean of the two
  // or four it falls between); otherwise, and when the distance is whole
  // pixels, it is what DrawString draws.
  TStatus DrawStringShadow(const std::u16string& text, int32_t length, const TGPFont& font, const TGPRectF& textRect,
                           const TGPRectF& shadowRect, const TGPStringFormat* format, const TGPBrush& brush);
  // The box the text would take (before clipping), in world coordinates.
  TStatus MeasureString(const std::u16string& text, int32_t length, const TGPFont& font, const TGPRectF& layoutRect,
                        const TGPStringFormat* format, TGPRectF& boundingBox);

  // The image drawn on.
  TGPImage* Image() const { return FImage; }

  // From BeginRecording to EndRecording the drawing calls (images, rectangles,
  // lines, strings, Clear) are appended to List with the settings in force,
  // instead of being drawn, and return the status drawing would have returned.
  // Settings, clips and MeasureString work as usual meanwhile.
  void BeginRecording(TGPDrawList* List) { FRecord = List; }
  void EndRecording() { FRecord = nullptr; }

 private:
  friend class TGPDrawList;
  TStatus DrawSurface(_cairo_surface* surface, const TGPRectF& dest, float srcX, float srcY, float srcWidth,
                      float srcHeight, const TColorMatrix* matrix);
  // Appends a call with the current settings; bounds in world coordinates.
  TGPDrawList::TOp& Record(int kind, const TGPRectF& worldBounds, float margin);
  void SetPixelClip(bool hasClip, const TGPRectF& clip);
  // Records a DrawString (shadowOf null) or a DrawStringShadow call.
  TStatus RecordString(const std::u16string& text, int32_t length, const TGPFont& font, const TGPRectF& layoutRect,
                       const TGPRectF* shadowOf, const TGPStringFormat* format, const TGPBrush& brush);
  // A laid-out text placed at (x, y) and clipped to layoutRect, on cr.
  void ShowLayout(_cairo* cr, _PangoLayout* layout, double x, double y, const TGPRectF& layoutRect, TARGB color);
  // The cairo context with the pixel clip brought up to date; every cairo
  // drawing goes through it.
  _cairo* Cairo();

  TStatus Set(TStatus s) { return FLastStatus = s; }
  bool Ready() const { return FCairo != nullptr; }

  TGPImage* FImage = nullptr;
  _cairo* FCairo = nullptr;
  TStatus FLastStatus = TStatus::Ok;
  TCompositingMode FCompositing = CompositingModeSourceOver;
  TSmoothingMode FSmoothing = SmoothingModeDefault;
  TTextRenderingHint FTextHint = TextRenderingHintSystemDefault;
  // The target's resolution when the graphics was made.
  float FDpiX = 96.0f, FDpiY = 96.0f;
  // World to pixels: pixel = world * scale + translation.
  float FTx = 0, FTy = 0, FSx = 1, FSy = 1;
  float FDevice = 1;  // device pixels per logical pixel, beneath FSx and FSy
  bool FHasClip = false;
  TGPRectF FClip{};  // in pixels
  bool FClipPending = false;  // FHasClip and FClip not yet given to cairo (see Cairo())
  TGPDrawList* FRecord = nullptr;
};

}  // namespace lvx
