#pragma once
// Exit codes of lvx and the one error it reports when a command fails.
//
// Every failure ends in exactly one line on standard error naming the file
// and, where it applies, the byte offset:
//   lvx: FILE: offset N: message
// All functions here are pure; any thread.

#include <cstdint>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

namespace lvx::tool {

enum TExitCode : int {
  ExitOk = 0,
  ExitInvalid = 1,  // the input is broken or invalid: a file, a description, a timeline
  ExitUsage = 2,    // the command line is wrong
  ExitIo = 3,       // a file could not be read or written
  ExitFailed = 4,   // the command could not do its work (no display, nothing recorded)
};

// A failure of a command, carrying its exit code and where it happened.
class TToolError : public std::runtime_error {
 public:
  TToolError(TExitCode code, std::string file, std::string message, std::optional<int64_t> offset = std::nullopt)
      : std::runtime_error(message), FCode(code), FFile(std::move(file)), FOffset(offset) {}
  TExitCode Code() const { return FCode; }
  const std::string& File() const { return FFile; }
  std::optional<int64_t> Offset() const { return FOffset; }

 private:
  TExitCode FCode;
  std::string FFile;
  std::optional<int64_t> FOffset;
};

// "lvx: FILE: offset N: message" with line breaks in message folded into
// spaces, so the report stays one line.
std::string ErrorLine(const std::string& file, const std::string& message,
                      std::optional<int64_t> offset = std::nullopt);

// Turns any exception of the library, the standard library or the tool into
// its exit code and error line. file names what was being worked on when the
// exception does not say.
struct TFailure {
  TExitCode Code = ExitFailed;
  std::string Line;
};
TFailure DescribeFailure(std::exception_ptr error, const std::string& file);

// One line of text: CR and LF become spaces, runs of them one space.
std::string OneLine(const std::string& text);

}  // namespace lvx::tool
