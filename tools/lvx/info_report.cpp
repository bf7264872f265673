/*
 * Walks a file's bytes, building a JSON description of the parts it meets and a list of problems
 * with their offsets. Walk picks the routine by the detected kind: splash, icon set and animation
 * streams are read by the formats library, which calls back into TWalker, while cursors are parsed
 * here. Damage that ends a walk is thrown as TStop, and what the JSON holds by then stays. When
 * lists are left out of the JSON, a marker and a count stand for them, and WalkList walks the same
 * bytes again to hand one list's entries to a sink.
 */
#include "tools/lvx/info_report.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>

#include "formats/formats.h"
#include "pacing/pacing.h"
#include "platform/core/stream.h"
#include "platform/core/text.h"
#include "platform/graphics/graphics.h"
#include "platform/window/cursor_file_p.h"
#include "tools/lvx/byte_view.h"

namespace lvx::tool {

int TWalkResult::ErrorCount() const {
  return static_cast<int>(std::count_if(Problems.begin(), Problems.end(),
                                        [](const TProblem& p) { return p.Severity == TSeverity::Error; }));
}

// Found by subtraction, so a severity added later would be counted here as a warning.
int TWalkResult::WarningCount() const { return static_cast<int>(Problems.size()) - ErrorCount(); }

// A picture that does not decode is reported as a non-structural error, so a file can have errors
// and still give false here.
bool TWalkResult::HasStructuralErrors() const {
  return std::any_of(Problems.begin(), Problems.end(),
                     [](const TProblem& p) { return p.Severity == TSeverity::Error && p.Structural; });
}

int64_t TWalkResult::ListSize(const std::string& name) const {
  auto it = ListSizes.find(name);
  return it == ListSizes.end() ? 0 : it->second;
}

// NewList stores this string in Info in place of a list whose entries are not kept. The character
// 1 in front sets it apart from the bare list name.
std::string ListMarker(const std::string& name) { return "\x01" + name; }

// Compares offsets and does not rely on the order of Problems; of two errors at the same offset
// the one listed first wins. Gives nullptr when there is no error. The pointer goes into Problems,
// so it is good only while that list is unchanged.
const TProblem* TWalkResult::FirstError() const {
  const TProblem* first = nullptr;
  for (const TProblem& p : Problems)
    if (p.Severity == TSeverity::Error && (!first || p.Offset < first->Offset)) first = &p;
  return first;
}

namespace {

// Ends the walk of the container the walker is in.
using formats::TStop;

// A file built to flood the report (thousands of empty entries) still gets a
// readable one: problems beyond this many are counted, not listed.
constexpr size_t kMaxListedProblems = 500;

std::string Str(int64_t v) { return std::to_string(v); }

using formats::HexBytes;
using formats::ShownTag;

double Rounded(double v) { return std::round(v * 100.0) / 100.0; }

// The name fontconfig's best match for family carries, or "" when there is
// none.
std::string MatchedFamily(const std::string& family) {
  std::string name;
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return name;
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  // FcFontMatch expects a pattern that has been through both substitutions, the configuration's
  // and the defaults.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
    FcChar8* found = nullptr;
    // found points into match, so the name is copied before match is destroyed.
    if (FcPatternGetString(match, FC_FAMILY, 0, &found) == FcResultMatch) name = reinterpret_cast<const char*>(found);
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pattern);
  return name;
}

// Holds the state of one walk: the problems, the list counts and, in the second pass, the sink. A
// fresh one is made for each walk, as nothing resets the counts. The format readers report through
// it as their TProblemSink, so their problems and those found here end up in one list.
class TWalker : public formats::TProblemSink {
 public:
  std::vector<TProblem> Problems;
  size_t Suppressed = 0;
  TWalkOptions Options;
  // Pass two (WalkList): the sink and the one list it wants.
  TWalkSink* Sink = nullptr;
  std::string Wanted;
  std::map<std::string, int64_t> Sizes;
  std::vector<uint32_t> AnimationFrames;
  int64_t CurrentFrames = 0;  // frames of the animation being walked

  // Whether a picture of list is decoded: always in the first walk, only for
  // the wanted list in the second.
  bool Decoding(const std::string& list) const {
    return !Sink || Wanted == list || (Wanted == kListAnimations && list == kNestedFrames);
  }
  // What a list holds in Info while it is walked: the entries themselves when
  // kept, its marker otherwise.
  TJson NewList(const std::string& list) const {
    return Options.KeepLists ? TJson::array() : TJson(ListMarker(list == kNestedFrames ? kListFrames : list));
  }
  // One entry of list, found: kept in array, counted, or handed to the sink.
  void Add(const std::string& list, TJson& array, TJson entry) {
    // Nested frames are counted per animation in CurrentFrames and not in Sizes. They reach the
    // sink through Frame, between the Entry and the EntryDone of the animation they belong to.
    if (list == kNestedFrames) {
      ++CurrentFrames;
      if (Sink && Wanted == kListAnimations) Sink->Frame(std::move(entry));
    } else {
      ++Sizes[list];
      if (Sink && Wanted == list) {
        Sink->Entry(std::move(entry));
        Sink->EntryDone();
        return;
      }
    }
    if (Options.KeepLists) array.push_back(std::move(entry));
  }
  // The frames of an animation in a full splash file.
  static constexpr const char* kNestedFrames = "animations/frames";

