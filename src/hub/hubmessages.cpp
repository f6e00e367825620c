#include "hub/hubmessages.h"

#include <QJsonObject>

#include "hub/wirevalue.h"

namespace pelorin::hub {

namespace {

const QVariantMap* asObject(const QVariant& v) {
  return v.typeId() == QMetaType::QVariantMap ? static_cast<const QVariantMap*>(v.constData()) : nullptr;
}

bool isTrue(const QVariant& v) {
  return v.typeId() == QMetaType::Bool && v.toBool();
}

}  // namespace

std::optional<StatusMessage> decodeStatus(const QVariant& payload) {
  const QVariantMap* o = asObject(payload);
  if (!o) return std::nullopt;
  const auto id = wire::text(o->value(QStringLiteral("brontal_id")));
  if (!id) return std::nullopt;
  return StatusMessage{*id, wire::text(o->value(QStringLiteral("status")))};
}

std::optional<HardwareProfilesMessage> decodeHardwareProfiles(const QVariant& payload) {
  const QVariantMap* o = asObject(payload);
  if (!o) return std::nullopt;
  const auto id = wire::text(o->value(QStringLiteral("brontal_id")));
  if (!id) return std::nullopt;
  HardwareProfilesMessage m;
  m.robotId = *id;
  m.boardPreset = wire::text(o->value(QStringLiteral("board_preset"))).value_or(QString());
  const QVariant rules = o->value(QStringLiteral("rules"));
  if (wire::isArray(rules)) m.rules = profiles::ActiveHardwareProfiles::fromJson(QJsonValue::fromVariant(rules));
  return m;
}

std::optional<ProfileResult> decodeProfileResult(const QVariant& payload) {
  const QVariantMap* o = asObject(payload);
  if (!o) return std::nullopt;
  const auto id = wire::text(o->value(QStringLiteral("profile_id")));
  if (!id || id->isEmpty()) return std::nullopt;
  return ProfileResult{*id, isTrue(o->value(QStringLiteral("success"))),
                       wire::text(o->value(QStringLiteral("error"))).value_or(QString())};
}

std::optional<BleActionResult> decodeBleActionResult(const QVariant& payload) {
  const QVariantMap* o = asObject(payload);
  if (!o) return std::nullopt;
  return BleActionResult{isTrue(o->value(QStringLiteral("success"))),
                         wire::text(o->value(QStringLiteral("message"))).value_or(QString())};
}

std::optional<QByteArray> decodeVideoFrame(const QVariant& payload, QString* why, qsizetype maxBytes) {
  auto fail = [why](const char* reason) -> std::optional<QByteArray> {
    if (why) *why = QString::fromLatin1(reason);
    return std::nullopt;
  };
  if (payload.typeId() == QMetaType::QByteArray) {
    const QByteArray bytes = payload.toByteArray();
    if (bytes.isEmpty()) return fail("empty frame");
    if (bytes.size() > maxBytes) return fail("frame too large");
    return bytes;
  }
  const QVariantMap* o = asObject(payload);
  if (!o) return fail("not binary data or an object");
  const QVariant data = o->value(QStringLiteral("data"));
  if (!wire::isArray(data)) return fail("no byte list");
  const auto* list = static_cast<const QVariantList*>(data.constData());
  if (list->isEmpty()) return fail("empty frame");
  if (list->size() > maxBytes) return fail("frame too large");
  QByteArray bytes(list->size(), Qt::Uninitialized);
  char* out = bytes.data();
  for (const QVariant& v : *list) {
    const auto b = wire::integer(v);
    if (!b || *b < 0 || *b > 255) return fail("byte list holds a value that is not a byte");
    *out++ = char(quint8(*b));
  }
  return bytes;
}

std::optional<AssetManifest> decodeAssetRecord(const QJsonValue& body) {
  if (!body.isObject()) return std::nullopt;
  const QJsonObject root = body.toObject();
  const QJsonValue candidates[] = {
      root.value(QLatin1String("data"))[QLatin1String("asset")][QLatin1String("hardware_manifest")],
      root.value(QLatin1String("asset"))[QLatin1String("hardware_manifest")],
      root.value(QLatin1String("hardware_manifest")),
  };
  QJsonObject manifest;
  for (const QJsonValue& c : candidates) {
    if (c.isObject()) {
      manifest = c.toObject();
      break;
    }
  }
  AssetManifest out;
  const QJsonValue preset = manifest.value(QLatin1String("board_preset"));
  if (preset.isString()) out.boardPreset = preset.toString();
  const QJsonValue pins = manifest.value(QLatin1String("pin_automations"));
  if (!pins.isUndefined()) {
    if (!pins.isArray()) return std::nullopt;
    out.profiles = profiles::ActiveHardwareProfiles::fromJson(pins);
  }
  return out;
}

}  // namespace pelorin::hub
