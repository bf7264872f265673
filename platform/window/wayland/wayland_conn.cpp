// A thread's connection to the compositor, and the thread's wait.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>

#include "platform/window/wayland/wayland_p.h"
#include "viewporter-client-protocol.h"
#include "xdg-activation-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace lvx::wl {

namespace {

void RegistryGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
  static_cast<TWlConn*>(data)->Global(registry, name, interface, version);
}

void RegistryRemove(void* data, wl_registry*, uint32_t name) { static_cast<TWlConn*>(data)->GlobalRemove(name); }


const wl_registry_listener kRegistryListener = {RegistryGlobal, RegistryRemove};

void ShellPing(void*, xdg_wm_base* shell, uint32_t serial) { xdg_wm_base_pong(shell, serial); }

const xdg_wm_base_listener kShellListener = {ShellPing};

}  // namespace

TWlConn::TWlConn(std::shared_ptr<TWlDisplay> display) : FShared(std::move(display)) {
  FDisplay = FShared ? FShared->Display() : nullptr;
  if (!FDisplay) return;
  FPushQueue = wl_display_create_queue(FDisplay);
  FQueue = wl_display_create_queue(FDisplay);
  // Objects made from an object on FQueue are on FQueue too: the registry's
  // binds, and what is made from them.
  FWrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(FDisplay));
  wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(FWrapper), FQueue);
  FRegistry = wl_display_get_registry(FWrapper);
  wl_registry_add_listener(FRegistry, &kRegistryListener, this);
  wl_display_roundtrip_queue(FDisplay, FQueue);
}

TWlConn::~TWlConn() {
  if (!FDisplay) return;
  FSeat.reset();
  for (auto& o : FOutputs) ReleaseWlOutput(o.second);
  if (FViewporter) wp_viewporter_destroy(FViewporter);
  if (FActivation) xdg_activation_v1_destroy(FActivation);
  if (FLayerShell) wl_proxy_destroy(FLayerShell);
  if (FShell) xdg_wm_base_destroy(FShell);
  if (FShm) wl_shm_destroy(FShm);
  if (FCompositor) wl_compositor_destroy(FCompositor);
  if (FRegistry) wl_registry_destroy(FRegistry);
  if (FWrapper) wl_proxy_wrapper_destroy(FWrapper);
  wl_display_flush(FDisplay);
  // Events still queued for the objects above go with their queues.
  if (FQueue) wl_event_queue_destroy(FQueue);
  if (FPushQueue) wl_event_queue_destroy(FPushQueue);
}

void TWlConn::Global(wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
  if (std::strcmp(interface, wl_compositor_interface.name) == 0 && !FCompositor) {
    FCompositor = static_cast<wl_compositor*>(
        wl_registry_bind(registry, name, &wl_compositor_interface, std::min<uint32_t>(version, 4)));
  } else if (std::strcmp(interface, wl_shm_interface.name) == 0 && !FShm) {
    FShm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
  } else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0 && !FShell) {
    FShell = static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
    xdg_wm_base_add_listener(FShell, &kShellListener, this);
  } else if (std::strcmp(interface, wp_viewporter_interface.name) == 0 && !FViewporter) {
    FViewporter = static_cast<wp_viewporter*>(wl_registry_bind(registry, name, &wp_viewporter_interface, 1));
  } else if (std::strcmp(interface, xdg_activation_v1_interface.name) == 0 && !FActivation) {
    FActivation = static_cast<xdg_activation_v1*>(wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1));
  } else if (std::strcmp(interface, kLayerShellInterface.name) == 0 && !FLayerShell) {
    FLayerShell = static_cast<wl_proxy*>(wl_registry_bind(registry, name, &kLayerShellInterface, 1));
  } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && !FSeat) {
    // The first seat is the user's; a second seat (rare) is not followed.
    auto* seat =
        static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, std::min<uint32_t>(version, 5)));
    FSeat = std::make_unique<TWlSeat>(*this, seat);
  }
}

void TWlConn::GlobalRemove(uint32_t name) {
  std::lock_guard<std::mutex> g(FLock);
  for (auto it = FOutputs.begin(); it != FOutputs.end(); ++it) {
    if (it->first != name) continue;
    ReleaseWlOutput(it->second);
    FOutputs.erase(it);
    return;
  }
}

wl_output* TWlConn::Output(uint32_t globalName, uint32_t version) {
  std::lock_guard<std::mutex> g(FLock);
  for (const auto& o : FOutputs)
    if (o.first == globalName) return o.second;
  if (!FRegistry || version == 0) return nullptr;
  // Only named as the output a surface is for: no listener, its events are
  // dropped.
  auto* output =
      static_cast<wl_output*>(wl_registry_bind(FRegistry, globalName, &wl_output_interface, std::min<uint32_t>(version, 3)));
  if (output) FOutputs.emplace_back(globalName, output);
  return output;
}

