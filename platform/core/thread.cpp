/*
 * Starts, runs and ends a thread around a virtual Execute. Resume creates the std::thread under
 * FLock; ThreadProc runs Execute on it, stores an escaped exception, passes it to the process-wide
 * hook and deletes the object if asked. FLock guards the handle and the stored exception,
 * gHookLock the hook, and neither is held during a join or a hook call.
 */
#include "platform/core/thread.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <memory>

#include "platform/core/clock.h"
#include "platform/core/errors.h"

namespace lvx {

namespace {
std::mutex gHookLock;
std::function<void(std::exception_ptr)>& Hook() {
  static std::function<void(std::exception_ptr)> hook;
  return hook;
}
}  // namespace

void TThread::SetUnhandledExceptionHook(std::function<void(std::exception_ptr)> hook) {
  std::lock_guard<std::mutex> g(gHookLock);
  Hook() = std::move(hook);
}

TThread::TThread(bool) {}

TThread::~TThread() {
  std::unique_lock<std::mutex> lk(FLock);
  if (!FThread.joinable()) return;
  if (FThread.get_id() == std::this_thread::get_id()) {
    // Freed on its own thread (FreeOnTerminate): nobody joins it.
    FThread.detach();
    return;
  }
  lk.unlock();
  Terminate();
  FThread.join();
}

void TThread::Resume() {
  std::lock_guard<std::mutex> g(FLock);
  if (FStarted.load()) return;
  std::shared_ptr<TClock> clock = FClockParticipant ? ClockPtr() : nullptr;
  if (clock) clock->Reserve();
  try {
    // The clock is captured by value because the object may already be deleted when ThreadProc
    // returns; nothing after that call may use this.
    FThread = std::thread([this, clock] {
      if (clock) clock->Attach(true);
      ThreadProc(this);
      if (clock) clock->Detach();
    });
  } catch (const std::system_error& e) {
    if (clock) {
      // No thread will come to use the reservation, so the caller attaches and detaches instead.
      // FStarted stays false, and Resume can be tried again.
      clock->Attach(true);
      clock->Detach();
    }
    throw EThread(e.what());
  }
  FStarted.store(true);
}

void TThread::WaitFor() {
  std::unique_lock<std::mutex> lk(FLock);
  if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id()) {
    // Taking the handle out leaves FThread not joinable, so the destructor will not join again,
    // and ThreadId gives the empty id from here on.
    std::thread t = std::move(FThread);
    lk.unlock();
    t.join();
  }
}

std::exception_ptr TThread::FatalException() const {
  std::lock_guard<std::mutex> g(FLock);
  return FFatalException;
}

std::thread::id TThread::ThreadId() const {
  std::lock_guard<std::mutex> g(FLock);
  return FThread.get_id();
}

void TThread::ThreadProc(TThread* self) {
  // Wait until Resume has stored the std::thread handle, so the destructor sees it.
  { std::lock_guard<std::mutex> g(self->FLock); }
  try {
    self->Execute();
  } catch (...) {
    std::exception_ptr e = std::current_exception();
    {
      std::lock_guard<std::mutex> g(self->FLock);
      self->FFatalException = e;
    }
    std::function<void(std::exception_ptr)> hook;
    {
      std::lock_guard<std::mutex> g(gHookLock);
      // Copied so that the hook runs unlocked and may itself set another hook.
      hook = Hook();
    }
    if (hook) {
      try {
        hook(e);
      } catch (...) {
      }
    }
  }
  self->FFinished.store(true);
  if (self->FreeOnTerminate()) {
    try {
      delete self;
    } catch (...) {
      // A destructor that throws must not take the process down with it.
    }
  }
}

void SetCurrentThreadPriority(TThreadPriority priority) {
  // Indexed by the enum's order: tpIdle gives 19, tpNormal 0, tpTimeCritical -15.
  static const int kNice[] = {19, 10, 5, 0, -5, -10, -15};
  pid_t tid = static_cast<pid_t>(::syscall(SYS_gettid));
  // Raising priority needs privileges; a refusal leaves the thread as it was.
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), kNice[static_cast<int>(priority)]);
}

}  // namespace lvx
