#include "tools/lvx/report.h"

#include <iomanip>
#include <sstream>

namespace lvx::tool {

namespace {

std::string YesNo(const TJson& v) { return v.is_boolean() && v.get<bool>() ? "yes" : "no"; }

std::string Num(const TJson& v) {
  if (v.is_number_float()) {
    std::ostringstream s;
    s << v.get<double>();
    return s.str();
  }
  return v.dump();
}

// A JSON string as a quoted string (escapes kept), anything else as it dumps.
std::string Quoted(const TJson& v) { return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

std::string Box(const TJson& box) {
  if (!box.is_array() || box.size() != 4) return "?";
  return Num(box[0]) + "," + Num(box[1]) + " " + Num(box[2]) + "x" + Num(box[3]);
}

std::string At(const TJson& j) { return j.contains("offset") ? " at offset " + Num(j["offset"]) : ""; }

// "PNG 24 x 24 (96 dpi), 1234 bytes at offset 16" or "... does not decode".
std::string PictureLine(const TJson& p) {
  std::string s = p.value("format", std::string("?"));
  if (p.value("decodes", false)) {
    s += " " + Num(p["width"]) + " x " + Num(p["height"]);
    if (p.contains("resolution")) {
      const TJson& r = p["resolution"];
      s += " (" + Num(r[0]) + (r[0] == r[1] ? "" : " x " + Num(r[1])) + " dpi)";
    }
  } else {
    s += ", does not decode";
  }
  return s + ", " + Num(p.value("length", TJson(0))) + " bytes" + At(p);
}

void PrintPictures(const TJson& pictures, std::ostream& out, const std::string& indent) {
  if (!pictures.is_array()) return;
  for (size_t i = 0; i < pictures.size(); ++i) out << indent << "[" << i << "] " << PictureLine(pictures[i]) << "\n";
}

std::string Style(const TJson& style) {
  if (!style.is_number_integer()) return "?";
  const int32_t bits = style.get<int32_t>();
  if (bits == 0) return "regular";
  std::string s;
  for (int32_t bit = 1; bit <= 8; bit <<= 1)
    if (bits & bit) s += std::string(s.empty() ? "" : "+") + FontStyleBitName(bit);
  if (bits & ~15) {
    std::ostringstream other;
    other << "0x" << std::hex << (bits & ~15);
    s += (s.empty() ? "" : "+") + other.str();
  }
  return s;
}

std::string Name(const TJson& v) { return v.is_string() ? v.get<std::string>() : Num(v); }

void Row(std::ostream& out, const char* label, const std::string& text) {
  out << std::left << std::setw(13) << label << text << "\n";
}

void PrintFull(const TJson& j, std::ostream& out) {
  if (j.contains("background")) Row(out, "background", PictureLine(j["background"]));
  if (j.contains("window")) {
    const TJson& w = j["window"];
    Row(out, "window",
        "caption " + Quoted(w["caption"]) + ", taskbar button " + YesNo(w["showTaskbarButton"]) + ", topmost " +
            YesNo(w["topMost"]) + At(w));
    Row(out, "",
        "fade speed " + Num(w["fadeSpeed"]) + ", timer interval " + Num(w["timerInterval"]) + " ms, closing allowed " +
            YesNo(w["closingAllow"]) + (w.value("closingAllowStored", true) ? "" : " (field absent)"));
  }
  if (j.contains("bar") && j["bar"].contains("sections")) {
    const TJson& b = j["bar"];
    Row(out, "bar",
        std::string(b["visible"].get<bool>() ? "visible" : "hidden") + ", border " +
            (b["borderVisible"].get<bool>() ? "visible" : "hidden") + ", box " + Box(b["box"]) + ", colour " +
            Name(b["color"]) + ", border " + Name(b["borderColor"]) + ", " +
            (b["drawOnTime"].get<bool>() ? "fills on time" : "fills by percent") + ", " + Num(b["sections"]) +
            " sections" + At(b));
  }
  if (j.contains("texts")) {
    const TJson& t = j["texts"];
    Row(out, "texts", std::to_string(t["items"].size()) + " items, section" + At(t));
    for (size_t i = 0; i < t["items"].size(); ++i) {
      const TJson& it = t["items"][i];
      if (!it.contains("hint")) continue;
      out << "  [" << i << "] " << Quoted(it["text"]) << ", " << (it["visible"].get<bool>() ? "visible" : "hidden")
          << (it["shadow"].get<bool>() ? ", shadow " + Name(it["shadowColor"]) : std::string(", no shadow")) << ", box "
          << Box(it["box"]) << ", colour " << Name(it["color"]) << "\n"
          << "      font " << Quoted(it["font"]) << " " << Num(it["size"]) << " pt " << Style(it["style"]) << ", "
          << Name(it["alignH"]) << "/" << Name(it["alignV"]) << ", " << Name(it["hint"]) << At(it) << "\n";
    }
  }
  if (j.contains("icons")) {
    const TJson& ic = j["icons"];
    Row(out, "icons",
        std::to_string(ic["pictures"].size()) + " pictures, " + (ic["visible"].get<bool>() ? "visible" : "hidden") +
            ", animation " + Name(ic["animation"]) + ", full paint at " + Num(ic["fullPaintPercent"]) + " %, left " +
            Num(ic["left"]) + ", top " + Num(ic["top"]) + ", space " + Num(ic["space"]) + ", step " + Num(ic["step"]) +
            ", section" + At(ic));
    if (ic.contains("block")) Row(out, "", "icon block of " + Num(ic["block"]["length"]) + " bytes" + At(ic["block"]));
    PrintPictures(ic["pictures"], out, "  ");
  }
  if (j.contains("animations")) {
    const TJson& a = j["animations"];
    Row(out, "animations", std::to_string(a["items"].size()) + ", section" + At(a));
    for (size_t i = 0; i < a["items"].size(); ++i) {
      const TJson& it = a["items"][i];
      out << "  [" << i << "] ";
      if (!it.contains("delayBetweenImages")) {
        out << (it.value("broken", false) ? "broken" : "empty") << ", " << Num(it["length"]) << " bytes" << At(it)
            << "\n";
        continue;
      }
      out << it["frames"].size() << " frames at " << Num(it["left"]) << "," << Num(it["top"]) << ", delays "
          << Num(it["delayBetweenImages"]) << " / " << Num(it["delayBetweenPassage"]) << ", "
          << (it["visible"].get<bool>() ? "visible" : "hidden") << ", stored frame index " << Num(it["frameIndex"])
          << ", " << Num(it["length"]) << " bytes" << At(it) << "\n";
      PrintPictures(it["frames"], out, "      ");
    }
  }
  if (j.contains("end")) Row(out, "end tag", "at offset " + Num(j["end"]["offset"]));
}

void PrintAnimation(const TJson& j, std::ostream& out) {
  if (!j.contains("left")) return;
  Row(out, "position", Num(j["left"]) + "," + Num(j["top"]));
  Row(out, "delays",
      Num(j["delayBetweenImages"]) + " composed frames per picture, " + Num(j["delayBetweenPassage"]) +
          " more on the last");
  Row(out, "visible", YesNo(j["visible"]) + (j.value("visibleStored", true) ? "" : " (field absent)"));
  Row(out, "frame index", Num(j["frameIndex"]) + " (stored; readers start at 0)");
  if (!j.contains("frames")) return;
  Row(out, "frames",
      std::to_string(j["frames"].size()) +
          (j.contains("framesBlock") ? ", block of " + Num(j["framesBlock"]["length"]) + " bytes" + At(j["framesBlock"])
                                     : std::string()));
  PrintPictures(j["frames"], out, "  ");
}

std::string EntryLine(const TJson& e) {
  std::string s = Num(e["width"]) + " x " + Num(e["height"]) + " " + e.value("format", std::string("?"));
  if (e.contains("bitCount")) s += " " + Num(e["bitCount"]) + "-bit";
  if (e.contains("hotspot")) s += ", hotspot " + Num(e["hotspot"][0]) + "," + Num(e["hotspot"][1]);
  return s + ", " + Num(e["length"]) + " bytes" + At(e);
}

void PrintCursor(const TJson& j, std::ostream& out) {
  if (!j.contains("entries")) return;
  Row(out, "directory",
      j.value("type", std::string("?")) + ", " + std::to_string(j["entries"].size()) +
          (j["entries"].size() == 1 ? " entry" : " entries"));
  for (size_t i = 0; i < j["entries"].size(); ++i) out << "  [" << i << "] " << EntryLine(j["entries"][i]) << "\n";
}

void PrintAni(const TJson& j, std::ostream& out) {
  if (j.contains("title")) Row(out, "title", Quoted(j["title"]));
  if (j.contains("author")) Row(out, "author", Quoted(j["author"]));
  if (j.contains("header")) {
    const TJson& h = j["header"];
    Row(out, "header",
        Num(h["frames"]) + " frames, " + Num(h["steps"]) + " steps, " + Num(h["jiffies"]) +
            " jiffies (1/60 s) per step, flags " + Num(h["flags"]) + At(h));
  }
  if (j.contains("frames")) {
    Row(out, "frames", std::to_string(j["frames"].size()));
    for (size_t i = 0; i < j["frames"].size(); ++i) {
      const TJson& f = j["frames"][i];
      out << "  [" << i << "] ";
      if (!f.contains("entries")) {
        out << "broken" << At(f) << "\n";
      } else if (f["entries"].size() == 1) {
        out << EntryLine(f["entries"][0]) << "\n";
      } else {
        out << f.value("type", std::string("?")) << " of " << f["entries"].size() << " entries" << At(f) << "\n";
        for (size_t k = 0; k < f["entries"].size(); ++k)
          out << "      [" << k << "] " << EntryLine(f["entries"][k]) << "\n";
      }
    }
  }
  if (j.contains("steps")) {
    std::string s;
    uint64_t total = 0;
    for (const TJson& st : j["steps"]) {
      s += (s.empty() ? "" : " ") + Num(st["frame"]) + ":" + Num(st["jiffies"]);
      total += st["jiffies"].get<uint64_t>();
    }
    std::ostringstream seconds;
    seconds << std::fixed << std::setprecision(2) << static_cast<double>(total) / 60.0;
    Row(out, "steps", s + " (frame:jiffies; one loop " + seconds.str() + " s)");
  }
}

TJson ProblemsJson(const TWalkResult& walk) {
  TJson list = TJson::array();
  for (const TProblem& p : walk.Problems)
    list.push_back({{"offset", p.Offset},
                    {"severity", p.Severity == TSeverity::Error ? "error" : "warning"},
                    {"message", p.Message}});
  return list;
}

}  // namespace

void PrintInfoText(const std::string& file, const TWalkResult& walk, std::ostream& out) {
  out << file << ": " << KindTitle(walk.Kind) << ", " << walk.Size << " bytes\n";
  const TJson& j = walk.Info;
  switch (walk.Kind) {
    case TFileKind::FullSplash:
      PrintFull(j, out);
      break;
    case TFileKind::IconSet:
      if (j.contains("pictures")) {
        Row(out, "pictures", std::to_string(j["pictures"].size()));
        PrintPictures(j["pictures"], out, "  ");
      }
      break;
    case TFileKind::Animation:
      PrintAnimation(j, out);
      break;
    case TFileKind::AnimatedCursor:
      PrintAni(j, out);
      break;
    case TFileKind::StaticCursor:
      PrintCursor(j, out);
      break;
    case TFileKind::Unknown:
      break;
  }
  if (!walk.Problems.empty()) {
    out << "problems     " << walk.ErrorCount() << " errors, " << walk.WarningCount() << " warnings\n";
    for (const TProblem& p : walk.Problems)
      out << "  offset " << p.Offset << ": " << (p.Severity == TSeverity::Error ? "error: " : "warning: ") << p.Message
          << "\n";
  }
}

TJson InfoJson(const std::string& file, const TWalkResult& walk) {
  return {{"file", file},      {"kind", KindName(walk.Kind)}, {"title", KindTitle(walk.Kind)},
          {"size", walk.Size}, {"info", walk.Info},           {"problems", ProblemsJson(walk)}};
}

void PrintProblems(const std::string& file, const TWalkResult& walk, std::ostream& out) {
  for (const TProblem& p : walk.Problems)
    out << file << ": offset " << p.Offset << ": " << (p.Severity == TSeverity::Error ? "error: " : "warning: ")
        << p.Message << "\n";
}

TJson ValidateJson(const std::string& file, const TWalkResult& walk) {
  return {{"file", file},
          {"kind", KindName(walk.Kind)},
          {"valid", walk.ErrorCount() == 0},
          {"errors", walk.ErrorCount()},
          {"warnings", walk.WarningCount()},
          {"problems", ProblemsJson(walk)}};
}

}  // namespace lvx::tool
