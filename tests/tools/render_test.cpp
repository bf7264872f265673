// render: a Tarvo-like splash played through a timeline on the headless
// display in virtual time, checked against the frame timing rules and against
// a frame composed directly by the library.

#include <algorithm>
#include <nlohmann/json.hpp>

#include "splash/lumivex.h"
#include "splash/splash_internal_p.h"
#include "tests/tools/tool_fixtures.h"

using namespace lvx;
using namespace lvx::test;
using namespace lvx::tool;
using TJson = nlohmann::ordered_json;

namespace {

// A splash loaded from a full splash file that composes single frames on the
// calling thread, with the time spent in the current section set by the test
// (the timer tick, which keeps that time, never runs here). direct->...
// reaches the splash itself.
class TDirectSplash {
 public:
  explicit TDirectSplash(const TBytes& file) {
    TMemoryStream m;
    m.WriteBuffer(file.data(), static_cast<int64_t>(file.size()));
    m.SetPosition(0);
    FSplash.reset(TLumivex::CreateFullFrom(m, false));
  }

  TLumivex* operator->() const { return FSplash.get(); }

  // The frame's premultiplied B, G, R, A rows, without padding.
  std::vector<uint8_t> Compose(int32_t sectionTime) {
    TSplashInternals::SetSectionTime(*FSplash, sectionTime);
    std::vector<uint8_t> pixels;
    FSplash->SetonAfterDraw([&pixels](TLumivex*, TGPGraphics* g) {
      auto* frame = static_cast<TGPBitmap*>(g->Image());
      const size_t row = frame->GetWidth() * 4;
      for (uint32_t y = 0; y < frame->GetHeight(); ++y) {
        const uint8_t* p = frame->PremultipliedData() + static_cast<size_t>(y) * frame->Stride();
        pixels.insert(pixels.end(), p, p + row);
      }
    });
    FSplash->TestSpeedDrawSplash();
    FSplash->SetonAfterDraw(nullptr);
    return pixels;
  }

 private:
  struct TFreeSplash {
    void operator()(TLumivex* s) const { s->Free(); }
  };
  std::unique_ptr<TLumivex, TFreeSplash> FSplash;
};

// The frame count an animated PNG announces in its acTL chunk.
uint32_t ApngFrames(const TBytes& png) {
  const std::string tag = "acTL";
  auto it = std::search(png.begin(), png.end(), tag.begin(), tag.end());
  if (it == png.end() || png.end() - it < 8) return 0;
  return (uint32_t{it[4]} << 24) | (uint32_t{it[5]} << 16) | (uint32_t{it[6]} << 8) | it[7];
}

class RenderTest : public ToolTest {};

}  // namespace

TEST_F(RenderTest, TimelineGivesTheFramesOfTheTimingRulesAndTheLastFrameOfADirectComposition) {
  const TBytes splash = TarvoLikeSplash();  // 20 ms per frame, fade step 10
  TRenderArgs a;
  a.File = FDir.Write("tarvo.dat", splash);
  a.Timeline = FDir.Write("start-up.json", std::string(R"({"actions": [
      {"at": 0, "do": "text", "item": 0, "text": "Reading settings"},
      {"do": "loadingTime", "ms": 100},
      {"do": "icon", "index": 0},
      {"at": 150, "do": "nextSection"}, {"do": "nextIcon"}, {"do": "text", "item": 0, "text": "Loading fonts"},
      {"at": 300, "do": "nextSection"}, {"after": 0, "do": "nextIcon"},
      {"at": 610, "do": "close", "delay": 3}]})"));
  a.Output = FDir.File("start-up.png");
  a.Frames = FDir.File("frames");
  TRun r = RunCommand([&](TCommandIo& io) { return RunRender(a, io); });
  ASSERT_EQ(r.Code, 0) << r.Err;

  // Frames at 20, 40, ... ms, fading in by 10 until frame 26; each action
  // lands in the first frame at or after its time, so the close in frame 31
  // (620 ms). Then 3 + 1 frames of waiting and 25 of fading out from 255.
  const TJson index = TJson::parse(ReadBytes(a.Frames + "/frames.json"))["frames"];
  ASSERT_EQ(index.size(), 60u);
  EXPECT_EQ(ApngFrames(ReadBytes(a.Output)), 60u);
  for (size_t i = 0; i < index.size(); ++i) {
    EXPECT_EQ(index[i]["time"], 20 * (i + 1)) << i;
    EXPECT_EQ(index[i]["delay"], 20) << i;
  }
  EXPECT_EQ(index[24]["opacity"], 250);
  EXPECT_EQ(index[34]["opacity"], 255);
  EXPECT_EQ(index[35]["opacity"], 245);
  EXPECT_EQ(index[59]["opacity"], 5);

  // The same start-up, composed by the library on this thread: actions in
  // frames 1, 8 and 15, then frame 35, 400 ms into the third section.
  TDirectSplash direct(splash);
  std::shared_ptr<TTextItem> status = direct->TextData()->Items(0);
  std::vector<uint8_t> last;
  for (int frame = 1; frame <= 35; ++frame) {
    if (frame == 1) {
      status->SetText(u"Reading settings");
      direct->SetLoadingSectionTime(100);
      direct->SetProgressIconCurrentItem(0);
    } else if (frame == 8) {
      direct->IncCurrentSection();
      direct->IncCurrentItemIcon();
      status->SetText(u"Loading fonts");
    } else if (frame == 15) {
      direct->IncCurrentSection();
      direct->IncCurrentItemIcon();
    }
    last = direct.Compose(frame == 35 ? 400 : 0);
  }
  const std::vector<uint8_t> recorded =
      PremultipliedPixels(ReadBytes(a.Frames + "/" + index[34]["file"].get<std::string>()));
  ASSERT_EQ(recorded.size(), 200u * 100u * 4u);
  ASSERT_EQ(last.size(), recorded.size());
  EXPECT_TRUE(last == recorded);
}