  void Report(int64_t at, TSeverity severity, bool structural, std::string message) {
    if (Problems.size() >= kMaxListedProblems) {
      ++Suppressed;
      return;
    }
    Problems.push_back({at, severity, structural, std::move(message)});
  }
  // Errors are structural unless the caller says otherwise. False is passed for damage that does
  // not stop the rest of the layout from being read.
  void Error(int64_t at, std::string message, bool structural = true) {
    Report(at, TSeverity::Error, structural, std::move(message));
  }
  void Warn(int64_t at, std::string message) { Report(at, TSeverity::Warning, false, std::move(message)); }
  // The problem is recorded first, since TStop is thrown without a message. The throw comes even
  // when the list of problems is full, so code after a Fail can rely on the condition that was
  // tested.
  [[noreturn]] void Fail(int64_t at, std::string message) {
    Error(at, std::move(message), true);
    throw TStop{};
  }

  // ---- fields ----

  void Need(const TByteView& v, int64_t n, const std::string& what) {
    // Called before a group of fixed fields is read, so that one check covers them all and the
    // message names the part that is cut short.
    if (v.Left() < n)
      Fail(v.Offset(), "the data ends inside " + what + " (" + Str(n) + " bytes needed, " + Str(v.Left()) + " left)");
  }
  // A font the library will not find draws in its fallback family: worth a
  // note, since the splash then looks other than its author saw it.
  void CheckFont(const std::string& font, int64_t at, const std::string& item) {
    if (font.empty()) return;
    const TGPFont f(Utf8ToUtf16(font), 10.0f);
    if (!f.IsFallback()) return;
    const std::string used = MatchedFamily(f.Family());
    Warn(at, item + " FontName \"" + font + "\" is not installed: fontconfig replaces it by \"" +
                 (used.empty() ? f.Family() : used) + "\"");
  }

  // ---- pictures ----

  TJson Picture(std::span<const uint8_t> bytes, int64_t at, const std::string& what, bool decode = true) {
    TJson j;
    j["offset"] = at;
    j["length"] = bytes.size();
    j["format"] = PictureFormat(bytes);
    if (!decode) return j;
    if (bytes.empty()) {
      Error(at, what + " is empty (what the writer stores for a picture that failed to encode)", false);
      j["decodes"] = false;
      return j;
    }
    TMemoryStream m;
    m.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    std::unique_ptr<TGPImage> image = DecodeImage(m);
    // A decoder can hand back an object and still have failed, so status and width are tested as
    // well as the pointer. The error is not structural: the picture's place and length are known,
    // and the walk goes on behind it.
    if (!image || image->GetLastStatus() != TStatus::Ok || image->GetWidth() == 0) {
      Error(at,
            what + " (" + Str(static_cast<int64_t>(bytes.size())) + " bytes, " + PictureFormat(bytes) +
                ") does not decode",
            false);
      j["decodes"] = false;
      return j;
    }
    j["decodes"] = true;
    j["width"] = image->GetWidth();
    j["height"] = image->GetHeight();
    j["resolution"] = {Rounded(image->GetHorizontalResolution()), Rounded(image->GetVerticalResolution())};
    return j;
  }

  // ---- icon-set stream and animation stream: walked by the format readers ----

  void Report(formats::TProblem problem) override {
    Report(problem.Offset, problem.Severity, problem.Structural, std::move(problem.Message));
  }

  // Fills j as far as the stream can be read, its pictures going to list
  // (into array when lists are kept); raises TStop where it cannot.
  void IconSet(std::span<const uint8_t> bytes, int64_t base, const std::string& what, bool headOfFile, TJson& j,
               const std::string& list, TJson* array = nullptr) {
    j["offset"] = base;
    j["length"] = bytes.size();
    // Without an array the pictures go into j itself. The pointer is taken after the other keys
    // are set, and no key may be added to j while it is in use, as that could move the list.
    if (!array) {
      j["pictures"] = NewList(list);
      array = &j["pictures"];
    }
    formats::WalkIconSet(bytes, base, what, !headOfFile, *this,
                         [&](std::span<const uint8_t> bytes, int64_t at, const std::string& item) {
                           Add(list, *array, Picture(bytes, at, item, Decoding(list)));
                         });
  }

