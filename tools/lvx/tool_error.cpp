/*
 * Turns whatever exception ended a command into an exit code and one line of text. DescribeFailure
 * rethrows the exception to sort it by type, WithDetail adds the library's detail, and ErrorLine
 * puts the prefix in front and folds the message through OneLine.
 */
#include "tools/lvx/tool_error.h"

#include <filesystem>
#include <new>
#include <system_error>

#include "platform/core/errors.h"

namespace lvx::tool {

// A break only sets gap, and the space is written before the next ordinary character. Leading and
// trailing breaks therefore vanish: "\na\r\n\nb\n" becomes "a b".
std::string OneLine(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  bool gap = false;
  for (char c : text) {
    if (c == '\r' || c == '\n') {
      gap = true;
      continue;
    }
    if (gap && !out.empty()) out += ' ';
    gap = false;
    out += c;
  }
  return out;
}

// An empty file or absent offset drops its part; offset 0 is still printed. Only message is
// folded, not file.
std::string ErrorLine(const std::string& file, const std::string& message, std::optional<int64_t> offset) {
  std::string line = "lvx: ";
  if (!file.empty()) line += file + ": ";
  if (offset) line += "offset " + std::to_string(*offset) + ": ";
  return line + OneLine(message);
}

namespace {

// The message with the library's detail (which file, where and why) after it.
std::string WithDetail(const Exception& e) {
  return e.Detail().empty() ? std::string(e.what()) : std::string(e.what()) + " (" + e.Detail() + ")";
}

}  // namespace

// error must not be null, as rethrow_exception requires. The first matching handler wins, so
// specific types have to stay above std::exception.
TFailure DescribeFailure(std::exception_ptr error, const std::string& file) {
  try {
    std::rethrow_exception(error);
  } catch (const TToolError& e) {
    return {e.Code(), ErrorLine(e.File().empty() ? file : e.File(), e.what(), e.Offset())};
  } catch (const EFileNotFound& e) {
    // No file is passed for the open and create errors, because the detail already names it.
    return {ExitIo, ErrorLine("", WithDetail(e))};
  } catch (const EFOpenError& e) {
    return {ExitIo, ErrorLine("", WithDetail(e))};
  } catch (const EFCreateError& e) {
    return {ExitIo, ErrorLine("", WithDetail(e))};
  } catch (const EWriteError& e) {
    return {ExitIo, ErrorLine(file, WithDetail(e))};
  } catch (const EBrokenFile& e) {
    return {ExitInvalid, ErrorLine(file, WithDetail(e))};
  } catch (const EUnknownFormat& e) {
    return {ExitInvalid, ErrorLine(file, WithDetail(e))};
  } catch (const EReadError& e) {
    // The library's readers raise this for data that ends too early.
    return {ExitInvalid, ErrorLine(file, WithDetail(e))};
  } catch (const EDecodeBudget& e) {
    return {ExitInvalid, ErrorLine(file, WithDetail(e))};
  } catch (const std::filesystem::filesystem_error& e) {
    return {ExitIo, ErrorLine(e.path1().string(), e.code().message())};
  } catch (const std::bad_alloc&) {
    return {ExitFailed, ErrorLine(file, "out of memory")};
  } catch (const std::exception& e) {
    return {ExitFailed, ErrorLine(file, e.what())};
  } catch (...) {
    return {ExitFailed, ErrorLine(file, "unknown failure")};
  }
}

}  // namespace lvx::tool
