// The layer shell of wlroots compositors (sway and others) and KDE, which
// Debian ships no protocol description of: its two interfaces described
// here, with the requests and events this backend uses, in the protocol's
// order (an opcode is a place in these lists).
#include "platform/window/wayland/wayland_p.h"

namespace lvx::wl {

namespace {

const wl_interface* kNone[] = {nullptr, nullptr, nullptr, nullptr};
const wl_interface* kGetLayerSurfaceTypes[] = {&kLayerSurfaceInterface, &wl_surface_interface, &wl_output_interface,
                                               nullptr, nullptr};

const wl_message kShellRequests[] = {
    {"get_layer_surface", "no?ous", kGetLayerSurfaceTypes},
};

const wl_message kSurfaceRequests[] = {
    {"set_size", "uu", kNone},
    {"set_anchor", "u", kNone},
    {"set_exclusive_zone", "i", kNone},
    {"set_margin", "iiii", kNone},
    {"set_keyboard_interactivity", "u", kNone},
    {"get_popup", "o", kNone},
    {"ack_configure", "u", kNone},
    {"destroy", "", kNone},
};

const wl_message kSurfaceEvents[] = {
    {"configure", "uuu", kNone},
    {"closed", "", kNone},
};

}  // namespace

const wl_interface kLayerShellInterface = {"zwlr_layer_shell_v1", 1, 1, kShellRequests, 0, nullptr};
const wl_interface kLayerSurfaceInterface = {"zwlr_layer_surface_v1", 1, 8, kSurfaceRequests, 2, kSurfaceEvents};

wl_proxy* GetLayerSurface(wl_proxy* shell, wl_surface* surface, wl_output* output, uint32_t layer,
                          const char* nameSpace) {
  return wl_proxy_marshal_flags(shell, 0, &kLayerSurfaceInterface, wl_proxy_get_version(shell), 0, nullptr, surface,
                                output, layer, nameSpace);
}

void LayerSetSize(wl_proxy* s, uint32_t width, uint32_t height) {
  wl_proxy_marshal_flags(s, 0, nullptr, wl_proxy_get_version(s), 0, width, height);
}

void LayerSetAnchor(wl_proxy* s, uint32_t anchor) {
  wl_proxy_marshal_flags(s, 1, nullptr, wl_proxy_get_version(s), 0, anchor);
}

void LayerSetKeyboardInteractivity(wl_proxy* s, uint32_t mode) {
  wl_proxy_marshal_flags(s, 4, nullptr, wl_proxy_get_version(s), 0, mode);
}

void LayerAckConfigure(wl_proxy* s, uint32_t serial) {
  wl_proxy_marshal_flags(s, 6, nullptr, wl_proxy_get_version(s), 0, serial);
}

void LayerDestroy(wl_proxy* s) {
  wl_proxy_marshal_flags(s, 7, nullptr, wl_proxy_get_version(s), WL_MARSHAL_FLAG_DESTROY);
}

}  // namespace lvx::wl
