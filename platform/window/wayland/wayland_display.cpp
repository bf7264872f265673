// The Wayland backend's own connection, its monitors, and its entry in the
// table of backends.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/codec/pixels.h"
#include "platform/window/wayland/wayland_p.h"
#include "xdg-output-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace lvx {
namespace wl {

namespace {

void OutputGeometry(void* data, wl_output*, int32_t x, int32_t y, int32_t, int32_t, int32_t, const char*,
                    const char* model, int32_t) {
  auto* o = static_cast<TWlOutput*>(data);
  o->x = x;
  o->y = y;
  o->model = model ? model : "";
}

void OutputMode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
  auto* o = static_cast<TWlOutput*>(data);
  if (flags & WL_OUTPUT_MODE_CURRENT) {
    o->width = width;
    o->height = height;
  }
}

void OutputDone(void*, wl_output*) {}

void OutputScale(void* data, wl_output*, int32_t factor) { static_cast<TWlOutput*>(data)->scale = factor; }

void OutputName(void* data, wl_output*, const char* name) { static_cast<TWlOutput*>(data)->name = name; }

void OutputDescription(void*, wl_output*, const char*) {}

const wl_output_listener kOutputListener = {OutputGeometry, OutputMode, OutputDone,
                                            OutputScale,    OutputName, OutputDescription};

void XdgPosition(void* data, zxdg_output_v1*, int32_t x, int32_t y) {
  auto* o = static_cast<TWlOutput*>(data);
  o->xdgX = x;
  o->xdgY = y;
  o->xdgPlaced = true;
}
void XdgSize(void* data, zxdg_output_v1*, int32_t width, int32_t height) {
  auto* o = static_cast<TWlOutput*>(data);
  o->xdgWidth = width;
  o->xdgHeight = height;
}
void XdgDone(void*, zxdg_output_v1*) {}
void XdgName(void* data, zxdg_output_v1*, const char* name) { static_cast<TWlOutput*>(data)->xdgName = name; }
void XdgDescription(void*, zxdg_output_v1*, const char*) {}
const zxdg_output_v1_listener kXdgOutputListener = {XdgPosition, XdgSize, XdgDone, XdgName, XdgDescription};

void RegistryGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
  static_cast<TWlDisplay*>(data)->Global(registry, name, interface, version);
}

void RegistryRemove(void* data, wl_registry*, uint32_t name) { static_cast<TWlDisplay*>(data)->GlobalRemove(name); }

const wl_registry_listener kRegistryListener = {RegistryGlobal, RegistryRemove};

std::string DisplayName() {
  if (const char* s = std::getenv("WAYLAND_SOCKET"); s && *s) return std::string("WAYLAND_SOCKET=") + s;
  const char* d = std::getenv("WAYLAND_DISPLAY");
  return std::string("\"") + (d && *d ? d : "wayland-0") + "\"";
}

}  // namespace

std::shared_ptr<TWlDisplay> TWlDisplay::Open(std::string& error) {
  std::shared_ptr<TWlDisplay> d(new TWlDisplay);
  const std::string name = DisplayName();
  d->FDisplay = wl_display_connect(nullptr);
  if (!d->FDisplay) {
    error = "cannot connect to the Wayland compositor " + name;
    return nullptr;
  }
  d->FRegistry = wl_display_get_registry(d->FDisplay);
  wl_registry_add_listener(d->FRegistry, &kRegistryListener, d.get());
  // The first round trip gives the globals, the second the outputs' state.
  if (wl_display_roundtrip(d->FDisplay) < 0 || wl_display_roundtrip(d->FDisplay) < 0) {
    error = "the Wayland compositor " + name + " does not answer";
    return nullptr;
  }
  // Outputs announced before the xdg-output manager get their names now.
  if (d->FXdgOutputs) {
    for (auto& o : d->FOutputs) d->WatchXdgOutput(*o);
    wl_display_roundtrip(d->FDisplay);
  }
  if (!d->FHasCompositor || !d->FHasShm || !d->FHasShell) {
    error = "the Wayland compositor " + name + " offers no wl_compositor, wl_shm or xdg_wm_base";
    return nullptr;
  }
  return d;
}

