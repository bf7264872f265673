// Progress icons: their settings and placement (host thread, splash lock) and
// their layer pass (splash thread, splash lock held by the composition).

#include <algorithm>
#include <cmath>

#include "splash/lumivex.h"
#include "splash/splash_p.h"

namespace lvx {

void TLumivex::SetIconAnimation(TIconAnimation Value) {
  TLock lock(FCritSec);
  FIconAnimation.store(Value);
}

void TLumivex::SetIconFullPaintPercent(int32_t Value) {
  TLock lock(FCritSec);
  FIconFullPaintPercent.store(std::clamp(Value, 0, 100));
}

void TLumivex::SetIconPosLeft(int32_t Value) {
  TLock lock(FCritSec);
  FIconPosLeft.store(Value);
}

void TLumivex::SetIconPosTop(int32_t Value) {
  TLock lock(FCritSec);
  FIconPosTop.store(Value);
}

void TLumivex::SetIconSpace(int32_t Value) {
  TLock lock(FCritSec);
  FIconSpace.store(Value);
}

void TLumivex::SetIconStep(int32_t Value) {
  TLock lock(FCritSec);
  FIconStep.store(Value);
}

bool TLumivex::EnsureIconSlots() {
  if (FIcons) {
    size_t n = static_cast<size_t>(std::max(FIcons->Count(), 0));
    if (n >= 1 && FIconPosArray.size() != n) FIconPosArray.assign(n, TIconInfo{});
  }
  return !FIconPosArray.empty();
}

int32_t TLumivex::FindFreeIconSlot() {
  if (FIconPosArray.empty()) return -1;
  for (size_t i = 0; i < FIconPosArray.size(); ++i)
    if (FIconPosArray[i].IconIndex == -1) return static_cast<int32_t>(i);
  return static_cast<int32_t>(FIconPosArray.size()) - 1;
}

int32_t TLumivex::NextIconLeft() {
  int32_t left = FIconPosLeft.load();
  const int32_t step = FIconStep.load(), space = FIconSpace.load();
  for (size_t i = 0; i < FIconPosArray.size(); ++i) {
    if (FIconPosArray[i].IconIndex == -1) continue;
    if (i == 0) continue;
    left += step != 0 ? step : FIconPosArray[i - 1].IconWidth;
    left += space;
  }
  return left;
}

void TLumivex::SetProgressIconCurrentItem(int32_t Value) {
  TLock lock(FCritSec);
  PlaceIcon(Value);
}

void TLumivex::IncCurrentItemIcon() {
  TLock lock(FCritSec);
  if (!FIcons) return;
  int32_t last = FIcons->Count() - 1;
  int32_t current = FProgressIconCurrentItem.load();
  PlaceIcon(current < last ? current + 1 : last);
}

void TLumivex::PlaceIcon(int32_t Value) {
  if (!FIcons) return;
  // The list's lock (after the splash lock) keeps the count and the picture read
  // below consistent while the host reloads the list on another thread.
  auto listLock = FIcons->LockList();
  const int32_t count = FIcons->Count();
  const int32_t item = std::min(Value, count - 1);
  FProgressIconCurrentItem.store(item);
  // A negative index names no picture: nothing is placed.
  if (item < 0) return;
  // After the number of pictures changed, the slots are cleared and the row starts
  // again at its first slot rather than at the slot that was free before.
  const bool resized = FIconPosArray.size() != static_cast<size_t>(count);
  if (!EnsureIconSlots()) return;
  const int32_t slot = resized ? 0 : FindFreeIconSlot();
  TIconInfo& info = FIconPosArray[static_cast<size_t>(slot)];
  info.IconIndex = item;
  info.IconPos = NextIconLeft();
  const TGPImage* picture = FIcons->Images(item);
  info.IconWidth = static_cast<int32_t>(picture->GetWidth());
  info.IconHeight = static_cast<int32_t>(picture->GetHeight());
}

void TLumivex::DrawProgressIcons(TGPGraphics& G) {
  if (!FIcons || FIconPosArray.empty()) return;
  size_t newest = FIconPosArray.size() - 1;
  for (size_t i = 0; i < FIconPosArray.size(); ++i) {
    if (FIconPosArray[i].IconIndex == -1) {
      if (i == 0) return;
      newest = i - 1;
      break;
    }
  }
  // The host may reload Icons while it is drawn: hold its lock (after the splash
  // lock) and skip slots that name pictures the list no longer holds.
  auto listLock = FIcons->LockList();
  const int32_t count = FIcons->Count();
  const float top = static_cast<float>(FIconPosTop.load());
  for (size_t i = 0; i < newest; ++i) {
    const TIconInfo& s = FIconPosArray[i];
    if (s.IconIndex < 0 || s.IconIndex >= count) continue;
    G.DrawImage(FIcons->Images(s.IconIndex), static_cast<float>(s.IconPos), top);
  }
  const TIconInfo& s = FIconPosArray[newest];
  if (s.IconIndex < 0 || s.IconIndex >= count) return;
  TGPImage* picture = FIcons->Images(s.IconIndex);
  TGPImageAttributes attributes;
  TGPRectF r{};
  AnimateNewestIcon(static_cast<int32_t>(newest), attributes, r);
  // The picture is never scaled: a smaller rectangle shows its top-left part, and
  // a rectangle larger than the picture shows the picture whole and nothing more.
  r.Width = std::min(r.Width, static_cast<float>(picture->GetWidth()));
  r.Height = std::min(r.Height, static_cast<float>(picture->GetHeight()));
  if (r.Width <= 0 || r.Height <= 0) return;
  G.DrawImage(picture, r, 0, 0, r.Width, r.Height, UnitPixel, &attributes);
}

TColorMatrix IconColorFadeMatrix(double p) {
  static constexpr double kLuminance[3] = {0.299, 0.587, 0.114};
  TColorMatrix m = TColorMatrix::Identity();
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      const double w = kLuminance[i];
      m.m[i][j] = static_cast<float>(i == j ? std::min(w + (1 - w) * p, 1.0) : std::max(w - w * p, 0.0));
    }
  }
  return m;
}

