// Writes the seed corpus of the full splash file fuzzer with the splash's own
// writer, one file per shape of content. Usage: lvx_fullfile_make_seeds <folder>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "lists/animation_frames.h"
#include "lists/images_list.h"
#include "platform/core/core.h"
#include "platform/graphics/graphics.h"
#include "platform/window/window_p.h"
#include "splash/lumivex.h"

using namespace lvx;

namespace {

struct TFreeSplash {
  void operator()(TLumivex* s) const { s->Free(); }
};
using TSplashPtr = std::unique_ptr<TLumivex, TFreeSplash>;

// A checkerboard: pixels with odd x + y take the colour, the others half-transparent white, so
// each picture carries partial alpha besides its own colour.
std::unique_ptr<TGPBitmap> Picture(int32_t w, int32_t h, TARGB color) {
  auto bitmap = std::make_unique<TGPBitmap>(w, h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) bitmap->SetPixel(x, y, (x + y) % 2 ? color : 0x80FFFFFFu);
  return bitmap;
}

// The splash is created from a PNG stream, so the picture is encoded in memory first and the
// stream rewound to let the reader start at its first byte.
TSplashPtr Background() {
  TMemoryStream png;
  EncodePng(*Picture(4, 3, 0xFF3060A0u), png);
  png.SetPosition(0);
  TSplashPtr s(TLumivex::CreateFrom(png));
  s->SetSplashFormCaption(u"Seed");
  return s;
}

void AddTexts(TLumivex& s) {
  for (int i = 0; i < 2; ++i) {
    int32_t index = s.TextData()->AddNewItem();
    auto item = s.TextData()->Items(index);
    item->SetVisible(true);
    // Both texts go beyond ASCII, the first with an ellipsis and the second with Cyrillic letters,
    // so the stored form of the text matters.
    item->SetText(i == 0 ? u"Loading\u2026" : u"\u0417\u0430\u0433\u0440\u0443\u0437\u043A\u0430");
    item->SetTextBox({2, 10 * i, 60, 12});
    item->SetPositionH(StringAlignmentCenter);
  }
}

void AddIcons(TLumivex& s) {
  // The two icons differ in size and shape, 3 x 3 and 2 x 4.
  s.Icons()->Add(Picture(3, 3, 0xFFFF0000u));
  s.Icons()->Add(Picture(2, 4, 0xFF00FF00u));
  s.SetIconAnimation(iaFade);
  s.SetIconPosLeft(5);
  s.SetIconStep(4);
}

void AddAnimations(TLumivex& s) {
  auto a = TAnimationFrames::Create();
  a->Add(Picture(2, 2, 0xFF0000FFu));
  a->Add(Picture(2, 2, 0xFFFFFF00u));
  a->SetDelayBetweenImages(2);
  s.AnimationsAdd(a.get());
  // The second animation has no frames at all, which puts the empty case next to a filled one.
  s.AnimationsAdd(TAnimationFrames::Create().get());
}

// Desktop settings away from their defaults, so the file has its desktop block.
void SetDesktop(TLumivex& s) {
  s.SetShowDelay(150);
  s.SetMinShowTime(900);
}

// How Write changes what the writer made: drop the optional ClosingAllow
// field, as older files lack it; or grow the desktop block by fields a newer
// writer might add, which readers skip.
enum class TEdit { None, WithoutClosingAllow, NewerDesktop };

// Saves the splash, applies the edit to the finished bytes and writes them out. An edit looks for
// the first occurrence of its tag and changes nothing when the tag is absent, so the splash must
// already have the content the edit works on.
void Write(TLumivex& s, const std::filesystem::path& path, const TSaveOptions& options = {}, TEdit edit = TEdit::None) {
  TMemoryStream m;
  s.SaveToStream(m, options);
  std::vector<uint8_t> bytes = m.TakeBytes();
  if (edit == TEdit::WithoutClosingAllow) {
    const std::string tag = "ClosingAllo";
    auto at = std::search(bytes.begin(), bytes.end(), tag.begin(), tag.end());
    // The field is the 11 bytes of the tag and one byte of value, 12 in all.
    if (at != bytes.end()) bytes.erase(at, at + 12);
  }
  if (edit == TEdit::NewerDesktop) {
    const std::string tag = "LVXDeskData";
    auto at = std::search(bytes.begin(), bytes.end(), tag.begin(), tag.end());
    if (at != bytes.end()) {
      // The block's four-byte length follows its tag directly. Its place is kept as an index
      // because the insert below may reallocate the vector and invalidate the iterator.
      const size_t length = static_cast<size_t>(at - bytes.begin()) + tag.size();
      const uint8_t extra[] = {7, 0, 0, 0, 1, 2, 3};
      // Appending at the end of the file extends the desktop block only because that block comes
      // last.
      bytes.insert(bytes.end(), std::begin(extra), std::end(extra));
      uint32_t stored = 0;
      // The length is read and written back byte by byte, lowest first, so the result does not
      // depend on the host's byte order. It grows by the seven added bytes: a stored 20 would
      // become 27.
      for (size_t i = 0; i < 4; ++i) stored |= static_cast<uint32_t>(bytes[length + i]) << (8 * i);
      stored += sizeof extra;
      for (size_t i = 0; i < 4; ++i) bytes[length + i] = static_cast<uint8_t>(stored >> (8 * i));
    }
  }
  TMemoryStream out;
  out.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  out.SaveToFile(path.string());
  std::printf("%s: %zu bytes\n", path.string().c_str(), bytes.size());
}

// The writers' output at several sizes, made at build time for the fuzz
// build (too large to commit): full splash files with N text items, icons and
// animation frames on a larger background, and the icon sets and animations
// of the same pictures, in root/fullfile, root/icons and root/animation.
void WriteSizes(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  for (const char* sub : {"fullfile", "icons", "animation"}) fs::create_directories(root / sub);
  for (const int n : {4, 24, 96}) {
    const std::string size = std::to_string(n);
    TMemoryStream png;
    // The background grows with n, from 48 x 34 for 4 to 232 x 126 for 96.
    EncodePng(*Picture(2 * n + 40, n + 30, 0xFF3060A0u), png);
    png.SetPosition(0);
    TSplashPtr s(TLumivex::CreateFrom(png));
    s->ProgressBar()->BarVisible = true;
    s->SetProgressBarSectionsCount(n);
    for (int i = 0; i < n; ++i) {
      auto item = s->TextData()->Items(s->TextData()->AddNewItem());
      // The text length cycles through one to seven ellipses, so neighbouring items differ in
      // size.
      item->SetText(u"Step " + std::u16string(static_cast<size_t>(i % 7) + 1, u'\u2026'));
      item->SetTextBox({i, i, 80, 12});
    }
    auto frames = TAnimationFrames::Create();
    for (int i = 0; i < n; ++i) {
      // Sides run from 2 to 25 and then repeat: 4 pictures stop at side 5, 24 use each side once
      // and 96 go round four times.
      const int32_t side = 2 + i % 24;
      // The largest multiple, for i = 95, is 0x6121E0. It stays within the 24 colour bits, so the
      // alpha remains 0xFF.
      s->Icons()->Add(Picture(side, side, 0xFF000000u | (0x010305u * static_cast<uint32_t>(i + 1))));
      frames->Add(Picture(side, side / 2 + 1, 0xFF204080u + static_cast<uint32_t>(i)));
    }
    s->AnimationsAdd(frames.get());
    Write(*s, root / "fullfile" / ("sized-" + size + ".dat"));
    s->Icons()->SaveToFile((root / "icons" / ("sized-" + size + ".dat")).string());
    frames->SaveToFile((root / "animation" / ("sized-" + size + ".dat")).string());
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool sizes = argc == 3 && std::string(argv[1]) == "--sizes";
  if (argc != 2 && !sizes) {
    std::fprintf(stderr, "usage: %s <corpus folder> | --sizes <seed root>\n", argv[0]);
    return 2;
  }
  // The headless display is chosen before graphics starts, so no screen is needed. The graphics
  // object is declared ahead of the splashes and therefore outlives them.
  setenv("LVX_DISPLAY", "headless", 1);
  SelectDisplay(TDisplayKind::Headless);
  TGraphicsStartup graphics;
  if (sizes) {
    WriteSizes(argv[2]);
    return 0;
  }
  const std::filesystem::path dir(argv[1]);
  std::filesystem::create_directories(dir);

  Write(*Background(), dir / "background.dat");
  {
    TSplashPtr s = Background();
    AddTexts(*s);
    Write(*s, dir / "texts.dat");
    // The same splash is saved again, so this file differs from the one before only by the removed
    // field.
    Write(*s, dir / "texts_no_closing_allow.dat", {}, TEdit::WithoutClosingAllow);
  }
  {
    TSplashPtr s = Background();
    AddIcons(*s);
    Write(*s, dir / "icons.dat");
  }
  {
    TSplashPtr s = Background();
    AddAnimations(*s);
    Write(*s, dir / "animations.dat");
  }
  {
    TSplashPtr s = Background();
    // Allowing closing is switched off here, so this seed combines that setting with the progress
    // bar, texts, icons and animations.
    s->SetClosingAllow(false);
    s->ProgressBar()->BarVisible = true;
    s->SetProgressBarSectionsCount(3);
    AddTexts(*s);
    AddIcons(*s);
    AddAnimations(*s);
    Write(*s, dir / "complete.dat");
    // This code page has both the Cyrillic letters and the ellipsis of the texts, so they fit in 8
    // bits. It stays set for the later files.
    SetAnsiCodePage("CP1251");
    Write(*s, dir / "complete_8bit.dat", TSaveOptions{true});
    // Desktop settings come only now, which keeps the earlier files free of them. They must
    // precede the last write, whose edit needs the desktop tag to find.
    SetDesktop(*s);
    Write(*s, dir / "complete_desktop.dat");
    Write(*s, dir / "complete_newer_desktop.dat", {}, TEdit::NewerDesktop);
  }
  return 0;
}
