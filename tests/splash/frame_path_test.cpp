// The frame path's shortcuts against the plain composition. Without hooks the
// background is copied into the frame instead of being blended over a cleared
// one, from the second frame on only the pixels of the drawing calls that
// changed are drawn again, and only those are handed to the display; every
// frame, and every picture the display shows, must still be the same bytes as
// the plain composition gives.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lists/animation_frames.h"
#include "lists/images_list.h"
#include "splash/splash_internal_p.h"
#include "tests/splash/splash_fixture.h"

namespace lvx::test {
namespace {

struct TFreeSplash {
  void operator()(TLumivex* s) const { s->Free(); }
};

// A splash that is never started; Frame() composes one frame on the calling
// thread and hands back its bytes. s->... reaches the splash itself.
class TFrameSplash {
 public:
  // A background with every kind of stored pixel: opaque, translucent,
  // transparent, and transparent with colour bytes left in it.
  TFrameSplash() : FLast(std::make_shared<std::vector<uint8_t>>()) {
    auto picture = std::make_unique<TGPBitmap>(37, 23);
    TBitmapData d;
    picture->LockBits(TGPRect{0, 0, 37, 23}, ImageLockModeWrite, PixelFormat32bppPARGB, d);
    for (int y = 0; y < 23; ++y)
      for (int x = 0; x < 37; ++x) {
        uint8_t* p = d.Scan0 + y * d.Stride + x * 4;
        const uint8_t a = static_cast<uint8_t>((x * 29 + y * 71) % 256);
        p[0] = static_cast<uint8_t>(a * x / 36);
        p[1] = static_cast<uint8_t>(a * y / 22);
        p[2] = static_cast<uint8_t>(a / 2);
        p[3] = x % 5 == 0 ? 0 : a;
      }
    picture->UnlockBits(d);
    FSplash.reset(TSplashInternals::Make(std::move(picture)));
    FSplash->SetonAfterDraw([last = FLast](TLumivex*, TGPGraphics* g) {
      auto* frame = static_cast<TGPBitmap*>(g->Image());
      const uint8_t* p = frame->PremultipliedData();
      last->assign(p, p + static_cast<size_t>(frame->Stride()) * frame->GetHeight());
    });
  }

  TLumivex* operator->() const { return FSplash.get(); }

  std::vector<uint8_t> Frame() {
    FLast->clear();
    FSplash->TestSpeedDrawSplash();
    return *FLast;
  }

