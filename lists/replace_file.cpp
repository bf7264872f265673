#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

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

// The file a save replaces: fileName with its symbolic links followed, so that
// a link stays a link and the file it names gets the data, as a direct write
// would have it.
std::string FollowLinks(const std::string& fileName) {
  namespace fs = std::filesystem;
  fs::path path(fileName);
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(path, ec))) break;
    const fs::path target = fs::read_symlink(path, ec);
    if (ec) break;
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  return path.string();
}

// Reserves a fresh name beside fileName. O_EXCL makes the name ours alone. The
// name is short, so any name the folder accepts can be saved to. The file gets
// the permissions (and owner, where allowed) of the file it will replace, or,
// when there is none, those an ordinary create gives: the finished file looks
// as if fileName had been written in place.
std::string ReserveSiblingName(const std::string& fileName) {
  static std::atomic<unsigned> counter{0};
  const std::filesystem::path folder = std::filesystem::path(fileName).parent_path();
  struct stat old {};
  const bool replacing = ::stat(fileName.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name =
        (folder / (".lvx-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)) + ".tmp"))
            .string();
    TFd fd(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (fd.Get() >= 0) {
      if (replacing) {
        // Not every owner may be given away; the permissions always can.
        [[maybe_unused]] int owner = ::fchown(fd.Get(), old.st_uid, old.st_gid);
        if (::fchmod(fd.Get(), old.st_mode & 07777) != 0) {
          const int err = errno;
          ::unlink(name.c_str());
          throw EFCreateError(fileName, std::strerror(err));
        }
      }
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

  const std::string finalName = FollowLinks(fileName);
  std::string temp = ReserveSiblingName(finalName);
  try {
    {
      TFileStream stream(temp, TFileMode::fmCreate);
      write(stream);
    }
    if (::rename(temp.c_str(), finalName.c_str()) != 0) throw EFCreateError(fileName, std::strerror(errno));
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
}

}  // namespace lvx::detail
