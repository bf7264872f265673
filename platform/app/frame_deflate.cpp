#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <new>

#include "platform/app/frame_deflate_p.h"

namespace lvx {

namespace {

// libdeflate's level for dense frames: its fastest, which on recorded frames
// compresses as well as zlib's level 1 in less time.
constexpr int kDenseLevel = 1;

constexpr int kLitLenCodes = 286;  // literals, end of block, 29 length codes
constexpr int kDistCodes = 30;
constexpr int kEndOfBlock = 256;
constexpr uint32_t kMatch = 0x80000000u;  // token: a back-reference
constexpr uint32_t kFar = 0x40000000u;    // its distance is 4 (else 1)
constexpr int kMaxMatch = 258;

// RFC 1951's length codes: the first length of each and its extra bits.
constexpr std::array<uint16_t, 29> kLengthBase = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};

struct TLengthTable {
  std::array<uint8_t, kMaxMatch + 1> code{};  // index into kLengthBase for each length 3..258
  constexpr TLengthTable() {
    for (int c = 0; c < 29; ++c) {
      const int last = c + 1 < 29 ? kLengthBase[c + 1] - 1 : kMaxMatch;
      for (int l = kLengthBase[c]; l <= last && l <= kMaxMatch; ++l) code[l] = static_cast<uint8_t>(c);
    }
    code[kMaxMatch] = 28;  // 258 has a code of its own, not 284 with all extra bits set
  }
};
constexpr TLengthTable kLengths;

// The order in which a dynamic block lists the code-length code's lengths.
constexpr std::array<uint8_t, 19> kCodeLengthOrder = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Huffman code lengths for freq[0..n), none longer than limit. At least two
// frequencies must be non-zero. Too long a code is rare; the frequencies are
// then halved until the tree is shallow enough (all equal gives a balanced
// tree, well within the limits deflate sets for its alphabets).
void BuildLengths(const uint32_t* freq, int n, int limit, uint8_t* lengths) {
  std::vector<uint64_t> f(freq, freq + n);
  std::vector<std::pair<uint64_t, int>> leaves;
  std::vector<uint64_t> weight;
  std::vector<int> parent, depth;
  for (;;) {
    leaves.clear();
    for (int i = 0; i < n; ++i)
      if (f[i]) leaves.emplace_back(f[i], i);
    std::sort(leaves.begin(), leaves.end());
    const size_t m = leaves.size(), nodes = 2 * m - 1;
    weight.assign(nodes, 0);
    parent.assign(nodes, -1);
    for (size_t i = 0; i < m; ++i) weight[i] = leaves[i].first;
    // Two queues: the sorted leaves, and the inner nodes, made in order of weight.
    size_t leaf = 0, inner = m, made = m;
    auto lightest = [&] { return leaf < m && (inner >= made || weight[leaf] <= weight[inner]) ? leaf++ : inner++; };
    while (made < nodes) {
      const size_t a = lightest(), b = lightest();
      weight[made] = weight[a] + weight[b];
      parent[a] = parent[b] = static_cast<int>(made);
      ++made;
    }
    // A parent is made after its children, so depths go from the root down.
    depth.assign(nodes, 0);
    int deepest = 0;
    for (size_t i = nodes - 1; i-- > 0;) depth[i] = depth[static_cast<size_t>(parent[i])] + 1;
    std::fill(lengths, lengths + n, 0);
    for (size_t i = 0; i < m; ++i) {
      lengths[leaves[i].second] = static_cast<uint8_t>(depth[i]);
      deepest = std::max(deepest, depth[i]);
    }
    if (deepest <= limit) return;
    for (uint64_t& x : f)
      if (x) x = (x + 1) / 2;
  }
}

// Canonical codes for the lengths, bit-reversed as deflate sends them (the
// first bit of a code is the lowest bit of the stream).
void MakeCodes(const uint8_t* lengths, int n, uint16_t* codes) {
  std::array<uint16_t, 16> count{}, next{};
  for (int i = 0; i < n; ++i) ++count[lengths[i]];
  count[0] = 0;
  uint16_t code = 0;
  for (int bits = 1; bits < 16; ++bits) {
    code = static_cast<uint16_t>((code + count[bits - 1]) << 1);
    next[bits] = code;
  }
  for (int i = 0; i < n; ++i) {
    const int len = lengths[i];
    if (!len) continue;
    uint16_t c = next[len]++, r = 0;
    for (int b = 0; b < len; ++b, c >>= 1) r = static_cast<uint16_t>((r << 1) | (c & 1));
    codes[i] = r;
  }
}

// Writes bits from the lowest up, as deflate orders them.
class TBitWriter {
 public:
  explicit TBitWriter(uint8_t* out) : FOut(out) {}
  // At most 32 bits at a time.
  void Put(uint32_t value, int bits) {
    FAcc |= uint64_t{value} << FCount;
    FCount += bits;
    if (FCount >= 32) {
      for (int i = 0; i < 4; ++i) *FOut++ = static_cast<uint8_t>(FAcc >> (8 * i));
      FAcc >>= 32;
      FCount -= 32;
    }
  }
  uint8_t* Finish() {
    for (; FCount > 0; FCount -= 8, FAcc >>= 8) *FOut++ = static_cast<uint8_t>(FAcc);
    FCount = 0;
    return FOut;
  }

