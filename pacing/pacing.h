#pragma once
// Learned progress. A program starts the same way each time, so how long its
// start-up steps take can be learned from earlier runs: TStepHistory keeps
// the durations of the last few runs in the user's cache folder, and
// TStepPacer moves a progress bar by time within each step as they predict,
// never past a step's end before the host reaches it, catching up smoothly
// when the host is faster.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace lvx {

// One step of a run: its name and how long it took, in milliseconds.
struct TStepTime {
  std::string Name;
  double Ms = 0;
  bool operator==(const TStepTime&) const = default;
};

// The durations of a program's last runs, stored as JSON in
// $XDG_CACHE_HOME/lumivex/<id>.json (else ~/.cache/lumivex/<id>.json).
// Nothing here ever fails a start: a file that is missing, unreadable,
// corrupt, too large or of another program gives an empty history and a
// note saying so.
class TStepHistory {
 public:
  static constexpr size_t kMaxRuns = 5;         // the newest runs kept
  static constexpr size_t kMaxSteps = 256;      // steps kept of one run
  static constexpr size_t kMaxNameBytes = 200;  // a longer step name is cut
  static constexpr size_t kMaxFileBytes = 1 << 20;

  // Whether id can name a history file: 1 to 128 of A-Z a-z 0-9 . _ - , not
  // starting with a dot (so it can never name another folder or file).
  static bool ValidId(const std::string& id);
  // The history file of id; empty when id is not valid or no cache folder
  // can be found.
  static std::string PathFor(const std::string& id);

  // The history of id as its file holds it. note (when given) says why a
  // file that exists was ignored; it is empty otherwise.
  static TStepHistory Load(const std::string& id, std::string* note = nullptr);

  // What the next run should expect: the steps of the newest run in their
  // order, each with the median of its recorded durations. Empty when
  // nothing was learned.
  std::vector<TStepTime> Expected() const;

  // Adds a run (the newest kMaxRuns stay) and writes the file atomically
  // (a new file renamed over the old one). False, with a note, when it
  // cannot be written; the history in memory has the run either way.
  bool AddRun(std::vector<TStepTime> run, std::string* note = nullptr);

  const std::vector<std::vector<TStepTime>>& Runs() const { return FRuns; }

 private:
  std::string FId, FPath;
  std::vector<std::vector<TStepTime>> FRuns;  // oldest first
};

// Paces a progress bar by the expected durations of the run's steps. Times
// are milliseconds on one clock (the splash's frame clock); the bar is a
// fraction 0 to 1 that never goes back.
class TStepPacer {
 public:
  // How fast the shown bar closes on where it should be when the host is
  // ahead of the learned pace: it covers about 63 % of the gap per
  // kCatchUpMs.
  static constexpr double kCatchUpMs = 80;

  // expected: the steps in order; with none (a first run) the pacer is not
  // active and Fraction stays 0.
  explicit TStepPacer(std::vector<TStepTime> expected = {});
  bool Active() const { return FTotal > 0; }

  // The host begins a step (ends the one before) at now. A step the
  // expectation does not know holds the bar where it is; its time is still
  // measured.
  void BeginStep(const std::string& name, double now);
  // The host's start-up is done at now: the bar closes on its end.
  void Finish(double now);
  bool Finished() const { return FFinished; }

  // The bar to show at now (calls with now going forward).
  double Fraction(double now);

  // The steps begun so far and their durations (the current one up to now).
  std::vector<TStepTime> Measured(double now) const;

 private:
  // Where the bar should be at now if the host keeps its pace.
  double Target(double now) const;

  std::vector<TStepTime> FExpected;
  std::vector<double> FStart;  // each expected step's start, as a fraction
  double FTotal = 0;
  // The run so far.
  std::vector<TStepTime> FMeasured;
  double FStepBegan = 0;
  int FStep = -1;        // the expected step the host is in; -1: before any
  double FHold = 0;      // the bar's target in a step the expectation does not know
  bool FKnown = false;   // whether the current step is an expected one
  bool FFinished = false;
  double FShown = 0, FShownAt = 0;
  bool FShownYet = false;
};

}  // namespace lvx
