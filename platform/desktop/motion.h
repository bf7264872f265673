#pragma once
// Whether the user asked the desktop for reduced motion: no fades, no
// sliding, no looping animations beyond what is essential.

#include <optional>
#include <string>

namespace lvx {

// The user's wish, from the first source that says anything:
// 1. LVX_REDUCED_MOTION: "1" reduce, "0" do not (any other value is ignored);
// 2. the window system (X11: the settings manager's Gtk/EnableAnimations, 0
//    meaning reduce);
// 3. the desktop portal, where a session bus and a running portal are:
//    org.freedesktop.appearance's reduced-motion (1 reduce, anything else
//    not), else GNOME's enable-animations as the portal relays it.
// nullopt when none says anything. Never throws, never starts a bus or a
// portal, and waits for the portal at most kPortalWaitMs. The portal's
// answer is asked once per session bus in a process and kept; the other two
// are read at every call. Any thread.
std::optional<bool> DesktopPrefersReducedMotion();

inline constexpr int kPortalWaitMs = 250;

namespace desktop_internal {
// The portal's answer alone, from the bus at address (a D-Bus address such
// as "unix:path=/run/user/1000/bus"); nullopt when it says nothing.
std::optional<bool> PortalPrefersReducedMotion(const std::string& address, int waitMs);
// The session bus's address from the environment: DBUS_SESSION_BUS_ADDRESS,
// else $XDG_RUNTIME_DIR/bus when that socket exists; empty when neither.
std::string SessionBusAddress();
}  // namespace desktop_internal

}  // namespace lvx
