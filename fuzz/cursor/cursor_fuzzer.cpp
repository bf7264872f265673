// Feeds arbitrary bytes to the .ani / .cur reader. Whatever it accepts must
// hold its promises (sizes, hotspots, steps inside the frames) and must
// survive a trip through our writer unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/core/stream.h"
#include "platform/window/cursor_file_p.h"

namespace {

// Aborts in every build, unlike assert, which NDEBUG removes, so a broken promise ends the run as
// a crash the fuzzer records.
void Check(bool condition) {
  if (!condition) std::abort();
}

// A side of 0 means the caller asked for no particular size, so only the general limits apply; any
// other side must be met exactly by each frame.
void CheckImage(const lvx::TCursorImage& img, int32_t side) {
  Check(!img.frames.empty() && !img.steps.empty());
  for (const auto& f : img.frames) {
    Check(f.width >= 1 && f.height >= 1 && f.width <= lvx::kCursorMaxSide && f.height <= lvx::kCursorMaxSide);
    if (side) Check(f.width == side && f.height == side);
    // The cast on the width makes the whole product size_t, so it is not computed in 32 bits.
    Check(f.pixels.size() == static_cast<size_t>(f.width) * f.height);
    Check(f.hotX >= 0 && f.hotY >= 0 && f.hotX < f.width && f.hotY < f.height);
  }
  for (const auto& s : img.steps) {
    Check(s.frame < img.frames.size());
    // Zero jiffies are accepted only for an image that is not animated.
    if (img.Animated()) Check(s.jiffies >= 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  lvx::TCursorImage img;
  for (int32_t side : {0, 24}) {
    if (lvx::ReadCursorFile(bytes, side, side, lvx::TAlphaForm::Premultiplied, img)) CheckImage(img, side);
  }
  if (!lvx::ReadCursorFile(bytes, 0, 0, lvx::TAlphaForm::Straight, img)) return 0;
  CheckImage(img, 0);

  // Small results go through the writer (PNG entries keep every value) and back.
  size_t pixels = 0;
  for (const auto& f : img.frames) pixels += f.pixels.size();
  // Bounds the cost of one input: one 128 x 128 frame or sixteen 32 x 32 frames reach 16384 pixels
  // and still pass.
  if (pixels > 16384 || img.frames.size() > 16) return 0;
  std::vector<lvx::TCursorFrame> frames;
  const int32_t w = img.frames[0].width, h = img.frames[0].height;
  for (const auto& f : img.frames)
    if (f.width == w && f.height == h) frames.push_back(f);
  // A set of mixed sizes ends here. With some frames left out, the frame indexes in the steps
  // would no longer match the list.
  if (frames.size() != img.frames.size()) return 0;
  lvx::TMemoryStream out;
  lvx::TAniWriteOptions options;
  options.steps = img.steps;
  options.encoding = lvx::TCurEncoding::Png;
  // A still image may carry a step of 0 jiffies, so the copy is raised to 1 before it is written.
  for (auto& s : options.steps) s.jiffies = s.jiffies ? s.jiffies : 1;
  // The writer gets the hotspot of the first frame alone, so the checks below compare counts and
  // pixels but not hotspots.
  lvx::WriteAniFile(frames, frames[0].hotX, frames[0].hotY, 1, out, options);
  lvx::TCursorImage again;
  Check(lvx::ReadCursorFile(out.Bytes(), 0, 0, lvx::TAlphaForm::Straight, again));
  Check(again.frames.size() == frames.size() && again.steps.size() == options.steps.size());
  for (size_t i = 0; i < frames.size(); ++i) Check(again.frames[i].pixels == frames[i].pixels);
  return 0;
}
