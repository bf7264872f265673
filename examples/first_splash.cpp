// The smallest useful host: a splash built by code, driven through a simulated
// start-up, closed with a fade-out. On a display it shows the splash; without one
// it runs on the headless display in virtual time and records what a user would
// have seen to an animated PNG.
//
//   first_splash [--out DIR]

#include <cairo.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/app/recorder.h"
#include "platform/core/core.h"
#include "platform/graphics/graphics.h"
#include "platform/window/display.h"
#include "splash/lumivex.h"

using namespace lvx;

namespace {

constexpr int kWidth = 420, kHeight = 260;

void RoundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

cairo_status_t AppendToStream(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<TMemoryStream*>(closure)->WriteBuffer(data, length);
  return CAIRO_STATUS_SUCCESS;
}

// A translucent panel with a soft shadow, drawn once and handed to the splash as a PNG.
void PaintBackground(TMemoryStream& png) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
  cairo_t* cr = cairo_create(s);
  for (int i = 12; i >= 1; --i) {  // the shadow: stacked faint outlines
    RoundedRect(cr, 14 - i + 2, 14 - i + 6, kWidth - 28 + 2 * i - 4, kHeight - 28 + 2 * i - 4, 18 + i);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.035);
    cairo_fill(cr);
  }
  RoundedRect(cr, 14, 14, kWidth - 28, kHeight - 28, 18);
  cairo_pattern_t* g = cairo_pattern_create_linear(0, 14, 0, kHeight - 14);
  cairo_pattern_add_color_stop_rgba(g, 0, 0.16, 0.22, 0.38, 0.94);
  cairo_pattern_add_color_stop_rgba(g, 1, 0.06, 0.08, 0.16, 0.90);
  cairo_set_source(cr, g);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(g);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.18);
  cairo_set_line_width(cr, 1.5);
  cairo_stroke(cr);
  // A glow behind the title.
  cairo_pattern_t* glow = cairo_pattern_create_radial(kWidth / 2.0, 88, 4, kWidth / 2.0, 88, 150);
  cairo_pattern_add_color_stop_rgba(glow, 0, 0.45, 0.70, 1.0, 0.30);
  cairo_pattern_add_color_stop_rgba(glow, 1, 0.45, 0.70, 1.0, 0.0);
  cairo_set_source(cr, glow);
  RoundedRect(cr, 14, 14, kWidth - 28, kHeight - 28, 18);
  cairo_fill(cr);
  cairo_pattern_destroy(glow);
  cairo_destroy(cr);
  cairo_surface_write_to_png_stream(s, AppendToStream, &png);
  cairo_surface_destroy(s);
}

}  // namespace

int main(int argc, char** argv) {
  std::string outDir = "out";
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--out") outDir = argv[i + 1];

  const bool headless = ActiveDisplay() == TDisplayKind::Headless;
  // Headless runs take virtual time: the simulated start-up's waits cost nothing,
  // yet every frame carries the time a user would have seen it at.
  std::shared_ptr<TTestClock> virtualClock;
  std::unique_ptr<TClockScope> scope;
  if (headless) {
    virtualClock = std::make_shared<TTestClock>(TTestClock::TMode::Virtual, 1000);
    scope = std::make_unique<TClockScope>(virtualClock);
  }
  TClockParticipation mainThread(Clock());
  TGraphicsStartup graphics;
  TRecorder recorder(0x2B3A55);
  if (headless) recorder.Attach();

  TMemoryStream png;
  PaintBackground(png);
  TLumivex* splash = TLumivex::CreateFrom(png);
  std::atomic<bool> gone{false};
  splash->SetonDestroySplash([&gone](TLumivex*) { gone = true; });
  splash->SetSplashFormCaption(u"Lumivex");
  splash->SetFadeSpeed(9);
  splash->SetTimerInterval(15);
  {
    auto bar = splash->ProgressBar();
    bar->BarVisible = true;
    bar->BarBox = TGPRect{60, 196, 300, 10};
    bar->BarColor = 0xC0FFFFFF;
    bar->BarBorderColor = 0x60FFFFFF;
  }
  splash->SetProgressBarSectionsCount(5);
  splash->SetLoadingSectionTime(700);
  TTextItemList* texts = splash->TextData();
  auto title = texts->Items(texts->AddNewItem());
  title->SetVisible(true);
  title->SetText(u"Lumivex");
  title->SetTextBox(TGPRect{20, 58, kWidth - 40, 50});
  title->SetFontName(u"DejaVu Sans");
  title->SetFontSize(26);
  title->SetFontStyle(1);
  title->SetColor(0xFFFFFFFF);
  title->SetShadowColor(0x80000000);
  title->SetPositionH(StringAlignmentCenter);
  auto status = texts->Items(texts->AddNewItem());
  status->SetVisible(true);
  status->SetTextBox(TGPRect{20, 166, kWidth - 40, 22});
  status->SetFontName(u"DejaVu Sans");
  status->SetFontSize(9);
  status->SetColor(0xFFF4E8DC);
  status->SetShadowColor(0x60000000);
  status->SetPositionH(StringAlignmentCenter);

  splash->StartSplash();
  const char16_t* steps[] = {u"Reading settings…", u"Loading fonts…", u"Opening the workspace…",
                             u"Preparing plug-ins…", u"Almost there…"};
  for (int i = 0; i < 5; ++i) {
    if (i > 0) splash->IncCurrentSection();
    status->SetText(steps[i]);
    Sleep(700);
  }
  splash->CloseSplash(20, true);
  while (!gone.load()) Sleep(15);

  if (headless) {
    recorder.Detach();
    std::filesystem::create_directories(outDir);
    std::string anim = outDir + "/first_splash.apng", still = outDir + "/first_splash.png";
    if (!recorder.WriteApng(anim) || !recorder.WriteLastFramePng(still)) {
      std::fprintf(stderr, "first_splash: could not write the recording to %s\n", outDir.c_str());
      return 1;
    }
    std::printf("No display: recorded %d frames to %s (last frame: %s)\n", recorder.FrameCount(), anim.c_str(),
                still.c_str());
  }
  return 0;
}
