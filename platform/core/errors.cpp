#include "platform/core/errors.h"

#include "platform/core/text.h"

namespace lvx {

std::u16string Exception::Message() const { return Utf8ToUtf16(what()); }

namespace Msg {
std::string StreamRead() { return "Stream read error"; }
std::string StreamWrite() { return "Stream write error"; }
std::string FileNotFound(const std::string& fileName) { return "File " + fileName + " not found"; }
std::string UnknownFormat(const std::string& streamKind) { return "Unknown format.\r\nStream: " + streamKind; }
std::string ListIndex(int64_t index) { return "List index out of bounds (" + std::to_string(index) + ")"; }
std::string ResNotFound(const std::string& resourceName) { return "Resource " + resourceName + " not found"; }
}  // namespace Msg

EReadError::EReadError() : EStreamError(Msg::StreamRead()) {}
EWriteError::EWriteError() : EStreamError(Msg::StreamWrite()) {}
EFOpenError::EFOpenError(const std::string& fileName, const std::string& reason)
    : EStreamError("Cannot open file \"" + fileName + "\". " + reason) {}
EFCreateError::EFCreateError(const std::string& fileName, const std::string& reason)
    : EStreamError("Cannot create file \"" + fileName + "\". " + reason) {}
EListError::EListError(int64_t index) : Exception(Msg::ListIndex(index)) {}
EResNotFound::EResNotFound(const std::string& resourceName) : Exception(Msg::ResNotFound(resourceName)) {}
EThread::EThread(const std::string& reason) : Exception("Thread creation error: " + reason) {}
EFileNotFound::EFileNotFound(const std::string& fileName) : Exception(Msg::FileNotFound(fileName)) {}
EUnknownFormat::EUnknownFormat(const std::string& streamKind) : Exception(Msg::UnknownFormat(streamKind)) {}

}  // namespace lvx