 private:
  uint8_t* FOut;
  uint64_t FAcc = 0;
  int FCount = 0;
};

// The number of zero bytes at p (at most avail), eight at a time.
size_t ZeroRun(const uint8_t* p, size_t avail) {
  size_t n = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; n + 8 <= avail; n += 8) {
      uint64_t w;
      std::memcpy(&w, p + n, 8);
      if (w) return n + static_cast<size_t>(std::countr_zero(w)) / 8;
    }
  }
  while (n < avail && p[n] == 0) ++n;
  return n;
}

void PutBE32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

}  // namespace

struct TFrameDeflate::TDeflater {
  libdeflate_compressor* compressor = nullptr;
  ~TDeflater() { libdeflate_free_compressor(compressor); }
};

TFrameDeflate::TFrameDeflate() : FDense(std::make_unique<TDeflater>()) {}

TFrameDeflate::~TFrameDeflate() = default;

bool TFrameDeflate::Compress(const uint8_t* pixels, size_t stride, size_t rowBytes, size_t rows, size_t zeroBytes,
                             std::vector<uint8_t>& out) {
  // Measured on the demos' recordings: where at least half the bytes are
  // clear, the sparse encoding is two to three times faster than libdeflate's
  // fastest level, and the recording 5 % larger (LVXDemoPool) or smaller
  // (LVXDemoFull); below that libdeflate wins on both.
  return zeroBytes * 2 >= (rowBytes + 1) * rows ? CompressSparse(pixels, stride, rowBytes, rows, out)
                                                : CompressDense(pixels, stride, rowBytes, rows, out);
}

bool TFrameDeflate::CompressDense(const uint8_t* pixels, size_t stride, size_t rowBytes, size_t rows,
                                  std::vector<uint8_t>& out) {
  if (!FDense->compressor) FDense->compressor = libdeflate_alloc_compressor(kDenseLevel);
  if (!FDense->compressor) return false;
  // libdeflate takes the whole stream at once: the rows, each after its filter byte.
  FRows.resize((rowBytes + 1) * rows);
  uint8_t* d = FRows.data();
  for (size_t y = 0; y < rows; ++y, d += rowBytes + 1) {
    d[0] = 0;
    std::memcpy(d + 1, pixels + y * stride, rowBytes);
  }
  FScratch.resize(libdeflate_zlib_compress_bound(FDense->compressor, FRows.size()));
  const size_t n =
      libdeflate_zlib_compress(FDense->compressor, FRows.data(), FRows.size(), FScratch.data(), FScratch.size());
  if (n == 0) return false;
  out.assign(FScratch.begin(), FScratch.begin() + static_cast<ptrdiff_t>(n));
  return true;
}

