// Pushing a 400 x 300 splash frame to an X server (a private Xvfb): the
// window layer's layered-window update, as the splash thread calls it,
// against the raw XCB requests that put the same bytes into a 32-bit window.
// Both sides keep two shared segments in flight and reuse one only after the
// server reported it done, so each measures the steady rate of frames the
// server takes. The plain-request fallback (LVX_X11_NO_SHM=1) is measured
// against raw put_image requests the same way.
//
// Each side copies the frame once in the client and once in the server. The
// layer writes into a shared-memory pixmap and has the server copy it to the
// window; the raw side's put goes through the server's image path. Under Xvfb
// the first copy is done by pixman and the second by a memcpy per row, which
// costs the server more, so the ratio can come out below 1.
//
// The pushes are measured as on a desktop with a compositing manager, where a
// splash's window shows its picture as it is: the program itself owns the
// compositing manager's selection (and composites nothing), so neither side
// pays for a compositor's own work. Without one the window layer blends the
// picture over the desktop itself, work the raw put does not do (the raw
// window would show black where the picture is transparent); that path is
// not compared here.
//
// A fading push scales every byte by the opacity on its way into the shared
// segment; the raw side stands for it with a put of a frame already faded.
// The fading figure used to spread widely between runs (about 1.15 in some,
// 2.2 in others). What was found and removed: the window layer wrote the
// scaled frame with ordinary stores into a segment the server had just read
// from another core, so each line was first fetched back, a cost that rose
// with whatever else kept the other core and its cache busy; it now streams
// whole lines there, as the C library's copy of a still frame does. And once
// the window layer blended by itself without a compositor, this program
// measured that path (see above). Since, the fading figure stays within the
// noise of the still one (1.03 to 1.26 over 8 runs on a loaded machine).
//
// Most of a push's work happens in the server, so the figure that decides
// is the CPU time per push of the pushing thread plus that of the Xvfb
// process (its scheduler statistics), which the load of a shared machine
// does not blur the way it blurs wall-clock time; the wall-clock ratios are
// printed too. On a busy machine run it with --benchmark_repetitions=9
// --benchmark_enable_random_interleaving=true: each CPU figure is then the
// median of the repetitions. Without Xvfb the program prints why and exits
// with 0.

#include <benchmark/benchmark.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/push_cpu.h"
#include "bench/common/ratio.h"
#include "platform/window/window_p.h"
#include "tests/platform/window/x11/xserver.h"

namespace lvx {
namespace {

constexpr int32_t kWidth = 400, kHeight = 300;
constexpr uint32_t kSplashEx = WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TOPMOST;

x11test::TXServer* gServer = nullptr;

using bench::PrintCpuRatio;
using bench::ThreadCpu;

// The CPU of a run, the X server's included.
class TCpuMeter : public bench::TCpuMeter {
 public:
  TCpuMeter(benchmark::State& state, std::string key) : bench::TCpuMeter(state, std::move(key), gServer->ServerPid()) {}
};

const std::vector<uint8_t>& Frame() {
  static const std::vector<uint8_t> frame = bench::SampleFrame(kWidth, kHeight);
  return frame;
}

// The frame at opacity 128, as a fading splash hands it to the server: what
// the raw side puts when it stands for a fading push.
const std::vector<uint8_t>& FadedFrame() {
  static const std::vector<uint8_t> frame = [] {
    std::vector<uint8_t> f = Frame();
    for (uint8_t& b : f) b = static_cast<uint8_t>((b * 128 + 127) / 255);
    return f;
  }();
  return frame;
}

// Owns _NET_WM_CM_S<screen> on a connection of its own for as long as it
// lives: to every client the desktop has a compositing manager.
class TCompositorClaim {
 public:
  TCompositorClaim() {
    int screenNumber = 0;
    FConn = xcb_connect(gServer->Display().c_str(), &screenNumber);
    if (xcb_connection_has_error(FConn)) return;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(FConn)).data;
    const std::string name = "_NET_WM_CM_S" + std::to_string(screenNumber);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(FConn, xcb_intern_atom(FConn, 0, uint16_t(name.size()), name.c_str()), nullptr),
        &std::free);
    if (!atom) return;
    const xcb_window_t owner = xcb_generate_id(FConn);
    xcb_create_window(FConn, XCB_COPY_FROM_PARENT, owner, screen->root, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_set_selection_owner(FConn, owner, atom->atom, XCB_CURRENT_TIME);
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> now(
        xcb_get_selection_owner_reply(FConn, xcb_get_selection_owner(FConn, atom->atom), nullptr), &std::free);
    FOwned = now && now->owner == owner;
  }
  ~TCompositorClaim() { xcb_disconnect(FConn); }
  TCompositorClaim(const TCompositorClaim&) = delete;
  TCompositorClaim& operator=(const TCompositorClaim&) = delete;
  bool Owned() const { return FOwned; }