  // The frames go to list (kListFrames in an animation file, kNestedFrames in
  // a full splash file); begin is given j before they are walked.
  void Animation(std::span<const uint8_t> bytes, int64_t base, const std::string& what, TJson& j,
                 const std::string& list, const std::function<void(TJson&)>& begin) {
    j["offset"] = base;
    j["length"] = bytes.size();
    formats::TAnimationWalk a;
    // The header's fields as far as they were read.
    auto header = [&] {
      const formats::TAnimation& h = a.Header;
      // FieldsRead says how many header fields were reached, and keys are set only for those, so a
      // stream that is cut short shows no invented zeros. The two delays appear together once five
      // fields are in.
      if (a.FieldsRead >= 1) j["frameIndex"] = h.FrameIndex;
      if (a.FieldsRead >= 2) j["left"] = h.PositionLeft;
      if (a.FieldsRead >= 3) j["top"] = h.PositionTop;
      if (a.FieldsRead >= 5) {
        j["delayBetweenImages"] = h.DelayBetweenImages;
        j["delayBetweenPassage"] = h.DelayBetweenPassage;
      }
      if (a.FieldsRead >= 6) {
        // Older streams lack the field; readers keep the animation visible.
        j["visible"] = h.Visible.value_or(true);
        j["visibleStored"] = h.Visible.has_value();
      }
    };
    bool begun = false;
    try {
      formats::WalkAnimation(
          bytes, base, what, *this, a,
          [&] {
            // Set before anything else, so that a stop among the frames does not make the handler
            // below write the header again after begin has been given j.
            begun = true;
            header();
            j["framesBlock"] = {{"offset", a.FramesBlockOffset}, {"length", a.FramesBlockLength}};
            // An empty block gets a real empty array even when lists are left out, as a second
            // walk would have nothing to fetch for it.
            j["frames"] = a.FramesBlockLength == 0 ? TJson::array() : NewList(list);
            begin(j);
          },
          [&](std::span<const uint8_t> bytes, int64_t at, const std::string& item) {
            Add(list, j["frames"], Picture(bytes, at, item, Decoding(list)));
          });
    } catch (const TStop&) {
      // When the walk stops before the frames, the header fields read so far still go into j. The
      // stop is then passed on, and the caller decides how much of the file it ends.
      if (!begun) header();
      throw;
    }
  }

  // ---- full splash file: walked by the format's reader ----

  // The report of a full splash file, built as the walk meets each part.
  class TFullFileReport : public formats::TFullFileVisitor {
   public:
    TFullFileReport(TWalker& walker, TJson& j) : W(walker), J(j) {}

    void Background(TMemoryStream& picture, int64_t offset) override {
      J["background"] = W.Picture(picture.Bytes(), offset, "the background");
    }
    void Records(const formats::TFullFileWalk& walk) override {
      W.RecordsJson(walk, J);
      RecordsDone = true;
    }
    void SectionTag(TSection section, int64_t offset) override {
      // For icons only the key is made, with a null value. IconSection tells by that null whether
      // it is filling the first section or adding to an earlier one.
      if (section == TSection::Icons) {
        // A second icon section adds its pictures to the first one's.
        J["icons"];
        return;
      }
      const bool texts = section == TSection::Texts;
      TJson& list = J[texts ? "texts" : "animations"];
      // Only the first section of a kind sets the offset and starts the list; the items of a later
      // one are added to it.
      if (list.is_null()) list = {{"offset", offset}, {"items", W.NewList(texts ? kListTexts : kListAnimations)}};
    }
    void FontName(const std::u16string& name, int64_t offset, int64_t index) override {
      if (W.Options.CheckFonts) W.CheckFont(Utf16ToUtf8(name), offset, "TextData item " + Str(index));
    }
    void TextItem(formats::TTextItemWalk& item) override {
      const formats::TTextRecord& r = item.Record;
      TJson t;
      t["offset"] = item.Offset;
      t["visible"] = r.Visible;
      t["shadow"] = r.VisibleShadow;
      t["text"] = Utf16ToUtf8(r.Text);
      t["box"] = RectJson(r.TextBox);
      t["color"] = ArgbText(TextColorToArgb(r.Color));
      t["shadowColor"] = ArgbText(TextColorToArgb(r.ShadowColor));
      t["font"] = Utf16ToUtf8(r.FontName);
      t["size"] = r.FontSize;
      t["style"] = r.FontStyle;
      // A stored number that has no name is shown as the number itself, so an odd value is not
      // lost from the report: alignment 1 gives "center", 7 gives 7.
      auto named = [&](const char* key, std::optional<std::string> (*name)(int32_t), int32_t value) {
        if (auto n = name(value))
          t[key] = *n;
        else
          t[key] = value;
      };
      named("alignH", AlignmentName, item.StoredPositionH);
      named("alignV", AlignmentName, item.StoredPositionV);
      named("hint", HintName, item.StoredRenderingHint);
      W.Add(kListTexts, J["texts"]["items"], std::move(t));
    }
    void IconSection(const formats::TIconSectionWalk& s, TMemoryStream& block) override {
      const formats::TIconSettings& settings = s.Settings;
      TJson j;
      j["offset"] = s.Offset;
      j["visible"] = settings.Visible;
      j["fullPaintPercent"] = settings.FullPaintPercent;
      if (auto n = IconAnimationName(settings.Animation))
        j["animation"] = *n;
      else
        j["animation"] = settings.Animation;
      j["left"] = settings.PosLeft;
      j["top"] = settings.PosTop;
      j["space"] = settings.Space;
      j["step"] = settings.Step;
      j["block"] = {{"offset", s.BlockOffset}, {"length", s.BlockLength}};
      j["pictures"] = W.NewList(kListIcons);
      TJson& icons = J["icons"];
      // The first section fills its own list. A later one adds to the list already in J, and its
      // other settings are dropped with j.
      TJson& pictures = icons.is_null() ? j["pictures"] : icons["pictures"];
      if (s.BlockLength > 0) {
        // set only takes the offset and length that IconSet writes, since the pictures go to the
        // list passed in. A stop inside the block ends the block alone, and the walk of the file
        // goes on.
        TJson set;
        try {
          W.IconSet(block.Bytes(), s.BlockOffset, "the icon block", false, set, kListIcons, &pictures);
        } catch (const TStop&) {
        }
      }
      if (icons.is_null()) icons = std::move(j);
    }
    void Animation(TMemoryStream& stream, int64_t offset, const std::string& what) override {
      const bool handOn = W.Sink && W.Wanted == kListAnimations;
      // The entry goes to the sink before its frames, or when its walk stops
      // before it reaches them.
      bool begun = false;
      auto begin = [&](TJson& a) {
        begun = true;
        if (handOn) W.Sink->Entry(a);
      };
      W.CurrentFrames = 0;
      TJson a;
      // An empty stream has no header to read. It is reported as an animation without frames and
      // not as a broken one.
      if (stream.Size() == 0) {
        a = {{"offset", offset}, {"length", 0}, {"frames", TJson::array()}};
        begin(a);
      } else {
        try {
          W.Animation(stream.Bytes(), offset, what, a, kNestedFrames, begin);
        } catch (const TStop&) {
          a["broken"] = true;
          // The sink has to get an Entry before the EntryDone below, also for an animation that
          // broke off in its header.
          if (!begun) begin(a);
        }
      }
      if (handOn) W.Sink->EntryDone();
      // Frame count and broken flag share one number, so the count has to stay clear of the flag's
      // bit. Only the first walk records it.
      if (!W.Sink)
        W.AnimationFrames.push_back(static_cast<uint32_t>(W.CurrentFrames) |
                                    (a.contains("broken") ? TWalkResult::kBrokenAnimation : 0));
      // Counted here and not through Add, which would hand the entry to the sink a second time.
      ++W.Sizes[kListAnimations];
      if (W.Options.KeepLists) J["animations"]["items"].push_back(std::move(a));
    }
    void End(int64_t offset) override { J["end"] = {{"offset", offset}}; }
    void Desktop(const formats::TDesktopWalk& desktop) override {
      W.DesktopJson(desktop, J);
      DesktopDone = true;
    }

