#pragma once

#include <QString>

struct _SDL_Joystick;

namespace pelorin::deck::gamepad {

// A game controller made with SDL's virtual joystick API (no kernel device): SDL's driver sees it
// as a pad with the standard layout. For tests, benchmarks and the development build's test
// socket; SDL's game-controller subsystem must be up (an SdlGamepads lives). It has no device node
// to wake the driver on: plugging, every value set and unplugging pump SDL at once
// (SdlGamepads::pumpAll()), as a real pad's node does.
class VirtualGamepad {
 public:
  VirtualGamepad();
  ~VirtualGamepad();
  VirtualGamepad(const VirtualGamepad&) = delete;
  VirtualGamepad& operator=(const VirtualGamepad&) = delete;

  bool ok() const { return joystick_ != nullptr; }
  // By the names of gamepadmapping.h; false for an unknown control or value.
  bool axis(const QString& name, int value);
  bool button(const QString& name, bool down);
  // Detached from SDL (the destructor does it too).
  void unplug();

 private:
  _SDL_Joystick* joystick_ = nullptr;
  int id_ = -1;
};

}  // namespace pelorin::deck::gamepad
