#pragma once
// The class library's error types, each carrying the system's exact message.
// Every message text exists once, in errors.cpp.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace lvx {

// Base of every exception the library raises. what() is UTF-8.
class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  std::u16string Message() const;
};

class EStreamError : public Exception {
 public:
  using Exception::Exception;
};

// A stream ran short while an exact count of bytes was being read or copied.
class EReadError : public EStreamError {
 public:
  EReadError();
};

class EWriteError : public EStreamError {
 public:
  EWriteError();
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
class EFileNotFound : public Exception {
 public:
  explicit EFileNotFound(const std::string& fileName);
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
}  // namespace Msg

}  // namespace lvx
