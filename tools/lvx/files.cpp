/*
 * Reads a whole regular file into memory in 64 KiB pieces and hands finished bytes to the library
 * for saving. Errors from system calls and the library's own exceptions leave as a TToolError that
 * names the path. The descriptor is held by a small guard, so a throw in the middle of reading
 * closes it too.
 */
#include "tools/lvx/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/core/errors.h"
#include "platform/core/stream.h"
#include "tools/lvx/tool_error.h"

namespace lvx::tool {

namespace {

// The error number is a parameter because building the message could itself change errno.
[[noreturn]] void IoFail(const std::string& path, const std::string& what, int err) {
  throw TToolError(ExitIo, path, what + ": " + std::strerror(err));
}

// Closes the descriptor on every path.
struct TFd {
  // Negative means nothing to close. A copy of the guard would close the same descriptor twice.
  int Fd = -1;
  ~TFd() {
    if (Fd >= 0) ::close(Fd);
  }
};

}  // namespace

std::vector<uint8_t> ReadWholeFile(const std::string& path) {
  // FIFOs, devices and folders are refused at once rather than waited on or read.
  std::string reason;
  TFd f{OpenRegularFileForReading(path, reason)};
  if (f.Fd < 0) throw TToolError(ExitIo, path, "cannot open: " + reason);
  struct stat st {};
  if (::fstat(f.Fd, &st) != 0) IoFail(path, "cannot read", errno);
  if (static_cast<uint64_t>(st.st_size) > kMaxInputBytes)
    throw TToolError(ExitIo, path, "is larger than " + std::to_string(kMaxInputBytes) + " bytes");
  std::vector<uint8_t> bytes;
  uint8_t buffer[65536];
  for (;;) {
    const ssize_t n = ::read(f.Fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) IoFail(path, "cannot read", errno);
    if (n == 0) break;
    // Checked again while reading, since the file can grow after fstat gave its size.
    if (bytes.size() + static_cast<size_t>(n) > kMaxInputBytes)
      throw TToolError(ExitIo, path, "is larger than " + std::to_string(kMaxInputBytes) + " bytes");
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  return bytes;
}

void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  try {
    ReplaceFile(path, [&bytes](TStream& file) { file.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size())); });
  } catch (const Exception& e) {
    throw TToolError(ExitIo, path, DescribeError(e));
  }
}

void WriteWholeFile(const std::string& path, const std::string& text) {
  WriteWholeFile(path, std::vector<uint8_t>(text.begin(), text.end()));
}

}  // namespace lvx::tool
