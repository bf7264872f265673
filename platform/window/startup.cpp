// Start-up notification state: claimed once on the host's thread, read by
// the threads that own windows.

#include "platform/window/startup.h"

#include <cstdlib>
#include <mutex>

#include "platform/window/startup_p.h"

namespace lvx {

namespace {

// One mutex guards every field. The three flags only go from false to true, while id and token
// keep their text, so handing one out once does not hide it from StartupId or ActivationToken.
struct TStartupState {
  std::mutex lock;
  bool claimed = false;
  bool completed = false;
  std::string id;
  bool tokenUsed = false;
  std::string token;  // XDG_ACTIVATION_TOKEN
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
  // The text is copied before unsetenv, which may invalidate the pointer getenv returned.
  if (const char* id = std::getenv("DESKTOP_STARTUP_ID")) s.id = id;
  unsetenv("DESKTOP_STARTUP_ID");
  if (const char* token = std::getenv("XDG_ACTIVATION_TOKEN")) s.token = token;
  unsetenv("XDG_ACTIVATION_TOKEN");
}

std::string ActivationToken() {
  // Claiming comes before the guard: ClaimStartupId locks the same non-recursive mutex, so calling
  // it with the lock held would deadlock.
  ClaimStartupId();
  TStartupState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  return s.token;
}

std::string TakeActivationToken() {
  TStartupState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  // An empty token leaves tokenUsed alone, so a call made before the claim does not spend it.
  if (s.tokenUsed || s.token.empty()) return std::string();
  s.tokenUsed = true;
  return s.token;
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
