// lvx: the command line of the authoring tool. The work is done by the
// command functions of commands.h; this file only parses arguments.

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <iostream>
#include <sstream>

#include "platform/core/msgbox.h"
#include "platform/core/text.h"
#include "tools/lvx/commands.h"
#include "tools/lvx/formats.h"
#include "tools/lvx/tool_error.h"

#ifndef LVX_VERSION
// Used when the build sets no version. It has to be a string literal, because it is joined to its
// neighbours by literal concatenation.
#define LVX_VERSION "0.0.0"
#endif

using namespace lvx::tool;

namespace {

// "X,Y" into two numbers; CLI11 calls it for --hotspot.
std::string ParseHotspot(const std::string& text, int32_t& x, int32_t& y) {
  // Returns an empty string on success, otherwise the reason; x and y may already be changed when
  // it fails. "12,7" gives 12 and 7, and reading the 7 runs into the end of the text, which sets
  // eof. "12,7px" stops at the p, so eof is not set and the text is refused, as is a trailing
  // blank. A number too large for 32 bits makes the extraction fail.
  std::istringstream in(text);
  char comma = 0;
  if (!(in >> x >> comma >> y) || comma != ',' || !in.eof() || x < 0 || y < 0)
    return "expected X,Y (two whole numbers, not negative)";
  return {};
}

}  // namespace

