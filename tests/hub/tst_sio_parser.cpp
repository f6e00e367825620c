// Engine.IO / Socket.IO codecs and the reconnection back-off, without a server.

#include "hub/socketio/client.h"
#include "hub/socketio/engineio_parser.h"
#include "hub/socketio/socketio_parser.h"

#include <QtTest>

using namespace pelorin::sio;

// Qt Test pairs a test slot with the slot of the same name plus _data: the _data slot fills a
// table, and the test slot then runs once per row and fetches the columns by name, so a renamed
// column must change in both. The engine tests cover single frames and polling bodies, the encode
// and decode tests cover the Socket.IO packets, and the binary tests cover the state a decoder
// holds between a text packet and its attachments. No state passes between tests; each decoding
// run builds its own Decoder.
class TstSioParser : public QObject {
  Q_OBJECT
 private slots:
  void engineTextFrame_data();
  void engineTextFrame();
  void enginePayload_data();
  void enginePayload();
  void enginePayloadRoundTrip();

  void encode_data();
  void encode();
  void decodeValid_data();
  void decodeValid();
  void decodeInvalid_data();
  void decodeInvalid();
  void binaryReconstruction();
  void binaryErrors_data();
  void binaryErrors();

  void backoff_data();
  void backoff();
};

// Type and data matter just for the valid rows. In an invalid row they are fillers, because the
// test returns before it fetches them.
void TstSioParser::engineTextFrame_data() {
  QTest::addColumn<QByteArray>("frame");
  QTest::addColumn<bool>("valid");
  QTest::addColumn<int>("type");
  QTest::addColumn<QByteArray>("data");
  QTest::newRow("open") << QByteArray(R"(0{"sid":"a"})") << true << 0 << QByteArray(R"({"sid":"a"})");
  QTest::newRow("ping") << QByteArray("2") << true << 2 << QByteArray();
  QTest::newRow("probe") << QByteArray("3probe") << true << 3 << QByteArray("probe");
  // The two bytes c3 a9 are one UTF-8 character and must come through as raw bytes, neither
  // escaped nor re-encoded.
  QTest::newRow("message utf-8") << QByteArray("4h\xc3\xa9") << true << 4 << QByteArray("h\xc3\xa9");
  QTest::newRow("noop") << QByteArray("6") << true << 6 << QByteArray();
  QTest::newRow("empty") << QByteArray() << false << 0 << QByteArray();
  QTest::newRow("type 7") << QByteArray("7x") << false << 0 << QByteArray();
  QTest::newRow("letter") << QByteArray("xhello") << false << 0 << QByteArray();
}

void TstSioParser::engineTextFrame() {
  QFETCH(QByteArray, frame);
  QFETCH(bool, valid);
  const auto p = eio::decodeTextFrame(frame);
  QCOMPARE(p.has_value(), valid);
  // For an invalid row the optional is empty, so going on would dereference nothing.
  if (!valid) return;
  QFETCH(int, type);
  QFETCH(QByteArray, data);
  QCOMPARE(int(p->type), type);
  QCOMPARE(p->data, data);
  // Encoding the decoded packet must give back the exact frame, so one table checks both
  // directions.
  QCOMPARE(eio::encodeTextFrame(*p), frame);
}

void TstSioParser::enginePayload_data() {
  QTest::addColumn<QByteArray>("body");
  QTest::addColumn<QStringList>("packets");  // "t<type>:<data>" or "b:<hex>"
  QTest::addColumn<int>("invalid");
  QTest::newRow("one") << QByteArray("4hello") << QStringList{"t4:hello"} << 0;
  // The literals are split after \x1e because a hex escape takes in as many hex digits as follow.
  // Written in one piece, "\x1e4a" would be read as a single oversized escape instead of the
  // separator and the text 4a.
  QTest::newRow("three") << QByteArray(
                                "2\x1e"
                                "4a\x1e"
                                "6")
                         << QStringList{"t2:", "t4:a", "t6:"} << 0;
  // A leading b marks base64 data: AAEC gives 00 01 02 and /w== gives ff, hence 000102ff.
  QTest::newRow("binary") << QByteArray(
                                 "4x\x1e"
                                 "bAAEC/w==")
                          << QStringList{"t4:x", "b:000102ff"} << 0;
  // One undecodable packet adds one to the invalid count and does not stop the packets after it
  // from being delivered.
  QTest::newRow("bad base64") << QByteArray(
                                     "b!!!\x1e"
                                     "4ok")
                              << QStringList{"t4:ok"} << 1;
  QTest::newRow("bad type") << QByteArray(
                                   "9x\x1e"
                                   "4ok")
                            << QStringList{"t4:ok"} << 1;
  // The separator at the end opens one more, empty packet, which counts as invalid while 4ok is
  // kept.
  QTest::newRow("trailing separator") << QByteArray("4ok\x1e") << QStringList{"t4:ok"} << 1;
  // An empty body is treated like one empty packet: nothing is decoded, yet the count is 1, not 0.
  QTest::newRow("empty") << QByteArray() << QStringList{} << 1;
}

