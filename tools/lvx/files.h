#pragma once
// Reading and writing whole files for lvx. Failures raise TToolError with
// ExitIo, naming the file. Any thread.

#include <cstdint>
#include <string>
#include <vector>

namespace lvx::tool {

// Files larger than this are refused rather than read whole. Only regular
// files are read: a FIFO, a device or a folder is refused at once.
inline constexpr uint64_t kMaxInputBytes = uint64_t{1} << 30;

std::vector<uint8_t> ReadWholeFile(const std::string& path);
// Saves through the library's ReplaceFile: a failed write leaves any earlier
// file as it was, the new file keeps the old one's permissions and owner, and
// nothing is written through a link planted beside path.
void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes);
void WriteWholeFile(const std::string& path, const std::string& text);

}  // namespace lvx::tool
