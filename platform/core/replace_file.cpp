// ReplaceFile: the one routine through which the library and its tool save
// files (see stream.h for what it promises).

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/core/errors.h"
#include "platform/core/stream.h"

namespace lvx {

namespace {

// A descriptor closed on every exit.
class TFd {
 public:
  explicit TFd(int fd = -1) : FFd(fd) {}
  ~TFd() {
    if (FFd >= 0) ::close(FFd);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const { return FFd; }
  int Release() {
    const int fd = FFd;
    FFd = -1;
    return fd;
  }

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

// 128 random bits as hex: a name nobody can guess ahead of the save, so
// nobody can plant anything under it.
std::string RandomName() {
  unsigned char bytes[16];
  size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw EFCreateError("a temporary file", std::strerror(errno));
    got += size_t(n);
  }
  static const char kHex[] = "0123456789abcdef";
  std::string name = ".lvx-";
  for (unsigned char b : bytes) {
    name += kHex[b >> 4];
    name += kHex[b & 0xF];
  }
  return name + ".tmp";
}

}  // namespace

void ReplaceFile(const std::string& fileName, const std::function<void(TStream&)>& write) {
  auto failWith = [&](const std::string& reason) { throw EFCreateError(fileName, reason); };
  auto fail = [&](int err) { failWith(std::strerror(err)); };

  // The file being replaced, opened without waiting (a FIFO would block a
  // plain open) and held with the advisory lock every Lumivex stream takes,
  // so none of them opens it while the save runs. A name with no file behind
  // it needs no guard.
  TFd old(::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat oldStat {};
  if (old.Get() >= 0) {
    if (::fstat(old.Get(), &oldStat) != 0) fail(errno);
    if (S_ISDIR(oldStat.st_mode)) fail(EISDIR);
    if (!S_ISREG(oldStat.st_mode)) failWith("Not a regular file");
    if (::flock(old.Get(), LOCK_EX | LOCK_NB) != 0) fail(errno == EWOULDBLOCK ? EBUSY : errno);
  } else if (errno != ENOENT) {
    // Unreadable (write-only) files are replaced all the same; anything else
    // the open reports would stop the create below too, so report it now.
    if (errno != EACCES) fail(errno);
  }

  const std::string finalName = FollowLinks(fileName);
  const std::filesystem::path folder = std::filesystem::path(finalName).parent_path();
  const std::string temp = (folder / RandomName()).string();

  // O_EXCL with O_NOFOLLOW: the name is made here and now, never reached
  // through a link. A file that replaces another starts private and takes
  // the old one's permissions before any byte is written; a new file gets
  // what an ordinary create gives.
  const bool replacing = old.Get() >= 0;
  TFd out(::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, replacing ? 0600 : 0666));
  if (out.Get() < 0) fail(errno);
  bool renamed = false;
  struct TRemoveTemp {
    const std::string& Name;
    const bool& Done;
    ~TRemoveTemp() {
      if (!Done) ::unlink(Name.c_str());
    }
  } removeTemp{temp, renamed};

  if (replacing) {
    // Not every owner may be given away; the permissions always can.
    [[maybe_unused]] const int owner = ::fchown(out.Get(), oldStat.st_uid, oldStat.st_gid);
    if (::fchmod(out.Get(), oldStat.st_mode & 07777) != 0) fail(errno);
  }

  {
    TFileStream stream(out.Release(), fileName);
    try {
      write(stream);
    } catch (Exception& e) {
      e.AddContext(fileName);
      throw;
    }
    // The data reaches the disk before the new name does, so a crash leaves
    // the old file or the new one, never an empty one.
    if (::fsync(stream.Handle()) != 0) fail(errno);
  }
  if (::rename(temp.c_str(), finalName.c_str()) != 0) fail(errno);
  renamed = true;

  // The rename itself is made durable by flushing the folder that holds it.
  TFd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.Get() >= 0 && ::fsync(dir.Get()) != 0 && errno != EINVAL) fail(errno);
}

}  // namespace lvx
