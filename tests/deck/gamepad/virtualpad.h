#pragma once

// A game controller made with SDL's virtual joystick API: the real SDL driver sees it as a pad
// with the standard layout (no kernel device needed).

#include <SDL.h>

#include "deck/gamepad/gamepadmapping.h"

namespace padfake {

class VirtualPad {
 public:
  VirtualPad() {
    SDL_VirtualJoystickDesc d;
    SDL_zero(d);
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    d.naxes = SDL_CONTROLLER_AXIS_MAX;
    d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    d.name = "PELORIN TEST PAD";
    const int index = SDL_JoystickAttachVirtualEx(&d);
    if (index >= 0) {
      id_ = SDL_JoystickGetDeviceInstanceID(index);
      joystick_ = SDL_JoystickOpen(index);
    }
  }
  ~VirtualPad() { unplug(); }
  VirtualPad(const VirtualPad&) = delete;
  VirtualPad& operator=(const VirtualPad&) = delete;

  bool ok() const { return joystick_ != nullptr; }
  void axis(const char* name, int value) {
    if (joystick_)
      SDL_JoystickSetVirtualAxis(joystick_, pelorin::deck::gamepad::axisIndex(QString::fromLatin1(name)),
                                 static_cast<Sint16>(value));
  }
  void button(const char* name, bool down) {
    if (joystick_)
      SDL_JoystickSetVirtualButton(joystick_, pelorin::deck::gamepad::buttonIndex(QString::fromLatin1(name)),
                                   down ? 1 : 0);
  }
  void unplug() {
    if (!joystick_) return;
    SDL_JoystickClose(joystick_);
    joystick_ = nullptr;
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
      if (SDL_JoystickGetDeviceInstanceID(i) == id_) SDL_JoystickDetachVirtual(i);
  }

 private:
  SDL_Joystick* joystick_ = nullptr;
  SDL_JoystickID id_ = -1;
};

}  // namespace padfake
