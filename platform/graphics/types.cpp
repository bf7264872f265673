#include "platform/graphics/types.h"

#include <mutex>
#include <system_error>
#include <thread>

namespace lvx {

void ReleaseSharedGraphicsCaches();  // drawing.cpp
void EnsureTextState();              // drawing.cpp
void WarmUpText();                   // drawing.cpp

TColorMatrix TColorMatrix::Identity() {
  TColorMatrix m{};
  for (int i = 0; i < 5; ++i) m.m[i][i] = 1.0f;
  return m;
}

namespace {
std::mutex gStartupMutex;
int gStartupCount = 0;
bool gWarmUpStarted = false;

// The text engine's warm-up: fontconfig reads its configuration and caches
// (tens of milliseconds on a cold start) while the host sets up its first
// splash, instead of when that splash draws its first text. Joined by the
// first splash before its first text (AwaitWarmUp), else when the last guard
// goes, and at the latest when the program's statics are destroyed.
struct TWarmUp {
  std::thread thread;
  void Join() {
    if (thread.joinable()) thread.join();
  }
  ~TWarmUp() { Join(); }
};

TWarmUp& WarmUp() {
  // Made after the text state, so destroyed (and joined) before it.
  EnsureTextState();
  static TWarmUp warmUp;
  return warmUp;
}
}  // namespace

TGraphicsStartup::TGraphicsStartup() {
  std::lock_guard lock(gStartupMutex);
  ++gStartupCount;
}

void TGraphicsStartup::BeginWarmUp() {
  std::lock_guard lock(gStartupMutex);
  // Once per program, and only inside a guard: later splashes find fontconfig
  // ready, and the last guard's going joins the thread.
  if (gStartupCount == 0 || gWarmUpStarted) return;
  gWarmUpStarted = true;
  try {
    WarmUp().thread = std::thread(WarmUpText);
  } catch (const std::system_error&) {
    // No thread to spare: the first text loads fontconfig itself.
  }
}

void TGraphicsStartup::AwaitWarmUp() {
  std::lock_guard lock(gStartupMutex);
  if (gWarmUpStarted) WarmUp().Join();
}

TGraphicsStartup::~TGraphicsStartup() {
  std::lock_guard lock(gStartupMutex);
  if (--gStartupCount == 0) {
    // Only a program that began the warm-up has its thread (and the text
    // state it made) to wait for.
    if (gWarmUpStarted) WarmUp().Join();
    ReleaseSharedGraphicsCaches();
  }
}

bool TGraphicsStartup::IsStarted() {
  std::lock_guard lock(gStartupMutex);
  return gStartupCount > 0;
}

}  // namespace lvx
