// A connection's seat: pointer and keyboard events into the window system's
// reports, with the same codes, states and texts as on X11.
#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "platform/window/wayland/wayland_p.h"

namespace lvx::wl {

namespace {

// Turns the seat's Wayland callbacks into the window system's Report calls. The free functions are
// C entry points: each listener is registered with the seat as its data, which SeatOf casts back
// before the matching method runs. Pointer events keep the window, place and held buttons that
// Place and State read for the reports, while axis events only add up until the frame event
// reports them. Keys are translated once Keymap has supplied a state and KeyboardEnter a window;
// Key also arms the repeat that RunRepeat later reports. Leaving, losing a device or Forget clears
// the window concerned, after which its events report nothing.
TWlSeat* SeatOf(void* data) { return static_cast<TWlSeat*>(data); }

void SeatCapabilities(void* data, wl_seat*, uint32_t caps) { SeatOf(data)->Capabilities(caps); }
// Empty but needed: libwayland aborts when an event arrives whose listener entry is null.
void SeatName(void*, wl_seat*, const char*) {}
const wl_seat_listener kSeatListener = {SeatCapabilities, SeatName};

void PointerEnter(void* data, wl_pointer*, uint32_t serial, wl_surface* surface, wl_fixed_t x, wl_fixed_t y) {
  SeatOf(data)->PointerEnter(serial, surface, x, y);
}
void PointerLeave(void* data, wl_pointer*, uint32_t, wl_surface* surface) { SeatOf(data)->PointerLeave(surface); }
void PointerMotion(void* data, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y) { SeatOf(data)->PointerMotion(x, y); }
void PointerButton(void* data, wl_pointer*, uint32_t, uint32_t, uint32_t button, uint32_t state) {
  SeatOf(data)->PointerButton(button, state);
}
void PointerAxis(void* data, wl_pointer*, uint32_t, uint32_t axis, wl_fixed_t value) {
  SeatOf(data)->PointerAxis(axis, value);
}
void PointerFrame(void* data, wl_pointer*) { SeatOf(data)->PointerFrame(); }
// Source and stop carry no movement, so the sums for the frame do without them.
void PointerAxisSource(void*, wl_pointer*, uint32_t) {}
void PointerAxisStop(void*, wl_pointer*, uint32_t, uint32_t) {}
void PointerAxisDiscrete(void* data, wl_pointer*, uint32_t axis, int32_t discrete) {
  SeatOf(data)->PointerAxisDiscrete(axis, discrete);
}
// The pointer is bound at version 5: axis_value120 (version 8) never comes.
const wl_pointer_listener kPointerListener = {PointerEnter,        PointerLeave, PointerMotion,     PointerButton,
                                              PointerAxis,         PointerFrame, PointerAxisSource, PointerAxisStop,
                                              PointerAxisDiscrete, nullptr};

void KeyboardKeymap(void* data, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) {
  SeatOf(data)->Keymap(format, fd, size);
}
void KeyboardEnter(void* data, wl_keyboard*, uint32_t, wl_surface* surface, wl_array*) {
  SeatOf(data)->KeyboardEnter(surface);
}
void KeyboardLeave(void* data, wl_keyboard*, uint32_t, wl_surface*) { SeatOf(data)->KeyboardLeave(); }
void KeyboardKey(void* data, wl_keyboard*, uint32_t, uint32_t, uint32_t key, uint32_t state) {
  SeatOf(data)->Key(key, state);
}
void KeyboardModifiers(void* data, wl_keyboard*, uint32_t, uint32_t depressed, uint32_t latched, uint32_t locked,
                       uint32_t group) {
  SeatOf(data)->Modifiers(depressed, latched, locked, group);
}
void KeyboardRepeat(void* data, wl_keyboard*, int32_t rate, int32_t delay) { SeatOf(data)->RepeatInfo(rate, delay); }
const wl_keyboard_listener kKeyboardListener = {KeyboardKeymap, KeyboardEnter,     KeyboardLeave,
                                                KeyboardKey,    KeyboardModifiers, KeyboardRepeat};

// One notch of a wheel is 10 surface units of axis movement in every
// compositor we know of (libinput's convention); touchpads send no notches.
constexpr double kAxisPerNotch = 10.0;

}  // namespace

TWlSeat::TWlSeat(TWlConn& conn, wl_seat* seat) : FConn(conn), FSeat(seat), FPicture(conn) {
  FXkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  // The listener keeps this as its data, so the seat must stay at one address for as long as the
  // proxy lives.
  wl_seat_add_listener(FSeat, &kSeatListener, this);
}

TWlSeat::~TWlSeat() {
  if (FPointer) wl_pointer_release(FPointer);
  if (FKeyboard) wl_keyboard_release(FKeyboard);
  wl_seat_release(FSeat);
  if (FKeyState) xkb_state_unref(FKeyState);
  if (FKeymap) xkb_keymap_unref(FKeymap);
  if (FXkb) xkb_context_unref(FXkb);
}

// The event carries the full set of devices each time, so it is compared with the proxies held.
// Going from pointer and keyboard to keyboard alone drops the pointer and leaves the keyboard as
// it is.
void TWlSeat::Capabilities(uint32_t caps) {
  const bool pointer = caps & WL_SEAT_CAPABILITY_POINTER;
  const bool keyboard = caps & WL_SEAT_CAPABILITY_KEYBOARD;
  if (pointer && !FPointer) {
    FPointer = wl_seat_get_pointer(FSeat);
    wl_pointer_add_listener(FPointer, &kPointerListener, this);
  } else if (!pointer && FPointer) {
    // The picture is told first, while the pointer proxy still exists.
    FPicture.Show(nullptr, 0, nullptr, false);
    wl_pointer_release(FPointer);
    FPointer = nullptr;
    FPointerWindow = nullptr;
    // No release can arrive from a pointer that is gone; a bit left set would show as a held
    // button in later states.
    FButtons = 0;
  }
  if (keyboard && !FKeyboard) {
    FKeyboard = wl_seat_get_keyboard(FSeat);
    wl_keyboard_add_listener(FKeyboard, &kKeyboardListener, this);
  } else if (!keyboard && FKeyboard) {
    wl_keyboard_release(FKeyboard);
    FKeyboard = nullptr;
    FKeyWindow = nullptr;
    // The key's release will not come either, and that is what normally ends a repeat.
    FRepeatAt = kNoDeadline;
  }
}

// The window pointers are plain and own nothing, so this has to run before the window is
// destroyed. One window can have both pointer and keyboard, hence two separate checks.
void TWlSeat::Forget(TWlWindow* window) {
  if (FPointerWindow == window) {
    FPointerWindow = nullptr;
    FButtons = 0;
  }
  if (FKeyWindow == window) {
    FKeyWindow = nullptr;
    FRepeatAt = kNoDeadline;
  }
}

TInputState TWlSeat::State() const {
  TInputState s;
  if (FKeyState) {
    // The query returns -1 for a modifier the keymap does not know, which would count as true
    // without the comparison.
    s.shift = xkb_state_mod_name_is_active(FKeyState, XKB_MOD_NAME_SHIFT, XKB_STATE_MODS_EFFECTIVE) > 0;
    s.control = xkb_state_mod_name_is_active(FKeyState, XKB_MOD_NAME_CTRL, XKB_STATE_MODS_EFFECTIVE) > 0;
    s.alt = xkb_state_mod_name_is_active(FKeyState, XKB_MOD_NAME_ALT, XKB_STATE_MODS_EFFECTIVE) > 0;
  }
  s.left = FButtons & 1;
  s.right = FButtons & 2;
  s.middle = FButtons & 4;
  return s;
}

// Returns false, with both points untouched, when the pointer is over none of our windows.
bool TWlSeat::Place(TPoint& client, TPoint& screen) const {
  if (!FPointerWindow) return false;
  // Surface units are the window's pixels divided by its buffer scale.
  const double scale = FPointerWindow->BufferScale();
  // Floor, not a plain cast, which rounds towards zero: at scale 1.5, 10.5 units give pixel 15,
  // and -0.5 units give -1 where a cast would give 0.
  client.X = static_cast<int32_t>(std::floor(wl_fixed_to_double(FPointerX) * scale));
  client.Y = static_cast<int32_t>(std::floor(wl_fixed_to_double(FPointerY) * scale));
  const TPoint origin = FPointerWindow->Origin();
  screen = TPoint{origin.X + client.X, origin.Y + client.Y};
  return true;
}

void TWlSeat::PointerEnter(uint32_t serial, wl_surface* surface, wl_fixed_t x, wl_fixed_t y) {
  FPointerWindow = surface ? FConn.WindowOf(surface) : nullptr;
  // Kept because the protocol wants the serial of the latest enter whenever the cursor is set,
  // also long after this event.
  FEnterSerial = serial;
  FButtons = 0;
  FPointerX = x;
  FPointerY = y;
  TPoint client, screen;
  if (Place(client, screen)) ReportPointerMove(FPointerWindow->Handle(), client, screen, State());
  // The window's cursor as it is now; the shared code may change it when it
  // handles the move, which the thread's next wait picks up.
  UpdateCursor();
}

void TWlSeat::UpdateCursor() {
  if (!FPointer || !FPointerWindow) return;
  bool hidden = false;
  std::shared_ptr<const TWlCursor::TData> data = FPointerWindow->Cursor(hidden);
  // Three cases: a picture is shown as it is, a hidden cursor stays without data, and neither of
  // these means the arrow.
  if (!data && !hidden) {
    // No cursor, or a standard shape the theme lacks: the theme's arrow.
    static const auto arrow = std::make_shared<const TWlCursor::TData>(TWlCursor::TData{{}, {"left_ptr", "default"}});
    data = arrow;
  }
  FPicture.Show(FPointer, FEnterSerial, data, hidden);
}

void TWlSeat::PointerLeave(wl_surface*) {
  // The window is cleared before the report, so code run by the report already finds no pointer
  // window. It is null here when Forget came first.
  TWlWindow* w = FPointerWindow;
  FPointerWindow = nullptr;
  FButtons = 0;
  if (w) ReportPointerLeave(w->Handle());
}

void TWlSeat::PointerMotion(wl_fixed_t x, wl_fixed_t y) {
  FPointerX = x;
  FPointerY = y;
  TPoint client, screen;
  if (Place(client, screen)) ReportPointerMove(FPointerWindow->Handle(), client, screen, State());
}

void TWlSeat::PointerButton(uint32_t button, uint32_t state) {
  TMouseButtonId id;
  uint32_t bit;
  switch (button) {
    case BTN_LEFT:
      id = TMouseButtonId::Left;
      bit = 1;
      break;
    case BTN_RIGHT:
      id = TMouseButtonId::Right;
      bit = 2;
      break;
    case BTN_MIDDLE:
      id = TMouseButtonId::Middle;
      bit = 4;
      break;
    default:
      // Other buttons, such as the side ones, are not reported and leave the mask alone.
      return;
  }
  const bool down = state == WL_POINTER_BUTTON_STATE_PRESSED;
  TPoint client, screen;
  if (!Place(client, screen)) return;
  // The report carries the buttons as they were before this event: pressing right while left is
  // held reports left only, and the mask then becomes 3.
  const TInputState before = State();
  if (down)
    FButtons |= bit;
  else
    FButtons &= ~bit;
  ReportButton(FPointerWindow->Handle(), id, down, client, screen, before);
}

void TWlSeat::PointerAxis(uint32_t axis, wl_fixed_t value) {
  if (axis == WL_POINTER_AXIS_VERTICAL_SCROLL) FContinuous += wl_fixed_to_double(value);
}

void TWlSeat::PointerAxisDiscrete(uint32_t axis, int32_t discrete) {
  if (axis == WL_POINTER_AXIS_VERTICAL_SCROLL) FDiscrete += discrete;
}

void TWlSeat::PointerFrame() {
  // Positive axis values scroll down, towards the user; the wheel's delta
  // is positive away from the user.
  int32_t delta = 0;
  // A wheel sends both notches and axis movement for the same turn, so notches win and the two are
  // never added. One notch down with a movement of 10 gives -WHEEL_DELTA; a touchpad's 2.5 alone
  // gives a quarter of that.
  if (FDiscrete != 0)
    delta = -FDiscrete * WHEEL_DELTA;
  else if (FContinuous != 0)
    delta = static_cast<int32_t>(std::lround(-FContinuous / kAxisPerNotch * WHEEL_DELTA));
  // Cleared even when nothing can be reported, so movement does not leak into the next frame.
  FDiscrete = 0;
  FContinuous = 0;
  TPoint client, screen;
  if (delta != 0 && Place(client, screen)) ReportWheel(FPointerWindow->Handle(), delta, client, screen, State());
}

// Owns fd and closes it on every path, whether or not the keymap is usable.
void TWlSeat::Keymap(uint32_t format, int fd, uint32_t size) {
  xkb_keymap* keymap = nullptr;
  // A size of zero must stop here: mmap refuses it, and the check of the last byte would read
  // before the text.
  if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && FXkb && size > 0) {
    void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map != MAP_FAILED) {
      // The text ends with a NUL within size; a keymap without one is refused.
      const char* text = static_cast<const char*>(map);
      if (text[size - 1] == '\0')
        keymap = xkb_keymap_new_from_string(FXkb, text, XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
      munmap(map, size);
    }
  }
  close(fd);
  // A keymap that was refused or failed to compile is passed on as null.
  InstallKeymap(keymap, FKeymap, FKeyState);
}