bool TFrameDeflate::CompressSparse(const uint8_t* pixels, size_t stride, size_t rowBytes, size_t rows,
                                   std::vector<uint8_t>& out) {
  // The symbols, and how often each occurs.
  FTokens.clear();
  std::array<uint32_t, kLitLenCodes> litLenFreq{};
  std::array<uint32_t, kDistCodes> distFreq{};
  auto literal = [&](uint8_t b) {
    FTokens.push_back(b);
    ++litLenFreq[b];
  };
  auto match = [&](size_t length, bool far) {
    FTokens.push_back(kMatch | (far ? kFar : 0) | static_cast<uint32_t>(length));
    ++litLenFreq[257 + kLengths.code[length]];
    ++distFreq[far ? 3 : 0];
  };
  // Zero bytes (filter bytes and clear pixels) are gathered into runs that
  // may span rows; a run repeats the zero before it.
  size_t zeros = 0;
  bool zeroBefore = false;  // the last byte sent before the run is zero
  auto flushZeros = [&] {
    if (zeros && !zeroBefore) {
      literal(0);
      --zeros;
    }
    while (zeros >= 3) {
      const size_t length = std::min<size_t>(zeros, kMaxMatch);
      match(length, false);
      zeros -= length;
    }
    for (; zeros; --zeros) literal(0);
    zeroBefore = true;
  };
  uint32_t adler = 1;
  static const uint8_t kFilter = 0;
  for (size_t y = 0; y < rows; ++y) {
    const uint8_t* row = pixels + y * stride;
    adler = libdeflate_adler32(libdeflate_adler32(adler, &kFilter, 1), row, rowBytes);
    ++zeros;  // the row's filter byte
    for (size_t i = 0; i < rowBytes;) {
      if (row[i] == 0) {
        const size_t run = ZeroRun(row + i, rowBytes - i);
        zeros += run;
        i += run;
        continue;
      }
      if (zeros) flushZeros();
      if (i >= 4) {
        // A pixel like the one to its left repeats it.
        size_t length = 0;
        while (length < kMaxMatch && i + length < rowBytes && row[i + length] == row[i + length - 4]) ++length;
        if (length >= 3) {
          match(length, true);
          i += length;
          zeroBefore = row[i - 1] == 0;
          continue;
        }
      }
      literal(row[i]);
      zeroBefore = false;
      ++i;
    }
  }
  if (zeros) flushZeros();
  litLenFreq[kEndOfBlock] = 1;
  // Both distances always have a code, so the distance code is complete.
  distFreq[0] = std::max<uint32_t>(distFreq[0], 1);
  distFreq[3] = std::max<uint32_t>(distFreq[3], 1);
  // Every input has at least one token besides the end of the block, so
  // the literal/length code has two symbols or more.
  if (std::count_if(litLenFreq.begin(), litLenFreq.end(), [](uint32_t f) { return f != 0; }) < 2) litLenFreq[0] += 1;

  std::array<uint8_t, kLitLenCodes + kDistCodes> lengths{};
  BuildLengths(litLenFreq.data(), kLitLenCodes, 15, lengths.data());
  BuildLengths(distFreq.data(), kDistCodes, 15, lengths.data() + kLitLenCodes);
  std::array<uint16_t, kLitLenCodes> litLenCode{};
  std::array<uint16_t, kDistCodes> distCode{};
  MakeCodes(lengths.data(), kLitLenCodes, litLenCode.data());
  MakeCodes(lengths.data() + kLitLenCodes, kDistCodes, distCode.data());
  // The lengths themselves are sent with a code of their own (symbols 0-15
  // only: the header is a few hundred bytes either way).
  std::array<uint32_t, 19> clFreq{};
  for (uint8_t l : lengths) ++clFreq[l];
  std::array<uint8_t, 19> clLength{};
  std::array<uint16_t, 19> clCode{};
  BuildLengths(clFreq.data(), 19, 7, clLength.data());
  MakeCodes(clLength.data(), 19, clCode.data());

  // Room for the worst case: every token a match with all extra bits.
  try {
    FScratch.resize(2 + 64 + 19 + lengths.size() + (FTokens.size() + 1) * 5 + 8 + 4);
  } catch (const std::bad_alloc&) {
    return false;
  }
  uint8_t* p = FScratch.data();
  *p++ = 0x78;  // deflate, 32 KB window
  *p++ = 0x01;  // fastest; makes the header a multiple of 31
  TBitWriter bits(p);
  bits.Put(1, 1);  // the final block
  bits.Put(2, 2);  // dynamic Huffman codes
  bits.Put(kLitLenCodes - 257, 5);
  bits.Put(kDistCodes - 1, 5);
  bits.Put(19 - 4, 4);
  for (uint8_t s : kCodeLengthOrder) bits.Put(clLength[s], 3);
  for (uint8_t l : lengths) bits.Put(clCode[l], clLength[l]);
  const uint8_t* litLenLength = lengths.data();
  const uint8_t* distLength = lengths.data() + kLitLenCodes;
  for (uint32_t t : FTokens) {
    if (!(t & kMatch)) {
      bits.Put(litLenCode[t], litLenLength[t]);
      continue;
    }
    const uint32_t length = t & 0x1FF;
    const int c = kLengths.code[length];
    bits.Put(litLenCode[257 + c], litLenLength[257 + c]);
    if (kLengthExtra[c]) bits.Put(length - kLengthBase[c], kLengthExtra[c]);
    const int d = (t & kFar) ? 3 : 0;
    bits.Put(distCode[d], distLength[d]);
  }
  bits.Put(litLenCode[kEndOfBlock], litLenLength[kEndOfBlock]);
  p = bits.Finish();
  PutBE32(p, adler);
  p += 4;
  out.assign(FScratch.data(), p);
  return true;
}

}  // namespace lvx
