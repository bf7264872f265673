#include "platform/graphics/drawing.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pixman.h>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <list>
#include <mutex>
#include <unordered_map>

#include "platform/core/text.h"
#include "platform/graphics/codec_p.h"
#include "platform/graphics/drawing_p.h"

namespace lvx {

using codec::SurfaceRow;
using codec::TSurfacePtr;

namespace {

void SetSourceColor(cairo_t* cr, TARGB c) {
  cairo_set_source_rgba(cr, RedOf(c) / 255.0, GreenOf(c) / 255.0, BlueOf(c) / 255.0, AlphaOf(c) / 255.0);
}

// ---------------------------------------------------------------- font families

struct TFamilyChoice {
  std::string Family;
  bool Fallback = false;
};

// fontconfig always answers a match with some font, so a family counts as
// installed only when the matched font carries the name asked for.
TFamilyChoice ResolveFamily(const std::string& requested) {
  static const char* const kGeneric[] = {"sans-serif", "sans",    "serif",   "monospace",
                                         "mono",       "cursive", "fantasy", "system-ui"};
  if (requested.empty()) return {"sans-serif", true};
  for (const char* g : kGeneric)
    if (FcStrCmpIgnoreCase(reinterpret_cast<const FcChar8*>(g), reinterpret_cast<const FcChar8*>(requested.c_str())) ==
        0)
      return {requested, false};
  bool installed = false;
  FcPattern* pattern = FcPatternCreate();
  if (pattern) {
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(requested.c_str()));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    if (match) {
      FcChar8* family = nullptr;
      for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &family) == FcResultMatch; ++i)
        if (FcStrCmpIgnoreCase(family, reinterpret_cast<const FcChar8*>(requested.c_str())) == 0) {
          installed = true;
          break;
        }
      FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
  }
  if (installed) return {requested, false};
  return {"sans-serif", true};
}

// Every call into fontconfig, pango, harfbuzz and cairo's font code runs under
// this one mutex. The libraries are meant to be thread-safe, but their lazy
// shared caches synchronise in ways ThreadSanitizer cannot see; one lock makes
// the order explicit, and the splash thread is the only steady user anyway.
std::mutex gTextMutex;

std::unordered_map<std::string, TFamilyChoice>& FamilyCache() {
  static std::unordered_map<std::string, TFamilyChoice> cache;
  return cache;
}

// Called with gTextMutex held.
TFamilyChoice LookupFamily(const std::string& requested) {
  auto it = FamilyCache().find(requested);
  if (it != FamilyCache().end()) return it->second;
  TFamilyChoice choice = ResolveFamily(requested);
  FamilyCache().emplace(requested, choice);
  return choice;
}

// ---------------------------------------------------------------- text state

struct TLayoutKey {
  std::u16string Text;
  std::string Family;
  float SizePx;
  int32_t Style;
  float Width;
  float Height;
  int Align;
  int Hint;
  bool operator==(const TLayoutKey&) const = default;
};

struct TLayoutKeyHash {
  size_t operator()(const TLayoutKey& k) const {
    size_t h = std::hash<std::u16string>()(k.Text);
    auto mix = [&h](size_t v) { h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2); };
    mix(std::hash<std::string>()(k.Family));
    mix(std::hash<float>()(k.SizePx));
    mix(size_t(k.Style));
    mix(std::hash<float>()(k.Width));
    mix(std::hash<float>()(k.Height));
    mix(size_t(k.Align) * 8 + size_t(k.Hint));
    return h;
  }
};

struct TLayout {
  PangoLayout* Layout = nullptr;
  // Logical extents in pixels, relative to the layout's origin.
  double X = 0, Y = 0, Width = 0, Height = 0;
};

void FreeLayout(TLayout& l) {
  if (l.Layout) g_object_unref(l.Layout);
  l.Layout = nullptr;
}

// One font map, one pango context per rendering hint and a least-recently-used
// cache of shaped layouts, for the whole program; used only under gTextMutex.
class TTextState {
 public:
  static constexpr size_t kCapacity = 256;

  TTextState() : FFontMap(pango_cairo_font_map_new()) {}
  ~TTextState() {
    for (auto& entry : FLru) FreeLayout(entry.second);
    for (PangoContext* c : FContexts)
      if (c) g_object_unref(c);
    if (FFontMap) g_object_unref(FFontMap);
  }
  TTextState(const TTextState&) = delete;
  TTextState& operator=(const TTextState&) = delete;

  // Called with gTextMutex held.
  static TTextState& Get() {
    static TTextState state;
    return state;
  }

  // The layout for key: from the cache, or shaped now. When the cache is off
  // the caller owns the returned layout (owned = true).
  TLayout Acquire(const TLayoutKey& key, bool& owned) {
    owned = false;
    if (FEnabled) {
      auto it = FIndex.find(key);
      if (it != FIndex.end()) {
        FLru.splice(FLru.begin(), FLru, it->second);
        return it->second->second;
      }
    }
    TLayout layout = Create(key);
    if (layout.Layout) ++FCreated;
    if (!FEnabled || !layout.Layout) {
      owned = layout.Layout != nullptr;
      return layout;
    }
    if (FLru.size() >= kCapacity) {
      FIndex.erase(FLru.back().first);
      FreeLayout(FLru.back().second);
      FLru.pop_back();
    }
    FLru.emplace_front(key, layout);
    FIndex.emplace(key, FLru.begin());
    return layout;
  }

  void SetEnabled(bool enabled) {
    FEnabled = enabled;
    if (!enabled) Clear();
  }
  void Clear() {
    for (auto& entry : FLru) FreeLayout(entry.second);
    FLru.clear();
    FIndex.clear();
  }
  size_t Size() const { return FLru.size(); }
  size_t Created() const { return FCreated; }

  // Reads fontconfig's configuration and its cache and loads a first font,
  // which the first text drawn would otherwise wait for.
  void WarmUp() {
    PangoContext* ctx = Context(0);
    if (!ctx) return;
    PangoFontDescription* desc = pango_font_description_from_string("sans-serif 12px");
    if (PangoFont* font = pango_context_load_font(ctx, desc)) g_object_unref(font);
    pango_font_description_free(desc);
  }

