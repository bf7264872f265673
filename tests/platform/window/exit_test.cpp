// A process whose main returns while another thread waits in its message
// loop ends cleanly, and a display asked for by name that cannot open is an
// error that names it, never a quiet run on another display.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace lvx::test {
namespace {

struct TRun {
  int status = -1;  // the exit status, or -1 when it did not exit normally
  std::string err;  // what it wrote to standard error
};

// Runs the exit probe with env added to the environment.
TRun RunProbe(const std::vector<std::string>& env) {
  TRun run;
  char errPath[] = "/tmp/lvx-exit-probe-XXXXXX";
  const int fd = mkstemp(errPath);
  if (fd < 0) return run;
  close(fd);
  // The given variables replace those of the same name.
  std::vector<std::string> vars = env;
  for (char** e = environ; *e; ++e) {
    const std::string var = *e;
    bool replaced = false;
    for (const auto& v : env) replaced = replaced || var.compare(0, v.find('=') + 1, v, 0, v.find('=') + 1) == 0;
    if (!replaced) vars.push_back(var);
  }
  std::vector<char*> envp;
  for (auto& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, errPath, O_WRONLY | O_TRUNC, 0);
  std::string path = LVX_EXIT_PROBE;
  char* argv[] = {path.data(), nullptr};
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc == 0) {
    int st = 0;
    waitpid(pid, &st, 0);
    run.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
  std::ifstream in(errPath);
  std::stringstream ss;
  ss << in.rdbuf();
  run.err = ss.str();
  unlink(errPath);
  return run;
}

TEST(ExitTest, MainReturnsWhileAThreadWaitsForMessages_Headless) {
  for (int i = 0; i < 5; ++i) {
    const TRun run = RunProbe({"LVX_DISPLAY=headless"});
    EXPECT_EQ(run.status, 7) << "run " << i << ": " << run.err;
    EXPECT_EQ(run.err, "");
  }
}

TEST(ExitTest, ForcedDisplayThatCannotOpenIsAnErrorNamingIt) {
  const TRun run = RunProbe({"LVX_DISPLAY=x11", "DISPLAY=:lvx-no-such-display"});
  EXPECT_EQ(run.status, 2) << "no window may be made on another display";
  EXPECT_NE(run.err.find("LVX_DISPLAY=x11"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(":lvx-no-such-display"), std::string::npos) << run.err;
}

TEST(ExitTest, UnknownDisplayNameIsAnError) {
  const TRun run = RunProbe({"LVX_DISPLAY=nonesuch"});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("LVX_DISPLAY=nonesuch"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace lvx::test
