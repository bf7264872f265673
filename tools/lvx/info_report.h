#pragma once
// What `lvx info` and `lvx validate` know of a file: what was found in it
// (sections, fields, byte offsets) and every problem, each with the absolute
// offset where it lies.
//
// Our containers (full splash file, icon set, animation stream) are walked by
// their readers in formats/, in collect mode; this builds the report on those
// walks (pictures decoded for their size, lists counted or handed to a sink,
// fonts looked up). Cursors and animated cursors, which are not ours, are
// walked here. A walk never stops at the first problem it can step over: a
// picture that does not decode, an odd counted string or a value out of
// range is recorded and the walk goes on. A structural problem (the data ends
// early, an unknown tag, a length that runs past its container) ends the walk
// of the container it is in; a block whose length is known is left and the
// walk continues after it.
//
// Every picture met is decoded with the graphics layer, so a
// TGraphicsStartup should exist. Pure otherwise; any thread.

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <vector>

#include "formats/formats.h"
#include "tools/lvx/formats.h"

namespace lvx::tool {

using TJson = nlohmann::ordered_json;

using formats::TProblem;
using formats::TSeverity;

// The lists of a walk that grow with the file: the text items, icons and
// animations of a full splash file (each animation with its frames), the
// pictures of an icon set, the frames of an animation or an animated cursor.
// A report keeps none of them: WalkFile only counts them and leaves a marker
// (ListMarker) where each list stands in Info, and WalkList walks the file
// again and hands one list's entries to a sink, in file order, to be printed
// and forgotten. So a report needs a few times its input, not a tree of it.
inline constexpr const char* kListTexts = "texts";            // /texts/items
inline constexpr const char* kListIcons = "icons";            // /icons/pictures
inline constexpr const char* kListAnimations = "animations";  // /animations/items, each with /frames
inline constexpr const char* kListPictures = "pictures";      // an icon set's /pictures
inline constexpr const char* kListFrames = "frames";          // an animation's or animated cursor's /frames

// The string that stands for the list name in Info when lists are not kept.
std::string ListMarker(const std::string& name);

class TWalkSink {
 public:
  virtual ~TWalkSink() = default;
  // One entry of the list. An animation of a full splash file comes without
  // its frames: its "frames" holds ListMarker("frames") when it has any, and
  // they follow as Frame calls.
  virtual void Entry(TJson entry) = 0;
  virtual void Frame(TJson /*frame*/) {}
  // After each entry and its frames.
  virtual void EntryDone() {}
};

struct TWalkOptions {
  // Keep every list in Info whole (what extract needs), instead of markers.
  bool KeepLists = false;
  // Note each font a text item names that fontconfig does not have and draws
  // with another family.
  bool CheckFonts = false;
};

struct TWalkResult {
  TFileKind Kind = TFileKind::Unknown;
  int64_t Size = 0;
  // What was found, in file order; offsets are absolute. The shape per kind is
  // documented in docs/lvx.md ("info --json"); unless the lists were kept,
  // each list holds its marker.
  TJson Info;
  std::vector<TProblem> Problems;
  // Entries per list name (the kList* names).
  std::map<std::string, int64_t> ListSizes;
  // Per animation of a full splash file: its frame count, with kBrokenAnimation
  // set when its walk stopped early.
  std::vector<uint32_t> AnimationFrames;
  static constexpr uint32_t kBrokenAnimation = 0x80000000u;

  int64_t ListSize(const std::string& name) const;

  int ErrorCount() const;
  int WarningCount() const;
  bool HasStructuralErrors() const;
  // The first error in file order, or null.
  const TProblem* FirstError() const;
};

// Recognises the format and walks it.
TWalkResult WalkFile(std::span<const uint8_t> data, const TWalkOptions& options = {});
// Walks data again and hands the entries of the list named list to sink.
// Pictures outside that list are not decoded; problems are not collected.
void WalkList(std::span<const uint8_t> data, const std::string& list, TWalkSink& sink);

}  // namespace lvx::tool
