/*
 * Turns readings into the short texts, colours and layout measures of the display. The functions
 * keep no state and can be called in any order. The texts for readings share one pattern: an
 * unknown value becomes "--" first, then the number is limited, and only then is it rounded or
 * cast, which bounds the width of the text and keeps the casts in range. The measures answer bad
 * input with zero, a default or an empty result instead.
 */
#include "deck/hudformat.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

namespace pelorin::deck::hud {

namespace {

// With the last second of that day added, the cap is 86399999999 seconds, which a double holds
// exactly and which still divides to 999999 days.
constexpr double kMaxUptimeDays = 999999.0;

// Infinity counts as unknown too, not as a reading at the limit. NaN has to be caught here because
// std::clamp() would hand it through.
bool usable(std::optional<double> v) {
  return v && std::isfinite(*v);
}

}  // namespace

QString formatUptime(std::optional<double> ms) {
  if (!usable(ms) || *ms < 0) return QStringLiteral("--");
  // Whole seconds, with the days capped so that every part fits an integer.
  const double totalSeconds = std::min(std::floor(*ms / 1000.0), kMaxUptimeDays * 86400.0 + 86399.0);
  const auto s = static_cast<qint64>(totalSeconds);
  // 93784000 ms are 93784 s: 1 day, 2 hours, 3 minutes and 4 seconds. That shows as "1D 2H 3M",
  // since the seconds are dropped from one day on.
  const qint64 days = s / 86400;
  const qint64 hours = (s % 86400) / 3600;
  const qint64 minutes = (s % 3600) / 60;
  const qint64 seconds = s % 60;
  if (days > 0) return QStringLiteral("%1D %2H %3M").arg(days).arg(hours).arg(minutes);
  if (hours > 0) return QStringLiteral("%1H %2M %3S").arg(hours).arg(minutes).arg(seconds);
  return QStringLiteral("%1M %2S").arg(minutes).arg(seconds);
}

QString formatBangkokTime(qint64 epochMs) {
  // Bangkok keeps UTC+7 all year; a fixed offset needs no time zone data on the machine.
  return QDateTime::fromMSecsSinceEpoch(epochMs, Qt::OffsetFromUTC, 7 * 3600).toString(QStringLiteral("HH:mm:ss"));
}

QString formatLocalTime(qint64 epochMs, bool seconds) {
  return QDateTime::fromMSecsSinceEpoch(epochMs).toString(seconds ? QStringLiteral("HH:mm:ss")
                                                                  : QStringLiteral("HH:mm"));
}

QString formatCurrent(std::optional<double> amperes) {
  if (!usable(amperes)) return QStringLiteral("--");
  // A negative reading shows as "0.00"; "--" is kept for a missing or non-finite one.
  return QString::number(std::clamp(*amperes, 0.0, 9999.99), 'f', 2);
}

QString formatVoltage(std::optional<double> volts) {
  if (!usable(volts)) return QStringLiteral("--");
  return QString::number(std::clamp(*volts, 0.0, 9999.9), 'f', 1);
}

QString formatTemperature(std::optional<double> celsius) {
  if (!usable(celsius)) return QStringLiteral("--");
  return QString::number(std::clamp(*celsius, -999.9, 9999.9), 'f', 1);
}

double temperatureArc(double celsius) {
  if (!std::isfinite(celsius)) return 0;
  // At 75 degrees the arc is full while formatTemperature() still says "75.0"; below 0 it is
  // unlit.
  return std::clamp(celsius, 0.0, 60.0);
}

QColor temperatureColour(double celsius) {
  // NaN compares false with every bound and would fall through to the last colour.
  if (std::isnan(celsius)) celsius = 0;
  if (celsius < 14) return QColor(0x00, 0xD4, 0xFF);
  if (celsius < 26) return QColor(0x00, 0xFF, 0x88);
  if (celsius < 40) return QColor(0xF0, 0xC5, 0x75);
  if (celsius < 54) return QColor(0xFF, 0x47, 0x57);
  return QColor(0x00, 0x00, 0x00);
}

int batterySegments(std::optional<int> segments) {
  // An unknown count becomes 0, so batteryTone() makes it Unlit, just like an empty battery.
  return segments ? std::clamp(*segments, 0, 10) : 0;
}

BatteryTone batteryTone(int segments) {
  if (segments >= 7) return BatteryTone::Green;
  if (segments >= 4) return BatteryTone::Amber;
  if (segments >= 1) return BatteryTone::Red;
  return BatteryTone::Unlit;
}

int wifiBars(std::optional<bool> networkConnected, std::optional<double> rssiDbm) {
  // Only a reported false empties the bars here; while `networkConnected` is unset, the RSSI alone
  // decides.
  if ((networkConnected && !*networkConnected) || !usable(rssiDbm)) return 0;
  const double r = *rssiDbm;
  if (r >= -50) return 5;
  if (r >= -60) return 4;
  if (r >= -70) return 3;
  if (r >= -80) return 2;
  return 1;
}

QString formatRssi(std::optional<double> rssiDbm) {
  if (!usable(rssiDbm)) return QStringLiteral("--");
  // Adding 0.5 and flooring sends halves upwards: -60.5 reads "-60 dBm". wifiBars() judges the
  // unrounded value, so that same reading lights three bars, not four.
  return QString::number(static_cast<qint64>(std::floor(std::clamp(*rssiDbm, -999.0, 999.0) + 0.5))) +
         QStringLiteral(" dBm");
}

double bezelRatio(std::optional<double> measured, hub::MediaBoard board, int resolution) {
  if (measured && std::isfinite(*measured) && *measured > 0) return *measured;
  // The board is asked before the frame-size code, so a P4 stays at 16:9 even with code 7.
  if (board == hub::MediaBoard::P4) return 16.0 / 9.0;
  return resolution == 7 ? 3.0 / 2.0 : 4.0 / 3.0;
}

std::optional<double> ratioOf(const QSize& size) {
  if (size.width() <= 0 || size.height() <= 0) return std::nullopt;
  const double ratio = double(size.width()) / double(size.height());
  // A sliver of a picture is no ratio to lay the bezel out by.
  if (ratio < 0.1 || ratio > 10.0) return std::nullopt;
  return ratio;
}

QSize fitAspect(const QSize& available, double ratio) {
  if (available.width() <= 0 || available.height() <= 0 || !std::isfinite(ratio) || ratio <= 0) return {};
  // The full width is tried first, then the full height if that is too tall. For 4:3 in 1000x500
  // the width asks for a height of 750, so the height becomes 500 and the width 666. Rounding down
  // keeps the result inside the area.
  int width = available.width();
  int height = static_cast<int>(std::floor(width / ratio));
  if (height > available.height()) {
    height = available.height();
    width = static_cast<int>(std::floor(height * ratio));
  }
  return QSize(std::max(width, 0), std::max(height, 0));
}

QString formatAgeMs(std::optional<qint64> ms) {
  if (!ms || *ms < 0) return QStringLiteral("--");
  // The limit is in milliseconds: 100000000 is 100000 s.
  if (*ms >= 100000000) return QStringLiteral(">99999 S");
  return QString::number(double(*ms) / 1000.0, 'f', 1) + QStringLiteral(" S");
}

QString formatRoundTripMs(std::optional<qint64> ms) {
  if (!ms || *ms < 0) return QStringLiteral("--");
  if (*ms > 99999) return QStringLiteral(">99999 MS");
  return QString::number(*ms) + QStringLiteral(" MS");
}

}  // namespace pelorin::deck::hud
