// The push trace: with LVX_TRACE_PUSH=<file> set, every successful layered
// update appends "push <ns>" to that file (<ns>: CLOCK_MONOTONIC in
// nanoseconds as the update returns). The start-up benchmark reads the first
// line. It watches the pushes as the window system's push observer, so the
// push itself does not know about it.

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/window/backend_p.h"

namespace lvx {

namespace {

// The descriptor LVX_TRACE_PUSH names, opened once and kept open for the
// life of the process (pushes may come until its very end).
int TraceFd() {
  static const int fd = [] {
    const char* path = std::getenv("LVX_TRACE_PUSH");
    return path && *path ? open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600) : -1;
  }();
  return fd;
}

void TracePush(HWND) {
  const int fd = TraceFd();
  if (fd < 0) return;
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  char line[48];
  const int n = std::snprintf(line, sizeof line, "push %lld\n",
                              static_cast<long long>(t.tv_sec) * 1000000000LL + static_cast<long long>(t.tv_nsec));
  // One write of a short line with O_APPEND: lines of several threads never mix.
  [[maybe_unused]] ssize_t r = write(fd, line, static_cast<size_t>(n));
}

}  // namespace

TPushObserver PushTraceFromEnvironment() { return TraceFd() >= 0 ? &TracePush : nullptr; }

}  // namespace lvx
