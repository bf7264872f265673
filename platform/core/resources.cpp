/*
 * Holds a process-wide table of embedded byte ranges, which each TResourceRegistration extends and
 * FindResource scans under the same mutex. Of the data only pointers are stored, so the bytes must
 * outlive every lookup and the spans it returns.
 */
#include "platform/core/resources.h"

#include <mutex>
#include <vector>

namespace lvx {
namespace {

struct TEntry {
  std::string name;
  TResourceType type;
  const unsigned char* begin;
  const unsigned char* end;
};

// Function-local statics: registrations run during static initialisation in any order.
std::vector<TEntry>& Table() {
  static std::vector<TEntry> table;
  return table;
}
std::mutex& TableLock() {
  static std::mutex m;
  return m;
}

// Folds only a to z, whatever the locale; other bytes, including those of accented UTF-8 letters,
// must match exactly.
bool SameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

// Text and number never match each other: the name "10" is not the number 10.
bool SameType(const TResourceType& a, const TResourceType& b) {
  if (a.index() != b.index()) return false;
  if (a.index() == 1) return std::get<1>(a) == std::get<1>(b);
  return SameText(std::get<0>(a), std::get<0>(b));
}

}  // namespace

TResourceRegistration::TResourceRegistration(const char* name, TResourceType type, const unsigned char* begin,
                                             const unsigned char* end) {
  std::lock_guard<std::mutex> g(TableLock());
  Table().push_back({name, std::move(type), begin, end});
}

TResourceData FindResource(const std::string& name, const TResourceType& type) {
  std::lock_guard<std::mutex> g(TableLock());
  // Scanned in registration order, so the first of two equal entries wins.
  for (const TEntry& e : Table()) {
    if (SameText(e.name, name) && SameType(e.type, type))
      return {true, std::span<const uint8_t>(e.begin, static_cast<size_t>(e.end - e.begin))};
  }
  return {};
}

}  // namespace lvx
