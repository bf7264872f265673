// info, validate, build, extract and cursor, called as the command line calls
// them, on files made by the library's own writers.

#include <algorithm>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>

#include "lists/text_items.h"
#include "platform/window/cursor_file_p.h"
#include "splash/lumivex.h"
#include "tests/tools/tool_fixtures.h"
#include "tools/lvx/builder.h"
#include "tools/lvx/description.h"
#include "tools/lvx/info_report.h"
#include "tools/lvx/report.h"

using namespace lvx;
using namespace lvx::test;
using namespace lvx::tool;
using TJson = nlohmann::ordered_json;

namespace {

// Gives unique_ptr the release call a splash needs: Free() runs in place of delete, so a test that
// fails part-way through still lets go of its splash.
struct TFreeSplash {
  void operator()(TLumivex* s) const { s->Free(); }
};
using TSplashPtr = std::unique_ptr<TLumivex, TFreeSplash>;

// The stream's position stands after the written bytes, so it must go back to 0 before
// CreateFullFrom reads; otherwise the read would start at the end. The caller owns the returned
// splash.
TSplashPtr LoadSplash(const TBytes& bytes) {
  TMemoryStream m;
  m.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  m.SetPosition(0);
  return TSplashPtr(TLumivex::CreateFullFrom(m, false));
}

// Returns the offset of the first match at or after `from`. The text must be present: a miss
// records a test failure but still returns bytes.size(), which is no place to write to. Passing
// the offset of an enclosing section as `from` skips earlier matches.
size_t Find(const TBytes& bytes, const std::string& text, size_t from = 0) {
  auto it = std::search(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end(), text.begin(), text.end());
  EXPECT_NE(it, bytes.end()) << text;
  return static_cast<size_t>(it - bytes.begin());
}

// Overwrites sizeof(T) bytes in place, in the machine's byte order, without moving what follows.
// Callers spell out T because it sets the width: Put<int64_t>(b, 8, -5) replaces eight bytes,
// where a deduced int would replace fewer. The whole value must fit inside `bytes`, as there is no
// bounds check.
template <typename T>
void Put(TBytes& bytes, size_t at, T value) {
  std::memcpy(bytes.data() + at, &value, sizeof value);
}
// Copies the value out with memcpy because fields lie at odd offsets, such as 11 for the
// background length, where reading through a cast pointer would be misaligned. The field must lie
// wholly inside `bytes`.
template <typename T>
T Get(const TBytes& bytes, size_t at) {
  T v{};
  std::memcpy(&v, bytes.data() + at, sizeof v);
  return v;
}

// Where the first picture of the icon-set stream at `set` begins, and the second.
size_t FirstEntry(size_t set) { return set + 16; }
// The tag takes 8 bytes and the first picture's length another 8, so that picture starts at set +
// 16. After it comes the 8-byte length of the second, then the second itself: with a first length
// of 100 the result is set + 124. The stored length is trusted, so call this before damaging it.
size_t SecondEntry(const TBytes& bytes, size_t set) { return set + 24 + Get<int64_t>(bytes, set + 8); }

// Offset of the caption's byte count in a full splash file.
size_t CaptionAt(const TBytes& bytes) { return 20 + static_cast<size_t>(Get<int64_t>(bytes, 11)); }

// Runs info in its JSON form and parses standard output. A bad exit code is recorded with EXPECT,
// since gtest's ASSERT macros need a function returning void; output that is not JSON then makes
// parse throw, which ends the test.
TJson InfoOf(const std::string& path) {
  TRun r = RunCommand([&](TCommandIo& io) { return RunInfo(path, true, io); });
  EXPECT_EQ(r.Code, 0) << r.Err;
  return TJson::parse(r.Out);
}

class LvxTest : public ToolTest {};

}  // namespace

