#pragma once
// The zlib streams of a recording's frames, made by ISA-L's igzip at its level 1.
//
// A recorded frame holds the pixels that changed, the others clear (all four
// bytes zero): mostly clear runs around scattered pixels, or, in a fade, a
// dense area in which nearly every pixel changes. On both, igzip's level 1 is
// two to three times as fast as libdeflate's fastest level and the recorder's
// own former run-length encoder, and its streams are about as small: 10 %
// larger on a fade's dense frames, 10 % smaller on the pool's water.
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
  // filter byte 0. False when memory runs out or the image has more than
  // 2 GB of bytes.
  bool Compress(const uint8_t* pixels, size_t stride, size_t rowBytes, size_t rows, std::vector<uint8_t>& out);

 private:
  struct TStream;
  std::unique_ptr<TStream> FStream;  // igzip's state (about 80 KB) and its level's buffer
  std::vector<uint8_t> FRows;        // the stream's input: filter bytes and rows
  std::vector<uint8_t> FScratch;
};

}  // namespace lvx
