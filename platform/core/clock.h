#pragma once
// Time. Every tick count and every timed wait of the system goes through the
// process-wide clock, so that tests can control time:
//
//  - TRealClock: the monotonic system clock (the default).
//  - TTestClock in manual mode: time moves only when a test calls Advance.
//    Settle() waits until every participant thread is idle, so a test can step
//    message loops tick by tick without sleeping.
//  - TTestClock in virtual mode: time jumps to the earliest deadline whenever
//    every participant thread is idle, so a scripted start-up that waits for
//    seconds runs in milliseconds yet sees exactly the timings of a real run.
//
// A participant is a thread that attached itself to the clock (message loops,
// the splash thread, a demo's main thread). It is idle while it waits on the
// clock with nothing signalled and its deadline not yet reached.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace lvx {

inline constexpr uint64_t kNoDeadline = UINT64_MAX;

class TClock;

// A wake-up flag that one thread waits on (through TClock::Wait) and any thread sets.
class TClockSignal {
 public:
  explicit TClockSignal(std::shared_ptr<TClock> clock);
  TClockSignal(const TClockSignal&) = delete;
  TClockSignal& operator=(const TClockSignal&) = delete;
  void Set();
  TClock& Clock() { return *FClock; }

 private:
  friend class TClock;
  std::shared_ptr<TClock> FClock;
  bool FSet = false;  // guarded by the clock's lock
};

class TClock : public std::enable_shared_from_this<TClock> {
 public:
  virtual ~TClock() = default;
  // Milliseconds on a monotonic scale.
  virtual uint64_t Now() = 0;

  // Blocks until the signal is set or Now() reaches deadline. Clears the signal
  // and returns true when it was set.
  bool Wait(TClockSignal& signal, uint64_t deadline);
  void Sleep(uint32_t ms);

  // Participation (see above). Reserve() announces a thread that will attach
  // (call it before starting the thread); Attach(true) consumes the reservation.
  void Reserve();
  void Attach(bool reserved);
  void Detach();

 protected:
  // Waits on FCv until it is notified or the deadline passes (in real time for
  // the real clock; test clocks wait for a notification only).
  virtual void BlockUntil(std::unique_lock<std::mutex>& lk, uint64_t deadline) = 0;
  // Called with FLock held whenever participants may all have become idle.
  virtual void OnMaybeIdle(std::unique_lock<std::mutex>&) {}
  bool AllIdleLocked();
  uint64_t EarliestDeadlineLocked();

  struct TParticipant {
    int attachCount = 0;
    bool waiting = false;
    TClockSignal* signal = nullptr;
    uint64_t deadline = kNoDeadline;
  };
  std::mutex FLock;
  std::condition_variable FCv;
  std::map<std::thread::id, TParticipant> FParticipants;
  int FReserved = 0;

  friend class TClockSignal;
};

class TRealClock : public TClock {
 public:
  uint64_t Now() override;

 protected:
  void BlockUntil(std::unique_lock<std::mutex>& lk, uint64_t deadline) override;
};

class TTestClock : public TClock {
 public:
  enum class TMode { Manual, Virtual };
  explicit TTestClock(TMode mode = TMode::Manual, uint64_t start = 1000);
  uint64_t Now() override { return FNow.load(std::memory_order_acquire); }
  TMode Mode() const { return FMode; }

  // Moves time forward and wakes every waiter whose deadline has come.
  void Advance(uint64_t ms);
  // Waits (in real time, at most timeout) until no participant is reserved or
  // running and each waits with nothing due. Returns false on timeout.
  bool Settle(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Advance(step) and Settle(), count times.
  bool Step(uint64_t ms, int count = 1);

 protected:
  void BlockUntil(std::unique_lock<std::mutex>& lk, uint64_t deadline) override;
  void OnMaybeIdle(std::unique_lock<std::mutex>& lk) override;

 private:
  TMode FMode;
  std::atomic<uint64_t> FNow;
};

// The process-wide clock. Install a test clock before any thread uses time.
TClock& Clock();
std::shared_ptr<TClock> ClockPtr();
void SetClock(std::shared_ptr<TClock> clock);

// Installs a clock for a scope and puts the previous one back.
class TClockScope {
 public:
  explicit TClockScope(std::shared_ptr<TClock> clock);
  ~TClockScope();
  TClockScope(const TClockScope&) = delete;
  TClockScope& operator=(const TClockScope&) = delete;

 private:
  std::shared_ptr<TClock> FPrevious;
};

// Attaches the current thread to a clock for a scope.
class TClockParticipation {
 public:
  explicit TClockParticipation(TClock& clock, bool reserved = false) : FClock(clock) { FClock.Attach(reserved); }
  ~TClockParticipation() { FClock.Detach(); }
  TClockParticipation(const TClockParticipation&) = delete;
  TClockParticipation& operator=(const TClockParticipation&) = delete;

 private:
  TClock& FClock;
};

// The system tick count: milliseconds, unsigned 32-bit, wrapping.
uint32_t GetTickCount();
// Blocks the calling thread for ms milliseconds of the current clock.
void Sleep(uint32_t ms);
// Gives the rest of the time slice to other ready threads.
void SwitchToThread();

}  // namespace lvx
