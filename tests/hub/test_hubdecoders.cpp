// The hub link's decoders: telemetry (as a table of messages and the snapshot each gives), the
// integer rule of `seq`, and the status, profile, result, frame and asset record decoders.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include "hub/hubcaps.h"
#include "hub/hubdecoding.h"
#include "hub/hubmessages.h"
#include "hub/telemetrysnapshot.h"
#include "hub/wirevalue.h"

using namespace pelorin;
using namespace pelorin::hub;

namespace {

// A payload as the Socket.IO client delivers it.
QVariant payload(const QByteArray& json) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
  // A typing error in a test's JSON stops the run; otherwise it would look like an empty message,
  // which several rows expect to give nothing.
  if (error.error != QJsonParseError::NoError) qFatal("bad test JSON: %s", json.constData());
  return doc.isObject() ? QVariant(doc.object().toVariantMap()) : QVariant(doc.array().toVariantList());
}

// The snapshot as JSON: absent fields are left out, an RSSI of none is null.
QJsonObject toJson(const TelemetrySnapshot& s) {
  QJsonObject o;
  if (s.temperature) o["temperature"] = *s.temperature;
  if (s.currentA) o["currentA"] = *s.currentA;
  if (s.voltageV) o["voltageV"] = *s.voltageV;
  if (s.uptimeMs) o["uptimeMs"] = *s.uptimeMs;
  if (s.networkConnected) o["networkConnected"] = *s.networkConnected;
  if (s.batterySegments) o["batterySegments"] = *s.batterySegments;
  // An optional inside an optional: the outer one is empty when the message says nothing about the
  // signal, the inner one when it is known that there is none. The first leaves the key out, the
  // second writes null, and the rows below tell them apart.
  if (s.networkRssiDbm) o["networkRssiDbm"] = *s.networkRssiDbm ? QJsonValue(**s.networkRssiDbm) : QJsonValue();
  return o;
}

// Parses the expected side too, so the comparison is of JSON values and neither spacing nor the
// order of the keys matters.
QJsonObject object(const QByteArray& json) {
  return QJsonDocument::fromJson(json).object();
}

// A chain of `depth` nested "data" objects with a temperature at the bottom.
QByteArray nestedData(int depth) {
  QByteArray json = R"({"temperature":21})";
  // Built from the inside out: a depth of 2 gives {"data":{"data":{"temperature":21}}}.
  for (int i = 0; i < depth; ++i) json = R"({"data":)" + json + "}";
  return json;
}

}  // namespace