// Every sample must pass four checks: the JSON title with an empty problem list, its own Check,
// the opening of the text report, and a strict validate. A new format needs just another row in
// `cases`.
TEST_F(LvxTest, InfoRecognisesEachFormatAndShowsItsContent) {
  // Check receives the "info" part of the report and the file's size; the size is there for
  // offsets that are counted from the end of the file.
  struct TCase {
    const char* Name;
    TBytes Bytes;
    const char* Title;
    std::function<void(const TJson& info, size_t size)> Check;
  };
  const TCase cases[] = {
      {"splash.dat", TarvoLikeSplash(), "full splash file",
       [](const TJson& j, size_t size) {
         // The 11-byte section tag and the 8-byte length come first, so the picture begins at 11 +
         // 8 = 19.
         EXPECT_EQ(j["background"]["offset"], 19);
         EXPECT_EQ(j["background"]["width"], 200);
         EXPECT_EQ(j["window"]["caption"], "Загрузка...");
         EXPECT_EQ(j["window"]["fadeSpeed"], 10);
         EXPECT_EQ(j["bar"]["sections"], 5);
         EXPECT_EQ(j["bar"]["color"], "#FF38BDF8");
         ASSERT_EQ(j["texts"]["items"].size(), 2u);
         EXPECT_EQ(j["texts"]["items"][1]["text"], "Lumivex · demo");
         EXPECT_EQ(j["texts"]["items"][1]["alignH"], "far");
         // Stored with red in the low byte, shown as drawn.
         EXPECT_EQ(j["texts"]["items"][0]["color"], "#FFF0F4F8");
         EXPECT_EQ(j["icons"]["pictures"].size(), 5u);
         EXPECT_EQ(j["icons"]["animation"], "fadeColor");
         ASSERT_EQ(j["animations"]["items"].size(), 1u);
         EXPECT_EQ(j["animations"]["items"][0]["frames"].size(), 4u);
         // The end tag "LVX_EndData" is 11 bytes long and closes the file.
         EXPECT_EQ(j["end"]["offset"], size - 11);
       }},
      {"icons.dat", IconSetFile(), "icon set",
       [](const TJson& j, size_t) {
         ASSERT_EQ(j["pictures"].size(), 3u);
         // 8 bytes of tag and 8 of length come before the first picture, the same layout
         // FirstEntry relies on.
         EXPECT_EQ(j["pictures"][0]["offset"], 16);
         EXPECT_EQ(j["pictures"][1]["width"], 10);
         EXPECT_EQ(j["pictures"][1]["height"], 6);
       }},
      {"animation.dat", AnimationFile(), "animation",
       [](const TJson& j, size_t) {
         EXPECT_EQ(j["left"], 7);
         EXPECT_EQ(j["top"], 9);
         EXPECT_EQ(j["delayBetweenImages"], 3);
         EXPECT_EQ(j["delayBetweenPassage"], 2);
         EXPECT_EQ(j["frameIndex"], 1);
         EXPECT_EQ(j["visible"], false);
         // The 8-byte length of the frames block sits at 40, so the block itself starts at 48.
         EXPECT_EQ(j["framesBlock"]["offset"], 48);
         EXPECT_EQ(j["frames"].size(), 3u);
       }},
      {"cursor.ani", AnimatedCursor(), "animated cursor",
       [](const TJson& j, size_t) {
         EXPECT_EQ(j["header"]["frames"], 3);
         ASSERT_EQ(j["steps"].size(), 3u);
         for (const TJson& s : j["steps"]) EXPECT_EQ(s["jiffies"], 4);
         // Two numbers in braces become a JSON array; nlohmann makes an object from such a list
         // only when every element is itself a pair that begins with a string.
         EXPECT_EQ(j["frames"][2]["entries"][0]["hotspot"], TJson({2, 3}));
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string path = FDir.Write(c.Name, c.Bytes);
    const TJson j = InfoOf(path);
    EXPECT_EQ(j["title"], c.Title);
    EXPECT_TRUE(j["problems"].empty()) << j["problems"].dump();
    c.Check(j["info"], c.Bytes.size());
    TRun text = RunCommand([&](TCommandIo& io) { return RunInfo(path, false, io); });
    EXPECT_EQ(text.Code, 0);
    // rfind with position 0 can match at the very start and nowhere else, so this tests that the
    // report begins with the path and title.
    EXPECT_EQ(text.Out.rfind(path + ": " + c.Title, 0), 0u) << text.Out;
    // The third argument is strict mode, in which a warning also gives a non-zero code. Code 0
    // therefore means the sample has no warnings either.
    EXPECT_EQ(RunCommand([&](TCommandIo& io) { return RunValidate(path, false, true, io); }).Code, 0);
  }
}

// Each case damages one place in a valid file, apart from the last, which has no known format.
// Both validate and info must exit with 1 and give the same offset.
TEST_F(LvxTest, BrokenFilesFailWithTheOffsetOfTheProblem) {
  const TBytes splash = TarvoLikeSplash();
  // Offset is where the faulty field or tag begins, not where reading stopped. Says is a part of
  // the message, so wording around it may change freely.
  struct TCase {
    const char* Name;
    TBytes Bytes;
    size_t Offset;
    const char* Says;
  };
  std::vector<TCase> cases;
  {
    // Keeping five bytes from the caption's count onwards leaves the count readable but not the
    // text: 11 UTF-16 units need 22 bytes. The error points at the count.
    const size_t caption = CaptionAt(splash);
    cases.push_back({"cut in the caption", TBytes(splash.begin(), splash.begin() + caption + 5), caption,
                     "SplashFormCaption length 22 runs past the end"});
  }
  {
    TBytes b = splash;
    const size_t tag = Find(b, "LVXTextData");
    // Both tags are 11 bytes long, so the section lengths and all later offsets stay as they were
    // and the tag is the one thing wrong.
    std::memcpy(b.data() + tag, "LVXJunkData", 11);
    cases.push_back({"unknown section", b, tag, "unknown section tag \"LVXJunkData\""});
  }
  {
    TBytes b = splash;
    // The picture starts at 19, so a length equal to the file size ends 19 bytes past the end. The
    // reported offset is that of the length field, 11.
    Put<int64_t>(b, 11, static_cast<int64_t>(b.size()));
    cases.push_back({"background past the end", b, 11, "the background length"});
  }
  // With the 11 bytes of the end tag gone, the expected offset is the new end of the file, where
  // the tag should have started.
  cases.push_back({"no end tag", TBytes(splash.begin(), splash.end() - 11), splash.size() - 11, "before the end tag"});
  {
    TBytes b = IconSetFile();
    Put<int64_t>(b, 8, -5);
    cases.push_back({"negative icon length", b, 8, "length -5 is negative"});
  }
  {
    TBytes b = AnimationFile();
    // 2^40 is 1099511627776 and its low 32 bits are all zero, so a bounds check that narrowed the
    // length to 32 bits would see 0 and let it pass.
    Put<int64_t>(b, 40, int64_t{1} << 40);
    cases.push_back({"frames block past the end", b, 40, "frames block length 1099511627776 runs past the end"});
  }
  {
    TBytes b = AnimationFile();
    // Index 3 is the 'A' of "LVXAnimation". The error is still placed at 0, because the tag is
    // judged as a whole.
    b[3] = 'a';
    cases.push_back({"tag in other case", b, 0, "differs from \"LVXAnimation\" in letter case"});
  }
  {
    std::vector<TCursorFrame> frames(2);
    for (TCursorFrame& f : frames) {
      f.width = f.height = 8;
      // 8 x 8 pixels need exactly 64 values.
      f.pixels.assign(64, 0xFF336699);
    }
    TMemoryStream m;
    TAniWriteOptions options;
    // Each step is a frame index and a time in jiffies. Showing frame 0 again makes three steps
    // out of two frames, an order that plain frame order cannot express, so the file needs the
    // 'seq ' chunk changed below.
    options.steps = {{0, 5}, {1, 5}, {0, 5}};
    WriteAniFile(frames, 0, 0, 5, m, options);
    TBytes b = m.TakeBytes();
    const size_t seq = Find(b, "seq ");
    // Skips the 4-byte chunk name and 4-byte size, then the first 4-byte entry, and so overwrites
    // the second step. Frame 9 does not exist among two frames, and the error must point at this
    // entry, seq + 12, rather than at the chunk.
    Put<uint32_t>(b, seq + 8 + 4, 9);
    cases.push_back({"sequence past the frames", b, seq + 12, "'seq ' names frame 9 of 2"});
  }
  cases.push_back({"no format", TBytes{'h', 'e', 'l', 'l', 'o'}, 0, "not a Lumivex file"});

  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string path = FDir.Write("broken", c.Bytes);
    const std::string at = "offset " + std::to_string(c.Offset) + ": ";
    TRun v = RunCommand([&](TCommandIo& io) { return RunValidate(path, false, false, io); });
    EXPECT_EQ(v.Code, 1);
    EXPECT_NE(v.Out.find(at + "error: "), std::string::npos) << v.Out;
    EXPECT_NE(v.Out.find(c.Says), std::string::npos) << v.Out;
    // Standard output carries the list of problems, while standard error gets a single line, with
    // the path and the offset, that sums up the failure.
    EXPECT_EQ(std::count(v.Err.begin(), v.Err.end(), '\n'), 1) << v.Err;
    EXPECT_NE(v.Err.find(path + ": " + at), std::string::npos) << v.Err;
    TRun i = RunCommand([&](TCommandIo& io) { return RunInfo(path, false, io); });
    EXPECT_EQ(i.Code, 1);
    EXPECT_NE(i.Err.find(at), std::string::npos) << i.Err;
  }
}

// Validate has to carry on after an error and report the later ones in file order. Each damage
// therefore leaves the lengths around it intact, so that the walk can still find the next section.
TEST_F(LvxTest, ValidateListsEveryProblemNotOnlyTheFirst) {
  // An 8-bit caption of three bytes, an icon and an animation frame whose
  // pictures are damaged: three independent errors in one file.
  TBytes b;
  {
    TSplashPtr s = LoadSplash(TarvoLikeSplash());
    // Three characters give three bytes in 8-bit form, an odd count that cannot be UTF-16 text.
    s->SetSplashFormCaption(u"abc");
    // Font names would be odd in 8-bit form too; without texts the caption is the only one.
    s->TextData()->Clear();
    TMemoryStream m;
    TSaveOptions ansi;
    ansi.AnsiStrings = true;
    s->SaveToStream(m, ansi);
    b = m.TakeBytes();
  }
  // Offsets are taken from the saved bytes, because the shorter caption and the cleared texts have
  // moved everything behind them.
  const size_t caption = CaptionAt(b);
  // The first "LVXIcons" belongs to the splash's own icon section, whose tag "LVXIconData" does
  // not match the search. The second entry is picture 1 in the zero-based messages.
  const size_t icon = SecondEntry(b, Find(b, "LVXIcons"));
  // An animation keeps its frames in a nested icon-set stream with the same "LVXIcons" tag.
  // Starting the search at "LVXAnimation" passes over the splash's own icons.
  const size_t frame = FirstEntry(Find(b, "LVXIcons", Find(b, "LVXAnimation")));
  // Overwrites the start of the picture's data but not the length before it, so the picture cannot
  // be recognised while the walk can still step over it.
  std::memset(b.data() + icon, 'X', 8);
  std::memset(b.data() + frame, 'X', 8);
  const std::string path = FDir.Write("three.dat", b);

  TRun r = RunCommand([&](TCommandIo& io) { return RunValidate(path, true, false, io); });
  EXPECT_EQ(r.Code, 1);
  const TJson j = TJson::parse(r.Out);
  EXPECT_EQ(j["valid"], false);
  // Warnings are left out, so the count and the indexes below depend on errors alone.
  std::vector<std::pair<int64_t, std::string>> errors;
  for (const TJson& p : j["problems"])
    if (p["severity"] == "error") errors.push_back({p["offset"].get<int64_t>(), p["message"].get<std::string>()});
  ASSERT_EQ(errors.size(), 3u) << r.Out;
  EXPECT_EQ(errors[0].first, static_cast<int64_t>(caption));
  EXPECT_NE(errors[0].second.find("odd byte count 3"), std::string::npos);
  EXPECT_EQ(errors[1].first, static_cast<int64_t>(icon));
  EXPECT_NE(errors[1].second.find("icon block picture 1"), std::string::npos);
  EXPECT_EQ(errors[2].first, static_cast<int64_t>(frame));
  EXPECT_NE(errors[2].second.find("animation 0 frames block picture 0"), std::string::npos);
}

// The built file is checked in two ways: through the info report, and by loading it with the
// library and asking its getters. A mistake shared by build and info would still show in the
// second.
TEST_F(LvxTest, BuildMakesTheDescribedSplashThroughTheSetters) {
  // The pictures differ in size so that a mix-up shows: the second icon is 9 wide and the first 8,
  // which the later check on pictures[1] tells apart.
  FDir.Write("pics/bg.png", PatternPng(64, 40, 3));
  FDir.Write("pics/i0.png", PatternPng(8, 8, 4));
  FDir.Write("pics/i1.png", PatternPng(9, 7, 5));
  FDir.Write("pics/f0.png", PatternPng(5, 5, 6));
  FDir.Write("pics/f1.png", PatternPng(5, 5, 7));
  // Several values are chosen to be told from a setting left out, such as the false flags and the
  // half-transparent bar colour. The text item gives no alignV or visible, so their defaults are
  // tested too.
  const std::string description = FDir.Write("splash.json", std::string(R"({
    "kind": "splash", "comment": "pictures are found beside this file",
    "background": "pics/bg.png",
    "window": {"caption": "Démo", "fadeSpeed": 300, "timerInterval": 15, "closingAllow": false},
    "bar": {"box": [4, 30, 56, 6], "color": "#80102030", "drawOnTime": false, "sections": 4},
    "texts": [{"text": "Starting", "box": [2, 2, 60, 12], "color": "#FF112233", "font": "DejaVu Sans",
               "style": ["bold", "underline"], "alignH": "center", "hint": "clearTypeGridFit"}],
    "icons": {"animation": "slideLeft", "fullPaintPercent": 50, "left": 3, "top": 20, "space": 1,
              "pictures": ["pics/i0.png", "pics/i1.png"]},
    "animations": [{"left": 40, "top": 5, "delayBetweenImages": 4, "visible": false,
                    "frames": ["pics/f0.png", "pics/f1.png"]}]
  })"));
  const std::string out = FDir.File("built.dat");
  TRun r = RunCommand([&](TCommandIo& io) { return RunBuild(description, out, io); });
  // Stops here on failure, since everything below reads the built file.
  ASSERT_EQ(r.Code, 0) << r.Err;
  // The fade speed went through its setter, which keeps it within 1..255, and the build says so.
  EXPECT_NE(r.Err.find("/window/fadeSpeed: 300 is stored as 255"), std::string::npos) << r.Err;

  const TJson info = InfoOf(out)["info"];
  EXPECT_EQ(info["background"]["width"], 64);
  EXPECT_EQ(info["window"]["caption"], "Démo");
  EXPECT_EQ(info["window"]["closingAllow"], false);
  EXPECT_EQ(info["bar"]["box"], TJson({4, 30, 56, 6}));
  EXPECT_EQ(info["bar"]["color"], "#80102030");
  EXPECT_EQ(info["bar"]["sections"], 4);
  EXPECT_EQ(info["icons"]["animation"], "slideLeft");
  EXPECT_EQ(info["icons"]["pictures"][1]["width"], 9);
  EXPECT_EQ(info["animations"]["items"][0]["delayBetweenImages"], 4);

  // Loads the file as a program would and checks stored values, some of which, such as the fade
  // speed of 255 and the swapped text colour, differ from what the description says.
  TSplashPtr s = LoadSplash(ReadBytes(out));
  EXPECT_EQ(s->FadeSpeed(), 255);
  EXPECT_EQ(s->TimerInterval(), 15);
  EXPECT_FALSE(s->ProgressBar()->BarDrawOnTime);
  EXPECT_EQ(s->IconFullPaintPercent(), 50);
  EXPECT_EQ(s->IconSpace(), 1);
  const TTextItemValues t = s->TextData()->Items(0)->Snapshot();
  EXPECT_EQ(t.Text, u"Starting");
  // Drawn red 0x11 lands in the stored colour's low byte.
  EXPECT_EQ(t.Color, 0xFF332211u);
  EXPECT_EQ(t.FontStyle, FontStyleBold | FontStyleUnderline);
  EXPECT_EQ(t.PositionH, StringAlignmentCenter);
  EXPECT_EQ(t.PositionV, StringAlignmentCenter);  // the default of a status line
  EXPECT_TRUE(t.Visible);
  EXPECT_EQ(t.RenderingHint, TextRenderingHintClearTypeGridFit);
}

// Extract and build must be exact inverses for all four formats: the comparison is byte for byte,
// so a lost field, a reordered section or a re-encoded picture would fail it.
TEST_F(LvxTest, ExtractThenBuildGivesTheOriginalBytes) {
  const std::pair<const char*, TBytes> files[] = {{"splash.dat", TarvoLikeSplash()},
                                                  {"icons.dat", IconSetFile()},
                                                  {"animation.dat", AnimationFile()},
                                                  {"cursor.ani", AnimatedCursor()}};
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    const std::string original = FDir.Write(name, bytes);
    const std::string folder = FDir.File(std::string("x-") + name);
    TRun x = RunCommand([&](TCommandIo& io) { return RunExtract(original, folder, false, io); });
    ASSERT_EQ(x.Code, 0) << x.Err;
    // An intact file must extract without a single note on standard error.
    EXPECT_EQ(x.Err, "");
    const std::string rebuilt = FDir.File(std::string("re-") + name);
    TRun b = RunCommand([&](TCommandIo& io) { return RunBuild(folder + "/description.json", rebuilt, io); });
    ASSERT_EQ(b.Code, 0) << b.Err;
    EXPECT_TRUE(ReadBytes(rebuilt) == bytes);
    // A second extract into the same folder keeps the first unless told otherwise.
    EXPECT_EQ(RunCommand([&](TCommandIo& io) { return RunExtract(original, folder, false, io); }).Code, 3);
    // The fourth-from-last argument pair differs from the call above just in the flag: true lets
    // extract write into a folder that is already filled, where false gave code 3.
    EXPECT_EQ(RunCommand([&](TCommandIo& io) { return RunExtract(original, folder, true, io); }).Code, 0);
  }
}

