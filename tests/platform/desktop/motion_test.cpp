// The reduced-motion wish: the environment's override, and the desktop
// portal on a private session bus (a dbus-daemon of the test's own, with a
// portal the test serves itself).

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/desktop/motion.h"

// POSIX leaves it to the program to declare this variable. It is passed to posix_spawnp so that
// the daemon inherits the test's environment.
extern char** environ;

namespace lvx {
namespace {

// A dbus-daemon listening on a socket in a folder of its own.
class TPrivateBus {
 public:
  // Starts the daemon and waits until it answers. A failure returns early with FReady still false,
  // and FFolder and FPid then tell the destructor how much there is to undo.
  TPrivateBus() {
    char folder[] = "/tmp/lvx-bus-XXXXXX";
    // mkdtemp writes the final name over the X's, so the template has to be a writable array.
    // FFolder is set only after success, so an empty FFolder means there is no folder to remove.
    if (!mkdtemp(folder)) return;
    FFolder = folder;
    const std::string listen = "--address=unix:path=" + FFolder + "/bus";
    // With --nofork the daemon stays the direct child, so FPid is the very process the destructor
    // signals and reaps.
    const char* argv[] = {"dbus-daemon", "--session", "--nofork", "--nopidfile", listen.c_str(), nullptr};
    if (posix_spawnp(&FPid, "dbus-daemon", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
      // A failed spawn leaves the pid unspecified, so it is put back to 0, which the destructor
      // takes as no child.
      FPid = 0;
      return;
    }
    FAddress = "unix:path=" + FFolder + "/bus";
    // Ready once it accepts a connection.
    for (int i = 0; i < 500; ++i) {
      // GLib wants a null error for each call, so it is declared afresh in every round. With 500
      // rounds and 10 ms of sleep after a failure, the daemon gets about five seconds to come up.
      GError* error = nullptr;
      GDBusConnection* c = g_dbus_connection_new_for_address_sync(
          FAddress.c_str(),
          GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                               G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, &error);
      if (c) {
        g_dbus_connection_close_sync(c, nullptr, nullptr);
        g_object_unref(c);
        FReady = true;
        return;
      }
      g_error_free(error);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // The daemon is stopped and reaped before its socket is removed, and the socket goes before the
  // folder, because rmdir takes only an empty one.
  ~TPrivateBus() {
    if (FPid > 0) {
      kill(FPid, SIGTERM);
      waitpid(FPid, nullptr, 0);
    }
    if (!FFolder.empty()) {
      std::remove((FFolder + "/bus").c_str());
      rmdir(FFolder.c_str());
    }
  }
  bool Ready() const { return FReady; }
  const std::string& Address() const { return FAddress; }
  const std::string& Folder() const { return FFolder; }

 private:
  pid_t FPid = 0;
  std::string FFolder, FAddress;
  bool FReady = false;
};

// What the test's portal holds, and which methods it has.
struct TPortalSettings {
  // Left empty, the portal answers a request for this key with a NotFound error; the same holds
  // for EnableAnimations.
  std::optional<uint32_t> ReducedMotion;     // org.freedesktop.appearance reduced-motion
  std::optional<bool> EnableAnimations;       // org.gnome.desktop.interface enable-animations
  // When false, ReadOne answers with UnknownMethod and the client has to fall back on Read.
  bool HasReadOne = true;                     // a portal of the second version
};

// The portal's Settings interface, served on a thread of its own.
class TFakePortal {
 public:
  // Returns only once the thread has connected, registered its object and asked for the portal's
  // name, so a client may call straight away. A failed connection also sets FStarted, which keeps
  // the constructor from waiting forever.
  TFakePortal(const std::string& address, TPortalSettings settings) : FSettings(settings) {
    FContext = g_main_context_new();
    FLoop = g_main_loop_new(FContext, false);
    FThread = std::thread([this, address] {
      // GDBus delivers method calls to the context that is the thread's default when the object is
      // registered. Pushing FContext first is what makes Call run inside FLoop on this thread.
      g_main_context_push_thread_default(FContext);
      GError* error = nullptr;
      FConn = g_dbus_connection_new_for_address_sync(
          address.c_str(),
          GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                               G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, &error);
      if (FConn) {
        static const char kXml[] =
            "<node><interface name='org.freedesktop.portal.Settings'>"
            "<method name='Read'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
            "<arg type='v' direction='out'/></method>"
            "<method name='ReadOne'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
            "<arg type='v' direction='out'/></method>"
            "</interface></node>";
        GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kXml, nullptr);
        static const GDBusInterfaceVTable kTable = {&TFakePortal::Call, nullptr, nullptr, {}};
        // The object is registered before the name is requested, so a client that sees the name
        // also finds the object behind it.
        g_dbus_connection_register_object(FConn, "/org/freedesktop/portal/desktop", info->interfaces[0], &kTable,
                                          this, nullptr, nullptr);
        g_dbus_node_info_unref(info);
        GVariant* r = g_dbus_connection_call_sync(
            FConn, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", "org.freedesktop.portal.Desktop", 0u), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (r) g_variant_unref(r);
      } else {
        g_error_free(error);
      }
      {
        // The flag changes under the lock, so the constructor cannot test it, miss the
        // notification and then sleep.
        std::lock_guard<std::mutex> g(FLock);
        FStarted = true;
      }
      FCv.notify_all();
      g_main_loop_run(FLoop);
      if (FConn) {
        // Leaving the bus gives up the portal's name, so the next portal on the same daemon can
        // take it.
        g_dbus_connection_close_sync(FConn, nullptr, nullptr);
        g_object_unref(FConn);
      }
      g_main_context_pop_thread_default(FContext);
    });
    std::unique_lock<std::mutex> lk(FLock);
    FCv.wait(lk, [this] { return FStarted; });
  }
  ~TFakePortal() {
    // The quit runs as an event of FContext, hence inside the running loop. Called directly from
    // here it could come before g_main_loop_run, which would then start the loop anyway and leave
    // the join below waiting.
    g_main_context_invoke(FContext, [](gpointer loop) -> gboolean {
      g_main_loop_quit(static_cast<GMainLoop*>(loop));
      return G_SOURCE_REMOVE;
    }, FLoop);
    // The thread uses the loop and the context until it ends, so both are released after the join.
    FThread.join();
    g_main_loop_unref(FLoop);
    g_main_context_unref(FContext);
  }

 private:
  // Runs on the portal's thread and answers the invocation exactly once on each path.
  static void Call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                   GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    // Read without the lock: the settings are stored before the thread starts and do not change
    // afterwards.
    const TPortalSettings& s = static_cast<TFakePortal*>(self)->FSettings;
    const bool readOne = std::string(method) == "ReadOne";
    if (readOne && !s.HasReadOne) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", "no");
      return;
    }
    const gchar *ns = nullptr, *key = nullptr;
    // The & in the format borrows both strings from parameters, so they are not freed and are
    // valid as long as it is.
    g_variant_get(parameters, "(&s&s)", &ns, &key);
    GVariant* value = nullptr;
    if (std::string(ns) == "org.freedesktop.appearance" && std::string(key) == "reduced-motion" && s.ReducedMotion)
      value = g_variant_new_uint32(*s.ReducedMotion);
    if (std::string(ns) == "org.gnome.desktop.interface" && std::string(key) == "enable-animations" &&
        s.EnableAnimations)
      value = g_variant_new_boolean(*s.EnableAnimations);
    if (!value) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotFound", "none");
      return;
    }
    // Read answers with the value wrapped in one more variant.
    if (!readOne) value = g_variant_new_variant(value);
    // The tuple adds the variant that the signature asks for. A setting of 1 thus leaves ReadOne
    // as (<uint32 1>) and Read as (<<uint32 1>>).
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
  }

