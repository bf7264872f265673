/*
 * Implements the exact-transfer layer once, on top of the virtual Read, Write and Seek that each
 * kind of stream supplies. A transfer that comes up short is returned as a count; ReadBuffer,
 * WriteBuffer and CopyFrom turn that into an exception and ask ShortTransferDetail for the cause.
 * The memory and resource streams keep their own position, while the file stream leaves it to the
 * kernel's descriptor. Opening a file by name goes in a fixed order: open, check that it is
 * regular, lock, and only then truncate.
 */
#include "platform/core/stream.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/core/errors.h"

namespace lvx {

// Measures by moving to the end and back, so the position is briefly disturbed and Seek must be
// able to reach both places. TFileStream relies on this version.
int64_t TStream::Size() {
  int64_t pos = Seek(0, TSeekOrigin::soCurrent);
  int64_t size = Seek(0, TSeekOrigin::soEnd);
  Seek(pos, TSeekOrigin::soBeginning);
  return size;
}

int64_t TStream::Remaining() {
  int64_t left = Size() - Position();
  return left > 0 ? left : 0;
}

std::string TStream::ShortTransferDetail(bool, int64_t, int64_t) { return {}; }

void TStream::ReadBuffer(void* buffer, int64_t count) {
  if (count <= 0) return;
  // The bytes that did arrive stay consumed: after the exception the position is past them, not
  // back where the call began.
  const int64_t got = Read(buffer, count);
  if (got != count) throw EReadError(ShortTransferDetail(false, count, got));
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  if (count <= 0) return;
  const int64_t put = Write(buffer, count);
  if (put != count) throw EWriteError(ShortTransferDetail(true, count, put));
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  if (count <= 0) return 0;
  constexpr int64_t kChunk = 64 * 1024;
  // The buffer never exceeds one 64 KiB chunk: 150000 bytes go as 65536, 65536 and 18928.
  std::vector<uint8_t> buf(static_cast<size_t>(std::min(count, kChunk)));
  int64_t left = count;
  while (left > 0) {
    int64_t want = std::min(left, kChunk);
    int64_t got = source.Read(buf.data(), want);
    if (got > 0) WriteBuffer(buf.data(), got);
    if (got != want) throw EReadError(source.ShortTransferDetail(false, want, got < 0 ? 0 : got));
    left -= got;
  }
  return count;
}

// ---- TMemoryStream ----

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
  // A position past the end is legal after Seek, so it reads as end of stream instead of giving a
  // negative length.
  if (count <= 0 || FPosition >= Size()) return 0;
  int64_t n = std::min(count, Size() - FPosition);
  std::memcpy(buffer, FData.data() + FPosition, static_cast<size_t>(n));
  FPosition += n;
  return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  int64_t end = FPosition + count;
  // Growing fills any gap with zeros: writing 2 bytes at position 10 of a 4-byte stream gives 12
  // bytes, with 4 to 9 zero.
  if (end > Size()) FData.resize(static_cast<size_t>(end));
  std::memcpy(FData.data() + FPosition, buffer, static_cast<size_t>(count));
  FPosition = end;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = origin == TSeekOrigin::soBeginning ? 0 : origin == TSeekOrigin::soCurrent ? FPosition : Size();
  int64_t pos = base + offset;
  // Seeking before the start stops at 0, while the far side is left unbounded.
  FPosition = pos < 0 ? 0 : pos;
  return FPosition;
}

void TMemoryStream::SetSize(int64_t newSize) {
  if (newSize < 0) newSize = 0;
  FData.resize(static_cast<size_t>(newSize));
  if (FPosition > newSize) FPosition = newSize;
}

void TMemoryStream::Clear() {
  FData.clear();
  FData.shrink_to_fit();
  FPosition = 0;
}

std::vector<uint8_t> TMemoryStream::TakeBytes() {
  std::vector<uint8_t> out = std::move(FData);
  // A moved-from vector has no promised content, so it is emptied explicitly.
  FData.clear();
  FPosition = 0;
  return out;
}