TEST_F(RenderTest, DurationClosesAnUnscriptedSplash) {
  TRenderArgs a;
  a.File = FDir.Write("tarvo.dat", TarvoLikeSplash());
  a.Output = FDir.File("plain.png");
  a.Still = FDir.File("still.png");
  a.Duration = 610;
  TRun r = RunCommand([&](TCommandIo& io) { return RunRender(a, io); });
  ASSERT_EQ(r.Code, 0) << r.Err;
  // Closed in frame 31 (620 ms) without delay: one frame of waiting, 25 fading.
  EXPECT_EQ(ApngFrames(ReadBytes(a.Output)), 57u);
  EXPECT_EQ(PremultipliedPixels(ReadBytes(a.Still)).size(), 200u * 100u * 4u);
}

TEST_F(RenderTest, TimelineErrorsNameTheAction) {
  const std::string file = FDir.Write("tarvo.dat", TarvoLikeSplash());
  const std::pair<const char*, const char*> cases[] = {
      {R"([{"at": 100, "do": "nextIcon"}, {"at": 50, "do": "nextIcon"}])", "/1/at: time 50 ms is before"},
      {R"({"actions": [{"do": "text", "item": 2, "text": "x"}]})", "/actions/0/item: the splash has 2 text items"},
      {R"({"actions": [{"do": "fadeIn"}]})", "/actions/0/do: unknown action \"fadeIn\""},
      {R"({"actions": [{"do": "close"}, {"do": "nextIcon"}]})", "/actions/1: no action can follow \"close\""},
  };
  for (const auto& [json, says] : cases) {
    SCOPED_TRACE(json);
    TRenderArgs a;
    a.File = file;
    a.Timeline = FDir.Write("t.json", std::string(json));
    a.Output = FDir.File("never.png");
    TRun r = RunCommand([&](TCommandIo& io) { return RunRender(a, io); });
    EXPECT_EQ(r.Code, 1);
    EXPECT_NE(r.Err.find(a.Timeline + ": " + says), std::string::npos) << r.Err;
    EXPECT_FALSE(std::filesystem::exists(a.Output));
  }
}

TEST_F(RenderTest, AnOutputThatCannotBeWrittenFailsBeforeAnyFrameIsMade) {
  const std::string file = FDir.Write("tarvo.dat", TarvoLikeSplash());
  const std::string plainFile = FDir.Write("plain", std::string("x"));
  // Frames are written while the splash plays: an empty frames folder shows
  // that nothing was rendered before the failure.
  const std::string frames = FDir.File("frames");
  std::filesystem::create_directory(frames);
  struct TCase {
    std::string Output, Still;
    std::string Named;
  };
  const TCase cases[] = {
      {FDir.File("missing/out.png"), "", FDir.File("missing/out.png")},
      {plainFile + "/out.png", "", plainFile + "/out.png"},
      {FDir.File("ok.png"), FDir.File("missing/still.png"), FDir.File("missing/still.png")},
      {FDir.File(""), "", FDir.File("")},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Output + " " + c.Still);
    TRenderArgs a;
    a.File = file;
    a.Output = c.Output;
    a.Still = c.Still;
    a.Frames = frames;
    a.Duration = 200;
    TRun r = RunCommand([&](TCommandIo& io) { return RunRender(a, io); });
    EXPECT_EQ(r.Code, 3);
    EXPECT_EQ(r.Err.rfind("lvx: " + c.Named + ": ", 0), 0u) << r.Err;
    EXPECT_TRUE(std::filesystem::is_empty(frames));
    EXPECT_FALSE(std::filesystem::exists(FDir.File("ok.png")));
  }
}
