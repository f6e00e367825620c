#pragma once

namespace pelorin::shell {

// Asks the window system to report a held key's auto-repeat as repeated presses only, without the
// release that X11 otherwise sends before each repeat. Qt flags such a release as auto-repeat only
// when the matching press is already queued; on a busy machine it often is not, and a held drive
// key would then stop and start the robot at the repeat rate. With this on, the one release of a
// held key is the real one. Call once after the application object exists. Returns whether the
// window system took it (X11 with XKB); elsewhere repeats already come as presses and nothing is
// done.
bool reportKeyRepeatAsPresses();

}  // namespace pelorin::shell
