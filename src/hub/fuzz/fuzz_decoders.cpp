// libFuzzer target for the hub link's decoders: telemetry, status, hardware profiles, profile and
// BLE results, video frames and the asset record, with the robot-online rules fed by what decodes.
// The first input byte picks how the rest arrives: as JSON text, or as a Socket.IO packet followed
// by binary attachments (frames separated by 0x1e), as the client would deliver it.
// Every decoded value is checked against its documented range; a violation traps.
//
// bench/hub/fuzz.sh builds and runs it (clang-14, ASan and UBSan); tests/hub replays the seed corpus.

#include "hub/hubmessages.h"
#include "hub/robotpresence.h"
#include "hub/socketio/socketio_parser.h"
#include "hub/telemetrysnapshot.h"
#include "hub/wirevalue.h"

#include <QJsonDocument>

#include <cstddef>
#include <cstdint>

using namespace pelorin;
using namespace pelorin::hub;

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

void decodeAll(const QVariant& v, RobotPresence& presence, qint64 now) {
  const TelemetryMessage m = decodeTelemetry(v);
  const TelemetrySnapshot& s = m.snapshot;
  check(!s.currentA || *s.currentA >= 0);
  check(!s.voltageV || *s.voltageV >= 0);
  check(!s.uptimeMs || *s.uptimeMs >= 0);
  check(!s.batterySegments || (*s.batterySegments >= 0 && *s.batterySegments <= 10));
  check(!s.networkRssiDbm || !*s.networkRssiDbm || (**s.networkRssiDbm > -150 && **s.networkRssiDbm <= 0));
  check(!s.networkRssiDbm || s.networkConnected != false || !*s.networkRssiDbm);
  check(!m.streamFps || *m.streamFps >= 0);
  check(!m.seq || (*m.seq >= -wire::kMaxSafeInteger && *m.seq <= wire::kMaxSafeInteger));
  for (const QString& id : m.robotIds) check(!id.isEmpty() && id == id.trimmed());
  presence.onTelemetry(m, now, true);
  (void)presence.applies(m);

  if (const auto status = decodeStatus(v)) {
    if (status->robotId == QLatin1String("BR-1")) presence.onStatus(status->isOnline());
  }
  if (const auto profiles = decodeHardwareProfiles(v); profiles && profiles->rules) {
    for (const auto& p : profiles->rules->profiles()) (void)p.id();
  }
  if (const auto result = decodeProfileResult(v)) check(!result->profileId.isEmpty());
  (void)decodeBleActionResult(v);
  constexpr qsizetype kCap = 4096;
  if (const auto frame = decodeVideoFrame(v, nullptr, kCap)) check(!frame->isEmpty() && frame->size() <= kCap);
  (void)decodeAssetRecord(QJsonValue::fromVariant(v));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0] % 2;
  const QByteArray input(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
  RobotPresence presence(QStringLiteral("BR-1"));

  if (mode == 0) {
    const QJsonDocument doc = QJsonDocument::fromJson(input);
    const QVariant v = doc.isObject()  ? QVariant(doc.object().toVariantMap())
                       : doc.isArray() ? QVariant(doc.array().toVariantList())
                                       : QVariant();
    decodeAll(v, presence, 0);
    decodeAll(v, presence, RobotPresence::kLiveWindowMs);
    return 0;
  }

  sio::Decoder decoder;
  qint64 now = 0;
  for (const QByteArray& frame : input.split('\x1e')) {
    const auto status =
        !frame.isEmpty() && frame.at(0) == '\0' ? decoder.addBinary(frame.mid(1)) : decoder.addText(frame);
    if (status != sio::Decoder::Status::Complete) continue;
    const sio::Packet p = decoder.takePacket();
    for (const QVariant& arg : p.args) decodeAll(arg, presence, now += 2500);
  }
  return 0;
}
