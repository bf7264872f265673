/*
 * Builds a GUID from 16 random bytes, stamps the version and variant bits over them, and prints
 * one as text.
 */
#include "platform/core/guid.h"

#include <sys/random.h>

#include <cstdio>
#include <cstring>
#include <random>

namespace lvx {

TGUID CreateGUID() {
  uint8_t b[16];
  size_t got = 0;
  while (got < sizeof(b)) {
    ssize_t r = ::getrandom(b + got, sizeof(b) - got, 0);
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  // A partial fill is thrown away and all 16 bytes are drawn again from this second source.
  if (got < sizeof(b)) {
    std::random_device rd;
    for (auto& x : b) x = static_cast<uint8_t>(rd());
  }
  TGUID g;
  std::memcpy(&g.D1, b, 4);
  std::memcpy(&g.D2, b + 4, 2);
  std::memcpy(&g.D3, b + 6, 2);
  std::memcpy(g.D4.data(), b + 8, 8);
  // 0xABCD becomes 0x4BCD: the top nibble is overwritten, the rest stays random.
  g.D3 = static_cast<uint16_t>((g.D3 & 0x0FFF) | 0x4000);
  g.D4[0] = static_cast<uint8_t>((g.D4[0] & 0x3F) | 0x80);
  return g;
}

std::string GUIDToString(const TGUID& g) {
  char buf[40];
  std::snprintf(buf, sizeof(buf), "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.D1, g.D2, g.D3, g.D4[0],
                g.D4[1], g.D4[2], g.D4[3], g.D4[4], g.D4[5], g.D4[6], g.D4[7]);
  return buf;
}

}  // namespace lvx
