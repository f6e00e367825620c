/*
 * Plugs a pad into SDL, sets its axes and buttons by name and takes it out again. `joystick_`
 * doubles as the sign that the pad lives: it is null after a failed attach and after unplug(), and
 * then the setters return false and unplug() does nothing.
 */
#include "deck/gamepad/virtualgamepad.h"

#include <SDL.h>

#include "deck/gamepad/gamepadmapping.h"
#include "deck/gamepad/sdlgamepads.h"

namespace pelorin::deck::gamepad {

VirtualGamepad::VirtualGamepad() {
  SDL_VirtualJoystickDesc d;
  SDL_zero(d);
  d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  d.naxes = SDL_CONTROLLER_AXIS_MAX;
  d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
  d.name = "PELORIN TEST PAD";
  const int index = SDL_JoystickAttachVirtualEx(&d);
  if (index < 0) return;
  id_ = SDL_JoystickGetDeviceInstanceID(index);
  joystick_ = SDL_JoystickOpen(index);
  SdlGamepads::pumpAll();
}

VirtualGamepad::~VirtualGamepad() {
  unplug();
}

bool VirtualGamepad::axis(const QString& name, int value) {
  const int a = axisIndex(name);
  // The range is checked before the cast, which would wrap: 40000 would arrive as -25536.
  if (!joystick_ || a < 0 || value < -32768 || value > 32767 ||
      SDL_JoystickSetVirtualAxis(joystick_, a, static_cast<Sint16>(value)) != 0)
    return false;
  SdlGamepads::pumpAll();
  return true;
}

bool VirtualGamepad::button(const QString& name, bool down) {
  const int b = buttonIndex(name);
  if (!joystick_ || b < 0 || SDL_JoystickSetVirtualButton(joystick_, b, down ? 1 : 0) != 0) return false;
  SdlGamepads::pumpAll();
  return true;
}

void VirtualGamepad::unplug() {
  if (!joystick_) return;
  SDL_JoystickClose(joystick_);
  joystick_ = nullptr;
  // Device indexes shift as pads come and go, so the device is looked up again by its instance id.
  for (int i = 0; i < SDL_NumJoysticks(); ++i)
    if (SDL_JoystickGetDeviceInstanceID(i) == id_) SDL_JoystickDetachVirtual(i);
  SdlGamepads::pumpAll();
}

}  // namespace pelorin::deck::gamepad
