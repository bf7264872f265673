// The least a program can do to show a splash frame: map a 32-bit ARGB
// window of the given size and, one timer period after the window exists (as
// a splash shows its first frame at its first tick), put one frame into it.
// It links the libraries LVXDemoFull links, so that loading them is part of
// the baseline. The baseline of the start-up benchmark. On X11 it speaks XCB itself and writes the time of its
// push where LVX_TRACE_PUSH says, in the window layer's trace format; with
// LVX_DISPLAY=headless it pushes through the window layer's headless display
// (which writes the trace itself). It then waits to be ended.
//
// Usage: lvx_startup_minimal <width> <height> <timer period in ms>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/window/window_p.h"

namespace {

std::vector<uint8_t> Frame(int width, int height) {
  std::vector<uint8_t> f(size_t(width) * size_t(height) * 4);
  for (size_t i = 0; i < f.size(); i += 4) f[i] = 0x40, f[i + 1] = 0x30, f[i + 2] = 0x20, f[i + 3] = 0x80;
  return f;
}

void Trace() {
  const char* path = std::getenv("LVX_TRACE_PUSH");
  if (!path || !*path) return;
  int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  char line[48];
  int n = std::snprintf(line, sizeof line, "push %lld\n", static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec);
  [[maybe_unused]] ssize_t r = write(fd, line, static_cast<size_t>(n));
  close(fd);
}

int gPeriodMs = 0;

// The timer period a splash waits between making its window and its first frame.
void WaitPeriod() {
  timespec t{gPeriodMs / 1000, static_cast<long>(gPeriodMs % 1000) * 1000000L};
  while (nanosleep(&t, &t) != 0) {
  }
}

intptr_t Proc(lvx::HWND h, uint32_t m, uintptr_t w, intptr_t l) { return lvx::DefWindowProc(h, m, w, l); }

int Headless(int width, int height) {
  using namespace lvx;
  TWndClass wc;
  wc.className = "lvx-minimal";
  wc.wndProc = Proc;
  RegisterClass(wc);
  HWND h = CreateWindowEx(WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TOPMOST, "lvx-minimal", u"", WS_POPUP, 0, 0, width,
                          height);
  WaitPeriod();
  const std::vector<uint8_t> frame = Frame(width, height);
  TLayeredSource src{frame.data(), width * 4, width, height};
  TSize size{width, height};
  if (!UpdateLayeredWindow(h, nullptr, &size, src, 255)) return 1;
  ShowWindow(h, SW_SHOWNOACTIVATE);
  pause();
  return 0;
}

int X11(int width, int height) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) return 1;
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  xcb_visualid_t visual = 0;
  for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem && !visual; xcb_depth_next(&d))
    if (d.data->depth == 32)
      for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
        if (v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR) {
          visual = v.data->visual_id;
          break;
        }
  if (!visual) return 1;
  xcb_colormap_t colormap = xcb_generate_id(c);
  xcb_create_colormap(c, XCB_COLORMAP_ALLOC_NONE, colormap, screen->root, visual);
  xcb_window_t w = xcb_generate_id(c);
  const uint32_t values[] = {0, 0, colormap};
  xcb_create_window(c, 32, w, screen->root, int16_t((screen->width_in_pixels - width) / 2),
                    int16_t((screen->height_in_pixels - height) / 2), uint16_t(width), uint16_t(height), 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, visual, XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_COLORMAP,
                    values);
  xcb_map_window(c, w);
  xcb_gcontext_t gc = xcb_generate_id(c);
  xcb_create_gc(c, gc, w, 0, nullptr);
  xcb_flush(c);
  WaitPeriod();
  const std::vector<uint8_t> frame = Frame(width, height);
  const uint32_t maxBytes = std::min<uint32_t>(xcb_get_maximum_request_length(c) * 4, 1u << 20) - 64;
  const int rowsPerBand = std::max<int>(1, int(maxBytes / uint32_t(width * 4)));
  for (int y = 0; y < height; y += rowsPerBand) {
    const int rows = std::min(rowsPerBand, height - y);
    xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, w, gc, uint16_t(width), uint16_t(rows), 0, int16_t(y), 0, 32,
                  uint32_t(rows * width * 4), frame.data() + size_t(y) * size_t(width) * 4);
  }
  xcb_flush(c);
  Trace();
  pause();
  xcb_disconnect(c);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s <width> <height> <timer period in ms>\n", argv[0]);
    return 2;
  }
  const int width = std::atoi(argv[1]), height = std::atoi(argv[2]);
  gPeriodMs = std::atoi(argv[3]);
  if (width <= 0 || height <= 0 || gPeriodMs < 0) return 2;
  const char* display = std::getenv("LVX_DISPLAY");
  if (display && std::strcmp(display, "headless") == 0) return Headless(width, height);
  return X11(width, height);
}