void TstSioParser::enginePayload() {
  QFETCH(QByteArray, body);
  QFETCH(QStringList, packets);
  QFETCH(int, invalid);
  // Starts at a value no row expects, so a decodePayload that leaves the count unwritten fails the
  // comparison.
  int bad = -1;
  const auto decoded = eio::decodePayload(body, &bad);
  QCOMPARE(bad, invalid);
  QStringList got;
  // Flattens each packet into the notation of the packets column. Binary data goes through hex
  // because arbitrary bytes would not survive a conversion to QString.
  for (const auto& p : decoded)
    got << (p.binary ? QStringLiteral("b:") + QString::fromLatin1(p.data.toHex())
                     : QStringLiteral("t%1:").arg(int(p.type)) + QString::fromUtf8(p.data));
  QCOMPARE(got, packets);
}

void TstSioParser::enginePayloadRoundTrip() {
  QByteArray bin;
  // Covers all 256 byte values, including 0x1e, the separator itself. It must not show up raw in
  // the body, or decoding would split the binary packet in two.
  for (int i = 0; i < 256; ++i) bin.append(char(i));
  const QList<eio::Packet> in{eio::Packet::text(eio::PacketType::Message, "42[\"a\"]"), eio::Packet::bytes(bin),
                              eio::Packet::text(eio::PacketType::Pong)};
  const QByteArray body = eio::encodePayload(in);
  // The size predicted for one packet may not exceed the whole body that contains it. This is only
  // an upper bound; an estimate that is too small would pass.
  for (const auto& p : in) QVERIFY(eio::encodedPayloadSize(p) <= body.size());
  int bad = 0;
  const auto out = eio::decodePayload(body, &bad);
  QCOMPARE(bad, 0);
  // Must come before the loop, which indexes out by the length of in.
  QCOMPARE(out.size(), in.size());
  for (qsizetype i = 0; i < in.size(); ++i) {
    QCOMPARE(out[i].type, in[i].type);
    QCOMPARE(out[i].binary, in[i].binary);
    QCOMPARE(out[i].data, in[i].data);
  }
}

// The encoders already run here, while the table is being built; encode() just compares the stored
// results.
void TstSioParser::encode_data() {
  QTest::addColumn<QByteArray>("text");
  QTest::addColumn<int>("attachments");
  QTest::addColumn<QByteArray>("expected");
  QTest::newRow("event") << encodeEvent("/", "hello", {1.5, "x"}).text << 0 << QByteArray(R"(2["hello",1.5,"x"])");
  // The id follows the type digit with nothing between them: 212 is type 2 with id 12, not a
  // number of its own.
  QTest::newRow("event with id") << encodeEvent("/", "hello", {}, 12).text << 0 << QByteArray(R"(212["hello"])");
  // A namespace other than "/" is written out and closed by a comma, which keeps it apart from the
  // id 3. The root namespace is left out, as in the rows above.
  QTest::newRow("namespace") << encodeEvent("/admin", "e", {}, 3).text << 0 << QByteArray(R"(2/admin,3["e"])");
  QTest::newRow("non-ascii") << encodeEvent("/", "\u00e9v", {QStringLiteral("\u65e5\U0001F680")}).text << 0
                             << QByteArray("2[\"\xc3\xa9v\",\"\xe6\x97\xa5\xf0\x9f\x9a\x80\"]");
  const auto bin =
      encodeEvent("/", "file", {QVariantMap{{"data", QByteArray("\x01\x02")}, {"name", "a"}}, QByteArray("z")});
  // The prefix 52- means type 5 with two attachments. Placeholders are numbered in the order the
  // byte arrays are met, so the one nested in the map gets 0 and the later argument gets 1.
  QTest::newRow("binary event")
      << bin.text << int(bin.attachments.size())
      << QByteArray(R"(52-["file",{"data":{"_placeholder":true,"num":0},"name":"a"},{"_placeholder":true,"num":1}])");
  // An invalid QVariant is written as null, so the argument keeps its place in the array.
  QTest::newRow("ack") << encodeAck("/", 7, {QVariant()}).text << 0 << QByteArray("37[null]");
  const auto binAck = encodeAck("/", 7, {QByteArray("x")});
  // The attachment count and its dash come before the id: 61-7 is type 6, one attachment, id 7.
  QTest::newRow("binary ack") << binAck.text << int(binAck.attachments.size())
                              << QByteArray(R"(61-7[{"_placeholder":true,"num":0}])");
  QTest::newRow("connect") << encodeConnect("/", {}).text << 0 << QByteArray("0");
  QTest::newRow("connect auth") << encodeConnect("/", {{"accessToken", "t"}}).text << 0
                                << QByteArray(R"(0{"accessToken":"t"})");
  QTest::newRow("disconnect") << encodeDisconnect("/").text << 0 << QByteArray("1");
}

