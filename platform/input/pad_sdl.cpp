/*
 * Turns the keyboard and the open SDL game controllers into HostPadInput entries. padSdlStart has
 * to succeed before padSdlRead, and padSdlStop closes what was opened. Each read refreshes SDL's
 * controller state, rebuilds the handle list if the joystick count changed, then passes raw key,
 * button and axis arrays to the two conversion functions. Those work on plain arrays and touch no
 * device. The handle list and the last joystick count are the state shared between calls.
 */
#include "platform/input/pad_sdl.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <vector>

#include "platform/hostmem.h"

namespace {

std::vector<SDL_GameController*>& controllers() {
  static std::vector<SDL_GameController*> c;
  return c;
}

// No count of zero or more equals -1, so this value forces the next openControllers to scan.
int lastJoystickCount = -1;

void openControllers() {
  int n = SDL_NumJoysticks();
  if (n == lastJoystickCount) return;
  lastJoystickCount = n;
  // Device indices are positions that can shift when a joystick comes or goes, so every old handle
  // is closed and the list is built again from nothing.
  for (SDL_GameController* c : controllers()) SDL_GameControllerClose(c);
  controllers().clear();
  for (int i = 0; i < n; ++i) {
    // Joysticks without a controller mapping are passed over, so a place in the list need not
    // equal the SDL device index.
    if (!SDL_IsGameController(i)) continue;
    // A controller that fails to open is left out, which keeps null handles out of the list.
    if (SDL_GameController* c = SDL_GameControllerOpen(i)) controllers().push_back(c);
  }
}

// Shifts the signed range up to 0..65535 and keeps the high byte: -32768 gives 0, 0 gives 128 and
// 32767 gives 255. Rest therefore lands on 128, the centre value merge looks for.
uint8_t axisByte(int16_t v) { return static_cast<uint8_t>((static_cast<int>(v) + 32768) >> 8); }

void merge(HostPadInput& into, const HostPadInput& from) {
  into.buttons |= from.buttons;
  // Each axis is chosen on its own, and the value already in the entry wins unless it is centred.
  // A keyboard 0 against a controller 200 stays 0, while a keyboard 128 gives way to the 200.
  auto pick = [](uint8_t a, uint8_t b) { return a != 128 ? a : b; };
  into.lx = pick(into.lx, from.lx);
  into.ly = pick(into.ly, from.ly);
  into.rx = pick(into.rx, from.rx);
  into.ry = pick(into.ry, from.ry);
  for (int i = 0; i < kHostPadPressures; ++i) into.pressure[i] = std::max(into.pressure[i], from.pressure[i]);
}

}  // namespace

HostPadInput hostPadInputFromKeyboard(const uint8_t* keys, int count) {
  HostAllocScope hostAllocScope;
  HostPadInput in;
  // Scancodes at or past count read as released, so a short key array is never overrun.
  auto down = [&](SDL_Scancode s) { return static_cast<int>(s) < count && keys[s] != 0; };
  static const struct {
    SDL_Scancode key;
    uint16_t bit;
  } map[] = {{SDL_SCANCODE_UP, kHostPadUp},        {SDL_SCANCODE_RIGHT, kHostPadRight},
             {SDL_SCANCODE_DOWN, kHostPadDown},    {SDL_SCANCODE_LEFT, kHostPadLeft},
             {SDL_SCANCODE_K, kHostPadCross},      {SDL_SCANCODE_L, kHostPadCircle},
             {SDL_SCANCODE_J, kHostPadSquare},     {SDL_SCANCODE_I, kHostPadTriangle},
             {SDL_SCANCODE_Q, kHostPadL1},         {SDL_SCANCODE_E, kHostPadR1},
             {SDL_SCANCODE_1, kHostPadL2},         {SDL_SCANCODE_3, kHostPadR2},
             {SDL_SCANCODE_F, kHostPadL3},         {SDL_SCANCODE_H, kHostPadR3},
             {SDL_SCANCODE_RETURN, kHostPadStart}, {SDL_SCANCODE_BACKSPACE, kHostPadSelect}};
  for (const auto& m : map)
    if (down(m.key)) in.buttons |= m.bit;
  auto stick = [&](SDL_Scancode minus, SDL_Scancode plus) -> uint8_t {
    // Neither key gives 128, plus alone 255, minus alone 0, and both together 127. The steps
    // differ (127 up, 128 down) so that the result stays within a byte.
    int v = 128 + (down(plus) ? 127 : 0) - (down(minus) ? 128 : 0);
    return static_cast<uint8_t>(v);
  };
  in.lx = stick(SDL_SCANCODE_A, SDL_SCANCODE_D);
  in.ly = stick(SDL_SCANCODE_W, SDL_SCANCODE_S);
  in.rx = stick(SDL_SCANCODE_KP_4, SDL_SCANCODE_KP_6);
  in.ry = stick(SDL_SCANCODE_KP_8, SDL_SCANCODE_KP_5);
  return in;
}