TWlDisplay::~TWlDisplay() {
  for (auto& o : FOutputs) ReleaseOutput(*o);
  if (FXdgOutputs) zxdg_output_manager_v1_destroy(FXdgOutputs);
  if (FRegistry) wl_registry_destroy(FRegistry);
  if (FDisplay) wl_display_disconnect(FDisplay);
}

void TWlDisplay::Global(wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
  if (std::strcmp(interface, wl_compositor_interface.name) == 0)
    FHasCompositor = true;
  else if (std::strcmp(interface, wl_shm_interface.name) == 0)
    FHasShm = true;
  else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0)
    FHasShell = true;
  else if (std::strcmp(interface, wl_output_interface.name) == 0) {
    auto o = std::make_unique<TWlOutput>();
    o->globalName = name;
    o->version = version;
    o->output =
        static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, std::min<uint32_t>(version, 4)));
    wl_output_add_listener(o->output, &kOutputListener, o.get());
    WatchXdgOutput(*o);
    FOutputs.push_back(std::move(o));
  } else if (std::strcmp(interface, zxdg_output_manager_v1_interface.name) == 0 && !FXdgOutputs && version >= 2) {
    FXdgOutputs = static_cast<zxdg_output_manager_v1*>(
        wl_registry_bind(registry, name, &zxdg_output_manager_v1_interface, std::min<uint32_t>(version, 3)));
  }
}

void TWlDisplay::WatchXdgOutput(TWlOutput& o) {
  if (!FXdgOutputs || o.xdgOutput) return;
  o.xdgOutput = zxdg_output_manager_v1_get_xdg_output(FXdgOutputs, o.output);
  zxdg_output_v1_add_listener(o.xdgOutput, &kXdgOutputListener, &o);
}

void ReleaseWlOutput(wl_output* output) {
  if (wl_output_get_version(output) >= WL_OUTPUT_RELEASE_SINCE_VERSION)
    wl_output_release(output);
  else
    wl_output_destroy(output);
}

void TWlDisplay::ReleaseOutput(TWlOutput& o) {
  if (o.xdgOutput) zxdg_output_v1_destroy(o.xdgOutput);
  ReleaseWlOutput(o.output);
}

void TWlDisplay::GlobalRemove(uint32_t name) {
  for (auto it = FOutputs.begin(); it != FOutputs.end(); ++it) {
    if ((*it)->globalName != name) continue;
    ReleaseOutput(**it);
    FOutputs.erase(it);
    return;
  }
}

std::vector<TMonitorInfo> TWlDisplay::Monitors() {
  std::lock_guard<std::mutex> g(FLock);
  // The outputs are on the default queue, which nothing else dispatches: a
  // round trip brings their changes (and new or removed outputs) in.
  if (wl_display_get_error(FDisplay) == 0) wl_display_roundtrip(FDisplay);
  std::vector<TMonitorInfo> all;
  for (const auto& o : FOutputs) {
    if (o->width <= 0 || o->height <= 0) continue;
    TMonitorInfo m;
    // Compositors before wl_output 4 name their outputs through xdg-output;
    // where neither names one, the model stands in.
    m.name = !o->name.empty() ? o->name : !o->xdgName.empty() ? o->xdgName : o->model;
    // A Wayland client is not told where windows go; the position is the
    // output's place in the compositor's layout where it tells it, the size
    // is the mode's in device pixels, as on X11: the pictures are composed
    // at the output's scale and shown pixel for pixel.
    m.rect = AreaOf(*o);
    m.workArea = m.rect;
    m.scale = ScaleOf(*o);
    m.primary = all.empty();
    all.push_back(m);
  }
  return all;
}

TRect TWlDisplay::AreaOf(const TWlOutput& o) {
  // xdg-output's place is the layout's (wlroots puts every output's
  // geometry at 0,0); the geometry's where xdg-output is not offered.
  const int32_t x = o.xdgPlaced ? o.xdgX : o.x, y = o.xdgPlaced ? o.xdgY : o.y;
  return TRect{x, y, x + o.width, y + o.height};
}

