#pragma once
// Small encoded pictures made by our own writers or by the reference libraries
// (libjpeg, giflib), for the codec tests and the fuzzer's seed corpus.

#include <gif_lib.h>

#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

// jpeglib.h uses size_t and FILE without including their headers.
// clang-format off
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>
// clang-format on

namespace lvx::test::fixtures {

// A JPEG made with libjpeg: a solid colour, with the density in dpi.
inline std::vector<uint8_t> MakeJpeg(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint16_t dpi) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr jerr{};
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  jpeg_mem_dest(&cinfo, &out, &outSize);
  cinfo.image_width = JDIMENSION(w);
  cinfo.image_height = JDIMENSION(h);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 95, TRUE);
  cinfo.density_unit = 1;
  cinfo.X_density = dpi;
  cinfo.Y_density = dpi;
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<uint8_t> row(size_t(w) * 3);
  for (int x = 0; x < w; ++x) row[3 * x] = r, row[3 * x + 1] = g, row[3 * x + 2] = b;
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  std::vector<uint8_t> bytes(out, out + outSize);
  jpeg_destroy_compress(&cinfo);
  free(out);
  return bytes;
}

inline int WriteToVector(GifFileType* gif, const GifByteType* data, int n) {
  auto* v = static_cast<std::vector<uint8_t>*>(gif->UserData);
  v->insert(v->end(), data, data + n);
  return n;
}

// A 4 x 2 GIF on a 6 x 3 screen at (1, 1): index 0 red, 1 transparent, 2 blue.
inline std::vector<uint8_t> MakeGif() {
  std::vector<uint8_t> bytes;
  int error = 0;
  GifFileType* gif = EGifOpen(&bytes, WriteToVector, &error);
  GifColorType colours[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 0, 0}};
  ColorMapObject* map = GifMakeMapObject(4, colours);
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, 6, 3, 8, 0, map);
  GraphicsControlBlock gcb{};
  gcb.TransparentColor = 1;
  GifByteType ext[4];
  const size_t len = EGifGCBToExtension(&gcb, ext);
  EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(len), ext);
  EGifPutImageDesc(gif, 1, 1, 4, 2, false, nullptr);
  GifPixelType row0[4] = {0, 1, 2, 0}, row1[4] = {2, 2, 1, 0};
  EGifPutLine(gif, row0, 4);
  EGifPutLine(gif, row1, 4);
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return bytes;
}

inline void Put16(std::vector<uint8_t>& v, uint16_t x) { v.push_back(uint8_t(x)), v.push_back(uint8_t(x >> 8)); }
inline void Put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i)));
}

// A 2 x 2 24-bit bottom-up BMP at 3780 pixels per metre: top row red, green;
// bottom row blue, white.
inline std::vector<uint8_t> Make24BitBmp() {
  std::vector<uint8_t> v{'B', 'M'};
  Put32(v, 14 + 40 + 16);
  Put32(v, 0);
  Put32(v, 14 + 40);
  Put32(v, 40);
  Put32(v, 2);
  Put32(v, 2);
  Put16(v, 1);
  Put16(v, 24);
  Put32(v, 0);
  Put32(v, 16);
  Put32(v, 3780);
  Put32(v, 3780);
  Put32(v, 0);
  Put32(v, 0);
  const uint8_t rows[16] = {255, 0, 0,   255, 255, 255, 0, 0,   // bottom: blue, white, pad
                            0,   0, 255, 0,   255, 0,   0, 0};  // top: red, green, pad
  v.insert(v.end(), rows, rows + 16);
  return v;
}

// An icon DIB entry: 2 x 2, 24 bits, all grey, with an AND mask hiding the
// top-left pixel.
inline std::vector<uint8_t> MakeIconDib() {
  std::vector<uint8_t> v;
  Put32(v, 40);
  Put32(v, 2);
  Put32(v, 4);  // colour rows plus mask rows
  Put16(v, 1);
  Put16(v, 24);
  for (int i = 0; i < 6; ++i) Put32(v, 0);
  for (int i = 0; i < 2; ++i) {  // colour rows, 8 bytes each
    for (int p = 0; p < 6; ++p) v.push_back(0x80);
    v.push_back(0), v.push_back(0);
  }
  Put32(v, 0x00000000);  // bottom mask row
  Put32(v, 0x00000080);  // top mask row: its first bit hides the top-left pixel
  return v;
}

inline std::vector<uint8_t> MakeIco(const std::vector<std::pair<int, std::vector<uint8_t>>>& entries) {
  std::vector<uint8_t> v;
  Put16(v, 0);
  Put16(v, 1);
  Put16(v, uint16_t(entries.size()));
  uint32_t offset = uint32_t(6 + 16 * entries.size());
  for (const auto& [size, data] : entries) {
    v.push_back(uint8_t(size));
    v.push_back(uint8_t(size));
    v.push_back(0), v.push_back(0);
    Put16(v, 1);
    Put16(v, 32);
    Put32(v, uint32_t(data.size()));
    Put32(v, offset);
    offset += uint32_t(data.size());
  }
  for (const auto& e : entries) v.insert(v.end(), e.second.begin(), e.second.end());
  return v;
}

}  // namespace lvx::test::fixtures
