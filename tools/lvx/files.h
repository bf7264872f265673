#pragma once
// Reading and writing whole files for lvx. Failures raise TToolError with
// ExitIo, naming the file. Any thread.

#include <cstdint>
#include <string>
#include <vector>

namespace lvx::tool {

// Files larger than this are refused rather than read whole.
inline constexpr uint64_t kMaxInputBytes = uint64_t{1} << 30;

std::vector<uint8_t> ReadWholeFile(const std::string& path);
// Writes to a temporary file beside path and renames it over path, so a
// failed write leaves any earlier file as it was.
void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes);
void WriteWholeFile(const std::string& path, const std::string& text);

}  // namespace lvx::tool
