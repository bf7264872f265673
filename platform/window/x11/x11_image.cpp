// Pixels on their way to the server.

#include <algorithm>
#include <cstring>

#include "platform/window/x11/x11_p.h"

namespace lvx::x11 {

namespace {

// The size of a put_image request before its data.
constexpr size_t kPutImageHeader = 24;
// Plain uploads go in requests of at most this size even when the server
// takes larger ones, so that the server can serve other clients (a
// compositor above all) between the bands of a large frame.
constexpr size_t kMaxBandBytes = 1u << 20;

// x * a / 255, rounded, exact for all 8-bit x and a.
inline uint8_t Mul255(uint32_t x, uint32_t a) {
  uint32_t t = x * a + 128;
  return static_cast<uint8_t>((t + (t >> 8)) >> 8);
}

}  // namespace

void CopyPixels(uint8_t* dst, const uint8_t* src, int32_t srcStride, int32_t width, int32_t rows, uint8_t opacity,
                bool msbFirst) {
  const size_t rowBytes = size_t(width) * 4;
  for (int32_t y = 0; y < rows; ++y, src += srcStride, dst += rowBytes) {
    if (opacity == 255 && !msbFirst) {
      std::memcpy(dst, src, rowBytes);
      continue;
    }
    for (int32_t x = 0; x < width; ++x) {
      const uint8_t* s = src + size_t(x) * 4;
      uint8_t* d = dst + size_t(x) * 4;
      uint8_t b = s[0], g = s[1], r = s[2], a = s[3];
      if (opacity != 255) {
        b = Mul255(b, opacity);
        g = Mul255(g, opacity);
        r = Mul255(r, opacity);
        a = Mul255(a, opacity);
      }
      // A 32-bit pixel 0xAARRGGBB in the server's byte order.
      if (msbFirst) {
        d[0] = a, d[1] = r, d[2] = g, d[3] = b;
      } else {
        d[0] = b, d[1] = g, d[2] = r, d[3] = a;
      }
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