// Payloads go straight into the decoders, with no link or simulator. The first tests cover the
// plain decoders on values as the client delivers them; the later ones cover the caps, where
// shapeHubEvent() reduces a parsed packet early and takeVideoFrame() or takeHubProfiles() reads
// the result, and last the cap on what is stored.
class TestHubDecoders : public QObject {
  Q_OBJECT
 private slots:
  // Each row is a message, the whole snapshot it must give, and the robot ids found in it. A field
  // missing from the expected snapshot must be absent, so a row also checks what is not decoded.
  void telemetry_data() {
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("snapshot");
    QTest::addColumn<QStringList>("robotIds");

    // The four spellings the fleet simulator's robots use.
    QTest::newRow("flat") << QByteArray(R"({"brontal_id":"BR-1","seq":7,"temperature_c":33.4,"current_a":1.25,
        "voltage_v":12.1,"uptime_ms":5000,"network_connected":true,"wifi_rssi_dbm":-57,"battery_percent":86.9})")
                          << QByteArray(R"({"temperature":33.4,"currentA":1.25,"voltageV":12.1,"uptimeMs":5000,
        "networkConnected":true,"batterySegments":9,"networkRssiDbm":-57})")
                          << QStringList{"BR-1"};
    // The percentage decides the segments before the voltage does: 40 percent gives 4, while 11.6
    // V alone gives 5, as a later row shows.
    QTest::newRow("nested") << QByteArray(R"({"robot_id":"BR-1","seq":8,"telemetry":{"temp":31.9,
        "power":{"current_a":0.35},"battery":{"voltage":11.6,"percent":40},"system":{"uptime_ms":61000},
        "wifi":{"connected":true,"rssi":-66}}})")
                            << QByteArray(R"({"temperature":31.9,"currentA":0.35,"voltageV":11.6,"uptimeMs":61000,
        "networkConnected":true,"batterySegments":4,"networkRssiDbm":-66})")
                            << QStringList{"BR-1"};
    // A signal of -40 is in the message, but the network is reported as down, so the result is
    // none.
    QTest::newRow("camel") << QByteArray(R"({"brontalId":"BR-1","seq":9,"metrics":{"bodyTemperature":30,
        "currentAmps":0.5,"vbat":12.6,"uptimeMs":1,"wifiConnected":false,"wifiRssiDbm":-40,"batteryLevel":100}})")
                           << QByteArray(R"({"temperature":30,"currentA":0.5,"voltageV":12.6,"uptimeMs":1,
        "networkConnected":false,"batterySegments":10,"networkRssiDbm":null})")
                           << QStringList{"BR-1"};
    // Numbers and flags may come as text here: "33.1" is a temperature and "1" means connected.
    // The segments are given directly, so they are taken as they are and not worked out from the
    // voltage.
    QTest::newRow("segments") << QByteArray(R"({"robotId":"BR-1","seq":10,"data":{"core_temperature":"33.1",
        "amps":"0.52","battery":{"voltage_v":11.9,"segments":7},"system":{"uptimeMs":77},
        "network":{"connected":"1","rssi_dbm":-71}}})")
                              << QByteArray(R"({"temperature":33.1,"currentA":0.52,"voltageV":11.9,"uptimeMs":77,
        "networkConnected":true,"batterySegments":7,"networkRssiDbm":-71})")
                              << QStringList{"BR-1"};

    // Battery segments: counted, from a percentage, from the voltage.
    QTest::newRow("segments rounded and clamped")
        << QByteArray(R"({"battery_segments":12.4})") << QByteArray(R"({"batterySegments":10})") << QStringList();
    // Clamped at the low end as well: -4 becomes 0 and is not dropped as invalid.
    QTest::newRow("negative segments") << QByteArray(R"({"battery":{"bars":-4}})")
                                       << QByteArray(R"({"batterySegments":0})") << QStringList();
    // Half a percent is 0.05 of a segment, which plain rounding would turn into 0. A battery with
    // some charge left must not look empty; only a charge of exactly 0 does, as in the next row.
    QTest::newRow("half a percent is one segment")
        << QByteArray(R"({"battery_percent":0.5})") << QByteArray(R"({"batterySegments":1})") << QStringList();
    QTest::newRow("no charge is no segment")
        << QByteArray(R"({"chargeLevel":0})") << QByteArray(R"({"batterySegments":0})") << QStringList();
    // With neither a count nor a percentage, the voltage fills two fields: itself and the segments
    // estimated from it.
    QTest::newRow("from the voltage") << QByteArray(R"({"voltage":11.6})")
                                      << QByteArray(R"({"voltageV":11.6,"batterySegments":5})") << QStringList();
    // The value has to be clamped while it is still a floating-point number, since converting one
    // this large to an integer is undefined in C++.
    QTest::newRow("percentage clamped") << QByteArray(R"({"battery_pct":1e308})")
                                        << QByteArray(R"({"batterySegments":10})") << QStringList();

    // RSSI range and none.
    QTest::newRow("rssi 0 accepted") << QByteArray(R"({"rssi":0})") << QByteArray(R"({"networkRssiDbm":0})")
                                     << QStringList();
    // The lower bound itself is outside the range. A refused value leaves the field absent, which
    // is not the same as the null that means no signal.
    QTest::newRow("rssi -150 refused") << QByteArray(R"({"rssi":-150})") << QByteArray("{}") << QStringList();
    // The first path that holds a number decides. The 5 is refused, and the valid -60 further on
    // is not used in its place.
    QTest::newRow("rssi above 0 refused, later paths unread")
        << QByteArray(R"({"wifi_rssi":5,"rssi":-60})") << QByteArray("{}") << QStringList();
    QTest::newRow("rssi as text") << QByteArray(R"({"signalStrength":" -60 "})")
                                  << QByteArray(R"({"networkRssiDbm":-60})") << QStringList();
    // An explicit null in one of the known places wins over the -50 given in another.
    QTest::newRow("null rssi is none") << QByteArray(R"({"wifi_rssi_dbm":-50,"wifi":{"rssi":null}})")
                                       << QByteArray(R"({"networkRssiDbm":null})") << QStringList();
    // A flag may also be the number 0 or 1. Network down sets the signal to none even though the
    // message carries one.
    QTest::newRow("network down blanks rssi")
        << QByteArray(R"({"wifi_connected":0,"rssi":-50})")
        << QByteArray(R"({"networkConnected":false,"networkRssiDbm":null})") << QStringList();

    // Ranges and the lookup order.
    QTest::newRow("negatives dropped") << QByteArray(R"({"current":-1,"voltage_v":-5,"uptime_ms":-2,"temp":-12})")
                                       << QByteArray(R"({"temperature":-12})") << QStringList();
    // Unlike a number out of range, a text that is no plain decimal number does not end the
    // search: four spellings are passed over before "19.5" is found in the nested object.
    QTest::newRow("texts that are not numbers are skipped")
        << QByteArray(R"({"temperature":"hot","temp_c":"12abc","temp":"0x10","core_temperature":"Infinity",
            "telemetry":{"temp":"19.5"}})")
        << QByteArray(R"({"temperature":19.5})") << QStringList();
    // The search tries one field name in all containers before it goes on to the next name, so
    // "temperature" in the nested object beats "temp" at the top.
    QTest::newRow("path order before container order") << QByteArray(R"({"temp":1,"telemetry":{"temperature":2}})")
                                                       << QByteArray(R"({"temperature":2})") << QStringList();
    // A boolean does not become 1 or 0 where a number is expected, and "yes" is no flag, although
    // "1" is.
    QTest::newRow("booleans are not numbers")
        << QByteArray(R"({"temperature":true,"network_connected":"yes"})") << QByteArray("{}") << QStringList();
    // The top object does not count: the temperature here sits inside the tenth "data" object and
    // is still found. One level more, in the next row, and the search stops short of it, which
    // bounds the work a deeply nested message can cause.
    QTest::newRow("ten containers expanded") << nestedData(10) << QByteArray(R"({"temperature":21})") << QStringList();
    QTest::newRow("the eleventh is not") << nestedData(11) << QByteArray("{}") << QStringList();
    QTest::newRow("not an object") << QByteArray(R"([{"temperature":3}])") << QByteArray("{}") << QStringList();

    // Robot ids: trimmed, every field, in lookup order.
    QTest::newRow("robot ids") << QByteArray(R"({"robotId":" BR-2 ","brontal_id":"BR-1","data":{"robot_id":""}})")
                               << QByteArray("{}") << QStringList{"BR-1", "BR-2"};
  }
  void telemetry() {
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, snapshot);
    QFETCH(QStringList, robotIds);
    const TelemetryMessage m = decodeTelemetry(payload(message));
    QCOMPARE(toJson(m.snapshot), object(snapshot));
    // The ids come in the decoder's order, not the message's: brontal_id is listed before robotId
    // although it was written after it. The spaces around " BR-2 " are trimmed, and the empty id
    // is left out.
    QCOMPARE(m.robotIds, robotIds);
  }

  // The fields a telemetry message carries besides the snapshot: the stream rate, rounded to a
  // whole number (29.5 gives 30), the speaker volume, which may be text, and the robots it names.
  void extras() {
    const TelemetryMessage m = decodeTelemetry(payload(R"({"brontal_id":"BR-1",
        "camera":{"stream_fps":29.5},"audio":{"speaker_output_volume_percent":"35"}})"));
    QCOMPARE(m.streamFps, std::optional<int>(30));
    QCOMPARE(m.speakerVolumePercent, std::optional<double>(35));
    QVERIFY(m.namesOnly("BR-1"));
    // A negative rate gives no value instead of being clamped to 0.
    QVERIFY(!decodeTelemetry(payload(R"({"camera":{"stream_fps":-1}})")).streamFps);
    const TelemetryMessage both = decodeTelemetry(payload(R"({"brontal_id":"BR-1","robot_id":"BR-2"})"));
    // A message that names two robots counts as naming another one, even though BR-1 is among
    // them.
    QVERIFY(both.namesOther("BR-1") && !both.namesOnly("BR-1"));
  }

  // `seq` counts only as an integral JSON number a JavaScript peer holds exactly.
  void sequenceNumbers_data() {
    QTest::addColumn<QByteArray>("seq");
    QTest::addColumn<QVariant>("expected");  // invalid: not a sequence number
    QTest::newRow("integer") << QByteArray("3") << QVariant(qint64(3));
    // JSON has a single number type, so 3.0 and 3 are the same value to the peer and must be the
    // same here.
    QTest::newRow("integral double") << QByteArray("3.0") << QVariant(qint64(3));
    QTest::newRow("negative") << QByteArray("-4") << QVariant(qint64(-4));
    QTest::newRow("largest safe") << QByteArray("9007199254740991") << QVariant(qint64(9007199254740991LL));
    // This is 2^53. From here on a double cannot hold each integer: 2^53 + 1 reads back as 2^53,
    // so two different sequence numbers could look equal.
    QTest::newRow("above safe") << QByteArray("9007199254740992") << QVariant();
    // Too large for a qint64 as well, so the range has to be checked before the value is
    // converted.
    QTest::newRow("2^70") << QByteArray("1180591620717411303424") << QVariant();
    QTest::newRow("fraction") << QByteArray("3.5") << QVariant();
    // Stricter than the measurements, where a number written as text is accepted.
    QTest::newRow("text") << QByteArray("\"3\"") << QVariant();
    QTest::newRow("boolean") << QByteArray("true") << QVariant();
    QTest::newRow("null") << QByteArray("null") << QVariant();
  }
  void sequenceNumbers() {
    QFETCH(QByteArray, seq);
    QFETCH(QVariant, expected);
    // The number is pasted in as text, so that its exact spelling, 3.0 or a value beyond 64 bits,
    // goes through the JSON parser.
    const auto got = decodeTelemetry(payload(R"({"seq":)" + seq + "}")).seq;
    QCOMPARE(got, expected.isValid() ? std::optional<qint64>(expected.toLongLong()) : std::nullopt);
  }

  // Only the exact lower-case "online" means online. A status that is not text still gives a
  // message, with the status absent and the robot not online, but without a text id or without an
  // object there is no message at all.
  void status() {
    QVERIFY(decodeStatus(payload(R"({"brontal_id":"BR-1","status":"online"})"))->isOnline());
    QVERIFY(!decodeStatus(payload(R"({"brontal_id":"BR-1","status":"ONLINE"})"))->isOnline());
    const auto broken = decodeStatus(payload(R"({"brontal_id":"BR-1","status":7})"));
    QVERIFY(broken && !broken->status && !broken->isOnline());
    QVERIFY(!decodeStatus(payload(R"({"brontal_id":["BR-1"],"status":"online"})")));
    QVERIFY(!decodeStatus(QVariant(QStringLiteral("online"))));
  }

  void hardwareProfiles() {
    const auto m = decodeHardwareProfiles(
        payload(R"({"brontal_id":"BR-1","board_preset":"","rules":[1,null,{"id":7},{"label":"x"},{"id":"horn"}]})"));
    QVERIFY(m && m->boardPreset.isEmpty() && m->rules);
    // Of the five rules only the last has an id that is text; the number, the null, the id 7 and
    // the entry with just a label are dropped without spoiling the rest.
    QCOMPARE(m->rules->size(), 1);
    QCOMPARE(m->rules->profiles().first().id(), QString("horn"));
    // A `rules` that is not a list leaves the stored list alone.
    const auto bad = decodeHardwareProfiles(payload(R"({"brontal_id":"BR-1","board_preset":5,"rules":"none"})"));
    // An absent list differs from an empty one, which would replace what is stored. The board
    // preset that is not text becomes empty, and the message still counts.
    QVERIFY(bad && bad->boardPreset.isEmpty() && !bad->rules);
  }

  void profileResult_data() {
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<bool>("decoded");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("error");
    QTest::newRow("applied") << QByteArray(R"({"profile_id":"p","success":true})") << true << true << "";
    QTest::newRow("denied") << QByteArray(R"({"profile_id":"p","success":false,"error":"NO"})") << true << false
                            << "NO";
    // Only a JSON true is a success. Other spellings still decode, but as a failure, so that a
    // command is not shown as applied on a doubtful answer.
    QTest::newRow("success as text") << QByteArray(R"({"profile_id":"p","success":"true"})") << true << false << "";
    QTest::newRow("success as yes") << QByteArray(R"({"profile_id":"p","success":"yes"})") << true << false << "";
    QTest::newRow("success as 1") << QByteArray(R"({"profile_id":"p","success":1})") << true << false << "";
    QTest::newRow("error not a text") << QByteArray(R"({"profile_id":"p","error":[]})") << true << false << "";
    // Without a usable profile id the result cannot be matched to a command, so the whole message
    // is refused, even with success set to true.
    QTest::newRow("empty profile id") << QByteArray(R"({"profile_id":"","success":true})") << false << false << "";
    QTest::newRow("profile id a number") << QByteArray(R"({"profile_id":3,"success":true})") << false << false << "";
  }
  void profileResult() {
    QFETCH(QByteArray, message);
    QFETCH(bool, decoded);
    QFETCH(bool, success);
    QFETCH(QString, error);
    const auto r = decodeProfileResult(payload(message));
    QCOMPARE(bool(r), decoded);
    // The rows that expect no message end here, as there is nothing to read from it.
    if (!r) return;
    QCOMPARE(r->success, success);
    QCOMPARE(r->error, error);
  }

  // A frame comes either as binary or as an object whose "data" is a list of byte values. One bad
  // value drops the whole frame, since a picture with a byte missing or changed would be damaged.
  void videoFrame_data() {
    QTest::addColumn<QVariant>("message");
    QTest::addColumn<QByteArray>("frame");  // empty: dropped
    QTest::newRow("binary") << QVariant(QByteArray("\xff\xd8\xff")) << QByteArray("\xff\xd8\xff");
    // The length is given because the last byte is zero, and a plain string literal would end
    // before it.
    QTest::newRow("byte list") << payload(R"({"brontal_id":"BR-1","data":[255,216,0]})")
                               << QByteArray("\xff\xd8\x00", 3);
    QTest::newRow("integral doubles") << payload(R"({"data":[255.0,1]})") << QByteArray("\xff\x01");
    QTest::newRow("out of range") << payload(R"({"data":[300,-1]})") << QByteArray();
    QTest::newRow("texts") << payload(R"({"data":["x"]})") << QByteArray();
    QTest::newRow("fraction") << payload(R"({"data":[1.5]})") << QByteArray();
    QTest::newRow("data a text") << payload(R"({"data":"abc"})") << QByteArray();
    QTest::newRow("data null") << payload(R"({"data":null})") << QByteArray();
    QTest::newRow("a text") << QVariant(QStringLiteral("frame")) << QByteArray();
    QTest::newRow("empty binary") << QVariant(QByteArray()) << QByteArray();
    QTest::newRow("too large") << QVariant(QByteArray(caps::kFrameBytes + 1, 'x')) << QByteArray();
  }
  void videoFrame() {
    QFETCH(QVariant, message);
    QFETCH(QByteArray, frame);
    QString why;
    const auto got = decodeVideoFrame(message, &why);
    QCOMPARE(got.value_or(QByteArray()), frame);
    // The reason is filled in exactly when the frame is dropped; a good frame leaves it empty.
    QCOMPARE(why.isEmpty(), !frame.isEmpty());
  }

  // The manifest is looked for under data.asset, then asset, then at the top. What matters most is
  // the difference between a record that is usable with no profiles and one that is not usable.
  void assetRecord_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("usable");
    QTest::addColumn<QString>("board");
    QTest::addColumn<int>("profiles");
    QTest::newRow("data.asset") << QByteArray(R"({"data":{"asset":{"hardware_manifest":{"board_preset":"p4",
        "pin_automations":[{"id":"a"},{"id":"b"},{"label":"no id"}]}}}})")
                                << true << "p4" << 2;
    QTest::newRow("asset") << QByteArray(R"({"asset":{"hardware_manifest":{"pin_automations":[{"id":"a"}]}}})") << true
                           << "" << 1;
    QTest::newRow("top") << QByteArray(R"({"hardware_manifest":{"board_preset":"s3"}})") << true << "s3" << 0;
    // The manifest under data.asset is a text, so the search goes on and takes the one at the top:
    // the first that is an object wins, not the first that is present.
    QTest::newRow("first object wins") << QByteArray(R"({"data":{"asset":{"hardware_manifest":"x"}},
        "hardware_manifest":{"board_preset":"top"}})")
                                       << true << "top" << 0;
    QTest::newRow("no manifest: empty list") << QByteArray(R"({"id":"BR-1"})") << true << "" << 0;
    // A missing list means no profiles, but one that is present with the wrong type, null
    // included, makes the record unusable. A malformed answer must not read as an empty list.
    QTest::newRow("pins not a list") << QByteArray(R"({"hardware_manifest":{"pin_automations":"x"}})") << false << ""
                                     << 0;
    QTest::newRow("pins null") << QByteArray(R"({"hardware_manifest":{"pin_automations":null}})") << false << "" << 0;
    QTest::newRow("body a list") << QByteArray(R"([{"hardware_manifest":{}}])") << false << "" << 0;
  }
  void assetRecord() {
    QFETCH(QByteArray, body);
    QFETCH(bool, usable);
    QFETCH(QString, board);
    QFETCH(int, profiles);
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    const auto m = decodeAssetRecord(doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array()));
    QCOMPARE(bool(m), usable);
    if (!m) return;
    QCOMPARE(m->boardPreset, board);
    QCOMPARE(m->profiles.size(), profiles);
  }

  // ----------------------------------------------------------------- caps, where the packet is parsed

  // A byte-value frame is turned into bytes where it is parsed; the handler's reading of it gives
  // the same answer as the plain decoder would, within the frame cap.
  void byteListFrameShaped_data() {
    QTest::addColumn<QByteArray>("args");
    QTest::addColumn<QByteArray>("frame");  // empty: refused
    QTest::addColumn<QString>("why");
    QTest::newRow("bytes") << QByteArray(R"([{"brontal_id":"BR-1","data":[255,216,0,1.0]}])")
                           << QByteArray("\xff\xd8\x00\x01", 4) << "";
    QTest::newRow("out of range") << QByteArray(R"([{"data":[256]}])") << QByteArray()
                                  << "byte list holds a value that is not a byte";
    QTest::newRow("negative") << QByteArray(R"([{"data":[-1]}])") << QByteArray()
                              << "byte list holds a value that is not a byte";
    QTest::newRow("fraction") << QByteArray(R"([{"data":[0.5]}])") << QByteArray()
                              << "byte list holds a value that is not a byte";
    QTest::newRow("text") << QByteArray(R"([{"data":["1"]}])") << QByteArray()
                          << "byte list holds a value that is not a byte";
    QTest::newRow("empty") << QByteArray(R"([{"data":[]}])") << QByteArray() << "empty frame";
    // Starts with one value and adds one for each step up to and including the cap, which makes
    // the cap plus one.
    QByteArray big = "[{\"data\":[1";
    for (qsizetype i = 1; i <= caps::kFrameBytes; ++i) big += ",1";
    QTest::newRow("one byte over the cap") << big + "]}]" << QByteArray() << "frame too large";
  }
  void byteListFrameShaped() {
    QFETCH(QByteArray, args);
    QFETCH(QByteArray, frame);
    QFETCH(QString, why);
    const auto shaped = shapeHubEvent("deck:video", QJsonDocument::fromJson(args).array());
    QVERIFY(shaped && shaped->size() == 1);
    // A refused list is shaped as well: the event still carries a ByteListFrame, and the reason
    // comes out only when the handler takes the frame.
    QCOMPARE(shaped->first().metaType(), QMetaType::fromType<ByteListFrame>());
    QString reason;
    QCOMPARE(takeVideoFrame(shaped->first(), &reason).value_or(QByteArray()), frame);
    QCOMPARE(reason, why);
  }

  // Binary frames, and anything but an object with a `data` array, keep the plain path; the
  // binary one meets the same cap.
  void otherFramesKeepThePlainPath() {
    // No result from shapeHubEvent() means that the arguments stay as they were parsed and the
    // plain decoder reads them later.
    QVERIFY(!shapeHubEvent("deck:video", QJsonDocument::fromJson(R"([{"data":"abc"}])").array()));
    QVERIFY(!shapeHubEvent("deck:video", QJsonDocument::fromJson(R"(["text"])").array()));
    // The event's name decides, not only the shape: a "data" list in telemetry is not a frame.
    QVERIFY(!shapeHubEvent("telemetry", QJsonDocument::fromJson(R"([{"data":[1]}])").array()));
    QString why;
    // A frame of exactly the cap is accepted; one byte more is refused in the next line.
    QVERIFY(takeVideoFrame(QByteArray(caps::kFrameBytes, 'x')));
    QVERIFY(!takeVideoFrame(QByteArray(caps::kFrameBytes + 1, 'x'), &why));
    QCOMPARE(why, QString("frame too large"));
  }

  void profileListCut_data() {
    QTest::addColumn<int>("entries");
    QTest::addColumn<int>("kept");
    QTest::addColumn<bool>("cut");
    QTest::newRow("a board's worth") << 40 << 40 << false;
    // Exactly at the cap nothing counts as cut, although the two unusable entries in front are
    // dropped.
    QTest::newRow("at the cap") << int(caps::kProfilesPerList) << int(caps::kProfilesPerList) << false;
    QTest::newRow("one over") << int(caps::kProfilesPerList) + 1 << int(caps::kProfilesPerList) << true;
    QTest::newRow("a flood") << 100000 << int(caps::kProfilesPerList) << true;
  }
  // Only the first entries of a long list are read; entries without a text id do not count.
  void profileListCut() {
    QFETCH(int, entries);
    QFETCH(int, kept);
    QFETCH(bool, cut);
    // Two entries that cannot be used stand first, to show that they take no places from the good
    // ones.
    QJsonArray rules{QJsonValue(7), QJsonObject{{"label", "no id"}}};
    for (int i = 0; i < entries; ++i) rules.append(QJsonObject{{"id", QString("p%1").arg(i)}});
    const QJsonObject message{{"brontal_id", "BR-1"}, {"board_preset", "s3"}, {"rules", rules}};
    const auto shaped = shapeHubEvent("hardware_profiles", QJsonArray{message});
    QVERIFY(shaped && shaped->size() == 1);
    const HubProfiles got = takeHubProfiles(shaped->first());
    QVERIFY(got.message && got.message->rules);
    QCOMPARE(got.message->robotId, QString("BR-1"));
    QCOMPARE(got.message->boardPreset, QString("s3"));
    QCOMPARE(got.message->rules->size(), kept);
    // The last id proves that the first entries were kept, in their order. In the "one over" row
    // 513 good entries follow the two unusable ones: 512 are kept, the last being p511, and 515
    // were offered.
    QCOMPARE(got.message->rules->profiles().last().id(), QString("p%1").arg(kept - 1));
    QCOMPARE(got.offered, entries + 2);
    QCOMPARE(got.cut, cut);
  }

  // The decoder's checks hold on the shaped path: no object or no text id gives no message; a
  // `rules` that is not a list leaves the stored list alone.
  void profileMessagesShapedLikeDecoded() {
    // Dereferences the shaped arguments without a check, which relies on this event being shaped
    // even when its content is malformed; the failure shows up in the missing message instead.
    auto take = [](const char* json) {
      return takeHubProfiles(shapeHubEvent("hardware_profiles", QJsonDocument::fromJson(json).array())->first());
    };
    QVERIFY(!take(R"(["not an object"])").message);
    QVERIFY(!take(R"([{"brontal_id":5,"rules":[]}])").message);
    const HubProfiles noList = take(R"([{"brontal_id":"BR-1","board_preset":5,"rules":"none"}])");
    QVERIFY(noList.message && !noList.message->rules && noList.message->boardPreset.isEmpty());
  }

  void storedListCapped_data() {
    QTest::addColumn<int>("entries");
    QTest::addColumn<int>("labelBytes");
    QTest::addColumn<int>("stored");
    QTest::newRow("small") << 10 << 10 << 10;
    // Entries this short take about 35 bytes each, so 512 of them stay far below the byte cap and
    // the number of entries is what limits the list.
    QTest::newRow("too many") << 2000 << 10 << int(caps::kProfilesPerList);
    // {"id":"pN","label":"…"}: about 10 KiB each, so 25 fit in 256 KiB.
    QTest::newRow("too many bytes") << 100 << 10 * 1024 << int(caps::kStoredProfileBytes / (10 * 1024 + 24));
    // The label alone is as large as the whole cap, so not even the first entry fits. Nothing is
    // stored, as an entry is kept whole or not at all.
    QTest::newRow("one entry over the cap") << 3 << int(caps::kStoredProfileBytes) << 0;
  }
  void storedListCapped() {
    QFETCH(int, entries);
    QFETCH(int, labelBytes);
    QFETCH(int, stored);
    QJsonArray list;
    for (int i = 0; i < entries; ++i)
      list.append(QJsonObject{{"id", QString("p%1").arg(i)}, {"label", QString(labelBytes, 'L')}});
    bool cut = false;
    const auto capped = capForStore(profiles::ActiveHardwareProfiles::fromJson(list), &cut);
    // In the row with 10 KiB labels an entry and its comma take 10264 bytes; 262144 / 10264 is
    // 25.5, so 25 entries are stored.
    QCOMPARE(capped.size(), stored);
    QCOMPARE(cut, stored < entries);
    // Measured on the compact JSON, brackets and commas included, and not on the sum of the
    // entries.
    QVERIFY(QJsonDocument(capped.toJson()).toJson(QJsonDocument::Compact).size() <= caps::kStoredProfileBytes);
  }
};

// Nothing here draws, so the test runs without a GUI application or a display.
QTEST_GUILESS_MAIN(TestHubDecoders)
#include "test_hubdecoders.moc"
