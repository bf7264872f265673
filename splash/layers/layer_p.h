#pragma once
// The splash's layers: what each draws into a frame, as objects behind one
// small interface, and the table that says which layers a splash has and in
// which order it composes them.
//
// A frame is composed as: a cleared frame, onBeforeDraw, the base layer (the
// background), every other layer in its order, onAfterDraw. With the splash
// lock held, every layer takes its step of the model (Advance) and the
// snapshot is copied from it; then each layer draws from the snapshot
// (Draw). Drawing changes no model.
//
// A new layer is one file: a class derived from TSplashLayer and one
// TLayerRegistration for it. Every splash made while a registration lives has
// an object of that class of its own.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "splash/lumivex.h"
#include "splash/state_p.h"

namespace lvx {

// The splash's state as the layers' steps see it: the record (splash/state_p.h)
// and the settings kept beside it. Every member is for the composing thread,
// with the splash lock held unless it says otherwise.
struct TSplashModel {
  explicit TSplashModel(TLumivex& Splash)
      : Splash(Splash), State(*Splash.FState), ReducedMotion(Splash.isReducedMotion()) {}
  TLumivex& Splash;
  TSplashState& State;
  // Whether this frame moves less (read once, so every step agrees).
  const bool ReducedMotion;

  // The splash lock: a re-entrant critical section, first in the lock order.
  TCriticalSection& Lock() const { return Splash.FCritSec; }
  // The background the frames are composed on; it never changes after
  // construction, so any time.
  TGPBitmap* Background() const { return Splash.FBMPBackground.get(); }
  int32_t OneSectionSize() const { return Splash.FOneSectionProgressSize.load(); }
  // The milliseconds spent in the current section (atomic).
  int32_t SectionTime() const { return Splash.FTickCountAll.load(); }
  std::atomic<double>& PercentFull() const { return Splash.FProgressBarPercentFull; }
  // Wait mode's newest-icon pulse, and the slow-down count it shares with the
  // stripes (one step per call that moves it on).
  std::atomic<double>& PulseStep() const { return Splash.FWaitModeStepICO; }
  std::atomic<bool>& PulseRising() const { return Splash.FWaitModeICOinc; }
  bool WaitCountAdvance() const { return Splash.WaitCountAdvance(); }
  // Whether the wait display shows (the host's wait mode or a stall's), and
  // whether a stall shows its own display (atomics).
  bool WaitShown() const { return Splash.WaitShown(); }
  bool StallShows() const { return Splash.FStallShows.load(); }

  // Copies what drawing needs from the record and the settings into S, once
  // per frame, after every layer's step.
  void CopyTo(TSplashSnapshot& S) const;
  // The wait display's stripe step, taken after onWaitModeCustomDraw and only
  // when the display is drawn by default (see the progress-bar layer); takes
  // the splash lock and returns the offset to draw at.
  int32_t StepStripes(double Spacing) const;
  // No splash lock held: the icon-list lock, owned when Icons is still the
  // splash's icon list (then it stays alive until the lock is let go), not
  // owned when the host replaced it since.
  std::unique_lock<std::mutex> LockIcons(const TImagesList* Icons) const;
};

// The section a share of the whole bar (learned progress) falls in, 1 to
// Count; the end of the bar is in the last.
inline int32_t PacedSection(double Paced, int32_t Size, int32_t Count) {
  if (Size <= 0 || Count <= 0) return 1;
  const double pos = Paced * static_cast<double>(int64_t{Size} * Count);
  return static_cast<int32_t>(std::clamp<double>(std::floor(pos / Size) + 1, 1, Count));
}

// The frame being composed: its size in device pixels, the scale it is
// composed at, the background (which never changes after construction) and,
// above scale 1, the picture at twice the background's size (null when there
// is none).
struct TFrameContext {
  uint32_t Width = 0, Height = 0;
  double Scale = 1.0;
  std::shared_ptr<const TGPBitmap> Picture2x;
  TGPBitmap* Background = nullptr;
};

class TSplashLayer {
 public:
  virtual ~TSplashLayer() = default;

  // Splash thread, before the first tick, no lock held: readies caches (fonts,
  // layouts, glyphs) so that the first frame is not late. Changes no model.
  virtual void Prepare(TSplashModel&) {}
  // Splash lock held, once per frame, before any layer draws: takes the
  // layer's step of the model (clocks, counters, the shares the host reads).
  // A built-in layer keeps nothing: what it draws is copied into the
  // snapshot after every step; a layer of one's own may keep its own values
  // here. False: the layer draws nothing in this frame.
  virtual bool Advance(TSplashModel& M) = 0;
  // Draws from the snapshot (and its own values), with no splash lock held.
  virtual void Draw(TGPGraphics& G, const TSplashSnapshot& S, const TFrameContext& Frame) = 0;
  // The base layer only: copies the frame's background in Area into Frame
  // (of the background's size) instead of being drawn over a cleared frame;
  // false when it cannot.
  virtual bool CopyInto(TGPBitmap&, const TGPRect&, const TFrameContext&) { return false; }
};

// The built-in layers' places; a registered layer goes between them by its
// own order (above 0: the background is always the base).
inline constexpr int32_t kBackgroundLayer = 0;
inline constexpr int32_t kAnimationsLayer = 100;
inline constexpr int32_t kProgressIconsLayer = 200;
inline constexpr int32_t kProgressBarLayer = 300;
inline constexpr int32_t kTextsLayer = 400;

using TLayerFactory = std::function<std::unique_ptr<TSplashLayer>()>;

// Adds a layer to every splash made while it lives (any thread). At an order
// a built-in layer has, the registered layer comes after it.
class TLayerRegistration {
 public:
  TLayerRegistration(int32_t Order, TLayerFactory Make);
  ~TLayerRegistration();
  TLayerRegistration(const TLayerRegistration&) = delete;
  TLayerRegistration& operator=(const TLayerRegistration&) = delete;

 private:
  uint64_t FId;
};

// The layers of a new splash in their order, the background first.
std::vector<std::unique_ptr<TSplashLayer>> MakeSplashLayers();

// The built-in layers (each in a file of its own).
std::unique_ptr<TSplashLayer> MakeBackgroundLayer();
std::unique_ptr<TSplashLayer> MakeAnimationsLayer();
std::unique_ptr<TSplashLayer> MakeProgressIconsLayer();
std::unique_ptr<TSplashLayer> MakeProgressBarLayer();
std::unique_ptr<TSplashLayer> MakeTextsLayer();

}  // namespace lvx
