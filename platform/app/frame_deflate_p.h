#pragma once
// The zlib streams of a recording's frames.
//
// A recorded frame holds the pixels that changed, the others clear (all four
// bytes zero). In a sparse frame most of its bytes are such zero runs, and a
// general compressor spends most of its time on them (it looks for matches at
// every position of a run). Sparse frames are therefore encoded here: a zero
// run becomes back-references at distance 1, a pixel that repeats the one to
// its left a back-reference at distance 4, every other byte a literal, all in
// one block with Huffman codes made for the frame. The cost is then in the
// changed pixels, not in the frame's area. Dense frames (a fade changes every
// pixel) go to libdeflate, whose general matching finds what they repeat.
//
// Threads: one TFrameDeflate per thread at a time.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace lvx {

class TFrameDeflate {
 public:
  TFrameDeflate();
  ~TFrameDeflate();
  TFrameDeflate(const TFrameDeflate&) = delete;
  TFrameDeflate& operator=(const TFrameDeflate&) = delete;

  // Replaces out with the zlib stream of an unfiltered PNG image: rows rows
  // of rowBytes bytes, stride bytes apart from pixels on, each sent after its
  // filter byte 0. zeroBytes says how many of the stream's bytes are zero (an
  // estimate will do): the sparse encoding when at least half are, else
  // libdeflate's. False only when memory runs out.
  bool Compress(const uint8_t* pixels, size_t stride, size_t rowBytes, size_t rows, size_t zeroBytes,
                std::vector<uint8_t>& out);

  // The two encodings on their own (tests compare them with an inflater).
  bool CompressSparse(const uint8_t* pixels, size_t stride, size_t rowBytes, size_t rows, std::vector<uint8_t>& out);
  bool CompressDense(const uint8_t* pixels, size_t stride, size_t rowBytes, size_t rows, std::vector<uint8_t>& out);

 private:
  struct TDeflater;
  std::unique_ptr<TDeflater> FDense;
  std::vector<uint32_t> FTokens;  // the sparse encoding's symbols, before their codes are known
  std::vector<uint8_t> FRows;     // the dense encoding's input, filter bytes and rows
  std::vector<uint8_t> FScratch;
};

}  // namespace lvx
