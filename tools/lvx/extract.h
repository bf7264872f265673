#pragma once
// `lvx extract`: a file taken apart into a description and its pictures, so
// that `lvx build` of the result gives a file with every setting and pixel of
// the original (byte for byte when the original came from our writers).
//
// Settings are read by the library's own readers, so a value the reader brings
// into range appears as the library sees it. Pictures are written as PNG.
//
// Threads: the calling thread. Needs a TGraphicsStartup and, for splashes,
// the window system (the headless display is enough).

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "tools/lvx/description.h"

namespace lvx::tool {

struct TExtracted {
  TDescription Description;
  // Relative path (as the description names it) -> PNG bytes.
  std::map<std::string, std::vector<uint8_t>> Pictures;
  // What the description cannot carry exactly, one line each.
  std::vector<std::string> Notes;
};

// Raises TToolError (ExitInvalid) for a file whose structure is broken: a
// file the readers cannot take apart whole is not extracted.
TExtracted ExtractFile(std::span<const uint8_t> data, const std::string& fileName);

// Writes description.json and the pictures into folder (made when missing).
// An existing description.json is replaced only with overwrite.
void WriteExtracted(const TExtracted& extracted, const std::string& folder, bool overwrite);

}  // namespace lvx::tool
