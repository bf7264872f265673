#pragma once
// A bounds-checked, read-only view of part of a file, for the walks of cursors
// and animated cursors in the info report (our own containers are read by
// their readers in formats/).
//
// Offsets are absolute: a view over a block inside a file reports positions
// from the start of the file, so every problem can name where it lies. Reads
// past the end are impossible by construction: callers ask Left() first, and
// the reading members check again and stop at the end (returning zeros) rather
// than touch memory outside the view.
//
// A view is a value; any thread may use its own copy.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>

namespace lvx::tool {

class TByteView {
 public:
  TByteView() = default;
  TByteView(std::span<const uint8_t> data, int64_t base = 0) : FData(data), FBase(base) {}

  // Absolute offset of the next byte.
  int64_t Offset() const { return FBase + FPos; }
  int64_t Left() const { return static_cast<int64_t>(FData.size()) - FPos; }
  bool AtEnd() const { return Left() <= 0; }
  // Absolute offset one past the last byte.
  int64_t End() const { return FBase + static_cast<int64_t>(FData.size()); }

  // The next n bytes without moving (fewer when the view ends first).
  std::span<const uint8_t> Peek(int64_t n) const {
    n = std::clamp<int64_t>(n, 0, Left());
    return FData.subspan(static_cast<size_t>(FPos), static_cast<size_t>(n));
  }
  bool StartsWith(const char* text, int64_t n) const {
    return Left() >= n && std::memcmp(FData.data() + FPos, text, static_cast<size_t>(n)) == 0;
  }

  // The next n bytes (fewer when the view ends first), moving past them.
  std::span<const uint8_t> Take(int64_t n) {
    std::span<const uint8_t> s = Peek(n);
    FPos += static_cast<int64_t>(s.size());
    return s;
  }
  // A view of the next n bytes (fewer when the view ends first), moving past them.
  TByteView Sub(int64_t n) {
    const int64_t at = Offset();
    return TByteView(Take(n), at);
  }
  void Skip(int64_t n) { Take(n); }

  // A little-endian value; zero when fewer bytes are left than it needs.
  template <typename T>
  T Get() {
    T v{};
    std::span<const uint8_t> s = Take(sizeof(T));
    if (s.size() == sizeof(T)) std::memcpy(&v, s.data(), sizeof(T));
    return v;
  }

 private:
  std::span<const uint8_t> FData;
  int64_t FBase = 0;
  int64_t FPos = 0;
};

}  // namespace lvx::tool