// Both arrays are indexed by SDL's own enum values. A button beyond buttonCount reads as released
// and an axis beyond axisCount as 0, which is a centred stick or an untouched trigger.
HostPadInput hostPadInputFromController(const uint8_t* buttons, int buttonCount, const int16_t* axes,
                                        int axisCount) {
  HostAllocScope hostAllocScope;
  HostPadInput in;
  auto pressed = [&](SDL_GameControllerButton b) {
    return static_cast<int>(b) < buttonCount && buttons[b] != 0;
  };
  auto axis = [&](SDL_GameControllerAxis a) -> int16_t {
    return static_cast<int>(a) < axisCount ? axes[a] : 0;
  };
  static const struct {
    SDL_GameControllerButton button;
    uint16_t bit;
  } map[] = {{SDL_CONTROLLER_BUTTON_A, kHostPadCross},
             {SDL_CONTROLLER_BUTTON_B, kHostPadCircle},
             {SDL_CONTROLLER_BUTTON_X, kHostPadSquare},
             {SDL_CONTROLLER_BUTTON_Y, kHostPadTriangle},
             {SDL_CONTROLLER_BUTTON_BACK, kHostPadSelect},
             {SDL_CONTROLLER_BUTTON_START, kHostPadStart},
             {SDL_CONTROLLER_BUTTON_LEFTSTICK, kHostPadL3},
             {SDL_CONTROLLER_BUTTON_RIGHTSTICK, kHostPadR3},
             {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, kHostPadL1},
             {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, kHostPadR1},
             {SDL_CONTROLLER_BUTTON_DPAD_UP, kHostPadUp},
             {SDL_CONTROLLER_BUTTON_DPAD_DOWN, kHostPadDown},
             {SDL_CONTROLLER_BUTTON_DPAD_LEFT, kHostPadLeft},
             {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, kHostPadRight}};
  for (const auto& m : map)
    if (pressed(m.button)) in.buttons |= m.bit;
  const int16_t l2 = axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT), r2 = axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
  // The triggers are axes in SDL, so their button bits come from a threshold: 32767 / 3 is 10922,
  // and the bit is set from 10923 up.
  if (l2 > 32767 / 3) in.buttons |= kHostPadL2;
  if (r2 > 32767 / 3) in.buttons |= kHostPadR2;
  // Scales the trigger's travel to 0..255: 32767 gives 255 and 16384 gives 127. Negative values
  // count as 0, and the product is formed in int because it would not fit 16 bits.
  in.pressure[10] = static_cast<int16_t>(std::max<int>(l2, 0) * 255 / 32767);
  in.pressure[11] = static_cast<int16_t>(std::max<int>(r2, 0) * 255 / 32767);
  in.lx = axisByte(axis(SDL_CONTROLLER_AXIS_LEFTX));
  in.ly = axisByte(axis(SDL_CONTROLLER_AXIS_LEFTY));
  in.rx = axisByte(axis(SDL_CONTROLLER_AXIS_RIGHTX));
  in.ry = axisByte(axis(SDL_CONTROLLER_AXIS_RIGHTY));
  return in;
}

bool padSdlStart() {
  HostAllocScope hostAllocScope;
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) return false;
  // Forgets the count of an earlier run, or an unchanged number of joysticks would leave the list
  // empty after a restart.
  lastJoystickCount = -1;
  openControllers();
  return true;
}

void padSdlStop() {
  HostAllocScope hostAllocScope;
  // The handles are closed while the subsystem is still up, since they belong to it.
  for (SDL_GameController* c : controllers()) SDL_GameControllerClose(c);
  controllers().clear();
  lastJoystickCount = -1;
  SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

int padSdlRead(HostPadInput* out, int max) {
  HostAllocScope hostAllocScope;
  if (max <= 0) return 0;
  // Brings SDL's controller state up to date before the button and axis queries below read it.
  SDL_GameControllerUpdate();
  openControllers();
  int keyCount = 0;
  // The array belongs to SDL and changes only when SDL pumps its events, which this function does
  // not do itself.
  const uint8_t* keys = SDL_GetKeyboardState(&keyCount);
  out[0] = keys ? hostPadInputFromKeyboard(keys, keyCount) : HostPadInput();
  int n = 1;
  for (size_t i = 0; i < controllers().size(); ++i) {
    SDL_GameController* c = controllers()[i];
    uint8_t buttons[SDL_CONTROLLER_BUTTON_MAX];
    int16_t axes[SDL_CONTROLLER_AXIS_MAX];
    for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b)
      buttons[b] = SDL_GameControllerGetButton(c, static_cast<SDL_GameControllerButton>(b));
    for (int a = 0; a < SDL_CONTROLLER_AXIS_MAX; ++a)
      axes[a] = SDL_GameControllerGetAxis(c, static_cast<SDL_GameControllerAxis>(a));
    HostPadInput in = hostPadInputFromController(buttons, SDL_CONTROLLER_BUTTON_MAX, axes,
                                                 SDL_CONTROLLER_AXIS_MAX);
    // Controller 0 shares entry 0 with the keyboard and later ones follow from entry 1. With three
    // controllers and max 2, the second fills out[1], the third is dropped and the result is 2.
    // With no controller the result is 1.
    if (i == 0) {
      merge(out[0], in);
    } else if (n < max) {
      out[n++] = in;
    }
  }
  return n;
}
