// A translucent window: a soft-edged panel with real per-pixel alpha fades in,
// stays for three seconds and closes (Escape or a click close it earlier).
// On the headless display time runs on a virtual clock, so the program ends at
// once, and it writes what the screen showed to a PNG file.
//
//   lvx_translucent_example [screenshot.png]

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "platform/core/clock.h"
#include "platform/window/headless.h"
#include "platform/window/window_p.h"

using namespace lvx;

namespace {

constexpr int32_t kWidth = 400, kHeight = 300;
constexpr uint32_t kFadeMs = 500, kShowMs = 3000, kTickMs = 16;

struct TApp {
  std::vector<uint8_t> picture;  // premultiplied B, G, R, A
  uint64_t start = 0;
  const char* screenshot = nullptr;
  bool shot = false;
};
TApp gApp;

// A rounded panel whose alpha falls off smoothly over its outer 20 pixels,
// with a vertical colour gradient, a glassy translucent body and a bright band.
std::vector<uint8_t> PaintPanel() {
  std::vector<uint8_t> px(size_t(kWidth) * kHeight * 4);
  const double radius = 48, feather = 20, inset = 24;
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) {
      // Distance outside the rounded rectangle (negative inside).
      const double hx = kWidth / 2.0 - inset - radius, hy = kHeight / 2.0 - inset - radius;
      const double qx = std::abs(x + 0.5 - kWidth / 2.0) - hx, qy = std::abs(y + 0.5 - kHeight / 2.0) - hy;
      const double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) - radius;
      const double edge = std::clamp(0.5 - outside / feather, 0.0, 1.0);
      const double t = double(y) / (kHeight - 1);
      double r = 40 + 60 * t, g = 110 + 90 * t, b = 220 - 40 * t;
      double a = 0.72 * edge * edge * (3 - 2 * edge);
      // A band of light across the panel, soft at its ends and edges.
      const double band = std::clamp((-outside - 6) / 14, 0.0, 1.0) * std::clamp(1 - std::abs(y - 135.0) / 15, 0.0, 1.0);
      r += (255 - r) * band;
      g += (255 - g) * band;
      b += (255 - b) * band;
      a += (0.92 - a) * band;
      uint8_t* p = &px[(size_t(y) * kWidth + x) * 4];
      p[0] = uint8_t(std::lround(b * a));
      p[1] = uint8_t(std::lround(g * a));
      p[2] = uint8_t(std::lround(r * a));
      p[3] = uint8_t(std::lround(255 * a));
    }
  }
  return px;
}

void Push(HWND w, uint8_t opacity) {
  TLayeredSource src{gApp.picture.data(), kWidth * 4, kWidth, kHeight};
  TSize size{kWidth, kHeight};
  UpdateLayeredWindow(w, nullptr, &size, src, opacity);
}

intptr_t Proc(HWND w, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  switch (msg) {
    case WM_TIMER: {
      const uint64_t elapsed = Clock().Now() - gApp.start;
      Push(w, uint8_t(std::min<uint64_t>(255, elapsed * 255 / kFadeMs)));
      if (!IsWindowVisible(w)) ShowWindow(w, SW_SHOW);
      if (gApp.screenshot && !gApp.shot && elapsed >= kShowMs - 500) {
        gApp.shot = true;
        if (Headless().WriteScreenshotPng(gApp.screenshot)) std::printf("wrote %s\n", gApp.screenshot);
      }
      if (elapsed >= kShowMs) DestroyWindow(w);
      return 0;
    }
    case WM_KEYDOWN:
      if (wParam == VK_ESCAPE) DestroyWindow(w);
      return 0;
    case WM_LBUTTONUP:
      DestroyWindow(w);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProc(w, msg, wParam, lParam);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool headless = ActiveDisplay() == TDisplayKind::Headless;
  std::shared_ptr<TTestClock> virtualClock;
  std::unique_ptr<TClockScope> scope;
  std::unique_ptr<TClockParticipation> participation;
  if (headless) {
    virtualClock = std::make_shared<TTestClock>(TTestClock::TMode::Virtual);
    scope = std::make_unique<TClockScope>(virtualClock);
    participation = std::make_unique<TClockParticipation>(*virtualClock);
    gApp.screenshot = argc > 1 ? argv[1] : "translucent.png";
  }
  gApp.picture = PaintPanel();

  if (!RegisterClass(TWndClass{CS_DBLCLKS, &Proc, "TranslucentExample"})) return 1;
  const int32_t x = GetSystemMetrics(SM_CXFULLSCREEN) / 2 - kWidth / 2;
  const int32_t y = GetSystemMetrics(SM_CYFULLSCREEN) / 2 - kHeight / 2;
  HWND w = CreateWindowEx(WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_LAYERED, "TranslucentExample",
                          u"Lumivex translucent window", WS_POPUP, x, y, kWidth, kHeight);
  if (!w) return 1;
  gApp.start = Clock().Now();
  SetTimer(w, 1, kTickMs);
  TMsg m;
  while (GetMessage(m) > 0) {
    TranslateMessage(m);
    DispatchMessage(m);
  }
  UnregisterClass("TranslucentExample");
  return 0;
}