 private:
  xcb_connection_t* FConn = nullptr;
  bool FOwned = false;
};

// ---- the window layer ----

intptr_t Proc(HWND h, uint32_t m, uintptr_t w, intptr_t l) { return DefWindowProc(h, m, w, l); }

// Where each window is shown. No two overlap: a covered window is composited
// to the screen only where it shows, which would make its pushes cheaper.
constexpr TPoint kShmAt{200, 150}, kPlainAt{200, 550}, kRawAt{700, 150}, kChangedAt{700, 550};
// The area a push names as changed in BM_Push_Layer_Shm_Changed: about a
// status line's size.
constexpr TRect kChangedArea{150, 260, 250, 280};

// A layered splash-like window of the calling thread, shown at at.
HWND MakeLayeredWindow(const char* name, TPoint at) {
  TWndClass wc;
  wc.className = name;
  wc.wndProc = Proc;
  RegisterClass(wc);
  HWND h = CreateWindowEx(kSplashEx, name, u"", WS_POPUP, at.X, at.Y, kWidth, kHeight);
  TLayeredSource src{Frame().data(), kWidth * 4, kWidth, kHeight};
  TSize size{kWidth, kHeight};
  UpdateLayeredWindow(h, &at, &size, src, 255);
  ShowWindow(h, SW_SHOWNOACTIVATE);
  return h;
}

bool PushOnce(HWND h, TPoint at, uint8_t opacity, const TRect* changed = nullptr) {
  TLayeredSource src{Frame().data(), kWidth * 4, kWidth, kHeight};
  src.changed = changed;
  src.changedCount = changed ? 1 : 0;
  TSize size{kWidth, kHeight};
  return UpdateLayeredWindow(h, &at, &size, src, opacity);
}

void DrainMessages() {
  TMsg m;
  while (PeekMessage(m, nullptr, true)) DispatchMessage(m);
}

void BM_Push_Layer_Shm(benchmark::State& state) {
  static HWND h = MakeLayeredWindow("lvx-bench-push-shm", kShmAt);
  const uint8_t opacity = static_cast<uint8_t>(state.range(0));
  {
    TCpuMeter cpu(state, "layer shm " + std::to_string(opacity));
    const double c0 = ThreadCpu();
    for (auto _ : state) {
      if (!PushOnce(h, kShmAt, opacity)) {
        state.SkipWithError("the push failed");
        break;
      }
    }
    cpu.AddClient(ThreadCpu() - c0);
  }
  DrainMessages();
}

// Pushes of a frame of which only a small area changed (the splash's
// usual case): the window layer writes and copies only that area.
void BM_Push_Layer_Shm_Changed(benchmark::State& state) {
  static HWND h = MakeLayeredWindow("lvx-bench-push-changed", kChangedAt);
  {
    TCpuMeter cpu(state, "layer shm changed");
    const double c0 = ThreadCpu();
    for (auto _ : state) {
      if (!PushOnce(h, kChangedAt, 255, &kChangedArea)) {
        state.SkipWithError("the push failed");
        break;
      }
    }
    cpu.AddClient(ThreadCpu() - c0);
  }
  DrainMessages();
}

// The window of the plain fallback lives on a thread of its own, whose
// connection was made with LVX_X11_NO_SHM=1; it pushes when asked and times
// each push itself.
class TPlainPusher {
 public:
  TPlainPusher() {
    setenv("LVX_X11_NO_SHM", "1", 1);
    FThread = std::thread([this] { Body(); });
    std::unique_lock<std::mutex> lk(FLock);
    FCv.wait(lk, [this] { return FReady; });
    unsetenv("LVX_X11_NO_SHM");
  }
  ~TPlainPusher() {
    {
      std::lock_guard<std::mutex> g(FLock);
      FStop = true;
    }
    FCv.notify_all();
    FThread.join();
  }
  // Pushes once on the window's thread; the push's own time in seconds, or
  // a negative value when it failed.
  double Push() {
    std::unique_lock<std::mutex> lk(FLock);
    FAsked = true;
    FCv.notify_all();
    FCv.wait(lk, [this] { return !FAsked; });
    return FSeconds;
  }
  // The CPU the pushing thread used for the last push.
  double LastCpu() {
    std::lock_guard<std::mutex> g(FLock);
    return FCpu;
  }

