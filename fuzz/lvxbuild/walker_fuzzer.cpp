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
#include "tools/lvx/description.h"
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
  const std::span<const uint8_t> bytes(data, size);
  const lvx::tool::TWalkResult walk = lvx::tool::WalkFile(bytes);
  std::ostringstream sink;
  lvx::tool::PrintInfoText("input", walk, bytes, sink);
  lvx::tool::PrintProblems("input", walk, sink);
  // The streamed report is the document of a walk that keeps its lists.
  std::ostringstream streamed;
  lvx::tool::PrintInfoJson("input", walk, bytes, streamed);
  lvx::tool::TWalkOptions keep;
  keep.KeepLists = true;
  if (streamed.str() != lvx::tool::PrettyJson(lvx::tool::InfoJson("input", lvx::tool::WalkFile(bytes, keep))))
    std::abort();
  if (!LibraryReads(walk.Kind, data, size) && !walk.HasStructuralErrors()) std::abort();
  return 0;
}
