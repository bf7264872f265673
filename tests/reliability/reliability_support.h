#pragma once
// What the reliability tests share: counting the process's resources, a
// watchdog that ends a hung run with a message, waiting in real time, and a
// splash with every layer in use, built by our own writers.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/core/stream.h"
#include "splash/lumivex.h"

namespace lvx::reliability {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif

#if defined(__SANITIZE_THREAD__)
inline constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
inline constexpr bool kThreadSanitizer = true;
#else
inline constexpr bool kThreadSanitizer = false;
#endif
#else
inline constexpr bool kThreadSanitizer = false;
#endif

// Sanitized builds run several times slower and keep freed memory in
// quarantine, so cycle counts shrink and resident memory is not compared.
inline constexpr bool kSanitized = kAddressSanitizer || kThreadSanitizer;

// What the process holds, from /proc/self.
struct TResources {
  int Fds = 0;
  int Threads = 0;
  int64_t ResidentKiB = 0;
};

// Gives freed heap back to the system first, so that resident memory shows
// what is in use rather than what the allocator keeps cached, and waits for
// the text engine's warm-up thread.
TResources Measure();
std::string Describe(const TResources& r);
// The open descriptors and what each names, for failure messages.
std::string OpenFiles();

// Polls cond every millisecond of real time until it holds or timeout passes.
bool WaitUntil(const std::function<bool()>& cond, std::chrono::milliseconds timeout);

// Threads end a moment after they say goodbye: waits until the process has at
// most `count` threads. Returns whether it got there.
bool WaitForThreadCount(int count, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Ends the process with a message when it is not dismissed within the limit:
// a deadlock then fails the run instead of hanging it.
class TWatchdog {
 public:
  TWatchdog(std::chrono::seconds limit, std::string what);
  ~TWatchdog();
  TWatchdog(const TWatchdog&) = delete;
  TWatchdog& operator=(const TWatchdog&) = delete;

 private:
  std::mutex FLock;
  std::condition_variable FDone;
  bool FDismissed = false;
  std::thread FThread;
};

// Collects the exceptions that end library threads (TThread's hook) while it lives.
class TFatalLog {
 public:
  TFatalLog();
  ~TFatalLog();
  TFatalLog(const TFatalLog&) = delete;
  TFatalLog& operator=(const TFatalLog&) = delete;
  // One line per exception: its what(), or "a non-standard exception".
  std::string Text();

 private:
  std::mutex FLock;
  std::string FText;
};

// A picture of one colour.
std::unique_ptr<TGPBitmap> Picture(int32_t width, int32_t height, uint32_t argb);
// An icon-set stream of `count` pictures of growing width.
std::unique_ptr<TMemoryStream> IconSetStream(int count);
// An animation of `frames` pictures at (left, top).
std::unique_ptr<TAnimationFrames> Animation(int frames, int32_t left, int32_t top);

// A 240 x 120 splash with a visible four-section bar, two texts, three icons
// and an animation, as a full splash file written by SaveToStream.
std::unique_ptr<TMemoryStream> RichSplashFile();

// Records what a splash raised about its end.
struct TEndWatch {
  std::atomic<int> Destroyed{0};
  std::atomic<int> Frames{0};
  // Hooks onDestroySplash and onAfterDraw of s.
  void Attach(TLumivex* s);
  bool WaitDestroyed(std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
};

}  // namespace lvx::reliability
