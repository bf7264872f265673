// A program that opens the display ahead of its first use (PrepareDisplay),
// for the X11 desktop tests, which run it with DISPLAY naming their server:
//   chosen-against  then chooses the headless display: the choice must still
//                   be open, and the connections opened ahead closed;
//   ahead / plain   with / without opening ahead, shows a window with a
//                   green picture at (300, 600) for a second;
//   exit-at-once    returns from main (status 9) while the opening may still
//                   run: the process must end cleanly all the same.
// Prints "descriptors <n>": how many more descriptors the process holds than
// before (with the window shown, or once the display is chosen). Exit status
// 0, else where it failed.

#include <dirent.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/window/window_p.h"

using namespace lvx;

namespace {

int Descriptors() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') ++n;
    closedir(d);
  }
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  const char* mode = argc > 1 ? argv[1] : "";
  const int before = Descriptors();
  if (std::strcmp(mode, "plain") != 0) PrepareDisplay();
  if (std::strcmp(mode, "exit-at-once") == 0) return 9;
  if (std::strcmp(mode, "chosen-against") == 0) {
    if (!SelectDisplay(TDisplayKind::Headless)) return 3;
    if (ActiveDisplay() != TDisplayKind::Headless) return 4;
    std::printf("descriptors %d\n", Descriptors() - before);
    return 0;
  }
  TWndClass wc;
  wc.className = "lvx-display-ahead-probe";
  wc.wndProc = DefWindowProc;
  RegisterClass(wc);
  HWND h = CreateWindowEx(WS_EX_LAYERED | WS_EX_TOOLWINDOW, wc.className, u"ahead", WS_POPUP, 300, 600, 64, 48);
  if (!h) return 5;
  std::vector<uint8_t> green(64 * 48 * 4);
  for (size_t i = 0; i < green.size(); i += 4) {
    green[i] = 0x60;
    green[i + 1] = 0xA0;
    green[i + 2] = 0x20;
    green[i + 3] = 0xFF;
  }
  TLayeredSource src{green.data(), 64 * 4, 64, 48};
  if (!UpdateLayeredWindow(h, nullptr, nullptr, src, 255)) return 6;
  ShowWindow(h, SW_SHOWNOACTIVATE);
  std::printf("descriptors %d\n", Descriptors() - before);
  std::fflush(stdout);
  SetTimer(h, 1, 1000);
  TMsg m;
  while (GetMessage(m) > 0) {
    if (m.message == WM_TIMER) break;
    DispatchMessage(m);
  }
  DestroyWindow(h);
  return 0;
}
