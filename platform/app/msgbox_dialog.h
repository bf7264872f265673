#pragma once
// The message box as a small dialog window of our own: the caption as its
// title, an icon, the text wrapped, the request's detail (when there is one)
// wrapped below it, smaller and grey, and its buttons (OK; OK and Cancel; Yes
// and No). Enter or Space presses the focused button (the first one to begin
// with), Escape and the window manager's close answer as Cancel would (No for
// Yes/No, OK for a lone OK). It is centred on the primary screen, kept above
// other windows (a splash included) and takes the keyboard focus.
//
// Modal for the calling thread: the box runs its own message loop on that
// thread until it is closed, whatever thread it is (a host's main thread, a
// splash thread, one without a loop of its own). Meanwhile the thread's other
// windows get no input (it is dropped), and their other messages wait until
// the box is gone, so no handler of theirs runs inside the box; a quit
// message that arrives meanwhile closes the box and is posted again. The
// box takes no lock of anyone else's, so a caller may hold its own.
//
// Linking this module makes DesktopMessageBox the process's default message
// box (platform/core/msgbox.h): hosts that set their own handler keep it.

#include "platform/core/msgbox.h"

namespace lvx {

// Shows the dialog on the display in use (the headless one included) and
// returns the button chosen (IDOK, IDCANCEL, IDYES, IDNO). Raises when the
// window cannot be made. Any thread.
int DialogMessageBox(const TMessageBoxRequest& Request);

// The default message box: the dialog on a real display, standard error on
// the headless one or when the dialog cannot be made. Any thread.
int DesktopMessageBox(const TMessageBoxRequest& Request);

}  // namespace lvx
