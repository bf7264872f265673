#include "tools/lvx/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "tools/lvx/tool_error.h"

namespace lvx::tool {

namespace {

[[noreturn]] void IoFail(const std::string& path, const std::string& what, int err) {
  throw TToolError(ExitIo, path, what + ": " + std::strerror(err));
}

// Closes the descriptor on every path.
struct TFd {
  int Fd = -1;
  ~TFd() {
    if (Fd >= 0) ::close(Fd);
  }
};

}  // namespace

std::vector<uint8_t> ReadWholeFile(const std::string& path) {
  TFd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.Fd < 0) IoFail(path, "cannot open", errno);
  struct stat st {};
  if (::fstat(f.Fd, &st) != 0) IoFail(path, "cannot read", errno);
  if (S_ISDIR(st.st_mode)) throw TToolError(ExitIo, path, "is a folder, not a file");
  if (static_cast<uint64_t>(st.st_size) > kMaxInputBytes)
    throw TToolError(ExitIo, path, "is larger than " + std::to_string(kMaxInputBytes) + " bytes");
  std::vector<uint8_t> bytes;
  uint8_t buffer[65536];
  for (;;) {
    const ssize_t n = ::read(f.Fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) IoFail(path, "cannot read", errno);
    if (n == 0) break;
    if (bytes.size() + static_cast<size_t>(n) > kMaxInputBytes)
      throw TToolError(ExitIo, path, "is larger than " + std::to_string(kMaxInputBytes) + " bytes");
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  return bytes;
}

void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  namespace fs = std::filesystem;
  const fs::path target(path);
  const fs::path temp =
      target.parent_path() / ("." + target.filename().string() + ".lvx-" + std::to_string(::getpid()));
  const std::string tempName = temp.string();
  TFd out{::open(tempName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)};
  if (out.Fd < 0) IoFail(path, "cannot create", errno);
  bool done = false;
  struct TRemove {
    const std::string& Name;
    const bool& Done;
    ~TRemove() {
      if (!Done) ::unlink(Name.c_str());
    }
  } remove{tempName, done};
  const uint8_t* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(out.Fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) IoFail(path, "cannot write", n < 0 ? errno : ENOSPC);
    p += n;
    left -= static_cast<size_t>(n);
  }
  const int fd = out.Fd;
  out.Fd = -1;
  if (::close(fd) != 0) IoFail(path, "cannot write", errno);
  if (::rename(tempName.c_str(), path.c_str()) != 0) IoFail(path, "cannot create", errno);
  done = true;
}

void WriteWholeFile(const std::string& path, const std::string& text) {
  WriteWholeFile(path, std::vector<uint8_t>(text.begin(), text.end()));
}

}  // namespace lvx::tool
