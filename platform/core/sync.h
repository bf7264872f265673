#pragma once
// A re-entrant critical section (the same thread may enter it again) and its guard.

#include <mutex>

namespace lvx {

class TCriticalSection {
 public:
  void Enter() { FMutex.lock(); }
  void Leave() { FMutex.unlock(); }
  bool TryEnter() { return FMutex.try_lock(); }
  // BasicLockable, so std::lock_guard and std::unique_lock work too.
  void lock() { FMutex.lock(); }
  void unlock() { FMutex.unlock(); }

 private:
  std::recursive_mutex FMutex;
};

// Holds a critical section for its scope; released on every exit, exceptions included.
class TLock {
 public:
  explicit TLock(TCriticalSection& cs) : FCS(cs) { FCS.Enter(); }
  ~TLock() { FCS.Leave(); }
  TLock(const TLock&) = delete;
  TLock& operator=(const TLock&) = delete;

 private:
  TCriticalSection& FCS;
};

}  // namespace lvx