 private:
  PangoContext* Context(int hint) {
    if (hint < 0 || hint > 5) hint = 0;
    if (FContexts[hint]) return FContexts[hint];
    PangoContext* ctx = pango_font_map_create_context(FFontMap);
    if (!ctx) return nullptr;
    cairo_font_options_t* options = cairo_font_options_create();
    bool gridFit = false;
    switch (hint) {
      case TextRenderingHintSingleBitPerPixelGridFit:
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_NONE);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_FULL);
        gridFit = true;
        break;
      case TextRenderingHintSingleBitPerPixel:
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_NONE);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        break;
      case TextRenderingHintAntiAliasGridFit:
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_FULL);
        gridFit = true;
        break;
      case TextRenderingHintAntiAlias:
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        break;
      case TextRenderingHintClearTypeGridFit:
        // Subpixel colour fringes would show through a frame with per-pixel
        // alpha, so the nearest setting is grey antialiasing with light hinting.
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
        gridFit = true;
        break;
      default:  // system default: antialiased, lightly hinted
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
        gridFit = true;
        break;
    }
    cairo_font_options_set_hint_metrics(options, gridFit ? CAIRO_HINT_METRICS_ON : CAIRO_HINT_METRICS_OFF);
    pango_cairo_context_set_font_options(ctx, options);
    cairo_font_options_destroy(options);
    pango_cairo_context_set_resolution(ctx, 72.0);
    pango_context_set_round_glyph_positions(ctx, gridFit);
    FContexts[hint] = ctx;
    return ctx;
  }

  TLayout Create(const TLayoutKey& key) {
    TLayout result;
    PangoContext* ctx = Context(key.Hint);
    if (!ctx) return result;
    PangoLayout* layout = pango_layout_new(ctx);
    if (!layout) return result;
    const std::string utf8 = Utf16ToUtf8(key.Text);
    pango_layout_set_text(layout, utf8.data(), int(utf8.size()));

    PangoFontDescription* desc = pango_font_description_new();
    pango_font_description_set_family(desc, key.Family.c_str());
    pango_font_description_set_absolute_size(desc, double(key.SizePx) * PANGO_SCALE);
    pango_font_description_set_weight(desc, (key.Style & FontStyleBold) ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(desc, (key.Style & FontStyleItalic) ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    pango_layout_set_font_description(layout, desc);
    pango_font_description_free(desc);

    if (key.Style & (FontStyleUnderline | FontStyleStrikeout)) {
      PangoAttrList* attrs = pango_attr_list_new();
      if (key.Style & FontStyleUnderline)
        pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
      if (key.Style & FontStyleStrikeout) pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
      pango_layout_set_attributes(layout, attrs);
      pango_attr_list_unref(attrs);
    }
    if (key.Width > 0) {
      pango_layout_set_width(layout, int(std::lround(double(key.Width) * PANGO_SCALE)));
      // Words go whole to the next line; a word longer than the line breaks
      // between characters rather than running out of the box.
      pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
      pango_layout_set_alignment(layout, key.Align == StringAlignmentCenter ? PANGO_ALIGN_CENTER
                                         : key.Align == StringAlignmentFar  ? PANGO_ALIGN_RIGHT
                                                                            : PANGO_ALIGN_LEFT);
    }
    PangoRectangle logical{};
    pango_layout_get_extents(layout, nullptr, &logical);
    result.Layout = layout;
    result.X = double(logical.x) / PANGO_SCALE;
    result.Y = double(logical.y) / PANGO_SCALE;
    result.Width = double(logical.width) / PANGO_SCALE;
    result.Height = double(logical.height) / PANGO_SCALE;
    return result;
  }

  PangoFontMap* FFontMap;
  PangoContext* FContexts[6] = {};
  std::list<std::pair<TLayoutKey, TLayout>> FLru;
  std::unordered_map<TLayoutKey, std::list<std::pair<TLayoutKey, TLayout>>::iterator, TLayoutKeyHash> FIndex;
  bool FEnabled = true;
  size_t FCreated = 0;
};

// Where a laid-out text goes in its layout rectangle (world coordinates).
void PlaceText(const TLayout& l, const TGPRectF& box, TStringAlignment align, TStringAlignment lineAlign, double& x,
               double& y) {
  x = box.X;
  if (box.Width <= 0) {
    // Without a width, alignment is about the box's left edge.
    const double w = l.Width;
    x = box.X - l.X - (align == StringAlignmentCenter ? w / 2 : align == StringAlignmentFar ? w : 0);
  }
  const double space = box.Height > 0 ? double(box.Height) : 0.0;
  const double h = l.Height;
  y = box.Y - l.Y +
      (lineAlign == StringAlignmentCenter ? (space - h) / 2
       : lineAlign == StringAlignmentFar  ? space - h
                                          : 0);
}

// round(v) for 0 <= v <= 255, exactly as std::lround rounds it (halves away
// from zero): the sum is exact in double, and the conversion truncates, which
// for a non-negative value is the floor.
inline uint32_t RoundByte(float v) { return uint32_t(double(v) + 0.5); }

// One output channel of the colour matrix: clamp(Offset + c / 255 * Scale),
// rounded, for each straight input byte c.
struct TChannelTable {
  float Offset = 0, Scale = 0;
  bool Valid = false;
  bool Identity = false;  // Out[c] == c for every c
  uint8_t Out[256];
};

// Straight colour through the matrix, clamped, premultiplied.
uint32_t ApplyMatrix(uint32_t px, const TColorMatrix& m) {
  uint8_t bgra[4];
  codec::ToStraightBGRA(px, bgra);
  const float in[4] = {bgra[2] / 255.0f, bgra[1] / 255.0f, bgra[0] / 255.0f, bgra[3] / 255.0f};
  uint32_t out[4];
  for (int j = 0; j < 4; ++j) {
    float v = m.m[4][j];
    for (int i = 0; i < 4; ++i) v += in[i] * m.m[i][j];
    v = std::clamp(v, 0.0f, 1.0f);
    out[j] = RoundByte(v * 255.0f);
  }
  return codec::Premultiply(out[3], out[0], out[1], out[2]);
}

// Whether each output channel depends on its own input channel only, with
// finite factors. Then ApplyMatrix's sums add exact zeros for the other
// channels, and a table per channel gives its results bit for bit.
bool IsSeparable(const TColorMatrix& m) {
  for (int j = 0; j < 4; ++j) {
    if (!std::isfinite(m.m[4][j]) || !std::isfinite(m.m[j][j])) return false;
    for (int i = 0; i < 4; ++i)
      if (i != j && m.m[i][j] != 0.0f) return false;
  }
  return true;
}

// The table of output channel j, kept per thread and remade only when the
// channel's offset or factor changes (a fading icon changes only its alpha).
const TChannelTable& ChannelTable(const TColorMatrix& m, int j) {
  thread_local TChannelTable tables[4];
  TChannelTable& t = tables[j];
  const float offset = m.m[4][j], scale = m.m[j][j];
  // c / 255 for every byte, the same floats the division gives.
  static const std::array<float, 256> kByteFraction = [] {
    std::array<float, 256> f{};
    for (int c = 0; c < 256; ++c) f[size_t(c)] = float(c) / 255.0f;
    return f;
  }();
  if (!t.Valid || std::memcmp(&t.Offset, &offset, sizeof offset) != 0 ||
      std::memcmp(&t.Scale, &scale, sizeof scale) != 0) {
    bool identity = true;
    for (int c = 0; c < 256; ++c) {
      float v = offset;
      v += kByteFraction[size_t(c)] * scale;
      v = std::clamp(v, 0.0f, 1.0f);
      t.Out[c] = uint8_t(RoundByte(v * 255.0f));
      identity = identity && t.Out[c] == c;
    }
    t.Offset = offset;
    t.Scale = scale;
    t.Valid = true;
    t.Identity = identity;
  }
  return t;
}

// One row through a separable matrix's channel tables: codec::ToStraightBGRA
// and codec::Premultiply without their shortcuts, which only skip work (the
// unpremultiply table's row for alpha 255 is the identity, its row for 0 is
// all zeros, and MulDiv255 by 255 or 0 gives the channel or 0). Without the
// branches the loop runs at the same pace whatever the mix of clear, opaque
// and soft pixels. Without Colour the colour tables are identities and skipped.
template <bool Colour>
void SeparableRow(const uint32_t* src, uint32_t* dst, int w, const uint8_t* tr, const uint8_t* tg, const uint8_t* tb,
                  const uint8_t* ta) {
  const uint8_t* straight = codec::UnpremultiplyTable();
  for (int x = 0; x < w; ++x) {
    const uint32_t px = src[x], a = px >> 24;
    const uint8_t* t = straight + (a << 8);
    const uint32_t na = ta[a];
    uint32_t r = t[(px >> 16) & 0xFF], g = t[(px >> 8) & 0xFF], b = t[px & 0xFF];
    if constexpr (Colour) r = tr[r], g = tg[g], b = tb[b];
    dst[x] = (na << 24) | (codec::MulDiv255(r, na) << 16) | (codec::MulDiv255(g, na) << 8) | codec::MulDiv255(b, na);
  }
}

std::atomic<bool> gVisibleCopy{true};
std::atomic<bool> gMarkUnfilled{false};
std::atomic<uint64_t> gPixelsCopied{0};

// The pixels of a copy that are filled, relative to the copy.
struct TFillBox {
  int X0, Y0, X1, Y1;
};

// A new surface standing for the given pixel rectangle of source, optionally
// through a colour matrix. Only the pixels in fill are written; the others are
// left as they are and must not be read.
TSurfacePtr CopyRegion(cairo_surface_t* source, int x0, int y0, int w, int h, const TColorMatrix* matrix,
                       const TFillBox& fill) {
  // Every pixel read from the copy is written below, so the surface of the
  // last copy of this thread serves again when it has the size and no one
  // else holds it (a fading icon is copied at the same size frame after frame).
  thread_local TSurfacePtr last;
  TSurfacePtr temp;
  if (last && cairo_surface_get_reference_count(last.get()) == 1 && cairo_image_surface_get_width(last.get()) == w &&
      cairo_image_surface_get_height(last.get()) == h) {
    temp.reset(cairo_surface_reference(last.get()));
  } else {
    temp.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
    if (cairo_surface_status(temp.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
    last.reset(cairo_surface_reference(temp.get()));
  }
  cairo_surface_flush(source);
  cairo_surface_flush(temp.get());
  const bool separable = matrix && IsSeparable(*matrix);
  const uint8_t *tr = nullptr, *tg = nullptr, *tb = nullptr, *ta = nullptr;
  // Only the alpha changes (a fade): the colour tables can be skipped.
  bool alphaOnly = false;
  if (separable) {
    const TChannelTable &r = ChannelTable(*matrix, 0), &g = ChannelTable(*matrix, 1), &b = ChannelTable(*matrix, 2);
    tr = r.Out;
    tg = g.Out;
    tb = b.Out;
    ta = ChannelTable(*matrix, 3).Out;
    alphaOnly = r.Identity && g.Identity && b.Identity;
  }
  if (gMarkUnfilled.load(std::memory_order_relaxed)) {
    // A loud half-transparent magenta in every pixel, so that reading a pixel
    // left unfilled shows in what is drawn.
    for (int y = 0; y < h; ++y) std::fill_n(SurfaceRow(temp.get(), uint32_t(y)), w, 0x80800080u);
  }
  const int fw = fill.X1 - fill.X0;
  for (int y = fill.Y0; y < fill.Y1; ++y) {
    const uint32_t* src = SurfaceRow(source, uint32_t(y0 + y)) + x0 + fill.X0;
    uint32_t* dst = SurfaceRow(temp.get(), uint32_t(y)) + fill.X0;
    if (!matrix) {
      std::memcpy(dst, src, size_t(fw) * 4);
    } else if (separable) {
      if (alphaOnly)
        SeparableRow<false>(src, dst, fw, tr, tg, tb, ta);
      else
        SeparableRow<true>(src, dst, fw, tr, tg, tb, ta);
    } else {
      for (int x = 0; x < fw; ++x) dst[x] = ApplyMatrix(src[x], *matrix);
    }
  }
  cairo_surface_mark_dirty(temp.get());
  gPixelsCopied.fetch_add(uint64_t(fw) * uint64_t(fill.Y1 - fill.Y0), std::memory_order_relaxed);
  return temp;
}

bool IsWhole(double v) { return v == std::floor(v); }

std::atomic<bool> gDirectCompositing{true};

// The pixman format of an image surface whose pixels can be composited
// directly; 0 for any other surface.
pixman_format_code_t DirectFormat(cairo_surface_t* s) {
  if (cairo_surface_get_type(s) != CAIRO_SURFACE_TYPE_IMAGE) return pixman_format_code_t(0);
  switch (cairo_image_surface_get_format(s)) {
    case CAIRO_FORMAT_ARGB32:
      return PIXMAN_a8r8g8b8;
    case CAIRO_FORMAT_RGB24:
      return PIXMAN_x8r8g8b8;
    default:
      return pixman_format_code_t(0);
  }
}

struct TPixmanImageDeleter {
  void operator()(pixman_image_t* i) const { pixman_image_unref(i); }
};
using TPixmanImagePtr = std::unique_ptr<pixman_image_t, TPixmanImageDeleter>;

TPixmanImagePtr WrapSurface(cairo_surface_t* s, pixman_format_code_t format) {
  return TPixmanImagePtr(pixman_image_create_bits_no_clear(
      format, cairo_image_surface_get_width(s), cairo_image_surface_get_height(s),
      reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s)), cairo_image_surface_get_stride(s)));
}

#if defined(__x86_64__) && defined(__GNUC__)
// RowOpaque's scan eight pixels per load, thirty-two per test. Says how far
// it got in done when every pixel it saw is opaque.
__attribute__((target("avx2"))) bool RowOpaqueAvx2(const uint8_t* p, int32_t w, int32_t& done) {
  const __m256i alphas = _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u));
  const __m256i* v = reinterpret_cast<const __m256i*>(p);  // eight pixels each
  int32_t i = 0;
  for (; i + 32 <= w; i += 32, v += 4) {
    const __m256i all = _mm256_and_si256(_mm256_and_si256(_mm256_loadu_si256(v), _mm256_loadu_si256(v + 1)),
                                         _mm256_and_si256(_mm256_loadu_si256(v + 2), _mm256_loadu_si256(v + 3)));
    if (!_mm256_testc_si256(all, alphas)) return false;
  }
  for (; i + 8 <= w; i += 8, ++v)
    if (!_mm256_testc_si256(_mm256_loadu_si256(v), alphas)) return false;
  done = i;
  return true;
}

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

