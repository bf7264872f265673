/*
 * Turns the result of walking a file into a readable report, a JSON document or a list of
 * problems. The walk's info holds single values directly, while long lists are walked again from
 * the file's bytes and written entry by entry. The text printers take list sizes from the first
 * walk, so a heading can state a count before its entries arrive. The JSON printer dumps the info
 * once, finds the marker that stands for each list and streams the entries in its place. Both
 * therefore need the same bytes the walk result was made from.
 */
#include "tools/lvx/report.h"

#include <functional>
#include <iomanip>
#include <sstream>

#include "tools/lvx/description.h"

namespace lvx::tool {

namespace {

// The walk of a broken file stops wherever the data gives out, so any field
// may be missing: every read here goes through these, which show "?" for
// what is not there.
const TJson& G(const TJson& j, const char* key) {
  // Static, so that a reference to it can be returned. As it is null, lookups can be chained:
  // G(G(j, "end"), "offset") gives null when either level is absent. Other results point into j,
  // which must outlive them.
  static const TJson kMissing;
  if (!j.is_object()) return kMissing;
  auto it = j.find(key);
  return it == j.end() ? kMissing : *it;
}

// A missing value counts as false here, while YesNo and Shown keep it apart as "?". Use this one
// only where absent and false may look the same.
bool Flag(const TJson& v) { return v.is_boolean() && v.get<bool>(); }
std::string YesNo(const TJson& v) { return v.is_boolean() ? (v.get<bool>() ? "yes" : "no") : "?"; }
std::string Shown(const TJson& v, const char* yes, const char* no) {
  return v.is_boolean() ? (v.get<bool>() ? yes : no) : "?";
}

// Null becomes "?", and strings come out quoted with their escapes, which is what Quoted relies
// on.
std::string Num(const TJson& v) {
  if (v.is_null()) return "?";
  // The stream's default of six significant digits hides the noise of a float widened to double:
  // 0.10000000149 shows as 0.1, where dump would print the long form.
  if (v.is_number_float()) {
    std::ostringstream s;
    s << v.get<double>();
    return s.str();
  }
  // The replace handler puts a substitute character for invalid UTF-8 from a damaged file; the
  // default handler would throw and end the report.
  return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A JSON string quoted (escapes kept); a name as it is.
std::string Quoted(const TJson& v) { return Num(v); }
std::string Name(const TJson& v) { return v.is_string() ? v.get<std::string>() : Num(v); }
// Anything but an array counts as empty, so loops and index reads guarded by this cannot touch an
// element that is not there.
size_t Count(const TJson& v) { return v.is_array() ? v.size() : 0; }
std::string Plural(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Four numbers as position and size: [10, 20, 300, 40] gives "10,20 300x40". Any other length
// gives "?", tested before the elements are read.
std::string Box(const TJson& box) {
  if (Count(box) != 4) return "?";
  return Num(box[0]) + "," + Num(box[1]) + " " + Num(box[2]) + "x" + Num(box[3]);
}

// The text brings its own leading space and is empty without an offset, so callers append it with
// no separator.
std::string At(const TJson& j) { return G(j, "offset").is_null() ? "" : " at offset " + Num(G(j, "offset")); }

// "PNG 24 x 24 (96 dpi), 1234 bytes at offset 16" or "... does not decode".
std::string PictureLine(const TJson& p) {
  std::string s = Name(G(p, "format"));
  if (Flag(G(p, "decodes"))) {
    s += " " + Num(G(p, "width")) + " x " + Num(G(p, "height"));
    const TJson& r = G(p, "resolution");
    // Equal axes are shown once: [96, 96] gives "(96 dpi)" and [96, 72] gives "(96 x 72 dpi)".
    if (Count(r) == 2) s += " (" + Num(r[0]) + (r[0] == r[1] ? "" : " x " + Num(r[1])) + " dpi)";
  } else {
    s += ", does not decode";
  }
  return s + ", " + Num(G(p, "length")) + " bytes" + At(p);
}

// Hands the entries of one list, walked again from the file's bytes, to
// functions: each entry with its index, and an animation's frames with theirs.
class TEach : public TWalkSink {
 public:
  // Each of these may stay empty; the matching event is then counted but otherwise ignored.
  std::function<void(const TJson&, size_t)> OnEntry, OnFrame;
  std::function<void()> OnDone;
  void Entry(TJson entry) override {
    // Frame numbers start again with each entry, whereas FEntry runs on through the whole list.
    FFrame = 0;
    if (OnEntry) OnEntry(entry, FEntry);
    ++FEntry;
  }
  void Frame(TJson frame) override {
    if (OnFrame) OnFrame(frame, FFrame);
    ++FFrame;
  }
  void EntryDone() override {
    if (OnDone) OnDone();
  }

 private:
  size_t FEntry = 0, FFrame = 0;
};

// What the printers need besides the walk: the bytes to walk the lists again.
struct TSource {
  // Neither member owns its data: the walk result and the bytes must outlive this object and every
  // walk made through it.
  const TWalkResult& Walk;
  std::span<const uint8_t> Data;

  // Uses a fresh sink each time, so indexes start at 0. Frames inside entries are dropped, because
  // only OnEntry is set.
  void Each(const std::string& list, std::function<void(const TJson&, size_t)> each) const {
    TEach sink;
    sink.OnEntry = std::move(each);
    WalkList(Data, list, sink);
  }
  // Taken from the first walk, so it costs no second one and is known before the entries are
  // printed.
  size_t Size(const std::string& list) const { return static_cast<size_t>(Walk.ListSize(list)); }
  // The frame count of a full splash file's animation i, and whether its walk stopped early.
  std::pair<size_t, bool> Animation(size_t i) const {
    if (i >= Walk.AnimationFrames.size()) return {0, false};
    // One 32-bit value packs the frame count with a flag bit. A broken animation with 3 frames,
    // stored as 3 with the flag set, comes out as {3, true}.
    const uint32_t v = Walk.AnimationFrames[i];
    return {v & ~TWalkResult::kBrokenAnimation, (v & TWalkResult::kBrokenAnimation) != 0};
  }
};

void PrintPictures(const TSource& src, const std::string& list, std::ostream& out, const std::string& indent) {
  src.Each(list, [&](const TJson& p, size_t i) { out << indent << "[" << i << "] " << PictureLine(p) << "\n"; });
}

// Joins the names of the set bits with "+". Zero has no bit to name and gets its own word, and a
// value that is no integer gives "?".
std::string Style(const TJson& style) {
  if (!style.is_number_integer()) return "?";
  const int32_t bits = style.get<int32_t>();
  if (bits == 0) return "regular";
  std::string s;
  for (int32_t bit = 1; bit <= 8; bit <<= 1)
    if (bits & bit) s += std::string(s.empty() ? "" : "+") + FontStyleBitName(bit);
  // Bits above the four named ones are kept visible in hex: 17 gives the name of bit 1 followed by
  // "+0x10".
  if (bits & ~15) {
    std::ostringstream other;
    other << "0x" << std::hex << (bits & ~15);
    s += (s.empty() ? "" : "+") + other.str();
  }
  return s;
}

// Labels fill 13 columns so that the texts line up. An empty label makes a continuation row under
// the one before.
void Row(std::ostream& out, const char* label, const std::string& text) {
  out << std::left << std::setw(13) << label << text << "\n";
}

// Prints the sections of a full splash in a fixed order and leaves out those the walk did not
// record. Within a recorded section, a missing field mostly shows as "?" instead.
void PrintFull(const TJson& j, const TSource& src, std::ostream& out) {
  if (j.contains("background")) Row(out, "background", PictureLine(G(j, "background")));
  if (j.contains("window")) {
    const TJson& w = G(j, "window");
    Row(out, "window",
        "caption " + Quoted(G(w, "caption")) + ", taskbar button " + YesNo(G(w, "showTaskbarButton")) + ", topmost " +
            YesNo(G(w, "topMost")) + At(w));
    // The "(field absent)" note needs closingAllowStored to be present and false; if that value is
    // itself missing, nothing is added.
    Row(out, "",
        "fade speed " + Num(G(w, "fadeSpeed")) + ", timer interval " + Num(G(w, "timerInterval")) +
            " ms, closing allowed " + YesNo(G(w, "closingAllow")) +
            (G(w, "closingAllowStored").is_boolean() && !Flag(G(w, "closingAllowStored")) ? " (field absent)" : ""));
  }
  if (j.contains("bar")) {
    const TJson& b = G(j, "bar");
    Row(out, "bar",
        Shown(G(b, "visible"), "visible", "hidden") + ", border " + Shown(G(b, "borderVisible"), "visible", "hidden") +
            ", box " + Box(G(b, "box")) + ", colour " + Name(G(b, "color")) + ", border " + Name(G(b, "borderColor")) +
            ", " + Shown(G(b, "drawOnTime"), "fills on time", "fills by percent") + ", " + Num(G(b, "sections")) +
            " sections" + At(b));
  }
  if (j.contains("texts")) {
    const TJson& t = G(j, "texts");
    Row(out, "texts", Plural(src.Size(kListTexts), "item", "items") + ", section" + At(t));
    src.Each(kListTexts, [&](const TJson& it, size_t i) {
      out << "  [" << i << "] " << Quoted(G(it, "text")) << ", " << Shown(G(it, "visible"), "visible", "hidden")
          << (Flag(G(it, "shadow")) ? ", shadow " + Name(G(it, "shadowColor")) : std::string(", no shadow")) << ", box "
          << Box(G(it, "box")) << ", colour " << Name(G(it, "color")) << "\n"
          << "      font " << Quoted(G(it, "font")) << " " << Num(G(it, "size")) << " pt " << Style(G(it, "style"))
          << ", " << Name(G(it, "alignH")) << "/" << Name(G(it, "alignV")) << ", " << Name(G(it, "hint")) << At(it)
          << "\n";
    });
  }
  if (j.contains("icons")) {
    const TJson& ic = G(j, "icons");
    Row(out, "icons",
        Plural(src.Size(kListIcons), "picture", "pictures") + ", " + Shown(G(ic, "visible"), "visible", "hidden") +
            ", animation " + Name(G(ic, "animation")) + ", full paint at " + Num(G(ic, "fullPaintPercent")) +
            " %, left " + Num(G(ic, "left")) + ", top " + Num(G(ic, "top")) + ", space " + Num(G(ic, "space")) +
            ", step " + Num(G(ic, "step")) + ", section" + At(ic));
    const TJson& block = G(ic, "block");
    if (!block.is_null()) Row(out, "", "icon block of " + Num(G(block, "length")) + " bytes" + At(block));
    PrintPictures(src, kListIcons, out, "  ");
  }
  if (j.contains("animations")) {
    const TJson& a = G(j, "animations");
    Row(out, "animations", std::to_string(src.Size(kListAnimations)) + ", section" + At(a));
    // A single walk serves both callbacks, so each animation's frames are printed right below its
    // own line. TSource::Each would pass on the entries alone.
    TEach each;
    each.OnEntry = [&](const TJson& it, size_t i) {
      // This line is written before the animation's frames are walked, so their count and the
      // broken mark have to come from the first walk.
      const auto [frames, broken] = src.Animation(i);
      out << "  [" << i << "] " << frames << " frames at " << Num(G(it, "left")) << "," << Num(G(it, "top"))
          << ", delays " << Num(G(it, "delayBetweenImages")) << " / " << Num(G(it, "delayBetweenPassage")) << ", "
          << Shown(G(it, "visible"), "visible", "hidden") << ", stored frame index " << Num(G(it, "frameIndex")) << ", "
          << Num(G(it, "length")) << " bytes" << At(it) << (broken ? " (broken)" : "") << "\n";
    };
    each.OnFrame = [&](const TJson& p, size_t k) { out << "      [" << k << "] " << PictureLine(p) << "\n"; };
    WalkList(src.Data, kListAnimations, each);
  }
  if (j.contains("end")) Row(out, "end tag", "at offset " + Num(G(G(j, "end"), "offset")));
  if (j.contains("desktop")) {
    // The fields a block holds; an older writer's block ends early.
    const TJson& d = G(j, "desktop");
    std::string first, second;
    // Adds a field only if the block holds it, so absent ones leave no "?" behind. The text
    // argument is built in any case and simply dropped. The comma goes in front of every item but
    // the first.
    auto add = [&](std::string& line, const char* key, const std::string& text) {
      if (!G(d, key).is_null()) line += (line.empty() ? "" : ", ") + text;
    };
    add(first, "showDelay", "show delay " + Num(G(d, "showDelay")) + " ms");
    add(first, "minShowTime", "minimum show time " + Num(G(d, "minShowTime")) + " ms");
    add(first, "stallTimeout", "stall timeout " + Num(G(d, "stallTimeout")) + " ms");
    add(second, "stallText", "stall text " + Quoted(G(d, "stallText")));
    add(second, "learnProgress", "learn progress " + YesNo(G(d, "learnProgress")));
    add(second, "applicationId", "application id " + Quoted(G(d, "applicationId")));
    add(second, "reducedMotion", "reduced motion " + Name(G(d, "reducedMotion")));
    Row(out, "desktop",
        (first.empty() ? std::string("no fields") : first) + ", block of " + Num(G(d, "length")) + " bytes" + At(d));
    if (!second.empty()) Row(out, "", second);
    if (!G(d, "skipped").is_null()) Row(out, "", Num(G(d, "skipped")) + " bytes of later fields skipped");
  }
}

// For a file that is one animation by itself. Its position and delays sit at the top level of the
// info, not inside a list entry as in a full splash.
void PrintAnimation(const TJson& j, const TSource& src, std::ostream& out) {
  Row(out, "position", Num(G(j, "left")) + "," + Num(G(j, "top")));
  Row(out, "delays",
      Num(G(j, "delayBetweenImages")) + " composed frames per picture, " + Num(G(j, "delayBetweenPassage")) +
          " more on the last");
  Row(out, "visible",
      YesNo(G(j, "visible")) +
          (G(j, "visibleStored").is_boolean() && !Flag(G(j, "visibleStored")) ? " (field absent)" : ""));
  Row(out, "frame index", Num(G(j, "frameIndex")) + " (stored; readers start at 0)");
  const TJson& block = G(j, "framesBlock");
  // The frame count comes from the walk's list size, so it can be shown even when the block's own
  // record is missing; only the length and offset are then left out.
  Row(out, "frames",
      std::to_string(src.Size(kListFrames)) +
          (block.is_null() ? std::string() : ", block of " + Num(G(block, "length")) + " bytes" + At(block)));
  PrintPictures(src, kListFrames, out, "  ");
}

// Shared by static and animated cursors. Bit depth and hotspot appear only if recorded, the
// hotspot only as a pair: [4, 7] gives ", hotspot 4,7".
std::string EntryLine(const TJson& e) {
  std::string s = Num(G(e, "width")) + " x " + Num(G(e, "height")) + " " + Name(G(e, "format"));
  if (!G(e, "bitCount").is_null()) s += " " + Num(G(e, "bitCount")) + "-bit";
  const TJson& hot = G(e, "hotspot");
  if (Count(hot) == 2) s += ", hotspot " + Num(hot[0]) + "," + Num(hot[1]);
  return s + ", " + Num(G(e, "length")) + " bytes" + At(e);
}

// The entries are read straight from the info, not walked again, which is why this printer needs
// no TSource.
void PrintCursor(const TJson& j, std::ostream& out) {
  const TJson& entries = G(j, "entries");
  Row(out, "directory",
      Name(G(j, "type")) + ", " + std::to_string(Count(entries)) + (Count(entries) == 1 ? " entry" : " entries"));
  for (size_t i = 0; i < Count(entries); ++i) out << "  [" << i << "] " << EntryLine(entries[i]) << "\n";
}

void PrintAni(const TJson& j, const TSource& src, std::ostream& out) {
  if (j.contains("title")) Row(out, "title", Quoted(G(j, "title")));
  if (j.contains("author")) Row(out, "author", Quoted(G(j, "author")));
  if (j.contains("header")) {
    const TJson& h = G(j, "header");
    Row(out, "header",
        Num(G(h, "frames")) + " frames, " + Num(G(h, "steps")) + " steps, " + Num(G(h, "jiffies")) +
            " jiffies (1/60 s) per step, flags " + Num(G(h, "flags")) + At(h));
  }
  if (!G(j, "frames").is_null()) {
    Row(out, "frames", std::to_string(src.Size(kListFrames)));
    src.Each(kListFrames, [&](const TJson& f, size_t i) {
      const TJson& entries = G(f, "entries");
      out << "  [" << i << "] ";
      // A frame with one picture is folded into a single line. With none or several, a heading
      // gives the type and count, and the pictures follow one level deeper.
      if (Count(entries) == 1) {
        out << EntryLine(entries[0]) << (Flag(G(f, "broken")) ? " (broken)" : "") << "\n";
        return;
      }
      out << Name(G(f, "type")) << " of " << Count(entries) << " entries" << At(f)
          << (Flag(G(f, "broken")) ? " (broken)" : "") << "\n";
      for (size_t k = 0; k < Count(entries); ++k) out << "      [" << k << "] " << EntryLine(entries[k]) << "\n";
    });
  }
  // Steps are kept in the info itself, so they can be gone through here without another walk.
  const TJson& steps = G(j, "steps");
  if (Count(steps) > 0) {
    std::string s;
    uint64_t total = 0;
    for (const TJson& st : steps) {
      s += (s.empty() ? "" : " ") + Num(G(st, "frame")) + ":" + Num(G(st, "jiffies"));
      // Only values held as unsigned numbers are added; a missing one shows as "?" and leaves the
      // total alone.
      if (G(st, "jiffies").is_number_unsigned()) total += G(st, "jiffies").get<uint64_t>();
    }
    std::ostringstream seconds;
    // Sixty jiffies make a second: steps "0:10 1:20" add up to 30 and print as 0.50 s.
    seconds << std::fixed << std::setprecision(2) << static_cast<double>(total) / 60.0;
    Row(out, "steps", s + " (frame:jiffies; one loop " + seconds.str() + " s)");
  }
}

TJson ProblemsJson(const TWalkResult& walk) {
  // Made an array explicitly, since a default value is null and a file without problems would then
  // give null instead of [].
  TJson list = TJson::array();
  for (const TProblem& p : walk.Problems)
    list.push_back({{"offset", p.Offset},
                    {"severity", p.Severity == TSeverity::Error ? "error" : "warning"},
                    {"message", p.Message}});
  return list;
}

}  // namespace

// Writes a headline, the details for the file's kind and then the problems. The problems are
// printed even when the walk gathered no details, so an unreadable file still gets its reasons.
void PrintInfoText(const std::string& file, const TWalkResult& walk, std::span<const uint8_t> data, std::ostream& out) {
  out << file << ": " << KindTitle(walk.Kind) << ", " << walk.Size << " bytes\n";
  const TJson& j = walk.Info;
  const TSource src{walk, data};
  // Empty holds for null as well as for an object without members; the printers would have nothing
  // to show for either.
  if (!j.empty()) {
    switch (walk.Kind) {
      case TFileKind::FullSplash:
        PrintFull(j, src, out);
        break;
      case TFileKind::IconSet:
        Row(out, "pictures", std::to_string(src.Size(kListPictures)));
        PrintPictures(src, kListPictures, out, "  ");
        break;
      case TFileKind::Animation:
        PrintAnimation(j, src, out);
        break;
      case TFileKind::AnimatedCursor:
        PrintAni(j, src, out);
        break;
      case TFileKind::StaticCursor:
        PrintCursor(j, out);
        break;
      case TFileKind::Unknown:
        break;
    }
  }
  if (!walk.Problems.empty()) {
    // The label is padded by hand to the 13 columns Row uses.
    out << "problems     " << Plural(static_cast<size_t>(walk.ErrorCount()), "error", "errors") << ", "
        << Plural(static_cast<size_t>(walk.WarningCount()), "warning", "warnings") << "\n";
    for (const TProblem& p : walk.Problems)
      out << "  offset " << p.Offset << ": " << (p.Severity == TSeverity::Error ? "error: " : "warning: ") << p.Message
          << "\n";
  }
}

// Long lists are still markers in this result. PrintInfoJson replaces them while writing, so
// dumping this value directly would show the markers.
TJson InfoJson(const std::string& file, const TWalkResult& walk) {
  return {{"file", file},      {"kind", KindName(walk.Kind)}, {"title", KindTitle(walk.Kind)},
          {"size", walk.Size}, {"info", walk.Info},           {"problems", ProblemsJson(walk)}};
}

namespace {

// The commands' JSON layout, without the final line break.
std::string Dumped(const TJson& j) {
  std::string s = PrettyJson(j);
  s.pop_back();
  return s;
}

// j dumped as it stands at indent in a document.
std::string Indented(const TJson& j, const std::string& indent) {
  // The first line gets no indent because the caller has already placed it. Line breaks inside
  // JSON strings are escaped, so each one met here belongs to the layout and can safely be
  // followed by spaces.
  std::string text = Dumped(j), s;
  s.reserve(text.size());
  for (char c : text) {
    s += c;
    if (c == '\n') s += indent;
  }
  return s;
}

// Where a list stands in dumped text: its key and marker, which no string
// from a file can make (a quote inside a string is escaped).
struct TListAt {
  // Start is the key's opening quote, ValueAt the first character of the marker and End the
  // position just past it. Start at npos means nothing was found, and it also lets the first match
  // win the comparison in FindList.
  size_t Start = std::string::npos, ValueAt = 0, End = 0;
  std::string List;
};

// Returns the match nearest to from, whatever the order of keys, so a caller can go through the
// text from front to back.
TListAt FindList(const std::string& text, size_t from,
                 std::initializer_list<std::pair<const char*, const char*>> keys) {
  TListAt found;
  for (const auto& [key, list] : keys) {
    // The token must match PrettyJson's layout exactly, including the single space after the
    // colon. Key and marker are matched together, so two lists that share the key "items" are
    // still told apart.
    const std::string token = "\"" + std::string(key) + "\": " + Dumped(TJson(ListMarker(list)));
    const size_t at = text.find(token, from);
    if (at != std::string::npos && at < found.Start) {
      found.Start = at;
      // Steps back from the token's end by the marker's length, so the key stays in the copied
      // text. For "frames" the value starts 10 characters after Start: eight for the quoted key,
      // then colon and space.
      found.ValueAt = at + token.size() - Dumped(TJson(ListMarker(list))).size();
      found.End = at + token.size();
      found.List = list;
    }
  }
  return found;
}

// The spaces that start the line at.
std::string LineIndent(const std::string& text, size_t at) {
  // Searches backwards from the key to the line break before it; without one, the line starts at
  // the beginning of the text.
  const size_t line = text.rfind('\n', at);
  size_t i = line == std::string::npos ? 0 : line + 1;
  std::string indent;
  while (i < text.size() && text[i] == ' ') indent += text[i++];
  return indent;
}

// Writes the entries of one list as a JSON array at indent, walking the file
// again; an animation of a full splash file is written around its frames.
class TJsonList : public TWalkSink {
 public:
  // Entry writes an animation up to its frames value, Frame adds the elements and EntryDone writes
  // the held-back rest. Finish must follow the walk to close the array. The source is held by
  // reference and must outlive the list.
  TJsonList(std::ostream& out, const TSource& src, std::string indent)
      : FOut(out), FSrc(src), FIndent(std::move(indent)) {}
  void Entry(TJson entry) override {
    // The first entry opens the array and later ones write the comma before themselves, so no
    // entry needs to know whether it is the last. The count is raised here, which makes FCount - 1
    // this entry's index below.
    FOut << (FCount++ == 0 ? "[\n" : ",\n") << FIndent << "  ";
    // Cleared for every entry, so that EntryDone writes nothing after one that was output whole.
    FSuffix.clear();
    if (!FAnimations) {
      FOut << Indented(entry, FIndent + "  ");
      return;
    }
    const auto [frames, broken] = FSrc.Animation(FCount - 1);
    // The second walk has not reached this animation's frames yet, so the mark comes from the
    // first. It has to be set before the entry is dumped.
    if (broken && !entry.contains("broken")) entry["broken"] = true;
    const std::string text = Indented(entry, FIndent + "  ");
    const TListAt at = FindList(text, 0, {{"frames", kListFrames}});
    if (at.Start == std::string::npos) {
      FOut << text;
      return;
    }
    FOut << text.substr(0, at.ValueAt);
    FFrameIndent = LineIndent(text, at.Start);
    FFrames = 0;
    // With no frames, Frame is not called to open the array, so it is written complete here.
    // Otherwise the closing bracket waits in the suffix. The stored count must agree with the
    // frames the walk delivers, or the brackets would not match.
    if (frames == 0) FOut << "[]";
    FSuffix = frames == 0 ? text.substr(at.End) : "\n" + FFrameIndent + "]" + text.substr(at.End);
  }
  void Frame(TJson frame) override {
    FOut << (FFrames++ == 0 ? "[\n" : ",\n") << FFrameIndent << "  " << Indented(frame, FFrameIndent + "  ");
  }
  void EntryDone() override { FOut << FSuffix; }
  void Finish() {
    // The opening bracket is written by the first entry, so an empty list still needs both.
    if (FCount == 0)
      FOut << "[]";
    else
      FOut << "\n" << FIndent << "]";
  }
  // Set before the walk starts; it decides whether entries are split around their frames or
  // written whole.
  bool FAnimations = false;

 private:
  std::ostream& FOut;
  const TSource& FSrc;
  std::string FIndent, FFrameIndent, FSuffix;
  size_t FCount = 0, FFrames = 0;
};

}  // namespace

// Copies the dumped document piece by piece and streams each list where its marker stands, so the
// full lists are not built up in memory as one document.
void PrintInfoJson(const std::string& file, const TWalkResult& walk, std::span<const uint8_t> data, std::ostream& out) {
  const TSource src{walk, data};
  const std::string text = Dumped(InfoJson(file, walk));
  size_t from = 0;
  for (;;) {
    const TListAt at = FindList(text, from,
                                {{"items", kListTexts},
                                 {"pictures", kListIcons},
                                 {"items", kListAnimations},
                                 {"pictures", kListPictures},
                                 {"frames", kListFrames}});
    if (at.Start == std::string::npos) break;
    out << text.substr(from, at.ValueAt - from);
    // The indent is that of the line holding the key, so the entries land one level deeper and the
    // closing bracket lines up with the key.
    TJsonList list(out, src, LineIndent(text, at.Start));
    list.FAnimations = at.List == kListAnimations;
    WalkList(data, at.List, list);
    list.Finish();
    // Goes on behind the marker. The entries went to out and not into text, so their contents are
    // not searched for markers.
    from = at.End;
  }
  // Writes what follows the last list, or the whole document if there was none, and puts back the
  // line break Dumped removed.
  out << text.substr(from) << "\n";
}

// Each line starts with the file name, so it still makes sense when several files are reported
// together. A file without problems prints nothing.
void PrintProblems(const std::string& file, const TWalkResult& walk, std::ostream& out) {
  for (const TProblem& p : walk.Problems)
    out << file << ": offset " << p.Offset << ": " << (p.Severity == TSeverity::Error ? "error: " : "warning: ")
        << p.Message << "\n";
}

// Warnings do not make a file invalid: two warnings and no error give valid true with warnings 2.
TJson ValidateJson(const std::string& file, const TWalkResult& walk) {
  return {{"file", file},
          {"kind", KindName(walk.Kind)},
          {"valid", walk.ErrorCount() == 0},
          {"errors", walk.ErrorCount()},
          {"warnings", walk.WarningCount()},
          {"problems", ProblemsJson(walk)}};
}

}  // namespace lvx::tool
