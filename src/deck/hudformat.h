#pragma once

#include <QColor>
#include <QSize>
#include <QString>

#include <optional>

#include "hub/mediaboard.h"

// The texts and measures of the deck's head-up display and video area. Every function takes any
// number a peer may send (huge, negative, not finite) and gives a short text or a sane measure.
namespace pelorin::deck::hud {

// "{d}D {h}H {m}M" from one day, "{h}H {m}M {s}S" from one hour, else "{m}M {s}S"; whole units,
// no padding. "--" when unknown, negative or not a number. Days are capped at 999999.
QString formatUptime(std::optional<double> ms);

// The time of day in Asia/Bangkok (UTC+7 all year) as HH:MM:SS, 24-hour.
QString formatBangkokTime(qint64 epochMs);
// The local time as HH:MM (chat) and HH:MM:SS.
QString formatLocalTime(qint64 epochMs, bool seconds);

// Amperes to two decimals, volts to one; "--" when unknown. Readings beyond the display are shown
// at its limit (9999.99 A, 9999.9 V).
QString formatCurrent(std::optional<double> amperes);
QString formatVoltage(std::optional<double> volts);
// The shown temperature to one decimal (capped to -999.9..9999.9), or "--".
QString formatTemperature(std::optional<double> celsius);
// The lit length of the 60-unit temperature arc.
double temperatureArc(double celsius);
// "#00D4FF" below 14, "#00FF88" below 26, "#F0C575" below 40, "#FF4757" below 54, else "#000000".
QColor temperatureColour(double celsius);

// The battery bar: how many of its 10 segments are lit, and their tone.
enum class BatteryTone { Unlit, Red, Amber, Green };
int batterySegments(std::optional<int> segments);
BatteryTone batteryTone(int segments);

// Lit Wi-Fi bars, 0..5: 0 when the robot's network is down or the RSSI is unknown; 5 from -50 dBm,
// 4 from -60, 3 from -70, 2 from -80, else 1.
int wifiBars(std::optional<bool> networkConnected, std::optional<double> rssiDbm);
// The RSSI rounded with " dBm", or "--".
QString formatRssi(std::optional<double> rssiDbm);

// The picture's aspect ratio (width / height): the measured one when there is one, else 16:9 on a
// "p4" board, 3:2 for frame-size code 7 and 4:3 otherwise.
double bezelRatio(std::optional<double> measured, hub::MediaBoard board, int resolution);
// A measured ratio from a picture size; nothing for an empty or degenerate size.
std::optional<double> ratioOf(const QSize& size);
// The largest size of `ratio` that fits `available` (empty when nothing fits).
QSize fitAspect(const QSize& available, double ratio);

// An age or a round trip in milliseconds as "0.4 S" / "35 MS"; "--" when unknown.
QString formatAgeMs(std::optional<qint64> ms);
QString formatRoundTripMs(std::optional<qint64> ms);

}  // namespace pelorin::deck::hud
