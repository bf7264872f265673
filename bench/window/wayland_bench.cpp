// Pushing a 400 x 300 splash frame to a Wayland compositor (a private
// headless weston): the window layer's layered-window update, as the splash
// thread calls it, against a raw client that attaches the same bytes to an
// xdg toplevel of its own through wl_shm.
//
// Both sides use the compositor the same way: a pool of three buffers reused
// when the compositor releases them, the whole frame copied into the buffer
// and damaged, commits paced by frame callbacks (a frame pushed while the
// last one is not yet drawn waits for the callback), and the connection read
// after each push. The figure that decides is the CPU time per push of the
// pushing thread plus that of the weston process (its scheduler statistics),
// which the load of a shared machine blurs less than wall-clock time.
// Without weston the program prints why and exits with 0.

#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bench/common/push_cpu.h"
#include "bench/common/ratio.h"
#include "platform/window/window_p.h"
#include "tests/platform/window/wayland/weston.h"
#include "xdg-shell-client-protocol.h"

namespace lvx {
namespace {

constexpr int32_t kWidth = 400, kHeight = 300;

pid_t gWeston = -1;

using bench::PrintCpuRatio;
using bench::ThreadCpu;

// The CPU of a run, the compositor's included.
class TCpuMeter : public bench::TCpuMeter {
 public:
  TCpuMeter(benchmark::State& state, std::string key) : bench::TCpuMeter(state, std::move(key), gWeston) {
    FClient0 = ThreadCpu();
  }
  ~TCpuMeter() { AddClient(ThreadCpu() - FClient0); }

