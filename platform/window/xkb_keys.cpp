// From xkb key codes and symbols (X11 and Wayland alike) to the virtual-key
// codes and key data of the window system.

#include <xkbcommon/xkbcommon-keysyms.h>

#include "platform/window/window_p.h"
#include "platform/window/xkb_keys_p.h"

namespace lvx {

namespace {

// Keys that display.h leaves out but a keyboard has; their usual codes.
constexpr int kVkClear = 0x0C;
constexpr int kVkSnapshot = 0x2C;
constexpr int kVkOem1 = 0xBA;  // ; :
constexpr int kVkOemPlus = 0xBB;
constexpr int kVkOemComma = 0xBC;
constexpr int kVkOemMinus = 0xBD;
constexpr int kVkOemPeriod = 0xBE;
constexpr int kVkOem2 = 0xBF;    // / ?
constexpr int kVkOem3 = 0xC0;    // ` ~
constexpr int kVkOem4 = 0xDB;    // [ {
constexpr int kVkOem5 = 0xDC;    // \ |
constexpr int kVkOem6 = 0xDD;    // ] }
constexpr int kVkOem7 = 0xDE;    // ' "
constexpr int kVkOem102 = 0xE2;  // the extra key beside the left Shift

struct TSymVk {
  xkb_keysym_t sym;
  int vk;
  bool extended;
};

constexpr TSymVk kTable[] = {
    {XKB_KEY_BackSpace, VK_BACK, false},
    {XKB_KEY_Tab, VK_TAB, false},
    {XKB_KEY_ISO_Left_Tab, VK_TAB, false},
    {XKB_KEY_Return, VK_RETURN, false},
    {XKB_KEY_KP_Enter, VK_RETURN, true},
    {XKB_KEY_Pause, VK_PAUSE, false},
    {XKB_KEY_Caps_Lock, VK_CAPITAL, false},
    {XKB_KEY_Escape, VK_ESCAPE, false},
    {XKB_KEY_space, VK_SPACE, false},
    {XKB_KEY_Page_Up, VK_PRIOR, true},
    {XKB_KEY_Page_Down, VK_NEXT, true},
    {XKB_KEY_End, VK_END, true},
    {XKB_KEY_Home, VK_HOME, true},
    {XKB_KEY_Left, VK_LEFT, true},
    {XKB_KEY_Up, VK_UP, true},
    {XKB_KEY_Right, VK_RIGHT, true},
    {XKB_KEY_Down, VK_DOWN, true},
    {XKB_KEY_Insert, VK_INSERT, true},
    {XKB_KEY_Delete, VK_DELETE, true},
    {XKB_KEY_Print, kVkSnapshot, true},
    {XKB_KEY_Clear, kVkClear, false},
    // The keypad's own navigation keys (Num Lock off) are not extended keys.
    {XKB_KEY_KP_Page_Up, VK_PRIOR, false},
    {XKB_KEY_KP_Page_Down, VK_NEXT, false},
    {XKB_KEY_KP_End, VK_END, false},
    {XKB_KEY_KP_Home, VK_HOME, false},
    {XKB_KEY_KP_Left, VK_LEFT, false},
    {XKB_KEY_KP_Up, VK_UP, false},
    {XKB_KEY_KP_Right, VK_RIGHT, false},
    {XKB_KEY_KP_Down, VK_DOWN, false},
    {XKB_KEY_KP_Insert, VK_INSERT, false},
    {XKB_KEY_KP_Delete, VK_DELETE, false},
    {XKB_KEY_KP_Begin, kVkClear, false},
    {XKB_KEY_KP_Multiply, VK_MULTIPLY, false},
    {XKB_KEY_KP_Add, VK_ADD, false},
    {XKB_KEY_KP_Subtract, VK_SUBTRACT, false},
    {XKB_KEY_KP_Decimal, VK_DECIMAL, false},
    {XKB_KEY_KP_Separator, VK_DECIMAL, false},
    {XKB_KEY_KP_Divide, VK_DIVIDE, true},
    {XKB_KEY_Num_Lock, VK_NUMLOCK, true},
    {XKB_KEY_Scroll_Lock, VK_SCROLL, false},
    {XKB_KEY_Shift_L, VK_SHIFT, false},
    {XKB_KEY_Shift_R, VK_SHIFT, false},
    {XKB_KEY_Control_L, VK_CONTROL, false},
    {XKB_KEY_Control_R, VK_CONTROL, true},
    {XKB_KEY_Alt_L, VK_MENU, false},
    {XKB_KEY_Alt_R, VK_MENU, true},
    {XKB_KEY_Meta_L, VK_MENU, false},
    {XKB_KEY_Meta_R, VK_MENU, true},
    {XKB_KEY_ISO_Level3_Shift, VK_MENU, true},
    {XKB_KEY_Super_L, VK_LWIN, true},
    {XKB_KEY_Super_R, VK_RWIN, true},
    {XKB_KEY_Menu, VK_APPS, true},
    {XKB_KEY_semicolon, kVkOem1, false},
    {XKB_KEY_equal, kVkOemPlus, false},
    {XKB_KEY_comma, kVkOemComma, false},
    {XKB_KEY_minus, kVkOemMinus, false},
    {XKB_KEY_period, kVkOemPeriod, false},
    {XKB_KEY_slash, kVkOem2, false},
    {XKB_KEY_grave, kVkOem3, false},
    {XKB_KEY_bracketleft, kVkOem4, false},
    {XKB_KEY_backslash, kVkOem5, false},
    {XKB_KEY_bracketright, kVkOem6, false},
    {XKB_KEY_apostrophe, kVkOem7, false},
    {XKB_KEY_less, kVkOem102, false},
};

bool FromSym(xkb_keysym_t sym, TKeyInfo& key) {
  if (sym >= XKB_KEY_a && sym <= XKB_KEY_z) {
    key.vk = 'A' + static_cast<int>(sym - XKB_KEY_a);
    return true;
  }
  if (sym >= XKB_KEY_A && sym <= XKB_KEY_Z) {
    key.vk = 'A' + static_cast<int>(sym - XKB_KEY_A);
    return true;
  }
  if (sym >= XKB_KEY_0 && sym <= XKB_KEY_9) {
    key.vk = '0' + static_cast<int>(sym - XKB_KEY_0);
    return true;
  }
  if (sym >= XKB_KEY_KP_0 && sym <= XKB_KEY_KP_9) {
    key.vk = VK_NUMPAD0 + static_cast<int>(sym - XKB_KEY_KP_0);
    return true;
  }
  if (sym >= XKB_KEY_F1 && sym <= XKB_KEY_F24) {
    key.vk = VK_F1 + static_cast<int>(sym - XKB_KEY_F1);
    return true;
  }
  for (const TSymVk& e : kTable) {
    if (e.sym == sym) {
      key.vk = e.vk;
      key.extended = e.extended;
      return true;
    }
  }
  return false;
}

// The scan code of the key data: the PC set-1 code, which equals the Linux
// input code (X key code - 8) for the main block; the extended keys have
// codes of their own there.
uint32_t ScanCode(xkb_keycode_t keycode) {
  if (keycode < 8) return 0;
  uint32_t code = keycode - 8;
  if (code <= 88) return code;
  switch (code) {
    case 96:
      return 0x1C;  // keypad Enter
    case 97:
      return 0x1D;  // right Ctrl
    case 98:
      return 0x35;  // keypad /
    case 99:
      return 0x37;  // Print
    case 100:
      return 0x38;  // right Alt
    case 102:
      return 0x47;  // Home
    case 103:
      return 0x48;  // Up
    case 104:
      return 0x49;  // Page Up
    case 105:
      return 0x4B;  // Left
    case 106:
      return 0x4D;  // Right
    case 107:
      return 0x4F;  // End
    case 108:
      return 0x50;  // Down
    case 109:
      return 0x51;  // Page Down
    case 110:
      return 0x52;  // Insert
    case 111:
      return 0x53;  // Delete
    case 119:
      return 0x45;  // Pause
    case 125:
      return 0x5B;  // left Super
    case 126:
      return 0x5C;  // right Super
    case 127:
      return 0x5D;  // Menu
    default:
      return 0;
  }
}

}  // namespace

TKeyInfo TranslateKey(xkb_keymap* keymap, xkb_keysym_t sym, xkb_keycode_t keycode) {
  TKeyInfo key;
  key.scanCode = ScanCode(keycode);
  if (FromSym(sym, key)) return key;
  // A shifted symbol or a letter of another script: the key's code is that
  // of its plain symbol in the first layout, as for the positions of a US keyboard.
  if (keymap) {
    const xkb_keysym_t* syms = nullptr;
    int n = xkb_keymap_key_get_syms_by_level(keymap, keycode, 0, 0, &syms);
    if (n > 0 && FromSym(syms[0], key)) return key;
  }
  key.vk = 0;
  key.extended = false;
  return key;
}

bool TranslateKeyEvent(xkb_keymap* keymap, xkb_state* state, xkb_keycode_t keycode, bool down, TKeyInfo& key,
                       std::u32string& text) {
  key = TranslateKey(keymap, xkb_state_key_get_one_sym(state, keycode), keycode);
  const uint32_t cp = xkb_state_key_get_utf32(state, keycode);
  if (key.vk == 0) {
    if (!cp) return false;
    key.vk = VK_PACKET;
  }
  text.clear();
  if (down && cp) text.push_back(static_cast<char32_t>(cp));
  return true;
}

bool InstallKeymap(xkb_keymap* keymap, xkb_keymap*& current, xkb_state*& state) {
  if (!keymap) return false;
  xkb_state* fresh = xkb_state_new(keymap);
  if (!fresh) {
    xkb_keymap_unref(keymap);
    return false;
  }
  if (state) xkb_state_unref(state);
  if (current) xkb_keymap_unref(current);
  current = keymap;
  state = fresh;
  return true;
}

}  // namespace lvx
