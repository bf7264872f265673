/*
 * Sends each message box to the replaceable handler if one is set, else to the replaceable
 * default, else to standard error. One mutex guards both slots.
 */
#include "platform/core/msgbox.h"

#include <cstdio>
#include <mutex>

#include "platform/core/errors.h"
#include "platform/core/text.h"

namespace lvx {

namespace {
std::mutex gLock;
// A function-local static exists from its first use, so setting a handler during static
// initialisation works.
TMessageBoxHandler& Handler() {
  static TMessageBoxHandler h;
  return h;
}
TMessageBoxHandler& DefaultHandler() {
  static TMessageBoxHandler h;
  return h;
}
}  // namespace

int StdErrMessageBox(const TMessageBoxRequest& request) {
  std::string text = Utf16ToUtf8(request.Text);
  std::string caption = Utf16ToUtf8(request.Caption);
  std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
  if (!request.Detail.empty()) std::fprintf(stderr, "  (%s)\n", request.Detail.c_str());
  // The icon bits start at 0x10, so the mask leaves the button set: 0x24 gives 4 and answers
  // IDYES.
  uint32_t buttons = request.Flags & 0xF;
  return buttons == MB_YESNO ? IDYES : IDOK;
}

int MessageBox(const std::u16string& text, const std::u16string& caption, uint32_t flags, const std::string& detail) {
  // Copied under the lock but called outside it, so a handler may show another box or replace
  // itself without deadlock.
  TMessageBoxHandler h;
  {
    std::lock_guard<std::mutex> g(gLock);
    h = Handler() ? Handler() : DefaultHandler();
  }
  TMessageBoxRequest req{text, caption, flags, detail.empty() ? TReadContext::Current() : detail};
  return h ? h(req) : StdErrMessageBox(req);
}

TMessageBoxHandler SetMessageBoxHandler(TMessageBoxHandler handler) {
  std::lock_guard<std::mutex> g(gLock);
  TMessageBoxHandler old = std::move(Handler());
  Handler() = std::move(handler);
  return old;
}

TMessageBoxHandler SetDefaultMessageBoxHandler(TMessageBoxHandler handler) {
  std::lock_guard<std::mutex> g(gLock);
  TMessageBoxHandler old = std::move(DefaultHandler());
  DefaultHandler() = std::move(handler);
  return old;
}

}  // namespace lvx
