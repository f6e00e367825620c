#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace pelorin::hub {

// What one telemetry or status message says about the robot. Every field is optional: only the
// fields present change the deck's display.
struct TelemetrySnapshot {
  std::optional<double> temperature;  // degrees Celsius
  std::optional<double> currentA;     // amperes, never negative
  std::optional<double> voltageV;     // volts, never negative
  std::optional<double> uptimeMs;     // milliseconds, never negative
  std::optional<bool> networkConnected;
  std::optional<int> batterySegments;  // 0..10
  // dBm in (-150, 0]; present but empty ("none") when the robot's network is down or the message
  // says null.
  std::optional<std::optional<double>> networkRssiDbm;

  bool isEmpty() const;
  bool operator==(const TelemetrySnapshot&) const = default;
};

// Everything the hub link reads from one telemetry or status message.
struct TelemetryMessage {
  TelemetrySnapshot snapshot;
  // Every robot id the message names (the robot id fields, trimmed, non-empty), in lookup order.
  QStringList robotIds;
  // "seq" of the message itself when it is an integer (see wire::integer).
  std::optional<qint64> seq;
  std::optional<double> speakerVolumePercent;  // "audio.speaker_output_volume_percent"
  std::optional<int> streamFps;                // "camera.stream_fps", rounded, never negative

  // The first robot id named names `robotId` and no other id is named.
  bool namesOnly(const QString& robotId) const;
  // Some robot id field names another robot.
  bool namesOther(const QString& robotId) const;
};

// Decodes a telemetry payload. The fields are looked up in the payload itself (when it is an
// object) and, breadth first, in the objects under "telemetry", "metrics" and "data" of each
// container found (at most ten containers are expanded). Each field tries its key paths in order
// and, for each path, each container in order; the first usable value wins. Never fails: anything
// unusable leaves its field absent.
TelemetryMessage decodeTelemetry(const QVariant& payload);

}  // namespace pelorin::hub
