// Opening addresses with the desktop's default handler.

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <thread>

#include "platform/window/backend_p.h"
#include "platform/window/window_p.h"

extern char** environ;

namespace lvx {

bool ShellOpen(const std::string& urlOrMailto) {
  bool hooked = false;
  if (RunHeadlessShellHook(urlOrMailto, hooked)) return hooked;
  // xdg-open would take a leading dash as an option, and a NUL would cut the
  // argument short: neither is an address.
  if (urlOrMailto.empty() || urlOrMailto[0] == '-' || urlOrMailto.find('\0') != std::string::npos) return false;

  posix_spawnattr_t attr;
  if (posix_spawnattr_init(&attr) != 0) return false;
  // The child starts with no signals blocked and default dispositions,
  // whatever this thread has.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::string program = "xdg-open";
  std::string argument = urlOrMailto;
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "xdg-open", nullptr, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return false;
  // The caller does not wait; a detached thread reaps the child so that no
  // zombie is left behind.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

}  // namespace lvx
