// Feeds arbitrary bytes to the strict walker of `lvx info` and `lvx validate`
// and prints its report, which must cope with a walk that stopped anywhere.
// The walker must never call sound what the library's own readers refuse:
// whenever a reader raises, the walker has found a structural error.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>

#include "fuzz/lvxbuild/pictures.h"
#include "lists/animation_frames.h"
#include "lists/images_list.h"
#include "splash/lumivex.h"
#include "tools/lvx/report.h"
#include "tools/lvx/walker.h"

namespace {

// Whether the library's reader of that kind takes the bytes without raising.
bool LibraryReads(lvx::tool::TFileKind kind, const uint8_t* data, size_t size) {
  lvx::TMemoryStream m;
  m.WriteBuffer(data, static_cast<int64_t>(size));
  m.SetPosition(0);
  try {
    switch (kind) {
      case lvx::tool::TFileKind::FullSplash:
        lvx::TLumivex::CreateFullFrom(m, false)->Free();
        break;
      case lvx::tool::TFileKind::IconSet:
        lvx::TImagesList::CreateFrom(m);
        break;
      case lvx::tool::TFileKind::Animation:
        lvx::TAnimationFrames::CreateFrom(m);
        break;
      default:
        break;
    }
  } catch (const lvx::Exception&) {
    return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static lvx::fuzz::TSetup setup;
  const lvx::tool::TWalkResult walk = lvx::tool::WalkFile(std::span<const uint8_t>(data, size));
  std::ostringstream sink;
  lvx::tool::PrintInfoText("input", walk, sink);
  lvx::tool::PrintProblems("input", walk, sink);
  sink << lvx::tool::InfoJson("input", walk).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (!LibraryReads(walk.Kind, data, size) && !walk.HasStructuralErrors()) std::abort();
  return 0;
}
