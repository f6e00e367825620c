// The Socket.IO client against a python-socketio (aiohttp) server, the stack of the fleet simulator.

#include "core/clock.h"
#include "hub/socketio/client.h"
#include "hub/socketio/linger.h"
#include "serverprocess.h"

#include <QtTest>

using namespace pelorin::sio;

namespace {

// Timers on a clock that never moves: the heartbeat and connection timeout cannot fire early
// on a loaded machine.
pelorin::core::ManualClock& stillClock() {
  static pelorin::core::ManualClock clock;
  return clock;
}

ClientOptions options(const QUrl& url) {
  ClientOptions o;
  o.url = url;
  o.clock = &stillClock();
  o.timeout = 2000;
  o.reconnectionDelay = 100;
  o.reconnectionDelayMax = 500;
  return o;
}

}  // namespace

class TstSioPython : public QObject {
  Q_OBJECT
 private slots:
  void roundTrip_data();
  void roundTrip();
  void refusedAndServerDisconnect();
  void emitsBeforeCloseArrive_data();
  void emitsBeforeCloseArrive();
};

void TstSioPython::roundTrip_data() {
  QTest::addColumn<QList<TransportKind>>("transports");
  QTest::addColumn<QString>("expected");
  QTest::newRow("websocket") << QList<TransportKind>{TransportKind::WebSocket} << "websocket";
  QTest::newRow("polling") << QList<TransportKind>{TransportKind::Polling} << "polling";
  QTest::newRow("polling with upgrade") << QList<TransportKind>{TransportKind::Polling, TransportKind::WebSocket}
                                        << "websocket";
}

void TstSioPython::roundTrip() {
  QFETCH(QList<TransportKind>, transports);
  QFETCH(QString, expected);
  ServerProcess server;
  QVERIFY(server.startPython());
  ClientOptions o = options(server.url());
  o.transports = transports;
  o.auth = {{"accessToken", "py-token"}};
  Client c(o);
  QList<QPair<QString, QVariantList>> events;
  qsizetype eventsAtConnect = -1;
  connect(&c, &Client::eventReceived, this, [&](const QString& e, const QVariantList& a) { events.append({e, a}); });
  connect(&c, &Client::connected, this, [&] { eventsAtConnect = events.size(); });
  c.connectToServer();
  QTRY_VERIFY_WITH_TIMEOUT(c.isConnected(), 5000);
  // python-socketio emits from its connect handler before answering CONNECT; the event is kept.
  QTRY_VERIFY(!events.isEmpty());
  QCOMPARE(events.first().first, QString("auth"));
  QCOMPARE(events.first().second.value(0).toMap().value("accessToken").toString(), QString("py-token"));
  QCOMPARE(eventsAtConnect, 1);  // delivered before connected(), as the reference client does
  QTRY_COMPARE_WITH_TIMEOUT(c.transportName(), expected, 5000);

  const QVariantMap json{{"text", QStringLiteral("\u00e9t\u00e9 \u2603 \U0001F916")},
                         {"n", 2.5},
                         {"list", QVariantList{true, QVariant::fromValue(nullptr)}}};
  c.emitEvent("echo", {json});
  QTRY_COMPARE_WITH_TIMEOUT(events.size(), 2, 5000);
  QCOMPARE(events[1], (QPair<QString, QVariantList>{"echo", {json}}));

  // A binary attachment as `deck:video` carries. Kept under 16 KB: Debian's python-engineio 4.3
  // reads a polling POST body with a single read() and truncates larger bodies that arrive in parts.
  QByteArray frame;
  for (int i = 0; i < 12000; ++i) frame.append(char(i * 7));
  c.emitEvent("echo", {frame});
  QTRY_COMPARE_WITH_TIMEOUT(events.size(), 3, 5000);
  QCOMPARE(events[2].first, QString("echo"));
  QCOMPARE(events[2].second.value(0).toByteArray().size(), frame.size());
  QCOMPARE(events[2].second, QVariantList{frame});

  std::optional<QVariantList> acked;
  c.emitEvent("ack", {"a", 1.0}, [&](const QVariantList& a) { acked = a; });
  QTRY_VERIFY_WITH_TIMEOUT(acked, 5000);
  QCOMPARE(*acked, (QVariantList{"a", 1.0}));  // a returned tuple gives several arguments
}

void TstSioPython::refusedAndServerDisconnect() {
  ServerProcess server;
  QVERIFY(server.startPython());
  ClientOptions o = options(server.url());
  o.auth = {{"accessToken", "refuse"}};
  Client refused(o);
  QSignalSpy errors(&refused, &Client::connectError);
  refused.connectToServer();
  QTRY_COMPARE_WITH_TIMEOUT(errors.size(), 1, 5000);
  QCOMPARE(errors[0][0].toString(), QString("auth refused"));
  QCOMPARE(refused.state(), Client::State::Disconnected);

  Client c(options(server.url()));
  QSignalSpy disconnects(&c, &Client::disconnected);
  c.connectToServer();
  QTRY_VERIFY_WITH_TIMEOUT(c.isConnected(), 5000);
  c.emitEvent("disconnect-me");
  QTRY_COMPARE_WITH_TIMEOUT(disconnects.size(), 1, 5000);
  QCOMPARE(disconnects[0][0].toString(), QString("io server disconnect"));
  QCOMPARE(c.state(), Client::State::Disconnected);
}

void TstSioPython::emitsBeforeCloseArrive_data() {
  QTest::addColumn<QList<TransportKind>>("transports");
  QTest::newRow("websocket") << QList<TransportKind>{TransportKind::WebSocket};
  QTest::newRow("polling") << QList<TransportKind>{TransportKind::Polling};
}

// The hub's own stack also takes in what was sent just before a client left and was destroyed.
void TstSioPython::emitsBeforeCloseArrive() {
  QFETCH(QList<TransportKind>, transports);
  ServerProcess server;
  QVERIFY(server.startPython());
  ClientOptions o = options(server.url());
  o.transports = transports;
  o.upgrade = false;
  auto* c = new Client(o);
  c->connectToServer();
  QTRY_VERIFY_WITH_TIMEOUT(c->isConnected(), 5000);
  for (int i = 0; i < 5; ++i) QVERIFY(c->emitVolatile("record", {double(i)}));
  c->disconnectFromServer();
  delete c;
  QVERIFY(Linger::drain(5000));

  Client observer(options(server.url()));
  observer.connectToServer();
  QTRY_VERIFY_WITH_TIMEOUT(observer.isConnected(), 5000);
  std::optional<QVariantList> recorded;
  observer.emitEvent("recorded", {}, [&](const QVariantList& a) { recorded = a; });
  QTRY_VERIFY_WITH_TIMEOUT(recorded, 5000);
  QCOMPARE(recorded->value(0).toList(), (QVariantList{0, 1, 2, 3, 4}));
}

QTEST_GUILESS_MAIN(TstSioPython)
#include "tst_sio_python.moc"