bool TWlConn::Lost() const {
  return !FDisplay || !FCompositor || !FShm || !FShell || wl_display_get_error(FDisplay) != 0;
}

int TWlConn::Fd() const { return FDisplay ? wl_display_get_fd(FDisplay) : -1; }

void TWlConn::Flush() {
  if (FDisplay) wl_display_flush(FDisplay);
}

void TWlConn::AddWindow(TWlWindow* window) {
  std::lock_guard<std::mutex> g(FLock);
  FWindows.push_back(window);
}

void TWlConn::RemoveWindow(TWlWindow* window) {
  if (FSeat) FSeat->Forget(window);
  std::lock_guard<std::mutex> g(FLock);
  FWindows.erase(std::remove(FWindows.begin(), FWindows.end(), window), FWindows.end());
}

TWlWindow* TWlConn::WindowOf(wl_surface* surface) {
  std::lock_guard<std::mutex> g(FLock);
  for (TWlWindow* w : FWindows)
    if (w->Surface() == surface) return w;
  return nullptr;
}

bool TWlConn::DispatchQueued() {
  if (!FDisplay) return false;
  const int pushed = wl_display_dispatch_queue_pending(FDisplay, FPushQueue);
  const int handled = wl_display_dispatch_queue_pending(FDisplay, FQueue);
  return pushed > 0 || handled > 0;
}

void TWlConn::ReadEvents(int timeoutMs) {
  // Events already queued must be handled before a read may be prepared.
  while (wl_display_prepare_read_queue(FDisplay, FQueue) != 0)
    if (wl_display_dispatch_queue_pending(FDisplay, FQueue) < 0) return;
  wl_display_flush(FDisplay);
  pollfd p{wl_display_get_fd(FDisplay), POLLIN, 0};
  if (poll(&p, 1, timeoutMs) > 0)
    wl_display_read_events(FDisplay);
  else
    wl_display_cancel_read(FDisplay);
}

void TWlConn::DispatchAll() {
  if (Lost()) return;
  ReadEvents(0);
  DispatchQueued();
}

bool TWlConn::WaitPushEvents(const std::function<bool()>& done, int timeoutMs) {
  using namespace std::chrono;
  const auto end = steady_clock::now() + milliseconds(timeoutMs);
  for (;;) {
    if (!Lost()) wl_display_dispatch_queue_pending(FDisplay, FPushQueue);
    if (done()) return true;
    if (Lost()) return false;
    const auto now = steady_clock::now();
    if (now >= end) return false;
    // The read may bring events of the main queue too; they stay queued for
    // the thread's wait, which handles them before it sleeps.
    while (wl_display_prepare_read_queue(FDisplay, FPushQueue) != 0)
      if (wl_display_dispatch_queue_pending(FDisplay, FPushQueue) < 0) return false;
    wl_display_flush(FDisplay);
    pollfd p{wl_display_get_fd(FDisplay), POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(duration_cast<milliseconds>(end - now).count()) + 1) > 0)
      wl_display_read_events(FDisplay);
    else
      wl_display_cancel_read(FDisplay);
  }
}

void TWlConn::CloseWindowsOnLoss() {
  if (FLossHandled) return;
  FLossHandled = true;
  std::vector<HWND> windows;
  {
    std::lock_guard<std::mutex> g(FLock);
    for (TWlWindow* w : FWindows) windows.push_back(w->Handle());
  }
  // With the compositor gone the windows cannot be shown or used again. They
  // close as if the user had closed them for good, so each loop ends as it
  // does when its window is destroyed.
  for (HWND h : windows) PostMessage(h, WM_CLOSE, 0, 0);
}

// ---- the thread's wait ----

TWlThread::TWlThread(std::shared_ptr<TWlDisplay> display)
    : FConn(std::make_shared<TWlConn>(std::move(display))), FWakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

TWlThread::~TWlThread() {
  if (FWatcher.joinable()) {
    {
      std::lock_guard<std::mutex> g(FLock);
      FStopping = true;
    }
    uint64_t one = 1;
    [[maybe_unused]] ssize_t r = write(FArmFd, &one, sizeof one);
    FWatcher.join();
  }
  if (FArmFd >= 0) close(FArmFd);
  if (FWakeFd >= 0) close(FWakeFd);
}

