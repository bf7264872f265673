/*
 * Blocks threads until a signal or a deadline, using one mutex and one condition variable per
 * clock. A waiting thread that has attached itself records its signal and deadline in the
 * participant map, and the test clock reads those records to decide whether everyone is idle. In
 * virtual mode that moves time to the earliest deadline. A starting thread has to be reserved
 * beforehand, or time could jump before it attaches. The free functions reach the current clock
 * through a replaceable shared pointer with a lock of its own.
 */
#include "platform/core/clock.h"

#include <sched.h>

namespace lvx {

TClockSignal::TClockSignal(std::shared_ptr<TClock> clock) : FClock(std::move(clock)) {}

void TClockSignal::Set() {
  // Taking the clock's lock keeps Set from falling between a waiter's test of FSet and its going
  // to sleep, which would lose the wake-up.
  std::lock_guard<std::mutex> g(FClock->FLock);
  FSet = true;
  // Waiters with different signals share FCv, so all are woken and each tests its own condition.
  FClock->FCv.notify_all();
}

bool TClock::AllIdleLocked() {
  // A reserved thread counts as running although it has no entry yet.
  if (FReserved > 0) return false;
  uint64_t now = Now();
  for (auto& [id, p] : FParticipants) {
    if (!p.waiting) return false;
    // A thread that has been signalled may not have woken yet; it still looks like a waiter but
    // has work to do. The same goes for a deadline already reached.
    if (p.signal && p.signal->FSet) return false;
    if (p.deadline <= now) return false;
  }
  return true;
}

uint64_t TClock::EarliestDeadlineLocked() {
  uint64_t best = kNoDeadline;
  for (auto& [id, p] : FParticipants)
    if (p.waiting && p.deadline < best) best = p.deadline;
  return best;
}

bool TClock::Wait(TClockSignal& signal, uint64_t deadline) {
  std::unique_lock<std::mutex> lk(FLock);
  auto it = FParticipants.find(std::this_thread::get_id());
  // Null for a thread that never attached: it can wait, but doesn't count towards idleness. The
  // pointer stays valid while others attach or detach, because map nodes don't move.
  TParticipant* self = it == FParticipants.end() ? nullptr : &it->second;
  if (self) {
    self->waiting = true;
    self->signal = &signal;
    self->deadline = deadline;
  }
  // Entering a wait is the only moment this thread can make everyone idle.
  if (self) OnMaybeIdle(lk);
  while (!signal.FSet && Now() < deadline) BlockUntil(lk, deadline);
  if (self) {
    // Marks the thread as running again before the lock is released, so time can't jump while it
    // works.
    self->waiting = false;
    self->signal = nullptr;
    self->deadline = kNoDeadline;
  }
  // The signal takes precedence when the deadline has passed as well. Clearing it makes each wait
  // consume one wake-up, however many times Set was called before.
  bool was = signal.FSet;
  signal.FSet = false;
  return was;
}

void TClock::Sleep(uint32_t ms) {
  // Nobody else can reach this signal, so only the deadline ends the wait. shared_from_this
  // requires the clock to be owned by a shared_ptr.
  TClockSignal never(shared_from_this());
  uint64_t deadline = Now() + ms;
  Wait(never, deadline);
}

void TClock::Reserve() {
  std::lock_guard<std::mutex> g(FLock);
  ++FReserved;
}

void TClock::Attach(bool reserved) {
  std::lock_guard<std::mutex> g(FLock);
  // The reservation is exchanged for an entry under one lock, leaving no moment when the thread
  // goes uncounted.
  if (reserved && FReserved > 0) --FReserved;
  ++FParticipants[std::this_thread::get_id()].attachCount;
  FCv.notify_all();
}

void TClock::Detach() {
  std::unique_lock<std::mutex> lk(FLock);
  auto it = FParticipants.find(std::this_thread::get_id());
  // Attachments nest; the entry goes with the last one.
  if (it != FParticipants.end() && --it->second.attachCount <= 0) FParticipants.erase(it);
  FCv.notify_all();
  // The departing thread may have been the only one still running.
  OnMaybeIdle(lk);
}

// ---- real clock ----

uint64_t TRealClock::Now() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

void TRealClock::BlockUntil(std::unique_lock<std::mutex>& lk, uint64_t deadline) {
  // kNoDeadline doesn't fit the time point's range, so it gets an untimed wait.
  if (deadline == kNoDeadline) {
    FCv.wait(lk);
    return;
  }
  auto tp = std::chrono::steady_clock::time_point(std::chrono::milliseconds(deadline));
  FCv.wait_until(lk, tp);
}

// ---- test clock ----

TTestClock::TTestClock(TMode mode, uint64_t start) : FMode(mode), FNow(start) {}

// Ignores the deadline, as test time passes only through Advance or a virtual jump, and both
// notify.
void TTestClock::BlockUntil(std::unique_lock<std::mutex>& lk, uint64_t) { FCv.wait(lk); }

void TTestClock::OnMaybeIdle(std::unique_lock<std::mutex>&) {
  if (!AllIdleLocked()) return;
  if (FMode != TMode::Virtual || FParticipants.empty()) {
    FCv.notify_all();  // a Settle() may be waiting for this
    return;
  }
  uint64_t next = EarliestDeadlineLocked();
  // With no deadline anywhere, only a signal can wake someone, so time stands still.
  if (next == kNoDeadline) return;
  // At 1000 with deadlines 1200 and 1500, time becomes 1200. All wake, but only the first thread's
  // wait ends.
  if (next > FNow.load()) FNow.store(next, std::memory_order_release);
  FCv.notify_all();
}

void TTestClock::Advance(uint64_t ms) {
  std::lock_guard<std::mutex> g(FLock);
  FNow.fetch_add(ms, std::memory_order_acq_rel);
  FCv.notify_all();
}

bool TTestClock::Settle(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lk(FLock);
  // Fixed once in real time, so repeated notifications don't extend the timeout.
  auto until = std::chrono::steady_clock::now() + timeout;
  while (!AllIdleLocked()) {
    if (FCv.wait_until(lk, until) == std::cv_status::timeout && !AllIdleLocked()) return false;
  }
  return true;
}

bool TTestClock::Step(uint64_t ms, int count) {
  for (int i = 0; i < count; ++i) {
    // Settling after each step lets threads react to every tick: Step(10, 3) is not one jump of
    // 30.
    Advance(ms);
    if (!Settle()) return false;
  }
  return true;
}

// ---- the process-wide clock ----

namespace {
// Neither is ever destroyed: a thread may still wait on the clock (a splash
// fading out in its message loop) while the process runs its exit handlers.
std::mutex& ClockLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}
std::shared_ptr<TClock>& ClockRef() {
  static auto* clock = new std::shared_ptr<TClock>(std::make_shared<TRealClock>());
  return *clock;
}
}  // namespace

std::shared_ptr<TClock> ClockPtr() {
  // The copy made under the lock keeps the clock alive for the caller even if SetClock replaces
  // it.
  std::lock_guard<std::mutex> g(ClockLock());
  return ClockRef();
}

TClock& Clock() { return *ClockPtr(); }

void SetClock(std::shared_ptr<TClock> clock) {
  std::lock_guard<std::mutex> g(ClockLock());
  ClockRef() = std::move(clock);
}

TClockScope::TClockScope(std::shared_ptr<TClock> clock) : FPrevious(ClockPtr()) { SetClock(std::move(clock)); }
TClockScope::~TClockScope() { SetClock(std::move(FPrevious)); }

// Keeps the low 32 bits, which wrap after about 49.7 days.
uint32_t GetTickCount() { return static_cast<uint32_t>(Clock().Now()); }

void Sleep(uint32_t ms) { ClockPtr()->Sleep(ms); }

void SwitchToThread() { sched_yield(); }

}  // namespace lvx
