#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QMetaType>
#include <QString>
#include <QVariant>

#include <optional>

#include "hub/hubmessages.h"
#include "hub/socketio/packetpipeline.h"
#include "profiles/activehardwareprofiles.h"

// How the hub link decodes what the hub sends so that no message can hold up the UI thread or
// fill the memory or the store (the caps are in hubcaps.h). Long packets are parsed on a worker
// (sio::PacketPipeline); the two events that can legitimately be large are cut down or converted
// there, before anything is built from them:
// - `hardware_profiles`: only the first caps::kProfilesPerList entries of `rules` are read;
// - `deck:video` as a byte-value array: made into bytes (or refused) where it was parsed, and only
//   the newest frame is kept while a parse is running. A text packet longer than such a frame can
//   be is dropped before it is parsed.
// Every other event keeps its order and its plain JSON form.
namespace pelorin::hub {

// A `hardware_profiles` message as the decoding read it.
struct HubProfiles {
  // Nothing unless the payload is an object with a text `brontal_id` (decodeHardwareProfiles).
  std::optional<HardwareProfilesMessage> message;
  qsizetype offered = 0;  // entries of `rules` as sent
  bool cut = false;       // entries past caps::kProfilesPerList were left unread
};

// A `deck:video` frame sent as an object whose `data` is a byte-value array.
struct ByteListFrame {
  QByteArray bytes;  // empty when refused
  QString refusal;   // why, in the words of decodeVideoFrame
};

// What the hub link's Socket.IO client is given (ClientOptions::decoding).
sio::DecodeOptions hubDecodeOptions();

// The shaper of hubDecodeOptions(); thread-safe. HubProfiles for `hardware_profiles`, ByteListFrame
// for a `deck:video` object with a `data` array, nothing (the plain conversion) for the rest.
std::optional<QVariantList> shapeHubEvent(const QString& event, const QJsonArray& args);

// The handlers' side: the typed value when the shaper made one, else the plain payload decoded
// (and capped) as decodeHardwareProfiles and decodeVideoFrame do.
HubProfiles takeHubProfiles(const QVariant& payload);
std::optional<QByteArray> takeVideoFrame(const QVariant& payload, QString* why = nullptr);

// The list as it may be written to the store: at most caps::kProfilesPerList entries and
// caps::kStoredProfileBytes of compact JSON, the first ones kept. `cut` says whether any were left out.
profiles::ActiveHardwareProfiles capForStore(const profiles::ActiveHardwareProfiles& list, bool* cut = nullptr);

}  // namespace pelorin::hub

Q_DECLARE_METATYPE(pelorin::hub::HubProfiles)
Q_DECLARE_METATYPE(pelorin::hub::ByteListFrame)