 private:
  std::shared_ptr<std::vector<uint8_t>> FLast;
  std::unique_ptr<TLumivex, TFreeSplash> FSplash;
};

using FramePathTest = SplashTest;

TEST_F(FramePathTest, CopiedBackgroundEqualsTheBlendedOneAndNothingOfAnEarlierFrameStays) {
  TFrameSplash s;
  struct TStep {
    const char* what;
    TlvxBeforeDrawEvent hook;
  };
  const TStep steps[] = {
      {"no hook (copied)", nullptr},
      {"an empty hook (blended)", [](TLumivex*, TGPGraphics*) {}},
      {"a hook painting red under the background", [](TLumivex*, TGPGraphics* g) { g->Clear(0xFFFF0000); }},
      {"no hook again", nullptr},
  };
  std::vector<std::vector<uint8_t>> frames;
  for (const TStep& step : steps) {
    s->SetonBeforeDraw(step.hook);
    frames.push_back(s.Frame());
    ASSERT_FALSE(frames.back().empty()) << step.what;
  }
  EXPECT_EQ(frames[0], frames[1]) << "the copy differs from the blend";
  EXPECT_NE(frames[2], frames[0]) << "the red under the translucent background is missing";
  EXPECT_EQ(frames[3], frames[0]) << "the red frame shows through the next copied one";
}

// Fonts are kept from frame to frame: a changed font must show at once, as a
// splash that had it from the start shows it.
TEST_F(FramePathTest, AChangedFontShowsAsItWouldFromTheStart) {
  struct TFont {
    const char16_t* name;
    int32_t size, style;
  };
  const TFont fonts[] = {{u"Verdana", 8, FontStyleRegular},
                         {u"Verdana", 12, FontStyleRegular},
                         {u"Verdana", 12, FontStyleBold},
                         {u"Serif", 12, FontStyleBold}};
  auto withText = [](TFrameSplash& s, const TFont& f) {
    TTextItemList* texts = s->TextData();
    if (texts->Count() == 0) texts->AddNewItem();
    auto t = texts->Items(0);
    t->SetVisible(true);
    t->SetText(u"Mg 42");
    t->SetTextBox(TGPRect{0, 0, 37, 23});
    t->SetColor(0xFFFFFFFF);
    t->SetFontName(f.name);
    t->SetFontSize(f.size);
    t->SetFontStyle(f.style);
  };
  TFrameSplash changing;
  std::vector<uint8_t> last;
  for (const TFont& f : fonts) {
    withText(changing, f);
    const std::vector<uint8_t> changed = changing.Frame();
    TFrameSplash fresh;
    withText(fresh, f);
    EXPECT_EQ(changed, fresh.Frame()) << f.size << " " << f.style;
    EXPECT_NE(changed, last) << f.size << " " << f.style;
    last = changed;
  }
}

// What a host's after-draw hook draws in kHookArea, moving with each frame:
// an opaque block and a translucent one over the layers.
const TGPRect kHookArea{20, 10, 70, 44};
void DrawInHookArea(TGPGraphics& g, int frame) {
  g.FillRectangle(TGPSolidBrush(0xFF000000u | static_cast<TARGB>(frame * 0x0A1B2C)),
                  TGPRect{kHookArea.X + frame % 50, kHookArea.Y, 20, 12});
  g.FillRectangle(TGPSolidBrush(0x6040C0F0u), TGPRect{kHookArea.X, kHookArea.Y + 5 + frame % 30, kHookArea.Width, 9});
}

// Two splashes built and changed alike: one composes as a splash without hooks
// does (its frames are taken from its pushes), the other has an after-draw
// hook, which makes every frame a whole plain composition. With hook, both
// also draw DrawInHookArea after the layers, the first with its area set.
class TTwinSplash {
 public:
  explicit TTwinSplash(bool plain, bool hook = false) : FLast(std::make_shared<std::vector<uint8_t>>()) {
    auto picture = std::make_unique<TGPBitmap>(160, 90);
    TBitmapData d;
    picture->LockBits(TGPRect{0, 0, 160, 90}, ImageLockModeWrite, PixelFormat32bppARGB, d);
    for (int y = 0; y < 90; ++y)
      for (int x = 0; x < 160; ++x) {
        uint8_t* p = d.Scan0 + y * d.Stride + x * 4;
        p[0] = static_cast<uint8_t>(x * 3);
        p[1] = static_cast<uint8_t>(y * 5);
        p[2] = static_cast<uint8_t>(x + y);
        p[3] = static_cast<uint8_t>(x < 8 || y < 6 ? x * 30 + y : 255);
      }
    picture->UnlockBits(d);
    FSplash.reset(TSplashInternals::Make(std::move(picture)));
    auto frames = std::make_shared<int>(0);
    if (plain) {
      FSplash->SetonAfterDraw([last = FLast, hook, frames](TLumivex*, TGPGraphics* g) {
        if (hook) DrawInHookArea(*g, (*frames)++);
        Keep(*last, static_cast<TGPBitmap*>(g->Image()));
      });
    } else {
      if (hook) {
        FSplash->SetonAfterDraw([frames](TLumivex*, TGPGraphics* g) { DrawInHookArea(*g, (*frames)++); });
        FSplash->SetAfterDrawArea(kHookArea);
      }
      TSplashInternals::OpenWindow(*FSplash);
    }
  }

  TLumivex* operator->() const { return FSplash.get(); }