    bool RecordsDone = false;
    bool DesktopDone = false;

   private:
    TWalker& W;
    TJson& J;
  };

  static TJson RectJson(const TGPRect& r) { return TJson::array({r.X, r.Y, r.Width, r.Height}); }

  // The window and bar records as far as the walk read them.
  void RecordsJson(const formats::TFullFileWalk& w, TJson& j) {
    if (w.WindowOffset < 0) return;
    const formats::TWindowRecord& r = w.Window;
    TJson& window = j["window"];
    window["offset"] = w.WindowOffset;
    const int n = w.WindowFieldsRead;
    // n counts the fields in stored order: a record cut off after three of them shows topMost but
    // no fadeSpeed.
    if (n >= 1) window["showTaskbarButton"] = r.ShowTaskbarButton;
    if (n >= 2) window["caption"] = Utf16ToUtf8(r.Caption);
    if (n >= 3) window["topMost"] = r.TopMost;
    if (n >= 4) window["fadeSpeed"] = r.FadeSpeed;
    if (n >= 5) window["timerInterval"] = r.TimerInterval;
    if (n >= 6) {
      // The field may be absent from the file. closingAllow shows the value in effect, true when
      // absent, and closingAllowStored tells whether the file itself gave it.
      window["closingAllow"] = r.ClosingAllow.value_or(true);
      window["closingAllowStored"] = r.ClosingAllow.has_value();
    }
    if (w.BarOffset < 0) return;
    const formats::TBarRecord& b = w.Bar;
    TJson& bar = j["bar"];
    bar["offset"] = w.BarOffset;
    const int m = w.BarFieldsRead;
    if (m >= 1) bar["visible"] = b.Visible;
    if (m >= 2) bar["borderVisible"] = b.BorderVisible;
    if (m >= 3) bar["box"] = RectJson(b.Box);
    if (m >= 4) bar["color"] = ArgbText(b.Color);
    if (m >= 5) bar["borderColor"] = ArgbText(b.BorderColor);
    if (m >= 6) bar["drawOnTime"] = b.DrawOnTime;
    if (m >= 7) bar["sections"] = b.SectionsCount;
  }

