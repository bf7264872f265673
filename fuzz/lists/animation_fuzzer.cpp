// Feeds arbitrary bytes to the animation reader, then plays and writes what it read.
#include <cstddef>
#include <cstdint>

#include "lists/animation_frames.h"
#include "platform/core/errors.h"
#include "platform/core/msgbox.h"

namespace {

struct TSetup {
  TSetup() {
    lvx::SetMessageBoxHandler([](const lvx::TMessageBoxRequest&) { return lvx::IDOK; });
  }
  lvx::TGraphicsStartup Graphics;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TSetup setup;
  lvx::TMemoryStream input;
  input.WriteBuffer(data, static_cast<int64_t>(size));
  input.SetPosition(0);
  auto animation = lvx::TAnimationFrames::Create();
  try {
    animation->LoadFromStream(input);
  } catch (const lvx::EReadError&) {
    // A broken stream; the settings read before the break stay.
  } catch (const lvx::EDecodeBudget&) {
    // Pictures that together decode to more than the budget.
  }
  // The delays come from the input: every step must keep the frame index inside the frames.
  for (int i = 0; i < 16; ++i) {
    auto animationLock = animation->LockAnimation();
    auto listLock = animation->LockList();
    if (lvx::TGPImage* frame = animation->CurrentFrame()) frame->GetWidth();
    animation->CalculateDelay();
  }
  lvx::TMemoryStream output;
  animation->SaveToStream(output);
  return 0;
}
