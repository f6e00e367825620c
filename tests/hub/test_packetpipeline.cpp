// The Socket.IO packet pipeline: long packets parsed on a worker without reordering what follows,
// newest-only events, voided work after a new connection, and size caps refused before parsing.
// Workers are held at a gate while a test looks at what was delivered meanwhile, so nothing
// depends on how fast a parse runs; waiting for a worker is bounded by a generous limit only.

#include <QtTest>

#include "hub/socketio/packetpipeline.h"

using namespace pelorin::sio;

namespace {

constexpr int kWorkerMs = 20000;
constexpr qsizetype kLong = 4096;  // this test's off-thread threshold

QByteArray packet(const char* name, const QByteArray& arg = "1") {
  return QByteArray("2[\"") + name + "\"," + arg + "]";
}
// A JSON text of `n` characters and its quotes.
QByteArray text(qsizetype n) {
  return '"' + QByteArray(n, 'x') + '"';
}
// An event whose text reaches the off-thread threshold.
QByteArray longEvent(const char* name) {
  return packet(name, '"' + QByteArray(kLong, 'x') + '"');
}

// Delivered event names, in order ("name" or "name:attachment size").
struct Rig {
  QStringList delivered;
  PacketPipeline pipeline;

  explicit Rig(DecodeOptions o = options())
      : pipeline(std::move(o), [this](Packet&& p) {
          QString name = p.event;
          if (!p.args.isEmpty() && p.args.first().typeId() == QMetaType::QByteArray)
            name += ':' + QString::number(p.args.first().toByteArray().size());
          delivered.append(name);
        }) {}
  static DecodeOptions options() {
    DecodeOptions o;
    o.offThreadBytes = kLong;
    o.latestOnly = {QStringLiteral("frame")};
    return o;
  }
  bool idle() {
    return QTest::qWaitFor([&] { return !pipeline.isBusy(); }, kWorkerMs);
  }
};

// Holds every worker before it parses, for the life of the object.
struct HeldWorkers {
  HeldWorkers() { PacketPipeline::holdWorkersForTesting(true); }
  ~HeldWorkers() { PacketPipeline::holdWorkersForTesting(false); }
};

}  // namespace

class TestPacketPipeline : public QObject {
  Q_OBJECT

 private slots:
  void shortPacketsAreDeliveredAtOnce() {
    Rig rig;
    rig.pipeline.add(packet("a"), false);
    rig.pipeline.add("51-[\"bin\",{\"_placeholder\":true,\"num\":0}]", false);
    QCOMPARE(rig.delivered, QStringList{"a"});
    rig.pipeline.add(QByteArray(3, 'b'), true);
    QCOMPARE(rig.delivered, (QStringList{"a", "bin:3"}));
    QVERIFY(!rig.pipeline.isBusy());
  }

  // What comes after a long packet, a binary event with its attachment included, waits behind it
  // and follows in order.
  void orderIsKeptBehindALongPacket() {
    Rig rig;
    {
      HeldWorkers held;
      rig.pipeline.add(packet("first"), false);
      rig.pipeline.add(longEvent("profiles"), false);
      rig.pipeline.add(packet("status"), false);
      rig.pipeline.add("51-[\"bin\",{\"_placeholder\":true,\"num\":0}]", false);
      rig.pipeline.add(QByteArray(5, 'b'), true);
      rig.pipeline.add(packet("telemetry"), false);
      QVERIFY(QTest::qWaitFor([] { return PacketPipeline::jobsInFlight() > 0; }, kWorkerMs));
      QCoreApplication::processEvents();
      QCOMPARE(rig.delivered, QStringList{"first"});
      QVERIFY(rig.pipeline.isBusy());
    }
    QVERIFY(rig.idle());
    QCOMPARE(rig.delivered, (QStringList{"first", "profiles", "status", "bin:5", "telemetry"}));
  }

  // Two long packets in a row: the second goes to a worker after the first is back.
  void longPacketsFollowEachOther() {
    Rig rig;
    rig.pipeline.add(longEvent("one"), false);
    rig.pipeline.add(longEvent("two"), false);
    rig.pipeline.add(packet("three"), false);
    QVERIFY(rig.idle());
    QCOMPARE(rig.delivered, (QStringList{"one", "two", "three"}));
  }

  // Frames that queue behind a parse give way to the newest; a frame whose parse ends when a newer
  // one waits is dropped; everything else keeps its place.
  void onlyTheNewestFrameIsDelivered() {
    Rig rig;
    {
      HeldWorkers held;
      rig.pipeline.add(longEvent("frame"), false);
      rig.pipeline.add(packet("frame", "2"), false);
      rig.pipeline.add(packet("telemetry"), false);
      rig.pipeline.add(packet("frame", "3"), false);
      rig.pipeline.add(packet("status"), false);
    }
    QVERIFY(rig.idle());
    QCOMPARE(rig.delivered, (QStringList{"telemetry", "frame", "status"}));
  }

