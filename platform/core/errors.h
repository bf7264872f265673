#pragma once
// The class library's error types, each carrying the system's exact message.
// Every message text exists once, in errors.cpp.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

namespace lvx {

// Base of every exception the library raises. what() is UTF-8.
//
// Detail() says what the message alone cannot: which file, where in it and
// why (for example "Icons.dat: an entry of 900 bytes at offset 16 runs past
// the end (40 bytes left)"). The message stays the one callers match on; the
// detail is for people and may be empty.
class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  Exception(const std::string& message, std::string detail)
      : std::runtime_error(message), FDetail(std::move(detail)) {}
  std::u16string Message() const;
  const std::string& Detail() const { return FDetail; }
  void SetDetail(std::string detail) { FDetail = std::move(detail); }
  // Puts context (a file name, a block of a file) in front of the detail,
  // unless the detail already names it.
  void AddContext(const std::string& context);

 private:
  std::string FDetail;
};

// Names what the calling thread is reading (a file, a block inside it) while
// the object lives; contexts nest, inner ones after outer ones. Message boxes
// shown meanwhile carry it as their detail.
class TReadContext {
 public:
  explicit TReadContext(std::string what);
  ~TReadContext();
  TReadContext(const TReadContext&) = delete;
  TReadContext& operator=(const TReadContext&) = delete;
  // "outer: inner", or empty when nothing is being read.
  static std::string Current();
};

// The message of any exception, followed by the library's detail on a line
// of its own when there is one. For showing an error to a person.
std::string DescribeError(const std::exception& error);

class EStreamError : public Exception {
 public:
  using Exception::Exception;
};

// A stream ran short while an exact count of bytes was being read or copied.
class EReadError : public EStreamError {
 public:
  EReadError();
  explicit EReadError(std::string detail);
};

class EWriteError : public EStreamError {
 public:
  EWriteError();
  explicit EWriteError(std::string detail);
};

// A file could not be opened or created; the message names the file and the reason.
class EFOpenError : public EStreamError {
 public:
  EFOpenError(const std::string& fileName, const std::string& reason);
};

class EFCreateError : public EStreamError {
 public:
  EFCreateError(const std::string& fileName, const std::string& reason);
};

class EListError : public Exception {
 public:
  explicit EListError(int64_t index);
};

class EResNotFound : public Exception {
 public:
  explicit EResNotFound(const std::string& resourceName);
};

class EThread : public Exception {
 public:
  explicit EThread(const std::string& reason);
};

// "File %s not found": raised by the loaders before they open a file.
// The detail says why: nothing of that name, a folder, or the reason the
// system gave.
class EFileNotFound : public Exception {
 public:
  explicit EFileNotFound(const std::string& fileName);
};

// The pictures of one file read would need more decoded bytes than the
// decoding budget allows (see DecodeBudget); raised before the picture that
// would pass it is allocated.
class EDecodeBudget : public Exception {
 public:
  EDecodeBudget(uint64_t budget, uint64_t needed);
};

// "Unknown format.\r\nStream: %s": shown in a message box by the embedded readers,
// raised by the reader of a whole splash file.
class EUnknownFormat : public Exception {
 public:
  explicit EUnknownFormat(const std::string& streamKind);
};

// A file whose structure is broken (truncated, an unknown section, a length past its end).
class EBrokenFile : public Exception {
 public:
  using Exception::Exception;
};

// The message texts, built in one place.
namespace Msg {
std::string StreamRead();
std::string StreamWrite();
std::string FileNotFound(const std::string& fileName);
std::string UnknownFormat(const std::string& streamKind);
std::string ListIndex(int64_t index);
std::string ResNotFound(const std::string& resourceName);
std::string DecodeBudget(uint64_t budget, uint64_t needed);
}  // namespace Msg

}  // namespace lvx
