// The progress bar: its setters (host thread, splash lock); its layer is in
// splash/layers/progress_bar.cpp.

#include <algorithm>
#include <cmath>
#include <string>

#include "splash/lumivex.h"
#include "splash/splash_p.h"
#include "splash/state_p.h"

namespace lvx {

void TLumivex::SetProgressBarSectionsCount(int32_t Value) {
  NoteHostActivity();
  TLock lock(FCritSec);
  ApplySectionCount(Value);
}

void TLumivex::ApplySectionCount(int32_t Value) {
  const int32_t count = std::clamp(Value, 1, kMaxBarSections);
  FProgressBarSectionsCount.store(count);
  FProgressBarCurrentSection.store(1);
  const uint32_t barColor = FState->Bar ? FState->Bar->BarColor : 0xFFFFFFFF;
  FOneSectionProgressSize.store(FState->Bar ? FState->Bar->BarBox.Width / count : 0);
  // Section 1 starts at the bar's left edge; an offset kept from the section the
  // bar was in before would move its fill out of sight.
  FStartCurrentSection.store(0);
  FState->SectionColors.assign(static_cast<size_t>(count), barColor);
}

void TLumivex::SetProgressBarCurrentSection(int32_t Value) {
  NoteHostActivity();
  TLock lock(FCritSec);
  int32_t current = std::clamp(Value, 1, FProgressBarSectionsCount.load());
  // A host that names no steps of its own learns its sections.
  if (FState->Pacer && !FState->StepsNamed && current != FProgressBarCurrentSection.load())
    BeginStepLocked("section " + std::to_string(current));
  FProgressBarCurrentSection.store(current);
  FStartCurrentSection.store(FOneSectionProgressSize.load() * (current - 1));
  FTickCountAll.store(0);
}

void TLumivex::IncCurrentSection() {
  TLock lock(FCritSec);
  int32_t current = FProgressBarCurrentSection.load();
  int32_t count = FProgressBarSectionsCount.load();
  SetProgressBarCurrentSection(current < count ? current + 1 : count);
}

void TLumivex::SetLoadingSectionTime(int32_t Value) {
  NoteHostActivity();
  TLock lock(FCritSec);
  FLoadingSectionTime.store(Value <= 0 ? 1 : Value);
}

int32_t TLumivex::ProgressBarTotalParts() {
  TLock lock(FCritSec);
  return FState->TotalParts;
}

void TLumivex::SetProgressBarTotalParts(int32_t Value) {
  NoteHostActivity();
  TLock lock(FCritSec);
  FState->TotalParts = Value;
  SetProgressBarPartComplite(0);
}

int32_t TLumivex::ProgressBarPartComplite() {
  TLock lock(FCritSec);
  return FState->PartComplite;
}

void TLumivex::SetProgressBarPartComplite(int32_t Value) {
  NoteHostActivity();
  TLock lock(FCritSec);
  FState->PartComplite = std::min(Value, FState->TotalParts);
  // The share of the total, from the value as given (the setter below caps it);
  // a total of 0 or less has no share to report.
  double percent = FState->TotalParts > 0 ? 100.0 * Value / FState->TotalParts : 0.0;
  SetProgressBarPercentSection(percent);
}

double TLumivex::ProgressBarPercentSection() {
  TLock lock(FCritSec);
  return FState->PercentSection;
}

void TLumivex::SetProgressBarPercentSection(double Value) {
  NoteHostActivity();
  TLock lock(FCritSec);
  FState->PercentSection = Value > 100.0 ? 100.0 : Value;
}

uint32_t TLumivex::ProgressBarSectionColor() {
  TLock lock(FCritSec);
  size_t i = static_cast<size_t>(FProgressBarCurrentSection.load() - 1);
  return i < FState->SectionColors.size() ? FState->SectionColors[i] : 0;
}

void TLumivex::SetProgressBarSectionColor(uint32_t Value) {
  NoteHostActivity();
  TLock lock(FCritSec);
  size_t i = static_cast<size_t>(FProgressBarCurrentSection.load() - 1);
  if (i < FState->SectionColors.size()) FState->SectionColors[i] = Value;
  FState->SectionColorSet = true;
}

}  // namespace lvx