void TWlSeat::KeyboardEnter(wl_surface* surface) {
  FKeyWindow = surface ? FConn.WindowOf(surface) : nullptr;
  // A repeat armed under an earlier focus must not type into the new window.
  FRepeatAt = kNoDeadline;
  // Keys already held when the focus came are not reported, as on X11.
  if (FKeyWindow) ReportActivation(FKeyWindow->Handle(), true);
}

void TWlSeat::KeyboardLeave() {
  TWlWindow* w = FKeyWindow;
  FKeyWindow = nullptr;
  // The key's release may go to another client, so the repeat has to end with the focus.
  FRepeatAt = kNoDeadline;
  if (w) ReportActivation(w->Handle(), false);
}

// Shared by real key events and repeats. Without a keymap or a focused window the key is dropped.
void TWlSeat::ReportKeyOf(uint32_t keycode, bool down) {
  if (!FKeyState || !FKeyWindow) return;
  TKeyInfo key;
  std::u32string text;
  if (!TranslateKeyEvent(FKeymap, FKeyState, keycode, down, key, text)) return;
  ReportKey(FKeyWindow->Handle(), key.vk, key.scanCode, key.extended, down, text, State());
}

void TWlSeat::Key(uint32_t key, uint32_t state) {
  // Wayland sends Linux input codes; xkb's codes are those plus 8.
  const uint32_t keycode = key + 8;
  const bool down = state == WL_KEYBOARD_KEY_STATE_PRESSED;
  if (down) {
    // The compositor sends no repeats: the client makes them from the
    // seat's rate and delay, for keys the keymap says repeat.
    if (FRepeatRate > 0 && FKeymap && xkb_keymap_key_repeats(FKeymap, keycode)) {
      // The newest repeating key takes over from the one before. A key that does not repeat skips
      // this and leaves a running repeat alone.
      FRepeatKey = keycode;
      FRepeatAt = Clock().Now() + static_cast<uint64_t>(std::max(FRepeatDelay, 0));
    }
  } else if (keycode == FRepeatKey) {
    // Only the repeating key's own release stops it: with A held, then B, letting go of A leaves B
    // repeating.
    FRepeatAt = kNoDeadline;
  }
  // Reported after arming, so that a Forget during the report can still cancel the repeat.
  ReportKeyOf(keycode, down);
}

