// Writes the walker harness's seeds: every description of corpus/ built with
// the description harness's pictures, so the seeds are exactly what the
// library's writers make. Usage: lvx_lvxbuild_make_seeds <corpus> <walker-corpus>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/lvxbuild/pictures.h"
#include "tools/lvx/builder.h"
#include "tools/lvx/description.h"
#include "tools/lvx/files.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: lvx_lvxbuild_make_seeds <corpus> <walker-corpus>\n");
    return 2;
  }
  lvx::fuzz::TSetup setup;
  namespace fs = std::filesystem;
  fs::create_directories(argv[2]);
  for (const fs::directory_entry& e : fs::directory_iterator(argv[1])) {
    std::ifstream in(e.path(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const lvx::tool::TDescription d = lvx::tool::ParseDescriptionText(text);
    lvx::tool::TMemoryPictures pictures(setup.Pictures);
    lvx::tool::TBuildNotes notes;
    const std::vector<uint8_t> bytes = lvx::tool::BuildFile(d, pictures, notes);
    const char* ext = d.Kind == lvx::tool::TDescriptionKind::Cursor ? (d.Cursor.Animated ? ".ani" : ".cur") : ".dat";
    lvx::tool::WriteWholeFile((fs::path(argv[2]) / e.path().stem()).string() + ext, bytes);
  }
  return 0;
}