TEST_F(LvxTest, DesktopSettingsGoThroughBuildInfoAndExtract) {
  // An id that can name no history file is kept, and validate notes it.
  const TJson desktop = {{"showDelay", 90000},           {"minShowTime", 700},    {"learnProgress", true},
                         {"applicationId", ".x"},        {"reducedMotion", "on"}, {"stallTimeout", 700000},
                         {"stallText", "Still working…"}};
  // The background is a size instead of a picture, so this description needs no other file beside
  // it.
  const std::string description = FDir.Write(
      "desktop.json",
      TJson({{"kind", "splash"}, {"background", {{"width", 8}, {"height", 6}}}, {"desktop", desktop}}).dump());
  const std::string built = FDir.File("desktop.dat");
  TRun b = RunCommand([&](TCommandIo& io) { return RunBuild(description, built, io); });
  ASSERT_EQ(b.Code, 0) << b.Err;
  // Out-of-range values do not fail the build: it still exits with 0, stores the nearest limit and
  // names the field by its path in the description.
  EXPECT_NE(b.Err.find("/desktop/showDelay: 90000 is stored as 60000"), std::string::npos) << b.Err;

  const TJson info = InfoOf(built)["info"]["desktop"];
  EXPECT_EQ(info["showDelay"], 60000);
  EXPECT_EQ(info["minShowTime"], 700);
  EXPECT_EQ(info["learnProgress"], true);
  TRun v = RunCommand([&](TCommandIo& io) { return RunValidate(built, false, false, io); });
  EXPECT_NE(v.Out.find("warning: ApplicationId \".x\" can name no history file"), std::string::npos) << v.Out;
  TRun text = RunCommand([&](TCommandIo& io) { return RunInfo(built, false, io); });
  EXPECT_NE(text.Out.find("desktop      show delay 60000 ms, minimum show time 700 ms"), std::string::npos) << text.Out;

  // Extract writes every desktop key back, the clamped value as stored; the
  // rebuilt file is the same.
  const std::string folder = FDir.File("x-desktop");
  TRun x = RunCommand([&](TCommandIo& io) { return RunExtract(built, folder, false, io); });
  ASSERT_EQ(x.Code, 0) << x.Err;
  const TBytes json = ReadBytes(folder + "/description.json");
  const TJson extracted = TJson::parse(json.begin(), json.end())["desktop"];
  // ordered_json compares objects in key order, so this list has to follow the order in which
  // extract writes the keys, not the order of `desktop` above. The stall timeout of 700000 comes
  // back as its limit, 600000.
  TJson want = {
      {"showDelay", 60000},    {"minShowTime", 700},    {"stallTimeout", 600000}, {"stallText", "Still working…"},
      {"learnProgress", true}, {"applicationId", ".x"}, {"reducedMotion", "on"}};
  EXPECT_EQ(extracted, want);
  const std::string rebuilt = FDir.File("re-desktop.dat");
  ASSERT_EQ(RunCommand([&](TCommandIo& io) { return RunBuild(folder + "/description.json", rebuilt, io); }).Code, 0);
  EXPECT_TRUE(ReadBytes(rebuilt) == ReadBytes(built));
}

