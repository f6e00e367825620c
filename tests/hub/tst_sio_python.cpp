// The Socket.IO client against a python-socketio (aiohttp) server, the stack of the fleet simulator.

#include "hub/socketio/client.h"
#include "serverprocess.h"

#include <QtTest>

using namespace pelorin::sio;

class TstSioPython : public QObject {
  Q_OBJECT
 private slots:
  void roundTrip_data();
  void roundTrip();
  void refusedAndServerDisconnect();
};

namespace {

ClientOptions options(const QUrl& url) {
  ClientOptions o;
  o.url = url;
  o.timeout = 2000;
  o.reconnectionDelay = 100;
  o.reconnectionDelayMax = 500;
  return o;
}

}  // namespace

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

QTEST_GUILESS_MAIN(TstSioPython)
#include "tst_sio_python.moc"