  // The desktop block as far as the walk read it. An application id that can
  // name no history file is noted: the splash keeps it but learns nothing.
  void DesktopJson(const formats::TDesktopWalk& d, TJson& j) {
    const formats::TDesktopRecord& r = d.Desktop;
    TJson& desktop = j["desktop"];
    desktop["offset"] = d.Offset;
    desktop["length"] = d.Length;
    const int n = d.FieldsRead;
    if (n >= 1) desktop["showDelay"] = r.ShowDelay;
    if (n >= 2) desktop["minShowTime"] = r.MinShowTime;
    if (n >= 3) desktop["stallTimeout"] = r.StallTimeout;
    if (n >= 4) desktop["stallText"] = Utf16ToUtf8(r.StallText);
    if (n >= 5) desktop["learnProgress"] = r.LearnProgress;
    if (n >= 6) {
      desktop["applicationId"] = r.ApplicationId;
      // An empty id gets no warning. The id is quoted through a JSON dump that replaces invalid
      // UTF-8, because the default dump throws on it.
      if (!r.ApplicationId.empty() && !TStepHistory::ValidId(r.ApplicationId))
        Warn(d.ApplicationIdOffset, "ApplicationId " +
                                        TJson(r.ApplicationId).dump(-1, ' ', false, TJson::error_handler_t::replace) +
                                        " can name no history file (1 to 128 of A-Z a-z 0-9 . _ -, not starting "
                                        "with a dot): learned progress is not kept");
    }
    if (n >= 7) {
      if (auto name = ReducedMotionName(r.ReducedMotion))
        desktop["reducedMotion"] = *name;
      else
        desktop["reducedMotion"] = r.ReducedMotion;
    }
    if (d.Skipped > 0) desktop["skipped"] = d.Skipped;
  }

  void FullFile(std::span<const uint8_t> bytes, TJson& j) {
    TFullFileReport report(*this, j);
    formats::TFullFileWalk walk;
    try {
      formats::WalkFullFile(bytes, *this, walk, report);
    } catch (const TStop&) {
      // After a stop, the parts read only halfway are added here unless the report has them
      // already. The offset test leaves out a desktop block that was never reached; RecordsJson
      // tests its own offsets.
      if (!report.RecordsDone) RecordsJson(walk, j);
      if (!report.DesktopDone && walk.Desktop.Offset >= 0) DesktopJson(walk.Desktop, j);
      throw;
    }
  }

  // ---- cursors ----

  // A .cur or .ico file (alone, or one frame of an animated cursor).
  void CurFile(TByteView v, const std::string& what, TJson& j) {
    // Entry offsets count from the start of this directory, which for a frame of an animated
    // cursor is not the start of the file. So bytes keeps the whole of it for subspan, and base is
    // added to the offsets that are reported.
    const std::span<const uint8_t> bytes = v.Peek(v.Left());
    const int64_t base = v.Offset();
    j["offset"] = base;
    j["length"] = bytes.size();
    Need(v, 6, what + " directory header");
    const uint16_t reserved = v.Get<uint16_t>(), type = v.Get<uint16_t>(), count = v.Get<uint16_t>();
    // For a file on its own DetectKind has already seen these three fields pass, so the checks on
    // them matter for the frames of an animated cursor.
    if (reserved != 0) Error(base, what + " directory reserved field is " + Str(reserved) + ", not 0");
    if (type != 1 && type != 2)
      Fail(base + 2, what + " directory type " + Str(type) + " is neither 1 (icon) nor 2 (cursor)");
    j["type"] = type == 2 ? "cursor" : "icon";
    if (count == 0) Fail(base + 4, what + " directory holds no entries");
    if (count > kCursorMaxEntries)
      Fail(base + 4, what + " directory holds " + Str(count) + " entries (at most " + Str(kCursorMaxEntries) + ")");
    Need(v, 16 * int64_t{count}, what + " directory entries");
    j["entries"] = TJson::array();
    for (int i = 0; i < count; ++i) {
      const std::string entry = what + " entry " + Str(i);
      const int64_t entryAt = v.Offset();
      const int32_t w = v.Get<uint8_t>(), h = v.Get<uint8_t>();
      v.Skip(2);  // colour count, reserved
      const uint16_t f1 = v.Get<uint16_t>(), f2 = v.Get<uint16_t>();
      const uint32_t size = v.Get<uint32_t>(), offset = v.Get<uint32_t>();
      TJson e;
      // One byte cannot hold 256, so the format stores that side as 0.
      e["width"] = w == 0 ? 256 : w;
      e["height"] = h == 0 ? 256 : h;
      // Only a cursor keeps its hotspot in these two fields; an icon uses the same bytes for
      // planes and bit count.
      if (type == 2) e["hotspot"] = {f1, f2};
      e["offset"] = base + offset;
      e["length"] = size;
      // Added in 64 bits: in 32 bits an offset of 0xFFFFFFF0 and a size of 0x20 would wrap to 0x10
      // and pass. A bad entry stays in the list, and the next one is still looked at.
      if (uint64_t{offset} + size > bytes.size()) {
        Error(entryAt + 8, entry + " data (" + Str(size) + " bytes at offset " + Str(base + offset) +
                               ") runs past the end of its data");
        j["entries"].push_back(std::move(e));
        continue;
      }
      std::span<const uint8_t> data = bytes.subspan(offset, size);
      // What does not start like a PNG is taken for a bitmap, which this format stores without its
      // file header.
      e["format"] = PictureFormat(data) == "PNG" ? "PNG" : "BMP";
      if (e["format"] == "BMP") BmpHeader(data, base + offset, entry, e);
      TCursorImage decoded;
      std::string why;
      if (!ReadCursorFile(bytes, e["width"].get<int32_t>(), e["height"].get<int32_t>(), TAlphaForm::Straight, decoded,
                          &why))
        Error(base + offset, entry + " does not decode: " + why, false);
      j["entries"].push_back(std::move(e));
    }
  }