void TMemoryStream::LoadFromStream(TStream& source) {
  source.SetPosition(0);
  int64_t n = source.Size();
  // Sized before the read, so a source that runs short raises with this stream already at length
  // n, zeros standing where no data came.
  FData.assign(static_cast<size_t>(n), 0);
  FPosition = 0;
  source.ReadBuffer(FData.data(), n);
}

void TMemoryStream::SaveToStream(TStream& target) { target.WriteBuffer(FData.data(), Size()); }

void TMemoryStream::LoadFromFile(const std::string& fileName) {
  TFileStream f(fileName, TFileMode::fmOpenRead);
  LoadFromStream(f);
}

void TMemoryStream::SaveToFile(const std::string& fileName) {
  TFileStream f(fileName, TFileMode::fmCreate);
  SaveToStream(f);
}

// ---- TFileStream ----

namespace {

// Why a descriptor is not one the streams may use, or empty when it is a
// regular file.
std::string NotRegular(int fd) {
  // Asks about the open descriptor, not the path, so the answer holds for the very file that will
  // be used.
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::strerror(errno);
  if (S_ISREG(st.st_mode)) return {};
  if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
  if (S_ISFIFO(st.st_mode)) return "Not a regular file (a FIFO)";
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "Not a regular file (a device)";
  if (S_ISSOCK(st.st_mode)) return "Not a regular file (a socket)";
  return "Not a regular file";
}

// Opening with O_NONBLOCK never waits for a FIFO's writer; once the file is
// known to be regular the flag is dropped again (it means nothing for regular
// files, but the descriptor is handed on).
int OpenRegular(const std::string& fileName, int flags, mode_t mode, std::string& reason) {
  const int fd = ::open(fileName.c_str(), flags | O_NONBLOCK | O_CLOEXEC, mode);
  if (fd < 0) {
    reason = std::strerror(errno);
    return -1;
  }
  reason = NotRegular(fd);
  if (reason.empty()) {
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0 && ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) == 0) return fd;
    // Saved before the close below, which may overwrite errno.
    reason = std::strerror(errno);
  }
  ::close(fd);
  return -1;
}

}  // namespace

int OpenRegularFileForReading(const std::string& fileName, std::string& reason) {
  return OpenRegular(fileName, O_RDONLY, 0, reason);
}

TFileStream::TFileStream(int adoptedFd, const std::string& fileName) : FFileName(fileName), FFd(adoptedFd) {}

TFileStream::TFileStream(const std::string& fileName, TFileMode mode) : FFileName(fileName) {
  int flags = 0;
  switch (mode) {
    case TFileMode::fmOpenRead: flags |= O_RDONLY; break;
    case TFileMode::fmOpenReadWrite: flags |= O_RDWR; break;
    case TFileMode::fmCreate: flags |= O_RDWR | O_CREAT; break;
  }
  // The destructor does not run when this constructor throws, so the descriptor is closed here.
  auto failWith = [&](const std::string& reason) {
    if (FFd >= 0) ::close(FFd);
    FFd = -1;
    if (mode == TFileMode::fmCreate) throw EFCreateError(fileName, reason);
    throw EFOpenError(fileName, reason);
  };
  auto fail = [&](int err) { failWith(std::strerror(err)); };
  std::string reason;
  FFd = OpenRegular(fileName, flags, 0644, reason);
  if (FFd < 0) failWith(reason);
  // Stand-in for share modes: one Lumivex stream holds a file at a time.
  if (::flock(FFd, LOCK_EX | LOCK_NB) != 0) {
    fail(errno == EWOULDBLOCK ? EBUSY : errno);
  }
  // Truncate only once the lock is held, so a file in use is never emptied.
  if (mode == TFileMode::fmCreate && ::ftruncate(FFd, 0) != 0) fail(errno);
}

TFileStream::~TFileStream() {
  if (FFd >= 0) ::close(FFd);  // closing releases the lock
}