// An error must say where in the description it lies, as a JSON path with zero-based indexes, or
// as a byte offset when the text does not parse at all.
TEST_F(LvxTest, DescriptionErrorsNameWhereTheyAre) {
  FDir.Write("bg.png", PatternPng(4, 4, 1));
  struct TCase {
    const char* Json;
    int Code;
    const char* Says;
  };
  // Code 1 stands for a fault in the description itself and code 3 for a picture that cannot be
  // read. The unfinished JSON text is 31 bytes long, so its error at offset 31 is at the very end.
  const TCase cases[] = {
      {R"({"kind": "splash", "background": "bg.png", "bar": {"visibel": true}})", 1,
       "/bar/visibel: unknown field \"visibel\""},
      {R"({"kind": "splash", "background": "bg.png", "texts": [{}, {"color": "red"}]})", 1,
       "/texts/1/color: expected a colour"},
      {R"({"kind": "icons", "pictures": ["bg.png", "missing.png"]})", 3, "/pictures/1: cannot read"},
      {R"({"kind": "icons", "pictures": [)", 1, "offset 31: no valid JSON"},
      {R"({"kind": "wallpaper"})", 1, "/kind: expected \"splash\""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Json);
    const std::string description = FDir.Write("d.json", std::string(c.Json));
    TRun r = RunCommand([&](TCommandIo& io) { return RunBuild(description, FDir.File("out.dat"), io); });
    EXPECT_EQ(r.Code, c.Code);
    EXPECT_NE(r.Err.find(description + ": "), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find(c.Says), std::string::npos) << r.Err;
    EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << r.Err;
    // A failed build must leave no output behind. The cases share this name, so a file left by one
    // would also fail those after it.
    EXPECT_FALSE(std::filesystem::exists(FDir.File("out.dat")));
  }
}

