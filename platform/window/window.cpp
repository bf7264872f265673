// The platform-independent window system: classes, the window table,
// per-thread queues, timers, input translation and the default procedure.
//
// Locking. One lock (FLock of TSystem) guards every shared record: classes,
// windows, queues, cursors, the double-click and key-repeat state. It is
// never held while a window procedure runs, nor while a backend thread waits
// or pushes a picture. State that only its own thread touches (key state of
// the current message, the thread's cursor, the last key message's text)
// lives in a thread_local record without a lock.

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "platform/core/clock.h"
#include "platform/window/backend_p.h"

namespace lvx {

namespace {

// SetTimer raises any shorter period to this value, which also keeps the divisor in NextDeadline
// from being zero.
constexpr uint32_t kMinTimerPeriod = 10;
constexpr uint32_t kDoubleClickTime = 500;
// The full width of the box around the first press, in pixels: ReportButton halves it, so the
// second press may lie up to 2 pixels away on each axis.
constexpr int32_t kDoubleClickSize = 4;
// Handles run from 1 to this value; 0 stands for no cursor and -1 in a window record for "never
// set".
constexpr HCURSOR kMaxCursorHandle = 0x7FFF;

// A message together with the input state it implies. The state travels with the message and is
// applied only when the message is removed from the queue, so GetKeyState answers for the message
// being handled and not for what the user has done since.
struct TQueued {
  TMsg msg;
  bool input = false;  // from the display: sets the key state when retrieved
  bool mouse = false;  // WM_SETCURSOR goes first
  TInputState state;   // modifiers and buttons after the event
  int vk = -1;         // the key of a key message
  bool keyDown = false;
  std::u32string text;  // what the key types
};

// Shared by its thread's local record and by each window of that thread, so other threads can
// still reach it under the lock through a window. Messages, quit state and the backend pointer are
// touched by other functions only with FLock held.
struct TThreadQueue {
  std::thread::id thread;
  std::deque<TQueued> messages;
  // Quitting is a flag and not a queued message, so WM_QUIT is reported only after the messages
  // already queued have been handed out.
  bool quit = false;
  int quitCode = 0;
  // Ids and not pointers: each use looks them up in FWindows again.
  std::set<uintptr_t> windows;
  // Null until EnsureBackendThread has run, and null again once the thread has ended; WakeAfter
  // accepts both.
  std::shared_ptr<TBackendThread> backend;
};

struct TTimer {
  uint32_t period = kMinTimerPeriod;
  uint64_t deadline = 0;
};

// Windows hold the class by shared pointer, and the count of living windows is what makes
// UnregisterClass refuse.
struct TClassRec {
  TWndClass wc;
  int windows = 0;
};

struct TCursorRec {
  std::shared_ptr<TNativeCursor> native;
  // Zero marks a cursor loaded from a file, the only kind DestroyCursor removes.
  int standardId = 0;
  // A standard cursor's shape is made on the display the first time a window
  // shows it, so that loading one never opens the display.
  bool made = false;
};

// One window. A record found in FWindows has a non-null native window, as CreateWindowEx inserts
// it only after the backend made one and ForgetWindowLocked drops both under one hold of the lock;
// callers rely on this and do not check.
struct TWindowRec {
  HWND handle = nullptr;
  uintptr_t id = 0;
  std::shared_ptr<TThreadQueue> queue;
  std::shared_ptr<TClassRec> cls;
  // Kept without WS_VISIBLE and WS_DISABLED. Those two live in the flags below, and
  // GetWindowLongPtr merges them back in.
  uint32_t style = 0;
  uint32_t exStyle = 0;
  intptr_t userData = 0;
  std::u16string title;
  TRect rect;
  HWND owner = nullptr;
  bool visible = false;
  bool enabled = true;
  // Set before WM_DESTROY is sent, so a nested DestroyWindow from the handler returns false and
  // further input for the window is dropped.
  bool destroying = false;
  std::unique_ptr<TNativeWindow> native;
  std::map<uintptr_t, TTimer> timers;
  HCURSOR cursor = -1;                       // shown now; -1 until first set
  std::shared_ptr<TNativeCursor> cursorRef;  // keeps the shown cursor alive
};

struct TLastDown {
  HWND hwnd = nullptr;
  TMouseButtonId button = TMouseButtonId::Left;
  uint32_t time = 0;
  TPoint pt;
};

// A display that was asked for and could not be opened: it makes no
// window, so nothing shows anywhere, and it says so once.
class TUnavailableBackend : public TWindowBackend {
 public:
  explicit TUnavailableBackend(std::string name) : FName(std::move(name)) {}
  const char* Name() const override { return FName.c_str(); }
  // A thread object is handed out even without a display, because GetMessageImpl calls Wait on it
  // without a null check.
  std::unique_ptr<TBackendThread> AttachThread() override { return std::make_unique<TClockThread>(); }
  std::unique_ptr<TNativeWindow> CreateNativeWindow(TBackendThread&, const TNativeWindowDesc&) override {
    return nullptr;
  }
  std::unique_ptr<TNativeCursor> CreateCursor(const TCursorImage&) override { return nullptr; }
  std::unique_ptr<TNativeCursor> CreateStandardCursor(int) override { return nullptr; }
  // An empty list is allowed: MonitorsOf puts a made-up monitor in its place.
  std::vector<TMonitorInfo> Monitors() override { return {}; }
  TPoint PointerPos() override { return TPoint{}; }

 private:
  std::string FName;
};

const TBackendInfo* FindBackend(const std::string& name) {
  // The table ends with a null pointer, and names must match exactly, including case.
  for (const TBackendInfo* const* b = kBackendTable; *b; ++b)
    if (name == (*b)->name) return *b;
  return nullptr;
}

// The display asked for by name: LVX_DISPLAY, else the program's choice
// (requested); an empty name for none.
struct TWantedDisplay {
  std::string name;
  bool fromEnvironment = false;
};

TWantedDisplay WantedDisplay(const std::string& requested) {
  // A variable that is set but empty counts as not set, so the program's own choice then applies.
  if (const char* env = std::getenv("LVX_DISPLAY"); env && *env) return {env, true};
  return {requested, false};
}

// The backends to try, in order, for the display asked for by name: that one
// alone; without a name, every one that may work here, the most preferred first.
std::vector<const TBackendInfo*> Candidates(const std::string& wanted) {
  std::vector<const TBackendInfo*> order;
  if (!wanted.empty()) {
    // An unknown name leaves the list empty; it does not fall back to the other backends.
    if (const TBackendInfo* info = FindBackend(wanted)) order.push_back(info);
    return order;
  }
  for (const TBackendInfo* const* b = kBackendTable; *b; ++b)
    if ((*b)->available()) order.push_back(*b);
  // A stable sort, so backends of equal preference stay in table order.
  std::stable_sort(order.begin(), order.end(),
                   [](const TBackendInfo* a, const TBackendInfo* b) { return a->preference > b->preference; });
  return order;
}

// The process-wide state behind every function here. FLock is not recursive: Find, FindShared and
// everything named Locked expect the caller to hold it, and code holding it must not call the
// public functions, which take it themselves.
class TSystem {
 public:
  std::mutex FLock;
  std::unique_ptr<TWindowBackend> FBackend;
  // Becomes true when the backend is picked and stays so; from then on SelectDisplay can only tell
  // whether the name asked for is the one in use.
  bool FChosen = false;
  std::string FRequested;  // SelectDisplay's choice; empty for none
  // Not empty exactly when Choose had to install TUnavailableBackend, so it doubles as the test
  // for a missing display.
  std::string FError;      // why the display asked for is unavailable
  std::map<std::string, std::shared_ptr<TClassRec>> FClasses;
  // The key is the handle's own numeric value, so finding a window needs no other mapping.
  std::unordered_map<uintptr_t, std::shared_ptr<TWindowRec>> FWindows;
  // Handles go up in steps of 0x10: 0x100, 0x110, 0x120 and so on.
  uintptr_t FNextId = 0x100;
  HWND FForeground = nullptr;
  TLastDown FLastDown;
  // Which keys are down as the display reports them, for the "was already down" bit of key
  // messages. It runs ahead of the per-thread keyState, which follows the messages retrieved.
  bool FKeyDown[256] = {};
  TPoint FLastPointer;
  std::map<HCURSOR, TCursorRec> FCursors;
  std::map<int, HCURSOR> FStandard;
  HCURSOR FNextCursor = 1;

  // Opens the display on first use. Choose leaves a backend in place on every path, if only the
  // unavailable one, so the reference is valid.
  TWindowBackend& BackendLocked() {
    if (!FBackend) Choose();
    return *FBackend;
  }

  TWindowRec* Find(HWND hwnd) {
    auto it = FWindows.find(reinterpret_cast<uintptr_t>(hwnd));
    return it == FWindows.end() ? nullptr : it->second.get();
  }