// Whether every pixel of the w pixels at x of row y of an ARGB32 surface is
// opaque: the row is ANDed many pixels at a time, and left at the first of
// those that are not.
bool RowOpaque(const uint8_t* data, int stride, int32_t x, int32_t y, int32_t w) {
  const uint8_t* p = data + static_cast<ptrdiff_t>(y) * stride + static_cast<ptrdiff_t>(x) * 4;
  int32_t i = 0;
#if defined(__x86_64__) && defined(__GNUC__)
  if (HasAvx2() && !RowOpaqueAvx2(p, w, i)) return false;
#endif
  // Two pixels per 64-bit load (a memcpy of 8 bytes is one move).
  constexpr uint64_t kAlphas = 0xFF000000FF000000u;
  for (; i + 16 <= w; i += 16) {
    uint64_t all = kAlphas;
    for (int32_t k = 0; k < 16; k += 2) {
      uint64_t two;
      std::memcpy(&two, p + static_cast<ptrdiff_t>(i + k) * 4, 8);
      all &= two;
    }
    if ((all & kAlphas) != kAlphas) return false;
  }
  uint32_t all = 0xFFFFFFFFu;
  for (; i < w; ++i) {
    uint32_t v;
    std::memcpy(&v, p + static_cast<ptrdiff_t>(i) * 4, 4);
    all &= v;
  }
  return (all >> 24) == 0xFF;
}

// A picture drawn one to one at whole-pixel places, clipped to whole pixels,
// is what cairo would hand to pixman for the same fill: one composite of the
// box, without cairo's path, clip and pattern set-up. False when the case is
// not that simple; nothing is drawn then.
bool CompositeDirect(cairo_surface_t* source, cairo_surface_t* target, pixman_op_t op, double sx, double sy, double dx,
                     double dy, double dw, double dh, bool hasClip, const TGPRectF& clip) {
  if (!gDirectCompositing.load(std::memory_order_relaxed)) return false;
  if (!IsWhole(dx) || !IsWhole(dy) || !IsWhole(dw) || !IsWhole(dh) || !IsWhole(sx) || !IsWhole(sy)) return false;
  const pixman_format_code_t srcFormat = DirectFormat(source), dstFormat = DirectFormat(target);
  if (!srcFormat || !dstFormat) return false;
  double x0 = dx, y0 = dy, x1 = dx + dw, y1 = dy + dh;
  if (hasClip) {
    if (!IsWhole(clip.X) || !IsWhole(clip.Y) || !IsWhole(clip.Width) || !IsWhole(clip.Height)) return false;
    x0 = std::max(x0, double(clip.X));
    y0 = std::max(y0, double(clip.Y));
    x1 = std::min(x1, double(clip.X) + clip.Width);
    y1 = std::min(y1, double(clip.Y) + clip.Height);
  }
  x0 = std::max(x0, 0.0);
  y0 = std::max(y0, 0.0);
  x1 = std::min(x1, double(cairo_image_surface_get_width(target)));
  y1 = std::min(y1, double(cairo_image_surface_get_height(target)));
  if (x1 <= x0 || y1 <= y0) return true;
  cairo_surface_flush(source);
  cairo_surface_flush(target);
  TPixmanImagePtr src = WrapSurface(source, srcFormat), dst = WrapSurface(target, dstFormat);
  if (!src || !dst) return false;
  const int32_t w = int32_t(x1 - x0), h = int32_t(y1 - y0);
  const int32_t fromX = int32_t(sx + (x0 - dx)), fromY = int32_t(sy + (y0 - dy));
  const uint8_t* data = cairo_image_surface_get_data(source);
  if (op == PIXMAN_OP_OVER && srcFormat == PIXMAN_a8r8g8b8 && data && fromX >= 0 && fromY >= 0 &&
      fromX + w <= cairo_image_surface_get_width(source) && fromY + h <= cairo_image_surface_get_height(source)) {
    // Opaque rows over anything are themselves, to the bit (the destination
    // is weighted by 255 - 255): they are copied, several times faster than
    // blended; runs of the other rows are blended. Into an ARGB32 frame an
    // opaque row is copied by the C library right after its scan, while it
    // is still in the nearest cache.
    const int stride = cairo_image_surface_get_stride(source);
    const bool copyRows = dstFormat == PIXMAN_a8r8g8b8;
    const int dstStride = cairo_image_surface_get_stride(target);
    uint8_t* const dstData = cairo_image_surface_get_data(target);
    auto opaqueAt = [&](int32_t row) { return RowOpaque(data, stride, fromX, fromY + row, w); };
    int32_t row = 0;
    bool opaque = opaqueAt(0);
    while (row < h) {
      if (opaque && copyRows) {
        std::memcpy(dstData + ptrdiff_t(int32_t(y0) + row) * dstStride + ptrdiff_t(int32_t(x0)) * 4,
                    data + ptrdiff_t(fromY + row) * stride + ptrdiff_t(fromX) * 4, size_t(w) * 4);
        if (++row < h) opaque = opaqueAt(row);
        continue;
      }
      int32_t end = row + 1;
      bool next = opaque;
      while (end < h && (next = opaqueAt(end)) == opaque) ++end;
      pixman_image_composite32(opaque ? PIXMAN_OP_SRC : PIXMAN_OP_OVER, src.get(), nullptr, dst.get(), fromX,
                               fromY + row, 0, 0, int32_t(x0), int32_t(y0) + row, w, end - row);
      row = end;
      opaque = next;
    }
  } else {
    pixman_image_composite32(op, src.get(), nullptr, dst.get(), fromX, fromY, 0, 0, int32_t(x0), int32_t(y0), w, h);
  }
  cairo_surface_mark_dirty_rectangle(target, int(x0), int(y0), w, h);
  return true;
}

}  // namespace

namespace graphics_internal {
void SetDirectCompositing(bool enabled) { gDirectCompositing.store(enabled); }
void SetVisiblePartCopy(bool enabled, bool markTheRest) {
  gVisibleCopy.store(enabled);
  gMarkUnfilled.store(enabled && markTheRest);
}
uint64_t PixelsCopied() { return gPixelsCopied.load(std::memory_order_relaxed); }
}  // namespace graphics_internal

void EnsureTextState() {
  std::lock_guard lock(gTextMutex);
  TTextState::Get();
}

void WarmUpText() {
  std::lock_guard lock(gTextMutex);
  TTextState::Get().WarmUp();
}

void ReleaseSharedGraphicsCaches() {
  std::lock_guard lock(gTextMutex);
  FamilyCache().clear();
  TTextState::Get().Clear();
}

namespace text_internal {
void SetLayoutCacheEnabled(bool enabled) {
  std::lock_guard lock(gTextMutex);
  TTextState::Get().SetEnabled(enabled);
}
size_t LayoutCacheSize() {
  std::lock_guard lock(gTextMutex);
  return TTextState::Get().Size();
}
size_t LayoutsCreated() {
  std::lock_guard lock(gTextMutex);
  return TTextState::Get().Created();
}
}  // namespace text_internal

// ---------------------------------------------------------------- small classes

TStatus TGPImageAttributes::SetColorMatrix(const TColorMatrix& matrix, int flags, int type) {
  if (flags != ColorMatrixFlagsDefault || type != ColorAdjustTypeDefault) return TStatus::InvalidParameter;
  FMatrix = matrix;
  return TStatus::Ok;
}

TStatus TGPImageAttributes::ClearColorMatrix(int type) {
  if (type != ColorAdjustTypeDefault) return TStatus::InvalidParameter;
  FMatrix.reset();
  return TStatus::Ok;
}

TGPFont::TGPFont(const std::u16string& family, float emSize, int32_t style, TUnit unit)
    : FRequested(family), FSize(emSize), FStyle(style), FUnit(unit) {
  if (!(emSize > 0) || !std::isfinite(emSize) || unit == UnitDisplay) FStatus = TStatus::InvalidParameter;
  const std::string utf8 = Utf16ToUtf8(family);
  std::lock_guard lock(gTextMutex);
  const TFamilyChoice choice = LookupFamily(utf8);
  FFamily = choice.Family;
  FFallback = choice.Fallback;
}

float TGPFont::SizeInPixels(float dpi) const {
  switch (FUnit) {
    case UnitPoint:
      return FSize * dpi / 72.0f;
    case UnitInch:
      return FSize * dpi;
    case UnitDocument:
      return FSize * dpi / 300.0f;
    case UnitMillimeter:
      return FSize * dpi / 25.4f;
    default:
      return FSize;
  }
}

TStatus TGPStringFormat::SetAlignment(TStringAlignment align) {
  if (align < StringAlignmentNear || align > StringAlignmentFar) return TStatus::InvalidParameter;
  FAlign = align;
  return TStatus::Ok;
}

TStatus TGPStringFormat::SetLineAlignment(TStringAlignment align) {
  if (align < StringAlignmentNear || align > StringAlignmentFar) return TStatus::InvalidParameter;
  FLineAlign = align;
  return TStatus::Ok;
}

// ---------------------------------------------------------------- recorded calls

namespace {
enum : int { kOpImage, kOpFill, kOpOutline, kOpLine, kOpText, kOpClear };
// World bounds of a call that may reach any pixel.
constexpr TGPRectF kEverywhere{-1.0e9f, -1.0e9f, 2.0e9f, 2.0e9f};

bool SameRect(const TGPRectF& a, const TGPRectF& b) {
  return a.X == b.X && a.Y == b.Y && a.Width == b.Width && a.Height == b.Height;
}
bool SameRect(const TGPRect& a, const TGPRect& b) {
  return a.X == b.X && a.Y == b.Y && a.Width == b.Width && a.Height == b.Height;
}
bool Meets(const TGPRect& a, const TGPRect& b) {
  return a.Width > 0 && a.Height > 0 && b.Width > 0 && b.Height > 0 && a.X < int64_t(b.X) + b.Width &&
         b.X < int64_t(a.X) + a.Width && a.Y < int64_t(b.Y) + b.Height && b.Y < int64_t(a.Y) + a.Height;
}
}  // namespace