// Files written by the cursor command are read by the window layer's own loader, so the two must
// agree on hotspot, timing and pixels.
TEST_F(LvxTest, CursorFromPicturesReadsBackThroughTheWindowLayer) {
  std::vector<std::string> pictures;
  for (uint32_t i = 0; i < 3; ++i)
    pictures.push_back(FDir.Write("f" + std::to_string(i) + ".png", PatternPng(16, 12, 60 + i)));
  TCursorArgs args;
  args.Pictures = pictures;
  args.Output = FDir.File("busy.ani");
  args.HotX = 2;
  args.HotY = 5;
  // Cursor files time their steps in jiffies of 1/60 second, so 20 frames per second become 60 /
  // 20 = 3 jiffies a step.
  args.Fps = 20;
  TRun r = RunCommand([&](TCommandIo& io) { return RunCursor(args, io); });
  ASSERT_EQ(r.Code, 0) << r.Err;

  TCursorImage image;
  std::string why;
  ASSERT_TRUE(LoadCursorFile(args.Output, 0, 0, TAlphaForm::Straight, image, &why)) << why;
  // The sizes are asserted, not just expected, because the loop below indexes both lists up to 2.
  ASSERT_EQ(image.frames.size(), 3u);
  ASSERT_EQ(image.steps.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(image.steps[i].frame, i);
    EXPECT_EQ(image.steps[i].jiffies, 3u);  // 20 frames per second
    const TCursorFrame& f = image.frames[i];
    EXPECT_EQ(f.hotX, 2);
    EXPECT_EQ(f.hotY, 5);
    ASSERT_EQ(f.width, 16);
    ASSERT_EQ(f.height, 12);
    // Decodes the source picture directly to get the pixels that the trip through the cursor file
    // must preserve.
    TCursorFrame expected = DecodeCursorFrame(ReadBytes(pictures[i]), pictures[i]);
    EXPECT_TRUE(f.pixels == expected.pixels);
  }

  // The same arguments are used again with the hotspot kept. One picture and no frame rate make a
  // still cursor, and loading into the used `image` must leave nothing of the three earlier
  // frames.
  args.Output = FDir.File("one.cur");
  args.Pictures = {pictures[0]};
  args.Fps.reset();
  ASSERT_EQ(RunCommand([&](TCommandIo& io) { return RunCursor(args, io); }).Code, 0);
  ASSERT_TRUE(LoadCursorFile(args.Output, 0, 0, TAlphaForm::Straight, image, &why)) << why;
  EXPECT_FALSE(image.Animated());
  EXPECT_EQ(image.frames.at(0).hotY, 5);

  // Columns of a 16-pixel-wide picture run from 0 to 15, so 16 is the first value to be refused.
  args.HotX = 16;  // just outside the picture
  TRun outside = RunCommand([&](TCommandIo& io) { return RunCursor(args, io); });
  EXPECT_EQ(outside.Code, 1);
  EXPECT_NE(outside.Err.find("the hotspot 16,5 lies outside"), std::string::npos) << outside.Err;
}