  // For callers that erase the record: the returned pointer keeps it alive after
  // ForgetWindowLocked has taken it out of the map.
  std::shared_ptr<TWindowRec> FindShared(HWND hwnd) {
    auto it = FWindows.find(reinterpret_cast<uintptr_t>(hwnd));
    return it == FWindows.end() ? nullptr : it->second;
  }

 private:
  void Choose() {
    FChosen = true;
    SetPushObserver(PushTraceFromEnvironment());
    // A display opened ahead is used when it is the one chosen now; its
    // opening is waited for (with the lock held: opening takes no lock), and
    // one chosen against is closed.
    if (FAheadThread.joinable()) FAheadThread.join();
    // Holds the display opened ahead until open() moves it out. If another one is chosen, it is
    // still here when Choose returns and is destroyed then.
    std::unique_ptr<TWindowBackend> ahead;
    const TBackendInfo* aheadInfo = nullptr;
    // The record can exist with a null backend, when the thread could open nothing; open() then
    // calls create as usual.
    if (FAhead) {
      ahead = std::move(FAhead->backend);
      aheadInfo = FAhead->info;
      FAhead.reset();
    }
    auto open = [&](const TBackendInfo* info, std::string& error) {
      return ahead && info == aheadInfo ? std::move(ahead) : info->create(error);
    };
    const auto [wanted, fromEnvironment] = WantedDisplay(FRequested);
    if (!wanted.empty()) {
      // A display asked for by name is that one or none: running on another
      // instead would show the user nothing and tell nobody.
      const std::string why =
          fromEnvironment ? "LVX_DISPLAY=" + wanted : "the program asks for the display \"" + wanted + "\"";
      const TBackendInfo* info = FindBackend(wanted);
      std::string error;
      if (info)
        FBackend = open(info, error);
      else
        error = "no display backend of that name is built in";
      if (!FBackend) {
        FError = why + ": " + error;
        std::fprintf(stderr, "Lumivex: %s\n", FError.c_str());
        FBackend = std::make_unique<TUnavailableBackend>(wanted);
      }
      return;
    }
    // The wanted name is empty here, so this walks the available backends by preference, and the
    // first that opens wins. The reasons for single failures are not kept.
    for (const TBackendInfo* info : Candidates(wanted)) {
      std::string error;
      FBackend = open(info, error);
      if (FBackend) return;
    }
    FError = "no display backend could be opened";
    std::fprintf(stderr, "Lumivex: %s\n", FError.c_str());
    FBackend = std::make_unique<TUnavailableBackend>("none");
  }

 public:
  // A display opened ahead of its first use (PrepareDisplay), by a thread of
  // its own: what it opened, once that thread is joined.
  struct TAhead {
    const TBackendInfo* info = nullptr;
    std::unique_ptr<TWindowBackend> backend;
  };
  std::thread FAheadThread;
  // Shared with the thread's lambda. The thread fills it in without a lock, so it may be read only
  // after FAheadThread has been joined.
  std::shared_ptr<TAhead> FAhead;
  // Lets PrepareDisplay act once at most, even when it found nothing worth opening.
  bool FAheadAsked = false;
};

TSystem& System() {
  // Never destroyed: threads may still use the window system while the
  // process exits.
  static TSystem* system = new TSystem;
  return *system;
}

struct TThreadLocal {
  std::shared_ptr<TThreadQueue> queue;
  // Bit 0x80 means the key is down, bit 0x01 flips at each new press; GetKeyState turns the two
  // into its result.
  uint8_t keyState[256] = {};
  HCURSOR cursor = 0;
  // The last key message removed from the queue and the text the backend gave for it, which
  // TranslateMessage uses when it is handed that same message.
  bool haveLastKey = false;
  TMsg lastKey;
  std::u32string lastKeyText;

