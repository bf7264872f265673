// The lvx program itself: its exit codes and its one-line errors.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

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

namespace {

// Peak resident memory of lvx run with args, standard output thrown away,
// in KiB: measured for the child alone (wait4), so this test's own memory
// does not count.
long PeakKib(const std::vector<std::string>& args) {
  // Everything the child needs is made before the fork: it only redirects and execs.
  std::vector<char*> argv{const_cast<char*>(LVX_BINARY)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::string display = "LVX_DISPLAY=headless";
  char* envp[] = {display.data(), nullptr};
  FILE* null = std::fopen("/dev/null", "w");
  if (!null) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(::fileno(null), STDOUT_FILENO);
    ::dup2(::fileno(null), STDERR_FILENO);
    ::execve(LVX_BINARY, argv.data(), envp);
    ::_exit(127);
  }
  std::fclose(null);
  int status = 0;
  struct rusage usage {};
  if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) return -1;
  if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) return -1;  // 1: the file has problems, as meant
  return usage.ru_maxrss;
}

void Append32(TBytes& b, int32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
}

}  // namespace

// info and validate keep only what they print: a file of many small entries
// (the worst case for a report) needs at most a few times its size beyond what
// the program needs for a small file.
TEST_F(CliTest, ReportsNeedAFewTimesTheirInputNotATreeOfIt) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer keeps freed memory in quarantine: peak sizes mean nothing here";
#endif
  constexpr size_t kEntries = 100000;
  // An icon set of tiny pictures that do not decode.
  const TBytes set = IconSetFile();
  TBytes icons(set.begin(), set.begin() + 8);
  for (size_t i = 0; i < kEntries; ++i) {
    Append32(icons, 8);
    Append32(icons, 0);
    Append32(icons, static_cast<int32_t>(i));
    Append32(icons, 0);
  }
  // A full splash file with an extra animation section of empty animations.
  TBytes full = TarvoLikeSplash();
  full.resize(full.size() - 11);  // its end tag
  const std::string animTag = "LVXAnimData";
  full.insert(full.end(), animTag.begin(), animTag.end());
  Append32(full, static_cast<int32_t>(4 + 4 * kEntries));
  Append32(full, static_cast<int32_t>(kEntries));
  for (size_t i = 0; i < kEntries; ++i) Append32(full, 0);
  const std::string endTag = "LVX_EndData";
  full.insert(full.end(), endTag.begin(), endTag.end());

  const std::string small = FDir.Write("small.dat", IconSetFile());
  const long base = PeakKib({"info", "--json", small});
  ASSERT_GT(base, 0);
  for (const auto& [name, bytes] : {std::pair<std::string, const TBytes&>{"icons.dat", icons}, {"full.dat", full}}) {
    const std::string file = FDir.Write(name, bytes);
    const long limit = base + static_cast<long>(8 * bytes.size() / 1024);
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"info", "--json", file}, {"info", file}, {"validate", file}, {"validate", "--json", file}}) {
      const long peak = PeakKib(args);
      SCOPED_TRACE(args[0] + " " + args[1]);
      EXPECT_GT(peak, 0);
      EXPECT_LE(peak, limit) << "input " << bytes.size() / 1024 << " KiB, small file " << base << " KiB";
    }
  }
}