// Declares the subcommands with their options bound to local variables, parses once, then hands
// the filled values to the one command that was named. The locals are bound by reference, so they
// must stay alive until parsing is over.
int main(int argc, char** argv) {
  // An embedded reader that meets a wrong tag shows a message box: here it
  // becomes one line on standard error and never waits for anyone.
  lvx::SetMessageBoxHandler([](const lvx::TMessageBoxRequest& r) {
    std::cerr << "lvx: " << OneLine(lvx::Utf16ToUtf8(r.Caption) + ": " + lvx::Utf16ToUtf8(r.Text)) << "\n";
    // Answers as if OK had been pressed, so the caller carries on at once.
    return lvx::IDOK;
  });

  // Named here, not by argv[0], so the help (and the man page made from it)
  // shows "lvx" whatever path started the program.
  CLI::App app{"lvx " LVX_VERSION ": inspect, check, build, take apart, record and preview Lumivex splash files", "lvx"};
  app.footer(std::string("\n") + ExitCodesText() +
             "\nSee the manual (docs/lvx.md, installed as share/doc/lumivex/lvx.md) for the description and\n"
             "timeline formats.");
  // Exactly one subcommand per run. This is what lets several of them share variables such as
  // file, json and duration without overwriting each other.
  app.require_subcommand(1);
  app.set_version_flag("--version", "lvx " LVX_VERSION);

  std::string file, output, folder, timeline, frames, still, backdrop;
  bool json = false, strict = false, force = false, quiet = false;

  CLI::App* info = app.add_subcommand("info", "Summarise a splash file, icon set, animation or cursor");
  info->add_option("FILE", file, "the file")->required();
  info->add_flag("--json", json, "print JSON instead of text");

  CLI::App* validate = app.add_subcommand("validate", "Check a file strictly and list every problem with its offset");
  validate->add_option("FILE", file, "the file")->required();
  validate->add_flag("--json", json, "print JSON instead of text");
  validate->add_flag("--strict", strict, "fail on warnings too");

  CLI::App* build = app.add_subcommand("build", "Build a file from a JSON description and its pictures");
  build->add_option("DESCRIPTION", file, "the description (pictures are found relative to it)")->required();
  build->add_option("-o,--output", output, "the file to write")->required();

  CLI::App* extract = app.add_subcommand("extract", "Take a file apart into description.json and PNG pictures");
  extract->add_option("FILE", file, "the file")->required();
  extract->add_option("-o,--output", folder, "the folder to write into")->required();
  extract->add_flag("-f,--force", force, "replace an existing description.json");

  TCursorArgs cursorArgs;
  std::string hotspot, cursorInfo;
  double fps = 0;
  uint32_t jiffies = 0;
  CLI::App* cursor =
      app.add_subcommand("cursor", "Make an animated cursor (.ani) or a cursor (.cur) from PNG pictures");
  // Neither the pictures nor the output is marked required, since --info replaces both; the check
  // after parsing asks for them when --info is absent.
  CLI::Option* pictures = cursor->add_option("PNG", cursorArgs.Pictures, "the pictures, one per frame");
  CLI::Option* out = cursor->add_option("-o,--output", cursorArgs.Output, "OUT.ani, or OUT.cur for a static cursor");
  CLI::Option* hot = cursor->add_option("--hotspot", hotspot, "the hotspot X,Y (default 0,0)");
  CLI::Option* fpsOption = cursor->add_option("--fps", fps, "frames per second (default 10)");
  CLI::Option* jiffiesOption = cursor->add_option("--jiffies", jiffies, "frame time in 1/60 s");
  CLI::Option* png = cursor->add_flag("--png", cursorArgs.Png, "store PNG entries instead of 32-bit bitmaps");
  CLI::Option* infoOption = cursor->add_option("--info", cursorInfo, "summarise a cursor file instead");
  cursor->add_flag("--json", json, "with --info: print JSON");
  // Both options set the frame time, so only one may be given: 10 frames per second is the same as
  // 6 jiffies.
  fpsOption->excludes(jiffiesOption);
  // --json is left out of this list because it belongs with --info.
  for (CLI::Option* o : {pictures, out, hot, fpsOption, jiffiesOption, png}) infoOption->excludes(o);

  TRenderArgs renderArgs;
  int64_t duration = 0;
  CLI::App* render = app.add_subcommand("render", "Record a splash through a timeline on the headless display");
  render->add_option("FILE", renderArgs.File, "the full splash file")->required();
  render->add_option("-o,--output", renderArgs.Output, "the animated PNG to write");
  render->add_option("--frames", renderArgs.Frames, "a folder for numbered PNG frames and frames.json");
  render->add_option("--still", renderArgs.Still, "a PNG of the last frame at full opacity");
  render->add_option("--timeline", renderArgs.Timeline, "the timeline (JSON) of host actions");
  // The option object is kept so that the code after parsing can tell a given --duration from the
  // initial 0.
  CLI::Option* renderDuration =
      render->add_option("--duration", duration, "ask the splash to close after MS milliseconds");
  render->add_option("--backdrop", backdrop, "RRGGBB behind the splash in the animated PNG (default 202830)");
  render->add_flag("-q,--quiet", quiet, "no progress bar");

  TPlayArgs playArgs;
  CLI::App* play = app.add_subcommand("play", "Show a splash on the X11 display through a timeline");
  play->add_option("FILE", playArgs.File, "the full splash file")->required();
  play->add_option("--timeline", playArgs.Timeline, "the timeline (JSON) of host actions");
  CLI::Option* playDuration = play->add_option("--duration", duration, "ask the splash to close after MS milliseconds");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help and --version also arrive as exceptions, with exit code 0; app.exit prints their text
    // and returns 0. Real parse errors go on to the single error line below and share ExitUsage
    // instead of the parser's own codes.
    if (e.get_exit_code() == 0) return app.exit(e);
    std::cerr << ErrorLine("", std::string(e.what()) + " (see lvx --help)") << "\n";
    return ExitUsage;
  }

  TCommandIo io{std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1};
  // For the rules the parser does not check itself; it reports in the same form and with the same
  // exit code as a parse error.
  auto usage = [&](const std::string& message) {
    std::cerr << ErrorLine("", message + " (see lvx --help)") << "\n";
    return static_cast<int>(ExitUsage);
  };

  if (info->parsed()) return RunInfo(file, json, io);
  if (validate->parsed()) return RunValidate(file, json, strict, io);
  if (build->parsed()) return RunBuild(file, output, io);
  if (extract->parsed()) return RunExtract(file, folder, force, io);
  if (cursor->parsed()) {
    // Comes before the test for pictures and output, which are necessarily empty with --info and
    // would be refused there.
    if (!infoOption->empty()) return RunCursorInfo(cursorInfo, json, io);
    if (cursorArgs.Pictures.empty() || cursorArgs.Output.empty())
      return usage("cursor needs PNG pictures and -o OUT, or --info FILE");
    // Without a hotspot, HotX and HotY keep the values TCursorArgs starts with.
    if (!hotspot.empty()) {
      const std::string why = ParseHotspot(hotspot, cursorArgs.HotX, cursorArgs.HotY);
      if (!why.empty()) return usage("--hotspot: " + why);
    }
    // Asks whether the option was given, not whether the value is nonzero, so an explicit --fps 0
    // reaches RunCursor as 0 and is not mistaken for a missing option.
    if (!fpsOption->empty()) cursorArgs.Fps = fps;
    if (!jiffiesOption->empty()) cursorArgs.Jiffies = jiffies;
    return RunCursor(cursorArgs, io);
  }
  if (render->parsed()) {
    if (!renderDuration->empty()) renderArgs.Duration = duration;
    renderArgs.Quiet = quiet;
    if (!backdrop.empty()) {
      // The option takes bare digits while ParseArgb wants a leading "#". That parser also reads
      // eight digits with alpha, so the length test is needed to refuse a value like FF202830.
      const std::optional<uint32_t> c = ParseArgb("#" + backdrop);
      if (!c || backdrop.size() != 6) return usage("--backdrop: expected RRGGBB");
      // Keeps the three colour bytes and drops whatever alpha ParseArgb returned: 0xFF202830 would
      // become 0x202830.
      renderArgs.Backdrop = *c & 0xFFFFFF;
    }
    return RunRender(renderArgs, io);
  }
  if (play->parsed()) {
    if (!playDuration->empty()) playArgs.Duration = duration;
    return RunPlay(playArgs, io);
  }
  // Parsing already insists on a subcommand, so this is only a fallback that gives every path a
  // return value; a new subcommand without its own branch above would end here.
  return usage("no command");
}
