#pragma once
// `lvx build`: a description and its pictures become a file, written by the
// library's own writers (a splash is built as a host would build it, through
// its setters, and saved with SaveToStream).
//
// Pictures come from a TPictureSource, so the builder never needs the file
// system itself: the command reads them from the description's folder, the
// fuzz harness from memory.
//
// Threads: a build runs on the calling thread; splashes it makes are never
// started. Needs a TGraphicsStartup and, for splashes, the window system (the
// headless display is enough).

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tools/lvx/description.h"

namespace lvx::tool {

class TPictureSource {
 public:
  virtual ~TPictureSource() = default;
  // The bytes of the picture at path (as written in the description). Raises
  // TToolError when it cannot be read.
  virtual std::vector<uint8_t> Read(const TPictureRef& picture) = 0;
};

// Pictures in a folder: relative paths are taken from base.
class TFolderPictures : public TPictureSource {
 public:
  TFolderPictures(std::string base, std::string descriptionFile)
      : FBase(std::move(base)), FDescriptionFile(std::move(descriptionFile)) {}
  std::vector<uint8_t> Read(const TPictureRef& picture) override;

 private:
  std::string FBase;
  std::string FDescriptionFile;
};

// Pictures held in memory by name; an unknown name is a picture that cannot be read.
class TMemoryPictures : public TPictureSource {
 public:
  explicit TMemoryPictures(std::map<std::string, std::vector<uint8_t>> pictures) : FPictures(std::move(pictures)) {}
  std::vector<uint8_t> Read(const TPictureRef& picture) override;

 private:
  std::map<std::string, std::vector<uint8_t>> FPictures;
};

// Notes about the build that are no failure (a value a setter brought into
// range, settings the file cannot keep), one line each.
using TBuildNotes = std::vector<std::string>;

// The file's bytes. Raises TToolError for a picture that cannot be read or a
// cursor frame that cannot be stored.
std::vector<uint8_t> BuildFile(const TDescription& description, TPictureSource& pictures, TBuildNotes& notes);

// A picture's bytes as a cursor frame (straight ARGB). Raises TToolError
// (ExitInvalid) when it does not decode or is larger than a cursor can be; its
// message starts with "where: " unless where is empty.
TCursorFrame DecodeCursorFrame(const std::vector<uint8_t>& bytes, const std::string& where);

// Builds the splash of a splash description and hands it to use (never
// started; freed afterwards, also when use raises).
void WithBuiltSplash(const TSplashDescription& description, TPictureSource& pictures, TBuildNotes& notes,
                     const std::function<void(TLumivex&)>& use);

}  // namespace lvx::tool
