// A splash steps back for the other windows of its program: when the program
// shows a window of its own (a first-run wizard, a question) while the
// splash is up, the splash leaves its above state and goes below that
// window, so that the user sees what the program asks; when the program's
// windows are gone it comes back. The window manager's list of managed
// windows says which windows show, in stacking order; _NET_WM_PID together
// with WM_CLIENT_MACHINE says whose they are. Windows of other programs are
// never touched, and without a window manager that lists its windows nothing
// happens (a window mapped later is above the splash anyway).

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/window/x11/x11_p.h"

namespace lvx::x11 {

namespace {

template <typename T>
TReply<T> Reply(T* r) {
  return TReply<T>(r);
}

const std::string& HostName() {
  static const std::string name = [] {
    char host[256] = {};
    return gethostname(host, sizeof host - 1) == 0 ? std::string(host) : std::string();
  }();
  return name;
}

}  // namespace

void TX11Conn::WatchClientList() {
  if (FWatchingClients.exchange(true)) return;
  const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_change_window_attributes(FConn, FDisplay->Root(), XCB_CW_EVENT_MASK, &mask);
  xcb_flush(FConn);
}

std::vector<xcb_window_t> TX11Conn::OwnWindows(xcb_window_t& active) {
  active = XCB_NONE;
  std::vector<xcb_window_t> own;
  const TAtoms& a = Atoms();
  const xcb_window_t root = FDisplay->Root();
  auto listCookie = xcb_get_property(FConn, 0, root, a._NET_CLIENT_LIST_STACKING, XCB_ATOM_WINDOW, 0, 65536);
  auto activeCookie = xcb_get_property(FConn, 0, root, a._NET_ACTIVE_WINDOW, XCB_ATOM_WINDOW, 0, 1);
  auto list = Reply(xcb_get_property_reply(FConn, listCookie, nullptr));
  auto activeReply = Reply(xcb_get_property_reply(FConn, activeCookie, nullptr));
  if (!list || list->format != 32) {
    FOwnProcess.clear();
    return own;
  }
  const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(list.get()));
  const std::vector<xcb_window_t> clients(ids, ids + xcb_get_property_value_length(list.get()) / 4);
  if (activeReply && activeReply->format == 32 && xcb_get_property_value_length(activeReply.get()) >= 4)
    active = *static_cast<const xcb_window_t*>(xcb_get_property_value(activeReply.get()));

  // Forget the windows that left the list (their ids may come back for others).
  const std::unordered_set<xcb_window_t> listed(clients.begin(), clients.end());
  for (auto it = FOwnProcess.begin(); it != FOwnProcess.end();)
    it = listed.count(it->first) ? std::next(it) : FOwnProcess.erase(it);

  // Whose the new ones are: every question asked before any answer is read.
  struct TAsk {
    xcb_window_t id;
    xcb_get_property_cookie_t pid, machine;
  };
  std::vector<TAsk> asks;
  for (xcb_window_t id : clients)
    if (!FOwnProcess.count(id) && !FDisplay->SteppingBack(id))
      asks.push_back({id, xcb_get_property(FConn, 0, id, a._NET_WM_PID, XCB_ATOM_CARDINAL, 0, 1),
                      xcb_get_property(FConn, 0, id, a.WM_CLIENT_MACHINE, XCB_ATOM_STRING, 0, 64)});
  const auto self = static_cast<uint32_t>(getpid());
  for (const TAsk& ask : asks) {
    auto pid = Reply(xcb_get_property_reply(FConn, ask.pid, nullptr));
    auto machine = Reply(xcb_get_property_reply(FConn, ask.machine, nullptr));
    bool own = pid && pid->format == 32 && xcb_get_property_value_length(pid.get()) >= 4 &&
               *static_cast<const uint32_t*>(xcb_get_property_value(pid.get())) == self;
    // A pid names a process only on the machine the window says it runs on.
    own = own && machine && machine->format == 8 && !HostName().empty() &&
          std::string(static_cast<const char*>(xcb_get_property_value(machine.get())),
                      static_cast<size_t>(xcb_get_property_value_length(machine.get()))) == HostName();
    FOwnProcess[ask.id] = own;
  }

