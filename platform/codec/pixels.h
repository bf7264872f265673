#pragma once
// Pixel arithmetic shared by the codecs and the drawing layer: premultiplying
// and unpremultiplying 0xAARRGGBB words, exactly rounded.

#include <cstdint>

namespace lvx::codec {

// round(c * a / 255), exact for all bytes.
inline uint32_t MulDiv255(uint32_t c, uint32_t a) {
  const uint32_t t = c * a + 128;
  return (t + (t >> 8)) >> 8;
}

// A straight pixel as a premultiplied word.
inline uint32_t Premultiply(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
  if (a == 255) return 0xFF000000u | (r << 16) | (g << 8) | b;
  if (a == 0) return 0;
  return (a << 24) | (MulDiv255(r, a) << 16) | (MulDiv255(g, a) << 8) | MulDiv255(b, a);
}

// A straight word as a premultiplied word.
inline uint32_t PremultiplyWord(uint32_t px) {
  return Premultiply(px >> 24, (px >> 16) & 0xFF, (px >> 8) & 0xFF, px & 0xFF);
}

// round(p * 255 / a) for premultiplied p <= a, by table (a = 0 gives 0).
const uint8_t* UnpremultiplyTable();
inline uint32_t Unpremultiply(uint32_t p, uint32_t a) { return UnpremultiplyTable()[(a << 8) | p]; }

// A premultiplied word as straight bytes B, G, R, A.
inline void ToStraightBGRA(uint32_t px, uint8_t* out) {
  const uint32_t a = px >> 24;
  if (a == 255) {
    out[0] = uint8_t(px);
    out[1] = uint8_t(px >> 8);
    out[2] = uint8_t(px >> 16);
    out[3] = 255;
    return;
  }
  const uint8_t* t = UnpremultiplyTable() + (a << 8);
  out[0] = t[px & 0xFF];
  out[1] = t[(px >> 8) & 0xFF];
  out[2] = t[(px >> 16) & 0xFF];
  out[3] = uint8_t(a);
}

}  // namespace lvx::codec