void TstSioParser::encode() {
  QFETCH(QByteArray, text);
  QFETCH(int, attachments);
  QFETCH(QByteArray, expected);
  QCOMPARE(text, expected);
  // Reads the count out of the expected text instead of keeping another column. For 52-[ the dash
  // is at index 2, so mid(1, 1) gives "2"; types other than 5 and 6 expect 0.
  const int expectedAttachments =
      expected.startsWith('5') || expected.startsWith('6') ? expected.mid(1, expected.indexOf('-') - 1).toInt() : 0;
  QCOMPARE(attachments, expectedAttachments);
}

// An id of -1 stands for a packet without one. Types that carry no event name expect an empty
// event.
void TstSioParser::decodeValid_data() {
  QTest::addColumn<QByteArray>("text");
  QTest::addColumn<int>("type");
  QTest::addColumn<QString>("nsp");
  QTest::addColumn<qint64>("id");
  QTest::addColumn<QString>("event");
  QTest::addColumn<QVariantList>("args");
  QTest::newRow("connect") << QByteArray(R"(0{"sid":"abc"})") << 0 << "/" << qint64(-1) << "" << QVariantList{};
  QTest::newRow("disconnect") << QByteArray("1") << 1 << "/" << qint64(-1) << "" << QVariantList{};
  // JSON numbers come back as doubles and null as a nullptr variant. The expected values use those
  // same types, because 1 and 1.0 are different QVariant types.
  QTest::newRow("event") << QByteArray(R"(2["hello",1,{"a":[true,null]}])") << 2 << "/" << qint64(-1) << "hello"
                         << QVariantList{1.0, QVariantMap{{"a", QVariantList{true, QVariant::fromValue(nullptr)}}}};
  QTest::newRow("event id") << QByteArray(R"(2123["e"])") << 2 << "/" << qint64(123) << "e" << QVariantList{};
  QTest::newRow("namespace id") << QByteArray(R"(2/chat,9["e","x"])") << 2 << "/chat" << qint64(9) << "e"
                                << QVariantList{"x"};
  // A number is accepted as the event name and handed on as the text "42".
  QTest::newRow("numeric event") << QByteArray(R"(2[42])") << 2 << "/" << qint64(-1) << "42" << QVariantList{};
  // An ack has no event name, so the first array element "ok" stays in the arguments; in an event
  // it would be taken off.
  QTest::newRow("ack") << QByteArray(R"(35["ok",2])") << 3 << "/" << qint64(5) << "" << QVariantList{"ok", 2.0};
  QTest::newRow("connect error object") << QByteArray(R"(4{"message":"no"})") << 4 << "/" << qint64(-1) << ""
                                        << QVariantList{};
  QTest::newRow("connect error string") << QByteArray(R"(4"no")") << 4 << "/" << qint64(-1) << "" << QVariantList{};
  QTest::newRow("utf-8") << QByteArray("2[\"\xc3\xa9\",\"\xf0\x9f\x9a\x80\"]") << 2 << "/" << qint64(-1)
                         << QString::fromUtf8("\xc3\xa9") << QVariantList{QString::fromUtf8("\xf0\x9f\x9a\x80")};
}

void TstSioParser::decodeValid() {
  QFETCH(QByteArray, text);
  Decoder d;
  QCOMPARE(d.addText(text), Decoder::Status::Complete);
  // The packet is fetched only after addText has reported Complete.
  const Packet p = d.takePacket();
  QTEST(int(p.type), "type");
  QTEST(p.nsp, "nsp");
  QTEST(p.id, "id");
  QTEST(p.event, "event");
  QTEST(p.args, "args");
}

