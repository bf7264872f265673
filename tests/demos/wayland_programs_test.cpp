// The five demos and the first example host on a private weston, chosen by
// the window system itself from WAYLAND_DISPLAY (no LVX_DISPLAY, no X
// display): each shows its splash through the Wayland backend and ends
// cleanly. Fails when weston cannot start, unless LVX_SKIP_WAYLAND_TESTS=1.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "tests/platform/window/wayland/weston.h"

namespace lvx::test {
namespace {

using wltest::TWeston;

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

class WaylandProgramsTest : public ::testing::TestWithParam<const char*> {
 protected:
  static void SetUpTestSuite() {
    if (wltest::SkipRequested()) return;
    FServer = new TWeston;
    if (!FServer->Start()) return;
    // The programs choose the display themselves.
    unsetenv("LVX_DISPLAY");
    unsetenv("DISPLAY");
  }
  static void TearDownTestSuite() {
    delete FServer;
    FServer = nullptr;
  }
  static TWeston* FServer;
};
TWeston* WaylandProgramsTest::FServer = nullptr;

TEST_P(WaylandProgramsTest, ShowsItsSplashAndEndsCleanly) {
  if (wltest::SkipRequested()) GTEST_SKIP() << "LVX_SKIP_WAYLAND_TESTS=1";
  ASSERT_TRUE(FServer && FServer->Running()) << (FServer ? FServer->Error() : "");
  const std::string name = GetParam();
  const bool demo = name.rfind("LVXDemo", 0) == 0;
  const std::filesystem::path program =
      demo ? std::filesystem::path(LVX_DEMO_ROOT) / name / name : std::filesystem::path(LVX_EXAMPLES_DIR) / name;
  ASSERT_TRUE(std::filesystem::exists(program)) << program;
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / ("lvx-wl-" + name);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::filesystem::path trace = dir / "pushes", log = dir / "log";
  const std::string line = "cd '" + dir.string() + "' && LVX_TRACE_PUSH='" + trace.string() + "' '" + program.string() +
                           "'" + (demo ? " --quit-after-startup" : "") + " > '" + log.string() + "' 2>&1";
  const int status = std::system(line.c_str());
  ASSERT_TRUE(WIFEXITED(status)) << ReadAll(log);
  EXPECT_EQ(WEXITSTATUS(status), 0) << ReadAll(log);
  // The splash's frames went to the compositor; nothing was recorded (that
  // is the headless display's), and nothing complained.
  const std::string pushes = ReadAll(trace);
  EXPECT_GE(std::count(pushes.begin(), pushes.end(), '\n'), 10) << ReadAll(log);
  EXPECT_EQ(ReadAll(log).find("Lumivex:"), std::string::npos) << ReadAll(log);
  std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Programs, WaylandProgramsTest,
                         ::testing::Values("LVXDemoFull", "LVXDemoMagic", "LVXDemoMarlo", "LVXDemoPool", "LVXDemoTarvo",
                                           "first_splash"));

}  // namespace
}  // namespace lvx::test
