/*
 * Starts a private compositor in a temporary folder and drives it through command-line helpers.
 * Start forks sway, polls the folder for its two sockets, points this process's environment at the
 * Wayland one and waits until a screenshot shows the background. Every helper goes through Spawn,
 * which sends its output to one shared file, and Finish, which reaps it and turns a failure into
 * the error text. Start has to succeed before the other calls, since they use the folder, the
 * command socket and the environment it sets.
 */
#include "tests/platform/window/wayland/sway.h"

#include <dirent.h>
#include <grp.h>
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

#include "tests/platform/window/wayland/weston.h"

namespace lvx::wltest {

namespace {

constexpr uid_t kNobody = 65534;

// The first entry of dir whose name starts with prefix and ends with suffix.
std::string Find(const std::string& dir, const char* prefix, const char* suffix) {
  std::string found;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      // The size is tested first because the subtraction would wrap for a name shorter than the
      // suffix. An empty suffix matches every name, so the .lock file beside a Wayland socket has
      // to be ruled out separately.
      if (name.rfind(prefix, 0) == 0 && name.size() >= std::strlen(suffix) &&
          name.compare(name.size() - std::strlen(suffix), std::string::npos, suffix) == 0 &&
          name.find(".lock") == std::string::npos)
        found = dir + "/" + name;
    }
    closedir(d);
  }
  return found;
}

}  // namespace

TSway::~TSway() {
  // A pid of -1 must not reach kill, where it means every process this one may signal. Reaping
  // sway before the folder goes keeps it from writing there during the removal.
  if (FPid > 0) {
    kill(FPid, SIGKILL);
    waitpid(FPid, nullptr, 0);
  }
  if (!FDir.empty()) std::system(("rm -rf '" + FDir + "'").c_str());
}

