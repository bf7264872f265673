/*
 * Checks a JSON object while it is being read, so that a wrong type, a number out of range or an
 * unexpected field throws TJsonInputError with the path of the value at fault. A reader wraps the
 * object in TFields, asks for its fields by name and calls Done last. The typed getters go through
 * Get, which records the names asked for, and Done compares that record with what the object
 * holds. An absent field yields the caller's default, which is not range-checked.
 */
#pragma once
// Reading JSON objects field by field with exact messages: the shared helper
// of the description and timeline readers. Private to tools/lvx.

#include <limits>
#include <set>
#include <string>

#include "tools/lvx/description.h"

namespace lvx::tool::json_fields {

inline std::string Child(const std::string& pointer, const std::string& key) { return pointer + "/" + key; }
inline std::string Child(const std::string& pointer, size_t index) { return pointer + "/" + std::to_string(index); }

// The root object has an empty pointer and is shown as "/"; Child turns that same empty pointer
// and the key "size" into "/size".
[[noreturn]] inline void Fail(const std::string& where, const std::string& message) {
  throw TJsonInputError(where.empty() ? "/" : where, message);
}

// The fields of one JSON object, read by name; whatever is left unread at the
// end is a field the description does not know.
class TFields {
 public:
  TFields(const TJson& j, std::string pointer) : FJson(j), FPointer(std::move(pointer)) {
    if (!j.is_object()) Fail(FPointer, "expected an object");
  }

  const std::string& Pointer() const { return FPointer; }
  // Does not mark the field as used: one that is only tested here still fails in Done.
  bool Has(const std::string& key) const { return FJson.contains(key); }

  // A field holding JSON null counts as present, so the typed getters reject it instead of falling
  // back to the default.
  const TJson* Get(const std::string& key) {
    FUsed.insert(key);
    auto it = FJson.find(key);
    return it == FJson.end() ? nullptr : &*it;
  }

  int64_t Integer(const std::string& key, int64_t def, int64_t lo, int64_t hi) {
    const TJson* v = Get(key);
    if (!v) return def;
    return IntegerValue(*v, Child(FPointer, key), lo, hi);
  }
  int32_t Int32(const std::string& key, int32_t def) {
    return static_cast<int32_t>(
        Integer(key, def, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
  }
  bool Bool(const std::string& key, bool def) {
    const TJson* v = Get(key);
    if (!v) return def;
    if (!v->is_boolean()) Fail(Child(FPointer, key), "expected true or false");
    return v->get<bool>();
  }
  std::string String(const std::string& key, const std::string& def) {
    const TJson* v = Get(key);
    if (!v) return def;
    if (!v->is_string()) Fail(Child(FPointer, key), "expected a string");
    return v->get<std::string>();
  }
  uint32_t Color(const std::string& key, uint32_t def) {
    const TJson* v = Get(key);
    if (!v) return def;
    std::optional<uint32_t> c = v->is_string() ? ParseArgb(v->get<std::string>()) : std::nullopt;
    if (!c) Fail(Child(FPointer, key), "expected a colour \"#AARRGGBB\" or \"#RRGGBB\"");
    return *c;
  }
  TGPRect Rect(const std::string& key, const TGPRect& def) {
    const TJson* v = Get(key);
    if (!v) return def;
    const std::string where = Child(FPointer, key);
    if (!v->is_array() || v->size() != 4) Fail(where, "expected [x, y, width, height]");
    // Gives each element its own path: a bad height in "/area" is reported at "/area/3".
    auto at = [&](size_t i) {
      return static_cast<int32_t>(IntegerValue((*v)[i], Child(where, i), std::numeric_limits<int32_t>::min(),
                                               std::numeric_limits<int32_t>::max()));
    };
    return TGPRect{at(0), at(1), at(2), at(3)};
  }
  // A name from a list, or its number within lo..hi.
  int32_t Named(const std::string& key, int32_t def, std::optional<int32_t> (*byName)(const std::string&), int32_t lo,
                int32_t hi, const char* expected) {
    const TJson* v = Get(key);
    if (!v) return def;
    if (v->is_string()) {
      if (auto value = byName(v->get<std::string>())) return *value;
      Fail(Child(FPointer, key), std::string("expected ") + expected);
    }
    // Tested before IntegerValue so that 1.5 gets the caller's list of accepted values, not just
    // "expected a whole number".
    if (!v->is_number_integer()) Fail(Child(FPointer, key), std::string("expected ") + expected);
    return static_cast<int32_t>(IntegerValue(*v, Child(FPointer, key), lo, hi));
  }

  void Done() {
    for (auto it = FJson.begin(); it != FJson.end(); ++it) {
      // "comment" is accepted in every object, "$schema" only in the root, whose pointer is empty.
      if (FUsed.count(it.key()) || it.key() == "comment" || (FPointer.empty() && it.key() == "$schema")) continue;
      Fail(Child(FPointer, it.key()), "unknown field \"" + it.key() + "\"");
    }
  }

  static int64_t IntegerValue(const TJson& v, const std::string& where, int64_t lo, int64_t hi) {
    if (!v.is_number_integer()) Fail(where, "expected a whole number");
    // Must come before the signed conversion: 18446744073709551615 would turn into -1 and could
    // then pass the range test.
    if (v.is_number_unsigned() && v.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
      Fail(where, "the number is out of range " + std::to_string(lo) + ".." + std::to_string(hi));
    const int64_t n = v.get<int64_t>();
    if (n < lo || n > hi) Fail(where, "the number is out of range " + std::to_string(lo) + ".." + std::to_string(hi));
    return n;
  }

 private:
  // Held by reference, so the JSON must outlive this reader.
  const TJson& FJson;
  std::string FPointer;
  std::set<std::string> FUsed;
};

}  // namespace lvx::tool::json_fields
