#pragma once
// Keyboard translation shared by the backends that read keys through
// xkbcommon (X11 and Wayland): both give the same codes for the same key.

#include <xkbcommon/xkbcommon.h>

#include <cstdint>
#include <string>

namespace lvx {

// The virtual-key code (0 when the key has none), the scan code of the key
// data and whether the key is an extended one.
struct TKeyInfo {
  int vk = 0;
  uint32_t scanCode = 0;
  bool extended = false;
};

// sym is the key's symbol in the current state, keycode its xkb code (the
// Linux input code + 8); keymap (may be null) gives the plain symbol of a
// key whose shifted or foreign symbol has no code of its own.
TKeyInfo TranslateKey(xkb_keymap* keymap, xkb_keysym_t sym, xkb_keycode_t keycode);

// A key event in the keyboard's current state: its key data and the text it
// types (on a press). A key without a code of its own that types text gets
// VK_PACKET; false for a key that has neither (a media key, say), which is
// not reported.
bool TranslateKeyEvent(xkb_keymap* keymap, xkb_state* state, xkb_keycode_t keycode, bool down, TKeyInfo& key,
                       std::u32string& text);

// Makes keymap (owned from now on; null changes nothing) the current one,
// with a fresh state; the old ones are released. False when no state could
// be made (keymap is then released and the old ones stay).
bool InstallKeymap(xkb_keymap* keymap, xkb_keymap*& current, xkb_state*& state);

}  // namespace lvx
