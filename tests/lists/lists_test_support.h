#pragma once
// Helpers shared by the tests of lists/: small pictures, a captured message box,
// temporary folders and byte-level stream building.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/msgbox.h"
#include "platform/core/stream.h"
#include "platform/graphics/graphics.h"

namespace lvx::test {

// An opaque w x h picture of one colour.
std::unique_ptr<TGPImage> MakePicture(int32_t width, int32_t height, TARGB color);
// The colour at (x, y) of any image with pixels, read by drawing it on a bitmap.
TARGB PixelOf(TGPImage& image, int32_t x, int32_t y);

// Replaces the message box while it lives and records every request.
class TMessageBoxCapture {
 public:
  TMessageBoxCapture();
  ~TMessageBoxCapture();
  TMessageBoxCapture(const TMessageBoxCapture&) = delete;
  TMessageBoxCapture& operator=(const TMessageBoxCapture&) = delete;
  const std::vector<TMessageBoxRequest>& Requests() const { return FRequests; }

 private:
  std::vector<TMessageBoxRequest> FRequests;
  TMessageBoxHandler FPrevious;
};

// A fresh folder, removed with everything in it.
class TTempDir {
 public:
  TTempDir();
  ~TTempDir();
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;
  std::string File(const std::string& name) const { return (FPath / name).string(); }
  // The names of every entry in the folder.
  std::vector<std::string> Entries() const;

 private:
  std::filesystem::path FPath;
};

// Byte-level stream building for hand-made and broken inputs.
// A memory stream holding bytes, positioned at its start.
std::unique_ptr<TMemoryStream> StreamOf(const std::vector<uint8_t>& bytes);
void Append(std::vector<uint8_t>& bytes, const std::string& ascii);
void AppendI32(std::vector<uint8_t>& bytes, int32_t value);
void AppendI64(std::vector<uint8_t>& bytes, int64_t value);
int64_t ReadI64At(const std::vector<uint8_t>& bytes, size_t offset);
int32_t ReadI32At(const std::vector<uint8_t>& bytes, size_t offset);

}  // namespace lvx::test
