#pragma once

#include <QtGlobal>

// What a hub may send the console, in one place. The UI thread carries the hub link and the
// operator's keys: a stop is only as fast as that thread, so nothing a hub sends may hold it up,
// fill the memory or flood the store. Above a cap a message is refused (logged once per
// connection and kind, never per message) or cut down, as each comment says.
//
// The largest legitimate messages set the figures: a JPEG frame of an "s3" board (640×480 at the
// finest quality the deck asks for is well under 200 KiB) and a robot's hardware profiles (a
// board has a few dozen pins; a list is a few dozen entries of a few hundred bytes).
namespace pelorin::hub::caps {

// Bytes of any one message at the transport: a WebSocket frame or message, or a polling response.
// Refused before it is assembled. WebSocket: Qt refuses a frame whose header announces more (and
// a message whose frames add up to more) by closing the connection with 1009 "too much data", so
// the client reconnects; polling: the response is aborted as it arrives and the connection ends.
// Set so that the largest legitimate message (a frame at kFrameBytes as a byte-value array, up to
// four characters a byte) passes with room to spare, while the work a message still costs the UI
// thread (Qt's UTF-8 decoding of a text message, one copy) stays a few milliseconds.
inline constexpr qint64 kMessageBytes = 16 * 1024 * 1024;

// Text packets at least this long are parsed on a worker; shorter ones (commands' answers,
// telemetry, status) are parsed where they arrive, as before, so their latency does not change.
inline constexpr qsizetype kOffThreadTextBytes = 64 * 1024;

// Telemetry goes on to be parsed and shown at most once per display frame of the deck's head-up
// display: at 50 Hz, a message of the same shape as one already waiting takes its place (see
// sio::EventCoalescer). Commands' answers, status and everything else are never held.
inline constexpr int kTelemetryCoalesceMs = 100;

// Bytes of one `deck:video` frame, in either form: binary data, or the `data` byte-value array of
// an object. A frame above it is dropped. Five times the largest frame an "s3" board makes.
inline constexpr qsizetype kFrameBytes = 1024 * 1024;

// Characters of a `deck:video` text packet (the byte-value array form): four per byte at most
// ("255,") plus the envelope. A longer one cannot hold a frame within kFrameBytes and is dropped
// before it is parsed.
inline constexpr qsizetype kFrameTextBytes = 4 * kFrameBytes + 4096;

// Entries of one hardware profile list (`hardware_profiles` `rules`): the first ones are kept, the
// rest dropped before they are turned into anything. Ten times a board's pins.
inline constexpr qsizetype kProfilesPerList = 512;

// Bytes of the active profile list written to the store from a hub or an asset record (compact
// JSON): entries past the cap are left out. Every view that follows the list reads it back whole.
inline constexpr qsizetype kStoredProfileBytes = 256 * 1024;

}  // namespace pelorin::hub::caps
