// Learned progress: the steps a host names, measured on the splash's clock,
// kept in the history after each run, and the pacer that moves the bar by
// them on later runs (its drawing is in splash/layers/progress_bar.cpp).

#include <cerrno>
#include <cstdio>

#include "platform/core/clock.h"
#include "platform/core/text.h"
#include "splash/lumivex.h"
#include "splash/splash_p.h"
#include "splash/state_p.h"

namespace lvx {

namespace {

double Now() { return static_cast<double>(GetTickCount()); }

// The step a run begins with: from StartSplash to the host's first step.
constexpr char kStartStep[] = "";

}  // namespace

std::string TLumivex::ApplicationId() const {
  std::lock_guard<std::mutex> g(FCaptionLock);
  return FApplicationId;
}

void TLumivex::SetApplicationId(const std::string& v) {
  std::lock_guard<std::mutex> g(FCaptionLock);
  FApplicationId = v;
}

std::string TLumivex::LearnNote() const {
  std::lock_guard<std::mutex> g(FCaptionLock);
  return FLearnNote;
}

void TLumivex::NoteLearning(const std::string& Note) {
  if (Note.empty()) return;
  {
    std::lock_guard<std::mutex> g(FCaptionLock);
    FLearnNote = Note;
  }
  std::fprintf(stderr, "Lumivex: %s\n", Note.c_str());
}

void TLumivex::EnsurePacer() {
  if (!FLearnProgress.load()) return;
  {
    TLock lock(FCritSec);
    if (FState->Pacer) return;
  }
  // The file is read with no lock held; a second caller meanwhile makes its
  // own and the first one installed wins.
  std::string id = ApplicationId();
  if (id.empty()) id = program_invocation_short_name;
  std::string note;
  const bool usable = TStepHistory::ValidId(id);
  auto history = std::make_unique<TStepHistory>();
  if (!usable)
    note = "the application id \"" + id + "\" cannot name a history file; progress is not learned";
  else
    *history = TStepHistory::Load(id, &note);
  auto pacer = std::make_unique<TStepPacer>(history->Expected());
  {
    TLock lock(FCritSec);
    if (FState->Pacer) return;
    FState->Pacer = std::move(pacer);
    FState->Pacer->BeginStep(kStartStep, Now());
    if (usable) FState->History = std::move(history);
    FState->RunStored = false;
  }
  NoteLearning(note);
}

void TLumivex::BeginStep(const std::u16string& Name) { BeginStep(Utf16ToUtf8(Name)); }

void TLumivex::BeginStep(const std::string& NameUtf8) {
  // A step begun is the host going on, for the stall watchdog.
  NoteHostActivity();
  EnsurePacer();
  TLock lock(FCritSec);
  FState->StepsNamed = true;
  BeginStepLocked(NameUtf8);
}

void TLumivex::BeginStepLocked(const std::string& Name) {
  if (FState->Pacer && !FState->RunStored) FState->Pacer->BeginStep(Name, Now());
}

void TLumivex::FinishLearnedRun() {
  std::unique_ptr<TStepHistory> history;
  std::vector<TStepTime> run;
  {
    TLock lock(FCritSec);
    if (!FState->Pacer || FState->RunStored) return;
    const double now = Now();
    FState->Pacer->Finish(now);
    FState->RunStored = true;
    run = FState->Pacer->Measured(now);
    history = std::move(FState->History);
  }
  if (!history || run.empty()) return;
  // Written with no lock held: the splash draws on meanwhile.
  std::string note;
  history->AddRun(std::move(run), &note);
  NoteLearning(note);
}

}  // namespace lvx
