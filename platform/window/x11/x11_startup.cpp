// Start-up notification on X11: the message that completes a start-up,
// sent in 20-byte pieces as client messages on the root window.

#include <algorithm>
#include <cstring>

#include "platform/window/x11/x11_p.h"

namespace lvx::x11 {

std::string StartupRemoveMessage(const std::string& id) {
  // A value with a space, a quote or a backslash is quoted, its quotes and
  // backslashes escaped.
  bool quote = id.find_first_of(" \"\\") != std::string::npos;
  std::string value;
  if (quote) value.push_back('"');
  for (char ch : id) {
    if (quote && (ch == '"' || ch == '\\')) value.push_back('\\');
    value.push_back(ch);
  }
  if (quote) value.push_back('"');
  return "remove: ID=" + value;
}

void SendStartupMessage(xcb_connection_t* c, const TAtoms& atoms, xcb_window_t root, xcb_window_t from,
                        const std::string& message) {
  if (atoms._NET_STARTUP_INFO_BEGIN == XCB_NONE || atoms._NET_STARTUP_INFO == XCB_NONE) return;
  // The terminating zero byte is part of the message; the last piece is
  // padded with zeros.
  const size_t total = message.size() + 1;
  for (size_t offset = 0; offset < total; offset += 20) {
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 8;
    ev.window = from;
    ev.type = offset == 0 ? atoms._NET_STARTUP_INFO_BEGIN : atoms._NET_STARTUP_INFO;
    if (offset < message.size())
      std::memcpy(ev.data.data8, message.data() + offset, std::min<size_t>(20, message.size() - offset));
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_PROPERTY_CHANGE, reinterpret_cast<const char*>(&ev));
  }
}

}  // namespace lvx::x11
