#pragma once
// Fixtures for the lvx tests, all made by the library's own writers: pictures,
// a splash file in the manner of the Tarvo demo, an icon set, an animation and
// an animated cursor; plus a temporary folder and a way to run a command.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/graphics/graphics.h"
#include "tools/lvx/commands.h"

namespace lvx::test {

using TBytes = std::vector<uint8_t>;

// A PNG with a pattern of colours and translucency, so that a lost or shifted
// pixel, or alpha handled wrongly, shows.
TBytes PatternPng(int32_t width, int32_t height, uint32_t seed);
// A picture's pixels as premultiplied B, G, R, A rows without padding.
std::vector<uint8_t> PremultipliedPixels(const TBytes& encoded);

// The Tarvo demo's kind of splash, small: a status text and a version text,
// a five-section bar filled on time, five icons that fade in from grey, and a
// spinner of four frames (2 frames per picture, 1 more on the last).
TBytes TarvoLikeSplash();
TBytes IconSetFile();     // three pictures
TBytes AnimationFile();   // three frames at 7,9, delays 3 and 2, frame index 1 stored
TBytes AnimatedCursor();  // three 16 x 16 frames, hotspot 2,3, 4 jiffies each

// A fresh folder, removed with everything in it.
class TTempDir {
 public:
  TTempDir();
  ~TTempDir();
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;
  std::string File(const std::string& name) const { return (FPath / name).string(); }
  std::string Write(const std::string& name, const TBytes& bytes) const;
  std::string Write(const std::string& name, const std::string& text) const;

 private:
  std::filesystem::path FPath;
};

TBytes ReadBytes(const std::string& path);

// What a command wrote and returned.
struct TRun {
  int Code = -1;
  std::string Out;
  std::string Err;
};
TRun RunCommand(const std::function<int(lvx::tool::TCommandIo&)>& command);

// Tests of the tool run on the headless display with the graphics layer up.
class ToolTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  TGraphicsStartup FGraphics;
  TTempDir FDir;
};

}  // namespace lvx::test
