/*
 * Checks the life of a TThread: created suspended, started by Resume, then either waited for and
 * destroyed by its owner or left to delete itself. TCounting reports through atomics that live
 * outside the object, so a test can still read them after the thread object is gone.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "platform/core/thread.h"

using namespace lvx;

namespace {
struct TCounting : TThread {
  // Both pointers are borrowed and must outlive the thread. runs must not be null, while destroyed
  // may be.
  std::atomic<int>* runs;
  std::atomic<bool>* destroyed;
  bool throwIt = false;
  TCounting(std::atomic<int>* r, std::atomic<bool>* d) : runs(r), destroyed(d) {}
  ~TCounting() override {
    // Set at the start of destruction, before the base class is taken down.
    if (destroyed) destroyed->store(true);
  }
  void Execute() override {
    // Counted before the throw, so a failing run is counted as well.
    runs->fetch_add(1);
    if (throwIt) throw std::runtime_error("boom");
  }
};

template <typename Pred>
bool WaitFor(Pred p) {
  // Gives up after 5000 naps of at least 1 ms each; the last call of p decides the result.
  for (int i = 0; i < 5000 && !p(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return p();
}
}  // namespace

TEST(Thread, SuspendedUntilResumedAndResumeTwiceRunsOnce) {
  std::atomic<int> runs{0};
  TCounting t(&runs, nullptr);
  // Gives a thread that wrongly started by itself the time to show up in the count.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(runs.load(), 0);
  EXPECT_FALSE(t.Started());
  t.Resume();
  t.Resume();
  t.WaitFor();
  EXPECT_EQ(runs.load(), 1);
  EXPECT_TRUE(t.Finished());
}

TEST(Thread, NeverStartedThreadIsDestroyedWithoutRunning) {
  std::atomic<int> runs{0};
  { TCounting t(&runs, nullptr); }
  EXPECT_EQ(runs.load(), 0);
}

TEST(Thread, FreeOnTerminateDeletesItselfOnItsThread) {
  std::atomic<int> runs{0};
  std::atomic<bool> destroyed{false};
  auto* t = new TCounting(&runs, &destroyed);
  t->SetFreeOnTerminate(true);
  t->Resume();
  // Once resumed, t may be deleted at any moment, so only the outside flag is watched and t is not
  // used again.
  EXPECT_TRUE(WaitFor([&] { return destroyed.load(); }));
  EXPECT_EQ(runs.load(), 1);
}

TEST(Thread, ExceptionInExecuteEndsThreadCleanly) {
  std::atomic<int> runs{0};
  std::atomic<bool> destroyed{false};
  std::atomic<int> hooked{0};
  TThread::SetUnhandledExceptionHook([&](std::exception_ptr) { hooked.fetch_add(1); });
  {
    TCounting t(&runs, nullptr);
    t.throwIt = true;
    t.Resume();
    // The exception is read only after the wait, when Execute is sure to have ended.
    t.WaitFor();
    ASSERT_TRUE(t.FatalException());
    EXPECT_THROW(std::rethrow_exception(t.FatalException()), std::runtime_error);
  }
  auto* f = new TCounting(&runs, &destroyed);
  f->throwIt = true;
  f->SetFreeOnTerminate(true);
  f->Resume();
  EXPECT_TRUE(WaitFor([&] { return destroyed.load(); }));
  // One call for each failed thread. Nothing waits between the destruction and this check, so the
  // hook has to run before the object deletes itself.
  EXPECT_EQ(hooked.load(), 2);
  // The hook refers to the local counter and must be gone before the test returns.
  TThread::SetUnhandledExceptionHook(nullptr);
}
