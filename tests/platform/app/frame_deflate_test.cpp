// The recorder's frame streams, inflated by zlib (an independent inflater):
// every stream is a valid zlib stream of exactly the unfiltered rows, for
// sparse and dense frames, rows taken out of a wider picture, long runs,
// noise, and skewed byte counts.

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/app/frame_deflate_p.h"

namespace lvx::test {
namespace {

struct TImage {
  std::string name;
  int32_t width = 0, height = 0, stride = 0;  // in pixels; stride >= width
  std::function<void(uint8_t* px, int32_t x, int32_t y)> pixel;
};

std::vector<uint8_t> Pixels(const TImage& image) {
  std::vector<uint8_t> p(static_cast<size_t>(image.stride) * image.height * 4, 0xEE);
  for (int32_t y = 0; y < image.height; ++y)
    for (int32_t x = 0; x < image.width; ++x)
      image.pixel(p.data() + (static_cast<size_t>(y) * image.stride + x) * 4, x, y);
  return p;
}

// What the stream must inflate to: each row after its filter byte 0.
std::vector<uint8_t> Rows(const TImage& image, const std::vector<uint8_t>& pixels) {
  std::vector<uint8_t> rows;
  for (int32_t y = 0; y < image.height; ++y) {
    rows.push_back(0);
    const uint8_t* row = pixels.data() + static_cast<size_t>(y) * image.stride * 4;
    rows.insert(rows.end(), row, row + static_cast<size_t>(image.width) * 4);
  }
  return rows;
}

std::vector<uint8_t> Inflate(const std::vector<uint8_t>& stream, size_t expected) {
  std::vector<uint8_t> out(expected + 16);
  uLongf size = out.size();
  if (uncompress(out.data(), &size, stream.data(), stream.size()) != Z_OK) return {};
  out.resize(size);
  return out;
}

void Opaque(uint8_t* px, uint8_t r, uint8_t g, uint8_t b) {
  px[0] = r;
  px[1] = g;
  px[2] = b;
  px[3] = 255;
}

void Clear(uint8_t* px) { std::memset(px, 0, 4); }

uint32_t Fibonacci(int n) { return n < 2 ? 1 : Fibonacci(n - 1) + Fibonacci(n - 2); }

const std::vector<TImage>& Images() {
  static const std::vector<TImage> images = {
      {"ScatteredPixelsInClearRows", 120, 40, 120,
       [](uint8_t* px, int32_t x, int32_t y) {
         if ((x * 7 + y * 13) % 23 == 0)
           Opaque(px, static_cast<uint8_t>(x * 3), static_cast<uint8_t>(y * 5), 90);
         else
           Clear(px);
       }},
      // Zero runs over many rows, far longer than one back-reference.
      {"AllClear", 300, 20, 300, [](uint8_t* px, int32_t, int32_t) { Clear(px); }},
      {"OnePixel", 1, 1, 1, [](uint8_t* px, int32_t, int32_t) { Opaque(px, 1, 2, 3); }},
      {"OneClearPixel", 1, 1, 1, [](uint8_t* px, int32_t, int32_t) { Clear(px); }},
      // Black opaque pixels bring zero bytes into the changed ones; a clear
      // run then starts right after a zero that belongs to a pixel.
      {"BlackPixelsBesideClearOnes", 50, 9, 64,
       [](uint8_t* px, int32_t x, int32_t y) {
         if ((x + y) % 3 == 0)
           Opaque(px, 0, 0, static_cast<uint8_t>(x % 2 ? 0 : 7));
         else
           Clear(px);
       }},
      // One colour over whole rows: repeats of the pixel to the left, longer
      // than one back-reference.
      {"RowsOfOneColour", 200, 6, 210,
       [](uint8_t* px, int32_t x, int32_t y) {
         if (y % 2 && x > 3)
           Opaque(px, 10, 20, static_cast<uint8_t>(y));
         else
           Clear(px);
       }},
      {"DenseNoise", 64, 64, 64,
       [](uint8_t* px, int32_t x, int32_t y) {
         uint32_t v = static_cast<uint32_t>(x * 2654435761u ^ y * 40503u);
         v ^= v >> 13;
         v *= 0x5bd1e995u;
         Opaque(px, static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16));
       }},
      // Megabytes that do not compress: one call still makes the whole stream.
      {"LargeNoise", 1500, 400, 1500,
       [](uint8_t* px, int32_t x, int32_t y) {
         uint32_t v = static_cast<uint32_t>(x * 2246822519u ^ y * 3266489917u);
         v ^= v >> 15;
         v *= 0x2c1b3c6du;
         v ^= v >> 12;
         Opaque(px, static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16));
       }},
      // Byte values that occur as often as the Fibonacci numbers: their
      // plain Huffman code is deeper than the 15 bits deflate allows.
      {"SkewedByteCounts", 1024, 96, 1024,
       [](uint8_t* px, int32_t x, int32_t y) {
         // Shuffled, so that no pixel repeats its left neighbour for long.
         static const std::vector<uint8_t> bytes = [] {
           std::vector<uint8_t> b;
           for (int k = 1; k <= 22; ++k) b.insert(b.end(), Fibonacci(k), static_cast<uint8_t>(k * 11));
           std::shuffle(b.begin(), b.end(), std::mt19937(7));
           return b;
         }();
         const size_t at = (static_cast<size_t>(y) * 1024 + x) * 3;
         Opaque(px, bytes[at % bytes.size()], bytes[(at + 1) % bytes.size()], bytes[(at + 2) % bytes.size()]);
       }},
  };
  return images;
}

class FrameDeflateTest : public ::testing::TestWithParam<size_t> {};

TEST_P(FrameDeflateTest, TheStreamInflatesToTheRows) {
  const TImage& image = Images()[GetParam()];
  const std::vector<uint8_t> pixels = Pixels(image);
  const std::vector<uint8_t> rows = Rows(image, pixels);
  const size_t stride = static_cast<size_t>(image.stride) * 4, rowBytes = static_cast<size_t>(image.width) * 4,
               height = static_cast<size_t>(image.height);
  TFrameDeflate deflate;
  std::vector<uint8_t> stream;
  ASSERT_TRUE(deflate.Compress(pixels.data(), stride, rowBytes, height, stream));
  EXPECT_EQ(Inflate(stream, rows.size()), rows);
  // The compressor is used again for the next frame.
  ASSERT_TRUE(deflate.Compress(pixels.data(), stride, rowBytes, height, stream));
  EXPECT_EQ(Inflate(stream, rows.size()), rows) << "again";
}

INSTANTIATE_TEST_SUITE_P(Images, FrameDeflateTest, ::testing::Range<size_t>(0, Images().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) { return Images()[info.param].name; });

}  // namespace
}  // namespace lvx::test
