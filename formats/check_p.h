#pragma once
// How a reader meets a problem. Without a sink (the library's reading) the
// reader raises its own error at the first problem, and nothing else here does
// anything. With one (collect mode) every problem is reported with its offset
// in the whole file: an error or a warning the walk goes on after, or a
// structural error that ends the walk of the container (TStop).
//
// Offsets handed in are positions in the stream being read; the base is where
// that stream starts in the file. Messages are built only when collecting.

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <utility>

#include "formats/formats.h"

namespace lvx::formats {

class TCheck {
 public:
  TCheck() = default;
  TCheck(TProblemSink& sink, int64_t base) : FSink(&sink), FBase(base) {}

  bool Collecting() const { return FSink != nullptr; }
  int64_t Base() const { return FBase; }

  void Error(int64_t at, std::string message, bool structural = true) {
    Report(at, TSeverity::Error, structural, std::move(message));
  }
  [[noreturn]] void Fail(int64_t at, std::string message) {
    Error(at, std::move(message), true);
    throw TStop{};
  }
  template <typename Message>
  void Warn(int64_t at, Message&& message) {
    if (FSink) Report(at, TSeverity::Warning, false, message());
  }

  // A little-endian field; collecting, a stream that ends inside it stops the
  // walk (strict, the stream raises its read error).
  template <typename T, typename Name>
  T Field(TStream& stream, Name&& name) {
    if (FSink && stream.Remaining() < static_cast<int64_t>(sizeof(T)))
      Fail(stream.Position(), "the data ends inside " + name() + " (" + std::to_string(sizeof(T)) + " bytes needed, " +
                                  std::to_string(stream.Remaining()) + " left)");
    return stream.ReadLE<T>();
  }
  // A boolean byte, true when not 0; collecting, a byte above 1 is noted.
  template <typename Name>
  bool Bool(TStream& stream, Name&& name) {
    const int64_t at = stream.Position();
    const uint8_t b = Field<uint8_t>(stream, name);
    if (b > 1)
      Warn(at, [&] {
        return name() + " is stored as " + std::to_string(b) + "; a boolean is 0 or 1 (it reads as true)";
      });
    return b != 0;
  }

 private:
  void Report(int64_t at, TSeverity severity, bool structural, std::string message) {
    if (FSink) FSink->Report({FBase + at, severity, structural, std::move(message)});
  }

  TProblemSink* FSink = nullptr;
  int64_t FBase = 0;
};

// Whether bytes spell tag, letters in any case.
template <size_t N>
bool SameIgnoringCase(const uint8_t (&bytes)[N], const char* tag) {
  for (size_t i = 0; i < N; ++i) {
    const auto lower = [](int c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
    if (lower(bytes[i]) != lower(static_cast<unsigned char>(tag[i]))) return false;
  }
  return true;
}

}  // namespace lvx::formats
