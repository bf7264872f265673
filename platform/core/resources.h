#pragma once
// Resources embedded into a program by the CMake function lvx_add_resource and
// found by name and type. A type is a name ("PNG") or a number (10, the raw-data
// type). Names and type names compare without regard to ASCII case.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>

namespace lvx {

using TResourceType = std::variant<std::string, int>;

inline constexpr int RT_RCDATA = 10;

// Registers one resource at program start-up (made by the generated sources).
class TResourceRegistration {
 public:
  TResourceRegistration(const char* name, TResourceType type, const unsigned char* begin,
                        const unsigned char* end);
};

// The bytes of a resource, or an empty span with found == false.
struct TResourceData {
  bool found = false;
  std::span<const uint8_t> bytes;
};
TResourceData FindResource(const std::string& name, const TResourceType& type);

}  // namespace lvx