  // A new connection voids the parse in flight: what the new connection sends does not wait for
  // it, and its result never arrives.
  void resetVoidsTheParseInFlight() {
    Rig rig;
    {
      HeldWorkers held;
      rig.pipeline.add(longEvent("old"), false);
      rig.pipeline.add(packet("old-queued"), false);
      QVERIFY(QTest::qWaitFor([] { return PacketPipeline::jobsInFlight() > 0; }, kWorkerMs));
      rig.pipeline.reset();
      QVERIFY(!rig.pipeline.isBusy());
      rig.pipeline.add(packet("new"), false);
      QCOMPARE(rig.delivered, QStringList{"new"});
    }
    QVERIFY(QTest::qWaitFor([] { return PacketPipeline::jobsInFlight() == 0; }, kWorkerMs));
    QTest::qWait(0);
    QCoreApplication::processEvents();
    QCOMPARE(rig.delivered, QStringList{"new"});
  }

  // A long packet that does not parse is dropped with a warning; what waited behind it follows.
  void malformedLongPacketIsDropped() {
    Rig rig;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("dropped malformed Socket.IO packet"));
    rig.pipeline.add("2[\"broken\"," + QByteArray(kLong, '['), false);
    rig.pipeline.add(packet("after"), false);
    QVERIFY(rig.idle());
    QCOMPARE(rig.delivered, QStringList{"after"});
  }

  void sizeCapsRefuseBeforeParsing_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("delivered");
    // 2["frame","…"]: 13 characters around the text.
    QTest::newRow("at the cap") << packet("frame", text(100 - 13)) << true;
    QTest::newRow("one over") << packet("frame", text(100 - 12)) << false;
    QTest::newRow("other event, longer") << packet("status", text(500)) << true;
    QTest::newRow("with an ack id") << QByteArray("27[\"frame\"," + text(200) + "]") << false;
    QTest::newRow("in a namespace") << QByteArray("2/deck,[\"frame\"," + text(200) + "]") << false;
  }
  // Refused once per connection in the log, every time in fact.
  void sizeCapsRefuseBeforeParsing() {
    QFETCH(QByteArray, text);
    QFETCH(bool, delivered);
    DecodeOptions o = Rig::options();
    o.maxTextBytes = {{QStringLiteral("frame"), 100}};
    Rig rig(o);
    const QRegularExpression warning("dropped a frame packet of \\d+ bytes, over its cap of 100");
    if (!delivered) QTest::ignoreMessage(QtWarningMsg, warning);
    QTest::failOnWarning(warning);
    for (int i = 0; i < 3; ++i) rig.pipeline.add(text, false);
    QCOMPARE(rig.delivered.size(), delivered ? 3 : 0);
    rig.pipeline.reset();
    if (!delivered) QTest::ignoreMessage(QtWarningMsg, warning);
    rig.pipeline.add(text, false);
  }

  // The shaper replaces the plain conversion, on a worker as where the packet arrived.
  void shaperRunsWhereverThePacketIsParsed() {
    DecodeOptions o = Rig::options();
    o.shape = [](const QString& name, const QJsonArray& args) -> std::optional<QVariantList> {
      if (name != QLatin1String("big") && name != QLatin1String("small")) return std::nullopt;
      return QVariantList{QByteArray(int(args.at(0).toString().size() % 7), 's')};
    };
    Rig rig(o);
    rig.pipeline.add(longEvent("big"), false);
    rig.pipeline.add(packet("small", "\"abc\""), false);
    rig.pipeline.add(packet("plain"), false);
    QVERIFY(rig.idle());
    QCOMPARE(rig.delivered, (QStringList{QString("big:%1").arg(kLong % 7), "small:3", "plain"}));
  }

  // Destroying the pipeline while a parse runs: the result is never delivered.
  void destroyedWhileParsing() {
    QStringList delivered;
    {
      HeldWorkers held;
      auto pipeline = std::make_unique<PacketPipeline>(Rig::options(), [&](Packet&& p) { delivered.append(p.event); });
      pipeline->add(longEvent("late"), false);
      QVERIFY(QTest::qWaitFor([] { return PacketPipeline::jobsInFlight() > 0; }, kWorkerMs));
      pipeline.reset();
    }
    QVERIFY(QTest::qWaitFor([] { return PacketPipeline::jobsInFlight() == 0; }, kWorkerMs));
    QCoreApplication::processEvents();
    QVERIFY(delivered.isEmpty());
  }
};

QTEST_GUILESS_MAIN(TestPacketPipeline)
#include "test_packetpipeline.moc"