  ~TThreadLocal();
};

thread_local TThreadLocal tls;

// The calling thread's queue, made on first use. Takes the lock itself.
std::shared_ptr<TThreadQueue> OwnQueue() {
  if (!tls.queue) {
    auto q = std::make_shared<TThreadQueue>();
    q->thread = std::this_thread::get_id();
    tls.queue = std::move(q);
  }
  return tls.queue;
}

// Makes the calling thread's backend object; called without the lock.
void EnsureBackendThread() {
  // Attaching runs without the lock, between two holds of it. No second attach can slip in, since
  // only the owning thread fills in its queue's backend, and the backend pointer stays good
  // because a chosen backend is never replaced.
  auto q = OwnQueue();
  auto& s = System();
  {
    std::lock_guard<std::mutex> g(s.FLock);
    if (q->backend) return;
  }
  TWindowBackend* backend;
  {
    std::lock_guard<std::mutex> g(s.FLock);
    backend = &s.BackendLocked();
  }
  std::shared_ptr<TBackendThread> bt = backend->AttachThread();
  std::lock_guard<std::mutex> g(s.FLock);
  q->backend = std::move(bt);
}

// False for a null record too, so callers can pass the result of Find straight in.
bool OwnedByCaller(const TWindowRec* w) { return w && w->queue && w->queue->thread == std::this_thread::get_id(); }

// Packs two 16-bit halves; going through uint16_t keeps a negative low half from spilling into the
// high one. For example (-1, 5) gives 0x0005FFFF, and the reader must widen each half as a signed
// 16-bit value to get -1 back.
intptr_t MakeLParam(int32_t lo, int32_t hi) {
  return static_cast<intptr_t>(static_cast<uint32_t>(static_cast<uint16_t>(lo)) |
                               (static_cast<uint32_t>(static_cast<uint16_t>(hi)) << 16));
}

uintptr_t MouseKeys(const TInputState& st) {
  uintptr_t k = 0;
  if (st.left) k |= MK_LBUTTON;
  if (st.right) k |= MK_RBUTTON;
  if (st.shift) k |= MK_SHIFT;
  if (st.control) k |= MK_CONTROL;
  if (st.middle) k |= MK_MBUTTON;
  return k;
}

// Queues a message for a window's (or a queue's) thread and wakes it; the
// caller holds the lock and passes the backend thread out to wake after it
// is released.
std::shared_ptr<TBackendThread> EnqueueLocked(TThreadQueue& q, TQueued&& item) {
  // The backend is returned, not woken, because waking is done without the lock.
  q.messages.push_back(std::move(item));
  return q.backend;
}

void WakeAfter(const std::shared_ptr<TBackendThread>& bt) {
  if (bt) bt->Wake();
}

// Reads the last pointer position, so the caller must hold the lock.
TQueued MakeQueued(HWND hwnd, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  TQueued item;
  item.msg.hwnd = hwnd;
  item.msg.message = message;
  item.msg.wParam = wParam;
  item.msg.lParam = lParam;
  item.msg.time = GetTickCount();
  auto& s = System();
  item.msg.ptX = s.FLastPointer.X;
  item.msg.ptY = s.FLastPointer.Y;
  return item;
}

// Removes the window's record and its native window; the lock is held.
void ForgetWindowLocked(TSystem& s, TWindowRec& w) {
  w.timers.clear();
  if (w.queue) {
    // Messages still queued for the window go with it, so the loop is never handed one for a
    // handle that no longer exists.
    auto& msgs = w.queue->messages;
    msgs.erase(std::remove_if(msgs.begin(), msgs.end(), [&](const TQueued& m) { return m.msg.hwnd == w.handle; }),
               msgs.end());
    w.queue->windows.erase(w.id);
  }
  // The native window goes before the cursor reference, so the cursor it may be showing outlives
  // it.
  w.native.reset();
  w.cursorRef.reset();
  if (w.cls) --w.cls->windows;
  if (s.FForeground == w.handle) s.FForeground = nullptr;
  if (s.FLastDown.hwnd == w.handle) s.FLastDown = {};
  // Last, as this drops the map's reference to the record; the caller must hold one of its own
  // while w is in use.
  s.FWindows.erase(w.id);
}

TThreadLocal::~TThreadLocal() {
  if (!queue) return;
  // The thread ends: its windows go with it, without messages (there is no
  // loop left to receive them).
  auto& s = System();
  std::shared_ptr<TBackendThread> bt;
  {
    std::lock_guard<std::mutex> g(s.FLock);
    // A copy, because ForgetWindowLocked erases from the set being walked.
    std::vector<uintptr_t> ids(queue->windows.begin(), queue->windows.end());
    for (uintptr_t id : ids) {
      auto it = s.FWindows.find(id);
      if (it != s.FWindows.end()) {
        auto keep = it->second;
        ForgetWindowLocked(s, *keep);
      }
    }
    queue->messages.clear();
    // Moved out under the lock, so a thread that queues something from now on finds null, and
    // destroyed only after the lock is released.
    bt = std::move(queue->backend);
  }
  bt.reset();  // the backend's per-thread state ends on its own thread
}

// Applies the key and button state of an input message being retrieved.
void ApplyInputState(const TQueued& q) {
  auto set = [](int vk, bool down) {
    uint8_t& k = tls.keyState[vk & 0xFF];
    // The toggle bit flips only when the key goes from up to down, so auto-repeat leaves it alone.
    // From 0x00, a press gives 0x81, a repeat 0x81, the release 0x01 and the next press 0x80.
    if (down && !(k & 0x80)) k ^= 0x01;
    k = static_cast<uint8_t>(down ? (k | 0x80) : (k & ~0x80));
  };
  // The key itself first, then the modifiers and buttons from the state after the event. For a
  // modifier key both agree, and the second call finds the key already down and does not flip the
  // toggle again.
  if (q.vk >= 0) set(q.vk, q.keyDown);
  set(VK_SHIFT, q.state.shift);
  set(VK_CONTROL, q.state.control);
  set(VK_MENU, q.state.alt);
  set(VK_LBUTTON, q.state.left);
  set(VK_RBUTTON, q.state.right);
  set(VK_MBUTTON, q.state.middle);
}

// The next deadline after a tick delivered at now: the first point of the
// timer's grid (previous deadline + k * period) after now. Ticks keep their
// phase and a late loop gets one tick, never a burst.
uint64_t NextDeadline(const TTimer& t, uint64_t now) {
  if (now < t.deadline) return t.deadline + t.period;
  // With a deadline of 100, a period of 30 and now at 175, two further ticks were missed, so the
  // next is 100 + 3 * 30 = 190. With now at exactly 100 it is 130.
  uint64_t missed = (now - t.deadline) / t.period;
  return t.deadline + (missed + 1) * t.period;
}

// Returns 1 for a message, 0 for WM_QUIT, -1 when the filter is not a window of this thread, and
// -2 when nothing is there and wait is false. The order is queued messages, then quit, then
// timers, then waiting.
int GetMessageImpl(TMsg& msg, HWND filter, bool wait, bool remove) {
  auto& s = System();
  EnsureBackendThread();
  auto q = tls.queue;
  // Timers are generated only when nothing else is queued. Before handing out a
  // timer message (or reporting an empty queue) the backend is asked once, without
  // waiting, for what the display has sent, so a loop whose timer is always due
  // still sees input.
  bool polled = false;
  // The lock is dropped for every wait, so each round checks everything again: the filter window,
  // the queue, the quit flag and the timers may all have changed.
  for (;;) {
    std::unique_lock<std::mutex> lk(s.FLock);
    if (filter && !OwnedByCaller(s.Find(filter))) return -1;

    auto it = std::find_if(q->messages.begin(), q->messages.end(),
                           [&](const TQueued& m) { return !filter || m.msg.hwnd == filter; });
    if (it != q->messages.end()) {
      // A peek copies the message and skips the steps below, so key state, key text and cursor
      // change once, when the message is really taken.
      TQueued item = remove ? std::move(*it) : *it;
      if (remove) q->messages.erase(it);
      lk.unlock();
      msg = item.msg;
      if (remove && item.input) {
        ApplyInputState(item);
        if (item.vk >= 0) {
          tls.haveLastKey = true;
          tls.lastKey = item.msg;
          tls.lastKeyText = item.text;
        }
      }
      // The window procedure runs here, inside the retrieval, and can pick the cursor before the
      // program sees the mouse message. The low word tells the client area, the high word the
      // mouse message that caused it.
      if (remove && item.mouse && IsWindow(item.msg.hwnd))
        SendMessage(item.msg.hwnd, WM_SETCURSOR, reinterpret_cast<uintptr_t>(item.msg.hwnd),
                    MakeLParam(static_cast<int32_t>(HTCLIENT), static_cast<int32_t>(item.msg.message)));
      // A WM_QUIT that was posted as an ordinary message ends the loop as well.
      return msg.message == WM_QUIT ? 0 : 1;
    }

    // Only an unfiltered call reports quitting. The flag is cleared when the message is removed,
    // so a peek that leaves it sees it again next time.
    if (!filter && q->quit) {
      msg = TMsg{};
      msg.message = WM_QUIT;
      msg.wParam = static_cast<uintptr_t>(q->quitCode);
      msg.time = GetTickCount();
      if (remove) q->quit = false;
      return 0;
    }

    uint64_t now = Clock().Now();
    uint64_t next = kNoDeadline;
    TWindowRec* dueWindow = nullptr;
    TTimer* due = nullptr;
    uintptr_t dueId = 0;
    for (uintptr_t id : q->windows) {
      TWindowRec* w = s.FWindows.count(id) ? s.FWindows[id].get() : nullptr;
      if (!w || (filter && w->handle != filter)) continue;
      for (auto& [tid, t] : w->timers) {
        // The most overdue timer wins. The strict comparison leaves ties to the one met first,
        // that is the lower window id and then the lower timer id.
        if (t.deadline <= now && (!due || t.deadline < due->deadline)) {
          due = &t;
          dueWindow = w;
          dueId = tid;
        }
        // The earliest deadline of all timers looked at, used as the limit of the wait below when
        // none is due.
        next = std::min(next, t.deadline);
      }
    }
    if ((due || !wait) && !polled) {
      // Set once per call: the next round then hands out the timer, or reports an empty queue,
      // instead of asking the display again.
      polled = true;
      std::shared_ptr<TBackendThread> bt = q->backend;
      lk.unlock();
      bt->Wait(now);
      continue;
    }
    if (due) {
      // The pointers to the timer and its window were found in this same round, under the lock
      // still held, so they are valid here.
      msg = TMsg{};
      msg.hwnd = dueWindow->handle;
      msg.message = WM_TIMER;
      msg.wParam = dueId;
      msg.time = GetTickCount();
      msg.ptX = s.FLastPointer.X;
      msg.ptY = s.FLastPointer.Y;
      // A peek that leaves the message does not move the deadline, so the same tick is offered
      // again.
      if (remove) due->deadline = NextDeadline(*due, now);
      return 1;
    }
    if (!wait) return -2;
    std::shared_ptr<TBackendThread> bt = q->backend;
    lk.unlock();
    bt->Wait(next);
  }
}

}  // namespace

// ---- display selection ----

TDisplayKind ActiveDisplay() {
  auto& s = System();
  std::lock_guard<std::mutex> g(s.FLock);
  // Asking which display is active opens it if none was chosen yet, and that must come before
  // FError is read.
  const std::string name = s.BackendLocked().Name();
  // Checked before the names, because the unavailable backend carries the name that was asked for:
  // an "x11" that failed to open must not be reported as X11.
  if (!s.FError.empty()) return TDisplayKind::Unavailable;
  if (name == "headless") return TDisplayKind::Headless;
  if (name == "x11") return TDisplayKind::X11;
  return TDisplayKind::Other;
}

std::string ActiveDisplayName() {
  auto& s = System();
  std::lock_guard<std::mutex> g(s.FLock);
  return s.BackendLocked().Name();
}

std::string DisplayError() {
  auto& s = System();
  std::lock_guard<std::mutex> g(s.FLock);
  // Called only for its effect: the choice has to be made before there can be an error to return.
  s.BackendLocked();
  return s.FError;
}

bool SelectDisplay(const std::string& name) {
  auto& s = System();
  std::lock_guard<std::mutex> g(s.FLock);
  if (s.FChosen) return s.FBackend && s.FError.empty() && name == s.FBackend->Name();
  // An unknown name is refused and an earlier request stays. A request that is accepted still
  // gives way to LVX_DISPLAY when the choice is made.
  if (!FindBackend(name)) return false;
  s.FRequested = name;
  return true;
}

void PrepareDisplay() {
  auto& s = System();
  std::lock_guard<std::mutex> g(s.FLock);
  if (s.FChosen || s.FAheadAsked) return;
  s.FAheadAsked = true;
  // The display the first use would choose as things stand; the headless
  // one opens in no time, so only another is worth opening ahead.
  std::vector<const TBackendInfo*> candidates = Candidates(WantedDisplay(s.FRequested).name);
  if (candidates.empty() || candidates.front() == FindBackend("headless")) return;
  auto ahead = std::make_shared<TSystem::TAhead>();
  try {
    // The thread gets its own share of the result record and must never take FLock: Choose joins
    // it while holding that lock, and the two would wait for each other forever.
    s.FAheadThread = std::thread([ahead, candidates = std::move(candidates)] {
      try {
        for (const TBackendInfo* info : candidates) {
          // Quietly: a display that does not open is tried again, and
          // reported, by the first use.
          std::string error;
          std::unique_ptr<TWindowBackend> backend = info->create(error);
          if (!backend) continue;
          backend->PrepareFirstThread();
          ahead->info = info;
          ahead->backend = std::move(backend);
          return;
        }
      } catch (...) {
        // Nothing opened ahead: the first use opens the display itself.
      }
    });
    // Stored only once the thread has started; if starting it throws, FAhead stays null and Choose
    // opens the display by itself.
    s.FAhead = std::move(ahead);
  } catch (const std::system_error&) {
    // No thread to spare: the first use opens the display.
  }
}

bool SelectDisplay(TDisplayKind kind) {
  switch (kind) {
    case TDisplayKind::Headless:
      return SelectDisplay(std::string("headless"));
    case TDisplayKind::X11:
      return SelectDisplay(std::string("x11"));
    // The other kinds do not name one particular backend, so they cannot be asked for.
    default:
      return false;
  }
}

// ---- classes ----

bool RegisterClass(const TWndClass& wc) {
  if (wc.className.empty() || !wc.wndProc) return false;
  auto& s = System();
  std::lock_guard<std::mutex> g(s.FLock);
  // The first registration of a name stays; a second one is refused, not merged.
  if (s.FClasses.count(wc.className)) return false;
  auto rec = std::make_shared<TClassRec>();
  rec->wc = wc;
  s.FClasses.emplace(wc.className, std::move(rec));
  return true;
}

bool UnregisterClass(const std::string& className) {
  auto& s = System();
  std::lock_guard<std::mutex> g(s.FLock);
  auto it = s.FClasses.find(className);
  if (it == s.FClasses.end() || it->second->windows > 0) return false;
  s.FClasses.erase(it);
  return true;
}

// ---- windows ----

HWND CreateWindowEx(uint32_t exStyle, const std::string& className, const std::u16string& title, uint32_t style,
                    int32_t x, int32_t y, int32_t width, int32_t height, HWND parent) {
  auto& s = System();
  // Must come before the lock below, which it takes itself; it also makes sure q->backend is set
  // for CreateNativeWindow.
  EnsureBackendThread();
  auto q = tls.queue;
  HWND hwnd;
  {
    std::lock_guard<std::mutex> g(s.FLock);
    auto cit = s.FClasses.find(className);
    if (cit == s.FClasses.end()) return nullptr;
    auto w = std::make_shared<TWindowRec>();
    w->id = s.FNextId;
    s.FNextId += 0x10;  // handles are never reused
    w->handle = hwnd = reinterpret_cast<HWND>(w->id);
    w->queue = q;
    w->cls = cit->second;
    // Both bits are taken out of the stored style: the window starts hidden and is shown at the
    // end, while the disabled state goes into its own flag.
    w->style = style & ~(WS_VISIBLE | WS_DISABLED);
    w->exStyle = exStyle;
    w->title = title;
    w->rect = TRect{x, y, x + std::max(width, 0), y + std::max(height, 0)};
    // A parent that is not a living window is treated as no owner.
    w->owner = s.Find(parent) ? parent : nullptr;
    w->enabled = !(style & WS_DISABLED);
    TNativeWindowDesc desc;
    desc.window = hwnd;
    desc.owner = w->owner;
    desc.title = title;
    desc.style = w->style;
    desc.exStyle = exStyle;
    desc.rect = w->rect;
    w->native = s.BackendLocked().CreateNativeWindow(*q->backend, desc);
    // Nothing has been registered yet, so there is nothing to undo; only the handle value is used
    // up.
    if (!w->native) return nullptr;
    if (!w->enabled) w->native->SetEnabled(false);
    ++w->cls->windows;
    q->windows.insert(w->id);
    s.FWindows.emplace(w->id, std::move(w));
  }
  // Sent after the lock is released and the window is in the table, so the handler can call any
  // function here on its own window. A result of -1 cancels the creation.
  if (SendMessage(hwnd, WM_CREATE, 0, 0) == -1) {
    DestroyWindow(hwnd);
    return nullptr;
  }
  // The WM_CREATE handler may have destroyed the window, hence the checks here and on the next
  // line; the caller then gets null.
  if ((style & WS_VISIBLE) && IsWindow(hwnd)) ShowWindow(hwnd, SW_SHOW);
  return IsWindow(hwnd) ? hwnd : nullptr;
}

bool DestroyWindow(HWND hwnd) {
  auto& s = System();
  {
    std::lock_guard<std::mutex> g(s.FLock);
    TWindowRec* w = s.Find(hwnd);
    // Only the owning thread may destroy a window. UpdateLayeredWindow depends on this when it
    // uses the native window without the lock.
    if (!OwnedByCaller(w) || w->destroying) return false;
    w->destroying = true;
  }
  // The window is still in the table while the handler runs, so it can read its title, user data
  // and so on.
  SendMessage(hwnd, WM_DESTROY, 0, 0);
  std::lock_guard<std::mutex> g(s.FLock);
  // Looked up again, as the lock was released in between. The shared pointer keeps the record
  // alive while ForgetWindowLocked erases it.
  auto w = s.FindShared(hwnd);
  if (w) ForgetWindowLocked(s, *w);
  return true;
}

bool IsWindow(HWND hwnd) {
  auto& s = System();
  std::lock_guard<std::mutex> g(s.FLock);
  return s.Find(hwnd) != nullptr;
}

bool IsWindowVisible(HWND hwnd) {
  auto& s = System();
  std::lock_guard<std::mutex> g(s.FLock);
  TWindowRec* w = s.Find(hwnd);
  return w && w->visible;
}

bool IsWindowEnabled(HWND hwnd) {
  auto& s = System();
  std::lock_guard<std::mutex> g(s.FLock);
  TWindowRec* w = s.Find(hwnd);
  return w && w->enabled;
}

intptr_t GetWindowLongPtr(HWND hwnd, int index) {
  auto& s = System();
  std::lock_guard<std::mutex> g(s.FLock);
  TWindowRec* w = s.Find(hwnd);
  if (!w) return 0;
  switch (index) {
    case GWL_STYLE:
      // Rebuilt from the stored style and the two flags, so it follows ShowWindow and
      // EnableWindow.
      return static_cast<intptr_t>(w->style | (w->visible ? WS_VISIBLE : 0u) | (w->enabled ? 0u : WS_DISABLED));
    case GWL_EXSTYLE:
      return static_cast<intptr_t>(w->exStyle);
    case GWLP_USERDATA:
      return w->userData;
    default:
      return 0;
  }
}

intptr_t SetWindowLongPtr(HWND hwnd, int index, intptr_t value) {
  auto& s = System();
  std::lock_guard<std::mutex> g(s.FLock);
  TWindowRec* w = s.Find(hwnd);
  if (!w) return 0;
  intptr_t old = 0;
  switch (index) {
    case GWL_STYLE:
      old = static_cast<intptr_t>(w->style | (w->visible ? WS_VISIBLE : 0u) | (w->enabled ? 0u : WS_DISABLED));
      // The visible and disabled bits of the new value are ignored; those states change only
      // through ShowWindow and EnableWindow.
      w->style = static_cast<uint32_t>(value) & ~(WS_VISIBLE | WS_DISABLED);
      w->native->SetStyles(w->style, w->exStyle);
      return old;
    case GWL_EXSTYLE:
      old = static_cast<intptr_t>(w->exStyle);
      // The native window is told only about a real change here, unlike for GWL_STYLE above.
      if (w->exStyle != static_cast<uint32_t>(value)) {
        w->exStyle = static_cast<uint32_t>(value);
        w->native->SetStyles(w->style, w->exStyle);
      }
      return old;
    case GWLP_USERDATA:
      old = w->userData;
      w->userData = value;
      return old;
    default:
      return 0;
  }
}

bool GetWindowRect(HWND hwnd, TRect& rect) {
  auto& s = System();
  std::lock_guard<std::mutex> g(s.FLock);
  TWindowRec* w = s.Find(hwnd);
  if (!w) return false;
  rect = w->rect;
  return true;
}

bool SetWindowText(HWND hwnd, const std::u16string& title) {
  auto& s = System();
  std::lock_guard<std::mutex> g(s.FLock);
  TWindowRec* w = s.Find(hwnd);
  if (!w) return false;
  w->title = title;
  w->native->SetTitle(title);
  return true;
}

std::u16string GetWindowText(HWND hwnd) {
  auto& s = System();
  std::lock_guard<std::mutex> g(s.FLock);
  TWindowRec* w = s.Find(hwnd);
  return w ? w->title : std::u16string();
}

bool MoveWindow(HWND hwnd, int32_t x, int32_t y, int32_t width, int32_t height) {
  auto& s = System();
  std::lock_guard<std::mutex> g(s.FLock);
  TWindowRec* w = s.Find(hwnd);
  if (!w) return false;
  // Negative sizes become zero. This is the rectangle asked for; ReportWindowRect overwrites it if
  // the display settles on another.
  w->rect = TRect{x, y, x + std::max(width, 0), y + std::max(height, 0)};
  w->native->SetRect(w->rect);
  return true;
}

namespace {

// Makes hwnd the active window and tells both threads; the lock is held.
// Returns the backend threads to wake.
std::vector<std::shared_ptr<TBackendThread>> ActivateLocked(TSystem& s, TWindowRec& w, bool tellNative) {
  std::vector<std::shared_ptr<TBackendThread>> wake;
  // A hidden window becomes the active one here, but the display can only
  // focus it once it is shown.
  if (tellNative && w.visible) w.native->Activate();
  // Already the active window: no messages, though the native window may have been asked for the
  // focus just above.
  if (s.FForeground == w.handle) return wake;
  HWND old = s.FForeground;
  s.FForeground = w.handle;
  // The old window hears first, then the new one, each with the other's handle in lParam. When one
  // thread owns both, its queue keeps that order.
  if (TWindowRec* o = s.Find(old)) {
    wake.push_back(
        EnqueueLocked(*o->queue, MakeQueued(old, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<intptr_t>(w.handle))));
  }
  wake.push_back(
      EnqueueLocked(*w.queue, MakeQueued(w.handle, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<intptr_t>(old))));
  return wake;
}

void WakeAll(const std::vector<std::shared_ptr<TBackendThread>>& wake) {
  for (auto& bt : wake) WakeAfter(bt);
}

}  // namespace

// Returns whether the window was visible before the call, not whether the call succeeded.
bool ShowWindow(HWND hwnd, int cmd) {
  auto& s = System();
  std::vector<std::shared_ptr<TBackendThread>> wake;
  bool was;
  {
    std::lock_guard<std::mutex> g(s.FLock);
    TWindowRec* w = s.Find(hwnd);
    if (!w) return false;
    was = w->visible;
    if (cmd == SW_HIDE) {
      if (w->visible) w->native->Show(false, false);
      w->visible = false;
      // Hiding the active window leaves no window active; no other one is picked in its place.
      if (s.FForeground == hwnd) {
        s.FForeground = nullptr;
        wake.push_back(EnqueueLocked(*w->queue, MakeQueued(hwnd, WM_ACTIVATE, WA_INACTIVE, 0)));
      }
    } else {
      // Every command except SW_HIDE and SW_SHOWNOACTIVATE activates. A window already visible is
      // passed to the backend again only for that.
      bool activate = cmd != SW_SHOWNOACTIVATE;
      if (!w->visible || activate) w->native->Show(true, activate);
      w->visible = true;
      // The backend already got the activate flag with Show, so it is not told a second time.
      if (activate) wake = ActivateLocked(s, *w, false);
    }
  }
  WakeAll(wake);
  return was;
}

bool SetForegroundWindow(HWND hwnd) {
  auto& s = System();
  std::vector<std::shared_ptr<TBackendThread>> wake;
  {
    std::lock_guard<std::mutex> g(s.FLock);
    TWindowRec* w = s.Find(hwnd);
    if (!w) return false;
    wake = ActivateLocked(s, *w, true);
  }
  WakeAll(wake);
  return true;
}

namespace {
// An atomic outside FLock. It may outlive its window, so the getter checks it; as handles are
// never reused, a stale value cannot match a newer window.
std::atomic<HWND> gApplicationWindow{nullptr};
}  // namespace

void SetApplicationWindow(HWND hwnd) { gApplicationWindow.store(hwnd); }

HWND GetApplicationWindow() {
  HWND h = gApplicationWindow.load();
  return IsWindow(h) ? h : nullptr;
}

HWND GetForegroundWindow() {
  auto& s = System();
  std::lock_guard<std::mutex> g(s.FLock);
  return s.FForeground;
}

bool EnableWindow(HWND hwnd, bool enable) {
  auto& s = System();
  std::lock_guard<std::mutex> g(s.FLock);
  TWindowRec* w = s.Find(hwnd);
  if (!w) return false;
  // The result is the state before the call: true if the window was disabled.
  bool wasDisabled = !w->enabled;
  if (w->enabled != enable) {
    w->enabled = enable;
    w->native->SetEnabled(enable);
  }
  return wasDisabled;
}

namespace {

// The backend's monitors made sound: never empty, exactly one primary.
std::vector<TMonitorInfo> MonitorsOf(TWindowBackend& backend) {
  std::vector<TMonitorInfo> all = backend.Monitors();
  if (all.empty()) {
    TMonitorInfo m;
    m.rect = TRect{0, 0, 1280, 1024};
    m.workArea = TRect{0, 0, 1280, 984};
    all.push_back(m);
  }
  bool seen = false;
  for (auto& m : all) {
    // The first monitor marked primary keeps the mark and later ones lose it; if none has it, the
    // first in the list gets it below.
    if (m.primary && seen) m.primary = false;
    seen = seen || m.primary;
    // Keeps odd reports usable as a factor or divisor: 0 becomes 0.5 and 20 becomes 8.
    m.scale = std::clamp(m.scale, 0.5, 8.0);
  }
  if (!seen) all.front().primary = true;
  return all;
}

// The backend, once chosen, lives as long as the process, and its metrics
// may be asked from any thread: the round trips they may take to the server
// do not hold up the other threads' windows.
TWindowBackend& Backend() {
  auto& s = System();
  std::lock_guard<std::mutex> g(s.FLock);
  return s.BackendLocked();
}

// The monitor holding point, or null.
const TMonitorInfo* MonitorAt(const std::vector<TMonitorInfo>& all, const TPoint& p) {
  // Right and bottom edges are exclusive, so monitors side by side never both match: with one
  // spanning 0 to 1920, X = 1920 belongs to its neighbour.
  for (const auto& m : all)
    if (p.X >= m.rect.Left && p.X < m.rect.Right && p.Y >= m.rect.Top && p.Y < m.rect.Bottom) return &m;
  return nullptr;
}

const TMonitorInfo& PrimaryOf(const std::vector<TMonitorInfo>& all) {
  for (const auto& m : all)
    if (m.primary) return m;
  // Needs a list that is not empty, which MonitorsOf guarantees.
  return all.front();
}

}  // namespace

std::vector<TMonitorInfo> GetMonitors() { return MonitorsOf(Backend()); }

std::optional<bool> WindowSystemAnimationsEnabled() { return Backend().AnimationsEnabled(); }

TMonitorInfo ChooseMonitor(TMonitorChoice choice, const std::string& name) {
  TWindowBackend& backend = Backend();
  const std::vector<TMonitorInfo> all = MonitorsOf(backend);
  if (choice == TMonitorChoice::UnderPointer) {
    // A pointer on no monitor falls through to the primary one.
    if (const TMonitorInfo* m = MonitorAt(all, backend.PointerPos())) return *m;
  } else if (choice == TMonitorChoice::Named) {
    for (const auto& m : all)
      if (m.name == name) return m;
    // Allocated and never freed, so both still work if a thread asks while the process exits. The
    // set holds the names already reported, so each missing name is printed once.
    static std::mutex* lock = new std::mutex;
    static std::set<std::string>* told = new std::set<std::string>;
    std::lock_guard<std::mutex> g(*lock);
    if (told->insert(name).second)
      std::fprintf(stderr, "Lumivex: there is no monitor named \"%s\"; the primary monitor is used instead\n",
                   name.c_str());
  }
  return PrimaryOf(all);
}

TMonitorInfo DialogMonitor() {
  // Finds the centre of a visible topmost window, if there is one. With several, which is taken is
  // not defined, as the table is unordered. The lock must be released before GetMonitors, which
  // takes it again.
  std::optional<TPoint> centre;
  {
    auto& s = System();
    std::lock_guard<std::mutex> g(s.FLock);
    for (const auto& [id, w] : s.FWindows)
      if (w->visible && !w->destroying && (w->exStyle & WS_EX_TOPMOST) && w->rect.Right > w->rect.Left) {
        centre =
            TPoint{w->rect.Left + (w->rect.Right - w->rect.Left) / 2, w->rect.Top + (w->rect.Bottom - w->rect.Top) / 2};
        break;
      }
  }
  const std::vector<TMonitorInfo> all = GetMonitors();
  const TMonitorInfo* m = centre ? MonitorAt(all, *centre) : nullptr;
  return m ? *m : PrimaryOf(all);
}

int32_t GetSystemMetrics(int index) {
  // Answered from the constants, so asking for the double-click size does not open the display.
  if (index == SM_CXDOUBLECLK || index == SM_CYDOUBLECLK) return kDoubleClickSize;
  if (index != SM_CXSCREEN && index != SM_CYSCREEN && index != SM_CXFULLSCREEN && index != SM_CYFULLSCREEN) return 0;
  const std::vector<TMonitorInfo> all = GetMonitors();
  const TMonitorInfo& m = PrimaryOf(all);
  switch (index) {
    case SM_CXSCREEN:
      return m.rect.Right - m.rect.Left;
    case SM_CYSCREEN:
      return m.rect.Bottom - m.rect.Top;
    case SM_CXFULLSCREEN:
      return m.workArea.Right - m.workArea.Left;
    // Only SM_CYFULLSCREEN can get here, as other indexes were turned away above.
    default:
      return m.workArea.Bottom - m.workArea.Top;
  }
}

namespace {
std::atomic<TPushObserver> gPushObserver{nullptr};
}  // namespace

void SetPushObserver(TPushObserver observer) { gPushObserver.store(observer, std::memory_order_release); }

bool UpdateLayeredWindow(HWND hwnd, const TPoint* dst, const TSize* size, const TLayeredSource& src, uint8_t opacity) {
  auto& s = System();
  TNativeWindow* native;
  TRect rect;
  {
    std::lock_guard<std::mutex> g(s.FLock);
    TWindowRec* w = s.Find(hwnd);
    if (!OwnedByCaller(w) || !(w->exStyle & WS_EX_LAYERED)) return false;
    // Without a size the whole source is shown; with one, it may be smaller than the source but
    // not larger.
    int32_t cx = size ? size->cx : src.width;
    int32_t cy = size ? size->cy : src.height;
    if (!src.bgra || cx <= 0 || cy <= 0 || cx > src.width || cy > src.height) return false;
    // Dividing the stride avoids overflow in width * 4. For a width of 100, a stride of 399 gives
    // 99 and is refused, 400 passes, and a negative stride is always refused.
    if (src.stride / 4 < src.width) return false;
    int32_t x = dst ? dst->X : w->rect.Left;
    int32_t y = dst ? dst->Y : w->rect.Top;
    rect = TRect{x, y, x + cx, y + cy};
    native = w->native.get();
  }
  // The native window lives until DestroyWindow, which only this (owning)
  // thread can call, so it is safe to use without the lock.
  const bool pushed = src.changed
                          ? native->PushChanged(rect, src.bgra, src.stride, opacity, src.changed, src.changedCount)
                          : native->Push(rect, src.bgra, src.stride, opacity);
  // After a failed push the recorded rectangle stays as it was, and the observer is not called.
  if (!pushed) return false;
  // Called without the lock, so the observer may use the window functions.
  if (TPushObserver observer = gPushObserver.load(std::memory_order_acquire)) observer(hwnd);
  std::lock_guard<std::mutex> g(s.FLock);
  if (TWindowRec* w = s.Find(hwnd)) w->rect = rect;
  return true;
}

bool PrepareLayeredWindow(HWND hwnd, int32_t width, int32_t height) {
  auto& s = System();
  TNativeWindow* native;
  {
    std::lock_guard<std::mutex> g(s.FLock);
    TWindowRec* w = s.Find(hwnd);
    if (!OwnedByCaller(w) || width <= 0 || height <= 0) return false;
    native = w->native.get();
  }
  // As for a push: only this (owning) thread can destroy the native window.
  native->PrepareLayered(width, height);
  return true;
}

// ---- identity ----

bool SetWindowAppClass(HWND hwnd, const std::string& appClass) {
  auto& s = System();
  std::lock_guard<std::mutex> g(s.FLock);
  TWindowRec* w = s.Find(hwnd);
  if (!w) return false;
  w->native->SetAppClass(appClass);
  return true;
}

bool SetWindowStepBack(HWND hwnd, bool on) {
  auto& s = System();
  std::lock_guard<std::mutex> g(s.FLock);
  TWindowRec* w = s.Find(hwnd);
  if (!w) return false;
  w->native->SetStepBack(on);
  return true;
}

bool SetWindowIcon(HWND hwnd, const uint8_t* bgra, int32_t width, int32_t height, int32_t stride) {
  // Turns premultiplied pixels into straight alpha, packed without row padding, before the lock is
  // taken.
  std::vector<uint8_t> straight;
  if (bgra && width > 0 && height > 0 && stride >= width * 4) {
    straight.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    for (int32_t y = 0; y < height; ++y) {
      const uint8_t* src = bgra + static_cast<ptrdiff_t>(y) * stride;
      uint8_t* dst = straight.data() + static_cast<size_t>(y) * static_cast<size_t>(width) * 4;
      for (int32_t x = 0; x < width * 4; x += 4) {
        // Rounded division by alpha: a colour of 64 at alpha 128 becomes (64 * 255 + 64) / 128 =
        // 128. The limit of 255 catches a colour larger than its alpha, and alpha 0 gives black
        // instead of a division by zero.
        const uint32_t a = src[x + 3];
        for (int c = 0; c < 3; ++c)
          dst[x + c] = a ? static_cast<uint8_t>(std::min<uint32_t>(255, (src[x + c] * 255u + a / 2) / a)) : 0;
        dst[x + 3] = static_cast<uint8_t>(a);
      }
    }
  } else {
    // A missing or malformed picture is passed on as an empty one of size 0 by 0.
    width = height = 0;
  }
  auto& s = System();
  std::lock_guard<std::mutex> g(s.FLock);
  TWindowRec* w = s.Find(hwnd);
  if (!w) return false;
  w->native->SetIcon(straight, width, height);
  return true;
}

// ---- timers ----

uintptr_t SetTimer(HWND hwnd, uintptr_t id, uint32_t elapseMs) {
  auto& s = System();
  std::lock_guard<std::mutex> g(s.FLock);
  TWindowRec* w = s.Find(hwnd);
  // Only the owning thread sets timers, so it cannot be waiting in its message loop meanwhile and
  // needs no wake-up; its next round reads the new deadline.
  if (!OwnedByCaller(w)) return 0;
  TTimer t;
  t.period = std::max(elapseMs, kMinTimerPeriod);
  t.deadline = Clock().Now() + t.period;
  // Setting an id that exists replaces the timer and starts its period afresh.
  w->timers[id] = t;
  return id ? id : 1;
}

bool KillTimer(HWND hwnd, uintptr_t id) {
  auto& s = System();
  std::lock_guard<std::mutex> g(s.FLock);
  TWindowRec* w = s.Find(hwnd);
  if (!OwnedByCaller(w)) return false;
  // Ticks are made on demand and never sit in the queue, so none can turn up after this.
  return w->timers.erase(id) > 0;
}

// ---- messages ----

int GetMessage(TMsg& msg, HWND filter) { return GetMessageImpl(msg, filter, true, true); }

bool PeekMessage(TMsg& msg, HWND filter, bool remove) {
  int r = GetMessageImpl(msg, filter, false, remove);
  // WM_QUIT counts as a message here; a foreign filter window and an empty queue both give false.
  return r == 0 || r == 1;
}

bool TranslateMessage(const TMsg& msg) {
  if (msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN) return false;
  std::u32string text;
  const TMsg& k = tls.lastKey;
  // The backend's text is used only if this is the key message last taken from the queue, compared
  // field by field. For others, such as ones the program made up, the text is worked out from the
  // current key state.
  if (tls.haveLastKey && k.hwnd == msg.hwnd && k.message == msg.message && k.wParam == msg.wParam &&
      k.lParam == msg.lParam && k.time == msg.time) {
    text = tls.lastKeyText;
  } else {
    TInputState st;
    st.shift = GetKeyState(VK_SHIFT) < 0;
    st.control = GetKeyState(VK_CONTROL) < 0;
    st.alt = GetKeyState(VK_MENU) < 0;
    text = DefaultKeyText(static_cast<int>(msg.wParam & 0xFFFF), st);
  }
  std::u16string units;
  for (char32_t c : text) {
    if (c >= 0x10000 && c <= 0x10FFFF) {
      // Splits a character beyond 16 bits into a surrogate pair: U+1F600 leaves 0xF600, which
      // gives 0xD83D and 0xDE00. Lone surrogates and values above 0x10FFFF match neither branch
      // and are dropped.
      c -= 0x10000;
      units.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else if (c < 0xD800 || (c > 0xDFFF && c < 0x10000)) {
      units.push_back(static_cast<char16_t>(c));
    }
  }
  if (units.empty()) return false;
  uint32_t charMsg = msg.message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR;
  auto& s = System();
  std::lock_guard<std::mutex> g(s.FLock);
  TWindowRec* w = s.Find(msg.hwnd);
  if (!OwnedByCaller(w)) return false;
  // Ahead of everything queued, in order: the characters come next.
  auto& msgs = w->queue->messages;
  // Runs backwards because each unit is pushed to the front, so the first one ends up first.
  for (size_t i = units.size(); i-- > 0;) {
    TQueued item = MakeQueued(msg.hwnd, charMsg, units[i], msg.lParam);
    item.msg.time = msg.time;
    msgs.push_front(std::move(item));
  }
  return true;
}

intptr_t DispatchMessage(const TMsg& msg) {
  TWndProc proc;
  {
    auto& s = System();
    std::lock_guard<std::mutex> g(s.FLock);
    TWindowRec* w = s.Find(msg.hwnd);
    // Also covers messages posted without a window, which have no procedure to go to.
    if (!OwnedByCaller(w)) return 0;
    // The procedure is copied under the lock and called after it is released, since it will call
    // back into functions that take the lock.
    proc = w->cls->wc.wndProc;
  }
  return proc(msg.hwnd, msg.message, msg.wParam, msg.lParam);
}

intptr_t SendMessage(HWND hwnd, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  TWndProc proc;
  {
    auto& s = System();
    std::lock_guard<std::mutex> g(s.FLock);
    TWindowRec* w = s.Find(hwnd);
    // Reaches only windows of the calling thread; for another thread's window nothing is delivered
    // and the result is 0. PostMessage is the way across threads.
    if (!OwnedByCaller(w)) return 0;
    proc = w->cls->wc.wndProc;
  }
  return proc(hwnd, msg, wParam, lParam);
}

bool PostMessage(HWND hwnd, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  auto& s = System();
  std::shared_ptr<TBackendThread> bt;
  if (!hwnd) {
    // Without a window the message goes to the caller's own queue, where only an unfiltered call
    // will retrieve it.
    auto q = OwnQueue();
    std::lock_guard<std::mutex> g(s.FLock);
    bt = EnqueueLocked(*q, MakeQueued(nullptr, msg, wParam, lParam));
  } else {
    std::lock_guard<std::mutex> g(s.FLock);
    TWindowRec* w = s.Find(hwnd);
    if (!w) return false;
    bt = EnqueueLocked(*w->queue, MakeQueued(hwnd, msg, wParam, lParam));
  }
  WakeAfter(bt);
  return true;
}

void PostQuitMessage(int exitCode) {
  auto q = OwnQueue();
  auto& s = System();
  std::lock_guard<std::mutex> g(s.FLock);
  // A later call replaces the exit code. No wake-up is needed, as the flag belongs to the calling
  // thread.
  q->quit = true;
  q->quitCode = exitCode;
}

intptr_t DefWindowProc(HWND hwnd, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  switch (msg) {
    case WM_SYSCOMMAND:
      // The low four bits of the command are ignored. Closing runs in steps, WM_SYSCOMMAND to
      // WM_CLOSE to DestroyWindow, and a window procedure can stop it at either message.
      if ((wParam & 0xFFF0) == SC_CLOSE) SendMessage(hwnd, WM_CLOSE, 0, 0);
      return 0;
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_SYSKEYDOWN:
      if (wParam == static_cast<uintptr_t>(VK_F4) && (lParam & KF_ALTDOWN_BIT))
        SendMessage(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
      return 0;
    case WM_SETCURSOR: {
      if ((lParam & 0xFFFF) != HTCLIENT) return 0;
      HCURSOR classCursor = 0;
      {
        auto& s = System();
        std::lock_guard<std::mutex> g(s.FLock);
        // Only read here: SetCursor takes the lock itself, so it has to be called after this
        // block.
        if (TWindowRec* w = s.Find(hwnd)) classCursor = w->cls->wc.cursor;
      }
      if (classCursor) SetCursor(classCursor);
      return 0;
    }
    default:
      return 0;
  }
}

// ---- input state ----

int16_t GetKeyState(int vk) {
  uint8_t k = tls.keyState[vk & 0xFF];
  // A key that is down makes the result negative: a state of 0x81 becomes 0x8001.
  return static_cast<int16_t>(static_cast<uint16_t>(((k & 0x80) ? 0x8000u : 0u) | (k & 0x01u)));
}

bool GetCursorPos(TPoint& pt) {
  auto& s = System();
  std::lock_guard<std::mutex> g(s.FLock);
  pt = s.BackendLocked().PointerPos();
  return true;
}

// ---- cursors ----

namespace {

// Registers a cursor under a free handle; 0 when all are taken. Lock held.
HCURSOR AddCursorLocked(TSystem& s, TCursorRec rec) {
  // Tries each handle once at most. Starting from where the last search ended means a freed handle
  // is not given out again at once.
  for (HCURSOR tries = 0; tries < kMaxCursorHandle; ++tries) {
    HCURSOR h = s.FNextCursor;
    s.FNextCursor = s.FNextCursor >= kMaxCursorHandle ? 1 : s.FNextCursor + 1;
    if (!s.FCursors.count(h)) {
      s.FCursors.emplace(h, std::move(rec));
      return h;
    }
  }
  return 0;
}

}  // namespace

HCURSOR SetCursor(HCURSOR cursor) {
  auto& s = System();
  std::lock_guard<std::mutex> g(s.FLock);
  std::shared_ptr<TNativeCursor> native;
  if (cursor != 0) {
    auto it = s.FCursors.find(cursor);
    // An unknown handle changes nothing, and 0 is returned.
    if (it == s.FCursors.end()) return 0;
    TCursorRec& rec = it->second;
    // A thread without windows only remembers the handle; the shape is made by a later call, once
    // it has one. The flag is set before the attempt, so a shape that could not be made is not
    // tried again.
    if (!rec.made && tls.queue && !tls.queue->windows.empty()) {
      rec.made = true;
      rec.native = s.BackendLocked().CreateStandardCursor(rec.standardId);
    }
    native = rec.native;
  }
  HCURSOR old = tls.cursor;
  tls.cursor = cursor;
  if (tls.queue) {
    for (uintptr_t id : tls.queue->windows) {
      auto wit = s.FWindows.find(id);
      if (wit == s.FWindows.end()) continue;
      TWindowRec& w = *wit->second;
      // Skips windows already showing it. A new window starts at -1, so even cursor 0 is passed to
      // it once.
      if (w.cursor == cursor) continue;
      w.cursor = cursor;
      w.cursorRef = native;
      w.native->SetCursor(cursor, native.get());
    }
  }
  return old;
}

HCURSOR GetCursor() { return tls.cursor; }

HCURSOR LoadCursor(int standardId) {
  switch (standardId) {
    case IDC_ARROW:
    case IDC_IBEAM:
    case IDC_WAIT:
    case IDC_CROSS:
    case IDC_HAND:
    case IDC_APPSTARTING:
      break;
    default:
      return 0;
  }
  auto& s = System();
  std::lock_guard<std::mutex> g(s.FLock);
  auto it = s.FStandard.find(standardId);
  // Each standard cursor has one handle, the same for every caller.
  if (it != s.FStandard.end()) return it->second;
  TCursorRec rec;
  rec.standardId = standardId;
  HCURSOR h = AddCursorLocked(s, std::move(rec));
  if (h) s.FStandard.emplace(standardId, h);
  return h;
}

HCURSOR LoadCursorFromFile(const std::string& path, int cx, int cy) {
  TCursorImage image;
  if (!LoadCursorFile(path, cx, cy, TAlphaForm::Premultiplied, image)) return 0;
  auto& s = System();
  TWindowBackend* backend;
  {
    std::lock_guard<std::mutex> g(s.FLock);
    backend = &s.BackendLocked();
  }
  // Made without the lock; only the registration below needs it.
  std::shared_ptr<TNativeCursor> native = backend->CreateCursor(image);
  if (!native) return 0;
  std::lock_guard<std::mutex> g(s.FLock);
  TCursorRec rec;
  rec.native = std::move(native);
  // Marks the shape as final, so SetCursor does not put a standard cursor in its place.
  rec.made = true;
  return AddCursorLocked(s, std::move(rec));
}

bool DestroyCursor(HCURSOR cursor) {
  auto& s = System();
  std::lock_guard<std::mutex> g(s.FLock);
  auto it = s.FCursors.find(cursor);
  // Standard cursors are refused, because FStandard would go on handing out the erased handle.
  if (it == s.FCursors.end() || it->second.standardId != 0) return false;
  // Windows that show it keep their reference until they change cursor.
  s.FCursors.erase(it);
  return true;
}

// ---- reports from the backends ----

namespace {

// Checks that input may reach hwnd; the lock is held.
TWindowRec* InputTargetLocked(TSystem& s, HWND hwnd) {
  TWindowRec* w = s.Find(hwnd);
  if (!w || w->destroying || !w->enabled) return nullptr;
  return w;
}

}  // namespace

void ReportPointerMove(HWND hwnd, TPoint client, TPoint screen, const TInputState& state) {
  auto& s = System();
  std::shared_ptr<TBackendThread> bt;
  {
    std::lock_guard<std::mutex> g(s.FLock);
    // Recorded before the target is checked, so the position stays current even when the window
    // takes no input.
    s.FLastPointer = screen;
    TWindowRec* w = InputTargetLocked(s, hwnd);
    if (!w) return;
    TQueued item = MakeQueued(hwnd, WM_MOUSEMOVE, MouseKeys(state), MakeLParam(client.X, client.Y));
    item.input = true;
    item.mouse = true;
    item.state = state;
    auto& msgs = w->queue->messages;
    // Moves are coalesced: a move still waiting is replaced by the newer one.
    if (!msgs.empty() && msgs.back().msg.message == WM_MOUSEMOVE && msgs.back().msg.hwnd == hwnd &&
        msgs.back().msg.wParam == item.msg.wParam) {
      // Only the newest entry may be replaced, and only with the same buttons and modifiers, so a
      // move never jumps past a click or key queued after it.
      msgs.back() = std::move(item);
      bt = w->queue->backend;
    } else {
      bt = EnqueueLocked(*w->queue, std::move(item));
    }
  }
  WakeAfter(bt);
}

void ReportButton(HWND hwnd, TMouseButtonId button, bool down, TPoint client, TPoint screen,
                  const TInputState& before) {
  auto& s = System();
  std::shared_ptr<TBackendThread> bt;
  {
    std::lock_guard<std::mutex> g(s.FLock);
    s.FLastPointer = screen;
    TWindowRec* w = InputTargetLocked(s, hwnd);
    if (!w) return;
    // The display reports the state before the event; the message must carry the state after it,
    // so the button is changed in a copy.
    TInputState state = before;
    // The three tables are indexed by the button's enum value and must keep its order.
    static constexpr uint32_t kDown[] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
    static constexpr uint32_t kUp[] = {WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP};
    static constexpr uint32_t kDbl[] = {WM_LBUTTONDBLCLK, WM_RBUTTONDBLCLK, WM_MBUTTONDBLCLK};
    int b = static_cast<int>(button);
    (button == TMouseButtonId::Left ? state.left : button == TMouseButtonId::Right ? state.right : state.middle) = down;
    uint32_t message = down ? kDown[b] : kUp[b];
    uint32_t now = GetTickCount();
    if (down) {
      const TLastDown& last = s.FLastDown;
      // With a first press at 1000, a second at 1500 still counts and one at 1501 does not. The
      // unsigned subtraction stays right when the tick count wraps around.
      bool dbl = (w->cls->wc.style & CS_DBLCLKS) && last.hwnd == hwnd && last.button == button &&
                 now - last.time <= kDoubleClickTime && std::abs(screen.X - last.pt.X) <= kDoubleClickSize / 2 &&
                 std::abs(screen.Y - last.pt.Y) <= kDoubleClickSize / 2;
      if (dbl) {
        message = kDbl[b];
        s.FLastDown = {};  // a third click starts over
      } else {
        s.FLastDown = TLastDown{hwnd, button, now, screen};
      }
    }
    TQueued item = MakeQueued(hwnd, message, MouseKeys(state), MakeLParam(client.X, client.Y));
    item.msg.time = now;
    item.input = true;
    item.mouse = true;
    item.state = state;
    bt = EnqueueLocked(*w->queue, std::move(item));
  }
  WakeAfter(bt);
}

void ReportWheel(HWND hwnd, int32_t delta, TPoint /*client*/, TPoint screen, const TInputState& state) {
  auto& s = System();
  std::shared_ptr<TBackendThread> bt;
  {
    std::lock_guard<std::mutex> g(s.FLock);
    s.FLastPointer = screen;
    TWindowRec* w = InputTargetLocked(s, hwnd);
    if (!w) return;
    // The signed step goes into the high word: -120 is stored there as 0xFF88, with the button and
    // modifier bits below it.
    uintptr_t wParam =
        (static_cast<uintptr_t>(static_cast<uint16_t>(static_cast<int16_t>(delta))) << 16) | MouseKeys(state);
    // The wheel message carries screen coordinates.
    TQueued item = MakeQueued(hwnd, WM_MOUSEWHEEL, wParam, MakeLParam(screen.X, screen.Y));
    item.input = true;
    item.state = state;
    bt = EnqueueLocked(*w->queue, std::move(item));
  }
  WakeAfter(bt);
}

void ReportPointerLeave(HWND hwnd) {
  auto& s = System();
  std::shared_ptr<TBackendThread> bt;
  {
    std::lock_guard<std::mutex> g(s.FLock);
    // Uses Find and not InputTargetLocked, so a disabled window still learns that the pointer has
    // left.
    TWindowRec* w = s.Find(hwnd);
    if (!w || w->destroying) return;
    bt = EnqueueLocked(*w->queue, MakeQueued(hwnd, WM_MOUSELEAVE, 0, 0));
  }
  WakeAfter(bt);
}

void ReportKey(HWND hwnd, int vk, uint32_t scanCode, bool extended, bool down, const std::u32string& text,
               const TInputState& before) {
  vk &= 0xFF;
  auto& s = System();
  std::shared_ptr<TBackendThread> bt;
  {
    std::lock_guard<std::mutex> g(s.FLock);
    // Tracked before the target is checked, so a key pressed over a disabled window is still known
    // to be down later.
    bool wasDown = s.FKeyDown[vk];
    s.FKeyDown[vk] = down;
    TWindowRec* w = InputTargetLocked(s, hwnd);
    if (!w) return;
    TInputState state = before;
    if (vk == VK_SHIFT) state.shift = down;
    if (vk == VK_CONTROL) state.control = down;
    if (vk == VK_MENU) state.alt = down;
    // Keys typed with Alt (but not Ctrl+Alt, which is AltGr), the Alt key
    // itself and F10 are system keys.
    bool system = (state.alt || vk == VK_MENU || vk == VK_F10) && !state.control;
    uint32_t message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
    // Packs repeat count 1, the scan code in bits 16 to 23, then extended, Alt, "was down" and
    // "released" bits. Scan code 0x1E gives 0x001E0001 on the first press, 0x401E0001 on a repeat
    // and 0xC01E0001 on release, where "was down" is always set.
    uint32_t data = 1u | ((scanCode & 0xFFu) << 16) | (extended ? 1u << 24 : 0u) | (state.alt ? 1u << 29 : 0u) |
                    ((down ? wasDown : true) ? 1u << 30 : 0u) | (down ? 0u : 1u << 31);
    TQueued item = MakeQueued(hwnd, message, static_cast<uintptr_t>(vk), static_cast<intptr_t>(data));
    item.input = true;
    item.state = state;
    item.vk = vk;
    item.keyDown = down;
    if (down) item.text = text;
    bt = EnqueueLocked(*w->queue, std::move(item));
  }
  WakeAfter(bt);
}

void ReportCloseRequest(HWND hwnd) {
  auto& s = System();
  std::shared_ptr<TBackendThread> bt;
  {
    std::lock_guard<std::mutex> g(s.FLock);
    // A disabled window ignores the request, so one held back behind a dialog cannot be closed
    // from its frame.
    TWindowRec* w = InputTargetLocked(s, hwnd);
    if (!w) return;
    bt = EnqueueLocked(*w->queue, MakeQueued(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0));
  }
  WakeAfter(bt);
}

void ReportWindowRect(HWND hwnd, const TRect& rect) {
  auto& s = System();
  std::lock_guard<std::mutex> g(s.FLock);
  // Only the record changes: calling the native window here would send the display its own report
  // back.
  if (TWindowRec* w = s.Find(hwnd)) w->rect = rect;
}

void ReportActivation(HWND hwnd, bool active) {
  auto& s = System();
  std::vector<std::shared_ptr<TBackendThread>> wake;
  {
    std::lock_guard<std::mutex> g(s.FLock);
    TWindowRec* w = s.Find(hwnd);
    if (!w) return;
    // The display has already moved the focus, so it is not told again. A loss is ignored unless
    // this window is still the active one, as the gain of another window may have been reported
    // first.
    if (active) {
      wake = ActivateLocked(s, *w, false);
    } else if (s.FForeground == hwnd) {
      s.FForeground = nullptr;
      wake.push_back(EnqueueLocked(*w->queue, MakeQueued(hwnd, WM_ACTIVATE, WA_INACTIVE, 0)));
    }
  }
  WakeAll(wake);
}

std::u32string DefaultKeyText(int vk, const TInputState& st) {
  // The text for a key when no backend text is known, after a US keyboard layout. Ctrl with Alt
  // types nothing.
  if (st.control && st.alt) return {};
  if (vk >= 'A' && vk <= 'Z') {
    // Ctrl with a letter gives the control character of its place in the alphabet, so Ctrl+C is 3.
    // Without it, Shift alone decides the case; Caps Lock is not looked at.
    if (st.control) return std::u32string(1, static_cast<char32_t>(vk - 'A' + 1));
    return std::u32string(1, static_cast<char32_t>(st.shift ? vk : vk - 'A' + 'a'));
  }
  if (st.control) return {};
  if (vk >= '0' && vk <= '9') {
    // Indexed by digit, starting at 0: Shift+0 is ")" and Shift+1 is "!".
    static constexpr char kShifted[] = ")!@#$%^&*(";
    return std::u32string(1, static_cast<char32_t>(st.shift ? kShifted[vk - '0'] : vk));
  }
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9) return std::u32string(1, static_cast<char32_t>('0' + vk - VK_NUMPAD0));
  switch (vk) {
    case VK_SPACE:
      return U" ";
    case VK_RETURN:
      return U"\r";
    case VK_TAB:
      return U"\t";
    case VK_BACK:
      return U"\b";
    case VK_ESCAPE:
      return U"\x1B";
    case VK_MULTIPLY:
      return U"*";
    case VK_ADD:
      return U"+";
    case VK_SUBTRACT:
      return U"-";
    case VK_DECIMAL:
      return U".";
    case VK_DIVIDE:
      return U"/";
    default:
      return {};
  }
}

}  // namespace lvx
