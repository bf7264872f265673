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

// Moves DESKTOP_STARTUP_ID from the environment into the window system, once
// per process; later calls do nothing. It changes the environment, so it must
// run on the thread that owns it while no other thread reads it (the host's
// main thread; TLumivex::StartSplash calls it). Windows made after it carry
// the id until the first of them shows and completes the start-up.
void ClaimStartupId();

// The id the program was started with, claiming it first (see
// ClaimStartupId, same thread rules); empty when there was none.
std::string StartupId();

}  // namespace lvx
