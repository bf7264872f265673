#pragma once
// The splash's layers: what each draws into a frame, as objects behind one
// small interface, and the table that says which layers a splash has and in
// which order it composes them.
//
// A frame is composed as: a cleared frame, onBeforeDraw, the base layer (the
// background), every other layer in its order, onAfterDraw. Each layer first
// takes its step of the model with the splash lock held (Advance), keeping in
// itself what it will draw, and then draws that (Draw). Drawing changes no
// model; a host writer waits at most for one layer's step and draw.
//
// A new layer is one file: a class derived from TSplashLayer and one
// TLayerRegistration for it. Every splash made while a registration lives has
// an object of that class of its own.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "splash/lumivex.h"

namespace lvx {

// The splash's state as the layers see it. The fields live in the splash (its
// readers and writers, and its file, use them too); the view names them. Every
// member is for the composing thread, with the splash lock held unless it says
// otherwise.
struct TSplashModel {
  explicit TSplashModel(TLumivex& Splash) : Splash(Splash) {}
  TLumivex& Splash;

  // The splash lock: a re-entrant critical section, first in the lock order.
  TCriticalSection& Lock() const { return Splash.FCritSec; }
  // The background the frames are composed on; it never changes after
  // construction, so any time.
  TGPBitmap* Background() const { return Splash.FBMPBackground.get(); }
  std::vector<std::unique_ptr<TAnimationFrames>>& Animations() const { return Splash.FAnimations; }
  TImagesList* Icons() const { return Splash.FIcons.get(); }
  std::vector<TIconInfo>& IconSlots() const { return Splash.FIconPosArray; }
  // Where the next icon placed goes (the icons' row after the slots in use).
  int32_t NextIconLeft() const { return Splash.NextIconLeft(); }
  TProgressBarInfo* Bar() const { return Splash.FProgressBar.get(); }
  std::vector<uint32_t>& SectionColors() const { return Splash.FBarSectionsColor; }
  int32_t OneSectionSize() const { return Splash.FOneSectionProgressSize.load(); }
  // The milliseconds spent in the current section (atomic).
  int32_t SectionTime() const { return Splash.FTickCountAll.load(); }
  double& PercentSection() const { return Splash.FProgressBarPercentSection; }
  std::atomic<double>& PercentFull() const { return Splash.FProgressBarPercentFull; }
  // Wait mode's state: the stripes' offset, the newest icon's pulse, and the
  // slow-down count they share (one step per call that moves it on).
  int32_t& StripeOffset() const { return Splash.FWaitModeStepPR; }
  std::atomic<double>& PulseStep() const { return Splash.FWaitModeStepICO; }
  std::atomic<bool>& PulseRising() const { return Splash.FWaitModeICOinc; }
  bool WaitCountAdvance() const { return Splash.WaitCountAdvance(); }
  // The text list, whose items the text layer reads through their own snapshot.
  std::shared_ptr<TTextItemList> Texts() const { return Splash.FTextData; }
};

// The frame being composed: its size in device pixels, the scale it is
// composed at and, above scale 1, the picture at twice the background's size
// (null when there is none).
struct TFrameContext {
  uint32_t Width = 0, Height = 0;
  double Scale = 1.0;
  std::shared_ptr<const TGPBitmap> Picture2x;
};

class TSplashLayer {
 public:
  virtual ~TSplashLayer() = default;

  // Splash thread, before the first tick, no lock held: readies caches (fonts,
  // layouts, glyphs) so that the first frame is not late. Changes no model.
  virtual void Prepare(TSplashModel&) {}
  // Splash lock held, once per frame, just before Draw: takes the layer's
  // step of the model (clocks, counters, the shares the host reads) and keeps
  // what Draw needs. False: the layer draws nothing in this frame.
  virtual bool Advance(TSplashModel& M) = 0;
  // Draws what Advance kept. With DrawsUnderLock() the splash lock is still
  // held (the layer reads pictures in lists the host may replace); otherwise
  // no lock is held.
  virtual void Draw(TGPGraphics& G, TSplashModel& M, const TFrameContext& Frame) = 0;
  virtual bool DrawsUnderLock() const { return false; }
  // The base layer only: copies its pixels in Area into Frame (of the
  // background's size) instead of being drawn over a cleared frame; false
  // when it cannot.
  virtual bool CopyInto(TGPBitmap&, const TGPRect&, TSplashModel&) { return false; }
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