 private:
  void Body() {
    HWND h = MakeLayeredWindow("lvx-bench-push-plain", kPlainAt);
    std::unique_lock<std::mutex> lk(FLock);
    FReady = true;
    FCv.notify_all();
    for (;;) {
      FCv.wait(lk, [this] { return FAsked || FStop; });
      if (FStop) break;
      auto t0 = std::chrono::steady_clock::now();
      const double c0 = ThreadCpu();
      // A plain push returns once its requests are written; writing blocks
      // while the server is behind, so over many pushes this is its rate.
      bool ok = PushOnce(h, kPlainAt, 255);
      FCpu = ThreadCpu() - c0;
      FSeconds = ok ? std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() : -1;
      FAsked = false;
      FCv.notify_all();
    }
    lk.unlock();
    DestroyWindow(h);
    DrainMessages();
  }

  std::thread FThread;
  std::mutex FLock;
  std::condition_variable FCv;
  bool FReady = false, FAsked = false, FStop = false;
  double FSeconds = 0;
  double FCpu = 0;
};

// ---- raw XCB ----

// A 32-bit window and what the raw pushes need, on a connection of its own.
class TRawWindow {
 public:
  TRawWindow() {
    FConn = xcb_connect(gServer->Display().c_str(), nullptr);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(FConn)).data;
    xcb_visualid_t visual = 0;
    for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem && !visual; xcb_depth_next(&d))
      if (d.data->depth == 32)
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
          if (v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR) {
            visual = v.data->visual_id;
            break;
          }
    xcb_colormap_t colormap = xcb_generate_id(FConn);
    xcb_create_colormap(FConn, XCB_COLORMAP_ALLOC_NONE, colormap, screen->root, visual);
    FWindow = xcb_generate_id(FConn);
    const uint32_t values[] = {0, 0, 1, colormap};
    xcb_create_window(FConn, 32, FWindow, screen->root, int16_t(kRawAt.X), int16_t(kRawAt.Y), kWidth, kHeight, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_COLORMAP, values);
    xcb_map_window(FConn, FWindow);
    FGc = xcb_generate_id(FConn);
    xcb_create_gc(FConn, FGc, FWindow, 0, nullptr);
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(FConn, &xcb_shm_id);
    if (ext && ext->present) {
      FShmEvent = ext->first_event + XCB_SHM_COMPLETION;
      for (TSegment& s : FSegments) {
        s.id = shmget(IPC_PRIVATE, size_t(kWidth) * kHeight * 4, IPC_CREAT | 0600);
        s.data = static_cast<uint8_t*>(shmat(s.id, nullptr, 0));
        s.seg = xcb_generate_id(FConn);
        xcb_shm_attach(FConn, s.seg, uint32_t(s.id), 0);
      }
    }
    Sync();
  }
  ~TRawWindow() {
    Sync();
    for (TSegment& s : FSegments) {
      if (s.seg) xcb_shm_detach(FConn, s.seg);
      if (s.data) shmdt(s.data);
      if (s.id >= 0) shmctl(s.id, IPC_RMID, nullptr);
    }
    xcb_destroy_window(FConn, FWindow);
    xcb_disconnect(FConn);
  }
  bool HasShm() const { return FShmEvent != 0; }

  // Copies the frame into the next free segment and puts it into the window.
  void ShmPut(const std::vector<uint8_t>& frame) {
    TSegment& s = FSegments[FNext];
    FNext ^= 1;
    while (s.busy) {
      xcb_generic_event_t* ev = xcb_wait_for_event(FConn);
      if (!ev) return;
      if ((ev->response_type & 0x7f) == FShmEvent) {
        auto* c = reinterpret_cast<xcb_shm_completion_event_t*>(ev);
        for (TSegment& t : FSegments)
          if (t.seg == c->shmseg) t.busy = false;
      }
      std::free(ev);
    }
    std::memcpy(s.data, frame.data(), frame.size());
    xcb_shm_put_image(FConn, FWindow, FGc, kWidth, kHeight, 0, 0, kWidth, kHeight, 0, 0, 32, XCB_IMAGE_FORMAT_Z_PIXMAP,
                      1, s.seg, 0);
    s.busy = true;
    xcb_flush(FConn);
  }
  // The same bytes in plain requests, in bands below the request limit.
  void PlainPut() {
    const uint32_t maxBytes = std::min<uint32_t>(xcb_get_maximum_request_length(FConn) * 4, 1u << 20) - 64;
    const int32_t rowsPerBand = std::max<int32_t>(1, int32_t(maxBytes / (kWidth * 4)));
    for (int32_t y = 0; y < kHeight; y += rowsPerBand) {
      const int32_t rows = std::min(rowsPerBand, kHeight - y);
      xcb_put_image(FConn, XCB_IMAGE_FORMAT_Z_PIXMAP, FWindow, FGc, kWidth, uint16_t(rows), 0, int16_t(y), 0, 32,
                    uint32_t(rows) * kWidth * 4, Frame().data() + size_t(y) * kWidth * 4);
    }
    xcb_flush(FConn);
  }
  void Sync() {
    std::free(xcb_get_input_focus_reply(FConn, xcb_get_input_focus(FConn), nullptr));
    while (xcb_generic_event_t* ev = xcb_poll_for_event(FConn)) {
      if ((ev->response_type & 0x7f) == FShmEvent) {
        auto* c = reinterpret_cast<xcb_shm_completion_event_t*>(ev);
        for (TSegment& t : FSegments)
          if (t.seg == c->shmseg) t.busy = false;
      }
      std::free(ev);
    }
  }

 private:
  struct TSegment {
    int id = -1;
    uint8_t* data = nullptr;
    xcb_shm_seg_t seg = 0;
    bool busy = false;
  };
  xcb_connection_t* FConn = nullptr;
  xcb_window_t FWindow = 0;
  xcb_gcontext_t FGc = 0;
  uint8_t FShmEvent = 0;
  TSegment FSegments[2];
  int FNext = 0;
};

