// Feeds arbitrary bytes to the walk behind `lvx info` and `lvx validate` and
// prints its report, which must cope with a walk that stopped anywhere. The
// walk is the format readers' collect mode; it must never call sound what the
// same readers refuse when reading strictly, as the library does: whenever a
// strict read raises, the walk has found a structural error.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>

#include "formats/formats.h"
#include "fuzz/lvxbuild/pictures.h"
#include "tools/lvx/description.h"
#include "tools/lvx/info_report.h"
#include "tools/lvx/report.h"

namespace {

// Whether the strict reader of that kind takes the bytes without raising.
bool StrictReads(lvx::tool::TFileKind kind, const uint8_t* data, size_t size) {
  lvx::TMemoryStream m;
  m.WriteBuffer(data, static_cast<int64_t>(size));
  m.SetPosition(0);
  try {
    switch (kind) {
      case lvx::tool::TFileKind::FullSplash:
        lvx::formats::ReadFullFile(m);
        break;
      case lvx::tool::TFileKind::IconSet: {
        lvx::formats::TIconSet icons;
        lvx::formats::ReadIconSetTag(m);
        lvx::formats::ReadIconSetEntries(m, icons);
        break;
      }
      case lvx::tool::TFileKind::Animation: {
        lvx::formats::TAnimation animation;
        lvx::formats::ReadAnimationTag(m);
        lvx::formats::ReadAnimationBody(m, animation);
        break;
      }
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
  if (!StrictReads(walk.Kind, data, size) && !walk.HasStructuralErrors()) std::abort();
  return 0;
}
