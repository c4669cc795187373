// SDL2 side of the USB keyboard: SDL's scan codes are the keyboard page's USB
// usage ids, so the window's key state turns into key events directly.
#include "platform/input/keyboard_sdl.h"

#include <SDL2/SDL.h>

#include <cstdint>
#include <cstring>

#include "platform/hostmem.h"
#include "platform/input/keyboard.h"

namespace {

// The usages a keyboard reports keys with (modifiers travel as bits).
constexpr int kFirstUsage = 0x04;
constexpr int kLastUsage = 0xA4;

uint8_t previous[kLastUsage + 1];

uint8_t modifiersOf(SDL_Keymod mod) {
  uint8_t m = 0;
  if (mod & KMOD_LCTRL) m |= kHostKbdLeftCtrl;
  if (mod & KMOD_LSHIFT) m |= kHostKbdLeftShift;
  if (mod & KMOD_LALT) m |= kHostKbdLeftAlt;
  if (mod & KMOD_LGUI) m |= kHostKbdLeftGui;
  if (mod & KMOD_RCTRL) m |= kHostKbdRightCtrl;
  if (mod & KMOD_RSHIFT) m |= kHostKbdRightShift;
  if (mod & KMOD_RALT) m |= kHostKbdRightAlt;
  if (mod & KMOD_RGUI) m |= kHostKbdRightGui;
  return m;
}

uint8_t ledsOf(SDL_Keymod mod) {
  uint8_t l = 0;
  if (mod & KMOD_NUM) l |= kHostKbdNumLock;
  if (mod & KMOD_CAPS) l |= kHostKbdCapsLock;
  return l;
}

}  // namespace

void hostKbdSdlStart() {
  HostAllocScope hostAllocScope;
  std::memset(previous, 0, sizeof previous);
}

void hostKbdSdlPoll() {
  HostAllocScope hostAllocScope;
  int count = 0;
  const uint8_t* keys = SDL_GetKeyboardState(&count);
  if (!keys) return;
  const SDL_Keymod mod = SDL_GetModState();
  for (int u = kFirstUsage; u <= kLastUsage && u < count; ++u) {
    const uint8_t down = keys[u] ? 1 : 0;
    if (down == previous[u]) continue;
    previous[u] = down;
    HostKbdEvent e;
    e.usage = static_cast<uint8_t>(u);
    e.modifiers = modifiersOf(mod);
    e.leds = ledsOf(mod);
    e.pressed = down;
    hostKbdPush(e);
  }
}
