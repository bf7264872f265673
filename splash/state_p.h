#pragma once
// The splash's state: one record that the host's writers change and the
// layers' steps move on, guarded by the splash lock, and the snapshot of it
// that a frame is drawn from.
//
// The record holds what the splash lock guards. Settings that the host reads
// without a lock (one value each, written and read whole: fade speed, timer
// interval, icon places and animation, section count and number, wait mode and
// its counters...) stay atomics in the splash beside it; their getters never
// wait for a frame. Each frame reads them once, under the lock, into the
// snapshot, so one frame never mixes two values of a setting.
//
// Per frame, with the splash lock held, every layer takes its step of the
// record (Advance), and then what drawing needs is copied once into the
// snapshot. The layers draw from the snapshot alone, with no splash lock held;
// a host writer waits at most for the steps and the copy.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lists/animation_frames.h"
#include "lists/images_list.h"
#include "lists/text_items.h"
#include "pacing/pacing.h"
#include "platform/graphics/graphics.h"
#include "splash/lumivex.h"

namespace lvx {

// The picture an animation shows in this tick and where: taken by the
// animations layer's step before the animation moves on. The animation is one
// of the splash's own copies, which lose no frame while the splash lives.
struct TAnimationShown {
  TAnimationFrames* Animation = nullptr;
  TGPImage* Frame = nullptr;
  float Left = 0, Top = 0;
};

struct TSplashState {
  // The progress bar: its record (the host may replace it, or drop it), the
  // colour of each section, whether the host set one, and the parts and
  // shares of the current section.
  std::unique_ptr<TProgressBarInfo> Bar;
  std::vector<uint32_t> SectionColors;
  bool SectionColorSet = false;
  int32_t TotalParts = 100;
  int32_t PartComplite = 0;
  double PercentSection = 0.0;
  // The wait display's stripe offset.
  int32_t StripeOffset = 0;

  // The progress icons: the list (the host's to replace; SetIcons hands the
  // old one back) and the slots of the icons placed so far.
  std::unique_ptr<TImagesList> Icons;
  std::vector<TIconInfo> IconSlots;

  // The text list. A replaced list lives on while a frame holds it.
  std::shared_ptr<TTextItemList> Texts;

  // The animation list: the splash's own copies, only ever added to, and
  // the picture each visible one shows in this tick.
  std::vector<std::unique_ptr<TAnimationFrames>> Animations;
  std::vector<TAnimationShown> AnimationsShown;

  // The picture at twice the background's size, drawn above scale 1.
  std::shared_ptr<const TGPBitmap> Background2x;

  // The line a stall shows.
  std::u16string StallText;

  // The close request: written together by CloseSplash and StartSplash, read
  // together by the tick.
  bool Close = false;
  int32_t WaitClose = 0;
  bool Destroy = false;

  // Learned progress: this run's pacer (null when not learning) and the
  // history it was made from, whether the host named a step itself, whether
  // the run was stored, and the bar's share from the pacer in this frame
  // (below 0: the bar is drawn as the host sets it).
  std::unique_ptr<TStepPacer> Pacer;
  std::unique_ptr<TStepHistory> History;
  bool StepsNamed = false;
  bool RunStored = false;
  double Paced = -1;
};

// What a frame is drawn from: the record's drawing part and the settings, as
// they were after this frame's steps. Reused from frame to frame (the
// composing thread's), so a frame allocates nothing once the lists have
// their sizes.
struct TSplashSnapshot {
  // The splash, as the sender of the hooks a layer raises.
  TLumivex* Splash = nullptr;
  // The frame moves less: entries complete, stripes and pulse stand still.
  bool ReducedMotion = false;

  // The bar: shown when there is a visible record with sections of at least
  // a pixel. The colours are those of the sections up to the current one.
  bool BarShown = false;
  TProgressBarInfo Bar;
  std::vector<uint32_t> SectionColors;
  int32_t SectionSize = 0;
  int32_t SectionsCount = 1;
  int32_t CurrentSection = 1;
  double PercentSection = 0.0;
  // The share of the whole bar learned progress shows; below 0: none.
  double Paced = -1;
  // The milliseconds spent in the current section, and the section's time.
  int32_t SectionTime = 0;
  int32_t LoadingSectionTime = 1;
  bool WaitMode = false;
  // The wait display's stripe offset before this frame's step.
  int32_t StripeOffset = 0;

  // The icons: shown when visible with a list and slots. The list is drawn
  // from in place, under its own lock (see the icons layer).
  bool IconsShown = false;
  TImagesList* Icons = nullptr;
  std::vector<TIconInfo> IconSlots;
  int32_t IconPosTop = 0;
  // Where the newest icon goes: the row's left edge after the slots before it.
  int32_t NextIconLeft = 0;
  int32_t IconFullPaintPercent = 100;
  TIconAnimation IconAnimation = iaNone;
  // The wait pulse of the newest icon, in tenths of 1.
  double PulseStep = 0.0;

  std::vector<TAnimationShown> Animations;
  std::shared_ptr<TTextItemList> Texts;
  // A stall's own display: shown, and its line (copied only then).
  bool StallShows = false;
  std::u16string StallText;
};

}  // namespace lvx