  // Looks only at the 40-byte header and reports an odd value at the offset of its field, such as
  // the bit count at 14. The errors are not structural, since the directory has already given the
  // entry's place and length.
  void BmpHeader(std::span<const uint8_t> data, int64_t at, const std::string& what, TJson& e) {
    TByteView h(data, at);
    if (h.Left() < 40) {
      Error(at, what + " is too short for a bitmap header (" + Str(h.Left()) + " bytes)", false);
      return;
    }
    const uint32_t headerSize = h.Get<uint32_t>();
    const int32_t width = h.Get<int32_t>(), height = h.Get<int32_t>();
    const uint16_t planes = h.Get<uint16_t>(), bits = h.Get<uint16_t>();
    const uint32_t compression = h.Get<uint32_t>();
    e["bitCount"] = bits;
    if (headerSize < 40) Error(at, what + " bitmap header size " + Str(headerSize) + " is below 40", false);
    if (planes != 1) Error(at + 12, what + " bitmap planes " + Str(planes) + " is not 1", false);
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
      Error(at + 14, what + " bitmap bit count " + Str(bits) + " is not 1, 4, 8, 24 or 32", false);
    if (compression != 0) Error(at + 16, what + " bitmap is compressed (" + Str(compression) + ")", false);
    // The stored height counts the colour rows and the mask rows together: a picture 32 high has
    // 64 here, so 0 or an odd number cannot be right.
    if (height == 0 || height % 2 != 0)
      Error(at + 8, what + " bitmap height " + Str(height) + " is not twice a picture height (colour rows and mask)",
            false);
    if (width <= 0 || width > kCursorMaxSide)
      Error(at + 4, what + " bitmap width " + Str(width) + " is outside 1.." + Str(kCursorMaxSide), false);
  }

