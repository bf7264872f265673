#pragma once
// The class library's streams: an abstract byte stream with 64-bit size and
// position, and its memory, file and resource kinds.
//
// A stream object is used by one thread at a time; the owner of a stream
// serialises access to it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/resources.h"

namespace lvx {

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
 public:
  virtual ~TStream() = default;
  TStream() = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;

  // Reads up to count bytes at the current position; returns how many were read
  // (fewer at the end of the stream, never raising for that).
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  // Writes count bytes at the current position; returns how many were written.
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  // Moves the position; returns the new position. A position past the end is allowed.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  virtual int64_t Size();
  virtual void SetSize(int64_t newSize) = 0;

  // Why the last Read or Write moved fewer bytes than asked, for the detail of
  // the error that reports it (see Exception::Detail); empty when the stream
  // knows nothing more than the count.
  virtual std::string ShortTransferDetail(bool writing, int64_t wanted, int64_t moved);

  int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
  void SetPosition(int64_t pos) { Seek(pos, TSeekOrigin::soBeginning); }
  // Bytes between the position and the end (0 when the position is past the end).
  int64_t Remaining();

  // Exact transfers: raise EReadError / EWriteError when fewer bytes move.
  void ReadBuffer(void* buffer, int64_t count);
  void WriteBuffer(const void* buffer, int64_t count);
  // Copies exactly count bytes from source's position to this stream's position;
  // raises EReadError when the source runs short (what was read is written first).
  // A count of 0 or less copies nothing. Returns count.
  int64_t CopyFrom(TStream& source, int64_t count);

  // Little-endian helpers for the file formats.
  template <typename T>
  T ReadLE() {
    T v{};
    ReadBuffer(&v, sizeof(T));
    return v;
  }
  template <typename T>
  void WriteLE(T v) {
    WriteBuffer(&v, sizeof(T));
  }
};

// A stream in memory; grows on writes past its end.
class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return static_cast<int64_t>(FData.size()); }
  void SetSize(int64_t newSize) override;

  void Clear();
  uint8_t* Memory() { return FData.data(); }
  const uint8_t* Memory() const { return FData.data(); }
  const std::vector<uint8_t>& Bytes() const { return FData; }
  std::vector<uint8_t> TakeBytes();

  void LoadFromStream(TStream& source);  // the whole source from its beginning
  void SaveToStream(TStream& target);    // every byte, at the target's position
  void LoadFromFile(const std::string& fileName);
  void SaveToFile(const std::string& fileName);

 private:
  std::vector<uint8_t> FData;
  int64_t FPosition = 0;
};

// File modes. Only regular files are opened: a FIFO, a device, a socket or a
// folder is refused at once (EFOpenError or EFCreateError), never waited on
// or read. fmOpenRead opens an existing file read-only without sharing;
// fmCreate creates (or truncates) a file for writing, shared for reading only.
// Sharing is enforced between Lumivex streams with advisory locks (flock):
// while one such stream holds a file, another cannot open it. Programs that
// do not take the lock are not kept out.
enum class TFileMode { fmOpenRead, fmOpenReadWrite, fmCreate };

class TFileStream : public TStream {
 public:
  // Raises EFOpenError (or EFCreateError for fmCreate) naming the file and the reason.
  TFileStream(const std::string& fileName, TFileMode mode);
  // Takes over an open descriptor of a regular file (closed by the stream);
  // fileName is the name errors give. No lock is taken.
  TFileStream(int adoptedFd, const std::string& fileName);
  ~TFileStream() override;
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t newSize) override;
  std::string ShortTransferDetail(bool writing, int64_t wanted, int64_t moved) override;
  const std::string& FileName() const { return FFileName; }
  int Handle() const { return FFd; }

 private:
  std::string FFileName;
  int FFd = -1;
  int FLastError = 0;  // errno of the last failed read or write, 0 for an end of file
};

// A read-only stream over a resource embedded in the program (lvx_add_resource).
// Raises EResNotFound when the program holds no such resource.
class TResourceStream : public TStream {
 public:
  TResourceStream(const std::string& resourceName, const TResourceType& resourceType);
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return static_cast<int64_t>(FSize); }
  void SetSize(int64_t newSize) override;

 private:
  const uint8_t* FData = nullptr;
  size_t FSize = 0;
  int64_t FPosition = 0;
};

bool FileExists(const std::string& fileName);

// Opens an existing regular file read-only without waiting on it: a FIFO, a
// device, a socket or a folder is refused at once. Returns the descriptor
// (blocking, close-on-exec), or -1 with the cause in reason.
int OpenRegularFileForReading(const std::string& fileName, std::string& reason);

// The one way the library saves a file. write fills a new file made beside
// fileName under an unpredictable name (created exclusively and never through
// a symbolic link); the new file is flushed to disk, renamed over fileName,
// and the folder is flushed after the rename. So readers, and the disk after
// a crash, hold either the old file or the whole new one; when write raises or
// the disk fills up, the new file is removed and the old one left as it was.
// The new file keeps the permissions and, where allowed, the owner of the file
// it replaces. A fileName that is a symbolic link stays one: the file it names
// is replaced. Raises EFCreateError (naming the file and the cause) when
// another Lumivex stream holds fileName or when fileName exists but is not a
// regular file; errors of write pass through with the file named in their
// detail.
void ReplaceFile(const std::string& fileName, const std::function<void(TStream&)>& write);

}  // namespace lvx