// Standard error is compared as a whole, so a message printed twice, or a second one from an outer
// layer, fails the test.
TEST_F(LvxTest, CursorNamesAPictureItRefusesOnce) {
  // One more than the limit is the smallest side that must be refused.
  const int32_t side = kCursorMaxSide + 1;
  const std::pair<std::string, std::string> cases[] = {
      {FDir.Write("wide.png", PatternPng(side, 4, 1)), std::to_string(side) + " x 4 is larger than a cursor (" +
                                                           std::to_string(kCursorMaxSide) + " x " +
                                                           std::to_string(kCursorMaxSide) + ")"},
      {FDir.Write("noise.png", std::string("not a picture")), "the picture does not decode"},
  };
  for (const auto& [picture, says] : cases) {
    SCOPED_TRACE(picture);
    TCursorArgs args;
    // A good picture comes first, so the message has to pick out the refused one and not just name
    // the first in the list.
    args.Pictures = {FDir.Write("ok.png", PatternPng(8, 8, 2)), picture};
    args.Output = FDir.File("never.ani");
    TRun r = RunCommand([&](TCommandIo& io) { return RunCursor(args, io); });
    EXPECT_EQ(r.Code, 1);
    EXPECT_EQ(r.Err, "lvx: " + picture + ": " + says + "\n");
  }
}

