#include "ripple/wave_eng.h"

#include <algorithm>
#include <array>

namespace lvx {

namespace {

// Wrapping 32-bit arithmetic: heights behave like unchecked machine integers,
// and no input makes a step undefined.
inline int32_t WrapSub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// The colour conversions of a 32-bit ARGB lock, as tables indexed [alpha][byte]:
// straight = round(premultiplied * 255 / alpha), halves up, at most 255, and 0
// for alpha 0; premultiplied = round(straight * alpha / 255).
struct TAlphaTables {
  std::array<uint8_t, 65536> Unpremultiply{};
  std::array<uint8_t, 65536> Premultiply{};
  TAlphaTables() {
    for (uint32_t a = 0; a < 256; ++a)
      for (uint32_t v = 0; v < 256; ++v) {
        const uint32_t straight = a == 0 ? 0 : std::min<uint32_t>(255, (v * 255 + a / 2) / a);
        Unpremultiply[(a << 8) | v] = static_cast<uint8_t>(straight);
        const uint32_t t = v * a + 128;
        Premultiply[(a << 8) | v] = static_cast<uint8_t>((t + (t >> 8)) >> 8);
      }
  }
};

const TAlphaTables& AlphaTables() {
  static const TAlphaTables tables;
  return tables;
}

// The straight colour of premultiplied word s, premultiplied at alpha ad.
inline uint32_t Repremultiply(uint32_t s, uint32_t ad, const TAlphaTables& t) {
  const uint8_t* un = t.Unpremultiply.data() + ((s >> 24) << 8);
  const uint8_t* pre = t.Premultiply.data() + (ad << 8);
  return (ad << 24) | (uint32_t(pre[un[(s >> 16) & 0xFF]]) << 16) | (uint32_t(pre[un[(s >> 8) & 0xFF]]) << 8) |
         uint32_t(pre[un[s & 0xFF]]);
}

bool HasSize(const TGPBitmap* b, int32_t width, int32_t height) {
  return b && b->Surface() && b->GetWidth() == static_cast<uint32_t>(width) &&
         b->GetHeight() == static_cast<uint32_t>(height);
}

}  // namespace

TWave::~TWave() = default;

int32_t TWave::Width() const { return FSourceBitmap ? static_cast<int32_t>(FSourceBitmap->GetWidth()) : 0; }

int32_t TWave::Height() const { return FSourceBitmap ? static_cast<int32_t>(FSourceBitmap->GetHeight()) : 0; }

void TWave::Init() {
  FGridWidth = Width();
  FGridHeight = Height();
  FPaddedWidth = static_cast<size_t>(FGridWidth) + 2;
  const size_t cells = FPaddedWidth * (static_cast<size_t>(FGridHeight) + 2);
  for (std::vector<int32_t>& z : FZ) z.assign(cells, 0);
  FStep = 0;
  // Built now rather than in the first frame that needs them.
  AlphaTables();
}

void TWave::CalcStep() {
  if (FZ[0].empty()) return;
  FStep = FStep == 0 ? 1 : 0;
  const int32_t* const current = Buffer(FStep);
  int32_t* const older = Buffer(FStep ^ 1);
  const size_t pw = FPaddedWidth;
  const int32_t w = FGridWidth;
  for (int32_t y = 0; y < FGridHeight; ++y) {
    // Rows y - 1, y and y + 1 of the grid are padded rows y, y + 1 and y + 2;
    // column x of the grid is padded column x + 1, so up[x .. x + 2] are the
    // three upper neighbours of cell x.
    const int32_t* __restrict up = current + static_cast<size_t>(y) * pw;
    const int32_t* __restrict mid = up + pw;
    const int32_t* __restrict down = mid + pw;
    int32_t* __restrict out = older + static_cast<size_t>(y + 1) * pw + 1;
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t s = uint32_t(up[x]) + uint32_t(up[x + 1]) + uint32_t(up[x + 2]) + uint32_t(mid[x]) +
                         uint32_t(mid[x + 2]) + uint32_t(down[x]) + uint32_t(down[x + 1]) + uint32_t(down[x + 2]);
      const int32_t a = WrapSub(static_cast<int32_t>(s) / 4, out[x]);
      out[x] = a - a / 8;  // cannot overflow: a / 8 has a's sign and a smaller size
    }
  }
}