// Keeps asking until count is met, since one read may return less, and restarts after a signal. An
// error midway still returns the bytes already moved, with its errno kept in FLastError for
// ShortTransferDetail.
int64_t TFileStream::Read(void* buffer, int64_t count) {
  FLastError = 0;
  int64_t total = 0;
  auto* p = static_cast<uint8_t*>(buffer);
  while (total < count) {
    ssize_t r = ::read(FFd, p + total, static_cast<size_t>(count - total));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      FLastError = r < 0 ? errno : 0;
      break;
    }
    total += r;
  }
  return total;
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
  FLastError = 0;
  int64_t total = 0;
  auto* p = static_cast<const uint8_t*>(buffer);
  while (total < count) {
    ssize_t r = ::write(FFd, p + total, static_cast<size_t>(count - total));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      // A write that takes nothing without an error has run out of room.
      FLastError = r < 0 ? errno : ENOSPC;
      break;
    }
    total += r;
  }
  return total;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET : origin == TSeekOrigin::soCurrent ? SEEK_CUR : SEEK_END;
  off_t r = ::lseek(FFd, offset, whence);
  // A refused seek, such as one before the start, leaves the position where it was and returns it;
  // the memory and resource streams go to 0 instead.
  if (r < 0) return ::lseek(FFd, 0, SEEK_CUR);
  return r;
}

void TFileStream::SetSize(int64_t newSize) {
  // ftruncate does not move the position, so after shrinking it may lie past the end; a later
  // write there leaves a gap that reads as zeros.
  if (::ftruncate(FFd, newSize < 0 ? 0 : newSize) != 0) throw EWriteError(FFileName + ": " + std::strerror(errno));
}

// Must run before the next Read or Write, which reset FLastError. For a read that hit the end, the
// position is the end: asking 8 bytes at offset 96 of a 100-byte file moves 4 and reports offset
// 100, 4 bytes short.
std::string TFileStream::ShortTransferDetail(bool writing, int64_t wanted, int64_t moved) {
  if (FLastError != 0) return FFileName + ": " + std::strerror(FLastError);
  if (writing) return FFileName + ": " + std::to_string(moved) + " of " + std::to_string(wanted) + " bytes written";
  const int64_t at = Position();
  return FFileName + ": it ends at offset " + std::to_string(at) + ", " + std::to_string(wanted - moved) +
         " bytes short of what was asked";
}

// ---- TResourceStream ----

TResourceStream::TResourceStream(const std::string& resourceName, const TResourceType& resourceType) {
  TResourceData d = FindResource(resourceName, resourceType);
  if (!d.found) throw EResNotFound(resourceName);
  FData = d.bytes.data();
  FSize = d.bytes.size();
}

int64_t TResourceStream::Read(void* buffer, int64_t count) {
  if (count <= 0 || FPosition >= static_cast<int64_t>(FSize)) return 0;
  int64_t n = std::min<int64_t>(count, static_cast<int64_t>(FSize) - FPosition);
  std::memcpy(buffer, FData + FPosition, static_cast<size_t>(n));
  FPosition += n;
  return n;
}

int64_t TResourceStream::Write(const void*, int64_t) { throw EStreamError("Can't write to a read-only resource stream"); }

int64_t TResourceStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = origin == TSeekOrigin::soBeginning ? 0
                 : origin == TSeekOrigin::soCurrent ? FPosition
                                                    : static_cast<int64_t>(FSize);
  int64_t pos = base + offset;
  FPosition = pos < 0 ? 0 : pos;
  return FPosition;
}

void TResourceStream::SetSize(int64_t) { throw EStreamError("Can't write to a read-only resource stream"); }

bool FileExists(const std::string& fileName) {
  struct stat st {};
  // stat follows links, so a dangling one counts as absent. Devices and FIFOs count as existing
  // although TFileStream refuses to open them by name.
  return ::stat(fileName.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

}  // namespace lvx