struct TGPDrawList::TOp {
  int Kind = kOpImage;
  // The settings in force.
  TCompositingMode Compositing = CompositingModeSourceOver;
  TSmoothingMode Smoothing = SmoothingModeDefault;
  TTextRenderingHint Hint = TextRenderingHintSystemDefault;
  float DpiX = 96, DpiY = 96, Tx = 0, Ty = 0, Sx = 1, Sy = 1;
  bool HasClip = false;
  TGPRectF Clip{};
  // The arguments; a line keeps its end points in Rect (X, Y, then Width, Height).
  TSurfacePtr Surface;
  uint64_t Version = 0;
  TGPRectF Rect{}, Src{};
  TGPRect IRect{};
  std::optional<TColorMatrix> Matrix;
  TARGB Color = 0;
  float Width = 0;
  std::u16string Text;
  std::optional<TGPFont> Font;
  std::optional<TGPStringFormat> Format;
  // A text call drawing the shadow of the text laid out in Src.
  bool Shadow = false;
  // The pixels the call may touch.
  TGPRect Bounds{};

  // Back to a new call's values; the text keeps its storage.
  void Reset() {
    std::u16string text = std::move(Text);
    text.clear();
    *this = TOp{};
    Text = std::move(text);
  }

  // Whether an outline's stroke may touch a pixel of Area. Its bounds hold the
  // whole rectangle, but its pixels lie on the four edges only, so an area
  // inside it (a bar's fill) needs no stroke redrawn.
  bool StrokeMeets(const TGPRect& Area) const {
    if (IRect.Width == 0 || IRect.Height == 0) return true;  // drawn as a filled line
    const double x0 = IRect.X * double(Sx) + Tx + 0.5, y0 = IRect.Y * double(Sy) + Ty + 0.5;
    const double x1 = x0 + IRect.Width * double(Sx), y1 = y0 + IRect.Height * double(Sy);
    // Half the stroke, a miter's reach and a pixel for rounding, on each side
    // of the centre lines.
    const double reach = Width * std::sqrt(std::fabs(double(Sx) * Sy)) + 2.0;
    if (!std::isfinite(x0 + y0 + x1 + y1 + reach)) return true;
    const double left = std::min(x0, x1), right = std::max(x0, x1), top = std::min(y0, y1), bottom = std::max(y0, y1);
    const double ax0 = Area.X, ay0 = Area.Y, ax1 = ax0 + Area.Width, ay1 = ay0 + Area.Height;
    auto band = [&](double bx0, double by0, double bx1, double by1) {
      return bx0 - reach < ax1 && ax0 < bx1 + reach && by0 - reach < ay1 && ay0 < by1 + reach;
    };
    return band(left, top, right, top) || band(left, bottom, right, bottom) || band(left, top, left, bottom) ||
           band(right, top, right, bottom);
  }

  bool Same(const TOp& o) const {
    if (Kind != o.Kind || Compositing != o.Compositing || Smoothing != o.Smoothing || Hint != o.Hint ||
        DpiX != o.DpiX || DpiY != o.DpiY || Tx != o.Tx || Ty != o.Ty || Sx != o.Sx || Sy != o.Sy ||
        HasClip != o.HasClip || (HasClip && !SameRect(Clip, o.Clip)) || Surface.get() != o.Surface.get() ||
        Version != o.Version || !SameRect(Rect, o.Rect) || !SameRect(Src, o.Src) || !SameRect(IRect, o.IRect) ||
        Color != o.Color || Width != o.Width || Text != o.Text || Shadow != o.Shadow || !SameRect(Bounds, o.Bounds))
      return false;
    if (Matrix.has_value() != o.Matrix.has_value() ||
        (Matrix && std::memcmp(&*Matrix, &*o.Matrix, sizeof(TColorMatrix)) != 0))
      return false;
    if (Font.has_value() != o.Font.has_value() ||
        (Font && (Font->RequestedFamily() != o.Font->RequestedFamily() || Font->GetSize() != o.Font->GetSize() ||
                  Font->GetStyle() != o.Font->GetStyle() || Font->GetUnit() != o.Font->GetUnit())))
      return false;
    if (Format.has_value() != o.Format.has_value() ||
        (Format &&
         (Format->GetFormatFlags() != o.Format->GetFormatFlags() || Format->GetLanguage() != o.Format->GetLanguage() ||
          Format->GetAlignment() != o.Format->GetAlignment() ||
          Format->GetLineAlignment() != o.Format->GetLineAlignment())))
      return false;
    return true;
  }
};

TGPDrawList::TGPDrawList() = default;
TGPDrawList::~TGPDrawList() = default;

void TGPDrawList::Clear() {
  for (size_t i = 0; i < FCount; ++i) FOps[i]->Surface.reset();
  FCount = 0;
}

std::vector<TGPRect> TGPDrawList::ChangedAreas(const TGPDrawList& Previous) const {
  std::vector<TGPRect> areas;
  ChangedAreas(Previous, areas);
  return areas;
}

void TGPDrawList::ChangedAreas(const TGPDrawList& Previous, std::vector<TGPRect>& areas) const {
  areas.clear();
  auto add = [&areas](TGPRect r) {
    if (r.Width <= 0 || r.Height <= 0) return;
    // Merged with every area it meets, until it meets none.
    for (size_t i = 0; i < areas.size();) {
      if (!Meets(areas[i], r)) {
        ++i;
        continue;
      }
      const TGPRect& o = areas[i];
      const int64_t x0 = std::min(o.X, r.X), y0 = std::min(o.Y, r.Y);
      const int64_t x1 = std::max(int64_t(o.X) + o.Width, int64_t(r.X) + r.Width);
      const int64_t y1 = std::max(int64_t(o.Y) + o.Height, int64_t(r.Y) + r.Height);
      r = TGPRect{int32_t(x0), int32_t(y0), int32_t(x1 - x0), int32_t(y1 - y0)};
      areas.erase(areas.begin() + ptrdiff_t(i));
      i = 0;
    }
    areas.push_back(r);
  };
  // Calls are paired in order: the equal calls at the start, those at the end,
  // and the ones between them by their place. A call that comes or goes (a bar
  // fill that shrank to nothing) so changes only its own pixels, not those of
  // every later call. Any pairing in order is exact: a pixel outside every
  // area meets the same calls, in the same order, in both lists.
  const size_t n = FCount, m = Previous.FCount;
  size_t head = 0;
  while (head < n && head < m && FOps[head]->Same(*Previous.FOps[head])) ++head;
  size_t tail = 0;
  while (tail < n - head && tail < m - head && FOps[n - 1 - tail]->Same(*Previous.FOps[m - 1 - tail])) ++tail;
  const size_t nowMiddle = n - head - tail, beforeMiddle = m - head - tail;
  for (size_t k = 0; k < std::max(nowMiddle, beforeMiddle); ++k) {
    const TOp* now = k < nowMiddle ? FOps[head + k].get() : nullptr;
    const TOp* before = k < beforeMiddle ? Previous.FOps[head + k].get() : nullptr;
    if (now && before && now->Same(*before)) continue;
    if (now) add(now->Bounds);
    if (before) add(before->Bounds);
  }
}

void TGPDrawList::Replay(TGPGraphics& G, const TGPRect& Area) const {
  if (!G.Ready()) return;
  const TCompositingMode compositing = G.FCompositing;
  const TSmoothingMode smoothing = G.FSmoothing;
  const TTextRenderingHint hint = G.FTextHint;
  const float dpiX = G.FDpiX, dpiY = G.FDpiY, tx = G.FTx, ty = G.FTy, sx = G.FSx, sy = G.FSy;
  const bool hasClip = G.FHasClip;
  const TGPRectF clip = G.FClip;
  TGPDrawList* const recording = G.FRecord;
  G.FRecord = nullptr;

  const int64_t w = G.FImage->GetWidth(), h = G.FImage->GetHeight();
  const bool whole =
      Area.X <= 0 && Area.Y <= 0 && int64_t(Area.X) + Area.Width >= w && int64_t(Area.Y) + Area.Height >= h;
  for (size_t i = 0; i < FCount; ++i) {
    const TOp& op = *FOps[i];
    if (!Meets(op.Bounds, Area) || (op.Kind == kOpOutline && !op.StrokeMeets(Area))) continue;
    G.FCompositing = op.Compositing;
    G.FSmoothing = op.Smoothing;
    G.FTextHint = op.Hint;
    G.FDpiX = op.DpiX;
    G.FDpiY = op.DpiY;
    G.FTx = op.Tx;
    G.FTy = op.Ty;
    G.FSx = op.Sx;
    G.FSy = op.Sy;
    // Clipped to the area as well, unless the area is the whole target.
    if (whole) {
      G.SetPixelClip(op.HasClip, op.Clip);
    } else {
      TGPRectF c{float(Area.X), float(Area.Y), float(Area.Width), float(Area.Height)};
      if (op.HasClip) {
        const float x0 = std::max(c.X, op.Clip.X), y0 = std::max(c.Y, op.Clip.Y);
        const float x1 = std::max(x0, std::min(c.X + c.Width, op.Clip.X + op.Clip.Width));
        const float y1 = std::max(y0, std::min(c.Y + c.Height, op.Clip.Y + op.Clip.Height));
        c = TGPRectF{x0, y0, x1 - x0, y1 - y0};
      }
      G.SetPixelClip(true, c);
    }
    switch (op.Kind) {
      case kOpImage:
        G.DrawSurface(op.Surface.get(), op.Rect, op.Src.X, op.Src.Y, op.Src.Width, op.Src.Height,
                      op.Matrix ? &*op.Matrix : nullptr);
        break;
      case kOpFill:
        G.FillRectangle(TGPSolidBrush(op.Color), op.Rect);
        break;
      case kOpOutline:
        G.DrawRectangle(TGPPen(op.Color, op.Width), op.IRect);
        break;
      case kOpLine:
        G.DrawLine(TGPPen(op.Color, op.Width), op.Rect.X, op.Rect.Y, op.Rect.Width, op.Rect.Height);
        break;
      case kOpText:
        if (op.Shadow) {
          G.DrawStringShadow(op.Text, int32_t(op.Text.size()), *op.Font, op.Src, op.Rect,
                             op.Format ? &*op.Format : nullptr, TGPSolidBrush(op.Color));
        } else {
          G.DrawString(op.Text, int32_t(op.Text.size()), *op.Font, op.Rect, op.Format ? &*op.Format : nullptr,
                       TGPSolidBrush(op.Color));
        }
        break;
      case kOpClear:
        G.Clear(op.Color);
        break;
    }
  }

  G.FCompositing = compositing;
  G.FSmoothing = smoothing;
  G.FTextHint = hint;
  G.FDpiX = dpiX;
  G.FDpiY = dpiY;
  G.FTx = tx;
  G.FTy = ty;
  G.FSx = sx;
  G.FSy = sy;
  G.SetPixelClip(hasClip, clip);
  G.FRecord = recording;
}