// The error column holds a fragment that the message must contain. "invalid JSON payload" is for
// text that does not parse, "invalid payload" for JSON that parses but does not fit the packet
// type.
void TstSioParser::decodeInvalid_data() {
  QTest::addColumn<QByteArray>("text");
  QTest::addColumn<QString>("error");
  QTest::newRow("empty") << QByteArray() << "empty packet";
  QTest::newRow("bad type digit") << QByteArray(R"(9["x"])") << "unknown packet type";
  QTest::newRow("letter type") << QByteArray(R"(a["x"])") << "unknown packet type";
  QTest::newRow("bad json") << QByteArray(R"(2["x",)") << "invalid JSON payload";
  QTest::newRow("trailing garbage") << QByteArray(R"(2["x"]])") << "invalid JSON payload";
  QTest::newRow("event not array") << QByteArray(R"(2{"a":1})") << "invalid payload";
  QTest::newRow("event empty array") << QByteArray("2[]") << "invalid payload";
  QTest::newRow("event name object") << QByteArray(R"(2[{}])") << "invalid payload";
  // A peer may not send a reserved name as an ordinary event, since it could be mistaken for the
  // client's own disconnect notice.
  QTest::newRow("reserved event") << QByteArray(R"(2["disconnect"])") << "invalid payload";
  QTest::newRow("event without payload") << QByteArray("2") << "invalid payload";
  QTest::newRow("disconnect with payload") << QByteArray("1{}") << "invalid payload";
  QTest::newRow("connect array") << QByteArray("0[]") << "invalid payload";
  QTest::newRow("connect error number") << QByteArray("41") << "invalid payload";
  QTest::newRow("ack object") << QByteArray(R"(31{})") << "invalid payload";
  QTest::newRow("binary no dash") << QByteArray(R"(51["x"])") << "illegal attachment count";
  QTest::newRow("binary empty count") << QByteArray(R"(5-["x"])") << "illegal attachment count";
  QTest::newRow("binary letters") << QByteArray(R"(5a-["x"])") << "illegal attachment count";
  // The count 99999 must be refused as soon as the text is read, before the decoder starts waiting
  // for that many frames.
  QTest::newRow("binary huge count") << QByteArray(R"(599999-["x"])") << "too many attachments";
  // After the type digit 3 the id is 1234567890123456789. That would still fit in a signed 64-bit
  // integer, so the row demands a tighter limit than the one the id's type sets.
  QTest::newRow("ack id overflow") << QByteArray(R"(31234567890123456789[])") << "illegal ack id";
  // The brackets balance, so the nesting depth of 5000 is the only thing to reject.
  QTest::newRow("deep nesting") << QByteArray("2[\"x\"," + QByteArray(5000, '[') + QByteArray(5000, ']') + "]")
                                << "invalid JSON payload";
}

void TstSioParser::decodeInvalid() {
  QFETCH(QByteArray, text);
  QFETCH(QString, error);
  Decoder d;
  QCOMPARE(d.addText(text), Decoder::Status::Error);
  QVERIFY2(d.errorString().contains(error), qPrintable(d.errorString()));
  // A failed packet must leave nothing half built, or the next text would be taken as arriving in
  // the middle of a reconstruction.
  QVERIFY(!d.isReconstructing());
  // The decoder recovers for the next packet.
  QCOMPARE(d.addText(R"(2["next"])"), Decoder::Status::Complete);
  QCOMPARE(d.takePacket().event, QStringLiteral("next"));
}

void TstSioParser::binaryReconstruction() {
  // The length is given because the data starts with a zero byte; without it the array would end
  // up empty.
  const QByteArray a("\x00\xff\x01", 3), b("second");
  // QVariantMap iterates in key order, so "data" becomes attachment 0 and "list" holds attachment
  // 1. The second lies inside a list inside a map, which makes both encoder and decoder walk
  // nested values.
  const auto enc = encodeEvent("/", "file", {QVariantMap{{"data", a}, {"list", QVariantList{b, 1.0}}}}, 4);
  QCOMPARE(enc.attachments.size(), 2);
  Decoder d;
  QCOMPARE(d.addText(enc.text), Decoder::Status::Incomplete);
  QVERIFY(d.isReconstructing());
  // Attachments are matched to placeholders by arrival order, so they must be fed in the order the
  // encoder listed them. The packet completes with the last one.
  QCOMPARE(d.addBinary(enc.attachments[0]), Decoder::Status::Incomplete);
  QCOMPARE(d.addBinary(enc.attachments[1]), Decoder::Status::Complete);
  const Packet p = d.takePacket();
  QCOMPARE(p.type, PacketType::BinaryEvent);
  QCOMPARE(p.id, 4);
  QCOMPARE(p.event, QStringLiteral("file"));
  QCOMPARE(p.args, (QVariantList{QVariantMap{{"data", a}, {"list", QVariantList{b, 1.0}}}}));

  // Binary ack, and a text event whose placeholder-looking object stays plain JSON.
  const auto ack = encodeAck("/", 1, {a});
  // Reuses the same decoder, which shows that taking a completed packet leaves it ready for
  // another.
  QCOMPARE(d.addText(ack.text), Decoder::Status::Incomplete);
  QCOMPARE(d.addBinary(ack.attachments[0]), Decoder::Status::Complete);
  QCOMPARE(d.takePacket().args, QVariantList{a});
  QCOMPARE(d.addText(R"(2["x",{"_placeholder":true,"num":0}])"), Decoder::Status::Complete);
  QCOMPARE(d.takePacket().args, (QVariantList{QVariantMap{{"_placeholder", true}, {"num", 0.0}}}));
}

