/*
 * Turns one received payload into a TelemetryMessage in three steps: gather the objects that may
 * hold fields, sort the values found in them by field, then choose and bound one value per field.
 * The containers and the lookup hold bare pointers into the payload, so they stay inside
 * decodeTelemetry and none is handed out in the result. namesOnly and namesOther then compare the
 * collected ids with one robot's.
 */
#include "hub/telemetrysnapshot.h"

#include <QHash>
#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "hub/wirevalue.h"
#include "store/jsonread.h"

namespace pelorin::hub {

namespace {

// The fields of a telemetry message, each looked up by its key paths in order.
enum Field { RobotId, Temperature, Current, Voltage, Uptime, Connected, Segments, Percent, Rssi, Speaker, StreamFps };
// Counts on StreamFps being the last enumerator: a field added after it would index past the end
// of Lookup::found.
constexpr int kFieldCount = StreamFps + 1;

// Where one key path of a field begins: the field, the path's place in the field's order, and
// the path's second step (empty for a one-step path such as "temperature"; "voltage_v" for
// "battery.voltage_v").
struct PathStart {
  Field field;
  int order;
  QString second;
};

// Every key path by its first step, so that a message's keys are each looked up once instead of
// every path being looked for in every container.
const QHash<QString, QList<PathStart>>& pathsByFirstStep() {
  static const QHash<QString, QList<PathStart>> index = [] {
    const std::pair<Field, std::vector<const char*>> fields[] = {
        {RobotId, {"brontal_id", "brontalId", "robot_id", "robotId"}},
        {Temperature,
         {"temperature", "temperature_c", "temp_c", "temp", "internal_temperature_c", "internal_temperature",
          "body_temperature", "bodyTemperature", "case_temperature", "motor_temperature", "core_temperature"}},
        {Current,
         {"current_a", "current", "amperage", "amps", "currentA", "currentAmps", "power.current_a", "power.current"}},
        {Voltage,
         {"voltage", "voltage_v", "battery_voltage_v", "battery_voltage", "battery_v", "vbat", "battery.voltage_v",
          "battery.voltage"}},
        {Uptime, {"uptime_ms", "uptimeMs", "system.uptime_ms", "system.uptimeMs"}},
        {Connected,
         {"network.connected", "wifi.connected", "network_connected", "wifi_connected", "networkConnected",
          "wifiConnected"}},
        {Segments,
         {"battery_segments", "battery_bars", "batterySegments", "batteryBars", "battery.segments", "battery.bars"}},
        {Percent,
         {"battery_percent", "battery_percentage", "battery_pct", "battery_level", "battery_soc", "battery_charge",
          "charge_percent", "charge_level", "batteryPercent", "batteryPercentage", "batteryLevel", "batterySoc",
          "batteryCharge", "chargePercent", "chargeLevel", "battery.percent", "battery.percentage", "battery.level",
          "battery.soc"}},
        {Rssi, {"wifi_rssi_dbm",   "wifi_rssi",        "network_rssi_dbm",
                "network_rssi",    "rssi_dbm",         "rssi",
                "wifi_signal_dbm", "wifi_signal",      "network_signal_dbm",
                "network_signal",  "signal_strength",  "wifiRssiDbm",
                "wifiRssi",        "networkRssiDbm",   "networkRssi",
                "wifiSignalDbm",   "wifiSignal",       "networkSignalDbm",
                "networkSignal",   "signalStrength",   "wifi.rssi_dbm",
                "wifi.rssi",       "network.rssi_dbm", "network.rssi"}},
        {Speaker, {"audio.speaker_output_volume_percent"}},
        {StreamFps, {"camera.stream_fps"}},
    };
    QHash<QString, QList<PathStart>> out;
    for (const auto& [field, dotted] : fields) {
      int order = 0;
      for (const char* d : dotted) {
        const QString path = QString::fromLatin1(d);
        const qsizetype dot = path.indexOf(u'.');
        // The first step is the hash key, so "battery" gathers starts from the voltage, segments
        // and percent lists, each with its own field and its order among that field's paths.
        out[dot < 0 ? path : path.left(dot)].append(PathStart{field, order++, dot < 0 ? QString() : path.mid(dot + 1)});
      }
    }
    return out;
  }();
  return index;
}

const QVariantMap* asObject(const QVariant& v) {
  return v.typeId() == QMetaType::QVariantMap ? static_cast<const QVariantMap*>(v.constData()) : nullptr;
}

using Containers = QVarLengthArray<const QVariantMap*, 16>;

Containers containersOf(const QVariant& payload) {
  static const QString kNested[] = {QStringLiteral("telemetry"), QStringLiteral("metrics"), QStringLiteral("data")};
  constexpr int kMaxExpanded = 10;
  Containers out;
  const QVariantMap* root = asObject(payload);
  if (!root) return out;
  out.append(root);
  // The size is read afresh on each pass, so objects appended below are expanded in turn. The
  // limit counts expansions, not results: ten expansions of up to three objects each can yield 31
  // containers.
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

// One value found for a field: by which of the field's paths, in which container.
struct Found {
  int order;
  qsizetype container;
  const QVariant* value;
  // The path outranks the depth: with {"temperature_c": 40, "telemetry": {"temperature": 35}} the
  // nested 35 wins, as order 0 in container 1 sorts before order 1 in container 0.
  bool operator<(const Found& o) const { return order != o.order ? order < o.order : container < o.container; }
};

// Every value the message holds for each field, in lookup order (by path, then by container).
struct Lookup {
  std::array<QVarLengthArray<Found, 4>, kFieldCount> found;

  explicit Lookup(const Containers& containers) {
    const auto& index = pathsByFirstStep();
    for (qsizetype c = 0; c < containers.size(); ++c) {
      const QVariantMap& object = *containers[c];
      for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        const auto starts = index.constFind(it.key());
        if (starts == index.constEnd()) continue;
        for (const PathStart& start : *starts) {
          const QVariant* value = &it.value();
          if (!start.second.isEmpty()) {
            const QVariantMap* inner = asObject(*value);
            const auto jt = inner ? inner->constFind(start.second) : QVariantMap::const_iterator();
            // Testing inner first keeps the default iterator from being compared. A first step
            // that is no object, such as "battery": 80, yields nothing for its two-step paths.
            if (!inner || jt == inner->constEnd()) continue;
            value = &jt.value();
          }
          found[start.field].append(Found{start.order, c, value});
        }
      }
    }
    for (auto& values : found) std::sort(values.begin(), values.end());
  }

  // The first number (or numeric text) in lookup order.
  std::optional<double> number(Field field) const {
    // Unreadable values are passed over, so "temperature": "n/a" together with "temp": 21 gives
    // 21.
    for (const Found& f : found[field])
      if (auto n = wire::numeric(*f.value)) return n;
    return std::nullopt;
  }
  std::optional<bool> flag(Field field) const {
    for (const Found& f : found[field])
      if (auto b = wire::flag(*f.value)) return b;
    return std::nullopt;
  }
  // Looks at the whole list, not just the winner: one null counts even beside a usable number.
  bool anyNull(Field field) const {
    return std::any_of(found[field].begin(), found[field].end(), [](const Found& f) { return wire::isNull(*f.value); });
  }
};

std::optional<double> nonNegative(std::optional<double> v) {
  if (v && *v < 0) return std::nullopt;
  return v;
}

}  // namespace

// Tests presence, not content: a false flag, 0 segments or an RSSI that is present but "none" each
// make the snapshot non-empty.
bool TelemetrySnapshot::isEmpty() const {
  return !temperature && !currentA && !voltageV && !uptimeMs && !networkConnected && !batterySegments &&
         !networkRssiDbm;
}

// A message without ids gives false here and in namesOther, so the two are not opposites.
bool TelemetryMessage::namesOnly(const QString& robotId) const {
  return !robotIds.isEmpty() && !namesOther(robotId);
}

bool TelemetryMessage::namesOther(const QString& robotId) const {
  return std::any_of(robotIds.begin(), robotIds.end(), [&](const QString& id) { return id != robotId; });
}

TelemetryMessage decodeTelemetry(const QVariant& payload) {
  static const QString kSeq = QStringLiteral("seq");

  TelemetryMessage m;
  const Containers containers = containersOf(payload);
  if (containers.isEmpty()) return m;
  const Lookup found(containers);

  // Ids are kept from all paths and containers, repeats included, so that a conflicting id deeper
  // down is still seen by namesOther.
  for (const Found& f : found.found[RobotId]) {
    if (auto id = wire::nonEmptyText(*f.value)) m.robotIds.append(*id);
  }
  // Read from the payload itself, which containersOf puts at index 0; a "seq" in a nested object
  // is ignored.
  if (const auto it = containers[0]->constFind(kSeq); it != containers[0]->constEnd()) m.seq = wire::integer(*it);

  TelemetrySnapshot& s = m.snapshot;
  s.temperature = found.number(Temperature);
  s.currentA = nonNegative(found.number(Current));
  s.voltageV = nonNegative(found.number(Voltage));
  s.uptimeMs = nonNegative(found.number(Uptime));
  s.networkConnected = found.flag(Connected);

  // Direct segments beat percent, and voltage is the last resort. Clamping comes before the cast,
  // since converting a double beyond int's range is undefined.
  if (const auto segments = found.number(Segments)) {
    s.batterySegments = int(std::clamp(store::json::roundHalfUp(*segments), 0.0, 10.0));
  } else if (const auto percent = found.number(Percent)) {
    const double p = std::clamp(*percent, 0.0, 100.0);
    // Rounds up so that any remaining charge shows: 1 percent gives 1 segment, 41 percent gives 5.
    s.batterySegments = p == 0 ? 0 : int(std::ceil(p / 10.0));
  } else if (s.voltageV) {
    // Linear from 10.6 V (0) to 12.6 V (1): 12.0 V gives 0.7, hence 7 segments. Needs s.voltageV
    // set above, with negatives already dropped.
    const double level = std::clamp((*s.voltageV - 10.6) / (12.6 - 10.6), 0.0, 1.0);
    s.batterySegments = int(store::json::roundHalfUp(level * 10.0));
  }

  // Only a reported false matches; an absent flag does not. This branch comes first so that a
  // number in the same message cannot override a network that is down.
  if (s.networkConnected == false || found.anyNull(Rssi)) {
    // Fills the outer optional with an empty inner one; assigning std::nullopt would clear the
    // outer and mean that the message says nothing.
    s.networkRssiDbm = std::optional<double>();
  } else if (const auto rssi = found.number(Rssi); rssi && *rssi > -150 && *rssi <= 0) {
    s.networkRssiDbm = *rssi;
  }

  m.speakerVolumePercent = found.number(Speaker);
  // The cap at 1e6 keeps the cast within int.
  if (const auto fps = found.number(StreamFps); fps && *fps >= 0)
    m.streamFps = int(std::min(store::json::roundHalfUp(*fps), 1e6));
  return m;
}

}  // namespace pelorin::hub