void TWlThread::Wait(uint64_t deadline) {
  bool live = !FConn->Lost();
  wl_display* d = FConn->Display();
  if (live) {
    if (FConn->DispatchQueued()) return;
  }
  // A held key repeats, and an animated pointer steps, on this thread's
  // clock: the wait ends in time for them. The pointer shows the cursor the
  // window asked for while the messages before this wait were handled.
  TWlSeat* seat = live ? FConn->Seat() : nullptr;
  if (seat) {
    seat->UpdateCursor();
    const uint64_t now = Clock().Now();
    seat->RunRepeat(now);
    seat->StepCursor(now);
    deadline = std::min({deadline, seat->NextRepeat(), seat->NextCursorStep()});
  }

  std::shared_ptr<TClock> clock = ClockPtr();
  if (!dynamic_cast<TRealClock*>(clock.get())) {
    if (live) FConn->Flush();
    WaitOnClock(clock, deadline, live);
    if (FConn->Lost()) FConn->CloseWindowsOnLoss();
    return;
  }

  int timeout = -1;
  if (deadline != kNoDeadline) {
    uint64_t now = clock->Now();
    timeout = deadline <= now ? 0 : static_cast<int>(std::min<uint64_t>(deadline - now, INT_MAX));
  }
  // Between prepare_read and read_events (or cancel_read) no other thread
  // reads the connection without this one: the events of this thread's
  // queue cannot be taken while it sleeps.
  if (live && wl_display_prepare_read_queue(d, FConn->Queue()) != 0) {
    FConn->DispatchQueued();
    return;
  }
  if (live) wl_display_flush(d);
  pollfd fds[2] = {{FWakeFd, POLLIN, 0}, {live ? FConn->Fd() : -1, POLLIN, 0}};
  int n = poll(fds, live ? 2 : 1, timeout);
  if (live) {
    if (n > 0 && fds[1].revents)
      wl_display_read_events(d);
    else
      wl_display_cancel_read(d);
  }
  if (n > 0 && (fds[0].revents & POLLIN)) {
    uint64_t count;
    [[maybe_unused]] ssize_t r = read(FWakeFd, &count, sizeof count);
  }
  if (live && !FConn->Lost()) FConn->DispatchQueued();
  if (FConn->Lost()) FConn->CloseWindowsOnLoss();
}

void TWlThread::WaitOnClock(const std::shared_ptr<TClock>& clock, uint64_t deadline, bool live) {
  // Wakes meant for the real clock's poll are covered by the signal below.
  uint64_t count;
  [[maybe_unused]] ssize_t r = read(FWakeFd, &count, sizeof count);
  wl_display* d = FConn->Display();
  if (live) {
    pollfd p{FConn->Fd(), POLLIN, 0};
    if (poll(&p, 1, 0) > 0) {
      FConn->DispatchAll();
      return;
    }
    // Prepared for reading while the clock is waited on: another thread
    // reading the connection then waits for this one, so the socket stays
    // readable until the watcher has seen it, and this thread's events are
    // never read behind its back.
    if (wl_display_prepare_read_queue(d, FConn->Queue()) != 0) {
      FConn->DispatchQueued();
      return;
    }
  }
  std::shared_ptr<TClockSignal> signal;
  {
    std::lock_guard<std::mutex> g(FLock);
    // A new signal (a first wait, or another clock installed by a test)
    // starts set, so that no wake-up is lost in the change.
    if (!FSignal || &FSignal->Clock() != clock.get()) {
      FSignal = std::make_shared<TClockSignal>(clock);
      FSignal->Set();
    }
    signal = FSignal;
    FArmed = live;
  }
  if (live) {
    if (!FWatcher.joinable()) {
      FArmFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
      if (FArmFd >= 0) FWatcher = std::thread([this] { Watch(); });
    }
    uint64_t one = 1;
    [[maybe_unused]] ssize_t w = write(FArmFd, &one, sizeof one);
  }
  clock->Wait(*signal, deadline);
  {
    std::lock_guard<std::mutex> g(FLock);
    FArmed = false;
  }
  if (live) {
    pollfd p{FConn->Fd(), POLLIN, 0};
    if (poll(&p, 1, 0) > 0)
      wl_display_read_events(d);
    else
      wl_display_cancel_read(d);
    if (!FConn->Lost()) FConn->DispatchQueued();
  }
}

void TWlThread::Watch() {
  // Only looks at the socket; the owning thread alone reads it.
  const int server = FConn->Fd();
  for (;;) {
    bool armed;
    {
      std::lock_guard<std::mutex> g(FLock);
      if (FStopping) return;
      armed = FArmed;
    }
    pollfd fds[2] = {{FArmFd, POLLIN, 0}, {armed ? server : -1, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[0].revents & POLLIN) {
      uint64_t count;
      [[maybe_unused]] ssize_t r = read(FArmFd, &count, sizeof count);
    }
    if (fds[1].revents) {
      std::lock_guard<std::mutex> g(FLock);
      // Once per wait: the socket stays readable until the owner reads it.
      if (FArmed && FSignal) FSignal->Set();
      FArmed = false;
    }
  }
}

void TWlThread::Wake() {
  uint64_t one = 1;
  [[maybe_unused]] ssize_t r = write(FWakeFd, &one, sizeof one);
  std::lock_guard<std::mutex> g(FLock);
  if (FSignal) FSignal->Set();
}

}  // namespace lvx::wl
