#pragma once
// Timelines: JSON scripts of timed host actions that `lvx render` and
// `lvx play` drive a splash through, and the player that runs them.
//
//   {"actions": [
//     {"at": 0,    "do": "text", "item": 0, "text": "Reading settings…"},
//     {"at": 0,    "do": "loadingTime", "ms": 800},
//     {"at": 0,    "do": "icon", "index": 0},
//     {"at": 800,  "do": "nextSection"},
//     {"after": 0, "do": "nextIcon"},
//     {"at": 2500, "do": "close", "delay": 20}]}
//
// "at" is milliseconds from the start of the splash, "after" milliseconds
// after the previous action (neither: at the previous action's time). Times
// never go back. docs/lvx.md lists every action.
//
// The player applies each action at the first frame composed at or after its
// time, on the splash thread just before that frame is drawn (through the
// before-draw event), so a recording does not depend on how threads happen to
// be scheduled. The host thread only starts the splash and waits for it.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "splash/lumivex.h"
#include "tools/lvx/description.h"

namespace lvx::tool {

enum class TActionKind {
  Section,       // ProgressBarCurrentSection := value
  NextSection,   // IncCurrentSection
  Sections,      // ProgressBarSectionsCount := value
  LoadingTime,   // LoadingSectionTime := value (ms)
  Icon,          // ProgressIconCurrentItem := value
  NextIcon,      // IncCurrentItemIcon
  Text,          // text item `item`: text, visible, colour
  Parts,         // ProgressBarTotalParts := total, ProgressBarPartComplite := done
  Percent,       // ProgressBarPercentSection := percent
  SectionColor,  // ProgressBarSectionColor := color
  WaitMode,      // WaitModeStart(slow) or WaitModeEnd
  Close,         // CloseSplash(delay, true)
};

struct TAction {
  int64_t At = 0;
  TActionKind Kind = TActionKind::Section;
  std::string Pointer;
  int32_t Value = 0;  // section, count, ms, icon index, text item, close delay, slow-down
  std::optional<int32_t> Total;
  std::optional<int32_t> Done;
  double Percent = 0;
  uint32_t Color = 0;
  std::optional<std::u16string> Text;
  std::optional<bool> Visible;
  std::optional<uint32_t> TextColor;  // as drawn (ARGB)
  bool On = true;
};

struct TTimeline {
  std::vector<TAction> Actions;  // in time order
  const TAction* CloseAction() const;
};

// Raises TJsonInputError naming the JSON pointer.
TTimeline ParseTimeline(const TJson& json);
TTimeline ParseTimelineText(std::string_view text);
// Raises TJsonInputError for actions the splash cannot take (a text item it lacks).
void CheckTimeline(const TTimeline& timeline, TLumivex& splash);
// Applies one action to the splash. Any thread; takes the splash lock through
// the setters it calls, so the caller must not hold it. The player calls it in
// the before-draw event, which runs with no lock held.
void ApplyAction(const TAction& action, TLumivex& splash);

struct TPlayOptions {
  TTimeline Timeline;
  // Close the splash this many ms after its start unless the timeline closes
  // it earlier; actions after it are dropped. Without it: the timeline's close,
  // or 1000 ms after its last action.
  std::optional<int64_t> Duration;
  // Called on the calling thread now and then with the elapsed and the
  // expected total time in ms.
  std::function<void(int64_t elapsed, int64_t total)> Progress;
  // When it becomes true the splash is asked to close at once.
  const std::atomic<bool>* Interrupt = nullptr;
};

struct TPlayResult {
  int64_t CloseAt = 0;  // ms after the start when the close was asked
  int32_t FramesComposed = 0;
  bool Interrupted = false;
};

// Starts the splash (which frees itself at the end), plays the timeline on
// the process clock and returns once the splash is gone. Call it on the host
// thread, with the splash never started; after the call the splash is gone and
// must not be touched. Raises TToolError when the splash ends without
// composing a frame or never closes.
TPlayResult PlaySplash(TLumivex* splash, const TPlayOptions& options);

}  // namespace lvx::tool
