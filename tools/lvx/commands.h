#pragma once
// The commands of lvx as functions: each takes its arguments, writes its
// output to out, its one-line error (if any) to err, and returns the exit code
// (tool_error.h). main.cpp parses the command line into these; tests call
// them directly.
//
// Threads: the calling thread, which also becomes the host thread of the
// splashes that render and play start. Every command selects the headless
// display unless it runs on X11 (play); once the window system runs on one,
// commands that need the other fail with ExitFailed.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace lvx::tool {

struct TCommandIo {
  std::ostream& Out;
  std::ostream& Err;
  // Progress bars are drawn on Err only when it is a terminal.
  bool ErrIsTerminal = false;
};

int RunInfo(const std::string& file, bool json, TCommandIo& io);

// strict: warnings fail the check too.
int RunValidate(const std::string& file, bool json, bool strict, TCommandIo& io);

int RunBuild(const std::string& description, const std::string& output, TCommandIo& io);

int RunExtract(const std::string& file, const std::string& folder, bool overwrite, TCommandIo& io);

struct TCursorArgs {
  std::vector<std::string> Pictures;
  std::string Output;  // .ani, or .cur for a static cursor
  int32_t HotX = 0, HotY = 0;
  std::optional<double> Fps;        // frames per second
  std::optional<uint32_t> Jiffies;  // 1/60 s per frame
  bool Png = false;                 // PNG entries instead of 32-bit bitmaps
};
int RunCursor(const TCursorArgs& args, TCommandIo& io);
int RunCursorInfo(const std::string& file, bool json, TCommandIo& io);

struct TRenderArgs {
  std::string File;
  std::string Output;  // animated PNG; may be empty when Frames is given
  std::string Frames;  // folder for numbered PNG frames and frames.json
  std::string Still;   // the last frame at full opacity, as PNG
  std::string Timeline;
  std::optional<int64_t> Duration;  // ms
  uint32_t Backdrop = 0x202830;     // what the animated PNG shows behind the splash
  bool Quiet = false;
};
int RunRender(const TRenderArgs& args, TCommandIo& io);

struct TPlayArgs {
  std::string File;
  std::string Timeline;
  std::optional<int64_t> Duration;
};
int RunPlay(const TPlayArgs& args, TCommandIo& io);

// The exit codes as --help shows them.
const char* ExitCodesText();

}  // namespace lvx::tool
