#include <algorithm>
#include <cmath>

#include "pacing/pacing.h"

namespace lvx {

namespace {

// How far through a step of expected length d the host is after t, 0 to
// below 1: in step with the clock up to nine tenths, then closing on the end
// ever more slowly (the same slope where the two meet), so a host slower than
// it used to be never sees the bar pass the step's end.
double Through(double t, double d) {
  if (d <= 0 || t <= 0) return 0;
  if (t <= 0.9 * d) return t / d;
  return 1 - 0.1 * std::exp(-(t - 0.9 * d) / (0.1 * d));
}

}  // namespace

TStepPacer::TStepPacer(std::vector<TStepTime> expected) : FExpected(std::move(expected)) {
  for (const TStepTime& s : FExpected) {
    FStart.push_back(FTotal);
    FTotal += std::max(0.0, s.Ms);
  }
  if (FTotal > 0)
    for (double& s : FStart) s /= FTotal;
}

void TStepPacer::BeginStep(const std::string& name, double now) {
  if (FFinished) return;
  const double hold = Target(now);
  if (!FMeasured.empty()) FMeasured.back().Ms = std::max(0.0, now - FStepBegan);
  FMeasured.push_back(TStepTime{name, 0});
  FStepBegan = now;
  // The step the expectation has next of that name: searched after the
  // current one first, so a name used twice is found in its place.
  int found = -1;
  for (int i = FStep + 1; i < static_cast<int>(FExpected.size()) && found < 0; ++i)
    if (FExpected[size_t(i)].Name == name) found = i;
  for (int i = 0; i <= FStep && found < 0; ++i)
    if (FExpected[size_t(i)].Name == name) found = i;
  FKnown = found >= 0 && FStart[size_t(found)] >= hold;
  if (FKnown) {
    FStep = found;
  } else {
    // Unknown here (or behind the bar): the bar holds where it should be.
    FHold = hold;
  }
}

void TStepPacer::Finish(double now) {
  if (FFinished) return;
  if (!FMeasured.empty()) FMeasured.back().Ms = std::max(0.0, now - FStepBegan);
  FFinished = true;
}

double TStepPacer::Target(double now) const {
  if (!Active()) return 0;
  if (FFinished) return 1;
  if (!FKnown) return FHold;
  const size_t i = size_t(FStep);
  const double from = FStart[i], to = i + 1 < FStart.size() ? FStart[i + 1] : 1.0;
  return from + (to - from) * Through(now - FStepBegan, FExpected[i].Ms);
}

double TStepPacer::Fraction(double now) {
  if (!Active()) return 0;
  const double target = Target(now);
  if (!FShownYet) {
    FShownYet = true;
    FShownAt = now;
    FShown = 0;
  }
  const double dt = std::max(0.0, now - FShownAt);
  FShownAt = now;
  if (target > FShown) {
    // Closing on the target: most of the gap per kCatchUpMs, and never
    // slower than the whole bar in four of them, so a finished bar ends.
    const double gap = target - FShown;
    const double step = std::max(gap * (1 - std::exp(-dt / kCatchUpMs)), dt / (4 * kCatchUpMs));
    FShown = std::min(target, FShown + step);
  }
  return FShown;
}

std::vector<TStepTime> TStepPacer::Measured(double now) const {
  std::vector<TStepTime> out = FMeasured;
  if (!out.empty() && !FFinished) out.back().Ms = std::max(0.0, now - FStepBegan);
  return out;
}

}  // namespace lvx
