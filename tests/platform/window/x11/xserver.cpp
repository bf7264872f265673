/*
 * Runs a private Xvfb for tests and drives it over one xcb connection. Child processes are forked
 * with their output sent to log files in a temporary folder, and those logs are quoted in the
 * error text when a start fails. The server must be started first, since the other calls use its
 * connection, root window and display name; a compositor or window manager is optional. Requests
 * that change state mostly end in a round trip that also drains the event queue, and ping answers
 * are collected there.
 */
#include "tests/platform/window/x11/xserver.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xfixes.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace lvx::x11test {

namespace {

// xcb hands out replies from malloc, so they must go back through free, not delete. A null reply,
// which is what a failed request gives, is never passed to the deleter.
template <typename T>
struct TFree {
  void operator()(T* p) const { std::free(p); }
};
template <typename T>
using TReply = std::unique_ptr<T, TFree<T>>;

// A file that cannot be opened yields an empty string, so an error message can quote a log without
// checking for it first.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

using Clock = std::chrono::steady_clock;

}  // namespace

// Only the exact value "1" skips: unset, "0" or "yes" all run the tests.
bool SkipRequested() {
  const char* v = std::getenv("LVX_SKIP_X11_TESTS");
  return v && std::strcmp(v, "1") == 0;
}

// ---- child processes ----

namespace {

// True means that the fork worked, not that the program ran: a failed exec shows up later as a
// child that exits with 127. When fork fails, pid is left at -1, which TChild reads as "no child".
bool StartProcess(pid_t& pid, const std::vector<std::string>& argv, const std::vector<std::string>& env,
                  const std::string& logPath, int keepFd) {
  // Everything the child needs is prepared here: after fork it only calls
  // async-signal-safe functions.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> envStrings;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    bool replaced = false;
    // Compares names up to and including '=', so "DISPLAY=:5" drops an inherited "DISPLAY=:0" but
    // keeps "DISPLAYX=1". Each entry of env must contain '=': without it the compared prefix is
    // empty and matches every inherited variable.
    for (const std::string& o : env)
      if (entry.compare(0, o.find('=') + 1, o, 0, o.find('=') + 1) == 0) replaced = true;
    if (!replaced) envStrings.push_back(entry);
  }
  envStrings.insert(envStrings.end(), env.begin(), env.end());
  // Pointers are taken only once envStrings is complete, because growing the vector can move the
  // strings they point into.
  std::vector<char*> envp;
  for (const std::string& e : envStrings) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (log < 0) return false;
  pid_t parent = getpid();

  pid = fork();
  if (pid < 0) {
    close(log);
    return false;
  }
  if (pid == 0) {
    // The child ends with the test program, even when the test crashes.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died between fork and prctl, no death signal will come any more; the changed
    // parent pid reveals that.
    if (getppid() != parent) _exit(126);
    // Descriptors made by dup2 do not inherit close-on-exec, so 1 and 2 survive the exec while the
    // original log descriptor closes.
    dup2(log, 1);
    dup2(log, 2);
    int nul = open("/dev/null", O_RDONLY);
    if (nul >= 0) dup2(nul, 0);
    // Clears close-on-exec in the child's own descriptor table only, so the parent's copy keeps
    // the flag and does not leak into children started later.
    if (keepFd >= 0) fcntl(keepFd, F_SETFD, 0);
    execvpe(args[0], args.data(), envp.data());
    _exit(127);
  }
  close(log);
  return true;
}

}  // namespace

bool TChild::Start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   const std::string& logPath, int keepFd) {
  // Ends and reaps a previous child first, as FPid can track only one.
  Stop();
  return StartProcess(FPid, argv, env, logPath, keepFd);
}

// Reaps the child if it has exited and forgets its pid, so that a later Stop or Kill cannot signal
// an unrelated process that was given the same number.
bool TChild::Running() {
  if (FPid <= 0) return false;
  int status;
  if (waitpid(FPid, &status, WNOHANG) == FPid) {
    FPid = -1;
    return false;
  }
  return true;
}

void TChild::Kill() {
  if (FPid <= 0) return;
  kill(FPid, SIGKILL);
  waitpid(FPid, nullptr, 0);
  FPid = -1;
}

