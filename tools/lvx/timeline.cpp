/*
 * Turns a JSON script of timed actions into a TTimeline and plays it on a running splash.
 * ParseTimeline builds the list entry by entry through ActionValue, which checks times and fields,
 * and CheckTimeline then compares the text items with a real splash. PlaySplash copies the actions
 * it will play into a shared TPlayState, hooks OnFrame to the before-draw event and starts the
 * splash. From then on the splash thread applies due actions through ApplyAction, while the
 * calling thread polls the shared atomics for the end, an interrupt or a timeout.
 */
#include "tools/lvx/timeline.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <mutex>

#include "platform/core/clock.h"
#include "platform/core/text.h"
#include "tools/lvx/json_fields_p.h"
#include "tools/lvx/tool_error.h"

namespace lvx::tool {

using namespace json_fields;

namespace {

constexpr int32_t kI32Max = std::numeric_limits<int32_t>::max();
// Ten hours of splash: far beyond any start-up, small enough for any clock.
constexpr int64_t kMaxTime = 36'000'000;

struct TVerb {
  const char* Name;
  TActionKind Kind;
};
constexpr TVerb kVerbs[] = {{"section", TActionKind::Section},   {"nextSection", TActionKind::NextSection},
                            {"sections", TActionKind::Sections}, {"loadingTime", TActionKind::LoadingTime},
                            {"icon", TActionKind::Icon},         {"nextIcon", TActionKind::NextIcon},
                            {"text", TActionKind::Text},         {"parts", TActionKind::Parts},
                            {"percent", TActionKind::Percent},   {"sectionColor", TActionKind::SectionColor},
                            {"waitMode", TActionKind::WaitMode}, {"close", TActionKind::Close}};

// Reads one list entry. previous is the time of the entry before it and the base for "after": with
// previous 800, "after": 200 gives 1000, neither key gives 800, and "at": 700 is refused. Only the
// fields its Kind uses are filled; the others keep their defaults.
TAction ActionValue(const TJson& j, const std::string& where, int64_t previous) {
  TFields f(j, where);
  TAction a;
  a.Pointer = where;
  if (f.Has("at") && f.Has("after")) Fail(where, "give \"at\" or \"after\", not both");
  a.At = f.Has("at") ? f.Integer("at", 0, 0, kMaxTime) : previous + f.Integer("after", 0, 0, kMaxTime);
  if (a.At < previous)
    Fail(Child(where, "at"),
         "time " + std::to_string(a.At) + " ms is before the previous action's " + std::to_string(previous) + " ms");
  // Only "after" can get here: "at" is already limited to kMaxTime, but previous plus a valid
  // "after" can exceed it.
  if (a.At > kMaxTime) Fail(where, "the action lies more than " + std::to_string(kMaxTime) + " ms after the start");
  const std::string verb = f.String("do", "");
  const TVerb* found = nullptr;
  for (const TVerb& v : kVerbs)
    if (verb == v.Name) found = &v;
  if (!found) {
    std::string names;
    for (const TVerb& v : kVerbs) names += (names.empty() ? "" : ", ") + std::string(v.Name);
    Fail(Child(where, "do"), verb.empty() ? "missing: the action (" + names + ")" : "unknown action \"" + verb + "\"");
  }
  a.Kind = found->Kind;
  auto required = [&](const char* key) {
    if (!f.Has(key)) Fail(where, std::string("\"") + verb + "\" needs \"" + key + "\"");
  };
  switch (a.Kind) {
    case TActionKind::Section:
    case TActionKind::Sections:
      required("value");
      a.Value = f.Int32("value", 1);
      break;
    case TActionKind::LoadingTime:
      required("ms");
      a.Value = f.Int32("ms", 1);
      break;
    case TActionKind::Icon:
      required("index");
      a.Value = f.Int32("index", 0);
      break;
    case TActionKind::Text:
      required("item");
      a.Value = static_cast<int32_t>(f.Integer("item", 0, 0, kI32Max));
      // The optionals stay empty for keys that are not given, so ApplyAction can tell "leave as it
      // is" from an empty text or a false.
      if (f.Has("text")) a.Text = Utf8ToUtf16(f.String("text", ""));
      if (f.Has("visible")) a.Visible = f.Bool("visible", true);
      if (f.Has("color")) a.TextColor = f.Color("color", 0);
      break;
    case TActionKind::Parts:
      if (!f.Has("total") && !f.Has("done")) Fail(where, "\"parts\" needs \"total\", \"done\" or both");
      if (f.Has("total")) a.Total = f.Int32("total", 100);
      if (f.Has("done")) a.Done = f.Int32("done", 0);
      break;
    case TActionKind::Percent: {
      required("value");
      // required has already raised if the key is absent, so v can be dereferenced.
      const TJson* v = f.Get("value");
      if (!v->is_number()) Fail(Child(where, "value"), "expected a number");
      a.Percent = v->get<double>();
      break;
    }
    case TActionKind::SectionColor:
      required("color");
      a.Color = f.Color("color", 0);
      break;
    case TActionKind::WaitMode:
      required("on");
      a.On = f.Bool("on", true);
      a.Value = static_cast<int32_t>(f.Integer("slow", 0, 0, kI32Max));
      break;
    case TActionKind::Close:
      a.Value = f.Int32("delay", 0);
      break;
    case TActionKind::NextSection:
    case TActionKind::NextIcon:
      break;
  }
  f.Done();
  return a;
}

}  // namespace

const TAction* TTimeline::CloseAction() const {
  for (const TAction& a : Actions)
    if (a.Kind == TActionKind::Close) return &a;
  return nullptr;
}

// Accepts either a bare list or an object holding it under "actions". where is the pointer prefix
// for errors, empty for a bare list, and top exists only for the object form.
TTimeline ParseTimeline(const TJson& json) {
  const TJson* list = &json;
  std::string where;
  std::unique_ptr<TFields> top;
  if (json.is_object()) {
    top = std::make_unique<TFields>(json, "");
    list = top->Get("actions");
    where = "/actions";
    if (!list) Fail(where, "missing: the list of actions");
  }
  if (!list->is_array()) Fail(where, "expected a list of actions");
  TTimeline t;
  int64_t previous = 0;
  for (size_t i = 0; i < list->size(); ++i) {
    TAction a = ActionValue((*list)[i], Child(where, i), previous);
    previous = a.At;
    // A close may only come last, which OnFrame relies on when it stops after one. The entry has
    // been parsed by now, so a mistake inside it is reported before its position.
    if (!t.Actions.empty() && t.Actions.back().Kind == TActionKind::Close)
      Fail(Child(where, i), "no action can follow \"close\"");
    t.Actions.push_back(std::move(a));
  }
  if (top) top->Done();
  return t;
}

TTimeline ParseTimelineText(std::string_view text) { return ParseTimeline(ParseJsonText(text)); }

void CheckTimeline(const TTimeline& timeline, TLumivex& splash) {
  // A splash without text data counts as having no items, so each text action is refused. The
  // lower bound needs no check here, since ActionValue reads the item from 0 up.
  const int32_t items = splash.TextData() ? splash.TextData()->Count() : 0;
  for (const TAction& a : timeline.Actions)
    if (a.Kind == TActionKind::Text && a.Value >= items)
      Fail(Child(a.Pointer, "item"),
           "the splash has " + std::to_string(items) + " text items (0.." + std::to_string(items - 1) + ")");
}

void ApplyAction(const TAction& a, TLumivex& s) {
  switch (a.Kind) {
    case TActionKind::Section:
      s.SetProgressBarCurrentSection(a.Value);
      break;
    case TActionKind::NextSection:
      s.IncCurrentSection();
      break;
    case TActionKind::Sections:
      s.SetProgressBarSectionsCount(a.Value);
      break;
    case TActionKind::LoadingTime:
      s.SetLoadingSectionTime(a.Value);
      break;
    case TActionKind::Icon:
      s.SetProgressIconCurrentItem(a.Value);
      break;
    case TActionKind::NextIcon:
      s.IncCurrentItemIcon();
      break;
    case TActionKind::Text:
      // A missing list or item is passed over silently; CheckTimeline is where the user hears
      // about it.
      if (TTextItemList* list = s.TextData()) {
        if (std::shared_ptr<TTextItem> item = list->Items(a.Value)) {
          if (a.Text) item->SetText(*a.Text);
          if (a.Visible) item->SetVisible(*a.Visible);
          if (a.TextColor) item->SetColor(ArgbToTextColor(*a.TextColor));
        }
      }
      break;
    case TActionKind::Parts:
      // When both are given, the total is set before the parts done.
      if (a.Total) s.SetProgressBarTotalParts(*a.Total);
      if (a.Done) s.SetProgressBarPartComplite(*a.Done);
      break;
    case TActionKind::Percent:
      s.SetProgressBarPercentSection(a.Percent);
      break;
    case TActionKind::SectionColor:
      s.SetProgressBarSectionColor(a.Color);
      break;
    case TActionKind::WaitMode:
      if (a.On)
        s.WaitModeStart(a.Value);
      else
        s.WaitModeEnd();
      break;
    case TActionKind::Close:
      s.CloseSplash(a.Value, true);
      break;
  }
}

namespace {

// What the splash thread and the waiting host thread share during a play. It
// outlives the splash: the splash's events hold it by shared_ptr.
struct TPlayState {
  // Filled by PlaySplash before the start and not changed afterwards, so the splash thread reads
  // it without a lock.
  std::vector<TAction> Actions;  // with the closing action last
  uint64_t Start = 0;
  size_t Next = 0;  // splash thread only
  // Set by the host thread on an interrupt, or by OnFrame after a failed action; acted on at the
  // next frame. CloseAsked keeps the close from being requested again, and CloseAt stays -1 until
  // then.
  std::atomic<bool> CloseNow{false};
  std::atomic<bool> CloseAsked{false};
  std::atomic<int64_t> CloseAt{-1};
  std::atomic<int32_t> Frames{0};
  std::atomic<bool> Gone{false};
  std::mutex ErrorLock;
  std::string Error;  // ErrorLock
};

// Runs on the splash thread before each frame is drawn.
void OnFrame(TPlayState& st, TLumivex& s) {
  st.Frames.fetch_add(1);
  const int64_t now = static_cast<int64_t>(Clock().Now() - st.Start);
  if (st.CloseNow.load() && !st.CloseAsked.load()) {
    st.CloseAsked.store(true);
    st.CloseAt.store(now);
    s.CloseSplash(0, true);
    return;
  }
  if (st.CloseAsked.load()) return;
  // Catches up on everything due, in order: with frames at 790 and 810 ms, two actions at 800 both
  // run at 810. After an action throws, the loop still goes through the others that are due, and
  // the close follows on the next frame.
  while (st.Next < st.Actions.size() && st.Actions[st.Next].At <= now) {
    const TAction& a = st.Actions[st.Next++];
    try {
      ApplyAction(a, s);
    } catch (const std::exception& e) {
      // Nothing may leave a draw hook: the splash would end at once. The
      // failure is reported and the splash closed in its own time.
      std::lock_guard<std::mutex> g(st.ErrorLock);
      if (st.Error.empty()) st.Error = a.Pointer + ": " + e.what();
      st.CloseNow.store(true);
    }
    if (a.Kind == TActionKind::Close) {
      st.CloseAsked.store(true);
      // The time of the frame that applied the close, which may be later than the action's own At.
      st.CloseAt.store(now);
      break;
    }
  }
}

}  // namespace

TPlayResult PlaySplash(TLumivex* splash, const TPlayOptions& options) {
  auto st = std::make_shared<TPlayState>();
  // The actions to play, ending in one close.
  int64_t closeAt = -1;
  int32_t closeDelay = 0;
  for (const TAction& a : options.Timeline.Actions) {
    // Stopping at the first late action is enough because the list is in time order. An action
    // exactly at Duration is still played.
    if (options.Duration && a.At > *options.Duration) break;
    st->Actions.push_back(a);
    if (a.Kind == TActionKind::Close) {
      closeAt = a.At;
      closeDelay = a.Value;
    }
  }
  if (closeAt < 0) {
    TAction close;
    close.Kind = TActionKind::Close;
    // Without a Duration, a last action at 2500 closes at 3500, and an empty timeline closes at
    // 3000.
    close.At = options.Duration ? *options.Duration : (st->Actions.empty() ? 3000 : st->Actions.back().At + 1000);
    close.Pointer = "(end of the recording)";
    closeAt = close.At;
    st->Actions.push_back(close);
  }

  // Both values are kept at 1 or more: fade is a divisor below, and a zero interval would make the
  // estimate zero.
  const int64_t interval = std::max<int64_t>(splash->TimerInterval(), 1);
  const int64_t fade = std::clamp<int64_t>(splash->FadeSpeed(), 1, 255);
  // The close: the delay's ticks, the fade-out, and a tick to notice each.
  const auto closing = [&](int64_t delay) { return (std::max<int64_t>(delay, 0) + 2 + 255 / fade) * interval; };
  // An estimate for progress and the timeout. With closeAt 2500, closeDelay 20, a 20 ms interval
  // and fade 5, closing gives (20 + 2 + 51) * 20 = 1460, and total is 2500 + 20 + 1460 = 3980.
  int64_t total = closeAt + interval + closing(closeDelay);

  splash->SetonBeforeDraw([st](TLumivex* s, TGPGraphics*) { OnFrame(*st, *s); });
  splash->SetonDestroySplash([st](TLumivex*) { st->Gone.store(true); });
  // Must be set before StartSplash, as OnFrame subtracts it on the splash thread.
  st->Start = Clock().Now();
  splash->StartSplash();
  // From here on the splash belongs to its own thread: this thread only waits.

  TPlayResult result;
  for (;;) {
    if (st->Gone.load()) break;
    const int64_t now = static_cast<int64_t>(Clock().Now() - st->Start);
    // Taken once, as CloseNow then stays set. If a failed action set it first, the splash is
    // closing already and Interrupted stays false.
    if (options.Interrupt && options.Interrupt->load() && !st->CloseNow.load()) {
      st->CloseNow.store(true);
      result.Interrupted = true;
      total = now + closing(0);
    }
    if (options.Progress) options.Progress(std::min(now, total), total);
    // A splash that never gets to close (a stuck window system) is given up on
    // well after it should have gone.
    const int64_t askedAt = st->CloseAt.load();
    // With the numbers above, the wait ends 2 * 1460 + 10000 = 12920 ms after the close was asked,
    // or 2 * 3980 + 60000 = 67960 ms after the start, whichever comes first.
    if ((askedAt >= 0 && now > askedAt + 2 * closing(closeDelay) + 10000) || now > 2 * total + 60000)
      throw TToolError(ExitFailed, "", "the splash did not close");
    Sleep(100);
  }
  {
    std::lock_guard<std::mutex> g(st->ErrorLock);
    // Checked before the frame count, so a failed action is reported as the cause.
    if (!st->Error.empty()) throw TToolError(ExitFailed, "", st->Error);
  }
  result.FramesComposed = st->Frames.load();
  result.CloseAt = st->CloseAt.load();
  if (result.FramesComposed == 0) throw TToolError(ExitFailed, "", "the splash ended without showing a frame");
  // The last call in the loop may have fallen short of total, so the caller is told of completion
  // here.
  if (options.Progress) options.Progress(total, total);
  return result;
}

}  // namespace lvx::tool