  // Which of the program's windows show (a minimised one is unmapped).
  struct TLook {
    xcb_window_t id;
    xcb_get_window_attributes_cookie_t attributes;
  };
  std::vector<TLook> looks;
  for (xcb_window_t id : clients)
    if (FOwnProcess[id] && !FDisplay->SteppingBack(id)) looks.push_back({id, xcb_get_window_attributes(FConn, id)});
  for (const TLook& look : looks) {
    auto attributes = Reply(xcb_get_window_attributes_reply(FConn, look.attributes, nullptr));
    if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE) own.push_back(look.id);
  }
  return own;
}

void TX11Window::SetStepBack(bool on) {
  FConn->Display().SetSteppingBack(FId, on);
  if (on) FConn->WatchClientList();
  std::lock_guard<std::mutex> g(FLock);
  FStepBack = on;
  if (!on && FBelow != XCB_NONE) {
    FBelow = XCB_NONE;
    if (FExStyle & WS_EX_TOPMOST) SendState(true, FConn->Atoms()._NET_WM_STATE_ABOVE);
  }
  xcb_flush(FC);
}

void TX11Window::Restack(xcb_window_t sibling, uint32_t mode) {
  // Window managers restack on behalf of pagers only; the splash moves
  // itself among its own program's windows, as a pager would.
  SendToWindowManager(FConn->Atoms()._NET_RESTACK_WINDOW, {2, sibling, mode});
}

void TX11Window::OwnWindowsChanged() {
  {
    std::lock_guard<std::mutex> g(FLock);
    if (!FStepBack || !FViewable) return;
  }
  xcb_window_t active = XCB_NONE;
  const std::vector<xcb_window_t> own = FConn->OwnWindows(active);
  auto shows = [&](xcb_window_t w) { return std::find(own.begin(), own.end(), w) != own.end(); };
  std::lock_guard<std::mutex> g(FLock);
  if (!FStepBack) return;
  if (!FOwnSeen) {
    // What shows as the splash appears is where it was put on purpose (a
    // splash shown as an About box over the main window): it steps back
    // only for what comes after.
    FOwnSeen = true;
    FOwnBefore.assign(own.begin(), own.end());
    FActiveBefore = active;
    return;
  }
  // The window to go below: one of the program's that was activated since the
  // last look, else the one gone below while it shows, else the lowest of the
  // program's windows that came since the splash appeared.
  xcb_window_t target = XCB_NONE;
  if (active != FActiveBefore && shows(active)) {
    target = active;
  } else if (FBelow != XCB_NONE && shows(FBelow)) {
    target = FBelow;
  } else {
    for (xcb_window_t w : own)
      if (std::find(FOwnBefore.begin(), FOwnBefore.end(), w) == FOwnBefore.end()) {
        target = w;
        break;
      }
  }
  FActiveBefore = active;
  const TAtoms& a = FConn->Atoms();
  if (target != XCB_NONE) {
    if (target == FBelow) return;
    if (FBelow == XCB_NONE && (FExStyle & WS_EX_TOPMOST)) SendState(false, a._NET_WM_STATE_ABOVE);
    Restack(target, XCB_STACK_MODE_BELOW);
    FBelow = target;
  } else if (FBelow != XCB_NONE) {
    FBelow = XCB_NONE;
    if (FExStyle & WS_EX_TOPMOST) {
      SendState(true, a._NET_WM_STATE_ABOVE);
      Restack(XCB_NONE, XCB_STACK_MODE_ABOVE);
    }
  }
  xcb_flush(FC);
}

}  // namespace lvx::x11
