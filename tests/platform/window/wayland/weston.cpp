/*
 * Runs a private compositor as a child process and turns its output into pixel arrays that tests
 * can compare. Start makes the temporary folder, launches weston there and polls twice: for the
 * socket, then for the background in a screenshot. Screenshot therefore doubles as the readiness
 * check, running a second child and passing its PNG to ReadScreenshot. FPid is above zero only
 * while a child is still to be reaped, and FError keeps the latest failure.
 */
#include "tests/platform/window/wayland/weston.h"

#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <thread>

#include "platform/graphics/image.h"

namespace lvx::wltest {

namespace {

// Runs argv in dir with stdout and stderr going to log; the child's pid, or
// -1. The child is killed when the thread that started it (the main thread
// here) ends, so also when the test program dies.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& dir, const std::string& log) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The child leaves through _exit so that it doesn't run the test program's exit handlers or
  // flush its inherited buffers.
  if (chdir(dir.c_str()) != 0) _exit(126);
  // Append mode keeps the output of earlier runs, which matters for the repeated screenshooter
  // calls.
  if (std::freopen(log.c_str(), "a", stdout)) dup2(1, 2);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  _exit(127);
}

}  // namespace

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool SkipRequested() {
  const char* v = std::getenv("LVX_SKIP_WAYLAND_TESTS");
  return v && std::strcmp(v, "1") == 0;
}

TWeston::~TWeston() {
  // The compositor must be gone before its folder is removed, as its socket and log are in there.
  Kill();
  if (!FDir.empty()) std::system(("rm -rf '" + FDir + "'").c_str());
}

bool TWeston::Start(int scale) {
  char dir[] = "/tmp/lvx-weston-XXXXXX";
  if (!mkdtemp(dir)) {
    FError = "cannot make a runtime folder";
    return false;
  }
  FDir = dir;
  chmod(dir, 0700);
  {
    // A plain background and no panel, so that every pixel a window does not
    // cover is known; no start-up fade.
    std::ofstream ini(FDir + "/weston.ini");
    ini << "[core]\nidle-time=0\n[shell]\nbackground-color=0xff204080\npanel-position=none\n"
           "startup-animation=none\nanimation=none\nclose-animation=none\nfocus-animation=none\n";
  }
  // Set before the fork, so that weston inherits it and puts its socket in this folder.
  setenv("XDG_RUNTIME_DIR", FDir.c_str(), 1);
  // Scale must divide both sizes evenly: at 2, 640x512 units give the 1280x1024 pixels that
  // ReadScreenshot insists on.
  FPid = Spawn({"weston", "--backend=headless-backend.so", "--use-pixman", "--socket=lvx-test",
                "--width=" + std::to_string(kWidth / scale), "--height=" + std::to_string(kHeight / scale),
                "--scale=" + std::to_string(scale), "--debug", "--idle-time=0", "--config=" + FDir + "/weston.ini"},
               FDir, FDir + "/weston.log");
  if (FPid < 0) {
    FError = "cannot start weston";
    return false;
  }
  // The socket appears once the compositor listens; the shell (which draws
  // the background) follows shortly after.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  struct stat st;
  while (stat((FDir + "/lvx-test").c_str(), &st) != 0) {
    int status;
    if (waitpid(FPid, &status, WNOHANG) == FPid) {
      // The child is already reaped, so Kill must not signal a number the system may reuse.
      FPid = -1;
      FError = "weston ended at start: " + ReadAll(FDir + "/weston.log");
      return false;
    }
    if (std::chrono::steady_clock::now() > end) {
      FError = "weston did not start: " + ReadAll(FDir + "/weston.log");
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Needed before the first Screenshot, whose child finds the compositor through the inherited
  // environment.
  setenv("WAYLAND_DISPLAY", "lvx-test", 1);
  setenv("LVX_DISPLAY", "wayland", 1);
  // Wait until the background shows.
  while (std::chrono::steady_clock::now() < end) {
    std::vector<uint32_t> shot = Screenshot();
    // The index 1280 * 1024 / 2 = 655360 is row 512, column 0: the left edge halfway down.
    if (!shot.empty() && shot[shot.size() / 2] == kBackground) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The old FError, read before the assignment, adds why the last screenshot failed, if one did.
  FError = "weston shows no background: " + FError + ReadAll(FDir + "/weston.log");
  return false;
}

void TWeston::Kill() {
  // A pid of -1 would make kill signal every process it may reach.
  if (FPid <= 0) return;
  kill(FPid, SIGKILL);
  waitpid(FPid, nullptr, 0);
  FPid = -1;
}

std::vector<uint32_t> TWeston::Screenshot() {
  const std::string shots = FDir + "/shots";
  // With the old shots gone, a PNG found below can only come from this run.
  std::system(("rm -rf '" + shots + "'").c_str());
  mkdir(shots.c_str(), 0700);
  pid_t pid = Spawn({"weston-screenshooter"}, shots, FDir + "/screenshooter.log");
  int status = 0;
  // Spawn's exit codes 126 and 127 also end up here, so a missing program counts as a failed shot.
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    FError = "weston-screenshooter failed: " + ReadAll(FDir + "/screenshooter.log");
    return {};
  }
  std::string file;
  if (DIR* d = opendir(shots.c_str())) {
    while (dirent* e = readdir(d))
      if (std::strstr(e->d_name, ".png")) file = shots + "/" + e->d_name;
    closedir(d);
  }
  if (file.empty()) {
    FError = "no screenshot in " + shots;
    return {};
  }
  return ReadScreenshot(file, kWidth, kHeight, FError);
}

std::vector<uint32_t> ReadScreenshot(const std::string& file, int width, int height, std::string& error) {
  std::unique_ptr<TGPBitmap> png = TGPBitmap::FromFile(file);
  if (!png || int(png->GetWidth()) != width || int(png->GetHeight()) != height) {
    error = "no screenshot of the output in " + file;
    return {};
  }
  std::vector<uint32_t> out(size_t(width) * size_t(height));
  TBitmapData data;
  if (png->LockBits(TGPRect{0, 0, width, height}, ImageLockModeRead, PixelFormat32bppARGB, data) != TStatus::Ok) {
    error = "the screenshot cannot be read";
    return {};
  }
  for (int y = 0; y < height; ++y) {
    // Stride is in bytes and may include padding, so each row is found from Scan0 rather than by
    // counting pixels.
    const auto* row = reinterpret_cast<const uint32_t*>(data.Scan0 + ptrdiff_t(y) * data.Stride);
    // Dropping alpha turns 0xFF204080 into 0x204080, which can be compared with kBackground
    // directly.
    for (int x = 0; x < width; ++x) out[size_t(y) * size_t(width) + size_t(x)] = row[x] & 0xFFFFFF;
  }
  png->UnlockBits(data);
  return out;
}

}  // namespace lvx::wltest