TGPDrawList::TOp& TGPGraphics::Record(int kind, const TGPRectF& b, float margin) {
  TGPDrawList& list = *FRecord;
  if (list.FCount == list.FOps.size()) list.FOps.push_back(std::make_unique<TGPDrawList::TOp>());
  TGPDrawList::TOp* op = list.FOps[list.FCount].get();
  op->Reset();
  op->Kind = kind;
  op->Compositing = FCompositing;
  op->Smoothing = FSmoothing;
  op->Hint = FTextHint;
  op->DpiX = FDpiX;
  op->DpiY = FDpiY;
  op->Tx = FTx;
  op->Ty = FTy;
  op->Sx = FSx;
  op->Sy = FSy;
  op->HasClip = FHasClip;
  op->Clip = FClip;
  // The pixels it may touch: its world bounds through the transform, widened by
  // the margin, rounded out, within the target and the clip.
  const double w = FImage->GetWidth(), h = FImage->GetHeight();
  double x0 = b.X * double(FSx) + FTx, x1 = (double(b.X) + b.Width) * FSx + FTx;
  double y0 = b.Y * double(FSy) + FTy, y1 = (double(b.Y) + b.Height) * FSy + FTy;
  if (x1 < x0) std::swap(x0, x1);
  if (y1 < y0) std::swap(y0, y1);
  const double m = double(margin) * std::max({1.0, std::fabs(double(FSx)), std::fabs(double(FSy))});
  if (!std::isfinite(x0 + x1 + y0 + y1 + m)) x0 = y0 = 0, x1 = w, y1 = h;
  x0 = std::max(std::floor(x0 - m), 0.0);
  y0 = std::max(std::floor(y0 - m), 0.0);
  x1 = std::min(std::ceil(x1 + m), w);
  y1 = std::min(std::ceil(y1 + m), h);
  if (FHasClip) {
    x0 = std::max(x0, std::floor(double(FClip.X)));
    y0 = std::max(y0, std::floor(double(FClip.Y)));
    x1 = std::min(x1, std::ceil(double(FClip.X) + FClip.Width));
    y1 = std::min(y1, std::ceil(double(FClip.Y) + FClip.Height));
  }
  op->Bounds =
      x1 > x0 && y1 > y0 ? TGPRect{int32_t(x0), int32_t(y0), int32_t(x1 - x0), int32_t(y1 - y0)} : TGPRect{0, 0, 0, 0};
  ++list.FCount;
  return *op;
}

void TGPGraphics::SetPixelClip(bool hasClip, const TGPRectF& clip) {
  // cairo learns the clip only when it draws: pictures composited directly
  // read FHasClip and FClip themselves.
  FHasClip = hasClip;
  FClip = clip;
  FClipPending = true;
}

cairo_t* TGPGraphics::Cairo() {
  if (FClipPending) {
    FClipPending = false;
    cairo_reset_clip(FCairo);
    if (FHasClip) {
      cairo_rectangle(FCairo, FClip.X, FClip.Y, FClip.Width, FClip.Height);
      cairo_clip(FCairo);
    }
  }
  return FCairo;
}

// ---------------------------------------------------------------- TGPGraphics

TGPGraphics::TGPGraphics(TGPImage* image) : FImage(image) {
  if (!image || !image->Surface()) {
    FLastStatus = TStatus::InvalidParameter;
    return;
  }
  FDpiX = image->GetHorizontalResolution();
  FDpiY = image->GetVerticalResolution();
  cairo_t* cr = cairo_create(image->Surface());
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
    cairo_destroy(cr);
    FLastStatus = TStatus::OutOfMemory;
    return;
  }
  FCairo = cr;
}

TGPGraphics::~TGPGraphics() {
  if (FCairo) {
    cairo_surface_flush(cairo_get_target(FCairo));
    cairo_destroy(FCairo);
  }
}

TStatus TGPGraphics::DrawImage(TGPImage* image, float x, float y) {
  if (!Ready() || !image || !image->Surface()) return Set(TStatus::InvalidParameter);
  const double w = image->GetWidth(), h = image->GetHeight();
  double dw = w * FDpiX / image->GetHorizontalResolution();
  double dh = h * FDpiY / image->GetVerticalResolution();
  // Resolutions that differ by a rounding of the file's pixels-per-metre value
  // must not resample the whole picture by a fraction of a pixel.
  if (std::lround(dw) == std::lround(w)) dw = w;
  if (std::lround(dh) == std::lround(h)) dh = h;
  return DrawImage(image, TGPRectF{x, y, float(dw), float(dh)}, 0, 0, float(w), float(h), UnitPixel, nullptr);
}

TStatus TGPGraphics::DrawImage(TGPImage* image, int32_t x, int32_t y) { return DrawImage(image, float(x), float(y)); }

TStatus TGPGraphics::DrawImage(TGPImage* image, const TGPRect& dest, int32_t srcX, int32_t srcY, int32_t srcWidth,
                               int32_t srcHeight, TUnit srcUnit, const TGPImageAttributes* attributes) {
  return DrawImage(image, TGPRectF{float(dest.X), float(dest.Y), float(dest.Width), float(dest.Height)}, float(srcX),
                   float(srcY), float(srcWidth), float(srcHeight), srcUnit, attributes);
}

TStatus TGPGraphics::DrawImage(TGPImage* image, const TGPRectF& dest, float srcX, float srcY, float srcWidth,
                               float srcHeight, TUnit srcUnit, const TGPImageAttributes* attributes) {
  if (!Ready() || !image || !image->Surface()) return Set(TStatus::InvalidParameter);
  if (srcUnit != UnitPixel) return Set(TStatus::NotImplemented);
  const TColorMatrix* matrix = attributes && attributes->ColorMatrix() ? &*attributes->ColorMatrix() : nullptr;
  if (FRecord) {
    TGPDrawList::TOp& op = Record(kOpImage, dest, 1.0f);
    op.Surface.reset(cairo_surface_reference(image->Surface()));
    op.Version = image->Version();
    op.Rect = dest;
    op.Src = TGPRectF{srcX, srcY, srcWidth, srcHeight};
    if (matrix) op.Matrix = *matrix;
    return Set(TStatus::Ok);
  }
  return DrawSurface(image->Surface(), dest, srcX, srcY, srcWidth, srcHeight, matrix);
}

TStatus TGPGraphics::DrawSurface(cairo_surface_t* surface, const TGPRectF& dest, float srcX, float srcY, float srcWidth,
                                 float srcHeight, const TColorMatrix* matrix) {
  FImage->Touch();
  const double imgW = cairo_image_surface_get_width(surface), imgH = cairo_image_surface_get_height(surface);
  double sx = srcX, sy = srcY, sw = srcWidth, sh = srcHeight;
  double dx = double(dest.X) * FSx + FTx, dy = double(dest.Y) * FSy + FTy;
  double dw = double(dest.Width) * FSx, dh = double(dest.Height) * FSy;
  if (!(sw > 0) || !(sh > 0) || dw == 0 || dh == 0 || !std::isfinite(dx + dy + dw + dh)) return Set(TStatus::Ok);
  if (dw < 0) dx += dw, dw = -dw;  // a mirrored transform is not supported; draw unmirrored
  if (dh < 0) dy += dh, dh = -dh;

  // Only the part of the source rectangle inside the picture is drawn, at the
  // place of the destination it maps to.
  const double kx = dw / sw, ky = dh / sh;
  const double cx0 = std::max(sx, 0.0), cy0 = std::max(sy, 0.0);
  const double cx1 = std::min(sx + sw, imgW), cy1 = std::min(sy + sh, imgH);
  if (cx1 <= cx0 || cy1 <= cy0) return Set(TStatus::Ok);
  dx += (cx0 - sx) * kx;
  dy += (cy0 - sy) * ky;
  dw = (cx1 - cx0) * kx;
  dh = (cy1 - cy0) * ky;
  sx = cx0, sy = cy0, sw = cx1 - cx0, sh = cy1 - cy0;

  cairo_surface_t* source = surface;
  TSurfacePtr temp;
  const bool oneToOne = kx == 1.0 && ky == 1.0 && IsWhole(dx - sx) && IsWhole(dy - sy);
  const bool cutToView = gVisibleCopy.load(std::memory_order_relaxed);
  // The target pixels that can change: within the target, its clip and the
  // pixels the destination rectangle touches.
  double vx0 = std::max(0.0, std::floor(dx)), vy0 = std::max(0.0, std::floor(dy));
  double vx1 = std::min(double(cairo_image_surface_get_width(FImage->Surface())), std::ceil(dx + dw));
  double vy1 = std::min(double(cairo_image_surface_get_height(FImage->Surface())), std::ceil(dy + dh));
  if (FHasClip) {
    vx0 = std::max(vx0, std::floor(double(FClip.X)));
    vy0 = std::max(vy0, std::floor(double(FClip.Y)));
    vx1 = std::min(vx1, std::ceil(double(FClip.X) + FClip.Width));
    vy1 = std::min(vy1, std::ceil(double(FClip.Y) + FClip.Height));
  }
  if (matrix && oneToOne && cutToView) {
    // The colour matrix works on a copy: only the part that can land inside
    // the target (and its clip) is copied, so a picture far larger than what
    // shows of it costs what shows. The cuts are whole pixels, so every pixel
    // drawn comes out as before.
    const double cutL = std::max(0.0, std::floor(vx0 - dx)), cutT = std::max(0.0, std::floor(vy0 - dy));
    const double cutR = std::max(0.0, std::floor(dx + dw - vx1)), cutB = std::max(0.0, std::floor(dy + dh - vy1));
    if (cutL + cutR >= dw || cutT + cutB >= dh) return Set(TStatus::Ok);
    dx += cutL, sx += cutL, dw -= cutL + cutR, sw = dw;
    dy += cutT, sy += cutT, dh -= cutT + cutB, sh = dh;
  }
  const bool wholeImage = sx == 0 && sy == 0 && sw == imgW && sh == imgH;
  if (matrix || (!oneToOne && !wholeImage)) {
    // A resampled part of a picture must not pull in the pixels around it, so
    // it gets a tight copy; the colour matrix is applied on that copy too.
    const double x0 = std::floor(sx), y0 = std::floor(sy), x1 = std::ceil(sx + sw), y1 = std::ceil(sy + sh);
    double fx0 = x0, fy0 = y0, fx1 = x1, fy1 = y1;
    if (!oneToOne && cutToView) {
      // Resampled, a target pixel reads the source around the point its
      // centre maps to: at most the pixels one target pixel spans (1/k) and a
      // few more for the filter's own width. Only that much around the target
      // pixels that can change is filled in. The copy keeps its place and
      // size, so cairo maps and rounds exactly as for a whole copy, every
      // pixel the filter reads holds what it held there, and every pixel
      // drawn comes out as before; a picture far larger than what shows of it
      // costs what shows.
      if (vx1 <= vx0 || vy1 <= vy0) return Set(TStatus::Ok);
      const double reachX = std::ceil(1.0 / kx) + 3, reachY = std::ceil(1.0 / ky) + 3;
      fx0 = std::max(x0, std::floor(sx + (vx0 - dx) / kx - reachX));
      fy0 = std::max(y0, std::floor(sy + (vy0 - dy) / ky - reachY));
      fx1 = std::min(x1, std::ceil(sx + (vx1 - dx) / kx + reachX));
      fy1 = std::min(y1, std::ceil(sy + (vy1 - dy) / ky + reachY));
      if (fx1 <= fx0 || fy1 <= fy0) return Set(TStatus::Ok);
    }
    temp = CopyRegion(source, int(x0), int(y0), int(x1 - x0), int(y1 - y0), matrix,
                      TFillBox{int(fx0 - x0), int(fy0 - y0), int(fx1 - x0), int(fy1 - y0)});
    if (!temp) return Set(TStatus::OutOfMemory);
    source = temp.get();
    sx -= x0;
    sy -= y0;
  }

  if (oneToOne && CompositeDirect(source, FImage->Surface(),
                                  FCompositing == CompositingModeSourceCopy ? PIXMAN_OP_SRC : PIXMAN_OP_OVER, sx, sy,
                                  dx, dy, dw, dh, FHasClip, FClip))
    return Set(TStatus::Ok);

  cairo_t* cr = Cairo();
  cairo_save(cr);
  cairo_set_operator(cr, FCompositing == CompositingModeSourceCopy ? CAIRO_OPERATOR_SOURCE : CAIRO_OPERATOR_OVER);
  cairo_pattern_t* pattern = cairo_pattern_create_for_surface(source);
  cairo_matrix_t m;
  cairo_matrix_init(&m, 1.0 / kx, 0, 0, 1.0 / ky, sx - dx / kx, sy - dy / ky);
  cairo_pattern_set_matrix(pattern, &m);
  if (oneToOne) {
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  } else {
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
  }
  cairo_set_source(cr, pattern);
  cairo_rectangle(cr, dx, dy, dw, dh);
  cairo_fill(cr);
  cairo_pattern_destroy(pattern);
  cairo_restore(cr);
  return Set(TStatus::Ok);
}

