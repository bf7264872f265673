// Makes the demo programs' data at build time, each program's files in its
// own folder:
//
//   lvx_demo_datagen OUTROOT
//
//   OUTROOT/LVXDemoPool/img/   FullData.dat Splashbg.png cursor1.ani cursor2.ani
//   OUTROOT/LVXDemoTarvo/      fonts.txt, img/FullData.dat
//   OUTROOT/LVXDemoFull/img/   Splash.png Icons.dat Animation.dat
//   OUTROOT/LVXDemoMarlo/img/  Splash.png Animation.dat
//   OUTROOT/LVXDemoMagic/img/  Splash.png Icons.dat Animation.dat
//
// Files are written through the project's own writers (icon sets, animations,
// full splash files, animated cursors), so the demos read exactly what the
// library writes.

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "demos/datagen/art.h"
#include "lists/animation_frames.h"
#include "lists/images_list.h"
#include "platform/core/core.h"
#include "platform/graphics/graphics.h"
#include "platform/window/cursor_file_p.h"
#include "platform/window/window_p.h"
#include "splash/lumivex.h"

using namespace lvx;
using namespace lvx::datagen;

namespace {

std::unique_ptr<TGPImage> ToImage(cairo_surface_t* surface) {
  std::vector<uint8_t> png = EncodePng(surface);
  TMemoryStream m;
  m.WriteBuffer(png.data(), static_cast<int64_t>(png.size()));
  return DecodeImage(m);
}

void WritePngFile(cairo_surface_t* surface, const std::string& path) {
  std::vector<uint8_t> png = EncodePng(surface);
  TFileStream f(path, TFileMode::fmCreate);
  f.WriteBuffer(png.data(), static_cast<int64_t>(png.size()));
}

std::unique_ptr<TImagesList> IconSet() {
  auto list = TImagesList::Create();
  for (int i = 0; i < kIconCount; ++i) list->Add(ToImage(Icon(i).get()));
  return list;
}

// The spinner, turning once every kSpinnerFrames * 2 composed frames.
std::unique_ptr<TAnimationFrames> Spinner(int32_t left, int32_t top) {
  auto anim = TAnimationFrames::Create();
  for (int i = 0; i < kSpinnerFrames; ++i) anim->Add(ToImage(SpinnerFrame(i).get()));
  anim->SetPositionLeft(left);
  anim->SetPositionTop(top);
  // Every frame, the last included, stays two composed frames.
  anim->SetDelayBetweenImages(2);
  anim->SetDelayBetweenPassage(1);
  anim->SetVisible(true);
  return anim;
}

void WriteCursor(const std::string& path, TSurface (*frame)(int), int size, int hotX, int hotY) {
  std::vector<TCursorFrame> frames;
  for (int i = 0; i < kCursorFrames; ++i) {
    TSurface s = frame(i);
    frames.push_back(TCursorFrame{size, size, hotX, hotY, StraightPixels(s.get())});
  }
  TFileStream f(path, TFileMode::fmCreate);
  WriteAniFile(frames, hotX, hotY, 6, f);
}

// A splash on a background drawn here; the caller frees it.
TLumivex* SplashOn(cairo_surface_t* background) {
  std::vector<uint8_t> png = EncodePng(background);
  TMemoryStream m;
  m.WriteBuffer(png.data(), static_cast<int64_t>(png.size()));
  return TLumivex::CreateFrom(m);
}

struct TItem {
  std::u16string Text;
  TGPRect Box;
  uint32_t Color;  // alpha over a colour reference (red in the low byte)
  int32_t FontSize;
  TStringAlignment Align;
  bool Shadow = true;
  uint32_t ShadowColor = 0x90000000;
  int32_t Style = 0;
  TStringAlignment LineAlign = StringAlignmentCenter;
};

void AddItem(TLumivex* s, const TItem& v) {
  auto item = s->TextData()->Items(s->TextData()->AddNewItem());
  item->SetVisible(true);
  item->SetVisibleShadow(v.Shadow);
  item->SetShadowColor(v.ShadowColor);
  item->SetText(v.Text);
  item->SetTextBox(v.Box);
  item->SetColor(v.Color);
  item->SetFontName(u"Verdana");
  item->SetFontSize(v.FontSize);
  item->SetFontStyle(v.Style);
  item->SetPositionH(v.Align);
  item->SetPositionV(v.LineAlign);
  item->SetRenderingHint(TextRenderingHintAntiAlias);
}

// The pool's splash: three items in the order the event sink expects (the
// home-page link, the rain switch, the status line) and a three-section bar.
void WritePoolSplash(const std::string& path) {
  TSurface background = PoolBackground();
  TLumivex* s = SplashOn(background.get());
  s->SetShowTaskbarButton(true);
  s->SetSplashFormCaption(u"Lumivex Pool");
  s->SetSplashFormTopMost(false);
  s->SetFadeSpeed(12);
  s->SetTimerInterval(25);
  // Idle items have the sink's dark grey from the start. The sink turns a
  // hovered item pure blue: bold letters over a pale halo keep it legible on
  // the dark card. The halo is opaque and lies whole pixels away from the
  // letters (top-aligned lines; the near and far boxes put it one and two
  // pixels right), so it stays a crisp copy at this small size; centred lines
  // would put it half a pixel below them. The boxes sit where a centred
  // line of this size stood.
  AddItem(s, {u"lumivex.dev", TGPRect{44, 249, 150, 17}, 0xFFA9A9A9, 9, StringAlignmentNear, true, 0xFFF0DCC8, 1,
              StringAlignmentNear});
  AddItem(s, {u"Rain off", TGPRect{206, 249, 150, 17}, 0xFFA9A9A9, 9, StringAlignmentFar, true, 0xFFF0DCC8, 1,
              StringAlignmentNear});
  AddItem(s, {u"", TGPRect{44, 198, 312, 20}, 0xFFF8F2EE, 9, StringAlignmentCenter});
  {
    auto bar = s->ProgressBar();
    bar->BarVisible = true;
    bar->BarBorderVisible = true;
    bar->BarBox = TGPRect{44, 222, 312, 9};
    bar->BarColor = 0xE038BDF8;
    bar->BarBorderColor = 0x50FFFFFF;
    bar->BarDrawOnTime = true;
  }
  s->SetProgressBarSectionsCount(3);
  s->SaveToFile(path);
  s->Free();
}

// Tarvo's splash: the status line first, a version line, a five-section bar,
// five icons that fade in from grey, and the spinner.
void WriteTarvoSplash(const std::string& path) {
  TSurface background = TarvoBackground();
  TLumivex* s = SplashOn(background.get());
  s->SetShowTaskbarButton(true);
  s->SetSplashFormCaption(u"Загрузка...");
  s->SetSplashFormTopMost(false);
  s->SetFadeSpeed(10);
  s->SetTimerInterval(20);
  AddItem(s, {u"", TGPRect{26, 116, 388, 22}, 0xFFF8F4F0, 10, StringAlignmentNear});
  AddItem(s, {u"Lumivex 0.1 \u00B7 demo", TGPRect{290, 168, 124, 20}, 0xFFC8B8A4, 8, StringAlignmentFar, false});
  {
    auto bar = s->ProgressBar();
    bar->BarVisible = true;
    bar->BarBorderVisible = true;
    bar->BarBox = TGPRect{26, 142, 388, 10};
    bar->BarColor = 0xFF38BDF8;
    bar->BarBorderColor = 0x50FFFFFF;
    bar->BarDrawOnTime = true;
  }
  s->SetProgressBarSectionsCount(5);
  s->SetProgressIconsVisible(true);
  s->SetIconFullPaintPercent(100);
  s->SetIconAnimation(iaFadeColor);
  s->SetIconPosLeft(26);
  s->SetIconPosTop(164);
  s->SetIconSpace(8);
  s->SetIconStep(0);
  std::unique_ptr<TImagesList> icons = IconSet();
  for (int i = 0; i < icons->Count(); ++i) s->Icons()->Add(icons->Images(i)->Clone());
  auto spinner = Spinner(28, 32);
  s->AnimationsAdd(spinner.get());
  s->SaveToFile(path);
  s->Free();
}

// The parts Tarvo lists while it "loads" them.
void WriteFontsList(const std::string& path) {
  static const char* const kParts[] = {
      "DejaVu Sans",
      "DejaVu Sans Bold",
      "DejaVu Sans Oblique",
      "DejaVu Sans Condensed",
      "DejaVu Sans Light",
      "DejaVu Sans Mono",
      "DejaVu Sans Mono Bold",
      "DejaVu Serif",
      "DejaVu Serif Bold",
      "DejaVu Serif Italic",
      "DejaVu Serif Condensed",
      "Liberation Sans",
      "Liberation Sans Bold",
      "Liberation Sans Italic",
      "Liberation Serif",
      "Liberation Serif Bold",
      "Liberation Serif Italic",
      "Liberation Mono",
      "Liberation Mono Bold",
      "Noto Sans",
      "Noto Sans Bold",
      "Noto Serif",
      "Noto Sans Mono",
      "Cantarell",
      "Cantarell Bold",
      "Inter",
      "Inter Medium",
      "Inter Semi Bold",
      "Source Sans 3",
      "Source Serif 4",
      "Source Code Pro",
      "Fira Sans",
      "Fira Sans Bold",
      "Fira Mono",
      "Roboto",
      "Roboto Medium",
      "Roboto Slab",
      "Roboto Mono",
      "Ubuntu",
      "Ubuntu Mono",
      "IBM Plex Sans",
      "IBM Plex Serif",
      "IBM Plex Mono",
      "JetBrains Mono",
      "Hack",
      "Open Sans",
      "Lato",
      "Merriweather",
  };
  TFileStream f(path, TFileMode::fmCreate);
  // A UTF-8 byte-order mark: the list reads the same under any ANSI code page.
  f.WriteBuffer("\xEF\xBB\xBF", 3);
  for (const char* part : kParts) {
    std::string line = std::string(part) + "\r\n";
    f.WriteBuffer(line.data(), static_cast<int64_t>(line.size()));
  }
}

std::string Folder(const std::string& root, const char* program, bool img) {
  std::string dir = root + "/" + program + (img ? "/img" : "");
  std::filesystem::create_directories(dir);
  return dir + "/";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: lvx_demo_datagen OUTROOT\n");
    return 2;
  }
  // The generator draws nothing on screen; the splashes it saves never start.
  SelectDisplay(TDisplayKind::Headless);
  TGraphicsStartup graphics;
  try {
    const std::string root = argv[1];
    const std::string pool = Folder(root, "LVXDemoPool", true), tarvo = Folder(root, "LVXDemoTarvo", true);
    const std::string full = Folder(root, "LVXDemoFull", true), marlo = Folder(root, "LVXDemoMarlo", true);
    const std::string magic = Folder(root, "LVXDemoMagic", true);

    WritePngFile(FullBackground().get(), full + "Splash.png");
    IconSet()->SaveToFile(full + "Icons.dat");
    Spinner(64, 24)->SaveToFile(full + "Animation.dat");

    WritePngFile(MarloBackground().get(), marlo + "Splash.png");
    Spinner(30, 44)->SaveToFile(marlo + "Animation.dat");

    WritePngFile(MagicBackground().get(), magic + "Splash.png");
    IconSet()->SaveToFile(magic + "Icons.dat");
    Spinner(76, 20)->SaveToFile(magic + "Animation.dat");

    WritePngFile(PoolFloor().get(), pool + "Splashbg.png");
    WritePoolSplash(pool + "FullData.dat");
    WriteCursor(pool + "cursor1.ani", &HandCursorFrame, 48, 19, 10);
    WriteCursor(pool + "cursor2.ani", &ArrowCursorFrame, 32, 3, 2);

    WriteTarvoSplash(tarvo + "FullData.dat");
    WriteFontsList(Folder(root, "LVXDemoTarvo", false) + "fonts.txt");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "lvx_demo_datagen: %s\n", lvx::DescribeError(e).c_str());
    return 1;
  }
  return 0;
}
