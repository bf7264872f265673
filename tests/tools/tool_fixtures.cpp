/*
 * Builds the test inputs in memory: a seeded pixel pattern becomes PNG bytes or decoded pictures,
 * and these fill splash, icon list, animation and cursor objects whose own writers give the file
 * bytes. Nothing is random, so the same call repeats the same pixels. Tests that touch the disk go
 * through the temporary folder, and commands run against string streams. The suite setup picks the
 * headless display before a test's graphics startup and folder are constructed.
 */
#include "tests/tools/tool_fixtures.h"

#include <stdlib.h>

#include <cstring>
#include <fstream>

#include "lists/animation_frames.h"
#include "lists/images_list.h"
#include "platform/window/cursor_file_p.h"
#include "platform/window/window_p.h"
#include "splash/lumivex.h"

namespace lvx::test {

namespace {

TBytes Encode(const TGPImage& image) {
  TMemoryStream m;
  EXPECT_EQ(EncodePng(image, m), TStatus::Ok);
  return m.TakeBytes();
}

// Writing leaves the position at the end, so the stream is rewound for the reader.
std::unique_ptr<TMemoryStream> StreamOf(const TBytes& bytes) {
  auto m = std::make_unique<TMemoryStream>();
  m->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  m->SetPosition(0);
  return m;
}

// The sum x + y picks the alpha: 0 or 5 gives a clear pixel, 1 or 6 an opaque one, the rest 0x30
// to 0xAF. At 0,0 with seed 1 the hash is 0x04F9FFB7, so the pixel is 0x00F9FFB7: a clear pixel
// still carries a colour. The casts to unsigned let the products wrap without undefined behaviour.
uint32_t PatternPixel(int32_t x, int32_t y, uint32_t seed) {
  const uint32_t h =
      (static_cast<uint32_t>(x) * 73856093u) ^ (static_cast<uint32_t>(y) * 19349663u) ^ (seed * 83492791u);
  // Opaque, clear and in-between alphas all occur.
  const uint32_t alpha = (x + y) % 5 == 0 ? 0x00 : (x + y) % 5 == 1 ? 0xFF : 0x30 + (h & 0x7F);
  return (alpha << 24) | (h & 0xFFFFFF);
}

std::unique_ptr<TGPImage> Picture(int32_t w, int32_t h, uint32_t seed) {
  TMemoryStream m;
  const TBytes png = PatternPng(w, h, seed);
  m.WriteBuffer(png.data(), static_cast<int64_t>(png.size()));
  return DecodeImage(m);
}

// Lets unique_ptr release a splash through Free() instead of delete.
struct TFreeSplash {
  void operator()(TLumivex* s) const { s->Free(); }
};

}  // namespace

TBytes PatternPng(int32_t width, int32_t height, uint32_t seed) {
  TGPBitmap b(width, height);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) b.SetPixel(x, y, PatternPixel(x, y, seed));
  return Encode(b);
}

// An encoding that does not decode gives an empty vector, not an error, so two broken pictures
// would compare equal.
std::vector<uint8_t> PremultipliedPixels(const TBytes& encoded) {
  std::unique_ptr<TMemoryStream> m = StreamOf(encoded);
  std::unique_ptr<TGPBitmap> b = DecodeBitmap(*m);
  std::vector<uint8_t> out;
  if (!b || b->GetWidth() == 0) return out;
  const size_t row = b->GetWidth() * 4;
  for (uint32_t y = 0; y < b->GetHeight(); ++y) {
    // Rows start Stride() bytes apart but only width * 4 are copied: a picture 3 wide gives 12
    // bytes a row, whatever the stride.
    const uint8_t* p = b->PremultipliedData() + static_cast<size_t>(y) * b->Stride();
    out.insert(out.end(), p, p + row);
  }
  return out;
}