// info prints its lists as it walks them again; what it prints is the whole
// document of a walk that keeps them, whole files and files cut anywhere
// (lists and animations that stop part-way), text and JSON alike.
TEST_F(LvxTest, StreamedReportsEqualTheReportOfTheWholeTree) {
  TBytes twoIconSections = TarvoLikeSplash();
  {
    // The icon section again after the animations: its pictures join the first one's.
    const std::string icon = "LVXIconData", end = "LVX_EndData";
    auto from = std::search(twoIconSections.begin(), twoIconSections.end(), icon.begin(), icon.end());
    auto to = std::search(from + 1, twoIconSections.end(), std::string("LVXAnimData").begin(),
                          std::string("LVXAnimData").end());
    ASSERT_NE(from, twoIconSections.end());
    if (to == twoIconSections.end()) to = twoIconSections.end() - 11;
    // The section is copied out first: inserting a vector's own range into itself is not allowed,
    // since the insertion moves or reallocates the elements being read.
    const TBytes section(from, to);
    // Goes in just before the 11-byte end tag, so the file still ends as a full splash must.
    twoIconSections.insert(twoIconSections.end() - 11, section.begin(), section.end());
  }
  for (const TBytes& whole : {TarvoLikeSplash(), IconSetFile(), AnimationFile(), AnimatedCursor(), twoIconSections}) {
    // Cuts the file at each eighth of its length, the last being the whole file: 1000 bytes would
    // be tried at 125, 250 and so on up to 1000.
    for (size_t cut = 1; cut <= 8; ++cut) {
      const TBytes bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() * cut / 8));
      SCOPED_TRACE(std::to_string(whole.size()) + " bytes cut to " + std::to_string(bytes.size()));
      TWalkOptions keep;
      keep.KeepLists = true;
      // `tree` holds the list entries in memory and `walk` does not, which is why the printing
      // functions also take `bytes`: they read the entries again from there.
      const TWalkResult tree = WalkFile(bytes, keep), walk = WalkFile(bytes);
      std::ostringstream streamed;
      PrintInfoJson("f", walk, bytes, streamed);
      EXPECT_EQ(streamed.str(), PrettyJson(InfoJson("f", tree)));
      // The text report has a line "[i] ..." for every entry of every list.
      const TJson j = TJson::parse(streamed.str());
      std::ostringstream text;
      PrintInfoText("f", walk, bytes, text);
      size_t lines = 0;
      for (size_t at = text.str().find("] "); at != std::string::npos; at = text.str().find("] ", at + 1)) ++lines;
      size_t entries = 0;
      // A std::function, because the lambda has to call itself by name. The array test matters as
      // well as the key: an animated cursor's header has a "frames" that is a plain number.
      std::function<void(const TJson&, const std::string&)> walkJson = [&](const TJson& v, const std::string& key) {
        if (v.is_array() && (key == "pictures" || key == "frames" || key == "items")) entries += v.size();
        // Array elements get an empty key, both because key() throws on an array iterator and so
        // that an inner array is not counted under its parent's name.
        if (v.is_structured())
          for (auto it = v.begin(); it != v.end(); ++it) walkJson(it.value(), v.is_object() ? it.key() : "");
      };
      walkJson(j["info"], "");
      // At least, not exactly: "] " can also occur in lines that are not list entries, for
      // instance inside a shown text.
      EXPECT_GE(lines, entries) << text.str();
    }
  }
}

