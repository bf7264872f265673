#pragma once
// Shared by the window-system tests: a headless display on a manual test
// clock, a recording window procedure and a pump that handles what is queued.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/clock.h"
#include "platform/window/headless.h"
#include "platform/window/window_p.h"

namespace lvx::test {

struct TLogged {
  HWND hwnd;
  uint32_t message;
  uintptr_t wParam;
  intptr_t lParam;
  bool shiftDown;  // GetKeyState(VK_SHIFT) while the message was handled
  bool altDown;
};

// What the recording procedure saw, on the test's main thread.
inline std::vector<TLogged>& Log() {
  static std::vector<TLogged> log;
  return log;
}

// Set by a test to refuse the system close command.
inline bool& RefuseClose() {
  static bool refuse = false;
  return refuse;
}

// The cursor the recording procedure sets at WM_SETCURSOR (-1: leave it to the default).
inline HCURSOR& CursorToSet() {
  static HCURSOR c = -1;
  return c;
}

inline intptr_t RecordingProc(HWND hwnd, uint32_t msg, uintptr_t w, intptr_t l) {
  Log().push_back(TLogged{hwnd, msg, w, l, GetKeyState(VK_SHIFT) < 0, GetKeyState(VK_MENU) < 0});
  if (msg == WM_SYSCOMMAND && (w & 0xFFF0) == SC_CLOSE && RefuseClose()) return 0;
  if (msg == WM_SETCURSOR && CursorToSet() >= 0) {
    SetCursor(CursorToSet());
    return 1;
  }
  return DefWindowProc(hwnd, msg, w, l);
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("LVX_DISPLAY", "headless", 1);
    ASSERT_EQ(ActiveDisplay(), TDisplayKind::Headless);
    FClock = std::make_shared<TTestClock>();
    FScope = std::make_unique<TClockScope>(FClock);
    Headless().SetScreen(1280, 1024, 1280, 984);
    Headless().SetDesktopColor(0x204080);
    Headless().MovePointer(1279, 1023);
    Drain();
    Log().clear();
    RefuseClose() = false;
    CursorToSet() = -1;
    ASSERT_TRUE(RegisterClass(TWndClass{CS_DBLCLKS, &RecordingProc, "TestDbl"}));
    ASSERT_TRUE(RegisterClass(TWndClass{0, &RecordingProc, "TestPlain"}));
  }

  void TearDown() override {
    for (HWND w : FWindows)
      if (IsWindow(w)) DestroyWindow(w);
    Drain();
    EXPECT_TRUE(UnregisterClass("TestDbl"));
    EXPECT_TRUE(UnregisterClass("TestPlain"));
    Headless().SetPushHook(nullptr);
    Headless().SetShellHook(nullptr);
  }

  HWND Make(const std::string& cls, uint32_t exStyle, int32_t x, int32_t y, int32_t w, int32_t h, bool show = true) {
    HWND hwnd = CreateWindowEx(exStyle, cls, u"test", WS_POPUP, x, y, w, h);
    EXPECT_NE(hwnd, nullptr);
    FWindows.push_back(hwnd);
    if (show) ShowWindow(hwnd, SW_SHOW);
    return hwnd;
  }

  // Handles everything queued now, as a message loop would. Returns false
  // when WM_QUIT came.
  bool Pump() {
    TMsg m;
    bool running = true;
    while (PeekMessage(m, nullptr, true)) {
      if (m.message == WM_QUIT) {
        running = false;
        continue;
      }
      TranslateMessage(m);
      DispatchMessage(m);
    }
    return running;
  }

  static void Drain() {
    TMsg m;
    while (PeekMessage(m, nullptr, true)) {
    }
  }

  // The logged messages without the activation and creation noise.
  static std::vector<TLogged> Input() {
    std::vector<TLogged> out;
    for (const auto& l : Log())
      if (l.message != WM_ACTIVATE && l.message != WM_CREATE) out.push_back(l);
    return out;
  }

  std::shared_ptr<TTestClock> FClock;
  std::unique_ptr<TClockScope> FScope;
  std::vector<HWND> FWindows;
};

}  // namespace lvx::test