void TstSioParser::binaryErrors_data() {
  QTest::addColumn<QByteArray>("text");
  QTest::addColumn<int>("binaries");
  QTest::addColumn<QString>("error");
  // With one attachment declared the only legal index is 0, so 3 points past the end.
  QTest::newRow("placeholder out of range")
      << QByteArray(R"(51-["x",{"_placeholder":true,"num":3}])") << 1 << "illegal attachment placeholder";
  QTest::newRow("negative placeholder") << QByteArray(R"(51-["x",{"_placeholder":true,"num":-1}])") << 1
                                        << "illegal attachment placeholder";
  // Two attachments are declared so that 0.5 lies within the range; it must be refused for not
  // being whole, not rounded to 0 or 1.
  QTest::newRow("fractional placeholder")
      << QByteArray(R"(52-["x",{"_placeholder":true,"num":0.5}])") << 2 << "illegal attachment placeholder";
  QTest::newRow("string placeholder") << QByteArray(R"(51-["x",{"_placeholder":true,"num":"0"}])") << 1
                                      << "illegal attachment placeholder";
  // No binary frame is fed here, so the error has to come from addText itself.
  QTest::newRow("zero attachments") << QByteArray(R"(50-["x",{"_placeholder":true,"num":0}])") << 0
                                    << "illegal attachment placeholder";
  QTest::newRow("binary without packet") << QByteArray() << 1 << "unexpected binary frame";
}

void TstSioParser::binaryErrors() {
  QFETCH(QByteArray, text);
  QFETCH(int, binaries);
  QFETCH(QString, error);
  Decoder d;
  // Starting at Incomplete lets the row without text enter the loop and send a binary frame that
  // no packet announced.
  Decoder::Status s = Decoder::Status::Incomplete;
  if (!text.isEmpty()) s = d.addText(text);
  // Stops at the first status other than Incomplete, so an error from addText is not overwritten
  // by a later call. Either step may report the error.
  for (int i = 0; i < binaries && s == Decoder::Status::Incomplete; ++i) s = d.addBinary("bytes");
  QCOMPARE(s, Decoder::Status::Error);
  QVERIFY2(d.errorString().contains(error), qPrintable(d.errorString()));
  QVERIFY(!d.isReconstructing());
}

// The delay is 1000 ms doubled per attempt, moved by random * 0.5 of itself and capped at 5000.
// The first decimal of random picks the direction: odd adds, even subtracts.
void TstSioParser::backoff_data() {
  QTest::addColumn<int>("attempt");
  QTest::addColumn<double>("random");
  QTest::addColumn<int>("delay");
  QTest::newRow("first, no spread") << 0 << 0.0 << 1000;
  QTest::newRow("first, spread up") << 0 << 0.15 << 1075;    // odd decile: + 15 % * 0.5
  QTest::newRow("first, spread down") << 0 << 0.25 << 875;   // even decile: - 25 % * 0.5
  QTest::newRow("third, spread down") << 2 << 0.25 << 3500;  // 4000 - 500
  // 2000 + 2000 * 0.999 * 0.5 is 2999; the decile 9 is odd, so the spread is added.
  QTest::newRow("second, largest up") << 1 << 0.999 << 2999;
  // 8000 plus 600 of spread is 8600, which shows that the cap holds after the spread as well.
  QTest::newRow("capped") << 3 << 0.15 << 5000;
  // 1000 doubled 30 times is far beyond a 32-bit int, so the cap must apply before the value is
  // narrowed.
  QTest::newRow("capped late") << 30 << 0.0 << 5000;
}

void TstSioParser::backoff() {
  QFETCH(int, attempt);
  QFETCH(double, random);
  QFETCH(int, delay);
  // The expected delays rest on the default options; changing a reconnection default means
  // recomputing the table.
  ClientOptions o;
  QCOMPARE(Client::backoffDelay(o, attempt, random), delay);
}

QTEST_GUILESS_MAIN(TstSioParser)
#include "tst_sio_parser.moc"
