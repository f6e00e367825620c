#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <QVariant>

#include <optional>

#include "hub/hubcaps.h"
#include "profiles/activehardwareprofiles.h"

// Decoders of the hub's messages other than telemetry, and of the asset record. Each gives nothing
// for a message it cannot use; none of them fails on any input.
namespace pelorin::hub {

// `brontal_status`: `brontal_id` and `status`.
struct StatusMessage {
  QString robotId;  // as sent, not trimmed
  // The status text; nothing when `status` is not a text.
  std::optional<QString> status;

  bool isOnline() const { return status == QLatin1String("online"); }
};
// Nothing unless the payload is an object with a text `brontal_id`.
std::optional<StatusMessage> decodeStatus(const QVariant& payload);

// `hardware_profiles`: `brontal_id`, `board_preset` and `rules`.
struct HardwareProfilesMessage {
  QString robotId;
  QString boardPreset;  // empty when missing, empty or not a text: names no board
  // The entries of `rules` whose `id` is a text; nothing when `rules` is not a list, so that a
  // malformed message never empties the stored list.
  std::optional<profiles::ActiveHardwareProfiles> rules;
};
std::optional<HardwareProfilesMessage> decodeHardwareProfiles(const QVariant& payload);

// `hardware_profile_result`: nothing unless `profile_id` is a non-empty text. Only JSON `true`
// counts as success ("yes", 1 and "true" do not); `error` is the empty text unless it is a text.
struct ProfileResult {
  QString profileId;
  bool success = false;
  QString error;
};
std::optional<ProfileResult> decodeProfileResult(const QVariant& payload);

// `ble_action_result`: success only when JSON `true`; `message` empty unless a text.
struct BleActionResult {
  bool success = false;
  QString message;
};
std::optional<BleActionResult> decodeBleActionResult(const QVariant& payload);

// `deck:video`: one JPEG frame as binary data, or an object whose `data` is a list of integers
// 0..255. Anything else, or a frame above `maxBytes`, gives nothing and says why in `why`.
std::optional<QByteArray> decodeVideoFrame(const QVariant& payload, QString* why = nullptr,
                                           qsizetype maxBytes = caps::kFrameBytes);

// The hardware manifest of an asset record body: `data.asset.hardware_manifest`, else
// `asset.hardware_manifest`, else `hardware_manifest`.
struct AssetManifest {
  QString boardPreset;  // empty when it names no board
  // The `pin_automations` entries with a text `id`; an absent manifest or member gives the empty
  // list.
  profiles::ActiveHardwareProfiles profiles;
};
// Nothing when the body is not a JSON object, or when `pin_automations` is present but not a list:
// the intake then tries its next source.
std::optional<AssetManifest> decodeAssetRecord(const QJsonValue& body);

}  // namespace pelorin::hub