void TLumivex::AnimateNewestIcon(int32_t Slot, TGPImageAttributes& Attributes, TGPRectF& R) {
  double p;
  if (FWaitMode.load()) {
    // The pulse: tenths from 0 up to 1 and back, advanced on the shared slow-down count.
    if (WaitCountAdvance()) {
      double v = FWaitModeStepICO.load();
      bool rising = FWaitModeICOinc.load();
      int tenths = static_cast<int>(std::lround(v * 10)) + (rising ? 1 : -1);
      tenths = std::clamp(tenths, 0, 10);
      if (tenths == 10) rising = false;
      if (tenths == 0) rising = true;
      FWaitModeStepICO.store(tenths / 10.0);
      FWaitModeICOinc.store(rising);
    }
    p = FWaitModeStepICO.load();
  } else {
    const int32_t percent = FIconFullPaintPercent.load();
    // A share of 0 completes the animation at once.
    p = percent == 0 ? 1.0
                     : FTickCountAll.load() / (static_cast<double>(FLoadingSectionTime.load()) * (percent / 100.0));
  }
  const TIconInfo& s = FIconPosArray[static_cast<size_t>(Slot)];
  const float X = static_cast<float>(NextIconLeft()), Y = static_cast<float>(FIconPosTop.load());
  const double W = s.IconWidth, H = s.IconHeight;
  R = TGPRectF{X, Y, static_cast<float>(W), static_cast<float>(H)};
  // Progress past 1 grows slide rectangles; keep the numbers in a sane range.
  const double ps = std::min(p, 1e6);
  switch (FIconAnimation.load()) {
    case iaNone:
      break;
    case iaFade: {
      TColorMatrix m = TColorMatrix::Identity();
      m.m[3][3] = static_cast<float>(std::min(p, 1.0));
      Attributes.SetColorMatrix(m);
      break;
    }
    case iaFadeColor:
      Attributes.SetColorMatrix(IconColorFadeMatrix(p));
      break;
    case iaSlideTop:
      R.Height = static_cast<float>(RoundHalfEven(H * ps));
      break;
    case iaSlideLeft:
      R.Width = static_cast<float>(RoundHalfEven(W * ps));
      break;
    case iaSlideCorner:
      R.Width = static_cast<float>(std::trunc(W * ps));
      R.Height = static_cast<float>(std::trunc(H * ps));
      break;
  }
}

}  // namespace lvx