TRawWindow& Raw() {
  static TRawWindow raw;
  return raw;
}

void BM_Push_RawShmPutImage(benchmark::State& state) {
  if (!Raw().HasShm()) {
    state.SkipWithError("the server offers no MIT-SHM");
    return;
  }
  // 255: the frame as it is; 128: the frame already faded to that opacity.
  const bool faded = state.range(0) != 255;
  const std::vector<uint8_t>& frame = faded ? FadedFrame() : Frame();
  TCpuMeter cpu(state, faded ? "raw shm faded" : "raw shm");
  const double c0 = ThreadCpu();
  for (auto _ : state) Raw().ShmPut(frame);
  Raw().Sync();
  cpu.AddClient(ThreadCpu() - c0);
}

// The plain pusher's thread, made by the first run that needs it and ended by
// main while the server still runs (a static one would be joined by the exit
// handlers, after the server is gone).
std::unique_ptr<TPlainPusher> gPlainPusher;

void BM_Push_Layer_Plain(benchmark::State& state) {
  if (!gPlainPusher) gPlainPusher = std::make_unique<TPlainPusher>();
  TPlainPusher& pusher = *gPlainPusher;
  TCpuMeter cpu(state, "layer plain");
  for (auto _ : state) {
    double s = pusher.Push();
    if (s < 0) {
      state.SkipWithError("the push failed");
      break;
    }
    cpu.AddClient(pusher.LastCpu());
    state.SetIterationTime(s);
  }
}