  // Collects the chunks in one pass, in whatever order they come, and compares them with each
  // other only after the last one, since 'rate', 'seq ' or the frames may stand before 'anih'.
  void AniFile(TByteView v, TJson& j) {
    Need(v, 12, "the RIFF header");
    v.Skip(4);
    const uint32_t riffSize = v.Get<uint32_t>();
    v.Skip(4);
    if (riffSize < 4) Fail(4, "RIFF size " + Str(riffSize) + " is smaller than its form type");
    // The RIFF size also counts the form type that was just skipped: a size of 1000 leaves 996
    // bytes of chunks.
    int64_t body = int64_t{riffSize} - 4;
    if (body > v.Left()) {
      Error(4,
            "RIFF size " + Str(riffSize) + " runs past the end of the file (" + Str(v.Left() + 4) +
                " bytes follow the size field)",
            false);
      body = v.Left();
    } else if (body < v.Left()) {
      Warn(v.Offset() + body, Str(v.Left() - body) + " bytes after the RIFF data are ignored");
    }
    j["riff"] = {{"offset", 0}, {"size", riffSize}};
    TByteView chunks = v.Sub(body);

    int64_t anihAt = -1, rateAt = -1, seqAt = -1;
    uint32_t frames = 0, steps = 0, jiffies = 0, flags = 0;
    std::vector<std::pair<int64_t, uint32_t>> rate, seq;  // offset, value
    size_t rateCount = 0, seqCount = 0;
    // j gains keys as chunks are met, so no reference into it is held.
    j["frames"] = NewList(kListFrames);
    while (!chunks.AtEnd()) {
      const int64_t at = chunks.Offset();
      if (chunks.Left() < 8)
        Fail(at, "the data ends inside a chunk header (8 bytes needed, " + Str(chunks.Left()) + " left)");
      const std::string id = ShownTag(chunks.Take(4));
      const uint32_t size = chunks.Get<uint32_t>();
      if (size > chunks.Left())
        Fail(at + 4, "chunk '" + id + "' size " + Str(size) + " runs past the end of its data (" + Str(chunks.Left()) +
                         " bytes left)");
      TByteView data = chunks.Sub(size);
      // Chunks are padded to an even length, and the size does not count the pad byte: a size of 5
      // takes up 6 bytes. Without the skip the next header would be read one byte off.
      if (size % 2 != 0) {
        if (chunks.Left() >= 1)
          chunks.Skip(1);
        else
          Warn(chunks.Offset(), "chunk '" + id + "' of odd size " + Str(size) + " lacks its pad byte");
      }
      if (id == "anih") {
        // The first header of the right size wins. One of a wrong size leaves anihAt unset, so a
        // good one behind it is still taken.
        if (anihAt >= 0) {
          Error(at, "a second 'anih' chunk (the first is at offset " + Str(anihAt) + ")");
          continue;
        }
        if (size != 36) {
          Error(at + 4, "'anih' size " + Str(size) + " is not 36");
          continue;
        }
        anihAt = at;
        const uint32_t cb = data.Get<uint32_t>();
        frames = data.Get<uint32_t>();
        steps = data.Get<uint32_t>();
        const uint32_t cx = data.Get<uint32_t>(), cy = data.Get<uint32_t>();
        data.Skip(8);  // bit count, planes
        jiffies = data.Get<uint32_t>();
        flags = data.Get<uint32_t>();
        j["header"] = {{"offset", at}, {"frames", frames},   {"steps", steps}, {"width", cx},
                       {"height", cy}, {"jiffies", jiffies}, {"flags", flags}};
        // Problem offsets count from the start of the chunk: 8 bytes of id and size, then 4 for
        // each field, which puts the frame count at 12 and the flags at 40.
        if (cb != 36) Warn(at + 8, "'anih' cbSize " + Str(cb) + " is not 36");
        if (frames == 0 || frames > kCursorMaxFrames)
          Error(at + 12, "'anih' frame count " + Str(frames) + " is outside 1.." + Str(kCursorMaxFrames));
        if (steps == 0 || steps > kCursorMaxSteps)
          Error(at + 16, "'anih' step count " + Str(steps) + " is outside 1.." + Str(kCursorMaxSteps));
        if ((flags & 1) == 0) Error(at + 40, "'anih' flags say the frames are raw bitmaps, which readers refuse");
        if (jiffies == 0) Warn(at + 36, "'anih' rate of 0 jiffies is read as 1");
      } else if (id == "rate" || id == "seq ") {
        // Both chunks are plain lists of 32-bit numbers, so one branch reads them. Each value is
        // kept with its offset for the checks after the loop.
        auto& values = id == "rate" ? rate : seq;
        (id == "rate" ? rateAt : seqAt) = at;
        if (size % 4 != 0) Error(at + 4, "'" + id + "' size " + Str(size) + " is not a multiple of 4");
        // Only the values a cursor can use are kept; the rest are counted.
        size_t& count = id == "rate" ? rateCount : seqCount;
        while (data.Left() >= 4) {
          const int64_t valueAt = data.Offset();
          const uint32_t value = data.Get<uint32_t>();
          if (values.size() <= kCursorMaxSteps) values.push_back({valueAt, value});
          ++count;
        }
      } else if (id == "LIST") {
        if (data.Left() < 4) {
          Error(at, "'LIST' chunk too short for its type");
          continue;
        }
        const std::string type = ShownTag(data.Take(4));
        while (!data.AtEnd()) {
          const int64_t subAt = data.Offset();
          if (data.Left() < 8) {
            // Leaves only this 'LIST'. chunks already stands behind it, so the outer loop goes on
            // with the next chunk.
            Error(subAt, "the data ends inside a chunk header in 'LIST' " + type);
            break;
          }
          const std::string subId = ShownTag(data.Take(4));
          const uint32_t subSize = data.Get<uint32_t>();
          if (subSize > data.Left()) {
            Error(subAt + 4, "chunk '" + subId + "' size " + Str(subSize) + " runs past the end of its 'LIST' (" +
                                 Str(data.Left()) + " bytes left)");
            break;
          }
          TByteView sub = data.Sub(subSize);
          if (subSize % 2 != 0 && data.Left() >= 1) data.Skip(1);
          if (type == "fram" && subId == "icon") {
            const std::string what = "frame " + Str(Sizes[kListFrames]);
            TJson frame;
            try {
              CurFile(sub, what, frame);
            } catch (const TStop&) {
              // A broken frame is still added and counted, so the numbers of later frames and the
              // total compared with the header stay right.
              frame["broken"] = true;
            }
            Add(kListFrames, j["frames"], std::move(frame));
          } else if (type == "INFO" && (subId == "INAM" || subId == "IART")) {
            std::span<const uint8_t> text = sub.Take(subSize);
            // The text ends at its first zero byte, or with the chunk when it has none.
            std::string s(text.begin(), std::find(text.begin(), text.end(), uint8_t{0}));
            j[subId == "INAM" ? "title" : "author"] = Utf16ToUtf8(Utf8ToUtf16(s));
          } else {
            Warn(subAt, "unknown chunk '" + subId + "' in 'LIST' " + type + " skipped");
          }
        }
      } else {
        Warn(at, "unknown chunk '" + id + "' (" + Str(size) + " bytes) skipped");
      }
    }
    if (anihAt < 0) Fail(12, "the file has no 'anih' header chunk");
    const int64_t icons = Sizes[kListFrames];
    if (icons != int64_t{frames})
      Error(anihAt + 12, "the header names " + Str(frames) + " frames, the file holds " +
                             Str(static_cast<int64_t>(icons)) + " 'icon' chunks");
    // Compares the count and not rate.size(), which stops growing at the limit.
    if (rateAt >= 0 && rateCount != steps)
      Error(rateAt, "'rate' holds " + Str(static_cast<int64_t>(rateCount)) + " values for " + Str(steps) + " steps");
    if (seqAt >= 0 && seqCount != steps)
      Error(seqAt, "'seq ' holds " + Str(static_cast<int64_t>(seqCount)) + " values for " + Str(steps) + " steps");
    for (const auto& [at, index] : seq)
      if (index >= frames) Error(at, "'seq ' names frame " + Str(index) + " of " + Str(frames));
    for (const auto& [at, value] : rate)
      if (value == 0) Warn(at, "'rate' of 0 jiffies is read as 1");
    if ((flags & 2) != 0 && seqAt < 0) Error(anihAt + 40, "'anih' flags announce a 'seq ' chunk the file lacks");
    // Without 'seq ' step n shows frame n, so 5 steps with 3 frames would ask for frames 3 and 4,
    // which do not exist.
    if (seqAt < 0 && steps > frames)
      Error(anihAt + 16,
            "without 'seq ', " + Str(steps) + " steps need as many frames (there are " + Str(frames) + ")");
    TJson list = TJson::array();
    // The second bound keeps a header with a huge step count from producing a list of that length.
    for (uint32_t s = 0; s < steps && s < kCursorMaxSteps; ++s) {
      // 'seq ' picks the frame and 'rate' the time, each with its own fallback: the step's own
      // number and the rate in the header. A time of 0 becomes 1, as the warnings above say.
      const uint32_t frame = s < seq.size() ? seq[s].second : s;
      const uint32_t j2 = s < rate.size() ? rate[s].second : jiffies;
      list.push_back({{"frame", frame}, {"jiffies", std::max<uint32_t>(j2, 1)}});
    }
    j["steps"] = list;
  }
};

}  // namespace

