// The built programs find their data beside their executable, whatever the
// working directory, and only there.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/demos/demo_fixture.h"

namespace lvx::test {
namespace {

// Runs a program in a folder on the headless display, its output to log; its exit status.
int RunIn(const std::filesystem::path& folder, const std::filesystem::path& program, const std::filesystem::path& log) {
  const std::string line = "cd '" + folder.string() + "' && LVX_DISPLAY=headless '" + program.string() +
                           "' --no-record > '" + log.string() + "' 2>&1";
  const int status = std::system(line.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

TEST_F(DemoTest, ProgramsFindTheirDataBesideTheExecutable) {
  const std::filesystem::path built = std::filesystem::path(LVX_DEMO_ROOT) / "LVXDemoMarlo" / "LVXDemoMarlo";
  ASSERT_TRUE(std::filesystem::exists(built));
  // From an unrelated working directory the program runs and leaves it alone.
  const std::filesystem::path cwd = FTemp / "elsewhere";
  std::filesystem::create_directories(cwd);
  const std::filesystem::path log = FTemp / "run.log";
  EXPECT_EQ(RunIn(cwd, built, log), 0) << ReadAll(log);
  EXPECT_TRUE(std::filesystem::is_empty(cwd));

  // A copy beside no data fails, even when started in the folder that holds
  // the data: it looks beside itself.
  const std::filesystem::path lone = FTemp / "lone";
  std::filesystem::create_directories(lone);
  std::filesystem::copy_file(built, lone / "LVXDemoMarlo");
  EXPECT_NE(RunIn(built.parent_path(), lone / "LVXDemoMarlo", log), 0);
  EXPECT_NE(ReadAll(log).find((lone / "img" / "Splash.png").string()), std::string::npos) << ReadAll(log);
}

TEST_F(DemoTest, ExecutableFolderIgnoresTheWorkingDirectory) {
  const std::string before = demos::ExecutableFolder();
  const std::filesystem::path cwd = std::filesystem::current_path();
  std::filesystem::current_path(FTemp);
  EXPECT_EQ(demos::ExecutableFolder(), before);
  std::filesystem::current_path(cwd);
  EXPECT_EQ(before.back(), '/');
  EXPECT_TRUE(std::filesystem::exists(before));
}

}  // namespace
}  // namespace lvx::test