void BM_Push_RawPutImage(benchmark::State& state) {
  TCpuMeter cpu(state, "raw plain");
  const double c0 = ThreadCpu();
  for (auto _ : state) Raw().PlainPut();
  Raw().Sync();
  cpu.AddClient(ThreadCpu() - c0);
}

}  // namespace
}  // namespace lvx

int main(int argc, char** argv) {
  using namespace lvx;
  x11test::TXServer server;
  if (!server.Start()) {
    std::printf("lvx_window_bench: skipped, Xvfb cannot start: %s\n", server.Error().c_str());
    return 0;
  }
  gServer = &server;
  TCompositorClaim claim;
  if (!claim.Owned()) {
    std::printf("lvx_window_bench: skipped, the compositing manager's selection cannot be owned\n");
    return 0;
  }
  setenv("DISPLAY", server.Display().c_str(), 1);
  setenv("LVX_DISPLAY", "x11", 1);
  if (ActiveDisplay() != TDisplayKind::X11) {
    std::printf("lvx_window_bench: skipped, the window system did not take the X server\n");
    return 0;
  }
  benchmark::RegisterBenchmark("BM_Push_Layer_Shm", BM_Push_Layer_Shm)->Arg(255)->Arg(128)->UseRealTime();
  benchmark::RegisterBenchmark("BM_Push_Layer_Shm_Changed", BM_Push_Layer_Shm_Changed)->UseRealTime();
  benchmark::RegisterBenchmark("BM_Push_RawShmPutImage", BM_Push_RawShmPutImage)->Arg(255)->Arg(128)->UseRealTime();
  benchmark::RegisterBenchmark("BM_Push_Layer_Plain", BM_Push_Layer_Plain)->UseManualTime();
  benchmark::RegisterBenchmark("BM_Push_RawPutImage", BM_Push_RawPutImage)->UseRealTime();
  const int result = bench::RunWithRatios(argc, argv, [](const bench::TRatioReporter& r) {
    using bench::TTimeKind;
    PrintCpuRatio("push 400x300 over MIT-SHM, CPU of client and X server, layer / raw shm_put_image", "layer shm 255",
                  "raw shm", "<= 1.2");
    PrintCpuRatio("push 400x300 fading (opacity 128), CPU, layer / raw shm_put_image of the faded frame",
                  "layer shm 128", "raw shm faded", "<= 1.2");
    PrintCpuRatio("push 400x300 with a 100x20 area changed, CPU, layer / raw shm_put_image of the whole frame",
                  "layer shm changed", "raw shm", "");
    PrintCpuRatio("push 400x300 in plain requests, CPU, layer / raw put_image", "layer plain", "raw plain", "");
    r.PrintRatio("push 400x300 over MIT-SHM, wall clock, layer / raw shm_put_image", "BM_Push_Layer_Shm/255/real_time",
                 "BM_Push_RawShmPutImage/255/real_time", "", TTimeKind::Real);
    r.PrintRatio("push 400x300 in plain requests, wall clock, layer / raw put_image", "BM_Push_Layer_Plain/manual_time",
                 "BM_Push_RawPutImage/real_time", "", TTimeKind::Real);
  });
  gPlainPusher.reset();
  return result;
}