// Polls every 5 ms for up to 3 seconds so that a child which exits promptly costs little time; one
// that ignores SIGTERM is then killed.
void TChild::Stop() {
  if (FPid <= 0) return;
  kill(FPid, SIGTERM);
  auto deadline = Clock::now() + std::chrono::seconds(3);
  while (Clock::now() < deadline) {
    if (waitpid(FPid, nullptr, WNOHANG) == FPid) {
      FPid = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  Kill();
}

// ---- the server ----

TXServer::~TXServer() {
  // The server's clients end before the server, and the log folder goes last because the children
  // write into it. The error_code overload keeps a failed removal from throwing out of the
  // destructor.
  FCompositor.Stop();
  FWindowManager.Stop();
  if (FConn) xcb_disconnect(FConn);
  FServer.Stop();
  if (!FLogDir.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(FLogDir, ec);
  }
}

bool TXServer::Start(const std::vector<std::string>& extraArgs) {
  char dir[] = "/tmp/lvx-x11-test-XXXXXX";
  if (!mkdtemp(dir)) {
    FError = "cannot make a temporary folder";
    return false;
  }
  FLogDir = dir;
  const std::string log = FLogDir + "/xvfb.log";
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    FError = "pipe failed";
    return false;
  }
  // The server writes its display number to the pipe once it accepts clients.
  std::vector<std::string> argv = {
      "Xvfb",    "-displayfd", std::to_string(fds[1]),
      "-screen", "0",          std::to_string(kWidth) + "x" + std::to_string(kHeight) + "x24"};
  argv.insert(argv.end(), {"-nolisten", "tcp", "-noreset"});
  argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
  bool started = FServer.Start(argv, {}, log, fds[1]);
  // With the parent's write end closed, an Xvfb that exits early causes end of file on the pipe,
  // and the read below returns 0 at once instead of waiting out the 10 seconds.
  close(fds[1]);
  std::string number;
  auto deadline = Clock::now() + std::chrono::seconds(10);
  while (started && Clock::now() < deadline) {
    pollfd p{fds[0], POLLIN, 0};
    int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    // The clamp matters because a negative timeout would make poll wait forever.
    if (poll(&p, 1, std::max(left, 0)) <= 0) break;
    char buf[32];
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    number.append(buf, static_cast<size_t>(n));
    // The number may arrive in pieces, so only the newline marks it as complete: "9" then "9\n"
    // becomes display ":99".
    if (number.find('\n') != std::string::npos) break;
  }
  close(fds[0]);
  if (number.empty() || number.find('\n') == std::string::npos) {
    FError = "Xvfb did not start (is the xvfb package installed? LVX_SKIP_X11_TESTS=1 skips these tests). Its log:\n" +
             ReadFile(log);
    FServer.Stop();
    return false;
  }
  FDisplay = ":";
  FDisplay.append(number, 0, number.find('\n'));
  FConn = xcb_connect(FDisplay.c_str(), nullptr);
  if (xcb_connection_has_error(FConn)) {
    FError = "cannot connect to Xvfb at " + FDisplay;
    return false;
  }
  FRoot = xcb_setup_roots_iterator(xcb_get_setup(FConn)).data->root;
  return true;
}

// Creates the atom if it does not exist yet, and waits for a reply on each call. XCB_NONE means
// that the request failed.
xcb_atom_t TXServer::Atom(const std::string& name) {
  TReply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(
      FConn, xcb_intern_atom(FConn, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr));
  return r ? r->atom : XCB_NONE;
}

// Takes ownership of ev and frees it whatever its kind. The mask strips the bit that marks events
// sent by another client: 161 (33 + 128) becomes 33, a client message.
void TXServer::Note(xcb_generic_event_t* ev) {
  if ((ev->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
    auto* e = reinterpret_cast<xcb_client_message_event_t*>(ev);
    if (e->window == FRoot && e->format == 32 && e->data.data32[0] == Atom("_NET_WM_PING"))
      FPongs.push_back(e->data.data32[1]);
  }
  std::free(ev);
}

void TXServer::Sync() {
  // Requests are handled in order, so this reply proves that the server has processed everything
  // sent before it. Events and errors queued by then are drained through Note, which keeps ping
  // answers only.
  TReply<xcb_get_input_focus_reply_t> r(xcb_get_input_focus_reply(FConn, xcb_get_input_focus(FConn), nullptr));
  while (xcb_generic_event_t* ev = xcb_poll_for_event(FConn)) Note(ev);
}

void TXServer::SendPing(xcb_window_t window, uint32_t stamp) {
  // The answer goes to the root with SubstructureNotify, which we then hear.
  const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(FConn, FRoot, XCB_CW_EVENT_MASK, &mask);
  xcb_client_message_event_t ev{};
  ev.response_type = XCB_CLIENT_MESSAGE;
  ev.format = 32;
  ev.window = window;
  ev.type = Atom("WM_PROTOCOLS");
  ev.data.data32[0] = Atom("_NET_WM_PING");
  ev.data.data32[1] = stamp;
  ev.data.data32[2] = window;
  // With an empty event mask the server delivers the message to the client that created the
  // window.
  xcb_send_event(FConn, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
  Sync();
}

// Does not wait for the client, so callers poll it. Stamps are never removed from FPongs: use a
// fresh one for each ping, or an old answer will count.
bool TXServer::PingAnswered(uint32_t stamp) {
  Sync();
  return std::find(FPongs.begin(), FPongs.end(), stamp) != FPongs.end();
}

bool TXServer::SetRootColor(uint32_t rgb) {
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(FConn)).data;
  if (FRootPixmap != XCB_NONE) xcb_free_pixmap(FConn, FRootPixmap);
  // The pixmap stays allocated after this call because its id is published on the root for others
  // to read; the next call frees it.
  FRootPixmap = xcb_generate_id(FConn);
  xcb_create_pixmap(FConn, screen->root_depth, FRootPixmap, FRoot, screen->width_in_pixels, screen->height_in_pixels);
  xcb_gcontext_t gc = xcb_generate_id(FConn);
  xcb_create_gc(FConn, gc, FRootPixmap, XCB_GC_FOREGROUND, &rgb);
  xcb_rectangle_t all{0, 0, screen->width_in_pixels, screen->height_in_pixels};
  xcb_poly_fill_rectangle(FConn, FRootPixmap, gc, 1, &all);
  xcb_free_gc(FConn, gc);
  xcb_change_window_attributes(FConn, FRoot, XCB_CW_BACK_PIXMAP, &FRootPixmap);
  // Zero width and height extend the area to the whole window, which repaints it with the new
  // background.
  xcb_clear_area(FConn, 0, FRoot, 0, 0, 0, 0);
  for (const char* name : {"_XROOTPMAP_ID", "_XSETROOT_ID"})
    xcb_change_property(FConn, XCB_PROP_MODE_REPLACE, FRoot, Atom(name), XCB_ATOM_PIXMAP, 32, 1, &FRootPixmap);
  Sync();
  return !xcb_connection_has_error(FConn);
}

bool TXServer::StartSelectionOwner(TChild& child, const std::vector<std::string>& argv, const std::string& selection,
                                   const std::string& log) {
  xcb_atom_t atom = Atom(selection);
  if (!child.Start(argv, {"DISPLAY=" + FDisplay}, FLogDir + "/" + log)) return false;
  auto deadline = Clock::now() + std::chrono::seconds(5);
  // Checking Running ends the wait early when the program exits, for example with 127 because it
  // is not installed. After a timeout the child is left running until its TChild stops it.
  while (Clock::now() < deadline && child.Running()) {
    TReply<xcb_get_selection_owner_reply_t> r(
        xcb_get_selection_owner_reply(FConn, xcb_get_selection_owner(FConn, atom), nullptr));
    if (r && r->owner != XCB_NONE) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  FError = argv[0];
  FError.append(" did not start. Its log:\n");
  FError.append(ReadFile(FLogDir + "/" + log));
  return false;
}

bool TXServer::StartCompositor() {
  return StartSelectionOwner(FCompositor, {"picom", "--backend", "xrender", "--config", "/dev/null"}, "_NET_WM_CM_S0",
                             "picom.log");
}

bool TXServer::StartWindowManager() {
  if (!StartSelectionOwner(FWindowManager, {"openbox"}, "WM_S0", "openbox.log")) return false;
  // openbox owns WM_S0 early in its start-up, and a request to map a window
  // made before it is done can be lost (the window stays unmapped for good):
  // it is ready once it has managed a window of ours. Each probe window is
  // given half a second.
  const xcb_atom_t wmState = Atom("WM_STATE");
  // A lost map request is not repeated, so each round maps a new window instead of waiting longer
  // on the old one. WM_STATE on the probe is the sign that it was managed; while the property is
  // missing the reply's type is not wmState.
  bool managed = false;
  auto deadline = Clock::now() + std::chrono::seconds(15);
  while (!managed && Clock::now() < deadline && FWindowManager.Running()) {
    const xcb_window_t probe = xcb_generate_id(FConn);
    xcb_create_window(FConn, XCB_COPY_FROM_PARENT, probe, FRoot, 0, 0, 8, 8, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_map_window(FConn, probe);
    auto probeEnd = Clock::now() + std::chrono::milliseconds(500);
    while (!managed && Clock::now() < probeEnd) {
      TReply<xcb_get_property_reply_t> r(
          xcb_get_property_reply(FConn, xcb_get_property(FConn, 0, probe, wmState, wmState, 0, 2), nullptr));
      managed = r && r->type == wmState;
      if (!managed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    xcb_destroy_window(FConn, probe);
    Sync();
  }
  if (!managed) FError = "openbox did not manage a window. Its log:\n" + ReadFile(FLogDir + "/openbox.log");
  return managed;
}

void TXServer::StopCompositor() { FCompositor.Stop(); }

std::vector<uint32_t> TXServer::Screenshot(int x, int y, int width, int height) {
  std::vector<uint32_t> out;
  TReply<xcb_get_image_reply_t> r(xcb_get_image_reply(
      FConn,
      xcb_get_image(FConn, XCB_IMAGE_FORMAT_Z_PIXMAP, FRoot, static_cast<int16_t>(x), static_cast<int16_t>(y),
                    static_cast<uint16_t>(width), static_cast<uint16_t>(height), ~0u),
      nullptr));
  // Failure, such as a rectangle reaching outside the root, fills the result with 0xFFFFFFFF. Real
  // pixels have a zero top byte, so the two cannot be confused, and the size stays right for
  // Pixel.
  if (!r) return std::vector<uint32_t>(size_t(width) * size_t(height), 0xFFFFFFFFu);
  const uint8_t* data = xcb_get_image_data(r.get());
  out.resize(size_t(width) * size_t(height));
  // Reads four bytes per pixel, blue first, and drops the fourth: 80 40 20 xx in hex becomes
  // 0x204080.
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = uint32_t(data[i * 4]) | uint32_t(data[i * 4 + 1]) << 8 | uint32_t(data[i * 4 + 2]) << 16;
  return out;
}

// Coordinates are relative to the root; the zero detail argument makes the motion absolute.
void TXServer::MovePointer(int x, int y) {
  xcb_test_fake_input(FConn, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, FRoot, static_cast<int16_t>(x),
                      static_cast<int16_t>(y), 0);
  Sync();
}

// The press lands wherever the pointer is, so move it first. A button stays down until it is
// released by a second call.
void TXServer::Button(int button, bool down) {
  xcb_test_fake_input(FConn, down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, static_cast<uint8_t>(button),
                      XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  Sync();
}

void TXServer::Key(uint8_t keycode, bool down) {
  xcb_test_fake_input(FConn, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  Sync();
}

uint8_t TXServer::KeycodeOf(uint32_t keysym) {
  const xcb_setup_t* setup = xcb_get_setup(FConn);
  uint8_t first = setup->min_keycode, count = static_cast<uint8_t>(setup->max_keycode - setup->min_keycode + 1);
  TReply<xcb_get_keyboard_mapping_reply_t> r(
      xcb_get_keyboard_mapping_reply(FConn, xcb_get_keyboard_mapping(FConn, first, count), nullptr));
  if (!r) return 0;
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(r.get());
  // The mapping is a flat table with keysyms_per_keycode entries per key, the unshifted one first.
  // With 7 per key and first = 8, k = 30 reads entry 210 and stands for keycode 38.
  for (int k = 0; k < count; ++k)
    if (syms[k * r->keysyms_per_keycode] == keysym) return static_cast<uint8_t>(first + k);
  return 0;
}

// Looks at direct children of the root only. Under a window manager that puts clients inside
// frames, use FindClient. The property is read up to 256 units of 4 bytes, so a title over 1024
// bytes never matches.
xcb_window_t TXServer::FindWindow(const std::string& title) {
  xcb_atom_t name = Atom("_NET_WM_NAME"), utf8 = Atom("UTF8_STRING");
  TReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(FConn, xcb_query_tree(FConn, FRoot), nullptr));
  if (!tree) return XCB_NONE;
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
    TReply<xcb_get_property_reply_t> p(
        xcb_get_property_reply(FConn, xcb_get_property(FConn, 0, children[i], name, utf8, 0, 256), nullptr));
    if (!p) continue;
    std::string value(static_cast<const char*>(xcb_get_property_value(p.get())),
                      static_cast<size_t>(xcb_get_property_value_length(p.get())));
    if (value == title) return children[i];
  }
  return XCB_NONE;
}

xcb_window_t TXServer::FindClient(const std::string& title) {
  xcb_atom_t name = Atom("_NET_WM_NAME"), utf8 = Atom("UTF8_STRING");
  // Without a window manager publishing this list it is empty and the result is XCB_NONE.
  // Property32 also limits the search to the first 64 clients.
  for (xcb_window_t w : Property32(FRoot, "_NET_CLIENT_LIST")) {
    TReply<xcb_get_property_reply_t> p(
        xcb_get_property_reply(FConn, xcb_get_property(FConn, 0, w, name, utf8, 0, 256), nullptr));
    if (p && std::string(static_cast<const char*>(xcb_get_property_value(p.get())),
                         static_cast<size_t>(xcb_get_property_value_length(p.get()))) == title)
      return w;
  }
  return XCB_NONE;
}

std::vector<uint32_t> TXServer::Property32(xcb_window_t window, const std::string& name) {
  TReply<xcb_get_property_reply_t> p(xcb_get_property_reply(
      FConn, xcb_get_property(FConn, 0, window, Atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 64), nullptr));
  if (!p || p->format != 32) return {};
  const uint32_t* v = static_cast<const uint32_t*>(xcb_get_property_value(p.get()));
  // The length is in bytes, hence the division. At most 64 values are read, and they are copied
  // because the reply is freed on return.
  return std::vector<uint32_t>(v, v + xcb_get_property_value_length(p.get()) / 4);
}

// This is only a request: on return the server has handled the message, but the client may not
// have acted on it yet.
void TXServer::SendDeleteWindow(xcb_window_t window) {
  xcb_client_message_event_t ev{};
  ev.response_type = XCB_CLIENT_MESSAGE;
  ev.format = 32;
  ev.window = window;
  ev.type = Atom("WM_PROTOCOLS");
  ev.data.data32[0] = Atom("WM_DELETE_WINDOW");
  ev.data.data32[1] = XCB_CURRENT_TIME;
  xcb_send_event(FConn, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
  Sync();
}

TXServer::TCursorShot TXServer::CursorImage() {
  // XFixes expects a client to negotiate its version before other requests, so this stays first
  // although the reply is not used. If the image request fails, the shot is returned with zero
  // size and no pixels.
  TReply<xcb_xfixes_query_version_reply_t> v(
      xcb_xfixes_query_version_reply(FConn, xcb_xfixes_query_version(FConn, 4, 0), nullptr));
  TCursorShot shot;
  TReply<xcb_xfixes_get_cursor_image_reply_t> r(
      xcb_xfixes_get_cursor_image_reply(FConn, xcb_xfixes_get_cursor_image(FConn), nullptr));
  if (!r) return shot;
  shot.width = r->width;
  shot.height = r->height;
  shot.xhot = r->xhot;
  shot.yhot = r->yhot;
  const uint32_t* px = xcb_xfixes_get_cursor_image_cursor_image(r.get());
  shot.pixels.assign(px, px + xcb_xfixes_get_cursor_image_cursor_image_length(r.get()));
  return shot;
}

}  // namespace lvx::x11test
