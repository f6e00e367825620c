#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace pelorin::terminal {

// How many of the four signal bars a device lights: 4 from -58 dBm up, 3 from -68, 2 from -80,
// else 1 (also without a reading).
int signalBars(std::optional<double> rssi);
// "[" + one "|" per lit bar and "." for the rest + "]".
QString signalGauge(int bars);

// `cents` / 100 with two decimals, in whole-number arithmetic ("19.99", "-0.05"). Any integer a
// peer may send (within ±2^53) formats exactly.
QString formatAmount(qint64 cents);

// Peer text for one line of the terminal: plain, no line breaks, controls, separators or
// direction overrides, cut to `maxLength` characters.
QString oneLine(const QString& text, int maxLength = 120);
// Most lines a body shows from one peer text or answer.
inline constexpr int kMaxBodyLines = 64;
// Peer text for the body: split at line breaks, each piece made one line; at most `maxLines`.
QStringList bodyLines(const QString& text, int maxLines = kMaxBodyLines);
}  // namespace pelorin::terminal