 private:
  double FClient0 = 0;
};

const std::vector<uint8_t>& Frame() {
  static const std::vector<uint8_t> frame = bench::SampleFrame(kWidth, kHeight);
  return frame;
}

// ---- the window layer ----

intptr_t Proc(HWND h, uint32_t m, uintptr_t w, intptr_t l) { return DefWindowProc(h, m, w, l); }

void DrainMessages() {
  TMsg m;
  while (PeekMessage(m, nullptr, true)) DispatchMessage(m);
}

void BM_Push_Layer(benchmark::State& state) {
  static HWND h = [] {
    TWndClass wc;
    wc.className = "lvx-bench-wayland";
    wc.wndProc = Proc;
    RegisterClass(wc);
    HWND w = CreateWindowEx(WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TOPMOST, wc.className, u"", WS_POPUP, 0, 0, kWidth,
                            kHeight);
    ShowWindow(w, SW_SHOWNOACTIVATE);
    return w;
  }();
  const uint8_t opacity = uint8_t(state.range(0));
  TLayeredSource src{Frame().data(), kWidth * 4, kWidth, kHeight};
  TSize size{kWidth, kHeight};
  TPoint at{0, 0};
  {
    TCpuMeter cpu(state, "layer " + std::to_string(opacity));
    for (auto _ : state) {
      if (!UpdateLayeredWindow(h, &at, &size, src, opacity)) {
        state.SkipWithError("the push failed");
        break;
      }
      DrainMessages();
    }
  }
}

// ---- the raw client ----

class TRawClient {
 public:
  TRawClient() {
    FDisplay = wl_display_connect(nullptr);
    if (!FDisplay) return;
    wl_registry* registry = wl_display_get_registry(FDisplay);
    static const wl_registry_listener listener = {
        [](void* data, wl_registry* r, uint32_t name, const char* iface, uint32_t) {
          auto* self = static_cast<TRawClient*>(data);
          if (std::strcmp(iface, wl_compositor_interface.name) == 0)
            self->FCompositor = static_cast<wl_compositor*>(wl_registry_bind(r, name, &wl_compositor_interface, 4));
          else if (std::strcmp(iface, wl_shm_interface.name) == 0)
            self->FShm = static_cast<wl_shm*>(wl_registry_bind(r, name, &wl_shm_interface, 1));
          else if (std::strcmp(iface, xdg_wm_base_interface.name) == 0)
            self->FShell = static_cast<xdg_wm_base*>(wl_registry_bind(r, name, &xdg_wm_base_interface, 1));
        },
        [](void*, wl_registry*, uint32_t) {}};
    wl_registry_add_listener(registry, &listener, this);
    wl_display_roundtrip(FDisplay);
    wl_registry_destroy(registry);
    if (!FCompositor || !FShm || !FShell) return;
    static const xdg_wm_base_listener ping = {
        [](void*, xdg_wm_base* s, uint32_t serial) { xdg_wm_base_pong(s, serial); }};
    xdg_wm_base_add_listener(FShell, &ping, nullptr);
    FSurface = wl_compositor_create_surface(FCompositor);
    FXdgSurface = xdg_wm_base_get_xdg_surface(FShell, FSurface);
    static const xdg_surface_listener configure = {[](void* data, xdg_surface* s, uint32_t serial) {
      xdg_surface_ack_configure(s, serial);
      static_cast<TRawClient*>(data)->FConfigured = true;
    }};
    xdg_surface_add_listener(FXdgSurface, &configure, this);
    FToplevel = xdg_surface_get_toplevel(FXdgSurface);
    xdg_toplevel_set_min_size(FToplevel, kWidth, kHeight);
    xdg_toplevel_set_max_size(FToplevel, kWidth, kHeight);
    wl_surface_commit(FSurface);
    while (!FConfigured && wl_display_dispatch(FDisplay) >= 0) {
    }
    for (TBuffer& b : FBuffers) {
      const size_t bytes = size_t(kWidth) * kHeight * 4;
      const int fd = memfd_create("lvx-bench", MFD_CLOEXEC);
      if (fd < 0 || ftruncate(fd, off_t(bytes)) != 0) return;
      b.data = static_cast<uint8_t*>(mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
      wl_shm_pool* pool = wl_shm_create_pool(FShm, fd, int32_t(bytes));
      b.buffer = wl_shm_pool_create_buffer(pool, 0, kWidth, kHeight, kWidth * 4, WL_SHM_FORMAT_ARGB8888);
      wl_shm_pool_destroy(pool);
      close(fd);
      static const wl_buffer_listener release = {
          [](void* data, wl_buffer*) { static_cast<TBuffer*>(data)->busy = false; }};
      wl_buffer_add_listener(b.buffer, &release, &b);
    }
    FOk = true;
  }
  ~TRawClient() {
    if (FDisplay) wl_display_disconnect(FDisplay);
  }
  bool Ok() const { return FOk; }

  // One frame: a free buffer (waiting for a release when none is), the copy,
  // and the commit now or when the last frame has been drawn.
  void Push() {
    Read(0);
    TBuffer* b = nullptr;
    for (;;) {
      for (TBuffer& c : FBuffers)
        if (!c.busy && &c != FPending) b = &c;
      if (b) break;
      Read(100);
    }
    std::memcpy(b->data, Frame().data(), Frame().size());
    FPending = b;
    if (!FFrame) Commit();
    Read(0);
  }

 private:
  struct TBuffer {
    wl_buffer* buffer = nullptr;
    uint8_t* data = nullptr;
    bool busy = false;
  };

  void Commit() {
    wl_surface_attach(FSurface, FPending->buffer, 0, 0);
    wl_surface_damage_buffer(FSurface, 0, 0, kWidth, kHeight);
    FFrame = wl_surface_frame(FSurface);
    static const wl_callback_listener done = {[](void* data, wl_callback* cb, uint32_t) {
      auto* self = static_cast<TRawClient*>(data);
      wl_callback_destroy(cb);
      self->FFrame = nullptr;
      if (self->FPending) self->Commit();
    }};
    wl_callback_add_listener(FFrame, &done, this);
    wl_surface_commit(FSurface);
    FPending->busy = true;
    FPending = nullptr;
    wl_display_flush(FDisplay);
  }

  void Read(int timeoutMs) {
    while (wl_display_prepare_read(FDisplay) != 0) wl_display_dispatch_pending(FDisplay);
    wl_display_flush(FDisplay);
    pollfd p{wl_display_get_fd(FDisplay), POLLIN, 0};
    if (poll(&p, 1, timeoutMs) > 0)
      wl_display_read_events(FDisplay);
    else
      wl_display_cancel_read(FDisplay);
    wl_display_dispatch_pending(FDisplay);
  }

  wl_display* FDisplay = nullptr;
  wl_compositor* FCompositor = nullptr;
  wl_shm* FShm = nullptr;
  xdg_wm_base* FShell = nullptr;
  wl_surface* FSurface = nullptr;
  xdg_surface* FXdgSurface = nullptr;
  xdg_toplevel* FToplevel = nullptr;
  wl_callback* FFrame = nullptr;
  TBuffer FBuffers[3];
  TBuffer* FPending = nullptr;  // the frame waiting for its commit
  bool FConfigured = false;
  bool FOk = false;
};

void BM_Push_Raw(benchmark::State& state) {
  static TRawClient* raw = new TRawClient;  // kept to the end: the compositor goes first
  if (!raw->Ok()) {
    state.SkipWithError("the raw client cannot map a surface");
    return;
  }
  TCpuMeter cpu(state, "raw");
  for (auto _ : state) raw->Push();
}

}  // namespace
}  // namespace lvx

int main(int argc, char** argv) {
  using namespace lvx;
  wltest::TWeston weston;
  if (!weston.Start()) {
    std::printf("lvx_wayland_bench: skipped, weston cannot start: %s\n", weston.Error().c_str());
    return 0;
  }
  gWeston = weston.Pid();
  if (ActiveDisplayName() != "wayland") {
    std::printf("lvx_wayland_bench: skipped, the window system did not take the compositor\n");
    return 0;
  }
  benchmark::RegisterBenchmark("BM_Push_Layer", BM_Push_Layer)->Arg(255)->Arg(128)->UseRealTime();
  benchmark::RegisterBenchmark("BM_Push_Raw", BM_Push_Raw)->UseRealTime();
  return bench::RunWithRatios(argc, argv, [](const bench::TRatioReporter&) {
    PrintCpuRatio("push 400x300 to weston, CPU of client and compositor, layer / raw wl_shm attach and commit",
                  "layer 255", "raw", "<= 1.2");
    PrintCpuRatio("push 400x300 to weston fading (opacity 128), CPU, layer / raw wl_shm attach and commit", "layer 128",
                  "raw", "");
  });
}