bool TSway::Start() {
  char dir[] = "/tmp/lvx-sway-XXXXXX";
  if (!mkdtemp(dir)) {
    FError = "cannot make a runtime folder";
    return false;
  }
  FDir = dir;
  const bool root = geteuid() == 0;
  {
    // A plain background, no borders: every pixel a window does not cover is known.
    std::ofstream cfg(FDir + "/config");
    cfg << "output HEADLESS-1 resolution " << kWidth << "x" << kHeight << " bg #336699 solid_color\n"
        << "default_border none\ndefault_floating_border none\nfocus_follows_mouse no\n"
        // Windows of this app id get no focus when they show; a valid
        // activation request gives it to them.
        << "no_focus [app_id=\"lvx-no-focus\"]\nfocus_on_window_activation focus\n"
        // Quick key repeat, so that a held key repeats within a short test.
        << "input type:keyboard {\n  repeat_delay 100\n  repeat_rate 50\n}\n";
  }
  // The file still belongs to root in a root run, so sway, running as nobody, needs the read
  // permission for others.
  chmod((FDir + "/config").c_str(), 0644);
  if (root && chown(dir, kNobody, kNobody) != 0) {
    FError = "cannot give the runtime folder to nobody";
    return false;
  }
  chmod(dir, 0700);
  const std::string log = FDir + "/sway.log";
  FPid = fork();
  if (FPid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (std::freopen("/dev/null", "w", stdout)) {
    }
    // The user id goes last: once it is dropped, the process may no longer change its groups.
    if (root && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(126);
    if (chdir(FDir.c_str()) != 0) _exit(126);
    if (std::freopen(log.c_str(), "a", stderr)) {
    }
    const std::string runtime = "XDG_RUNTIME_DIR=" + FDir, home = "HOME=" + FDir;
    // This is sway's whole environment; nothing is inherited, so a display or session of the
    // caller's cannot leak in.
    const char* env[] = {
        runtime.c_str(),      home.c_str(), "WLR_BACKENDS=headless", "WLR_RENDERER=pixman", "WLR_LIBINPUT_NO_DEVICES=1",
        "PATH=/usr/bin:/bin", nullptr};
    const std::string config = FDir + "/config";
    execle("/usr/bin/sway", "sway", "-c", config.c_str(), static_cast<char*>(nullptr), env);
    // Reached only when sway could not be executed; the polling loop below then reports that it
    // ended at start.
    _exit(127);
  }
  if (FPid < 0) {
    FError = "cannot start sway";
    return false;
  }
  // One deadline covers both waits: the sockets and then the first drawn background share the ten
  // seconds.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (FSocket.empty() || FIpc.empty()) {
    FSocket = Find(FDir, "wayland-", "");
    FIpc = Find(FDir, "sway-ipc.", ".sock");
    int status;
    if (waitpid(FPid, &status, WNOHANG) == FPid) {
      // The process is already reaped, so the destructor must not signal this pid, and Running()
      // turns false.
      FPid = -1;
      FError = "sway ended at start: " + ReadAll(log);
      return false;
    }
    if (std::chrono::steady_clock::now() > end) {
      FError = "sway did not start: " + ReadAll(log);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // An absolute path is used as it stands, so this process needs no matching XDG_RUNTIME_DIR. It
  // is set before the first screenshot because grim inherits it.
  setenv("WAYLAND_DISPLAY", FSocket.c_str(), 1);
  setenv("LVX_DISPLAY", "wayland", 1);
  while (std::chrono::steady_clock::now() < end) {
    std::vector<uint32_t> shot = Screenshot();
    // The sockets exist before anything is drawn, hence the pixel test. Index 1280 * 1024 / 2 =
    // 655360 is the first pixel of row 512.
    if (!shot.empty() && shot[shot.size() / 2] == kBackground) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  FError = "sway shows no background: " + FError + ReadAll(log);
  return false;
}

pid_t TSway::Spawn(const std::vector<std::string>& argv) {
  const std::string outFile = FDir + "/run.out";
  pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Each start truncates the same file, so a helper's output has to be read before the next one
    // begins. Errors go there too, for Finish to quote.
    if (std::freopen(outFile.c_str(), "w", stdout)) dup2(1, 2);
    setenv("SWAYSOCK", FIpc.c_str(), 1);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}

bool TSway::Finish(pid_t pid) {
  int status = 0;
  // After a failed fork pid is -1, and waitpid would then take any child, sway included. A helper
  // ended by a signal counts as failed but is still reaped.
  const bool ok = pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!ok) FError = "a helper failed: " + ReadAll(FDir + "/run.out");
  return ok;
}

bool TSway::Run(const std::vector<std::string>& argv, std::string* out) {
  const bool ok = Finish(Spawn(argv));
  if (out) *out = ReadAll(FDir + "/run.out");
  return ok;
}

std::string TSway::Command(const std::string& command) {
  std::string out;
  return Run({"swaymsg", command}, &out) ? out : std::string();
}

pid_t TSway::StartTyping(const std::vector<std::string>& wtypeArgs) {
  std::vector<std::string> argv{"wtype"};
  argv.insert(argv.end(), wtypeArgs.begin(), wtypeArgs.end());
  return Spawn(argv);
}

std::vector<uint32_t> TSway::Screenshot(bool withPointer) {
  const std::string file = FDir + "/shot.png";
  // Without this, a picture left from an earlier call could pass for the new one.
  std::remove(file.c_str());
  std::vector<std::string> argv{"grim"};
  if (withPointer) argv.push_back("-c");
  argv.push_back(file);
  if (!Run(argv, nullptr)) return {};
  return ReadScreenshot(file, kWidth, kHeight, FError);
}

std::vector<uint32_t> TSway::ScreenshotOf(const std::string& output, int width, int height) {
  const std::string file = FDir + "/shot.png";
  std::remove(file.c_str());
  // The -o option limits grim to the named output, so the caller gives that output's size instead
  // of kWidth and kHeight.
  if (!Run({"grim", "-o", output, file}, nullptr)) return {};
  return ReadScreenshot(file, width, height, FError);
}

}  // namespace lvx::wltest
