#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "lists/replace_file_p.h"
#include "platform/core/errors.h"

namespace lvx::detail {

namespace {

// A descriptor closed on every exit.
class TFd {
 public:
  explicit TFd(int fd) : FFd(fd) {}
  ~TFd() {
    if (FFd >= 0) ::close(FFd);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const { return FFd; }

 private:
  int FFd;
};

// Reserves a fresh name beside fileName. O_EXCL makes the name ours alone; the
// mode is the one an ordinary create gives, so the finished file gets the
// permissions a direct write would have given it.
std::string ReserveSiblingName(const std::string& fileName) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = fileName + ".lvx-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      return name;
    }
    if (errno != EEXIST) throw EFCreateError(fileName, std::strerror(errno));
  }
  throw EFCreateError(fileName, std::strerror(EEXIST));
}

}  // namespace

void ReplaceFile(const std::string& fileName, const std::function<void(TStream&)>& write) {
  // Keep out other Lumivex streams for the whole save, as a direct create would.
  // A target that cannot be opened (missing, or unreadable) needs no guard: the
  // rename replaces it all the same.
  TFd guard(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC));
  if (guard.Get() >= 0 && ::flock(guard.Get(), LOCK_EX | LOCK_NB) != 0) {
    throw EFCreateError(fileName, std::strerror(errno == EWOULDBLOCK ? EBUSY : errno));
  }

  std::string temp = ReserveSiblingName(fileName);
  try {
    {
      TFileStream stream(temp, TFileMode::fmCreate);
      write(stream);
    }
    if (::rename(temp.c_str(), fileName.c_str()) != 0) throw EFCreateError(fileName, std::strerror(errno));
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
}

}  // namespace lvx::detail