TStatus TGPGraphics::FillRectangle(const TGPBrush& brush, const TGPRect& rect) {
  return FillRectangle(brush, TGPRectF{float(rect.X), float(rect.Y), float(rect.Width), float(rect.Height)});
}

TStatus TGPGraphics::FillRectangle(const TGPBrush& brush, const TGPRectF& rect) {
  if (!Ready()) return Set(TStatus::InvalidParameter);
  if (!(rect.Width > 0) || !(rect.Height > 0)) return Set(TStatus::Ok);
  if (FRecord) {
    TGPDrawList::TOp& op = Record(kOpFill, rect, 1.0f);
    op.Rect = rect;
    op.Color = brush.Color();
    return Set(TStatus::Ok);
  }
  FImage->Touch();
  cairo_t* cr = Cairo();
  cairo_save(cr);
  cairo_set_operator(cr, FCompositing == CompositingModeSourceCopy ? CAIRO_OPERATOR_SOURCE : CAIRO_OPERATOR_OVER);
  // Aliased, so that whole-pixel rectangles cover whole pixels and nothing more.
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  SetSourceColor(cr, brush.Color());
  cairo_rectangle(cr, rect.X * FSx + FTx, rect.Y * FSy + FTy, rect.Width * FSx, rect.Height * FSy);
  cairo_fill(cr);
  cairo_restore(cr);
  return Set(TStatus::Ok);
}

TStatus TGPGraphics::DrawRectangle(const TGPPen& pen, const TGPRect& rect) {
  if (!Ready()) return Set(TStatus::InvalidParameter);
  if (rect.Width < 0 || rect.Height < 0 || !(pen.GetWidth() > 0)) return Set(TStatus::Ok);
  if (FRecord) {
    const TGPRectF r{float(rect.X), float(rect.Y), float(rect.Width), float(rect.Height)};
    TGPDrawList::TOp& op = Record(kOpOutline, r, pen.GetWidth() + 2.0f);
    op.IRect = rect;
    op.Color = pen.GetColor();
    op.Width = pen.GetWidth();
    return Set(TStatus::Ok);
  }
  FImage->Touch();
  cairo_t* cr = Cairo();
  cairo_save(cr);
  cairo_set_operator(cr, FCompositing == CompositingModeSourceCopy ? CAIRO_OPERATOR_SOURCE : CAIRO_OPERATOR_OVER);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  SetSourceColor(cr, pen.GetColor());
  // The outline's centre line runs through the pixel centres of columns X and
  // X+Width and rows Y and Y+Height.
  // At a device scale the pixel is FDevice device pixels wide, its centre as far in.
  const double x = rect.X * FSx + FTx + 0.5 * FDevice, y = rect.Y * FSy + FTy + 0.5 * FDevice;
  cairo_set_line_width(cr, pen.GetWidth() * std::sqrt(std::fabs(double(FSx) * FSy)));
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
  if (rect.Width == 0 || rect.Height == 0) {
    // A degenerate outline is a line (or a dot) with square ends, still
    // covering Width+1 by Height+1 pixels for a 1-pixel pen.
    const double half = pen.GetWidth() * FDevice / 2.0;
    cairo_rectangle(cr, x - half, y - half, rect.Width * FSx + 2 * half, rect.Height * FSy + 2 * half);
    cairo_fill(cr);
  } else {
    cairo_rectangle(cr, x, y, rect.Width * FSx, rect.Height * FSy);
    cairo_stroke(cr);
  }
  cairo_restore(cr);
  return Set(TStatus::Ok);
}

TStatus TGPGraphics::DrawLine(const TGPPen& pen, float x1, float y1, float x2, float y2) {
  if (!Ready()) return Set(TStatus::InvalidParameter);
  if (!(pen.GetWidth() > 0)) return Set(TStatus::Ok);
  if (FRecord) {
    const TGPRectF r{std::min(x1, x2), std::min(y1, y2), std::fabs(x2 - x1), std::fabs(y2 - y1)};
    TGPDrawList::TOp& op = Record(kOpLine, r, pen.GetWidth() + 2.0f);
    op.Rect = TGPRectF{x1, y1, x2, y2};
    op.Color = pen.GetColor();
    op.Width = pen.GetWidth();
    return Set(TStatus::Ok);
  }
  FImage->Touch();
  cairo_t* cr = Cairo();
  cairo_save(cr);
  cairo_set_operator(cr, FCompositing == CompositingModeSourceCopy ? CAIRO_OPERATOR_SOURCE : CAIRO_OPERATOR_OVER);
  const bool aliased = FSmoothing == SmoothingModeNone || FSmoothing == SmoothingModeHighSpeed;
  cairo_set_antialias(cr, aliased ? CAIRO_ANTIALIAS_NONE : CAIRO_ANTIALIAS_DEFAULT);
  SetSourceColor(cr, pen.GetColor());
  cairo_set_line_width(cr, pen.GetWidth() * std::sqrt(std::fabs(double(FSx) * FSy)));
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  // Coordinates name pixel centres, as for outlines.
  const double c = 0.5 * FDevice;
  cairo_move_to(cr, x1 * FSx + FTx + c, y1 * FSy + FTy + c);
  cairo_line_to(cr, x2 * FSx + FTx + c, y2 * FSy + FTy + c);
  cairo_stroke(cr);
  cairo_restore(cr);
  return Set(TStatus::Ok);
}

TStatus TGPGraphics::Clear(TARGB color) {
  if (!Ready()) return Set(TStatus::InvalidParameter);
  if (FRecord) {
    Record(kOpClear, kEverywhere, 0.0f).Color = color;
    return Set(TStatus::Ok);
  }
  FImage->Touch();
  cairo_t* cr = Cairo();
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  SetSourceColor(cr, color);
  cairo_paint(cr);
  cairo_restore(cr);
  return Set(TStatus::Ok);
}

TStatus TGPGraphics::SetClip(const TGPRegion& region, TCombineMode mode) { return SetClip(region.Rect(), mode); }

TStatus TGPGraphics::SetClip(const TGPRect& rect, TCombineMode mode) {
  if (!Ready()) return Set(TStatus::InvalidParameter);
  if (mode != CombineModeReplace && mode != CombineModeIntersect) return Set(TStatus::NotImplemented);
  double x0 = rect.X * double(FSx) + FTx, y0 = rect.Y * double(FSy) + FTy;
  double x1 = x0 + std::max(rect.Width, 0) * double(FSx), y1 = y0 + std::max(rect.Height, 0) * double(FSy);
  if (x1 < x0) std::swap(x0, x1);
  if (y1 < y0) std::swap(y0, y1);
  if (mode == CombineModeIntersect && FHasClip) {
    x0 = std::max<double>(x0, FClip.X);
    y0 = std::max<double>(y0, FClip.Y);
    x1 = std::max(x0, std::min<double>(x1, FClip.X + FClip.Width));
    y1 = std::max(y0, std::min<double>(y1, FClip.Y + FClip.Height));
  }
  FClip = TGPRectF{float(x0), float(y0), float(x1 - x0), float(y1 - y0)};
  FHasClip = true;
  FClipPending = false;
  cairo_reset_clip(FCairo);
  cairo_rectangle(FCairo, x0, y0, x1 - x0, y1 - y0);
  cairo_clip(FCairo);
  return Set(TStatus::Ok);
}

