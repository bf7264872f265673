// Start-up notification state: claimed once on the host's thread, read by
// the threads that own windows.

#include "platform/window/startup.h"

#include <cstdlib>
#include <mutex>

#include "platform/window/startup_p.h"

namespace lvx {

namespace {

struct TStartupState {
  std::mutex lock;
  bool claimed = false;
  bool completed = false;
  std::string id;
};

TStartupState& State() {
  static TStartupState state;
  return state;
}

}  // namespace

void ClaimStartupId() {
  TStartupState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  if (s.claimed) return;
  s.claimed = true;
  if (const char* id = std::getenv("DESKTOP_STARTUP_ID")) s.id = id;
  unsetenv("DESKTOP_STARTUP_ID");
}

std::string StartupId() {
  ClaimStartupId();
  TStartupState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  return s.id;
}

std::string PendingStartupId() {
  TStartupState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  return s.completed ? std::string() : s.id;
}

std::string TakeStartupIdToComplete() {
  TStartupState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  if (s.completed || s.id.empty()) return std::string();
  s.completed = true;
  return s.id;
}

}  // namespace lvx
