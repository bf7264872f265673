#pragma once
// Keeps screenshots of the real-X11 tests for a person to look at: with
// LVX_TEST_SHOTS=<folder> set, each named shot is written there as a PNG.
// Needs the graphics layer (lvx_graphics).

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/core/stream.h"
#include "platform/graphics/graphics.h"

namespace lvx::x11test {

// pixels: 0x00RRGGBB rows of width, as TXServer::Screenshot returns them.
// Returns the file written, or an empty string when shots are not asked for.
inline std::string SaveShot(const std::string& name, const std::vector<uint32_t>& pixels, int width, int height) {
  const char* dir = std::getenv("LVX_TEST_SHOTS");
  if (!dir || !*dir || pixels.size() != size_t(width) * size_t(height)) return {};
  std::filesystem::create_directories(dir);
  TGPBitmap bitmap(width, height);
  uint8_t* rows = bitmap.PremultipliedData();
  if (!rows) return {};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      reinterpret_cast<uint32_t*>(rows + size_t(y) * bitmap.Stride())[x] = 0xFF000000u | pixels[size_t(y) * width + x];
  bitmap.MarkDirty();
  const std::string path = (std::filesystem::path(dir) / (name + ".png")).string();
  TFileStream out(path, TFileMode::fmCreate);
  EncodePng(bitmap, out);
  return path;
}

}  // namespace lvx::x11test
