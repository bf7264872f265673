#pragma once
// Value types, statuses and enumerations of the graphics layer.
//
// Every operation of this layer reports a TStatus; nothing in it throws. Plain
// values here carry no thread affinity.

#include <cstdint>

namespace lvx {

enum class TStatus {
  Ok,
  GenericError,
  InvalidParameter,
  OutOfMemory,
  ObjectBusy,
  InsufficientBuffer,
  NotImplemented,
  Win32Error,
  WrongState,
  Aborted,
  FileNotFound,
  ValueOverflow,
  AccessDenied,
  UnknownImageFormat,
  FontFamilyNotFound,
  FontStyleNotFound,
  NotTrueTypeFont,
  UnsupportedGdiplusVersion,
  GdiplusNotInitialized,
  PropertyNotFound,
  PropertyNotSupported
};

// Integer rectangle in pixels; Width and Height may be zero or negative (then it
// covers nothing).
struct TGPRect {
  int32_t X = 0;
  int32_t Y = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  bool operator==(const TGPRect&) const = default;
};

struct TGPRectF {
  float X = 0;
  float Y = 0;
  float Width = 0;
  float Height = 0;
  bool operator==(const TGPRectF&) const = default;
};

struct TGPPointF {
  float X = 0;
  float Y = 0;
  bool operator==(const TGPPointF&) const = default;
};

// Straight (not premultiplied) colour: alpha in bits 24-31, then red, green, blue.
using TARGB = uint32_t;

constexpr TARGB MakeARGB(uint8_t a, uint8_t r, uint8_t g, uint8_t b) {
  return (TARGB(a) << 24) | (TARGB(r) << 16) | (TARGB(g) << 8) | TARGB(b);
}
constexpr uint8_t AlphaOf(TARGB c) { return uint8_t(c >> 24); }
constexpr uint8_t RedOf(TARGB c) { return uint8_t(c >> 16); }
constexpr uint8_t GreenOf(TARGB c) { return uint8_t(c >> 8); }
constexpr uint8_t BlueOf(TARGB c) { return uint8_t(c); }

// 5 x 5 colour matrix in the row-vector convention: with the input row
// (r, g, b, a, 1) of straight colour components scaled to 0..1, output
// component j is sum over i of in[i] * m[i][j]. Rows and columns run red, green,
// blue, alpha, constant. Results are clamped to 0..1 before they become bytes.
struct TColorMatrix {
  float m[5][5];
  static TColorMatrix Identity();
};

enum TUnit {
  UnitWorld = 0,
  UnitDisplay = 1,
  UnitPixel = 2,
  UnitPoint = 3,
  UnitInch = 4,
  UnitDocument = 5,
  UnitMillimeter = 6
};

enum TPixelFormat : int32_t {
  PixelFormatUndefined = 0,
  // 32 bits per pixel, straight alpha, bytes blue, green, red, alpha in memory.
  PixelFormat32bppARGB = 1,
  // 32 bits per pixel, premultiplied alpha, same byte order (the storage format).
  PixelFormat32bppPARGB = 2
};

enum TImageLockMode : uint32_t { ImageLockModeRead = 1, ImageLockModeWrite = 2 };

enum TCombineMode {
  CombineModeReplace = 0,
  CombineModeIntersect = 1,
  CombineModeUnion = 2,
  CombineModeXor = 3,
  CombineModeExclude = 4,
  CombineModeComplement = 5
};

enum TCompositingMode { CompositingModeSourceOver = 0, CompositingModeSourceCopy = 1 };

enum TSmoothingMode {
  SmoothingModeInvalid = -1,
  SmoothingModeDefault = 0,
  SmoothingModeHighSpeed = 1,
  SmoothingModeHighQuality = 2,
  SmoothingModeNone = 3,
  SmoothingModeAntiAlias = 4
};

enum TTextRenderingHint {
  TextRenderingHintSystemDefault = 0,
  TextRenderingHintSingleBitPerPixelGridFit = 1,
  TextRenderingHintSingleBitPerPixel = 2,
  TextRenderingHintAntiAliasGridFit = 3,
  TextRenderingHintAntiAlias = 4,
  TextRenderingHintClearTypeGridFit = 5
};

enum TStringAlignment { StringAlignmentNear = 0, StringAlignmentCenter = 1, StringAlignmentFar = 2 };

enum TFontStyle : int32_t {
  FontStyleRegular = 0,
  FontStyleBold = 1,
  FontStyleItalic = 2,
  FontStyleBoldItalic = 3,
  FontStyleUnderline = 4,
  FontStyleStrikeout = 8
};

enum TColorMatrixFlags { ColorMatrixFlagsDefault = 0 };
enum TColorAdjustType { ColorAdjustTypeDefault = 0 };

// Program-wide start-up and shut-down of the graphics layer. Guards nest: the
// layer is started by the first and shut down (shared caches released) when the
// last one goes. Any thread may create one; a counter under a mutex tracks them.
// Drawing does not check that a guard exists.
class TGraphicsStartup {
 public:
  TGraphicsStartup();
  ~TGraphicsStartup();
  TGraphicsStartup(const TGraphicsStartup&) = delete;
  TGraphicsStartup& operator=(const TGraphicsStartup&) = delete;
  // True while at least one guard exists.
  static bool IsStarted();
  // Loads the text engine (fontconfig's configuration and caches, a first
  // font) on a thread of its own, which ends by itself: once per program, and
  // only while a guard exists. A splash calls it when it is made, so that the
  // host's set-up and the wait for the first tick hide that load.
  static void BeginWarmUp();
  // Waits for that thread, if it still runs. A splash calls it before its
  // first text, so no such thread outlives the first splash's first frame.
  static void AwaitWarmUp();
};

}  // namespace lvx
