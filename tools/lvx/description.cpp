/*
 * Turns parsed JSON into a TDescription and a TDescription back into JSON. ParseDescription reads
 * "kind" first and hands the top-level object to the reader for that kind; the readers use
 * TFields, which ties a JSON object to its pointer so that an error can name the place.
 * DescriptionToJson is the way back under the same field names, so a field has to be added or
 * renamed on both sides together. PrettyJson lays the result out as text, and PictureRefs collects
 * the pictures a description refers to.
 */
#include "tools/lvx/description.h"

#include <limits>

#include "platform/core/text.h"
#include "tools/lvx/json_fields_p.h"

namespace lvx::tool {

namespace {

using namespace json_fields;

// Null and a path both give a reference that keeps where, so a later message can still point at
// the place. Null is a valid value, while an empty string is an error.
TPictureRef PictureValue(const TJson& v, const std::string& where) {
  if (v.is_null()) return {std::nullopt, where};
  if (!v.is_string() || v.get<std::string>().empty())
    Fail(where, "expected the path of a picture (or null for a picture that failed to decode)");
  return {v.get<std::string>(), where};
}

// Elements get pointers of their own: under "/animations/2" with the key "frames", the first
// picture is "/animations/2/frames/0". required asks for the field and not for a picture, so an
// empty list passes; a caller that needs at least one, as CursorValue does, checks that itself.
std::vector<TPictureRef> PictureList(TFields& f, const std::string& key, const TDescriptionLimits& limits,
                                     bool required) {
  const TJson* v = f.Get(key);
  const std::string where = Child(f.Pointer(), key);
  if (!v) {
    if (required) Fail(where, "missing: the list of pictures");
    return {};
  }
  if (!v->is_array()) Fail(where, "expected a list of picture paths");
  if (v->size() > limits.MaxPictures) Fail(where, "more than " + std::to_string(limits.MaxPictures) + " pictures");
  std::vector<TPictureRef> out;
  for (size_t i = 0; i < v->size(); ++i) out.push_back(PictureValue((*v)[i], Child(where, i)));
  return out;
}

// A style comes as a list of names or as an integer. The integer may be any int32_t, so that bits
// without a name survive the trip through StyleJson, which writes such values as a number.
int32_t FontStyleValue(TFields& f) {
  const TJson* v = f.Get("style");
  if (!v) return FontStyleRegular;
  const std::string where = Child(f.Pointer(), "style");
  if (v->is_number_integer())
    return static_cast<int32_t>(
        TFields::IntegerValue(*v, where, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
  if (!v->is_array()) Fail(where, "expected a list of \"bold\", \"italic\", \"underline\", \"strikeout\" or a number");
  int32_t bits = 0;
  for (size_t i = 0; i < v->size(); ++i) {
    std::optional<int32_t> bit = (*v)[i].is_string() ? FontStyleBit((*v)[i].get<std::string>()) : std::nullopt;
    if (!bit) Fail(Child(where, i), "expected \"bold\", \"italic\", \"underline\" or \"strikeout\"");
    // The names are combined with OR: their order does not matter, a name given twice counts once,
    // and an empty list leaves 0.
    bits |= *bit;
  }
  return bits;
}

TTextItemValues TextValue(const TJson& j, const std::string& where) {
  TFields f(j, where);
  // The defaults of a status line (AddNewItem), except that a described text shows.
  TTextItemValues t;
  t.Visible = f.Bool("visible", true);
  t.VisibleShadow = f.Bool("shadow", true);
  t.Text = Utf8ToUtf16(f.String("text", ""));
  t.TextBox = f.Rect("box", TGPRect{0, 0, 100, 20});
  // A text item stores its colours in another layout than the one described, so both go through
  // ArgbToTextColor here and through TextColorToArgb in DescriptionToJson. The bar's colours are
  // taken as they are.
  t.Color = ArgbToTextColor(f.Color("color", 0xFFFFFFFF));
  t.ShadowColor = ArgbToTextColor(f.Color("shadowColor", 0xFF396C6C));
  t.FontName = Utf8ToUtf16(f.String("font", "Verdana"));
  t.FontSize = f.Int32("size", 11);
  t.FontStyle = FontStyleValue(f);
  t.PositionH = static_cast<TStringAlignment>(
      f.Named("alignH", StringAlignmentNear, AlignmentValue, 0, 2, "\"near\", \"center\" or \"far\""));
  t.PositionV = static_cast<TStringAlignment>(
      f.Named("alignV", StringAlignmentCenter, AlignmentValue, 0, 2, "\"near\", \"center\" or \"far\""));
  t.RenderingHint = static_cast<TTextRenderingHint>(
      f.Named("hint", TextRenderingHintAntiAlias, HintValue, 0, 5, "a rendering hint such as \"antiAlias\""));
  // Has to stay after the last read: a field that none of the calls above asked for becomes an
  // error here, so a new field must be read before this line.
  f.Done();
  return t;
}

// Takes the open TFields and leaves Done to the caller. In a file of kind "animation" these fields
// sit in the top-level object beside "kind", which ParseDescription closes; in a splash,
// SplashValue opens and closes one object per list entry.
TAnimationDescription AnimationValue(TFields& f, const TDescriptionLimits& limits) {
  TAnimationDescription a;
  a.Left = f.Int32("left", 0);
  a.Top = f.Int32("top", 0);
  a.DelayBetweenImages = f.Int32("delayBetweenImages", 1);
  a.DelayBetweenPassage = f.Int32("delayBetweenPassage", 0);
  a.Visible = f.Bool("visible", true);
  a.FrameIndex = f.Int32("frameIndex", 0);
  a.Frames = PictureList(f, "frames", limits, true);
  return a;
}

TIconsDescription IconsValue(const TJson& j, const std::string& where, const TDescriptionLimits& limits) {
  TFields f(j, where);
  TIconsDescription ic;
  ic.Visible = f.Bool("visible", true);
  ic.FullPaintPercent = f.Int32("fullPaintPercent", 100);
  // The bounds are those of a byte and wider than the named animations, so that a stored value
  // without a name can be given as a number.
  ic.Animation = f.Named("animation", iaNone, IconAnimationValue, 0, 255,
                         "\"none\", \"fade\", \"fadeColor\", \"slideTop\", \"slideLeft\" or \"slideCorner\"");
  ic.Left = f.Int32("left", 0);
  ic.Top = f.Int32("top", 0);
  ic.Space = f.Int32("space", 0);
  ic.Step = f.Int32("step", 0);
  ic.Pictures = PictureList(f, "pictures", limits, true);
  f.Done();
  return ic;
}

// The field must be present, but its value may be null. Null gives a Picture without a Path, while
// an object sets Blank and leaves Picture unset, so code that uses the result must look at Blank
// as well as at the Path.
TBackgroundDescription BackgroundValue(TFields& top, const TDescriptionLimits& limits) {
  TBackgroundDescription b;
  const TJson* v = top.Get("background");
  const std::string where = "/background";
  if (!v) Fail(where, "missing: a picture path, null, or {\"width\", \"height\"}");
  if (!v->is_object()) {
    b.Picture = PictureValue(*v, where);
    return b;
  }
  TFields f(*v, where);
  b.Blank = true;
  // The default of -1 lies outside the allowed 1 to MaxSide, so it marks a side that was left out,
  // which the check after the two reads catches.
  b.Width = static_cast<int32_t>(f.Integer("width", -1, 1, limits.MaxSide));
  b.Height = static_cast<int32_t>(f.Integer("height", -1, 1, limits.MaxSide));
  if (b.Width < 0 || b.Height < 0) Fail(where, "a blank background needs \"width\" and \"height\"");
  // Two permitted sides can still make too large an area: with the default limits 8192 x 8192 is
  // exactly 67108864 pixels and passes, while 16384 x 16384 is four times that and fails. Width is
  // widened first, so the product is computed in 64 bits.
  if (int64_t{b.Width} * b.Height > limits.MaxPixels)
    Fail(where, "a blank background of more than " + std::to_string(limits.MaxPixels) + " pixels");
  b.Resolution = static_cast<int32_t>(f.Integer("resolution", 96, 1, 100000));
  f.Done();
  return b;
}

// Sections other than the background may be missing, and then the defaults of TSplashDescription
// and its members stand. The defaults given here apply when a section is present but one of its
// fields is not.
TSplashDescription SplashValue(TFields& top, const TDescriptionLimits& limits) {
  TSplashDescription s;
  s.Background = BackgroundValue(top, limits);
  if (const TJson* w = top.Get("window")) {
    TFields f(*w, "/window");
    s.Caption = Utf8ToUtf16(f.String("caption", ""));
    s.ShowTaskbarButton = f.Bool("showTaskbarButton", false);
    s.TopMost = f.Bool("topMost", false);
    s.FadeSpeed = f.Int32("fadeSpeed", 7);
    s.TimerInterval = f.Int32("timerInterval", 100);
    s.ClosingAllow = f.Bool("closingAllow", true);
    f.Done();
  }
  if (const TJson* k = top.Get("desktop")) {
    TFields f(*k, "/desktop");
    formats::TDesktopRecord& d = s.Desktop;
    d.ShowDelay = f.Int32("showDelay", 0);
    d.MinShowTime = f.Int32("minShowTime", 0);
    d.StallTimeout = f.Int32("stallTimeout", 0);
    d.StallText = Utf8ToUtf16(f.String("stallText", ""));
    d.LearnProgress = f.Bool("learnProgress", false);
    d.ApplicationId = f.String("applicationId", "");
    d.ReducedMotion =
        static_cast<uint8_t>(f.Named("reducedMotion", 0, ReducedMotionValue, 0, 2, "\"desktop\", \"on\" or \"off\""));
    f.Done();
  }
  if (const TJson* b = top.Get("bar")) {
    TFields f(*b, "/bar");
    s.Bar.BarVisible = f.Bool("visible", true);
    s.Bar.BarBorderVisible = f.Bool("borderVisible", true);
    s.Bar.BarBox = f.Rect("box", TGPRect{0, 0, 100, 20});
    s.Bar.BarColor = f.Color("color", 0xFFFFFFFF);
    s.Bar.BarBorderColor = f.Color("borderColor", 0xFFFFFFFF);
    s.Bar.BarDrawOnTime = f.Bool("drawOnTime", true);
    s.Sections = f.Int32("sections", 1);
    f.Done();
  }
  if (const TJson* t = top.Get("texts")) {
    if (!t->is_array()) Fail("/texts", "expected a list of text items");
    // MaxPictures also bounds the number of text items and, further down, of animations; both
    // checks stand before the loop that builds the entries.
    if (t->size() > limits.MaxPictures) Fail("/texts", "too many text items");
    for (size_t i = 0; i < t->size(); ++i) s.Texts.push_back(TextValue((*t)[i], Child("/texts", i)));
  }
  // Icons stays unset without this section, so a splash without icons remains different from one
  // whose picture list is empty.
  if (const TJson* ic = top.Get("icons")) s.Icons = IconsValue(*ic, "/icons", limits);
  if (const TJson* a = top.Get("animations")) {
    if (!a->is_array()) Fail("/animations", "expected a list of animations");
    if (a->size() > limits.MaxPictures) Fail("/animations", "too many animations");
    for (size_t i = 0; i < a->size(); ++i) {
      TFields f((*a)[i], Child("/animations", i));
      s.Animations.push_back(AnimationValue(f, limits));
      f.Done();
    }
  }
  return s;
}

// The order of reading matters: the number of frames bounds the frame numbers of the steps, and
// the cursor's own jiffies is the default for a step that gives none. Both have to be read before
// "steps".
TCursorDescription CursorValue(TFields& f, const TDescriptionLimits& limits) {
  TCursorDescription c;
  const std::string form = f.String("form", "ani");
  if (form != "ani" && form != "cur") Fail("/form", "expected \"ani\" or \"cur\"");
  c.Animated = form == "ani";
  if (const TJson* h = f.Get("hotspot")) {
    if (!h->is_array() || h->size() != 2) Fail("/hotspot", "expected [x, y]");
    c.HotX = static_cast<int32_t>(TFields::IntegerValue((*h)[0], "/hotspot/0", 0, kCursorMaxSide - 1));
    c.HotY = static_cast<int32_t>(TFields::IntegerValue((*h)[1], "/hotspot/1", 0, kCursorMaxSide - 1));
  }
  // A jiffy is 1/60 s, so the default of 6 shows a frame for 0.1 s.
  c.Jiffies = static_cast<uint32_t>(f.Integer("jiffies", 6, 1, 1000000));
  const std::string encoding = f.String("encoding", "bmp32");
  if (encoding == "bmp32")
    c.Encoding = TCurEncoding::Bmp32;
  else if (encoding == "png")
    c.Encoding = TCurEncoding::Png;
  else
    Fail("/encoding", "expected \"bmp32\" or \"png\"");
  c.Frames = PictureList(f, "frames", limits, true);
  if (c.Frames.empty()) Fail("/frames", "a cursor needs at least one picture");
  if (c.Frames.size() > kCursorMaxFrames)
    Fail("/frames", "a cursor holds at most " + std::to_string(kCursorMaxFrames) + " pictures");
  if (const TJson* s = f.Get("steps")) {
    if (!s->is_array()) Fail("/steps", "expected a list of {\"frame\", \"jiffies\"}");
    if (s->size() > kCursorMaxSteps) Fail("/steps", "more than " + std::to_string(kCursorMaxSteps) + " steps");
    for (size_t i = 0; i < s->size(); ++i) {
      TFields step((*s)[i], Child("/steps", i));
      TCursorStep st;
      // With three frames the allowed numbers are 0 to 2. If "frame" is missing, the cast turns
      // the default -1 into 4294967295, and the Has check below stops it before the step is
      // stored.
      st.frame = static_cast<uint32_t>(step.Integer("frame", -1, 0, static_cast<int64_t>(c.Frames.size()) - 1));
      st.jiffies = static_cast<uint32_t>(step.Integer("jiffies", c.Jiffies, 1, 1000000));
      if (!step.Has("frame")) Fail(Child("/steps", i), "missing: \"frame\"");
      step.Done();
      c.Steps.push_back(st);
    }
  }
  if (!c.Animated && !c.Steps.empty()) Fail("/steps", "a static cursor (\"form\": \"cur\") has no steps");
  return c;
}

TJson PictureJson(const TPictureRef& p) { return p.Path ? TJson(*p.Path) : TJson(nullptr); }

TJson PictureListJson(const std::vector<TPictureRef>& list) {
  TJson a = TJson::array();
  for (const TPictureRef& p : list) a.push_back(PictureJson(p));
  return a;
}

// A value without a name is written as its number instead of failing, so an unusual stored value
// stays in the description.
TJson Named(int32_t value, std::optional<std::string> (*name)(int32_t)) {
  if (auto n = name(value)) return *n;
  return value;
}

// The lowest four bits have names. 5 is 1 + 4 and gives a list of two names, 0 gives an empty
// list, and 16 or a negative value has a bit outside the mask and is written as a number, which
// FontStyleValue reads back.
TJson StyleJson(int32_t bits) {
  if (bits & ~15) return bits;
  TJson a = TJson::array();
  for (int32_t bit = 1; bit <= 8; bit <<= 1)
    if (bits & bit) a.push_back(FontStyleBitName(bit));
  return a;
}

TJson RectJson(const TGPRect& r) { return {r.X, r.Y, r.Width, r.Height}; }

// j comes in by value, so a caller can pass an object that already holds "kind" and get it back
// with the animation's fields added.
TJson AnimationJson(const TAnimationDescription& a, TJson j = TJson::object()) {
  j["left"] = a.Left;
  j["top"] = a.Top;
  j["delayBetweenImages"] = a.DelayBetweenImages;
  j["delayBetweenPassage"] = a.DelayBetweenPassage;
  j["visible"] = a.Visible;
  j["frameIndex"] = a.FrameIndex;
  j["frames"] = PictureListJson(a.Frames);
  return j;
}

}  // namespace

// Fills the member of TDescription that belongs to the kind and leaves the others at their
// defaults, so users of the result must go by Kind.
TDescription ParseDescription(const TJson& json, const TDescriptionLimits& limits) {
  TFields top(json, "");
  const TJson* kind = top.Get("kind");
  if (!kind) Fail("/kind", "missing: \"splash\", \"icons\", \"animation\" or \"cursor\"");
  const std::string k = kind->is_string() ? kind->get<std::string>() : "";
  TDescription d;
  if (k == "splash") {
    d.Kind = TDescriptionKind::Splash;
    d.Splash = SplashValue(top, limits);
  } else if (k == "icons") {
    d.Kind = TDescriptionKind::Icons;
    d.Icons.Pictures = PictureList(top, "pictures", limits, true);
  } else if (k == "animation") {
    d.Kind = TDescriptionKind::Animation;
    d.Animation = AnimationValue(top, limits);
  } else if (k == "cursor") {
    d.Kind = TDescriptionKind::Cursor;
    d.Cursor = CursorValue(top, limits);
  } else {
    Fail("/kind", "expected \"splash\", \"icons\", \"animation\" or \"cursor\"");
  }
  // A field that belongs to another kind, such as "bar" in a cursor, has not been read by now and
  // is reported like a misspelt one.
  top.Done();
  return d;
}

TJson ParseJsonText(std::string_view text) {
  try {
    return TJson::parse(text.begin(), text.end());
  } catch (const nlohmann::json::exception& e) {
    // The parser raises parse errors with the byte it stopped at (counted from
    // 1), and range errors (a number too large for any type) without one.
    std::optional<int64_t> at;
    // The offset counts from 0, so the parser's byte 5 becomes 4. Byte 0 stays 0, because the
    // count is unsigned and subtracting would wrap.
    if (const auto* p = dynamic_cast<const nlohmann::json::parse_error*>(&e)) at = p->byte > 0 ? p->byte - 1 : 0;
    std::string message = e.what();
    const size_t cut = message.find("] ");
    if (cut != std::string::npos) message = message.substr(cut + 2);
    throw TJsonInputError("/", "no valid JSON: " + message, at);
  }
}

TDescription ParseDescriptionText(std::string_view text, const TDescriptionLimits& limits) {
  return ParseDescription(ParseJsonText(text), limits);
}

// Writes fields even when they equal their default. The exceptions are "desktop", "icons" and
// "steps", which are left out when they are at their defaults, unset or empty; the parser reads
// their absence as that same state.
TJson DescriptionToJson(const TDescription& d) {
  TJson j;
  switch (d.Kind) {
    case TDescriptionKind::Splash: {
      const TSplashDescription& s = d.Splash;
      j["kind"] = "splash";
      if (s.Background.Blank) {
        j["background"] = {
            {"width", s.Background.Width}, {"height", s.Background.Height}, {"resolution", s.Background.Resolution}};
      } else {
        j["background"] = s.Background.Picture ? PictureJson(*s.Background.Picture) : TJson(nullptr);
      }
      j["window"] = {{"caption", Utf16ToUtf8(s.Caption)},
                     {"showTaskbarButton", s.ShowTaskbarButton},
                     {"topMost", s.TopMost},
                     {"fadeSpeed", s.FadeSpeed},
                     {"timerInterval", s.TimerInterval},
                     {"closingAllow", s.ClosingAllow}};
      // Only when a setting differs from its default, as in the file.
      if (!s.Desktop.IsDefault()) {
        const formats::TDesktopRecord& k = s.Desktop;
        j["desktop"] = {{"showDelay", k.ShowDelay},
                        {"minShowTime", k.MinShowTime},
                        {"stallTimeout", k.StallTimeout},
                        {"stallText", Utf16ToUtf8(k.StallText)},
                        {"learnProgress", k.LearnProgress},
                        {"applicationId", k.ApplicationId},
                        {"reducedMotion", Named(k.ReducedMotion, ReducedMotionName)}};
      }
      j["bar"] = {{"visible", s.Bar.BarVisible},
                  {"borderVisible", s.Bar.BarBorderVisible},
                  {"box", RectJson(s.Bar.BarBox)},
                  {"color", ArgbText(s.Bar.BarColor)},
                  {"borderColor", ArgbText(s.Bar.BarBorderColor)},
                  {"drawOnTime", s.Bar.BarDrawOnTime},
                  {"sections", s.Sections}};
      TJson texts = TJson::array();
      for (const TTextItemValues& t : s.Texts)
        texts.push_back({{"text", Utf16ToUtf8(t.Text)},
                         {"visible", t.Visible},
                         {"shadow", t.VisibleShadow},
                         {"box", RectJson(t.TextBox)},
                         {"color", ArgbText(TextColorToArgb(t.Color))},
                         {"shadowColor", ArgbText(TextColorToArgb(t.ShadowColor))},
                         {"font", Utf16ToUtf8(t.FontName)},
                         {"size", t.FontSize},
                         {"style", StyleJson(t.FontStyle)},
                         {"alignH", Named(t.PositionH, AlignmentName)},
                         {"alignV", Named(t.PositionV, AlignmentName)},
                         {"hint", Named(t.RenderingHint, HintName)}});
      j["texts"] = texts;
      if (s.Icons) {
        const TIconsDescription& ic = *s.Icons;
        j["icons"] = {{"visible", ic.Visible},
                      {"fullPaintPercent", ic.FullPaintPercent},
                      {"animation", Named(ic.Animation, IconAnimationName)},
                      {"left", ic.Left},
                      {"top", ic.Top},
                      {"space", ic.Space},
                      {"step", ic.Step},
                      {"pictures", PictureListJson(ic.Pictures)}};
      }
      TJson animations = TJson::array();
      for (const TAnimationDescription& a : s.Animations) animations.push_back(AnimationJson(a));
      j["animations"] = animations;
      break;
    }
    case TDescriptionKind::Icons:
      j["kind"] = "icons";
      j["pictures"] = PictureListJson(d.Icons.Pictures);
      break;
    case TDescriptionKind::Animation:
      j["kind"] = "animation";
      j = AnimationJson(d.Animation, j);
      break;
    case TDescriptionKind::Cursor: {
      const TCursorDescription& c = d.Cursor;
      j["kind"] = "cursor";
      j["form"] = c.Animated ? "ani" : "cur";
      j["hotspot"] = {c.HotX, c.HotY};
      j["jiffies"] = c.Jiffies;
      j["encoding"] = c.Encoding == TCurEncoding::Png ? "png" : "bmp32";
      if (!c.Steps.empty()) {
        TJson steps = TJson::array();
        for (const TCursorStep& s : c.Steps) steps.push_back({{"frame", s.frame}, {"jiffies", s.jiffies}});
        j["steps"] = steps;
      }
      j["frames"] = PictureListJson(c.Frames);
      break;
    }
  }
  return j;
}

namespace {

// Appends j to out. The caller has already written the indent and any key of the first line, so
// just the further lines get one here; inner is the indent for the members of j. Empty objects and
// arrays skip both branches and come out as {} or [].
void Pretty(const TJson& j, std::string& out, const std::string& indent) {
  // Compact text on one line. The replace handler puts U+FFFD in place of bytes that are not valid
  // UTF-8, where the library's default would raise an exception.
  auto plain = [](const TJson& v) { return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); };
  const std::string inner = indent + "  ";
  if (j.is_object() && !j.empty()) {
    out += "{\n";
    size_t n = 0;
    for (auto it = j.begin(); it != j.end(); ++it) {
      out += inner + plain(TJson(it.key())) + ": ";
      Pretty(it.value(), out, inner);
      out += ++n < j.size() ? ",\n" : "\n";
    }
    out += indent + "}";
    return;
  }
  if (j.is_array() && !j.empty()) {
    bool flat = true;
    for (const TJson& v : j) flat = flat && !v.is_structured();
    const std::string line = plain(j);
    // Measures the compact text plus the indent, without the key and the blanks added below. The
    // box [0,0,100,20] of a bar has 12 characters at an indent of 6, so it is written as [0, 0,
    // 100, 20] on one line.
    if (flat && line.size() + inner.size() <= 100) {
      std::string spaced = "[";
      for (size_t i = 0; i < j.size(); ++i) spaced += (i ? ", " : "") + plain(j[i]);
      out += spaced + "]";
      return;
    }
    out += "[\n";
    for (size_t i = 0; i < j.size(); ++i) {
      out += inner;
      Pretty(j[i], out, inner);
      out += i + 1 < j.size() ? ",\n" : "\n";
    }
    out += indent + "]";
    return;
  }
  out += plain(j);
}

}  // namespace

std::string PrettyJson(const TJson& json) {
  std::string out;
  Pretty(json, out, "");
  return out + "\n";
}

// Returns pointers into d, so d must outlive the result and its picture lists must not change
// meanwhile. References without a Path are included, and callers have to expect them. In a splash
// the background comes first, then the icons, then the frames of one animation after another.
std::vector<const TPictureRef*> PictureRefs(const TDescription& d) {
  std::vector<const TPictureRef*> out;
  auto add = [&](const std::vector<TPictureRef>& list) {
    for (const TPictureRef& p : list) out.push_back(&p);
  };
  switch (d.Kind) {
    case TDescriptionKind::Splash:
      if (d.Splash.Background.Picture) out.push_back(&*d.Splash.Background.Picture);
      if (d.Splash.Icons) add(d.Splash.Icons->Pictures);
      for (const TAnimationDescription& a : d.Splash.Animations) add(a.Frames);
      break;
    case TDescriptionKind::Icons:
      add(d.Icons.Pictures);
      break;
    case TDescriptionKind::Animation:
      add(d.Animation.Frames);
      break;
    case TDescriptionKind::Cursor:
      add(d.Cursor.Frames);
      break;
  }
  return out;
}

}  // namespace lvx::tool
