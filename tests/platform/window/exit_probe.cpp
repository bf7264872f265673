// A program whose main returns while another thread is inside GetMessage,
// with a window, a timer and pictures being pushed: the process must end
// with main's exit status, whatever the exit handlers tear down meanwhile.
// Run by the window tests on the display LVX_DISPLAY names.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "platform/window/window_p.h"

using namespace lvx;

int main() {
  static std::atomic<int> ticks{0};
  std::thread([] {
    TWndClass wc;
    wc.className = "lvx-exit-probe";
    wc.wndProc = DefWindowProc;
    RegisterClass(wc);
    HWND h = CreateWindowEx(WS_EX_LAYERED | WS_EX_TOOLWINDOW, wc.className, u"exit probe", WS_POPUP, 10, 10, 64, 48);
    if (!h) {
      std::fprintf(stderr, "exit probe: no window: %s\n", DisplayError().c_str());
      std::_Exit(2);
    }
    std::vector<uint8_t> frame(64 * 48 * 4, 0x80);
    TLayeredSource src{frame.data(), 64 * 4, 64, 48};
    SetTimer(h, 1, 10);
    ShowWindow(h, SW_SHOWNOACTIVATE);
    TMsg m;
    while (GetMessage(m) > 0) {
      if (m.message == WM_TIMER) {
        UpdateLayeredWindow(h, nullptr, nullptr, src, static_cast<uint8_t>(ticks.load() * 16));
        ticks.fetch_add(1);
      }
      DispatchMessage(m);
    }
  }).detach();
  while (ticks.load() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return 7;  // the exit handlers run while the thread waits for its next tick
}
