// The lvx program itself: its exit codes and its one-line errors.

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "tests/tools/tool_fixtures.h"

using namespace lvx::test;

namespace {

class CliTest : public ToolTest {
 protected:
  // Runs lvx with args (shell words) and returns its exit code; standard
  // output and error land in FOut and FErr.
  int Lvx(const std::string& args) {
    const std::string out = FDir.File("stdout"), err = FDir.File("stderr");
    const std::string command =
        std::string("LVX_DISPLAY=headless ") + LVX_BINARY + " " + args + " >" + out + " 2>" + err;
    const int status = std::system(command.c_str());
    const TBytes o = ReadBytes(out), e = ReadBytes(err);
    FOut.assign(o.begin(), o.end());
    FErr.assign(e.begin(), e.end());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string FOut, FErr;
};

}  // namespace

TEST_F(CliTest, ExitCodesAndOneLineErrors) {
  const std::string good = FDir.Write("icons.dat", IconSetFile());
  TBytes broken = IconSetFile();
  broken.resize(broken.size() - 3);
  const std::string bad = FDir.Write("cut.dat", broken);
  // The third picture's length field: after the tag and two entries of length field and bytes.
  auto lengthAt = [&](size_t at) {
    int64_t v = 0;
    std::memcpy(&v, broken.data() + at, 8);
    return static_cast<size_t>(v);
  };
  const size_t second = 8 + 8 + lengthAt(8);
  const size_t third = second + 8 + lengthAt(second);
  struct TCase {
    std::string Args;
    int Code;
    std::string ErrSays;
  };
  const TCase cases[] = {
      {"info " + good, 0, ""},
      {"validate " + bad, 1, bad + ": offset " + std::to_string(third) + ": "},
      {"", 2, "lvx: "},
      {"info", 2, "FILE is required"},
      {"render " + good + " --duration x -o y.png", 2, "--duration"},
      {"info " + FDir.File("missing.dat"), 3, "missing.dat: cannot open"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Args);
    EXPECT_EQ(Lvx(c.Args), c.Code);
    if (c.Code == 0) {
      EXPECT_EQ(FErr, "");
    } else {
      EXPECT_EQ(std::count(FErr.begin(), FErr.end(), '\n'), 1) << FErr;
      EXPECT_NE(FErr.find(c.ErrSays), std::string::npos) << FErr;
    }
  }
  EXPECT_EQ(Lvx("--help"), 0);
  EXPECT_NE(FOut.find("3  a file could not be read or written"), std::string::npos) << FOut;
}