bool TWave::ApplyMaskToBmp() {
  const int32_t w = FGridWidth, h = FGridHeight;
  if (FZ[0].empty() || w <= 0 || h <= 0) return false;
  if (!HasSize(FSourceBitmap.get(), w, h) || !HasSize(FDestBitmap.get(), w, h)) return false;
  const TGPBitmap& source = *FSourceBitmap;
  const uint8_t* src = source.PremultipliedData();
  uint8_t* dst = FDestBitmap->PremultipliedData();
  if (!src || !dst) return false;
  const size_t srcStride = static_cast<size_t>(source.Stride());
  const size_t dstStride = static_cast<size_t>(FDestBitmap->Stride());
  const TAlphaTables& tables = AlphaTables();
  const int32_t* const z = Buffer(FStep);
  const size_t pw = FPaddedWidth;

  for (int32_t y = 0; y < h; ++y) {
    // The padding supplies hR = 0 in the last column and hU = 0 in the first row.
    const int32_t* row = z + static_cast<size_t>(y + 1) * pw + 1;
    const int32_t* upper = row - pw;
    const uint32_t* ownRow = reinterpret_cast<const uint32_t*>(src + static_cast<size_t>(y) * srcStride);
    uint32_t* out = reinterpret_cast<uint32_t*>(dst + static_cast<size_t>(y) * dstStride);
    for (int32_t x = 0; x < w; ++x) {
      const int32_t height = row[x];
      // |difference / 8| < 2^28, so neither sum can overflow.
      const int32_t sx = x + WrapSub(height, row[x + 1]) / 8;
      const int32_t sy = y + WrapSub(height, upper[x]) / 8;
      const uint32_t s =
          static_cast<uint32_t>(sx) < static_cast<uint32_t>(w) && static_cast<uint32_t>(sy) < static_cast<uint32_t>(h)
              ? reinterpret_cast<const uint32_t*>(src + static_cast<size_t>(sy) * srcStride)[sx]
              : ownRow[x];
      const uint32_t ad = out[x] >> 24;
      out[x] = (ad & (s >> 24)) == 255 ? s : Repremultiply(s, ad, tables);
    }
  }
  FDestBitmap->MarkDirty();
  return true;
}

void TWave::HeightBlob(int32_t x, int32_t y, int32_t Power, int32_t Radius) {
  if (FZ[0].empty()) return;
  const int64_t half = Radius / 2;
  if (half < 0) return;
  const int64_t i0 = std::max<int64_t>(int64_t{x} - half, 0), i1 = std::min<int64_t>(int64_t{x} + half, FGridWidth - 1);
  const int64_t j0 = std::max<int64_t>(int64_t{y} - half, 0),
                j1 = std::min<int64_t>(int64_t{y} + half, FGridHeight - 1);
  int32_t* z = Buffer(FStep);
  for (int64_t j = j0; j <= j1; ++j) {
    int32_t* row = z + CellIndex(0, static_cast<int32_t>(j));
    for (int64_t i = i0; i <= i1; ++i) row[i] = Power;
  }
}

int32_t TWave::HeightAt(uint8_t Buffer, int32_t x, int32_t y) const {
  if (Buffer > 1 || FZ[Buffer].empty() || x < 0 || y < 0 || x >= FGridWidth || y >= FGridHeight) return 0;
  return FZ[Buffer][CellIndex(x, y)];
}

bool TWave::IsStill() const {
  for (const std::vector<int32_t>& z : FZ)
    if (std::any_of(z.begin(), z.end(), [](int32_t v) { return v != 0; })) return false;
  return true;
}

}  // namespace lvx
