// The composition of a frame: the base layer and every other layer in its
// order between the host's draw hooks, drawn again only where it changed when
// no hook draws (or the after-draw hook keeps to its area), or whole at a
// device scale; and its push to the window.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "splash/layers/layer_p.h"
#include "splash/lumivex.h"
#include "splash/runner_p.h"
#include "splash/splash_p.h"
#include "splash/state_p.h"

namespace lvx {

double TLumivex::ResolveDeviceScale(double MonitorScale) const {
  double v = FDeviceScale.load();
  if (!(v > 0)) {
    // The monitor's, unless LVX_SCALE says otherwise (the headless display's
    // monitors know no setting of their own).
    v = MonitorScale > 0 ? MonitorScale : 1.0;
    if (const char* env = std::getenv("LVX_SCALE")) {
      char* end = nullptr;
      const double e = std::strtod(env, &end);
      if (end != env && e > 0) v = e;
    }
  }
  // Below half a pixel or above eight, a scale is a mistake of a setting, not a display.
  return std::clamp(v, 0.5, 8.0);
}

int32_t TLumivex::DeviceSize(int32_t Logical, double Scale) {
  if (Scale == 1.0) return Logical;
  return SaturateI32(static_cast<int64_t>(std::ceil(static_cast<double>(Logical) * Scale)));
}

void TLumivex::PushFrame(uint8_t Opacity, TGPBitmap& Frame, const std::vector<TGPRect>* Changed) {
  const bool ownFrame = &Frame == FFrame.get();
  FFramePushed = false;
  if (FTestSpeed) return;
  FFramePushed = FRunner->Push(Opacity, Frame, ownFrame ? Changed : nullptr) && ownFrame;
}

void TLumivex::ComposeFrame() {
  const int32_t w = static_cast<int32_t>(FBMPBackground->GetWidth());
  const int32_t h = static_cast<int32_t>(FBMPBackground->GetHeight());
  const double scale = FFrameScale.load();
  if (scale != 1.0) {
    ComposeScaledFrame(w, h, scale);
    return;
  }
  EnsureFrame(w, h);
  FFrame->SetResolution(FBMPBackground->GetHorizontalResolution(), FBMPBackground->GetVerticalResolution());
  auto before = GetEvent(FonBeforeDraw);
  auto after = GetEvent(FonAfterDraw);
  const TGPRect afterArea = after ? AfterDrawArea() : TGPRect{};
  const bool afterKeepsToArea = afterArea.Width > 0 && afterArea.Height > 0;
  const TGPRect whole{0, 0, w, h};
  TSplashLayer& base = *FLayers.front();
  const TFrameContext frame{FFrame->GetWidth(), FFrame->GetHeight(), 1.0, nullptr, FBMPBackground.get()};
  // A frame that fails part-way leaves FFrame undefined, and the window
  // behind it until a frame is pushed whole.
  const bool incremental = FLastCallsValid && FLastBackgroundVersion == FBMPBackground->Version();
  FLastCallsValid = false;
  const bool windowShowsLast = FFramePushed;
  FFramePushed = false;

  if (!before && (!after || afterKeepsToArea) && !GetEvent(FonWaitModeCustomDraw) && w > 0 && h > 0) {
    // Nothing but the background, the layers and an after-draw hook that
    // keeps to its area: the layers' calls are recorded, and the pixels of
    // the calls that differ from the last frame's, and the hook's area, are
    // set back to the background (the base layer's copy, which stands for a
    // clear and its drawing) and drawn again. The rest of FFrame already
    // holds them.
    FFrameCalls.Swap(FLastCalls);
    FFrameCalls.Clear();
    TGPGraphics g(FFrame.get());
    g.BeginRecording(&FFrameCalls);
    DrawLayers(g, frame);
    g.EndRecording();
    if (incremental) {
      FFrameCalls.ChangedAreas(FLastCalls, FChangedAreas);
    } else {
      FChangedAreas.assign(1, whole);
    }
    if (after && incremental) {
      // The hook draws there again in every frame.
      const int32_t x0 = std::max(afterArea.X, 0), y0 = std::max(afterArea.Y, 0);
      const int64_t x1 = std::min<int64_t>(int64_t(afterArea.X) + afterArea.Width, w);
      const int64_t y1 = std::min<int64_t>(int64_t(afterArea.Y) + afterArea.Height, h);
      if (x1 > x0 && y1 > y0) FChangedAreas.push_back(TGPRect{x0, y0, int32_t(x1 - x0), int32_t(y1 - y0)});
    }
    bool drawn = true;
    for (const TGPRect& area : FChangedAreas) {
      drawn = drawn && base.CopyInto(*FFrame, area, frame);
      if (drawn) FFrameCalls.Replay(g, area);
    }
    if (after) {
      g.SetClip(afterArea);
      after(this, &g);
      g.ResetClip();
    }
    FLastCallsValid = drawn;
    FLastBackgroundVersion = FBMPBackground->Version();
  } else {
    // Hooks draw what they like, so the frame is composed whole; with nothing
    // drawn under the background, it is still a copy.
    const bool copied = !before && base.CopyInto(*FFrame, whole, frame);
    TGPGraphics g(FFrame.get());
    if (!copied) {
      g.SetCompositingMode(CompositingModeSourceCopy);
      g.Clear(0);
      g.SetCompositingMode(CompositingModeSourceOver);
      if (before) before(this, &g);
      base.Draw(g, *FSnapshot, frame);
    }
    DrawLayers(g, frame);
    if (after) {
      if (afterKeepsToArea) g.SetClip(afterArea);
      after(this, &g);
      g.ResetClip();
    }
  }
  // The areas that changed since the last frame are all that changed in the
  // window when it shows that frame.
  PushFrame(static_cast<uint8_t>(FTransparent.load() & 0xFF), *FFrame,
            FLastCallsValid && windowShowsLast ? &FChangedAreas : nullptr);
}

void TLumivex::ComposeScaledFrame(int32_t Width, int32_t Height, double Scale) {
  // At a device scale every frame is composed whole through the scaled
  // graphics: the recorded-calls path and the background copy work in the
  // background's own pixels. Hooks and layers draw in logical pixels.
  EnsureFrame(DeviceSize(Width, Scale), DeviceSize(Height, Scale));
  FFrame->SetResolution(FBMPBackground->GetHorizontalResolution(), FBMPBackground->GetVerticalResolution());
  FLastCallsValid = false;
  FFramePushed = false;
  auto before = GetEvent(FonBeforeDraw);
  auto after = GetEvent(FonAfterDraw);
  std::shared_ptr<const TGPBitmap> picture2x;
  if (Scale > 1.0) {
    TLock lock(FCritSec);
    picture2x = FState->Background2x;
  }
  TGPGraphics g(FFrame.get());
  g.SetDeviceScale(static_cast<float>(Scale));
  g.SetCompositingMode(CompositingModeSourceCopy);
  g.Clear(0);
  g.SetCompositingMode(CompositingModeSourceOver);
  if (before) before(this, &g);
  const TFrameContext frame{FFrame->GetWidth(), FFrame->GetHeight(), Scale, std::move(picture2x), FBMPBackground.get()};
  FLayers.front()->Draw(g, *FSnapshot, frame);
  DrawLayers(g, frame);
  if (after) {
    if (const TGPRect area = AfterDrawArea(); area.Width > 0 && area.Height > 0) g.SetClip(area);
    after(this, &g);
    g.ResetClip();
  }
  PushFrame(static_cast<uint8_t>(FTransparent.load() & 0xFF), *FFrame, nullptr);
}

void TLumivex::EnsureFrame(int32_t Width, int32_t Height) {
  // The frame buffer is reused; clearing it gives what a fresh transparent bitmap would.
  if (FFrame && static_cast<int32_t>(FFrame->GetWidth()) == Width && static_cast<int32_t>(FFrame->GetHeight()) == Height)
    return;
  FFrame = std::make_unique<TGPBitmap>(Width, Height);
  FLastCallsValid = false;
}

void TLumivex::PrepareFrame() {
  // The frame the first tick will compose, made and filled now: its pages are
  // touched before the first frame is due.
  const int32_t w = static_cast<int32_t>(FBMPBackground->GetWidth());
  const int32_t h = static_cast<int32_t>(FBMPBackground->GetHeight());
  if (w <= 0 || h <= 0) return;
  const double scale = FFrameScale.load();
  if (scale != 1.0) {
    // Composed whole at every tick; only the buffer is made ahead.
    EnsureFrame(DeviceSize(w, scale), DeviceSize(h, scale));
    return;
  }
  EnsureFrame(w, h);
  const TFrameContext frame{FFrame->GetWidth(), FFrame->GetHeight(), 1.0, nullptr, FBMPBackground.get()};
  FLayers.front()->CopyInto(*FFrame, TGPRect{0, 0, w, h}, frame);
}

void TLumivex::PrepareLayers() {
  TSplashModel model(*this);
  for (const std::unique_ptr<TSplashLayer>& layer : FLayers) layer->Prepare(model);
}

void TLumivex::DrawLayers(TGPGraphics& G, const TFrameContext& Frame) {
  TSplashModel model(*this);
  TSplashSnapshot& snapshot = *FSnapshot;
  FLayerDraws.assign(FLayers.size(), 0);
  {
    // The one hold of the splash lock in a frame: every step, then the copy.
    TLock lock(FCritSec);
    for (size_t i = 1; i < FLayers.size(); ++i) FLayerDraws[i] = FLayers[i]->Advance(model) ? 1 : 0;
    model.CopyTo(snapshot);
  }
  for (size_t i = 1; i < FLayers.size(); ++i)
    if (FLayerDraws[i]) FLayers[i]->Draw(G, snapshot, Frame);
  // A replaced text list goes with this frame, as it would without a snapshot.
  snapshot.Texts.reset();
}

void TSplashModel::CopyTo(TSplashSnapshot& S) const {
  const TSplashState& state = State;
  S.Splash = &Splash;
  S.ReducedMotion = ReducedMotion;
  S.WaitMode = Splash.WaitShown();
  S.StripeOffset = state.StripeOffset;
  S.StallShows = Splash.FStallShows.load();
  if (S.StallShows) S.StallText = state.StallText;
  S.SectionTime = Splash.FTickCountAll.load();
  S.LoadingSectionTime = Splash.FLoadingSectionTime.load();

  const TProgressBarInfo* bar = state.Bar.get();
  S.SectionSize = Splash.FOneSectionProgressSize.load();
  S.BarShown = bar && bar->BarVisible && S.SectionSize > 0;
  if (S.BarShown) {
    S.Bar = *bar;
    S.SectionsCount = Splash.FProgressBarSectionsCount.load();
    S.CurrentSection = std::clamp(Splash.FProgressBarCurrentSection.load(), 1, S.SectionsCount);
    S.PercentSection = state.PercentSection;
    S.Paced = state.Paced;
    if (S.Paced >= 0) S.CurrentSection = PacedSection(S.Paced, S.SectionSize, S.SectionsCount);
    // The colours of the sections drawn: those up to the current one.
    S.SectionColors.assign(
        state.SectionColors.begin(),
        state.SectionColors.begin() + static_cast<ptrdiff_t>(std::min<size_t>(state.SectionColors.size(),
                                                                              static_cast<size_t>(S.CurrentSection))));
  }

  S.IconsShown = Splash.FProgressIconsVisible.load() && state.Icons && !state.IconSlots.empty();
  S.Icons = state.Icons.get();
  if (S.IconsShown) {
    S.IconSlots = state.IconSlots;
    S.IconPosTop = Splash.FIconPosTop.load();
    S.NextIconLeft = Splash.NextIconLeft();
    S.IconFullPaintPercent = Splash.FIconFullPaintPercent.load();
    S.IconAnimation = Splash.FIconAnimation.load();
    S.PulseStep = Splash.FWaitModeStepICO.load();
  } else {
    S.IconSlots.clear();
  }

  S.Animations = state.AnimationsShown;
  S.Texts = state.Texts;
}

std::unique_lock<std::mutex> TSplashModel::LockIcons(const TImagesList* Icons) const {
  std::unique_lock<std::mutex> lock(Splash.FIconsLock);
  // Every writer of the list's pointer holds this lock too, so it reads
  // race-free here.
  if (State.Icons.get() != Icons) lock.unlock();
  return lock;
}

int32_t TSplashModel::StepStripes(double Spacing) const {
  TLock lock(Lock());
  int32_t& step = State.StripeOffset;
  if (WaitCountAdvance()) {
    ++step;
    if (step >= Spacing) step = 0;
  }
  return step;
}

int32_t TLumivex::TestSpeedDrawSplash() {
  uint32_t t0 = GetTickCount();
  FFrameScale.store(ResolveDeviceScale());
  FTestSpeed = true;
  try {
    ComposeFrame();
  } catch (...) {
    FTestSpeed = false;
    throw;
  }
  FTestSpeed = false;
  return static_cast<int32_t>(GetTickCount() - t0);
}

}  // namespace lvx