// Depends on the fonts of the machine: DejaVu Sans must be installed, and the made-up family must
// not be.
TEST_F(LvxTest, ValidateNotesAFontThatFontconfigReplaces) {
  TBytes b;
  {
    TSplashPtr s = LoadSplash(TarvoLikeSplash());
    s->TextData()->Items(1)->SetFontName(u"Lvx No Such Family");
    TMemoryStream m;
    s->SaveToStream(m);
    b = m.TakeBytes();
  }
  const std::string path = FDir.Write("fonts.dat", b);
  TRun r = RunCommand([&](TCommandIo& io) { return RunValidate(path, true, false, io); });
  EXPECT_EQ(r.Code, 0) << r.Err;  // a warning, not an error
  const TJson j = TJson::parse(r.Out);
  std::vector<std::string> notes;
  // Keeps the messages about fonts alone, so other notes on the file cannot disturb the count.
  for (const TJson& p : j["problems"])
    if (p["message"].get<std::string>().find("FontName") != std::string::npos) notes.push_back(p["message"]);
  // Item 0's DejaVu Sans is installed; item 1's family is not, and the note
  // names what is drawn instead.
  ASSERT_EQ(notes.size(), 1u) << r.Out;
  EXPECT_EQ(notes[0].rfind(
                "TextData item 1 FontName \"Lvx No Such Family\" is not installed: fontconfig replaces it by \"", 0),
            0u)
      << notes[0];
  // The requested family ends before position 50 of the message, so searching from there looks at
  // the replacement, which must be a different name.
  EXPECT_EQ(notes[0].find("Lvx No Such Family\"", 50), std::string::npos) << notes[0];
  EXPECT_EQ(RunCommand([&](TCommandIo& io) { return RunValidate(path, false, true, io); }).Code, 1);  // --strict
}