TStatus TGPGraphics::ResetClip() {
  if (!Ready()) return Set(TStatus::InvalidParameter);
  FHasClip = false;
  FClipPending = false;
  cairo_reset_clip(FCairo);
  return Set(TStatus::Ok);
}

TStatus TGPGraphics::GetClipBounds(TGPRect& rect) const {
  if (!Ready()) return TStatus::InvalidParameter;
  TGPRectF c = FHasClip ? FClip : TGPRectF{0, 0, float(FImage->GetWidth()), float(FImage->GetHeight())};
  const double x0 = (c.X - FTx) / FSx, y0 = (c.Y - FTy) / FSy;
  const double x1 = (c.X + c.Width - FTx) / FSx, y1 = (c.Y + c.Height - FTy) / FSy;
  rect.X = int32_t(std::floor(std::min(x0, x1)));
  rect.Y = int32_t(std::floor(std::min(y0, y1)));
  rect.Width = int32_t(std::ceil(std::max(x0, x1))) - rect.X;
  rect.Height = int32_t(std::ceil(std::max(y0, y1))) - rect.Y;
  return TStatus::Ok;
}

TStatus TGPGraphics::TranslateTransform(float dx, float dy) {
  if (!Ready()) return Set(TStatus::InvalidParameter);
  // Prepended, as world coordinates: the offset is scaled by the current scale.
  FTx += dx * FSx;
  FTy += dy * FSy;
  return Set(TStatus::Ok);
}

TStatus TGPGraphics::ScaleTransform(float sx, float sy) {
  if (!Ready()) return Set(TStatus::InvalidParameter);
  if (!(sx != 0) || !(sy != 0) || !std::isfinite(sx) || !std::isfinite(sy)) return Set(TStatus::InvalidParameter);
  FSx *= sx;
  FSy *= sy;
  return Set(TStatus::Ok);
}

TStatus TGPGraphics::ResetTransform() {
  if (!Ready()) return Set(TStatus::InvalidParameter);
  FTx = FTy = 0;
  FSx = FSy = FDevice;
  return Set(TStatus::Ok);
}

TStatus TGPGraphics::SetDeviceScale(float scale) {
  if (!Ready()) return Set(TStatus::InvalidParameter);
  if (!(scale > 0) || !std::isfinite(scale)) return Set(TStatus::InvalidParameter);
  FDevice = scale;
  FTx = FTy = 0;
  FSx = FSy = scale;
  return Set(TStatus::Ok);
}

TStatus TGPGraphics::SetCompositingMode(TCompositingMode mode) {
  if (mode != CompositingModeSourceOver && mode != CompositingModeSourceCopy) return Set(TStatus::InvalidParameter);
  FCompositing = mode;
  return Set(TStatus::Ok);
}

TStatus TGPGraphics::SetSmoothingMode(TSmoothingMode mode) {
  if (mode < SmoothingModeDefault || mode > SmoothingModeAntiAlias) return Set(TStatus::InvalidParameter);
  FSmoothing = mode;
  return Set(TStatus::Ok);
}

TStatus TGPGraphics::SetTextRenderingHint(TTextRenderingHint hint) {
  if (hint < TextRenderingHintSystemDefault || hint > TextRenderingHintClearTypeGridFit)
    return Set(TStatus::InvalidParameter);
  FTextHint = hint;
  return Set(TStatus::Ok);
}

namespace {

// How much of text a call draws: length characters, or up to the first NUL
// when length is negative.
size_t PrefixLength(const std::u16string& text, int32_t length) {
  return length < 0 ? std::min(text.find(u'\0'), text.size()) : std::min(size_t(length), text.size());
}

std::u16string TextPrefix(const std::u16string& text, int32_t length) {
  return text.substr(0, PrefixLength(text, length));
}

// What the layout of a drawn or measured text depends on.
// At a device scale, the size is in device pixels (and layoutRect in device units).
TLayoutKey LayoutKey(const std::u16string& text, int32_t length, const TGPFont& font, float dpiY, float device,
                     const TGPRectF& layoutRect, const TGPStringFormat* format, TTextRenderingHint hint) {
  return TLayoutKey{TextPrefix(text, length),
                    font.Family(),
                    font.SizeInPixels(dpiY) * device,
                    font.GetStyle(),
                    layoutRect.Width > 0 ? layoutRect.Width : 0.0f,
                    0.0f,
                    format ? int(format->GetAlignment()) : 0,
                    int(hint)};
}

// A layout rectangle in device units: world units times the device scale.
TGPRectF DeviceBox(const TGPRectF& r, float device) {
  return TGPRectF{r.X * device, r.Y * device, r.Width * device, r.Height * device};
}

}  // namespace

TStatus TGPGraphics::RecordString(const std::u16string& text, int32_t length, const TGPFont& font,
                                  const TGPRectF& layoutRect, const TGPRectF* shadowOf, const TGPStringFormat* format,
                                  const TGPBrush& brush) {
  // The same checks as drawing makes, without making the layout's key.
  const size_t n = PrefixLength(text, length);
  if (n == 0) return Set(TStatus::Ok);
  const float size = font.SizeInPixels(FDpiY);
  if (!(size > 0) || !std::isfinite(size)) return Set(TStatus::InvalidParameter);
  // Clipped to its layout rectangle when that has both extents; else it may
  // reach anywhere.
  const bool boxed = layoutRect.Width > 0 && layoutRect.Height > 0;
  TGPDrawList::TOp& op = Record(kOpText, boxed ? layoutRect : kEverywhere, 1.0f);
  op.Text.assign(text, 0, n);
  op.Font.emplace(font);
  op.Rect = layoutRect;
  op.Shadow = shadowOf != nullptr;
  if (shadowOf) op.Src = *shadowOf;
  if (format) op.Format.emplace(*format);
  op.Color = brush.Color();
  return Set(TStatus::Ok);
}

// box is in device units; the world transform above the device scale applies as usual.
void TGPGraphics::ShowLayout(cairo_t* cr, PangoLayout* layout, double x, double y, const TGPRectF& box, TARGB color) {
  cairo_save(cr);
  cairo_set_operator(cr, FCompositing == CompositingModeSourceCopy ? CAIRO_OPERATOR_SOURCE : CAIRO_OPERATOR_OVER);
  cairo_translate(cr, FTx, FTy);
  cairo_scale(cr, FSx / FDevice, FSy / FDevice);
  if (box.Width > 0 || box.Height > 0) {
    // Clipped on each axis that has an extent; unbounded on the other.
    constexpr double kFar = 1.0e7;
    const double cx = box.Width > 0 ? box.X : -kFar;
    const double cw = box.Width > 0 ? box.Width : 2 * kFar;
    const double cy = box.Height > 0 ? box.Y : -kFar;
    const double ch = box.Height > 0 ? box.Height : 2 * kFar;
    cairo_rectangle(cr, cx, cy, cw, ch);
    cairo_clip(cr);
  }
  SetSourceColor(cr, color);
  cairo_move_to(cr, x, y);
  pango_cairo_show_layout(cr, layout);
  cairo_restore(cr);
}

TStatus TGPGraphics::DrawString(const std::u16string& text, int32_t length, const TGPFont& font,
                                const TGPRectF& layoutRect, const TGPStringFormat* format, const TGPBrush& brush) {
  if (!Ready()) return Set(TStatus::InvalidParameter);
  if (font.GetLastStatus() != TStatus::Ok) return Set(font.GetLastStatus());
  if (FRecord) return RecordString(text, length, font, layoutRect, nullptr, format, brush);
  // At a device scale the text is laid out at the device size in a box of
  // device units, so glyphs and their places are those of the larger size.
  const TGPRectF box = DeviceBox(layoutRect, FDevice);
  const TLayoutKey key = LayoutKey(text, length, font, FDpiY, FDevice, box, format, FTextHint);
  if (key.Text.empty()) return Set(TStatus::Ok);
  if (!(key.SizePx > 0) || !std::isfinite(key.SizePx)) return Set(TStatus::InvalidParameter);
  FImage->Touch();
  std::lock_guard lock(gTextMutex);
  bool owned = false;
  TLayout layout = TTextState::Get().Acquire(key, owned);
  if (!layout.Layout) return Set(TStatus::OutOfMemory);

  double x, y;
  PlaceText(layout, box, format ? format->GetAlignment() : StringAlignmentNear,
            format ? format->GetLineAlignment() : StringAlignmentNear, x, y);
  ShowLayout(Cairo(), layout.Layout, x, y, box, brush.Color());
  if (owned) FreeLayout(layout);
  return Set(TStatus::Ok);
}

namespace {
// The distance from the lines of one placed layout to those of another, when
// both break their lines alike and every line lies the same distance away.
bool LineDistance(PangoLayout* from, double fromX, double fromY, PangoLayout* to, double toX, double toY, double& dx,
                  double& dy) {
  if (pango_layout_get_line_count(from) != pango_layout_get_line_count(to)) return false;
  PangoLayoutIter* a = pango_layout_get_iter(from);
  PangoLayoutIter* b = pango_layout_get_iter(to);
  bool same = true, first = true;
  do {
    PangoLayoutLine* la = pango_layout_iter_get_line_readonly(a);
    PangoLayoutLine* lb = pango_layout_iter_get_line_readonly(b);
    PangoRectangle ra{}, rb{};
    pango_layout_iter_get_line_extents(a, nullptr, &ra);
    pango_layout_iter_get_line_extents(b, nullptr, &rb);
    const double lx = (toX + double(rb.x) / PANGO_SCALE) - (fromX + double(ra.x) / PANGO_SCALE);
    const double ly = (toY + double(pango_layout_iter_get_baseline(b)) / PANGO_SCALE) -
                      (fromY + double(pango_layout_iter_get_baseline(a)) / PANGO_SCALE);
    if (la->start_index != lb->start_index || la->length != lb->length || (!first && (lx != dx || ly != dy))) {
      same = false;
      break;
    }
    dx = lx;
    dy = ly;
    first = false;
  } while (pango_layout_iter_next_line(a) && pango_layout_iter_next_line(b));
  pango_layout_iter_free(a);
  pango_layout_iter_free(b);
  return same;
}

// Whether v is a whole number of half pixels, and whether it is a whole number of pixels.
bool HalfPixels(double v) { return std::isfinite(v) && std::fabs(v * 2 - std::round(v * 2)) < 1e-9; }
bool WholePixels(double v) { return std::isfinite(v) && std::fabs(v - std::round(v)) < 1e-9; }
}  // namespace

