// Progress icons: their settings and placement (host thread, splash lock);
// their layer is in splash/layers/progress_icons.cpp.

#include <algorithm>
#include <cmath>

#include "splash/lumivex.h"
#include "splash/splash_p.h"
#include "splash/state_p.h"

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
  if (FState->Icons) {
    size_t n = static_cast<size_t>(std::max(FState->Icons->Count(), 0));
    if (n >= 1 && FState->IconSlots.size() != n) FState->IconSlots.assign(n, TIconInfo{});
  }
  return !FState->IconSlots.empty();
}

int32_t TLumivex::FindFreeIconSlot() {
  if (FState->IconSlots.empty()) return -1;
  for (size_t i = 0; i < FState->IconSlots.size(); ++i)
    if (FState->IconSlots[i].IconIndex == -1) return static_cast<int32_t>(i);
  return static_cast<int32_t>(FState->IconSlots.size()) - 1;
}

int32_t TLumivex::NextIconLeft() {
  int32_t left = FIconPosLeft.load();
  const int32_t step = FIconStep.load(), space = FIconSpace.load();
  for (size_t i = 0; i < FState->IconSlots.size(); ++i) {
    if (FState->IconSlots[i].IconIndex == -1) continue;
    if (i == 0) continue;
    left += step != 0 ? step : FState->IconSlots[i - 1].IconWidth;
    left += space;
  }
  return left;
}

void TLumivex::SetProgressIconCurrentItem(int32_t Value) {
  NoteHostActivity();
  TLock lock(FCritSec);
  PlaceIcon(Value);
}

void TLumivex::IncCurrentItemIcon() {
  NoteHostActivity();
  TLock lock(FCritSec);
  if (!FState->Icons) return;
  int32_t last = FState->Icons->Count() - 1;
  int32_t current = FProgressIconCurrentItem.load();
  PlaceIcon(current < last ? current + 1 : last);
}

void TLumivex::PlaceIcon(int32_t Value) {
  if (!FState->Icons) return;
  // The list's lock (after the splash lock) keeps the count and the picture read
  // below consistent while the host reloads the list on another thread.
  auto listLock = FState->Icons->LockList();
  const int32_t count = FState->Icons->Count();
  const int32_t item = std::min(Value, count - 1);
  FProgressIconCurrentItem.store(item);
  // A negative index names no picture: nothing is placed.
  if (item < 0) return;
  // After the number of pictures changed, the slots are cleared and the row starts
  // again at its first slot rather than at the slot that was free before.
  const bool resized = FState->IconSlots.size() != static_cast<size_t>(count);
  if (!EnsureIconSlots()) return;
  const int32_t slot = resized ? 0 : FindFreeIconSlot();
  TIconInfo& info = FState->IconSlots[static_cast<size_t>(slot)];
  info.IconIndex = item;
  info.IconPos = NextIconLeft();
  const TGPImage* picture = FState->Icons->Images(item);
  info.IconWidth = static_cast<int32_t>(picture->GetWidth());
  info.IconHeight = static_cast<int32_t>(picture->GetHeight());
}

}  // namespace lvx
