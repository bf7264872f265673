#pragma once
// GUIDs: random (version 4) creation and the registry text form.

#include <array>
#include <cstdint>
#include <string>

namespace lvx {

struct TGUID {
  uint32_t D1 = 0;
  uint16_t D2 = 0;
  uint16_t D3 = 0;
  std::array<uint8_t, 8> D4{};
  bool operator==(const TGUID&) const = default;
};

// A new random GUID (RFC 4122 version 4, variant 1).
TGUID CreateGUID();
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hexadecimal digits.
std::string GUIDToString(const TGUID& g);

}  // namespace lvx