  TPortalSettings FSettings;
  GMainContext* FContext = nullptr;
  GMainLoop* FLoop = nullptr;
  GDBusConnection* FConn = nullptr;
  // The thread is started in the constructor's body, when the lock, the condition and the flag
  // declared below it already exist.
  std::thread FThread;
  std::mutex FLock;
  std::condition_variable FCv;
  bool FStarted = false;
};

// One daemon serves the whole suite, while SetUp puts the variables that would decide the answer
// early back to a known state before each test.
class MotionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { FBus = new TPrivateBus(); }
  static void TearDownTestSuite() {
    delete FBus;
    FBus = nullptr;
  }
  void SetUp() override {
    // The window system says nothing on the headless display.
    setenv("LVX_DISPLAY", "headless", 1);
    unsetenv("LVX_REDUCED_MOTION");
    if (!FBus->Ready()) GTEST_SKIP() << "dbus-daemon cannot start here";
  }
  static TPrivateBus* FBus;
};
TPrivateBus* MotionTest::FBus = nullptr;

// The second case sets reduced-motion to 0 and GNOME's animations to off and wants false, so the
// portal's own setting goes before GNOME's. The last one wants no answer at all, which differs
// from false.
TEST_F(MotionTest, ThePortalsSettingsSayWhetherToReduceMotion) {
  struct TCase {
    const char* what;
    TPortalSettings settings;
    std::optional<bool> want;
  } cases[] = {
      {"reduced-motion 1", {1u, std::nullopt, true}, true},
      {"reduced-motion 0", {0u, false, true}, false},
      {"an unknown reduced-motion value is no preference", {7u, std::nullopt, true}, false},
      {"GNOME's animations off, no reduced-motion", {std::nullopt, false, true}, true},
      {"GNOME's animations on", {std::nullopt, true, true}, false},
      {"a first-version portal (Read only)", {1u, std::nullopt, false}, true},
      {"a portal that knows neither", {std::nullopt, std::nullopt, true}, std::nullopt},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Lives for one round of the loop, so its name is free again before the next case starts a
    // portal.
    TFakePortal portal(FBus->Address(), c.settings);
    EXPECT_EQ(desktop_internal::PortalPrefersReducedMotion(FBus->Address(), 5000), c.want);
  }
}

// The order matters: the checks without a portal come before the fake one is started on the shared
// bus.
TEST_F(MotionTest, NoPortalNoBusOrTheEnvironmentsOverride) {
  // No portal on the bus: no answer, and no wait (nothing is started).
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(desktop_internal::PortalPrefersReducedMotion(FBus->Address(), 5000), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
  // No bus at all.
  EXPECT_EQ(desktop_internal::PortalPrefersReducedMotion("unix:path=/nonexistent/bus", 5000), std::nullopt);

  // The session bus is found by DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus.
  TFakePortal portal(FBus->Address(), {1u, std::nullopt, true});
  // Removed so that the lookup has to take the runtime folder, where the daemon's socket bears the
  // expected name, bus.
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  setenv("XDG_RUNTIME_DIR", FBus->Folder().c_str(), 1);
  EXPECT_EQ(desktop_internal::SessionBusAddress(), FBus->Address());
  EXPECT_EQ(DesktopPrefersReducedMotion(), true);
  // The environment's word wins; a value it does not know is ignored.
  for (auto [value, want] : {std::pair{"0", false}, {"1", true}, {"yes", true}}) {
    // The portal still says 1 here, so "0" shows the override winning, while "yes" gives true
    // because the portal's answer stands.
    setenv("LVX_REDUCED_MOTION", value, 1);
    EXPECT_EQ(DesktopPrefersReducedMotion(), want) << value;
  }
  unsetenv("LVX_REDUCED_MOTION");
  setenv("XDG_RUNTIME_DIR", "/nonexistent", 1);
  // The portal is still running, but neither variable leads to its bus any more, so there is no
  // answer.
  EXPECT_EQ(DesktopPrefersReducedMotion(), std::nullopt);
}

}  // namespace
}  // namespace lvx
