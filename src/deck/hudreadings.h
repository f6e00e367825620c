#pragma once

#include <QObject>

#include <memory>
#include <optional>

#include "deck/robotdrivereport.h"
#include "hub/telemetrysnapshot.h"

namespace pelorin::core {
class Clock;
class Timer;
}  // namespace pelorin::core

namespace pelorin::deck {

// The robot's readings as the head-up display shows them: the telemetry merged from its
// messages (a message that leaves a field out leaves it as it was), what the robot last said of
// its drive and brake, and the temperature eased toward each new reading.
class HudReadings final : public QObject {
  Q_OBJECT
 public:
  static constexpr int kTemperatureEaseMs = 1250;

  explicit HudReadings(core::Clock& clock, QObject* parent = nullptr);
  ~HudReadings() override;

  const hub::TelemetrySnapshot& telemetry() const { return telemetry_; }
  const RobotDriveReport& robotReport() const { return robotReport_; }
  std::optional<double> shownTemperature() const { return shownTemperature_; }
  // The temperature jumps to each reading instead of easing.
  void setReducedMotion(bool on) { reducedMotion_ = on; }

  // A telemetry message: its known fields replace the ones held.
  void merge(const hub::TelemetrySnapshot& snapshot);
  void setRobotReport(const RobotDriveReport& report);
  // Everything unknown again (the robot went offline, the connection ended).
  void reset();
  // The ease stops where it is (the deck shuts down).
  void stop();

 signals:
  void telemetryChanged();
  void driveReportChanged();
  void temperatureChanged();

 private:
  void easeTemperatureTo(std::optional<double> target);

  core::Clock& clock_;
  std::unique_ptr<core::Timer> easeTimer_;
  hub::TelemetrySnapshot telemetry_;
  RobotDriveReport robotReport_;
  std::optional<double> shownTemperature_;
  double easeFrom_ = 0;
  double easeTo_ = 0;
  qint64 easeStartMs_ = 0;
  bool reducedMotion_ = false;
};

}  // namespace pelorin::deck