void TWlSeat::RunRepeat(uint64_t now) {
  if (FRepeatAt == kNoDeadline || now < FRepeatAt) return;
  // A rate of 25 gives 40 ms. The inner bound prevents a division by zero, the outer one an
  // interval of 0 for rates above 1000. If the key was due at 1000 and now is 1200, the next time
  // is 1201, not 1040.
  const uint64_t interval = std::max<uint64_t>(1, 1000 / static_cast<uint64_t>(std::max(FRepeatRate, 1)));
  // A wait that overslept reports the key once, not once per missed period.
  FRepeatAt = std::max(FRepeatAt + interval, now + 1);
  ReportKeyOf(FRepeatKey, true);
}

void TWlSeat::Modifiers(uint32_t depressed, uint32_t latched, uint32_t locked, uint32_t group) {
  // The compositor's masks replace the modifier state as a whole, and its group goes in as the
  // locked layout. Before a keymap is installed there is no state to update.
  if (FKeyState) xkb_state_update_mask(FKeyState, depressed, latched, locked, 0, 0, group);
}

void TWlSeat::RepeatInfo(int32_t rate, int32_t delay) {
  FRepeatRate = std::max(rate, 0);
  FRepeatDelay = std::max(delay, 0);
  // A rate of 0 ends a running repeat at once; any other new rate counts from the next step of
  // RunRepeat.
  if (FRepeatRate == 0) FRepeatAt = kNoDeadline;
}

}  // namespace lvx::wl
