// JPEG through libjpeg-turbo.
//
// libjpeg reports fatal errors through error_exit, which must not return; we
// leave with longjmp. Nothing between setjmp and the jump owns a C++ resource:
// the pixel block and the row buffer are plain pointers released on both paths.

#include <csetjmp>
#include <cstdlib>

// jpeglib.h uses size_t and FILE without including their headers.
// clang-format off
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include "platform/codec/codec_p.h"

namespace lvx::codec {

namespace {

struct TJpegError {
  jpeg_error_mgr Base;
  std::jmp_buf Jump;
};

[[noreturn]] void OnJpegError(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<TJpegError*>(cinfo->err)->Jump, 1); }

void OnJpegMessage(j_common_ptr) {}

// A truncated file is an error, not a picture padded with grey.
boolean OnFillInput(j_decompress_ptr cinfo) {
  cinfo->err->msg_code = JERR_INPUT_EOF;
  OnJpegError(reinterpret_cast<j_common_ptr>(cinfo));
}

void OnInitSource(j_decompress_ptr) {}
void OnTermSource(j_decompress_ptr) {}

void OnSkipInput(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  jpeg_source_mgr* src = cinfo->src;
  if (static_cast<size_t>(count) > src->bytes_in_buffer) OnFillInput(cinfo);
  src->next_input_byte += count;
  src->bytes_in_buffer -= static_cast<size_t>(count);
}

// Progressive and multi-scan files keep coefficient buffers of the whole picture.
constexpr long kJpegMemoryLimit = 512L * 1024 * 1024;

}  // namespace

void DecodeJpeg(const uint8_t* data, size_t size, const TDecodeOptions&, TDecoded& out) {
  jpeg_decompress_struct cinfo{};
  TJpegError err{};
  jpeg_source_mgr src{};
  uint32_t* volatile pixels = nullptr;
  uint8_t* volatile row = nullptr;

  cinfo.err = jpeg_std_error(&err.Base);
  err.Base.error_exit = OnJpegError;
  err.Base.output_message = OnJpegMessage;
  if (setjmp(err.Jump)) {
    jpeg_destroy_decompress(&cinfo);
    std::free(pixels);
    std::free(row);
    out.Status = TCodecStatus::BadData;
    return;
  }
  jpeg_create_decompress(&cinfo);
  cinfo.mem->max_memory_to_use = kJpegMemoryLimit;
  src.next_input_byte = data;
  src.bytes_in_buffer = size;
  src.init_source = OnInitSource;
  src.fill_input_buffer = OnFillInput;
  src.skip_input_data = OnSkipInput;
  src.resync_to_restart = jpeg_resync_to_restart;
  src.term_source = OnTermSource;
  cinfo.src = &src;

  jpeg_read_header(&cinfo, TRUE);
  const uint32_t imageWidth = cinfo.image_width, imageHeight = cinfo.image_height;
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
  cinfo.dct_method = JDCT_ISLOW;

  {
    TCodecStatus status = TCodecStatus::Ok;
    TPixels p = TPixels::Allocate(imageWidth, imageHeight, size, status, false);
    if (!p) {
      jpeg_destroy_decompress(&cinfo);
      out.Status = status;
      return;
    }
    pixels = p.Release();
  }
  jpeg_start_decompress(&cinfo);
  const uint32_t width = cinfo.output_width;
  row = static_cast<uint8_t*>(std::malloc(size_t(width) * 4));
  if (!row) OnJpegError(reinterpret_cast<j_common_ptr>(&cinfo));
  while (cinfo.output_scanline < cinfo.output_height) {
    const uint32_t y = cinfo.output_scanline;
    uint32_t* dst = pixels + size_t(y) * imageWidth;
    if (!cmyk) {
      JSAMPROW rows[1] = {reinterpret_cast<JSAMPROW>(dst)};
      jpeg_read_scanlines(&cinfo, rows, 1);
      // BGRA with alpha 255 is already the native ARGB32 word on little-endian.
      if constexpr (__BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__) {
        const uint8_t* b = reinterpret_cast<const uint8_t*>(dst);
        for (uint32_t x = 0; x < width; ++x)
          dst[x] = 0xFF000000u | (uint32_t(b[4 * x + 2]) << 16) | (uint32_t(b[4 * x + 1]) << 8) | b[4 * x];
      }
    } else {
      JSAMPROW rows[1] = {row};
      jpeg_read_scanlines(&cinfo, rows, 1);
      // Adobe writes CMYK inverted; the library hands the stored values through.
      const bool inverted = cinfo.saw_Adobe_marker;
      for (uint32_t x = 0; x < width; ++x) {
        uint32_t c = row[4 * x], m = row[4 * x + 1], yy = row[4 * x + 2], k = row[4 * x + 3];
        if (!inverted) {
          c = 255 - c;
          m = 255 - m;
          yy = 255 - yy;
          k = 255 - k;
        }
        dst[x] = 0xFF000000u | (MulDiv255(c, k) << 16) | (MulDiv255(m, k) << 8) | MulDiv255(yy, k);
      }
    }
  }
  jpeg_finish_decompress(&cinfo);

  if (cinfo.saw_JFIF_marker && cinfo.X_density > 0 && cinfo.Y_density > 0) {
    if (cinfo.density_unit == 1) {
      out.DpiX = cinfo.X_density;
      out.DpiY = cinfo.Y_density;
    } else if (cinfo.density_unit == 2) {
      out.DpiX = float(cinfo.X_density * 2.54);
      out.DpiY = float(cinfo.Y_density * 2.54);
    }
  }
  jpeg_destroy_decompress(&cinfo);
  std::free(row);
  out.Pixels = TPixels::Adopt(pixels, imageWidth, imageHeight);
  out.Status = TCodecStatus::Ok;
}

namespace {

bool SniffJpeg(std::span<const uint8_t> b) { return b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF; }

}  // namespace

extern const TFormat kJpegFormat{"JPEG", "jpg", &SniffJpeg, &DecodeJpeg, nullptr};

}  // namespace lvx::codec
