// Pixels on their way to the server.

#include <algorithm>
#include <cstring>

#include "platform/codec/pixels.h"
#include "platform/window/pixel_scale_p.h"
#include "platform/window/x11/x11_p.h"

namespace lvx::x11 {

namespace {

// The size of a put_image request before its data.
constexpr size_t kPutImageHeader = 24;
// Plain uploads go in requests of at most this size even when the server
// takes larger ones: the server can serve other clients (a compositor above
// all) between the bands of a large frame. The size is measured under Xvfb,
// where such bands cost about a third of what 1 MB bands do: the server
// enlarges a connection's input buffer for every request above 32 KB and
// frees it whenever the input runs empty, and below the C library's default
// mapping threshold (128 KB) that memory comes from its heap again instead of
// as fresh pages to fault in at every frame.
constexpr size_t kMaxBandBytes = (1u << 17) - 4096;

}  // namespace

void CopyPixels(uint8_t* dst, const uint8_t* src, int32_t srcStride, int32_t width, int32_t rows, uint8_t opacity,
                bool msbFirst, size_t dstStride) {
  const size_t rowBytes = size_t(width) * 4;
  if (dstStride == 0) dstStride = rowBytes;
  // Rows that follow each other go in one copy: measured on these machines,
  // row-sized memcpy calls into a segment the server has just read from
  // another core cost about three times as much as one copy of the frame.
  if (!msbFirst && size_t(srcStride) == rowBytes && dstStride == rowBytes && rows > 1) {
    const size_t n = rowBytes * size_t(rows);
    if (opacity == 255)
      std::memcpy(dst, src, n);
    else
      ScaleBytes(dst, src, n, opacity);
    return;
  }
  for (int32_t y = 0; y < rows; ++y, src += srcStride, dst += dstStride) {
    if (!msbFirst) {
      if (opacity == 255)
        std::memcpy(dst, src, rowBytes);
      else
        ScaleBytes(dst, src, rowBytes, opacity);
      continue;
    }
    // B,G,R,A in memory; a server of the other byte order wants A,R,G,B.
    for (size_t x = 0; x < rowBytes; x += 4) {
      dst[x] = static_cast<uint8_t>(codec::MulDiv255(src[x + 3], opacity));
      dst[x + 1] = static_cast<uint8_t>(codec::MulDiv255(src[x + 2], opacity));
      dst[x + 2] = static_cast<uint8_t>(codec::MulDiv255(src[x + 1], opacity));
      dst[x + 3] = static_cast<uint8_t>(codec::MulDiv255(src[x], opacity));
    }
  }
}

bool PutImageBands(xcb_connection_t* conn, xcb_drawable_t drawable, xcb_gcontext_t gc, uint8_t depth,
                   const uint8_t* pixels, int32_t width, int32_t height) {
  const size_t rowBytes = size_t(width) * 4;
  // An oversized request closes the connection, so never send one.
  size_t maxRequest = size_t(xcb_get_maximum_request_length(conn)) * 4;
  size_t budget = std::min(maxRequest > kPutImageHeader ? maxRequest - kPutImageHeader : 0, kMaxBandBytes);
  int32_t bandRows = static_cast<int32_t>(std::min<size_t>(budget / rowBytes, size_t(height)));
  if (bandRows < 1) return false;
  for (int32_t y = 0; y < height; y += bandRows) {
    int32_t rows = std::min(bandRows, height - y);
    xcb_put_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, gc, static_cast<uint16_t>(width),
                  static_cast<uint16_t>(rows), 0, static_cast<int16_t>(y), 0, depth,
                  static_cast<uint32_t>(rowBytes * size_t(rows)), pixels + rowBytes * size_t(y));
  }
  return !xcb_connection_has_error(conn);
}

}  // namespace lvx::x11