  std::vector<uint8_t> Frame() {
    FLast->clear();
    TSplashInternals::ComposeFrame(*FSplash);
    return *FLast;
  }
  void Keep(const TLayeredSource& src) {
    FLast->clear();
    for (int32_t y = 0; y < src.height; ++y)
      FLast->insert(FLast->end(), src.bgra + static_cast<ptrdiff_t>(y) * src.stride,
                    src.bgra + static_cast<ptrdiff_t>(y) * src.stride + src.width * 4);
  }
  void AddTime(int32_t ms) { TSplashInternals::AddSectionTime(*FSplash, ms); }

 private:
  static void Keep(std::vector<uint8_t>& last, const TGPBitmap* frame) {
    const uint8_t* p = frame->PremultipliedData();
    last.clear();
    for (uint32_t y = 0; y < frame->GetHeight(); ++y)
      last.insert(last.end(), p + static_cast<size_t>(y) * frame->Stride(),
                  p + static_cast<size_t>(y) * frame->Stride() + frame->GetWidth() * 4);
  }

  std::shared_ptr<std::vector<uint8_t>> FLast;
  std::unique_ptr<TLumivex, TFreeSplash> FSplash;
};

std::unique_ptr<TGPBitmap> Solid(int32_t w, int32_t h, TARGB color) {
  auto b = std::make_unique<TGPBitmap>(w, h);
  TGPGraphics g(b.get());
  g.Clear(color);
  g.FillRectangle(TGPSolidBrush(0x80FFFFFF), TGPRect{1, 1, w / 2, h / 2});
  return b;
}

using TStepFn = std::function<void(TTwinSplash&)>;

// A start-up of every layer: a sectioned bar filling with time, icons placed
// and fading in, two texts, an animation, wait mode, and changes of each.
std::vector<std::pair<std::string, TStepFn>> Script() {
  auto icons = [](TTwinSplash& s, TARGB first) {
    auto list = TImagesList::Create();
    for (int i = 0; i < 4; ++i) list->Add(Solid(12 + i, 12, first + static_cast<TARGB>(i) * 0x00203040u));
    s->SetIcons(std::move(list));
  };
  return {
      {"setup",
       [icons](TTwinSplash& s) {
         {
           auto bar = s->ProgressBar();
           bar->BarVisible = true;
           bar->BarBorderVisible = true;
           bar->BarBox = TGPRect{10, 60, 130, 10};
           bar->BarColor = 0x90FFFFFF;
           bar->BarBorderColor = 0x80F0F0F0;
         }
         s->SetProgressBarSectionsCount(4);
         s->SetLoadingSectionTime(600);
         icons(s, 0xFF2040C0u);
         s->SetIconAnimation(iaFade);
         s->SetIconPosLeft(12);
         s->SetIconPosTop(40);
         s->SetIconSpace(2);
         s->SetProgressIconCurrentItem(0);
         TTextItemList* texts = s->TextData();
         for (int i = 0; i < 2; ++i)
           if (auto t = texts->Items(texts->AddNewItem())) {
             t->SetVisible(true);
             t->SetVisibleShadow(i == 0);
             t->SetText(i == 0 ? u"Loading the modules" : u"version 1.0");
             t->SetTextBox(TGPRect{10, 8 + 16 * i, 140, 16});
             t->SetColor(0xFFF0F0F4);
             t->SetFontSize(8);
             t->SetPositionH(StringAlignmentCenter);
           }
         auto a = TAnimationFrames::Create();
         for (TARGB c : {0xC0FF0000u, 0xC000FF00u, 0xC00000FFu}) a->Add(Solid(14, 14, c));
         a->SetPositionLeft(130);
         a->SetPositionTop(36);
         s->AnimationsAdd(a.get());
       }},
      {"time passes", [](TTwinSplash& s) { s.AddTime(15); }},
      {"nothing changes", [](TTwinSplash&) {}},
      {"time passes", [](TTwinSplash& s) { s.AddTime(45); }},
      {"next section and icon",
       [](TTwinSplash& s) {
         s->IncCurrentSection();
         s->IncCurrentItemIcon();
       }},
      {"time passes", [](TTwinSplash& s) { s.AddTime(300); }},
      {"a new status text in a frame composed and not shown",
       [](TTwinSplash& s) {
         s->TextData()->Items(0)->SetText(u"Connecting...");
         s->TestSpeedDrawSplash();
       }},
      {"a text colour", [](TTwinSplash& s) { s->TextData()->Items(1)->SetColor(0xFF00FFFFu); }},
      {"a text hidden", [](TTwinSplash& s) { s->TextData()->Items(1)->SetVisible(false); }},
      {"an icon changed in place",
       [](TTwinSplash& s) {
         // The list first: Icons() takes the splash lock, which comes before the list's.
         TImagesList* list = s->Icons();
         auto lock = list->LockList();
         auto* icon = static_cast<TGPBitmap*>(list->Images(0));
         icon->SetPixel(3, 3, 0xFFFF00FFu);
       }},
      {"a new icon set", [icons](TTwinSplash& s) { icons(s, 0xFF10A010u); }},
      {"the icon placed again", [](TTwinSplash& s) { s->SetProgressIconCurrentItem(1); }},
      {"wait mode", [](TTwinSplash& s) { s->WaitModeStart(0); }},
      {"wait mode goes on", [](TTwinSplash&) {}},
      {"wait mode goes on", [](TTwinSplash&) {}},
      {"wait mode ends",
       [](TTwinSplash& s) {
         s->WaitModeEnd();
         s->IncCurrentSection();
       }},
      {"the bar hidden", [](TTwinSplash& s) { s->ProgressBar()->BarVisible = false; }},
      {"the icons hidden", [](TTwinSplash& s) { s->SetProgressIconsVisible(false); }},
      {"the texts gone", [](TTwinSplash& s) { s->TextData()->Clear(); }},
      {"the bar shown", [](TTwinSplash& s) { s->ProgressBar()->BarVisible = true; }},
  };
}

// Without hooks, and with an after-draw hook that keeps to its area.
class FramePathTwinTest : public FramePathTest, public ::testing::WithParamInterface<bool> {};

TEST_P(FramePathTwinTest, EveryFrameDrawnOnlyWhereItChangedEqualsTheWholeComposition) {
  const bool hook = GetParam();
  TTwinSplash fast(false, hook), plain(true, hook);
  std::mutex lock;
  int64_t pushedPixels = 0;
  Headless().SetPushHook([&](HWND, const TLayeredSource& src, uint8_t, TPoint, uint64_t) {
    std::lock_guard<std::mutex> g(lock);
    fast.Keep(src);
    if (src.changed)
      for (size_t i = 0; i < src.changedCount; ++i)
        pushedPixels += int64_t(src.changed[i].Right - src.changed[i].Left) * (src.changed[i].Bottom - src.changed[i].Top);
    else
      pushedPixels += int64_t(src.width) * src.height;
  });
  int frame = 0;
  for (const auto& [what, step] : Script()) {
    step(fast);
    step(plain);
    // Two frames of each state: the animation moves on between them.
    for (int i = 0; i < 2; ++i, ++frame) {
      const std::vector<uint8_t> got = fast.Frame(), want = plain.Frame();
      ASSERT_FALSE(want.empty());
      ASSERT_EQ(got.size(), want.size()) << what;
      size_t wrong = 0;
      for (size_t k = 0; k < got.size(); ++k) wrong += got[k] != want[k];
      EXPECT_EQ(wrong, 0u) << "frame " << frame << " after: " << what;
    }
  }
  // Frames went out as their changed areas, not whole, hook or not.
  EXPECT_LT(pushedPixels, int64_t(frame) * 160 * 90 / 2);
}

INSTANTIATE_TEST_SUITE_P(Hooks, FramePathTwinTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "AfterDrawArea" : "None"; });

}  // namespace
}  // namespace lvx::test
