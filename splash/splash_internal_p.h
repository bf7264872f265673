#pragma once
// What the library's own tests, benchmarks and tools reach inside a splash and
// hosts never do: building one on a given background, running its tick and its
// composition on the calling thread, and reading the lists it keeps to itself.
// Not installed; a host uses the public TLumivex only.
//
// Threads: every function here is for a splash that is not started (nothing
// else composes it) or for the splash's own thread.

#include <cstdint>
#include <memory>
#include <vector>

#include "splash/lumivex.h"

namespace lvx {

struct TSplashInternals {
  // A splash on Background with the factories' common initialisation; never
  // started. Free() disposes of it.
  static TLumivex* Make(std::unique_ptr<TGPBitmap> Background);
  // The background the frames are composed on; drawing into it changes every
  // later frame.
  static TGPBitmap& Background(TLumivex& S);

  // One timer tick (fade, close countdown, one frame, section clock).
  static void Tick(TLumivex& S);
  // One frame, composed and pushed as the tick does it.
  static void ComposeFrame(TLumivex& S);
  // Only the push that ends a composition, of Frame at Opacity.
  static void PushFrame(TLumivex& S, uint8_t Opacity, TGPBitmap& Frame);
  // Makes the splash's window on the calling thread, as the splash thread
  // does when it starts; false when the window system refused it.
  static bool OpenWindow(TLumivex& S);

  // The time spent in the current section, which the bar and the newest icon
  // fill by (the tick adds to it; SetProgressBarCurrentSection clears it).
  // AddSectionTime returns the time before the addition.
  static void SetSectionTime(TLumivex& S, int32_t Milliseconds);
  static int32_t AddSectionTime(TLumivex& S, int32_t Milliseconds);

  // The splash's own copies of its animations (their state may be changed
  // under their own locks) and its progress-icon slots.
  static const std::vector<std::unique_ptr<TAnimationFrames>>& Animations(const TLumivex& S);
  static const std::vector<TIconInfo>& IconSlots(const TLumivex& S);
};

}  // namespace lvx
