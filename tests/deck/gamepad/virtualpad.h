#pragma once

// The tests' virtual SDL pad (SDL's virtual joystick API: no kernel device needed).

#include "deck/gamepad/virtualgamepad.h"

namespace padfake {
using VirtualPad = pelorin::deck::gamepad::VirtualGamepad;
}