TBytes TarvoLikeSplash() {
  std::unique_ptr<TMemoryStream> background = StreamOf(PatternPng(200, 100, 1));
  std::unique_ptr<TLumivex, TFreeSplash> s(TLumivex::CreateFrom(*background));
  s->SetShowTaskbarButton(true);
  s->SetSplashFormCaption(u"Загрузка...");
  s->SetFadeSpeed(10);
  s->SetTimerInterval(20);
  TTextItemList* texts = s->TextData();
  texts->Items(texts->AddNewItem())
      ->SetValues({true, true, u"", TGPRect{10, 40, 180, 18}, 0xFFF8F4F0, 0x90000000, u"DejaVu Sans", 9, 0,
                   StringAlignmentNear, StringAlignmentCenter, TextRenderingHintAntiAlias});
  texts->Items(texts->AddNewItem())
      ->SetValues({true, false, u"Lumivex \u00B7 demo", TGPRect{100, 80, 95, 16}, 0xFFC8B8A4, 0, u"DejaVu Sans", 7,
                   FontStyleItalic, StringAlignmentFar, StringAlignmentCenter, TextRenderingHintAntiAliasGridFit});
  {
    auto bar = s->ProgressBar();
    bar->BarVisible = true;
    bar->BarBox = TGPRect{10, 62, 180, 8};
    bar->BarColor = 0xFF38BDF8;
    bar->BarBorderColor = 0x50FFFFFF;
  }
  // Sections take the bar colour at this call, so it follows the bar's settings.
  s->SetProgressBarSectionsCount(5);
  s->SetIconAnimation(iaFadeColor);
  s->SetIconPosLeft(10);
  s->SetIconPosTop(74);
  s->SetIconSpace(4);
  // Each picture gets its own seed, 10 to 14 here and 20 to 23 for the spinner, so that swapped
  // pictures show.
  for (uint32_t i = 0; i < 5; ++i) s->Icons()->Add(Picture(12, 12, 10 + i));
  std::unique_ptr<TAnimationFrames> spinner = TAnimationFrames::Create();
  for (uint32_t i = 0; i < 4; ++i) spinner->Add(Picture(20, 20, 20 + i));
  spinner->SetPositionLeft(160);
  spinner->SetPositionTop(8);
  spinner->SetDelayBetweenImages(2);
  spinner->SetDelayBetweenPassage(1);
  s->AnimationsAdd(spinner.get());
  TMemoryStream out;
  s->SaveToStream(out);
  return out.TakeBytes();
}

TBytes IconSetFile() {
  std::unique_ptr<TImagesList> list = TImagesList::Create();
  // Three different sizes, two of them not square, make a mixed-up width and height or a wrong
  // order visible.
  list->Add(Picture(8, 8, 30));
  list->Add(Picture(10, 6, 31));
  list->Add(Picture(5, 9, 32));
  TMemoryStream out;
  list->SaveToStream(out);
  return out.TakeBytes();
}

TBytes AnimationFile() {
  std::unique_ptr<TAnimationFrames> a = TAnimationFrames::Create();
  for (uint32_t i = 0; i < 3; ++i) a->Add(Picture(6, 6, 40 + i));
  a->SetPositionLeft(7);
  a->SetPositionTop(9);
  a->SetDelayBetweenImages(3);
  a->SetDelayBetweenPassage(2);
  a->SetNumCurrentLoadingImage(1);
  a->SetVisible(false);
  TMemoryStream out;
  a->SaveToStream(out);
  return out.TakeBytes();
}

TBytes AnimatedCursor() {
  std::vector<TCursorFrame> frames;
  for (uint32_t i = 0; i < 3; ++i) {
    TCursorFrame f;
    f.width = f.height = 16;
    for (int32_t y = 0; y < 16; ++y)
      for (int32_t x = 0; x < 16; ++x) f.pixels.push_back(PatternPixel(x, y, 50 + i));
    frames.push_back(std::move(f));
  }
  TMemoryStream out;
  // The hotspot is passed for the whole file; the frames' own hotX and hotY stay as constructed.
  WriteAniFile(frames, 2, 3, 4, out);
  return out.TakeBytes();
}

TTempDir::TTempDir() {
  // mkdtemp replaces the X characters in place, so it needs a writable string, which then holds
  // the real folder name.
  std::string pattern = (std::filesystem::temp_directory_path() / "lvx-test-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  FPath = pattern;
}

TTempDir::~TTempDir() {
  // With an error code remove_all reports failure instead of throwing, which a destructor must not
  // do.
  std::error_code ec;
  std::filesystem::remove_all(FPath, ec);
}

std::string TTempDir::Write(const std::string& name, const TBytes& bytes) const {
  const std::string path = File(name);
  // A name may contain folders: "a/b.png" makes "a" first.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // The temporary stream closes at the end of this statement, so the bytes are on file before the
  // path is returned.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
}

std::string TTempDir::Write(const std::string& name, const std::string& text) const {
  return Write(name, TBytes(text.begin(), text.end()));
}

// A file that cannot be opened reads as empty.
TBytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return TBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TRun RunCommand(const std::function<int(lvx::tool::TCommandIo&)>& command) {
  std::ostringstream out, err;
  lvx::tool::TCommandIo io{out, err, false};
  TRun r;
  r.Code = command(io);
  r.Out = out.str();
  r.Err = err.str();
  return r;
}

// Runs once per suite, before the first fixture object exists. The variable is also inherited by
// any child process, which the direct call cannot reach.
void ToolTest::SetUpTestSuite() {
  setenv("LVX_DISPLAY", "headless", 1);
  SelectDisplay(TDisplayKind::Headless);
}

}  // namespace lvx::test
