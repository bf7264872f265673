// Writes the seed corpus of the image fuzzer: one tiny file per format and
// shape. Usage: lvx_images_make_seeds <folder>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/graphics/graphics.h"
#include "tests/platform/graphics/fixtures.h"

using namespace lvx;
using namespace lvx::test::fixtures;

namespace {

std::vector<uint8_t> Encode(const TGPImage& image, const TGUID& clsid) {
  TMemoryStream ms;
  TFixedStreamAdapter adapter(ms);
  image.Save(adapter, clsid);
  return ms.Bytes();
}

// Chooses by the parity of x + y: pixel (0,0) gets 0x40204080 and (1,0) gets 0xFFFF8000, so the 4
// x 3 bitmap holds six of each.
void PaintChecker(TGPBitmap& bmp) {
  for (int y = 0; y < int(bmp.GetHeight()); ++y)
    for (int x = 0; x < int(bmp.GetWidth()); ++x) bmp.SetPixel(x, y, (x + y) % 2 ? 0xFFFF8000u : 0x40204080u);
}

// False when the file can't be opened, takes fewer bytes than given, or fails to close.
bool Write(const std::string& folder, const char* name, const std::vector<uint8_t>& bytes) {
  const std::string path = folder + "/" + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose runs first so the file is closed even after a short write; its result counts because
  // buffered bytes may fail only when flushed.
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  TGPBitmap small(4, 3);
  PaintChecker(small);
  small.SetResolution(144, 144);
  // Kept because the same bytes also become an entry of two_entries.ico.
  const auto png = Encode(small, PngEncoderClsid());
  bool ok = Write(folder, "checker.png", png);
  // Unlike &&, &= still calls Write after an earlier failure, so one bad file doesn't stop the
  // rest.
  ok &= Write(folder, "checker32.bmp", Encode(small, BmpEncoderClsid()));
  ok &= Write(folder, "rgb24.bmp", Make24BitBmp());
  ok &= Write(folder, "frame.gif", MakeGif());
  ok &= Write(folder, "solid.jpg", MakeJpeg(16, 8, 200, 40, 90, 300));
  ok &= Write(folder, "two_entries.ico", MakeIco({{2, MakeIconDib()}, {4, png}}));
  ok &= Write(folder, "dib.ico", MakeIco({{2, MakeIconDib()}}));
  return ok ? 0 : 1;
}