TStatus TGPGraphics::DrawStringShadow(const std::u16string& text, int32_t length, const TGPFont& font,
                                      const TGPRectF& textRect, const TGPRectF& shadowRect,
                                      const TGPStringFormat* format, const TGPBrush& brush) {
  if (!Ready()) return Set(TStatus::InvalidParameter);
  if (font.GetLastStatus() != TStatus::Ok) return Set(font.GetLastStatus());
  if (FRecord) return RecordString(text, length, font, shadowRect, &textRect, format, brush);
  // Grid-fitted and single-bit glyphs keep to whole pixels on purpose; so do
  // scaled drawings and boxes without both extents.
  if (FTextHint != TextRenderingHintAntiAlias || FDevice != 1 || FSx != 1 || FSy != 1 || !(textRect.Width > 0) ||
      !(textRect.Height > 0) || !(shadowRect.Width > 0) || !(shadowRect.Height > 0))
    return DrawString(text, length, font, shadowRect, format, brush);
  const TLayoutKey key = LayoutKey(text, length, font, FDpiY, 1.0f, shadowRect, format, FTextHint);
  const TLayoutKey textKey = LayoutKey(text, length, font, FDpiY, 1.0f, textRect, format, FTextHint);
  if (key.Text.empty()) return Set(TStatus::Ok);
  if (!(key.SizePx > 0) || !std::isfinite(key.SizePx)) return Set(TStatus::InvalidParameter);
  const TStringAlignment align = format ? format->GetAlignment() : StringAlignmentNear;
  const TStringAlignment lineAlign = format ? format->GetLineAlignment() : StringAlignmentNear;

  std::unique_lock lock(gTextMutex);
  bool owned = false, textOwned = false;
  TLayout layout = TTextState::Get().Acquire(key, owned);
  if (!layout.Layout) return Set(TStatus::OutOfMemory);
  // The cache holds far more than two layouts, so taking the text's keeps the shadow's.
  TLayout textLayout = TTextState::Get().Acquire(textKey, textOwned);
  auto release = [&] {
    if (owned) FreeLayout(layout);
    if (textOwned) FreeLayout(textLayout);
  };
  if (!textLayout.Layout) {
    release();
    return Set(TStatus::OutOfMemory);
  }
  double x, y, tx, ty, dx = 0, dy = 0;
  PlaceText(layout, shadowRect, align, lineAlign, x, y);
  PlaceText(textLayout, textRect, align, lineAlign, tx, ty);
  if (!LineDistance(textLayout.Layout, tx, ty, layout.Layout, x, y, dx, dy) || !HalfPixels(dx) || !HalfPixels(dy) ||
      (WholePixels(dx) && WholePixels(dy))) {
    // Whole pixels away the text's own placement and the shadow's round alike.
    FImage->Touch();
    ShowLayout(Cairo(), layout.Layout, x, y, shadowRect, brush.Color());
    release();
    return Set(TStatus::Ok);
  }

  // The shadow's pixels: the clip rectangle on the target, in device pixels.
  const double imageW = FImage->GetWidth(), imageH = FImage->GetHeight();
  const int64_t x0 = int64_t(std::max(0.0, std::floor(double(shadowRect.X) + FTx)));
  const int64_t y0 = int64_t(std::max(0.0, std::floor(double(shadowRect.Y) + FTy)));
  const int64_t x1 = int64_t(std::min(imageW, std::ceil(double(shadowRect.X) + shadowRect.Width + FTx)));
  const int64_t y1 = int64_t(std::min(imageH, std::ceil(double(shadowRect.Y) + shadowRect.Height + FTy)));
  if (x1 <= x0 || y1 <= y0) {
    release();
    return Set(TStatus::Ok);
  }
  const int w = int(x1 - x0), h = int(y1 - y0);
  // The text's coverage, drawn as DrawString draws it, on a mask that starts
  // a whole number of pixels from the target's origin (so its glyphs round to
  // the same pixels), over the area the shadow's pixels are taken from.
  const int64_t ox = int64_t(std::floor(double(x0) - dx)), oy = int64_t(std::floor(double(y0) - dy));
  TSurfacePtr coverage(cairo_image_surface_create(CAIRO_FORMAT_A8, w + 2, h + 2));
  TSurfacePtr moved(cairo_image_surface_create(CAIRO_FORMAT_A8, w, h));
  if (cairo_surface_status(coverage.get()) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_status(moved.get()) != CAIRO_STATUS_SUCCESS) {
    release();
    return Set(TStatus::OutOfMemory);
  }
  {
    cairo_t* mc = cairo_create(coverage.get());
    cairo_translate(mc, FTx - double(ox), FTy - double(oy));
    cairo_set_source_rgba(mc, 0, 0, 0, 1);
    cairo_move_to(mc, tx, ty);
    pango_cairo_show_layout(mc, textLayout.Layout);
    cairo_destroy(mc);
  }
  release();
  lock.unlock();
  cairo_surface_flush(coverage.get());
  // Each shadow pixel (x0 + i, y0 + j) is the text's coverage at (x0 + i - dx,
  // y0 + j - dy): between two (or four) mask pixels on a half-pixel axis.
  const bool halfX = !WholePixels(dx), halfY = !WholePixels(dy);
  const int sx = int(std::lround(double(x0) - dx - (halfX ? 0.5 : 0.0) - double(ox)));
  const int sy = int(std::lround(double(y0) - dy - (halfY ? 0.5 : 0.0) - double(oy)));
  const uint8_t* src = cairo_image_surface_get_data(coverage.get());
  const int srcStride = cairo_image_surface_get_stride(coverage.get());
  uint8_t* dst = cairo_image_surface_get_data(moved.get());
  const int dstStride = cairo_image_surface_get_stride(moved.get());
  const int stepX = halfX ? 1 : 0, stepY = halfY ? srcStride : 0;
  const int shift = (halfX ? 1 : 0) + (halfY ? 1 : 0);
  for (int j = 0; j < h; ++j) {
    const uint8_t* s = src + size_t(sy + j) * srcStride + sx;
    uint8_t* d = dst + size_t(j) * dstStride;
    for (int i = 0; i < w; ++i, ++s) {
      const int sum = s[0] + s[stepX] + s[stepY] + s[stepX + stepY];
      // Four samples stand for one, two or four distinct ones; the mean rounds to nearest.
      d[i] = uint8_t((sum * (1 << shift) / 4 + (1 << shift) / 2) >> shift);
    }
  }
  cairo_surface_mark_dirty(moved.get());

  FImage->Touch();
  cairo_t* cr = Cairo();
  cairo_save(cr);
  cairo_set_operator(cr, FCompositing == CompositingModeSourceCopy ? CAIRO_OPERATOR_SOURCE : CAIRO_OPERATOR_OVER);
  cairo_translate(cr, FTx, FTy);
  cairo_rectangle(cr, shadowRect.X, shadowRect.Y, shadowRect.Width, shadowRect.Height);
  cairo_clip(cr);
  cairo_identity_matrix(cr);
  SetSourceColor(cr, brush.Color());
  cairo_mask_surface(cr, moved.get(), double(x0), double(y0));
  cairo_restore(cr);
  return Set(TStatus::Ok);
}

TStatus TGPGraphics::MeasureString(const std::u16string& text, int32_t length, const TGPFont& font,
                                   const TGPRectF& layoutRect, const TGPStringFormat* format, TGPRectF& boundingBox) {
  if (!Ready()) return Set(TStatus::InvalidParameter);
  if (font.GetLastStatus() != TStatus::Ok) return Set(font.GetLastStatus());
  boundingBox = TGPRectF{layoutRect.X, layoutRect.Y, 0, 0};
  // Measured as drawn: at the device size, given back in world units.
  const TGPRectF box = DeviceBox(layoutRect, FDevice);
  const TLayoutKey key = LayoutKey(text, length, font, FDpiY, FDevice, box, format, FTextHint);
  if (key.Text.empty()) return Set(TStatus::Ok);
  if (!(key.SizePx > 0) || !std::isfinite(key.SizePx)) return Set(TStatus::InvalidParameter);
  std::lock_guard lock(gTextMutex);
  bool owned = false;
  TLayout layout = TTextState::Get().Acquire(key, owned);
  if (!layout.Layout) return Set(TStatus::OutOfMemory);
  double x, y;
  PlaceText(layout, box, format ? format->GetAlignment() : StringAlignmentNear,
            format ? format->GetLineAlignment() : StringAlignmentNear, x, y);
  const double d = FDevice;
  boundingBox =
      TGPRectF{float((x + layout.X) / d), float((y + layout.Y) / d), float(layout.Width / d), float(layout.Height / d)};
  if (owned) FreeLayout(layout);
  return Set(TStatus::Ok);
}

}  // namespace lvx

// Sanitizer defaults for every program that draws text. They live here because
// this file is linked whenever fonts are used.
#if defined(__SANITIZE_ADDRESS__)
#define LVX_GRAPHICS_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LVX_GRAPHICS_ASAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define LVX_GRAPHICS_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define LVX_GRAPHICS_TSAN 1
#endif
#endif

#ifdef LVX_GRAPHICS_ASAN
// fontconfig parses its configuration once and keeps it for the life of the
// process; that is not a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif

#ifdef LVX_GRAPHICS_TSAN
// The text libraries and cairo are not instrumented and synchronise through
// glib and their own atomics, which ThreadSanitizer cannot see (pango also
// matches fonts on a worker thread of its own; cairo hands contexts and
// graphics states between threads through lock-free pools, so a state freed
// on one thread and reused on another reads as a race). Our calls into them
// are serialised by gTextMutex. So the memory operations these libraries make
// themselves (memcpy, free and the like, called from inside them) are not
// watched: called_from_lib, not race, which would also hide a race between two
// of our own functions whenever one of them was called back from a library.
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libpangoft2-1.0.so\n"
         "called_from_lib:libpango-1.0.so\n"
         "called_from_lib:libpangocairo-1.0.so\n"
         "called_from_lib:libfontconfig.so\n"
         "called_from_lib:libharfbuzz.so\n"
         "called_from_lib:libglib-2.0.so\n"
         "called_from_lib:libgobject-2.0.so\n"
         "called_from_lib:libcairo.so\n"
         // cairo guards the FreeType faces it shares with locks taken inside
         // cairo, unseen here: FreeType's own allocations are not watched either.
         "called_from_lib:libfreetype.so\n";
}
#endif
