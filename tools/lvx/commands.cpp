// info, validate, build, extract and cursor.

#include "tools/lvx/commands.h"

#include <cmath>
#include <filesystem>

#include "platform/graphics/graphics.h"
#include "platform/window/cursor_file_p.h"
#include "platform/window/window_p.h"
#include "tools/lvx/builder.h"
#include "tools/lvx/commands_p.h"
#include "tools/lvx/extract.h"
#include "tools/lvx/files.h"
#include "tools/lvx/report.h"
#include "tools/lvx/tool_error.h"
#include "tools/lvx/info_report.h"

namespace lvx::tool {

// The numbers are plain text: changing an exit constant does not change them, so both must be
// edited together.
const char* ExitCodesText() {
  return "Exit codes:\n"
         "  0  success\n"
         "  1  the input is broken or invalid (a file, a description, a timeline)\n"
         "  2  the command line is wrong\n"
         "  3  a file could not be read or written\n"
         "  4  the command could not do its work (no display, nothing shown)\n";
}

// Runs a command's body and turns whatever it throws into one line on Err and an exit code, so the
// body can simply throw. The JSON handler must stand before the general one to be reached. An
// error with an offset is located by that offset; one without gets its Where() put before the
// message.
int Guarded(TCommandIo& io, const std::string& file, const std::function<int()>& body) {
  try {
    return body();
  } catch (const TJsonInputError& e) {
    const std::string where = e.Offset() ? std::string() : e.Where() + ": ";
    io.Err << ErrorLine(file, where + e.what(), e.Offset()) << "\n";
    return ExitInvalid;
  } catch (...) {
    const TFailure f = DescribeFailure(std::current_exception(), file);
    io.Err << f.Line << "\n";
    return f.Code;
  }
}

TTimeline LoadTimeline(const std::string& file) {
  // Read outside the try, so a file that cannot be read keeps its own error.
  const std::vector<uint8_t> bytes = ReadWholeFile(file);
  try {
    return ParseTimelineText(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  } catch (const TJsonInputError& e) {
    // Rethrown with the timeline's own name, since an enclosing Guarded may have been given
    // another file.
    throw TToolError(ExitInvalid, file, e.Offset() ? std::string(e.what()) : e.Where() + ": " + e.what(), e.Offset());
  }
}

void PreferHeadless() { SelectDisplay(TDisplayKind::Headless); }

namespace {

// Notes go to Err, which leaves Out for the command's result; OneLine keeps each note on a single
// line.
void PrintNotes(TCommandIo& io, const std::string& file, const std::vector<std::string>& notes) {
  for (const std::string& n : notes) io.Err << "lvx: " << file << ": note: " << OneLine(n) << "\n";
}

std::string Plural(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Gives the exit code for a walk and prints only the first error. With strict, the first problem
// of any kind counts when there is no error. One error and two warnings add " (1 error, 2 warnings
// in all)" to the message; a single problem adds nothing.
int ReportWalk(const std::string& file, const TWalkResult& walk, bool strict, TCommandIo& io) {
  const TProblem* first = walk.FirstError();
  if (!first && strict && !walk.Problems.empty()) first = &walk.Problems.front();
  if (!first) return ExitOk;
  const int errors = walk.ErrorCount(), warnings = walk.WarningCount();
  std::string more;
  if (errors + warnings > 1)
    more = " (" + Plural(static_cast<size_t>(errors), "error", "errors") + ", " +
           Plural(static_cast<size_t>(warnings), "warning", "warnings") + " in all)";
  io.Err << ErrorLine(file, first->Message + more, first->Offset) << "\n";
  return ExitInvalid;
}

}  // namespace

int RunInfo(const std::string& file, bool json, TCommandIo& io) {
  return Guarded(io, file, [&] {
    TGraphicsStartup graphics;
    const std::vector<uint8_t> data = ReadWholeFile(file);
    // A broken file still yields a walk, so the report is printed first and the problem decides
    // only the exit code. Warnings alone leave it at success, as strict is false below.
    const TWalkResult walk = WalkFile(data);
    if (json)
      PrintInfoJson(file, walk, data, io.Out);
    else
      PrintInfoText(file, walk, data, io.Out);
    return ReportWalk(file, walk, false, io);
  });
}

int RunValidate(const std::string& file, bool json, bool strict, TCommandIo& io) {
  return Guarded(io, file, [&] {
    TGraphicsStartup graphics;
    TWalkOptions options;
    // The info commands walk with default options; the font check is asked for here.
    options.CheckFonts = true;
    const TWalkResult walk = WalkFile(ReadWholeFile(file), options);
    // This must agree with the condition in ReportWalk, or the printed verdict and the exit code
    // would contradict each other.
    const bool broken = walk.ErrorCount() > 0 || (strict && !walk.Problems.empty());
    if (json) {
      TJson j = ValidateJson(file, walk);
      // ValidateJson is not told about strict, so its verdict is replaced by the one that takes it
      // into account.
      j["valid"] = !broken;
      io.Out << PrettyJson(j);
    } else {
      PrintProblems(file, walk, io.Out);
      io.Out << file << ": " << (broken ? "broken " : "valid ") << KindTitle(walk.Kind) << " ("
             << Plural(static_cast<size_t>(walk.ErrorCount()), "error", "errors") << ", "
             << Plural(static_cast<size_t>(walk.WarningCount()), "warning", "warnings") << ")\n";
    }
    return ReportWalk(file, walk, strict, io);
  });
}

int RunBuild(const std::string& description, const std::string& output, TCommandIo& io) {
  return Guarded(io, description, [&] {
    // Building never shows a window, so the headless display is chosen, and before anything could
    // need one.
    PreferHeadless();
    TGraphicsStartup graphics;
    const std::vector<uint8_t> text = ReadWholeFile(description);
    const TDescription d =
        ParseDescriptionText(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
    const std::string base = std::filesystem::path(description).parent_path().string();
    // Pictures are found relative to the description, not the working folder: "demo/a.json" gives
    // "demo", while a bare "a.json" has an empty parent and becomes ".".
    TFolderPictures pictures(base.empty() ? "." : base, description);
    TBuildNotes notes;
    std::vector<uint8_t> bytes;
    try {
      bytes = BuildFile(d, pictures, notes);
    } catch (const TToolError& e) {
      // Errors that name no file, such as those of a cursor frame, are given the description's
      // name; others keep theirs.
      throw TToolError(e.Code(), e.File().empty() ? description : e.File(), e.what(), e.Offset());
    }
    PrintNotes(io, description, notes);
    // Nothing is written until the whole build has succeeded, so a failed build leaves an existing
    // output as it was.
    WriteWholeFile(output, bytes);
    // The kind is detected from the finished bytes, not taken from the description.
    io.Out << output << ": " << KindTitle(DetectKind(bytes).Kind) << ", " << bytes.size() << " bytes\n";
    return ExitOk;
  });
}

int RunExtract(const std::string& file, const std::string& folder, bool overwrite, TCommandIo& io) {
  return Guarded(io, file, [&] {
    PreferHeadless();
    TGraphicsStartup graphics;
    const TExtracted x = ExtractFile(ReadWholeFile(file), file);
    // Files are written before the notes are printed, so a failed write reports only its error.
    WriteExtracted(x, folder, overwrite);
    PrintNotes(io, file, x.Notes);
    io.Out << (std::filesystem::path(folder) / "description.json").string() << ": "
           << Plural(x.Pictures.size(), "picture", "pictures") << " beside it\n";
    return ExitOk;
  });
}

int RunCursor(const TCursorArgs& a, TCommandIo& io) {
  return Guarded(io, a.Output, [&] {
    TGraphicsStartup graphics;
    if (a.Pictures.empty()) throw TToolError(ExitUsage, "", "give at least one picture");
    if (a.Fps && a.Jiffies) throw TToolError(ExitUsage, "", "give --fps or --jiffies, not both");
    // Written as a negated range so that NaN, for which every comparison is false, is refused too.
    if (a.Fps && !(*a.Fps > 0 && *a.Fps <= 60)) throw TToolError(ExitUsage, "", "--fps must lie in (0, 60]");
    if (a.Jiffies && *a.Jiffies < 1) throw TToolError(ExitUsage, "", "--jiffies must be at least 1");
    const std::string ext = std::filesystem::path(a.Output).extension().string();
    // The output's extension alone decides the format: ".cur" and ".CUR" give a static cursor, any
    // other or none an animated one.
    const bool animated = ext != ".cur" && ext != ".CUR";
    if (animated && a.Pictures.size() > kCursorMaxFrames)
      throw TToolError(ExitUsage, "",
                       "an animated cursor holds at most " + std::to_string(kCursorMaxFrames) + " frames");
    std::vector<TCursorFrame> frames;
    for (const std::string& path : a.Pictures) {
      TCursorFrame f;
      try {
        // The error names the picture's file once, as the file it is about.
        f = DecodeCursorFrame(ReadWholeFile(path), "");
      } catch (const TToolError& e) {
        // Guarded was given the output's name, so the error is rebuilt with the path of the
        // picture at fault.
        throw TToolError(e.Code(), path, e.what());
      }
      // Tested for every picture, since sizes may differ. The far edge is outside: a width of 16
      // allows 0 to 15.
      if (a.HotX >= f.width || a.HotY >= f.height || a.HotX < 0 || a.HotY < 0)
        throw TToolError(ExitInvalid, path,
                         "the hotspot " + std::to_string(a.HotX) + "," + std::to_string(a.HotY) + " lies outside its " +
                             std::to_string(f.width) + " x " + std::to_string(f.height) + " picture");
      f.hotX = a.HotX;
      f.hotY = a.HotY;
      frames.push_back(std::move(f));
    }
    // A jiffy is 1/60 s, so a rate becomes a rounded whole count: 24 fps is 60 / 24 = 2.5, rounded
    // to 3, which plays at 20 fps. With neither option, 6 jiffies give 10 frames a second.
    const uint32_t jiffies = a.Jiffies ? *a.Jiffies
                             : a.Fps   ? static_cast<uint32_t>(std::max(1.0, std::round(60.0 / *a.Fps)))
                                       : 6;
    const TCurEncoding encoding = a.Png ? TCurEncoding::Png : TCurEncoding::Bmp32;
    TMemoryStream out;
    try {
      if (animated) {
        TAniWriteOptions options;
        options.encoding = encoding;
        WriteAniFile(frames, a.HotX, a.HotY, jiffies, out, options);
      } else {
        WriteCurFile(frames, out, encoding);
      }
    } catch (const Exception& e) {
      throw TToolError(ExitInvalid, a.Output, std::string("the cursor cannot be written: ") + e.what());
    }
    // Bytes() is used rather than TakeBytes() because the size is still read from the stream for
    // the message below.
    WriteWholeFile(a.Output, out.Bytes());
    if (animated)
      io.Out << a.Output << ": animated cursor, " << Plural(frames.size(), "frame", "frames") << " of " << jiffies
             << " jiffies (1/60 s), " << out.Size() << " bytes\n";
    else
      io.Out << a.Output << ": cursor, " << Plural(frames.size(), "entry", "entries") << ", " << out.Size()
             << " bytes\n";
    return ExitOk;
  });
}

int RunCursorInfo(const std::string& file, bool json, TCommandIo& io) {
  return Guarded(io, file, [&] {
    TGraphicsStartup graphics;
    const std::vector<uint8_t> data = ReadWholeFile(file);
    const TFileKind kind = DetectKind(data).Kind;
    // The kind is checked before the walk, so any other file is refused without a report; beyond
    // that this works like RunInfo.
    if (kind != TFileKind::AnimatedCursor && kind != TFileKind::StaticCursor)
      throw TToolError(ExitInvalid, file, std::string("not a cursor (") + KindTitle(kind) + ")", 0);
    const TWalkResult walk = WalkFile(data);
    if (json)
      PrintInfoJson(file, walk, data, io.Out);
    else
      PrintInfoText(file, walk, data, io.Out);
    return ReportWalk(file, walk, false, io);
  });
}

}  // namespace lvx::tool
