#include "platform/desktop/motion.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "platform/window/window_p.h"

namespace lvx {

namespace {

struct TVariantUnref {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
struct TErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using TVariantPtr = std::unique_ptr<GVariant, TVariantUnref>;
using TErrorPtr = std::unique_ptr<GError, TErrorFree>;

constexpr char kPortal[] = "org.freedesktop.portal.Desktop";
constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";
constexpr char kSettings[] = "org.freedesktop.portal.Settings";

// A private connection to the bus, closed when it goes: the library leaves no
// shared connection or its thread's work behind in the host's process.
class TBus {
 public:
  explicit TBus(const std::string& address) {
    GError* error = nullptr;
    FConn = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (error) g_error_free(error);
  }
  ~TBus() {
    if (!FConn) return;
    g_dbus_connection_close_sync(FConn, nullptr, nullptr);
    g_object_unref(FConn);
  }
  TBus(const TBus&) = delete;
  TBus& operator=(const TBus&) = delete;
  GDBusConnection* Conn() const { return FConn; }

  // The setting's value as the portal gives it: ReadOne (the portal's
  // second version), else Read, whose answer is wrapped once more. Null
  // when the portal does not answer or does not know the setting.
  TVariantPtr Read(const char* nameSpace, const char* key, int waitMs) const {
    for (const char* method : {"ReadOne", "Read"}) {
      GError* raw = nullptr;
      TVariantPtr reply(g_dbus_connection_call_sync(FConn, kPortal, kPortalPath, kSettings, method,
                                                    g_variant_new("(ss)", nameSpace, key), G_VARIANT_TYPE("(v)"),
                                                    G_DBUS_CALL_FLAGS_NO_AUTO_START, waitMs, nullptr, &raw));
      TErrorPtr error(raw);
      if (reply) {
        TVariantPtr value(g_variant_get_child_value(reply.get(), 0));
        GVariant* inner = g_variant_get_variant(value.get());
        // Read wraps the value in one more variant.
        while (g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
          GVariant* next = g_variant_get_variant(inner);
          g_variant_unref(inner);
          inner = next;
        }
        return TVariantPtr(inner);
      }
      // Only a portal of the first version (no ReadOne) is asked again.
      if (!error || !g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD)) return nullptr;
    }
    return nullptr;
  }

 private:
  GDBusConnection* FConn = nullptr;
};

}  // namespace

namespace desktop_internal {

std::string SessionBusAddress() {
  if (const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS"); a && *a) return a;
  if (const char* dir = std::getenv("XDG_RUNTIME_DIR"); dir && *dir) {
    const std::string path = std::string(dir) + "/bus";
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return "unix:path=" + path;
  }
  return {};
}

std::optional<bool> PortalPrefersReducedMotion(const std::string& address, int waitMs) {
  if (address.empty()) return std::nullopt;
  TBus bus(address);
  if (!bus.Conn()) return std::nullopt;
  if (TVariantPtr v = bus.Read("org.freedesktop.appearance", "reduced-motion", waitMs)) {
    // 1 asks for reduced motion; every other value means no preference.
    if (g_variant_is_of_type(v.get(), G_VARIANT_TYPE_UINT32)) return g_variant_get_uint32(v.get()) == 1;
  }
  if (TVariantPtr v = bus.Read("org.gnome.desktop.interface", "enable-animations", waitMs)) {
    if (g_variant_is_of_type(v.get(), G_VARIANT_TYPE_BOOLEAN)) return !g_variant_get_boolean(v.get());
  }
  return std::nullopt;
}

}  // namespace desktop_internal

std::optional<bool> DesktopPrefersReducedMotion() {
  if (const char* e = std::getenv("LVX_REDUCED_MOTION")) {
    if (std::strcmp(e, "1") == 0) return true;
    if (std::strcmp(e, "0") == 0) return false;
  }
  if (std::optional<bool> enabled = WindowSystemAnimationsEnabled()) return !*enabled;
  const std::string address = desktop_internal::SessionBusAddress();
  if (address.empty()) return std::nullopt;
  // The portal is asked once per bus in a process, since a slow one costs a
  // wait: a program's second splash takes the first one's answer at once.
  // The lock is held while asking, so two splashes starting together wait
  // for one answer rather than asking twice.
  // Never destroyed: a splash thread may still ask while the program exits.
  struct TAnswers {
    std::mutex Lock;
    std::map<std::string, std::optional<bool>> ByBus;
  };
  static TAnswers* const answers = new TAnswers();
  std::lock_guard<std::mutex> guard(answers->Lock);
  if (auto it = answers->ByBus.find(address); it != answers->ByBus.end()) return it->second;
  const std::optional<bool> answer = desktop_internal::PortalPrefersReducedMotion(address, kPortalWaitMs);
  answers->ByBus.emplace(address, answer);
  return answer;
}

}  // namespace lvx
