/*
 * Builds the texts that exceptions carry and keeps track of what each thread is reading. Most
 * constructors take a fixed message from Msg and hand it to the base class, with any explanation
 * stored separately as the detail. AddContext extends that detail on an exception, while
 * TReadContext objects keep a per-thread stack that Current joins into one string. DescribeError
 * puts message and detail together for display.
 */
#include "platform/core/errors.h"

#include "platform/core/text.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace lvx {

namespace {

// Why a loader found no file of that name.
std::string WhyNotAFile(const std::string& fileName) {
  struct stat st {};
  // errno is read straight after the failed stat, before another call can change it.
  if (::stat(fileName.c_str(), &st) != 0) return std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return "it is a folder, not a file";
  return "it is not there";
}

}  // namespace

std::u16string Exception::Message() const { return Utf8ToUtf16(what()); }

void Exception::AddContext(const std::string& context) {
  // The search is for a substring anywhere in the detail, so adding the same file name at several
  // levels has no further effect.
  if (context.empty() || FDetail.find(context) != std::string::npos) return;
  // Each call goes in front, so callers add the inner context first. From "bad entry", adding
  // "block 2" and then "a.dat" gives "a.dat: block 2: bad entry".
  FDetail = FDetail.empty() ? context : context + ": " + FDetail;
}

namespace {
std::vector<std::string>& ReadContexts() {
  // One stack per thread, so no lock is needed and contexts of other threads stay out of the text.
  thread_local std::vector<std::string> contexts;
  return contexts;
}
}  // namespace

// Pushes even an empty name, because the destructor pops without checking. Contexts must therefore
// end on the thread that created them, in reverse order, as local objects do.
TReadContext::TReadContext(std::string what) { ReadContexts().push_back(std::move(what)); }
TReadContext::~TReadContext() { ReadContexts().pop_back(); }

std::string TReadContext::Current() {
  std::string out;
  for (const std::string& c : ReadContexts()) {
    // Skipping empty names avoids stray separators: "a.dat", "" and "block 2" give "a.dat: block
    // 2".
    if (c.empty()) continue;
    if (!out.empty()) out += ": ";
    out += c;
  }
  return out;
}

std::string DescribeError(const std::exception& error) {
  std::string text = error.what();
  // Exceptions from outside the library fail the cast and contribute only what().
  if (const auto* e = dynamic_cast<const Exception*>(&error); e && !e->Detail().empty()) text += "\n" + e->Detail();
  return text;
}

namespace Msg {
std::string StreamRead() { return "Stream read error"; }
std::string StreamWrite() { return "Stream write error"; }
std::string FileNotFound(const std::string& fileName) { return "File " + fileName + " not found"; }
std::string UnknownFormat(const std::string& streamKind) { return "Unknown format.\r\nStream: " + streamKind; }
std::string ListIndex(int64_t index) { return "List index out of bounds (" + std::to_string(index) + ")"; }
std::string ResNotFound(const std::string& resourceName) { return "Resource " + resourceName + " not found"; }
std::string DecodeBudget(uint64_t budget, uint64_t needed) {
  return "The pictures of this file need more than " + std::to_string(budget) +
         " bytes once decoded (at least " + std::to_string(needed) + ")";
}
}  // namespace Msg

EReadError::EReadError() : EStreamError(Msg::StreamRead()) {}
// The detail doesn't alter the message, so code that matches on the text sees the same string from
// both constructors.
EReadError::EReadError(std::string detail) : EStreamError(Msg::StreamRead(), std::move(detail)) {}
EWriteError::EWriteError() : EStreamError(Msg::StreamWrite()) {}
EWriteError::EWriteError(std::string detail) : EStreamError(Msg::StreamWrite(), std::move(detail)) {}
EFOpenError::EFOpenError(const std::string& fileName, const std::string& reason)
    : EStreamError("Cannot open file \"" + fileName + "\". " + reason) {}
EFCreateError::EFCreateError(const std::string& fileName, const std::string& reason)
    : EStreamError("Cannot create file \"" + fileName + "\". " + reason) {}
EListError::EListError(int64_t index) : Exception(Msg::ListIndex(index)) {}
EResNotFound::EResNotFound(const std::string& resourceName) : Exception(Msg::ResNotFound(resourceName)) {}
EThread::EThread(const std::string& reason) : Exception("Thread creation error: " + reason) {}
// The reason is looked up when the exception is constructed, so it describes the file system at
// that moment.
EFileNotFound::EFileNotFound(const std::string& fileName)
    : Exception(Msg::FileNotFound(fileName), fileName + ": " + WhyNotAFile(fileName)) {}
EDecodeBudget::EDecodeBudget(uint64_t budget, uint64_t needed) : Exception(Msg::DecodeBudget(budget, needed)) {}
EUnknownFormat::EUnknownFormat(const std::string& streamKind) : Exception(Msg::UnknownFormat(streamKind)) {}

}  // namespace lvx
