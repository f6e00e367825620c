/*
 * Decodes loosely shaped telemetry into a TelemetryMessage. decodeTelemetry() first gathers the
 * objects that may hold fields, then looks fields up through tables of key paths and last checks
 * ranges or derives a value from another one. The containers and the values found in them are
 * pointers into the payload, so they are good only while the payload lives unchanged. The key
 * tables are function statics, built on the first call and only read afterwards.
 */
#include "hub/telemetrysnapshot.h"

#include <QVarLengthArray>

#include <algorithm>
#include <cmath>
#include <vector>

#include "hub/wirevalue.h"
#include "store/jsonread.h"

namespace pelorin::hub {

namespace {

// A key path of one or two steps ("temperature", "battery.voltage_v").
struct KeyPath {
  QString first;
  QString second;  // empty for a one-step path
};

std::vector<KeyPath> paths(std::initializer_list<const char*> dotted) {
  std::vector<KeyPath> out;
  out.reserve(dotted.size());
  for (const char* d : dotted) {
    const QString s = QString::fromLatin1(d);
    // Splits at the first dot only: "battery.voltage_v" becomes {battery, voltage_v}, while "temp"
    // keeps an empty second step, which find() takes as the end of the path.
    const qsizetype dot = s.indexOf(u'.');
    out.push_back(dot < 0 ? KeyPath{s, {}} : KeyPath{s.left(dot), s.mid(dot + 1)});
  }
  return out;
}

// Matches the exact type QVariantMap without converting, and hands out the map inside `v`, so the
// pointer must not outlive `v`.
const QVariantMap* asObject(const QVariant& v) {
  return v.typeId() == QMetaType::QVariantMap ? static_cast<const QVariantMap*>(v.constData()) : nullptr;
}

// The value at `path` in `object`, or null when a step is missing. Points into `object`.
const QVariant* find(const QVariantMap& object, const KeyPath& path) {
  const auto it = object.constFind(path.first);
  if (it == object.constEnd()) return nullptr;
  // A key that is there with a null value still yields a pointer, which lets anyNull() tell "says
  // null" from "not mentioned".
  if (path.second.isEmpty()) return &it.value();
  const QVariantMap* inner = asObject(it.value());
  if (!inner) return nullptr;
  const auto jt = inner->constFind(path.second);
  return jt == inner->constEnd() ? nullptr : &jt.value();
}

using Containers = QVarLengthArray<const QVariantMap*, 16>;

Containers containersOf(const QVariant& payload) {
  static const QString kNested[] = {QStringLiteral("telemetry"), QStringLiteral("metrics"), QStringLiteral("data")};
  constexpr int kMaxExpanded = 10;
  Containers out;
  const QVariantMap* root = asObject(payload);
  if (!root) return out;
  out.append(root);
  // `out` is both the result and the queue. It grows inside the loop, hence an index instead of
  // iterators, which an append could invalidate. With three keys and ten expansions it holds at
  // most 1 + 10 * 3 = 31 objects; those past the tenth are still searched for fields but not
  // opened further.
  for (qsizetype i = 0; i < out.size() && i < kMaxExpanded; ++i) {
    const QVariantMap* c = out[i];
    for (const QString& key : kNested) {
      const auto it = c->constFind(key);
      if (it == c->constEnd()) continue;
      const QVariantMap* inner = asObject(it.value());
      if (inner && !out.contains(inner)) out.append(inner);
    }
  }
  return out;
}

// The first number (or numeric text) found by path, then container.
std::optional<double> firstNumber(const Containers& containers, const std::vector<KeyPath>& keys) {
  // The path order outranks nesting: for {"temp": 20, "data": {"temperature": 30}} the temperature
  // is 30, because "temperature" comes before "temp" in its table. A value that is no number does
  // not end the search.
  for (const KeyPath& key : keys) {
    for (const QVariantMap* c : containers) {
      if (const QVariant* v = find(*c, key)) {
        if (auto n = wire::numeric(*v)) return n;
      }
    }
  }
  return std::nullopt;
}

std::optional<bool> firstFlag(const Containers& containers, const std::vector<KeyPath>& keys) {
  for (const KeyPath& key : keys) {
    for (const QVariantMap* c : containers) {
      if (const QVariant* v = find(*c, key)) {
        if (auto b = wire::flag(*v)) return b;
      }
    }
  }
  return std::nullopt;
}

// One null under any of the paths is enough, even when another path holds a number.
bool anyNull(const Containers& containers, const std::vector<KeyPath>& keys) {
  for (const KeyPath& key : keys) {
    for (const QVariantMap* c : containers) {
      if (const QVariant* v = find(*c, key); v && wire::isNull(*v)) return true;
    }
  }
  return false;
}

// Applied after the search has settled on a value, so a negative first hit leaves the field absent
// and later keys are not tried.
std::optional<double> nonNegative(std::optional<double> v) {
  if (v && *v < 0) return std::nullopt;
  return v;
}

}  // namespace

bool TelemetrySnapshot::isEmpty() const {
  // Tests presence, not value: a temperature of 0, `networkConnected` false and an RSSI that is
  // present but "none" all count as content.
  return !temperature && !currentA && !voltageV && !uptimeMs && !networkConnected && !batterySegments &&
         !networkRssiDbm;
}

bool TelemetryMessage::namesOnly(const QString& robotId) const {
  // With no id in the message both this and namesOther() are false, so a caller can tell an
  // unnamed message from one for another robot.
  return !robotIds.isEmpty() && !namesOther(robotId);
}

bool TelemetryMessage::namesOther(const QString& robotId) const {
  return std::any_of(robotIds.begin(), robotIds.end(), [&](const QString& id) { return id != robotId; });
}

TelemetryMessage decodeTelemetry(const QVariant& payload) {
  static const auto kRobotId = paths({"brontal_id", "brontalId", "robot_id", "robotId"});
  static const auto kTemperature =
      paths({"temperature", "temperature_c", "temp_c", "temp", "internal_temperature_c", "internal_temperature",
             "body_temperature", "bodyTemperature", "case_temperature", "motor_temperature", "core_temperature"});
  static const auto kCurrent = paths(
      {"current_a", "current", "amperage", "amps", "currentA", "currentAmps", "power.current_a", "power.current"});
  static const auto kVoltage = paths({"voltage", "voltage_v", "battery_voltage_v", "battery_voltage", "battery_v",
                                      "vbat", "battery.voltage_v", "battery.voltage"});
  static const auto kUptime = paths({"uptime_ms", "uptimeMs", "system.uptime_ms", "system.uptimeMs"});
  static const auto kConnected = paths({"network.connected", "wifi.connected", "network_connected", "wifi_connected",
                                        "networkConnected", "wifiConnected"});
  static const auto kSegments =
      paths({"battery_segments", "battery_bars", "batterySegments", "batteryBars", "battery.segments", "battery.bars"});
  static const auto kPercent =
      paths({"battery_percent", "battery_percentage", "battery_pct", "battery_level", "battery_soc", "battery_charge",
             "charge_percent", "charge_level", "batteryPercent", "batteryPercentage", "batteryLevel", "batterySoc",
             "batteryCharge", "chargePercent", "chargeLevel", "battery.percent", "battery.percentage", "battery.level",
             "battery.soc"});
  static const auto kRssi = paths({"wifi_rssi_dbm",   "wifi_rssi",        "network_rssi_dbm",
                                   "network_rssi",    "rssi_dbm",         "rssi",
                                   "wifi_signal_dbm", "wifi_signal",      "network_signal_dbm",
                                   "network_signal",  "signal_strength",  "wifiRssiDbm",
                                   "wifiRssi",        "networkRssiDbm",   "networkRssi",
                                   "wifiSignalDbm",   "wifiSignal",       "networkSignalDbm",
                                   "networkSignal",   "signalStrength",   "wifi.rssi_dbm",
                                   "wifi.rssi",       "network.rssi_dbm", "network.rssi"});
  static const auto kSpeaker = paths({"audio.speaker_output_volume_percent"});
  static const auto kStreamFps = paths({"camera.stream_fps"});
  static const QString kSeq = QStringLiteral("seq");

  TelemetryMessage m;
  const Containers containers = containersOf(payload);
  if (containers.isEmpty()) return m;

  // Collects from every path and container instead of stopping at the first hit, so that
  // namesOther() notices ids that disagree. Duplicates stay in the list.
  for (const KeyPath& key : kRobotId) {
    for (const QVariantMap* c : containers) {
      if (const QVariant* v = find(*c, key)) {
        if (auto id = wire::nonEmptyText(*v)) m.robotIds.append(*id);
      }
    }
  }
  // Read from the payload itself only; a "seq" in a nested object is ignored. The return above
  // guarantees that containers[0] exists.
  if (const auto it = containers[0]->constFind(kSeq); it != containers[0]->constEnd()) m.seq = wire::integer(*it);

  TelemetrySnapshot& s = m.snapshot;
  s.temperature = firstNumber(containers, kTemperature);
  s.currentA = nonNegative(firstNumber(containers, kCurrent));
  s.voltageV = nonNegative(firstNumber(containers, kVoltage));
  s.uptimeMs = nonNegative(firstNumber(containers, kUptime));
  s.networkConnected = firstFlag(containers, kConnected);

  // Sources in order of preference: a segment count, then a percentage, then an estimate from the
  // voltage.
  if (const auto segments = firstNumber(containers, kSegments)) {
    s.batterySegments = int(std::clamp(store::json::roundHalfUp(*segments), 0.0, 10.0));
  } else if (const auto percent = firstNumber(containers, kPercent)) {
    const double p = std::clamp(*percent, 0.0, 100.0);
    // Rounds up so that any charge above zero shows at least one segment: 1 % gives 1, 40 % gives
    // 4, 41 % gives 5.
    s.batterySegments = p == 0 ? 0 : int(std::ceil(p / 10.0));
  } else if (s.voltageV) {
    // Linear between 10.6 V (0 segments) and 12.6 V (10), clamped outside: 12.0 V is level 0.7, so
    // 7 segments.
    const double level = std::clamp((*s.voltageV - 10.6) / (12.6 - 10.6), 0.0, 1.0);
    s.batterySegments = int(store::json::roundHalfUp(level * 10.0));
  }

  // An absent `networkConnected` does not equal false, so only an explicit "not connected" or a
  // null clears the reading, and either one beats a number in the same message.
  if (s.networkConnected == false || anyNull(containers, kRssi)) {
    // Sets the outer optional with an empty inner one; std::nullopt here would make the field
    // absent instead.
    s.networkRssiDbm = std::optional<double>();
  } else if (const auto rssi = firstNumber(containers, kRssi); rssi && *rssi > -150 && *rssi <= 0) {
    s.networkRssiDbm = *rssi;
  }

  m.speakerVolumePercent = firstNumber(containers, kSpeaker);
  // The cap comes before the conversion because a double too large for int must not be cast.
  if (const auto fps = firstNumber(containers, kStreamFps); fps && *fps >= 0)
    m.streamFps = int(std::min(store::json::roundHalfUp(*fps), 1e6));
  return m;
}

}  // namespace pelorin::hub
