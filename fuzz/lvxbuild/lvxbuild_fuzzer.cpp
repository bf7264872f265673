// Feeds arbitrary text to the description reader of `lvx build` and builds
// whatever it accepts, in memory. Whatever the builder writes, the strict
// walker must find whole: the library's writers never make a file that
// their readers cannot take apart.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/lvxbuild/pictures.h"
#include "tools/lvx/builder.h"
#include "tools/lvx/description.h"
#include "tools/lvx/tool_error.h"
#include "tools/lvx/info_report.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static lvx::fuzz::TSetup setup;
  // Small bounds keep each input quick; the reader's own checks are what is tested.
  lvx::tool::TDescriptionLimits limits;
  limits.MaxSide = 256;
  limits.MaxPixels = 1 << 16;
  limits.MaxPictures = 64;
  lvx::tool::TDescription description;
  try {
    description = lvx::tool::ParseDescriptionText(std::string_view(reinterpret_cast<const char*>(data), size), limits);
  } catch (const lvx::tool::TJsonInputError&) {
    return 0;
  }
  lvx::tool::TMemoryPictures pictures(setup.Pictures);
  lvx::tool::TBuildNotes notes;
  std::vector<uint8_t> bytes;
  try {
    bytes = lvx::tool::BuildFile(description, pictures, notes);
  } catch (const lvx::tool::TToolError&) {
    return 0;
  }
  if (lvx::tool::WalkFile(bytes).HasStructuralErrors()) std::abort();
  return 0;
}
