/*
 * Gathers partial telemetry messages into one set of readings and moves the shown temperature
 * smoothly to the newest one. merge() overwrites only the fields a message carries, so the others
 * keep their last value until reset(). The temperature is held twice: `telemetry_` takes the
 * reading at once, while `shownTemperature_` follows it on a timer.
 */
#include "deck/hudreadings.h"

#include <algorithm>
#include <cmath>

#include "core/clock.h"

namespace pelorin::deck {

namespace {

constexpr int kEaseTickMs = 40;

}  // namespace

HudReadings::HudReadings(core::Clock& clock, QObject* parent)
    : QObject(parent), clock_(clock), easeTimer_(clock.createTimer()) {}

HudReadings::~HudReadings() = default;

void HudReadings::merge(const hub::TelemetrySnapshot& s) {
  if (s.temperature) telemetry_.temperature = s.temperature;
  if (s.currentA) telemetry_.currentA = s.currentA;
  if (s.voltageV) telemetry_.voltageV = s.voltageV;
  if (s.uptimeMs) telemetry_.uptimeMs = s.uptimeMs;
  if (s.networkConnected) telemetry_.networkConnected = s.networkConnected;
  if (s.batterySegments) telemetry_.batterySegments = s.batterySegments;
  if (s.networkRssiDbm) telemetry_.networkRssiDbm = s.networkRssiDbm;
  if (s.temperature) easeTemperatureTo(telemetry_.temperature);
  emit telemetryChanged();
}

void HudReadings::reset() {
  // Read before the clearing, so that resetting readings that are already empty emits nothing.
  const bool had = !telemetry_.isEmpty() || shownTemperature_;
  telemetry_ = {};
  easeTemperatureTo(std::nullopt);
  if (had) emit telemetryChanged();
  setRobotReport({});
}

void HudReadings::stop() {
  // The shown temperature stays wherever the ease had got to; the next merged temperature that
  // differs from it eases on from there.
  easeTimer_->stop();
}

void HudReadings::setRobotReport(const RobotDriveReport& report) {
  if (robotReport_ == report) return;
  robotReport_ = report;
  emit driveReportChanged();
}

void HudReadings::easeTemperatureTo(std::optional<double> target) {
  if (!target || !std::isfinite(*target)) {
    easeTimer_->stop();
    // Unknown shows "--" and an unlit arc; the next reading eases up from 0.
    const bool had = shownTemperature_.has_value();
    shownTemperature_.reset();
    easeFrom_ = 0;
    if (had) emit temperatureChanged();
    return;
  }
  // The same reading again (telemetry repeats it many times a second) changes nothing: the
  // running ease goes on to it, a settled value stays.
  if (easeTimer_->isActive() ? easeTo_ == *target : shownTemperature_ == target) return;
  easeTimer_->stop();
  // A new target in mid-ease starts from the value on screen, so the display does not jump.
  const double from = shownTemperature_.value_or(easeFrom_);
  if (reducedMotion_ || from == *target) {
    shownTemperature_ = *target;
    emit temperatureChanged();
    return;
  }
  easeFrom_ = from;
  easeTo_ = *target;
  easeStartMs_ = clock_.nowMs();
  shownTemperature_ = from;
  easeTimer_->start(kEaseTickMs, true, [this] {
    // Progress comes from the clock, not from counting ticks, so late ticks do not stretch the
    // ease.
    const double p = std::clamp(double(clock_.nowMs() - easeStartMs_) / kTemperatureEaseMs, 0.0, 1.0);
    // Fast at first, then slowing: half-way through, `eased` is 0.875, so an ease from 20 to 28
    // already shows 27.
    const double eased = 1.0 - std::pow(1.0 - p, 3);
    shownTemperature_ = easeFrom_ + (easeTo_ - easeFrom_) * eased;
    if (p >= 1.0) {
      // Set exactly, because the sum above may miss the target by a rounding error, and the same
      // reading repeated would then start another ease.
      shownTemperature_ = easeTo_;
      easeTimer_->stop();
    }
    emit temperatureChanged();
  });
  emit temperatureChanged();
}

}  // namespace pelorin::deck
