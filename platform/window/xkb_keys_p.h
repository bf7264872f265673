#pragma once
// Keyboard translation shared by the backends that read keys through
// xkbcommon (X11 and Wayland): both give the same codes for the same key.

#include <xkbcommon/xkbcommon.h>

#include <cstdint>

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

}  // namespace lvx