namespace {

// One walk of data; problems and the lists' sizes stay in w.
void Walk(TWalker& w, std::span<const uint8_t> data, TWalkResult& r) {
  r.Size = static_cast<int64_t>(data.size());
  const TDetected d = DetectKind(data);
  r.Kind = d.Kind;
  TByteView v(data);
  // A stop from any of these routines ends here. Problems recorded before it stay in w, and r.Info
  // keeps what was built until then.
  try {
    switch (d.Kind) {
      case TFileKind::FullSplash:
        w.FullFile(data, r.Info);
        break;
      case TFileKind::IconSet:
        w.IconSet(data, 0, "the icon set", true, r.Info, kListPictures);
        break;
      case TFileKind::Animation:
        w.Animation(data, 0, "the animation", r.Info, kListFrames, [](TJson&) {});
        break;
      case TFileKind::AnimatedCursor:
        w.AniFile(v, r.Info);
        break;
      case TFileKind::StaticCursor:
        w.CurFile(v, "the cursor", r.Info);
        break;
      case TFileKind::Unknown:
        w.Error(0, data.empty() ? std::string("the file is empty")
                                : "not a Lumivex file, animated cursor or cursor (it starts with bytes " +
                                      HexBytes(data.first(std::min<size_t>(data.size(), 12))) + ")");
        break;
    }
  } catch (const TStop&) {
  }
}

}  // namespace

TWalkResult WalkFile(std::span<const uint8_t> data, const TWalkOptions& options) {
  TWalkResult r;
  TWalker w;
  w.Options = options;
  Walk(w, data, r);
  const TFileKind kind = r.Kind;
  // The window layer's own reader has the last word on cursors: whatever it
  // refuses is broken, also where the walk found nothing to name.
  const bool errors = std::any_of(w.Problems.begin(), w.Problems.end(),
                                  [](const TProblem& p) { return p.Severity == TSeverity::Error; });
  // Asked only when the walk found no error, so that the same damage is not reported twice.
  // Warnings do not prevent it.
  if ((kind == TFileKind::AnimatedCursor || kind == TFileKind::StaticCursor) && !errors) {
    TCursorImage image;
    std::string why;
    if (!ReadCursorFile(data, 0, 0, TAlphaForm::Straight, image, &why))
      w.Error(0, "the cursor reader refuses the file: " + why);
  }
  if (w.Suppressed > 0) w.Warn(r.Size, Str(static_cast<int64_t>(w.Suppressed)) + " further problems are not listed");
  // Info is still null when nothing was written to it, as for a file of unknown kind; callers get
  // an empty object instead.
  if (r.Info.is_null()) r.Info = TJson::object();
  // Some checks run late but point to an early offset, so the order of the walk is not the order
  // of the file. The sort is stable to keep problems at one offset in the order found.
  std::stable_sort(w.Problems.begin(), w.Problems.end(),
                   [](const TProblem& a, const TProblem& b) { return a.Offset < b.Offset; });
  r.Problems = std::move(w.Problems);
  r.ListSizes = std::move(w.Sizes);
  r.AnimationFrames = std::move(w.AnimationFrames);
  return r;
}

// Repeats the walk with a sink set, so that Add and the splash report hand over the entries of
// list as they are met. The problems, counts and Info of this pass are dropped with w and r;
// WalkFile is the call that returns them.
void WalkList(std::span<const uint8_t> data, const std::string& list, TWalkSink& sink) {
  TWalker w;
  w.Sink = &sink;
  w.Wanted = list;
  TWalkResult r;
  Walk(w, data, r);
}

}  // namespace lvx::tool
