#pragma once
// The class library's thread object: created suspended, started by Resume,
// running the virtual Execute on a thread of its own.
//
// An exception that escapes Execute ends that thread cleanly: it is kept in
// FatalException() and never reaches std::terminate. With FreeOnTerminate set,
// the object deletes itself on its own thread once Execute has returned; the
// creator must then never touch or delete it again.

#include <atomic>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace lvx {

enum class TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

class TThread {
 public:
  // CreateSuspended must be true for this stand-in (every thread starts on Resume).
  explicit TThread(bool createSuspended = true);
  virtual ~TThread();
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  // Starts the thread the first time; later calls do nothing.
  void Resume();
  // Asks Execute to stop (it polls Terminated()).
  void Terminate() { FTerminated.store(true); }
  // Waits for Execute to return. Not for FreeOnTerminate threads.
  void WaitFor();

  bool FreeOnTerminate() const { return FFreeOnTerminate.load(); }
  void SetFreeOnTerminate(bool value) { FFreeOnTerminate.store(value); }
  bool Started() const { return FStarted.load(); }
  bool Finished() const { return FFinished.load(); }
  bool Terminated() const { return FTerminated.load(); }
  std::exception_ptr FatalException() const;
  std::thread::id ThreadId() const;

  // When set, the thread announces itself to the clock before it starts and
  // takes part in it for its whole life (see clock.h).
  void SetClockParticipant(bool value) { FClockParticipant = value; }

  // Called on the dying thread when an exception escaped Execute (for logging by hosts and tests).
  static void SetUnhandledExceptionHook(std::function<void(std::exception_ptr)> hook);

 protected:
  virtual void Execute() = 0;

 private:
  static void ThreadProc(TThread* self);

  std::thread FThread;
  mutable std::mutex FLock;
  std::exception_ptr FFatalException;
  std::atomic<bool> FStarted{false};
  std::atomic<bool> FFinished{false};
  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FFreeOnTerminate{false};
  bool FClockParticipant = false;
};

// Sets the calling thread's scheduling priority (nice value); tpNormal restores the default.
void SetCurrentThreadPriority(TThreadPriority priority);

}  // namespace lvx
