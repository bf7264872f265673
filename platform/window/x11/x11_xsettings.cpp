// The XSETTINGS a desktop's settings manager publishes: a selection
// _XSETTINGS_S<screen> whose owner window carries every setting in the
// property _XSETTINGS_SETTINGS. Read on demand; a missing manager, a
// missing setting or a malformed property is "no answer", never an error.

#include <cstring>
#include <string>

#include "platform/window/x11/x11_p.h"

namespace lvx::x11 {

namespace {

// The property's bytes, read in the byte order its first byte names.
class TSettingsReader {
 public:
  TSettingsReader(const uint8_t* data, size_t size) : FData(data), FSize(size) {}
  bool Byte(uint8_t& v) {
    if (FSize - FPos < 1) return false;
    v = FData[FPos++];
    return true;
  }
  bool Card16(uint16_t& v) {
    if (FSize - FPos < 2) return false;
    const uint8_t* p = FData + FPos;
    v = FMsb ? uint16_t(p[0] << 8 | p[1]) : uint16_t(p[1] << 8 | p[0]);
    FPos += 2;
    return true;
  }
  bool Card32(uint32_t& v) {
    if (FSize - FPos < 4) return false;
    const uint8_t* p = FData + FPos;
    v = FMsb ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
             : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    FPos += 4;
    return true;
  }
  // n bytes, then the padding to the next multiple of four.
  bool Padded(size_t n, std::string_view* out = nullptr) {
    const size_t padded = (n + 3) & ~size_t(3);
    if (padded < n || FSize - FPos < padded) return false;
    if (out) *out = std::string_view(reinterpret_cast<const char*>(FData + FPos), n);
    FPos += padded;
    return true;
  }
  void SetMsb(bool msb) { FMsb = msb; }

 private:
  const uint8_t* FData;
  size_t FSize;
  size_t FPos = 0;
  bool FMsb = false;
};

enum : uint8_t { kInteger = 0, kString = 1, kColor = 2 };

}  // namespace

std::optional<int32_t> XSettingsInteger(const uint8_t* data, size_t size, std::string_view name) {
  if (!data) return std::nullopt;
  TSettingsReader r(data, size);
  uint8_t order = 0, type = 0, pad = 0;
  uint32_t serial = 0, count = 0;
  uint8_t unused[3];
  if (!r.Byte(order) || order > 1 || !r.Byte(unused[0]) || !r.Byte(unused[1]) || !r.Byte(unused[2]))
    return std::nullopt;
  r.SetMsb(order == 1);
  if (!r.Card32(serial) || !r.Card32(count)) return std::nullopt;
  // A count larger than the data holds ends at the first setting that would
  // run past the end.
  for (uint32_t i = 0; i < count; ++i) {
    uint16_t nameLength = 0;
    std::string_view settingName;
    uint32_t lastChange = 0;
    if (!r.Byte(type) || !r.Byte(pad) || !r.Card16(nameLength) || !r.Padded(nameLength, &settingName) ||
        !r.Card32(lastChange))
      return std::nullopt;
    uint32_t value = 0;
    switch (type) {
      case kInteger:
        if (!r.Card32(value)) return std::nullopt;
        if (settingName == name) return static_cast<int32_t>(value);
        break;
      case kString:
        if (!r.Card32(value) || !r.Padded(value)) return std::nullopt;
        if (settingName == name) return std::nullopt;
        break;
      case kColor:
        if (!r.Padded(8)) return std::nullopt;
        if (settingName == name) return std::nullopt;
        break;
      default:
        return std::nullopt;
    }
  }
  return std::nullopt;
}

std::optional<bool> TX11Display::AnimationsEnabled() {
  const std::string selection = "_XSETTINGS_S" + std::to_string(FScreenNumber);
  static constexpr char kProperty[] = "_XSETTINGS_SETTINGS";
  const xcb_intern_atom_cookie_t sc =
      xcb_intern_atom(FConn, 1, static_cast<uint16_t>(selection.size()), selection.c_str());
  const xcb_intern_atom_cookie_t pc = xcb_intern_atom(FConn, 1, sizeof kProperty - 1, kProperty);
  TReply<xcb_intern_atom_reply_t> s(xcb_intern_atom_reply(FConn, sc, nullptr));
  TReply<xcb_intern_atom_reply_t> p(xcb_intern_atom_reply(FConn, pc, nullptr));
  // Atoms that were never made (only_if_exists) mean no manager ever ran.
  if (!s || !p || s->atom == XCB_NONE || p->atom == XCB_NONE) return std::nullopt;
  TReply<xcb_get_selection_owner_reply_t> owner(
      xcb_get_selection_owner_reply(FConn, xcb_get_selection_owner(FConn, s->atom), nullptr));
  if (!owner || owner->owner == XCB_NONE) return std::nullopt;
  // The whole property, up to 1 MB (a desktop's settings are a few KB). A
  // manager that went away between the two requests gives an error: no answer.
  TReply<xcb_get_property_reply_t> value(xcb_get_property_reply(
      FConn, xcb_get_property(FConn, 0, owner->owner, p->atom, XCB_GET_PROPERTY_TYPE_ANY, 0, (1u << 20) / 4), nullptr));
  if (!value || value->format != 8) return std::nullopt;
  const std::optional<int32_t> enabled =
      XSettingsInteger(static_cast<const uint8_t*>(xcb_get_property_value(value.get())),
                       static_cast<size_t>(xcb_get_property_value_length(value.get())), "Gtk/EnableAnimations");
  if (!enabled) return std::nullopt;
  return *enabled != 0;
}

}  // namespace lvx::x11
