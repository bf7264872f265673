// The progress bar: its setters (host thread, splash lock) and its layer pass
// (splash thread, splash lock held by the composition).

#include <algorithm>
#include <cmath>

#include "splash/lumivex.h"
#include "splash/splash_p.h"

namespace lvx {

void TLumivex::SetProgressBarSectionsCount(int32_t Value) {
  TLock lock(FCritSec);
  ApplySectionCount(Value);
}

void TLumivex::ApplySectionCount(int32_t Value) {
  const int32_t count = std::clamp(Value, 1, kMaxBarSections);
  FProgressBarSectionsCount.store(count);
  FProgressBarCurrentSection.store(1);
  const uint32_t barColor = FProgressBar ? FProgressBar->BarColor : 0xFFFFFFFF;
  FOneSectionProgressSize.store(FProgressBar ? FProgressBar->BarBox.Width / count : 0);
  // Section 1 starts at the bar's left edge; an offset kept from the section the
  // bar was in before would move its fill out of sight.
  FStartCurrentSection.store(0);
  FBarSectionsColor.assign(static_cast<size_t>(count), barColor);
}

void TLumivex::SetProgressBarCurrentSection(int32_t Value) {
  TLock lock(FCritSec);
  int32_t current = std::clamp(Value, 1, FProgressBarSectionsCount.load());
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
  TLock lock(FCritSec);
  FLoadingSectionTime.store(Value <= 0 ? 1 : Value);
}

int32_t TLumivex::ProgressBarTotalParts() {
  TLock lock(FCritSec);
  return FProgressBarTotalParts;
}

void TLumivex::SetProgressBarTotalParts(int32_t Value) {
  TLock lock(FCritSec);
  FProgressBarTotalParts = Value;
  SetProgressBarPartComplite(0);
}

int32_t TLumivex::ProgressBarPartComplite() {
  TLock lock(FCritSec);
  return FProgressBarPartComplite;
}

void TLumivex::SetProgressBarPartComplite(int32_t Value) {
  TLock lock(FCritSec);
  FProgressBarPartComplite = std::min(Value, FProgressBarTotalParts);
  // The share of the total, from the value as given (the setter below caps it);
  // a total of 0 or less has no share to report.
  double percent = FProgressBarTotalParts > 0 ? 100.0 * Value / FProgressBarTotalParts : 0.0;
  SetProgressBarPercentSection(percent);
}

double TLumivex::ProgressBarPercentSection() {
  TLock lock(FCritSec);
  return FProgressBarPercentSection;
}

void TLumivex::SetProgressBarPercentSection(double Value) {
  TLock lock(FCritSec);
  FProgressBarPercentSection = Value > 100.0 ? 100.0 : Value;
}

uint32_t TLumivex::ProgressBarSectionColor() {
  TLock lock(FCritSec);
  size_t i = static_cast<size_t>(FProgressBarCurrentSection.load() - 1);
  return i < FBarSectionsColor.size() ? FBarSectionsColor[i] : 0;
}

void TLumivex::SetProgressBarSectionColor(uint32_t Value) {
  TLock lock(FCritSec);
  size_t i = static_cast<size_t>(FProgressBarCurrentSection.load() - 1);
  if (i < FBarSectionsColor.size()) FBarSectionsColor[i] = Value;
  FSetedSectColor = true;
}

void TLumivex::DrawProgressBar(TGPGraphics& G) {
  const TProgressBarInfo& bar = *FProgressBar;
  const int64_t size = FOneSectionProgressSize.load();
  const int64_t count = FProgressBarSectionsCount.load();
  const int64_t current = std::clamp<int64_t>(FProgressBarCurrentSection.load(), 1, count);
  const bool wait = FWaitMode.load();
  TGPPen pen(bar.BarBorderColor, 1.0f);

  if (size <= 0) {
    // Sections narrower than a pixel (a box narrower than the section count):
    // nothing to draw and no share to compute.
    if (!wait) {
      if (bar.BarDrawOnTime) FProgressBarPercentSection = 0.0;
      FProgressBarPercentFull.store(0.0);
    }
    return;
  }
  // Derived from the width and the section number rather than read from
  // FStartCurrentSection, so that a box changed after the current section was set
  // (StartSplash recomputes the width) still fills the section it shows.
  const int64_t start = size * (current - 1);

  double fill;
  if (bar.BarDrawOnTime) {
    fill = FTickCountAll.load() / (static_cast<double>(FLoadingSectionTime.load()) / static_cast<double>(size));
  } else {
    const double percent = ProgressBarPercentSection();
    fill = std::isnan(percent) ? 0.0 : percent * (static_cast<double>(size) / 100.0);
  }
  // The fill stops at the current section's right edge. It has no lower limit (a
  // negative percentage is the host's to give); the floor only keeps it an integer.
  const double limit = static_cast<double>(size * current);
  const int64_t pos = static_cast<int64_t>(std::clamp(RoundHalfEven(fill) + static_cast<double>(start), -limit, limit));

  if (!wait) {
    if (bar.BarDrawOnTime) FProgressBarPercentSection = static_cast<double>(pos - start) / (size / 100.0);
    FProgressBarPercentFull.store(static_cast<double>(pos) / (static_cast<double>(size * count) / 100.0));
  }

  const int64_t x = bar.BarBox.X, y = bar.BarBox.Y, h = bar.BarBox.Height;
  for (int64_t i = 1; i < current; ++i)
    DrawBarSection(G, pen, SaturatedRect(x + (i - 1) * size, y, size, h), static_cast<int32_t>(i));

  if (wait) {
    FProgressBarPercentSection = 0.0;
    DrawWaitStripes(G);
  } else {
    // The last section stops short of the border's right side.
    const int64_t width = pos - start - (current == count ? 3 : 0);
    DrawBarSection(G, pen, SaturatedRect(x + start, y, width, h), static_cast<int32_t>(current));
  }
}

void TLumivex::DrawBarSection(TGPGraphics& G, const TGPPen& Pen, const TGPRect& R, int32_t Section) {
  if (Section <= 0) return;
  const TProgressBarInfo& bar = *FProgressBar;
  const size_t i = static_cast<size_t>(Section - 1);
  TGPSolidBrush brush(i < FBarSectionsColor.size() ? FBarSectionsColor[i] : bar.BarColor);
  if (bar.BarBorderVisible) {
    // Every section draw strokes the whole outline again, so a translucent border
    // grows more opaque as the sections advance.
    G.DrawRectangle(Pen, bar.BarBox);
    G.FillRectangle(brush, SaturatedRect(int64_t{R.X} + 2, int64_t{R.Y} + 2, R.Width, int64_t{R.Height} - 3));
  } else {
    G.FillRectangle(brush, R);
  }
}

}  // namespace lvx