const TWlOutput* TWlDisplay::OutputAtLocked(const TRect& rect) const {
  // Doubled coordinates keep the centres exact.
  const int64_t cx = int64_t(rect.Left) + rect.Right, cy = int64_t(rect.Top) + rect.Bottom;
  const TWlOutput* best = nullptr;
  int64_t bestDistance = 0;
  for (const auto& o : FOutputs) {
    if (o->width <= 0 || o->height <= 0) continue;
    const TRect a = AreaOf(*o);
    if (cx < 2 * int64_t(a.Left) || cx >= 2 * int64_t(a.Right) || cy < 2 * int64_t(a.Top) ||
        cy >= 2 * int64_t(a.Bottom))
      continue;
    const int64_t dx = cx - (int64_t(a.Left) + a.Right), dy = cy - (int64_t(a.Top) + a.Bottom);
    const int64_t distance = dx * dx + dy * dy;
    if (!best || distance < bestDistance) best = o.get(), bestDistance = distance;
  }
  return best;
}

double TWlDisplay::ScaleOf(const TWlOutput& o) {
  const int32_t device = std::max(o.width, o.height), logical = std::max(o.xdgWidth, o.xdgHeight);
  if (device > 0 && logical > 0) {
    // The logical size is rounded to whole pixels: the scale is taken to the
    // nearest 1/120, the step compositors scale by.
    const double s = std::round(120.0 * device / logical) / 120.0;
    if (s >= 0.5 && s <= 8) return s;
  }
  return o.scale > 0 ? o.scale : 1;
}

double TWlDisplay::ScaleAt(const TRect& rect) {
  std::lock_guard<std::mutex> g(FLock);
  const TWlOutput* o = OutputAtLocked(rect);
  return o ? ScaleOf(*o) : 1;
}

uint32_t TWlDisplay::OutputAt(const TRect& rect, uint32_t* version) {
  std::lock_guard<std::mutex> g(FLock);
  const TWlOutput* o = OutputAtLocked(rect);
  *version = o ? o->version : 0;
  return o ? o->globalName : 0;
}

namespace {

class TWlBackend : public TWindowBackend {
 public:
  explicit TWlBackend(std::shared_ptr<TWlDisplay> display) : FDisplay(std::move(display)) {}
  const char* Name() const override { return "wayland"; }
  std::unique_ptr<TBackendThread> AttachThread() override { return std::make_unique<TWlThread>(FDisplay); }
  std::unique_ptr<TNativeWindow> CreateNativeWindow(TBackendThread& thread, const TNativeWindowDesc& desc) override {
    return TWlWindow::Create(static_cast<TWlThread&>(thread).Conn(), FDisplay, desc);
  }
  std::unique_ptr<TNativeCursor> CreateCursor(const TCursorImage& image) override {
    if (image.frames.empty()) return nullptr;
    auto data = std::make_shared<TWlCursor::TData>();
    data->image = image;
    if (!image.premultiplied) {
      for (TCursorFrame& f : data->image.frames)
        for (uint32_t& p : f.pixels) p = codec::PremultiplyWord(p);
      data->image.premultiplied = true;
    }
    return std::make_unique<TWlCursor>(std::move(data));
  }
  std::unique_ptr<TNativeCursor> CreateStandardCursor(int standardId) override {
    auto data = std::make_shared<TWlCursor::TData>();
    for (const char* name : StandardCursorNames(standardId)) data->themeNames.emplace_back(name);
    if (data->themeNames.empty()) return nullptr;
    return std::make_unique<TWlCursor>(std::move(data));
  }
  std::vector<TMonitorInfo> Monitors() override { return FDisplay->Monitors(); }
  // A Wayland client never learns where the pointer is outside its surfaces.
  TPoint PointerPos() override { return TPoint{}; }

 private:
  std::shared_ptr<TWlDisplay> FDisplay;
};

std::unique_ptr<TWindowBackend> CreateBackend(std::string& error) {
  std::shared_ptr<TWlDisplay> display = TWlDisplay::Open(error);
  if (!display) return nullptr;
  return std::make_unique<TWlBackend>(std::move(display));
}

bool Available() {
  // A launcher's WAYLAND_SOCKET serves one connection, which is all the
  // backend opens.
  const char* name = std::getenv("WAYLAND_DISPLAY");
  const char* socket = std::getenv("WAYLAND_SOCKET");
  return (name && *name) || (socket && *socket);
}

}  // namespace
}  // namespace wl

// In a Wayland session the compositor is asked first; X11 (XWayland, say) is
// the fallback when it does not answer.
extern const TBackendInfo kLvxBackend_wayland{"wayland", 200, &wl::Available, &wl::CreateBackend};

}  // namespace lvx
