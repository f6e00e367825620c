/*
 * Turns the hub's profile and video events into typed values and keeps them within the caps.
 * hubDecodeOptions() hands shapeHubEvent() to the Socket.IO decoder, which can then replace an
 * event's JSON arguments with one HubProfiles or ByteListFrame. The take functions are the
 * receiving end: they unwrap such a value, or decode the plain payload when the event was not
 * shaped.
 */
#include "hub/hubdecoding.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

#include "hub/hubcaps.h"

namespace pelorin::hub {

namespace {

const QString kProfilesEvent = QStringLiteral("hardware_profiles");
const QString kVideoEvent = QStringLiteral("deck:video");

// Without an object and a text robot id the result carries no message. A missing `rules` array
// leaves the list unset, which differs from an empty array, which gives an empty list.
HubProfiles readProfiles(const QJsonValue& payload) {
  HubProfiles out;
  if (!payload.isObject()) return out;
  const QJsonObject o = payload.toObject();
  const QJsonValue id = o.value(QLatin1String("brontal_id"));
  if (!id.isString()) return out;
  HardwareProfilesMessage m;
  m.robotId = id.toString();
  const QJsonValue preset = o.value(QLatin1String("board_preset"));
  if (preset.isString()) m.boardPreset = preset.toString();
  const QJsonValue rules = o.value(QLatin1String("rules"));
  if (rules.isArray()) {
    const QJsonArray all = rules.toArray();
    out.offered = all.size();
    QList<profiles::HardwareProfile> kept;
    for (const QJsonValue& entry : all) {
      // The cap counts kept profiles, not entries read: 600 entries of which 100 do not parse give
      // 500 kept, 600 offered and no cut. Exactly 512 good entries are not a cut either, as the
      // loop ends first.
      if (kept.size() == caps::kProfilesPerList) {
        out.cut = true;
        break;
      }
      if (auto profile = profiles::HardwareProfile::fromJson(entry)) kept.append(std::move(*profile));
    }
    m.rules = profiles::ActiveHardwareProfiles(std::move(kept));
  }
  out.message = std::move(m);
  return out;
}

ByteListFrame readByteList(const QJsonArray& data) {
  auto refuse = [](const char* why) { return ByteListFrame{{}, QString::fromLatin1(why)}; };
  if (data.isEmpty()) return refuse("empty frame");
  if (data.size() > caps::kFrameBytes) return refuse("frame too large");
  QByteArray bytes(data.size(), Qt::Uninitialized);
  char* out = bytes.data();
  for (const QJsonValue& v : data) {
    // The default of -1 and the type test both refuse texts and booleans. One bad value, such as
    // 256 or 1.5, refuses the whole frame, so the uninitialised buffer is never returned half
    // filled.
    const double d = v.toDouble(-1);
    if (!v.isDouble() || d < 0 || d > 255 || d != std::floor(d))
      return refuse("byte list holds a value that is not a byte");
    *out++ = char(quint8(d));
  }
  return {bytes, {}};
}

}  // namespace

sio::DecodeOptions hubDecodeOptions() {
  sio::DecodeOptions o;
  o.offThreadBytes = caps::kOffThreadTextBytes;
  o.latestOnly = {kVideoEvent};
  o.maxTextBytes = {{kVideoEvent, caps::kFrameTextBytes}};
  o.shape = &shapeHubEvent;
  o.coalesce = {QStringLiteral("brontal_telemetry"), QStringLiteral("telemetry")};
  o.coalesceMs = caps::kTelemetryCoalesceMs;
  return o;
}

// Nothing returned means the event is left unshaped, which includes video whose `data` is not an
// array. An event without arguments is no special case, since QJsonArray::at() yields an undefined
// value past the end.
std::optional<QVariantList> shapeHubEvent(const QString& event, const QJsonArray& args) {
  if (event == kProfilesEvent) return QVariantList{QVariant::fromValue(readProfiles(args.at(0)))};
  if (event == kVideoEvent) {
    const QJsonValue data = args.at(0).toObject().value(QLatin1String("data"));
    if (data.isArray()) return QVariantList{QVariant::fromValue(readByteList(data.toArray()))};
  }
  return std::nullopt;
}

HubProfiles takeHubProfiles(const QVariant& payload) {
  if (payload.metaType() == QMetaType::fromType<HubProfiles>()) return payload.value<HubProfiles>();
  HubProfiles out;
  out.message = decodeHardwareProfiles(payload);
  if (out.message && out.message->rules) {
    // Counted before capping, or the entries left out would be missing from the figure.
    out.offered = out.message->rules->size();
    out.message->rules = capForStore(*out.message->rules, &out.cut);
  }
  return out;
}

std::optional<QByteArray> takeVideoFrame(const QVariant& payload, QString* why) {
  if (payload.metaType() == QMetaType::fromType<ByteListFrame>()) {
    const auto frame = payload.value<ByteListFrame>();
    if (!frame.refusal.isEmpty()) {
      if (why) *why = frame.refusal;
      return std::nullopt;
    }
    return frame.bytes;
  }
  return decodeVideoFrame(payload, why, caps::kFrameBytes);
}

// Keeps the leading profiles that fit and stops at the first that does not, even if a later,
// smaller one would. Sizes add up as one compact array: two profiles of 100 bytes take 2 for the
// brackets, 100, then 101 with the comma, 203 in all.
profiles::ActiveHardwareProfiles capForStore(const profiles::ActiveHardwareProfiles& list, bool* cut) {
  QList<profiles::HardwareProfile> kept;
  qsizetype bytes = 2;  // []
  bool left = false;
  for (const profiles::HardwareProfile& p : list.profiles()) {
    const qsizetype size = QJsonDocument(p.toJson()).toJson(QJsonDocument::Compact).size() + (kept.isEmpty() ? 0 : 1);
    if (kept.size() == caps::kProfilesPerList || bytes + size > caps::kStoredProfileBytes) {
      left = true;
      break;
    }
    bytes += size;
    kept.append(p);
  }
  if (cut) *cut = left;
  if (!left) return list;
  return profiles::ActiveHardwareProfiles(std::move(kept));
}

}  // namespace pelorin::hub
