#pragma once
// Windows cursor files: animated cursors (.ani, RIFF "ACON") and static
// cursors and icons (.cur, .ico), read and written.
//
// The reader is strict, since these files come from anywhere: it reads from
// a bounds-checked view of the whole file, checks every size, count, offset
// and index against what holds it with overflow-safe arithmetic, caps the file
// size, the frame and step counts and the total of decoded bytes, and decodes
// the entries' pictures through the codecs (platform/codec) with image and
// chunk limits. It never throws on bad input; it returns false and says why.
//
// The writer makes the files our tests, fuzz corpus, demos and tools use.
//
// All functions are pure; any thread.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace lvx {

class TStream;

// One picture of a cursor. pixels holds width * height values 0xAARRGGBB,
// rows top-down; straight or premultiplied alpha as the reader was asked
// (the writer takes straight alpha).
struct TCursorFrame {
  int32_t width = 0;
  int32_t height = 0;
  int32_t hotX = 0;
  int32_t hotY = 0;
  std::vector<uint32_t> pixels;
};

// One step of an animation: which frame shows and for how long, in jiffies
// (1/60 s; never 0 after reading).
struct TCursorStep {
  uint32_t frame = 0;
  uint32_t jiffies = 0;
};

// A decoded cursor: a static one has one frame and one step of 0 jiffies.
struct TCursorImage {
  std::vector<TCursorFrame> frames;
  std::vector<TCursorStep> steps;
  bool premultiplied = false;
  bool Animated() const { return steps.size() > 1; }
};

enum class TAlphaForm { Straight, Premultiplied };

// Limits of the reader.
inline constexpr size_t kCursorMaxFileBytes = 16u << 20;
inline constexpr uint32_t kCursorMaxFrames = 1024;
inline constexpr uint32_t kCursorMaxSteps = 4096;
inline constexpr uint32_t kCursorMaxEntries = 64;  // entries of one .cur/.ico directory
inline constexpr int32_t kCursorMaxSide = 256;     // pixels, of an entry and of the requested size
inline constexpr size_t kCursorMaxDecodedBytes = 64u << 20;  // across all frames of one file

// Reads a .ani, .cur or .ico file (recognised by content) at cx by cy pixels:
// each frame takes the directory entry closest to that size and is scaled to
// it when no entry matches. cx or cy 0 takes the size of the largest entry
// (of the first frame, for all frames). Hotspots scale with the picture.
bool ReadCursorFile(std::span<const uint8_t> data, int32_t cx, int32_t cy, TAlphaForm form, TCursorImage& out,
                    std::string* error = nullptr);
// The same from a file; false when it cannot be read or is larger than kCursorMaxFileBytes.
bool LoadCursorFile(const std::string& path, int32_t cx, int32_t cy, TAlphaForm form, TCursorImage& out,
                    std::string* error = nullptr);

// How the writer stores an entry's picture. The BMP forms carry the AND mask
// (set where alpha < 128); Bmp32 keeps the full alpha, the others keep only
// the mask; palette forms fail (throw) when the frame has more colours than
// the palette holds.
enum class TCurEncoding { Bmp32, Bmp24, Bmp8, Bmp4, Bmp1, Png };

// Writes a .cur file with one entry per picture (sizes 1..256; each entry's
// own hotspot). Throws lvx::Exception for pictures it cannot store and
// EWriteError when the stream fails.
void WriteCurFile(const std::vector<TCursorFrame>& entries, TStream& stream, TCurEncoding encoding = TCurEncoding::Bmp32);

struct TAniWriteOptions {
  // When not empty: written as "seq " and "rate" chunks; otherwise each frame
  // shows once, in order, for jiffiesPerFrame.
  std::vector<TCursorStep> steps;
  TCurEncoding encoding = TCurEncoding::Bmp32;
};

// Writes an animated cursor of the frames (all with the given hotspot) shown
// jiffiesPerFrame each. Throws as WriteCurFile.
void WriteAniFile(const std::vector<TCursorFrame>& frames, int32_t hotX, int32_t hotY, uint32_t jiffiesPerFrame,
                  TStream& stream, const TAniWriteOptions& options = {});

}  // namespace lvx
