#pragma once
// Start-up notification. A desktop launcher that starts a program gives it
// DESKTOP_STARTUP_ID and shows a busy pointer until the program's first
// window says the start-up is complete. When a splash shows, that window is
// the splash: the id is taken out of the environment (so that the host's
// toolkit does not complete it a second time) and completed when the splash
// first shows. The host's main window can still carry the id, for the window
// manager's focus rules: StartupId gives it (GTK: gtk_window_set_startup_id).

#include <string>

namespace lvx {

// On Wayland the launcher gives XDG_ACTIVATION_TOKEN instead: the same claim
// takes it out of the environment, and the splash uses it to be activated
// (xdg-activation) when it first shows. A host's main window can be
// activated with it too (GTK on Wayland: gtk_window_set_startup_id).

// Moves DESKTOP_STARTUP_ID (and XDG_ACTIVATION_TOKEN) from the environment
// into the window system, once
// per process; later calls do nothing. It changes the environment, so it must
// run on the thread that owns it while no other thread reads it (the host's
// main thread; TLumivex::StartSplash calls it). Windows made after it carry
// the id until the first of them shows and completes the start-up.
void ClaimStartupId();

// The id the program was started with, claiming it first (see
// ClaimStartupId, same thread rules); empty when there was none.
std::string StartupId();

// The Wayland activation token the program was started with, claiming it
// first (same rules); empty when there was none.
std::string ActivationToken();

}  // namespace lvx
