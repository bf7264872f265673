// Writes the seed corpus of the cursor fuzzer with our own writer: static
// cursors in every encoding, a multi-size cursor and animated cursors with
// and without a sequence. Usage: lvx_cursor_make_seeds <folder>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/core/stream.h"
#include "platform/window/cursor_file_p.h"

using namespace lvx;

namespace {

// Builds a square test picture whose pattern depends on seed, so pictures of equal size can still
// differ.
TCursorFrame Picture(int32_t side, uint32_t seed) {
  TCursorFrame f{side, side, side / 4, side / 3, {}};
  for (int32_t y = 0; y < side; ++y)
    for (int32_t x = 0; x < side; ++x) {
      // A ring with a soft edge, a few colours, transparent outside.
      const int32_t dx = 2 * x - side + 1, dy = 2 * y - side + 1;
      // Distances are in half pixels from the centre, which keeps them whole for even sides: with
      // side 16, x runs from -15 to 15 and r2 is 256. The corner gives 225 + 225 = 450 and is
      // transparent; a sum above 192 and up to 256 gets alpha 0x80, and anything nearer is opaque.
      const int32_t d2 = dx * dx + dy * dy, r2 = side * side;
      const uint32_t a = d2 > r2 ? 0 : d2 > r2 * 3 / 4 ? 0x80 : 0xFF;
      const uint32_t rgb = ((x + y + seed) % 3 == 0) ? 0xE02040 : ((x * seed) % 2 ? 0x2040E0 : 0xFFFFFF);
      // Fully transparent pixels are stored as plain 0, with no colour left under the zero alpha.
      f.pixels.push_back((a << 24) | (a ? rgb : 0));
    }
  return f;
}

bool Save(const std::string& folder, const char* name, TMemoryStream& s) {
  const std::string path = folder + "/" + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(s.Memory(), 1, size_t(s.Size()), f) == size_t(s.Size());
  // The file is closed even after a short write, and a failed close counts as a failure too, since
  // buffered bytes may only reach the disk then.
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  const bool sizes = argc == 3 && std::string(argv[1]) == "--sizes";
  if (argc != 2 && !sizes) {
    std::fprintf(stderr, "usage: %s <folder> | --sizes <folder>\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[sizes ? 2 : 1];
  // Failures are gathered with &=, so one file that cannot be saved does not stop the others; the
  // exit code reports it at the end.
  bool ok = true;
  if (sizes) {
    // Made at build time for the fuzz build: larger sides and more frames
    // than the committed seeds, in both encodings.
    for (const int32_t side : {32, 64, 128}) {
      std::vector<TCursorFrame> frames;
      // Seeds start at 1 because 0 would make x * seed zero and drop one of the colours.
      for (uint32_t i = 0; i < 8; ++i) frames.push_back(Picture(side, i + 1));
      for (const TCurEncoding enc : {TCurEncoding::Bmp32, TCurEncoding::Png}) {
        const std::string name = std::to_string(side) + (enc == TCurEncoding::Png ? "-png" : "-bmp");
        TMemoryStream ani, cur;
        TAniWriteOptions opt;
        opt.encoding = enc;
        WriteAniFile(frames, side / 2, side / 2, 3, ani, opt);
        ok &= Save(dir, (name + ".ani").c_str(), ani);
        // The cursor holds two sizes, for example 32 and 16, while the animation above repeats a
        // single size.
        WriteCurFile({frames[0], Picture(side / 2, 9)}, cur, enc);
        ok &= Save(dir, (name + ".cur").c_str(), cur);
      }
    }
    return ok ? 0 : 1;
  }
  struct TStatic {
    const char* name;
    TCurEncoding enc;
    std::vector<TCursorFrame> entries;
  };
  TCursorFrame mono = Picture(16, 1);
  // Reduces the picture to opaque white, opaque black and transparent, for the one-bit encoding.
  // Alpha 0x80 counts as opaque, so 0x80E02040 becomes 0xFF000000 and 0x80FFFFFF becomes
  // 0xFFFFFFFF.
  for (auto& p : mono.pixels) p = (p >> 24) >= 0x80 ? ((p & 0xFFFFFF) == 0xFFFFFF ? 0xFFFFFFFF : 0xFF000000) : 0;
  // The sides vary with the encoding: 9 pixels at 4 bits take 36 bits, so a bitmap row ends in
  // half a byte and needs padding to 64 bits.
  const TStatic statics[] = {
      {"bmp32.cur", TCurEncoding::Bmp32, {Picture(16, 1)}},
      {"bmp24.cur", TCurEncoding::Bmp24, {Picture(16, 2)}},
      {"bmp8.cur", TCurEncoding::Bmp8, {Picture(12, 3)}},
      {"bmp4.cur", TCurEncoding::Bmp4, {Picture(9, 4)}},
      {"bmp1.cur", TCurEncoding::Bmp1, {mono}},
      {"png.cur", TCurEncoding::Png, {Picture(16, 5)}},
      {"sizes.cur", TCurEncoding::Bmp32, {Picture(8, 6), Picture(16, 6), Picture(24, 6)}},
  };
  for (const auto& s : statics) {
    TMemoryStream out;
    WriteCurFile(s.entries, out, s.enc);
    ok &= Save(dir, s.name, out);
  }
  {
    TMemoryStream out;
    WriteAniFile({Picture(16, 1), Picture(16, 2), Picture(16, 3)}, 3, 4, 6, out);
    ok &= Save(dir, "plain.ani", out);
  }
  {
    TMemoryStream out;
    TAniWriteOptions opt;
    // Each step is a frame index and its jiffies. Frame 1 appears twice with different times and
    // comes before frame 0, so the order of the steps differs from the order of the frames.
    opt.steps = {{1, 4}, {0, 0}, {1, 9}};
    opt.encoding = TCurEncoding::Png;
    WriteAniFile({Picture(12, 7), Picture(12, 8)}, 0, 0, 2, out, opt);
    ok &= Save(dir, "sequenced.ani", out);
  }
  return ok ? 0 : 1;
}
