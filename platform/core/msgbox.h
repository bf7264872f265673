#pragma once
// The message box: a text, a caption, an icon and buttons; modal for its caller,
// returning the button chosen. It is routed through a handler that hosts and
// tests can replace. Without a handler the default one shows it: the form
// framework installs its dialog there when it is linked in (a real window on a
// display, standard error on the headless one); with nothing installed the box
// is written to standard error and answered with the default button.

#include <cstdint>
#include <functional>
#include <string>

namespace lvx {

// Button sets and icons, combined by OR in Flags.
inline constexpr uint32_t MB_OK = 0x0;
inline constexpr uint32_t MB_OKCANCEL = 0x1;
inline constexpr uint32_t MB_YESNO = 0x4;
inline constexpr uint32_t MB_ICONERROR = 0x10;
inline constexpr uint32_t MB_ICONQUESTION = 0x20;
inline constexpr uint32_t MB_ICONWARNING = 0x30;
inline constexpr uint32_t MB_ICONINFORMATION = 0x40;

// Results.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

struct TMessageBoxRequest {
  std::u16string Text;
  std::u16string Caption;
  uint32_t Flags = MB_OK;
  // What the thread was reading when the box came up (TReadContext), UTF-8;
  // empty otherwise. Handlers may show it beside the text.
  std::string Detail;
};

using TMessageBoxHandler = std::function<int(const TMessageBoxRequest&)>;

// Shows a box through the current handler; returns the result (IDOK, ...).
// The request's detail is the given one, or, when that is empty, what the
// thread is reading (TReadContext).
int MessageBox(const std::u16string& text, const std::u16string& caption, uint32_t flags,
               const std::string& detail = {});
// Replaces the handler (an empty one restores the default); returns the previous one.
TMessageBoxHandler SetMessageBoxHandler(TMessageBoxHandler handler);
// Replaces the default handler, the one used while no handler is set (an
// empty one means standard error); returns the previous one. A module that
// can show a real box installs it here, so that hosts and tests that set
// their own handler keep it.
TMessageBoxHandler SetDefaultMessageBoxHandler(TMessageBoxHandler handler);
// The default: writes "caption: text" (and the detail, when there is one, on
// a line of its own) to standard error and returns the first button.
int StdErrMessageBox(const TMessageBoxRequest& request);

}  // namespace lvx
