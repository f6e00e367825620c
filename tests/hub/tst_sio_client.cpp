// The Socket.IO client against the reference npm `socket.io` server (tests/hub/sioserver).

#include "core/clock.h"
#include "hub/socketio/client.h"
#include "hub/socketio/linger.h"
#include "serverprocess.h"

#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QTcpServer>
#include <QtTest>

using namespace pelorin::sio;
using pelorin::core::ManualClock;

namespace {

// Records what a client reports.
struct Recorder {
  // The lambdas hold this Recorder's address, so it must not be copied or moved after
  // construction. With the client as context, the connections end when the client is destroyed.
  explicit Recorder(Client* c) {
    QObject::connect(c, &Client::eventReceived, c, [this](const QString& e, const QVariantList& a) {
      events.append({e, a});
    });
    QObject::connect(c, &Client::connected, c, [this] { ++connects; });
    QObject::connect(c, &Client::connectError, c, [this](const QString& m, const QJsonValue& d) {
      errors.append({m, d});
    });
    QObject::connect(c, &Client::disconnected, c, [this](const QString& r) { disconnects.append(r); });
    QObject::connect(c, &Client::reconnectAttempt, c, [this](int n) { attempts.append(n); });
    QObject::connect(c, &Client::reconnectFailed, c, [this] { ++gaveUp; });
  }
  // Arguments of the first event `name` received since `from`, or nullopt.
  std::optional<QVariantList> find(const QString& name, qsizetype from = 0) const {
    // Callers pass the list size noted before they emit, so that an older event of the same name
    // is not mistaken for the new answer.
    for (qsizetype i = from; i < events.size(); ++i)
      if (events[i].first == name) return events[i].second;
    return std::nullopt;
  }

  QList<QPair<QString, QVariantList>> events;
  QList<QPair<QString, QJsonValue>> errors;
  QStringList disconnects;
  QList<int> attempts;
  int connects = 0;
  int gaveUp = 0;
};

// Timers run on `clock`: connection timeout, back-off and heartbeat move only when a test
// advances it, so a loaded machine cannot make them fire early.
ClientOptions quickOptions(const QUrl& url, ManualClock& clock) {
  // Several tests derive their clock steps from these values. The first retry is due after 200 ms
  // +- 50 %, so at the latest after 300 ms, and a step of 300 is sure to start it.
  ClientOptions o;
  o.url = url;
  o.clock = &clock;
  o.timeout = 1000;
  o.reconnectionDelay = 200;
  o.reconnectionDelayMax = 1000;
  return o;
}

// The reference server with a heartbeat that tolerates a busy client: it pings every 300 ms and
// waits 20 s for the answer.
bool startServer(ServerProcess& server, const QStringList& args = {}, int port = 0) {
  // The caller's arguments are added after the ping timeout. A port is given only by
  // serverRestart, which needs the old address back.
  return server.startNode(QStringList{"--ping-timeout", "20000"} + args, port);
}

// Emits `event` and waits for its acknowledgement.
std::optional<QVariantList> call(Client& c, const QString& event, const QVariantList& args = {}, int timeoutMs = 5000) {
  std::optional<QVariantList> result;
  c.emitEvent(event, args, [&](const QVariantList& a) { result = a; });
  // Measured in real time, because the server is a separate process that knows nothing of the
  // ManualClock. qWait keeps the event loop running, without which no reply could be read. When
  // time runs out the result stays empty, and callers turn that into an empty list that fails
  // their comparison.
  QElapsedTimer t;
  t.start();
  while (!result && t.elapsed() < timeoutMs) QTest::qWait(5);
  return result;
}

// Emits "echo" and waits for the echo.
std::optional<QVariantList> echo(Client& c, Recorder& r, const QVariantList& args, int timeoutMs = 10000) {
  // Noted before the emit, so echoes from earlier calls in the same test are skipped.
  const qsizetype from = r.events.size();
  c.emitEvent(QStringLiteral("echo"), args);
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < timeoutMs) {
    if (auto got = r.find(QStringLiteral("echo"), from)) return got;
    QTest::qWait(5);
  }
  return std::nullopt;
}

// Holds each byte value once, including zero and those that are not valid UTF-8, so any handling
// of binary data as text would show up in the comparison.
QByteArray allBytes() {
  QByteArray b;
  for (int i = 0; i < 256; ++i) b.append(char(i));
  return b;
}

// The order is kept, because the client gets it as its order of preference. A name other than
// "websocket" counts as polling, a misspelt one included.
QList<TransportKind> transportsOf(const QString& s) {
  QList<TransportKind> out;
  for (const auto& n : s.split(',')) out.append(n == "websocket" ? TransportKind::WebSocket : TransportKind::Polling);
  return out;
}

}  // namespace

// Each test row gets a new ManualClock from init(), while the server process is shared to save its
// start-up time. A test that stops or pauses the server, or needs other arguments, starts its own.
// Network traffic runs in real time and the client's timers in virtual time, so tests wait with
// QTRY macros for the first and call advance() for the second.
class TstSioClient : public QObject {
  Q_OBJECT
  std::unique_ptr<ManualClock> clock_;
  // Valid only between init() and cleanup(), since the pointer is empty outside them.
  ManualClock& clock() { return *clock_; }
  // One server for the tests that neither stop, pause nor reconfigure it.
  ServerProcess shared_;
  ServerProcess& shared() { return shared_; }

 private slots:
  void initTestCase() { QVERIFY(startServer(shared_)); }
  void init() { clock_ = std::make_unique<ManualClock>(); }
  void cleanup() {
    // Drained before the clock is destroyed, because the clients were given a plain pointer to it
    // and connections still closing must finish while it exists.
    QVERIFY(Linger::drain(5000));
    clock_.reset();
  }
  void roundTrip_data();
  void roundTrip();
  void authRefused();
  void serverDisconnect();
  void cleanDisconnect_data();
  void cleanDisconnect();
  void emitsBeforeCloseArrive_data();
  void emitsBeforeCloseArrive();
  void backoffOnVirtualTime();
  void bufferedEmits();
  void serverRestart();
  void silentServer_data();
  void silentServer();
  void cookiesOnPolling_data();
  void cookiesOnPolling();
  void malformedFrames_data();
  void malformedFrames();
  void oversizeIncoming_data();
  void oversizeIncoming();
  void oversizeOutgoing();
};

void TstSioClient::roundTrip_data() {
  QTest::addColumn<QStringList>("serverArgs");
  QTest::addColumn<QString>("transports");
  QTest::addColumn<bool>("upgrade");
  QTest::addColumn<QString>("expected");
  // The last column is the transport after the connection has settled, not the one it starts on:
  // "polling with upgrade" begins on polling and must end on websocket.
  QTest::newRow("websocket only") << QStringList{} << "websocket" << false << "websocket";
  QTest::newRow("polling only") << QStringList{} << "polling" << false << "polling";
  QTest::newRow("polling with upgrade") << QStringList{} << "polling,websocket" << true << "websocket";
  QTest::newRow("websocket refused, falls back to polling")
      << QStringList{"--transports", "polling"} << "websocket,polling" << true << "polling";
}

void TstSioClient::roundTrip() {
  QFETCH(QStringList, serverArgs);
  QFETCH(QString, transports);
  QFETCH(bool, upgrade);
  QFETCH(QString, expected);
  // Started only for rows with server arguments; the other rows leave it idle and use the shared
  // server.
  ServerProcess own;
  if (!serverArgs.isEmpty()) QVERIFY(startServer(own, serverArgs));
  ServerProcess& server = serverArgs.isEmpty() ? shared() : own;
  ClientOptions o = quickOptions(server.url(), clock());
  o.transports = transportsOf(transports);
  o.upgrade = upgrade;
  // The accented letter checks that the token keeps its encoding on the way through the handshake.
  o.auth = {{"accessToken", "tok-\u00e9-1"}};
  Client c(o);
  Recorder r(&c);
  // The server's question arrives after "ask" further down, and it sends back what this handler
  // acknowledges as an "answer" event. For "why?" the reply is a map with answer 42 and echo
  // "why?", followed by two bytes. A failed QVERIFY here leaves only the lambda, so the reply is
  // then not sent.
  c.on("question", [](const QVariantList& args, const Client::Ack& ack) {
    QVERIFY(ack);
    ack({QVariantMap{{"answer", 42.0}, {"echo", args.value(0)}}, QByteArray("\x00\x01", 2)});
  });
  c.connectToServer();
  QTRY_VERIFY_WITH_TIMEOUT(c.isConnected(), 5000);
  QVERIFY(!c.id().isEmpty());
  // Also needed for the burst below, which counts all events: an "auth" event arriving later would
  // be taken for one of the 40.
  QTRY_VERIFY(r.find("auth"));
  QCOMPARE(r.find("auth")->value(0).toMap().value("accessToken").toString(), QString("tok-\u00e9-1"));
  // A burst emitted at once (on polling: while the upgrade probe runs) arrives whole and in order.
  const qsizetype before = r.events.size();
  // Sent as doubles, the type in which JSON numbers come back.
  for (int i = 0; i < 40; ++i) c.emitEvent("echo", {"burst", double(i)});
  QTRY_COMPARE_WITH_TIMEOUT(r.events.size(), before + 40, 10000);
  for (int i = 0; i < 40; ++i) QCOMPARE(r.events[before + i].second, (QVariantList{"burst", double(i)}));
  // An upgrade may still be under way when the burst is complete, hence the wait. The next line
  // asks the server as well, so both ends must agree on the transport.
  QTRY_COMPARE_WITH_TIMEOUT(c.transportName(), expected, 5000);
  QCOMPARE(call(c, "transport").value_or(QVariantList{}).value(0).toString(), expected);

  // Mixes characters of one, two, three and four bytes in UTF-8 with a quote, a backslash and a
  // newline, which JSON has to escape.
  const QString nonAscii = QStringLiteral("Gr\u00fc\u00dfe \u2713 \u65e5\u672c \U0001F680 \"quoted\" \\ \n");
  const QVariantList json{
      QVariantMap{{"text", nonAscii}, {"n", 1.5}, {"list", QVariantList{1.0, QVariant::fromValue(nullptr), true}}},
      -3.0, "plain"};
  QCOMPARE(echo(c, r, json).value_or(QVariantList{}), json);

  // Bytes sit at the top level, in a map and in a list within that map, so attachments must be
  // found and put back at different depths.
  const QVariantList binary{
      allBytes(),
      QVariantMap{{"bin", QByteArray("\x00\x01", 2)}, {"label", "x"}, {"list", QVariantList{QByteArray("z")}}}};
  QCOMPARE(echo(c, r, binary).value_or(QVariantList{}), binary);

  // About 600 KB of UTF-8, under the server's maxPayload of 1e6.
  const QString large = QString(150000, QChar(0x00df)) + QString(50000, QLatin1Char('a')) +
                        QString(25000, QChar(0x65e5)) + QStringLiteral("\U0001F680").repeated(20000);
  // In UTF-8 the text takes 300,000 + 50,000 + 75,000 + 80,000 = 505,000 bytes, but only 265,000
  // UTF-16 units in the QString. A length counted in characters where bytes are meant would
  // therefore be far off.
  const auto bigEcho = echo(c, r, {large});
  QVERIFY(bigEcho);
  QCOMPARE(bigEcho->value(0).toString(), large);
  // 256 * 2000 = 512,000 bytes. Polling carries binary as base64, which makes 682,668 characters,
  // still below the server's limit.
  const QByteArray bigBinary = allBytes().repeated(2000);  // 512 KB
  QCOMPARE(echo(c, r, {bigBinary}).value_or(QVariantList{}), QVariantList{bigBinary});

  // Acknowledgements both ways, with binary data.
  QCOMPARE(call(c, "ack", {"a", QByteArray("\xff", 1)}).value_or(QVariantList{}),
           (QVariantList{"a", QByteArray("\xff", 1)}));
  const qsizetype from = r.events.size();
  c.emitEvent("ask", {"why?"});
  QTRY_VERIFY(r.find("answer", from));
  QCOMPARE(*r.find("answer", from),
           (QVariantList{QVariantMap{{"answer", 42.0}, {"echo", "why?"}}, QByteArray("\x00\x01", 2)}));

  // Holds for the fallback row too: a refused websocket must not be reported as an error or a
  // second connect while polling still succeeds.
  QCOMPARE(r.connects, 1);
  QVERIFY(r.disconnects.isEmpty());
  QVERIFY(r.errors.isEmpty());
}

void TstSioClient::authRefused() {
  ServerProcess& server = shared();
  ClientOptions o = quickOptions(server.url(), clock());
  o.auth = {{"accessToken", "refuse"}};
  Client c(o);
  Recorder r(&c);
  c.connectToServer();
  // The server rejects this token with a message and a data object, and both must reach the
  // connectError signal.
  QTRY_COMPARE_WITH_TIMEOUT(r.errors.size(), 1, 5000);
  QCOMPARE(r.errors[0].first, QString("auth refused"));
  QCOMPARE(r.errors[0].second.toObject().value("code").toString(), QString("BAD_TOKEN"));
  QCOMPARE(c.state(), Client::State::Disconnected);
  // A refusal is final, as with the reference client: no reconnection.
  clock().advance(60000);
  // The clock has just moved far past the longest back-off of 1000 ms. This short real wait lets
  // the event loop deliver whatever that could have set off before the checks.
  QTest::qWait(50);
  QVERIFY(r.attempts.isEmpty());
  QCOMPARE(r.connects, 0);
}

void TstSioClient::serverDisconnect() {
  ServerProcess& server = shared();
  Client c(quickOptions(server.url(), clock()));
  Recorder r(&c);
  c.connectToServer();
  QTRY_VERIFY_WITH_TIMEOUT(c.isConnected(), 5000);
  c.emitEvent("disconnect-me");
  // The server ends the namespace itself here, which the client must accept as final, unlike the
  // lost connection further down.
  QTRY_COMPARE(r.disconnects, QStringList{"io server disconnect"});
  clock().advance(60000);
  QTest::qWait(50);
  QVERIFY(r.attempts.isEmpty());
  QCOMPARE(c.state(), Client::State::Disconnected);

  // A connection closed under the namespace (not a namespace disconnect) is retried.
  c.connectToServer();
  QTRY_COMPARE_WITH_TIMEOUT(r.connects, 2, 5000);
  c.emitEvent("close-transport");
  QTRY_COMPARE(r.disconnects.size(), 2);
  QCOMPARE(r.disconnects[1], QString("transport close"));
  QVERIFY(r.attempts.isEmpty());  // not before the back-off delay
  clock().advance(300);           // 200 ms +- 50 %
  QTRY_COMPARE_WITH_TIMEOUT(r.connects, 3, 5000);
  // Just one attempt in the whole test: the namespace disconnect caused none, and calling
  // connectToServer() again does not count as one.
  QCOMPARE(r.attempts, QList<int>{1});
}

void TstSioClient::cleanDisconnect_data() {
  QTest::addColumn<QString>("transports");
  QTest::newRow("websocket") << "websocket";
  QTest::newRow("polling") << "polling";
}

void TstSioClient::cleanDisconnect() {
  QFETCH(QString, transports);
  // Not the shared server: this one is stopped later, and its list of disconnect reasons must
  // contain this client alone.
  ServerProcess server;
  QVERIFY(startServer(server));
  ClientOptions o = quickOptions(server.url(), clock());
  o.transports = transportsOf(transports);
  o.upgrade = false;
  Client c(o);
  Recorder r(&c);
  c.connectToServer();
  QTRY_VERIFY_WITH_TIMEOUT(c.isConnected(), 5000);
  // Packets emitted just before leaving still go out, then the namespace DISCONNECT.
  c.emitEvent("echo", {"last words"});
  c.disconnectFromServer();
  // Compared without waiting, since the signal and the state change must come before
  // disconnectFromServer() returns.
  QCOMPARE(r.disconnects, QStringList{"io client disconnect"});
  QCOMPARE(c.state(), Client::State::Disconnected);
  {
    // A second client has to ask, as the first one has left. The block ends its life before the
    // server is stopped.
    Client observer(quickOptions(server.url(), clock()));
    observer.connectToServer();
    QTRY_VERIFY_WITH_TIMEOUT(observer.isConnected(), 5000);
    QVariantList reasons;
    // The comma expression fetches the list anew on each try, because the server may answer the
    // observer before it has dealt with the first client's leaving.
    QTRY_VERIFY_WITH_TIMEOUT(
        (reasons = call(observer, "disconnect-reasons").value_or(QVariantList{}).value(0).toList(), !reasons.isEmpty()),
        5000);
    QCOMPARE(reasons, QVariantList{"client namespace disconnect"});
  }

  // disconnectFromServer() while reconnecting stops the attempts.
  c.connectToServer();
  QTRY_COMPARE_WITH_TIMEOUT(r.connects, 2, 5000);
  server.stop();
  QTRY_COMPARE_WITH_TIMEOUT(r.disconnects.size(), 2, 5000);
  // Enough for the first attempt to start, so the disconnect below comes in the middle of
  // reconnecting and not before it.
  clock().advance(300);
  QCOMPARE(r.attempts.size(), 1);
  c.disconnectFromServer();
  const auto attempts = r.attempts;
  clock().advance(60000);
  QTest::qWait(50);
  QCOMPARE(r.attempts, attempts);
  QCOMPARE(c.state(), Client::State::Disconnected);
}

void TstSioClient::emitsBeforeCloseArrive_data() {
  QTest::addColumn<QString>("transports");
  QTest::addColumn<bool>("callerManager");
  QTest::addColumn<bool>("disconnectFirst");
  // Gives six rows, three for each transport. The caller's manager is combined only with an
  // explicit disconnect.
  for (const char* t : {"websocket", "polling"}) {
    const QString name(QString::fromLatin1(t));
    QTest::newRow(qPrintable(name + ", disconnect then destroy")) << name << false << true;
    QTest::newRow(qPrintable(name + ", destroyed while connected")) << name << false << false;
    QTest::newRow(qPrintable(name + ", caller's manager")) << name << true << true;
  }
}

// Stops sent just before leaving must reach the server even when the client goes in the same
// turn of the event loop.
void TstSioClient::emitsBeforeCloseArrive() {
  QFETCH(QString, transports);
  QFETCH(bool, callerManager);
  QFETCH(bool, disconnectFirst);
  ServerProcess& server = shared();
  // Declared before the client so that it outlives both the client and the drain, which may still
  // be sending through it.
  QNetworkAccessManager nam;
  ClientOptions o = quickOptions(server.url(), clock());
  o.transports = transportsOf(transports);
  o.upgrade = false;
  if (callerManager) o.networkAccessManager = &nam;
  // On the heap so that the test decides the moment of destruction.
  auto* c = new Client(o);
  c->connectToServer();
  QTRY_VERIFY_WITH_TIMEOUT(c->isConnected(), 5000);
  // The shared server keeps the records of all rows, so each row marks its own, as in "polling,
  // caller's manager:0", and later picks them out by that prefix.
  const QString tag = QString::fromUtf8(QTest::currentDataTag()) + ':';
  // A volatile emit is dropped when it cannot go out at once, so true here means the packet was
  // accepted for sending and not buffered.
  for (int i = 0; i < 5; ++i) QVERIFY(c->emitVolatile("record", {tag + QString::number(i)}));
  if (disconnectFirst) c->disconnectFromServer();
  delete c;
  // The event loop has not run since the emits. Only now do the remaining packets get time to
  // leave, with the client already gone.
  QVERIFY(Linger::drain(5000));

  Client observer(quickOptions(server.url(), clock()));
  observer.connectToServer();
  QTRY_VERIFY_WITH_TIMEOUT(observer.isConnected(), 5000);
  QStringList mine;
  for (const auto& v : call(observer, "recorded").value_or(QVariantList{}).value(0).toList())
    if (v.toString().startsWith(tag)) mine << v.toString().mid(tag.size());
  QCOMPARE(mine, (QStringList{"0", "1", "2", "3", "4"}));
  // An orderly leave, not a broken connection.
  const QVariantList reasons = call(observer, "disconnect-reasons").value_or(QVariantList{}).value(0).toList();
  QVERIFY(!reasons.isEmpty());
  // Only the last entry counts, because earlier tests have left theirs on the shared server. The
  // observer is still connected and adds none.
  QCOMPARE(reasons.last().toString(), QString("client namespace disconnect"));
}

// The back-off runs on the client's clock: each attempt falls within reconnectionDelay * 2^n
// +- randomizationFactor, capped at reconnectionDelayMax.
void TstSioClient::backoffOnVirtualTime() {
  // Listening briefly yields a free port. Once it is closed, connecting there is refused quickly
  // and each attempt ends in an error.
  QTcpServer probe;
  QVERIFY(probe.listen(QHostAddress::LocalHost));
  const QUrl nobody(QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort()));
  probe.close();
  ClientOptions o = quickOptions(nobody, clock());
  // The connection timeout runs on the same clock. With the usual 1000 ms, an advance that starts
  // an attempt early in its window could also time it out.
  o.timeout = 60000;
  o.reconnectionDelay = 1000;
  o.reconnectionDelayMax = 5000;
  Client c(o);
  Recorder r(&c);
  c.connectToServer();
  // The cap applies after the random spread. For n = 2 the delay of 4000 gives 2000 to 6000, cut
  // to 5000; for n = 4 even the lower end, 8000, is cut, so both bounds are 5000.
  const QList<QPair<int, int>> bounds{{500, 1500}, {1000, 3000}, {2000, 5000}, {4000, 5000}, {5000, 5000}};
  for (int n = 0; n < bounds.size(); ++n) {
    // The next back-off starts only when the attempt before it has failed. The clock must not move
    // until that error is in, or the advance would pass with no timer running. The first error
    // comes from connectToServer() itself.
    QTRY_COMPARE_WITH_TIMEOUT(r.errors.size(), n + 1, 5000);
    const auto [low, high] = bounds[n];
    // Stops 1 ms short of the earliest moment, where nothing may have happened yet. The second
    // advance brings the total to exactly `high`, by which the attempt must have started.
    clock().advance(low - 1);
    QCOMPARE(r.attempts.size(), n);
    clock().advance(high - low + 1);
    QCOMPARE(r.attempts.size(), n + 1);
  }
  // Five attempts are the client's own default, as the options here set no limit.
  QTRY_COMPARE_WITH_TIMEOUT(r.gaveUp, 1, 5000);
  QCOMPARE(c.state(), Client::State::Disconnected);
}

void TstSioClient::bufferedEmits() {
  ServerProcess& server = shared();
  Client c(quickOptions(server.url(), clock()));
  Recorder r(&c);
  std::optional<QVariantList> acked;
  // Sent once connected, like the reference client's send buffer; a volatile emit is dropped.
  c.emitEvent("echo", {"early"});
  c.emitEvent("ack", {"early-ack"}, [&](const QVariantList& a) { acked = a; });
  // False tells the caller that the event was dropped, while the two emits above are kept, one of
  // them with its acknowledgement callback.
  QVERIFY(!c.emitVolatile("echo", {"volatile"}));
  c.connectToServer();
  QTRY_VERIFY_WITH_TIMEOUT(r.find("echo"), 5000);
  QCOMPARE(*r.find("echo"), QVariantList{"early"});
  QTRY_VERIFY(acked);
  QCOMPARE(*acked, QVariantList{"early-ack"});
  QVERIFY(c.emitVolatile("echo", {"now"}));
  QTRY_COMPARE(r.events.last().second, QVariantList{"now"});
  // Checked after a later echo has come back, so a volatile event sent late by mistake would have
  // had its chance to appear.
  for (const auto& e : r.events) QVERIFY(e.second != QVariantList{"volatile"});
}

void TstSioClient::serverRestart() {
  ServerProcess server;
  QVERIFY(startServer(server));
  // Saved before the stop, because the client keeps retrying the old URL and the new process must
  // listen on the same port.
  const int port = server.port();
  ClientOptions o = quickOptions(server.url(), clock());
  // Longer than any single step of the clock below, so attempts end by what the network does and
  // not by the timeout.
  o.timeout = 10000;
  o.reconnectionDelay = 300;
  o.reconnectionDelayMax = 1500;
  Client c(o);
  Recorder r(&c);
  c.connectToServer();
  QTRY_VERIFY_WITH_TIMEOUT(c.isConnected(), 5000);

  server.stop();
  QTRY_COMPARE_WITH_TIMEOUT(r.disconnects.size(), 1, 5000);
  // Which of the two is reported depends on how the socket of the ended process breaks, so both
  // are accepted.
  QVERIFY2(r.disconnects[0] == "transport close" || r.disconnects[0] == "transport error",
           qPrintable(r.disconnects[0]));
  clock().advance(450);  // 300 ms +- 50 %
  QCOMPARE(r.attempts, QList<int>{1});
  QTRY_COMPARE_WITH_TIMEOUT(r.errors.size(), 1, 5000);  // the first attempt finds nobody
  // Started after the first attempt has failed and before the clock moves on, so that the second
  // attempt is the one to succeed.
  QVERIFY(startServer(server, {}, port));
  clock().advance(900);  // 600 ms +- 50 %
  QCOMPARE(r.attempts, (QList<int>{1, 2}));
  QTRY_VERIFY_WITH_TIMEOUT(c.isConnected(), 10000);
  QCOMPARE(r.connects, 2);
  QCOMPARE(r.gaveUp, 0);
  // Every connect runs the server's connection handler again.
  QTRY_COMPARE(std::count_if(r.events.begin(), r.events.end(), [](const auto& e) { return e.first == "auth"; }), 2);
  QCOMPARE(echo(c, r, {"after restart"}).value_or(QVariantList{}), QVariantList{"after restart"});

  // Gone for good: five attempts, then the client gives up.
  r.attempts.clear();
  // Cleared with the attempts so that the loop can count from 1. The numbering in the client has
  // to restart as well, because the reconnection above succeeded.
  r.errors.clear();
  server.stop();
  QTRY_COMPARE_WITH_TIMEOUT(r.disconnects.size(), 2, 5000);
  for (int n = 1; n <= 5; ++n) {
    // One step never starts two attempts, as the next delay begins only after the failure awaited
    // below. The nominal delays are 300, 600, 1200 and then 1500 by the cap.
    clock().advance(1500);  // never more than reconnectionDelayMax
    QCOMPARE(r.attempts.size(), n);
    QTRY_COMPARE_WITH_TIMEOUT(r.errors.size(), n, 5000);
  }
  QCOMPARE(r.gaveUp, 1);
  QCOMPARE(r.attempts, (QList<int>{1, 2, 3, 4, 5}));
  QCOMPARE(c.state(), Client::State::Disconnected);
  clock().advance(60000);
  QTest::qWait(50);
  // Still five after another virtual minute, so giving up leaves no timer behind.
  QCOMPARE(r.attempts.size(), 5);
}

void TstSioClient::silentServer_data() {
  QTest::addColumn<QString>("transports");
  QTest::newRow("websocket") << "websocket";
  QTest::newRow("polling") << "polling";
}

void TstSioClient::silentServer() {
  QFETCH(QString, transports);
  ServerProcess server;
  QVERIFY(startServer(server));
  ClientOptions o = quickOptions(server.url(), clock());
  o.transports = transportsOf(transports);
  o.upgrade = false;
  o.timeout = 5000;
  Client c(o);
  Recorder r(&c);
  c.connectToServer();
  QTRY_VERIFY_WITH_TIMEOUT(c.isConnected(), 5000);
  // Longer than the 300 ms ping interval, so at least one ping passes. The client's clock stands
  // still meanwhile, which leaves the whole heartbeat allowance for the steps below.
  QTest::qWait(400);  // real pings flow and are answered
  QVERIFY(c.isConnected());

  // The process stops: no pings, no answers. The heartbeat allows pingInterval + pingTimeout.
  server.pause();
  // 300 + 20,000 = 20,300 ms are allowed. At 20,299 the client must still be connected, and 1 ms
  // later it must not.
  clock().advance(20299);
  QVERIFY(c.isConnected());
  clock().advance(1);
  QCOMPARE(r.disconnects, QStringList{"ping timeout"});
  // An attempt against the stopped server ends by the connection timeout.
  clock().advance(300);
  QCOMPARE(r.attempts, QList<int>{1});
  // The stopped process never answers, so only the 5000 ms timeout set above can end this attempt.
  clock().advance(5000);
  QCOMPARE(r.errors.size(), 1);
  QCOMPARE(r.errors[0].first, QString("timeout"));
  // Woken before the clock moves, so the second attempt meets a server that answers. Its delay is
  // 400 ms +- 50 %, hence the 600 below.
  server.resume();
  clock().advance(600);
  QCOMPARE(r.attempts, (QList<int>{1, 2}));
  QTRY_VERIFY_WITH_TIMEOUT(c.isConnected(), 10000);
  QCOMPARE(echo(c, r, {"awake"}).value_or(QVariantList{}), QVariantList{"awake"});
}

void TstSioClient::cookiesOnPolling_data() {
  QTest::addColumn<bool>("shareManager");
  QTest::newRow("caller's cookie jar") << false;
  QTest::newRow("caller's network manager") << true;
}

void TstSioClient::cookiesOnPolling() {
  QFETCH(bool, shareManager);
  ServerProcess& server = shared();
  // Parent of the jar. The test checks at the end that the client has not taken the jar over.
  QObject owner;
  auto* jar = new QNetworkCookieJar(&owner);
  // Domain and path must match the server's address, or the jar would not offer the cookie for it.
  QNetworkCookie cookie("session_hint", "abc123");
  cookie.setDomain("127.0.0.1");
  cookie.setPath("/");
  jar->insertCookie(cookie);
  QNetworkAccessManager nam;
  ClientOptions o = quickOptions(server.url(), clock());
  o.transports = {TransportKind::Polling};
  o.upgrade = false;
  if (shareManager) {
    nam.setCookieJar(jar);
    // setCookieJar() makes the manager the jar's parent. Handing it back keeps the jar under
    // `owner`, as the final check expects.
    jar->setParent(&owner);
    o.networkAccessManager = &nam;
  } else {
    o.cookieJar = jar;
  }
  {
    Client c(o);
    Recorder r(&c);
    c.connectToServer();
    QTRY_VERIFY_WITH_TIMEOUT(c.isConnected(), 5000);
    QCOMPARE(echo(c, r, {"x"}).value_or(QVariantList{}), QVariantList{"x"});
    // The acknowledgement holds the Cookie header of the handshake and a list of requests with the
    // transport and cookies of each.
    const auto res = call(c, "cookies");
    QVERIFY(res);
    const QVariantMap m = res->value(0).toMap();
    QVERIFY2(m.value("handshake").toString().contains("session_hint=abc123"),
             qPrintable(m.value("handshake").toString()));
    const QVariantList requests = m.value("engine").toList();
    QVERIFY(!requests.isEmpty());
    for (const auto& req : requests) {
      const QString header = req.toMap().value("cookie").toString();
      QCOMPARE(req.toMap().value("transport").toString(), QString("polling"));
      QVERIFY2(header.contains("session_hint=abc123"), qPrintable(header));
      // The cookie the server set on the handshake comes back on later requests.
      QVERIFY2(header.contains("srv_cookie=from-server"), qPrintable(header));
    }
  }
  // The caller's jar holds the server's cookie and outlives the client.
  QCOMPARE(jar->parent(), &owner);
  bool found = false;
  // Read after the client is gone, which shows that the server's cookie was stored in the caller's
  // jar and not in a private copy.
  for (const auto& ck : jar->cookiesForUrl(server.url())) found = found || ck.name() == "srv_cookie";
  QVERIFY(found);
}

void TstSioClient::malformedFrames_data() {
  // Frames: "t:<Socket.IO packet text>", "b:<bytes>" (binary attachment), "e:<raw Engine.IO frame>".
  QTest::addColumn<QString>("transports");
  // The server sends these frames exactly as written, past its own encoder. In the packet text
  // "51-" means a binary event with one attachment and "52-" one with two.
  QTest::addColumn<QStringList>("frames");
  QTest::addColumn<QString>("warning");
  QTest::newRow("bad type digit") << "websocket" << QStringList{"t:9[\"x\"]"}
                                  << "dropped malformed Socket.IO packet: unknown packet type";
  QTest::newRow("bad JSON") << "websocket" << QStringList{"t:2[\"x\",{"}
                            << "dropped malformed Socket.IO packet: invalid JSON payload";
  QTest::newRow("bad JSON, polling") << "polling" << QStringList{"t:2[\"x\",{"}
                                     << "dropped malformed Socket.IO packet: invalid JSON payload";
  QTest::newRow("reserved event name") << "websocket" << QStringList{"t:2[\"connect\"]"}
                                       << "dropped malformed Socket.IO packet: invalid payload for packet type 2";
  // One attachment is announced, so only num 0 exists and num 3 points past it.
  QTest::newRow("placeholder beyond attachments")
      << "websocket" << QStringList{"t:51-[\"x\",{\"_placeholder\":true,\"num\":3}]", "b:AQI="}
      << "dropped malformed Socket.IO packet: illegal attachment placeholder";
  QTest::newRow("attachments missing")
      << "websocket"
      << QStringList{"t:52-[\"x\",{\"_placeholder\":true,\"num\":0},{\"_placeholder\":true,\"num\":1}]", "b:AQI="}
      << "dropped a binary packet whose attachments did not all arrive";
  QTest::newRow("attachments missing, polling")
      << "polling"
      << QStringList{"t:52-[\"x\",{\"_placeholder\":true,\"num\":0},{\"_placeholder\":true,\"num\":1}]", "b:AQI="}
      << "dropped a binary packet whose attachments did not all arrive";
  QTest::newRow("binary without packet") << "websocket" << QStringList{"b:AQI="}
                                         << "dropped malformed Socket.IO packet: unexpected binary frame";
  QTest::newRow("bad attachment count") << "websocket" << QStringList{"t:5x-[\"x\"]"}
                                        << "dropped malformed Socket.IO packet: illegal attachment count";
  // "9hello" has six characters, the number in the warning. It fails at the Engine.IO layer,
  // before any Socket.IO parsing.
  QTest::newRow("bad Engine.IO type") << "websocket" << QStringList{"e:9hello"}
                                      << "dropped malformed Engine.IO frame of 6 characters";
}

void TstSioClient::malformedFrames() {
  QFETCH(QString, transports);
  QFETCH(QStringList, frames);
  QFETCH(QString, warning);
  ServerProcess& server = shared();
  ClientOptions o = quickOptions(server.url(), clock());
  o.transports = transportsOf(transports);
  o.upgrade = false;
  Client c(o);
  Recorder r(&c);
  c.connectToServer();
  QTRY_VERIFY_WITH_TIMEOUT(c.isConnected(), 5000);

  QVariantList list;
  for (const QString& f : frames) {
    // Cuts off the two-character prefix. A prefix other than "t:" or "b:" is sent as a raw
    // Engine.IO frame.
    const QString body = f.mid(2);
    if (f.startsWith("t:"))
      list.append(QVariantMap{{"text", body}});
    else if (f.startsWith("b:"))
      list.append(QVariantMap{{"binary", body}});
    else
      list.append(QVariantMap{{"engine", body}});
  }
  // The text must match exactly, and the test also fails if the warning never comes, so each row
  // proves why its frame was dropped.
  QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
  // Wrapping the list in a QVariant passes it as one argument; otherwise its entries could become
  // the argument list themselves.
  QVERIFY(call(c, "raw", {QVariant(list)}));
  // Still connected and in step: the next event arrives intact.
  QCOMPARE(echo(c, r, {"after"}).value_or(QVariantList{}), QVariantList{"after"});
  QVERIFY(c.isConnected());
  QCOMPARE(r.connects, 1);
  // The broken packets that name an event "x" must not be delivered, not even in part.
  QVERIFY(!r.find("x"));
}

void TstSioClient::oversizeIncoming_data() {
  QTest::addColumn<QString>("transports");
  QTest::addColumn<QString>("warning");
  QTest::newRow("websocket") << "websocket"
                             << "websocket closed: incoming message larger than 65536 bytes";
  QTest::newRow("polling") << "polling"
                           << "polling response larger than 65536 bytes: closing";
}

void TstSioClient::oversizeIncoming() {
  QFETCH(QString, transports);
  QFETCH(QString, warning);
  ServerProcess& server = shared();
  ClientOptions o = quickOptions(server.url(), clock());
  o.transports = transportsOf(transports);
  o.upgrade = false;
  // 65,536 bytes, the figure in both warnings. Changing it means changing their text too.
  o.maxIncomingPayload = 64 * 1024;
  Client c(o);
  Recorder r(&c);
  c.connectToServer();
  QTRY_VERIFY_WITH_TIMEOUT(c.isConnected(), 5000);
  QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
  // Asks the server for an event of 200,000, about three times the limit. The request itself is
  // tiny, so only the incoming side is tested.
  c.emitEvent("big", {200000});
  // Unlike a malformed packet, an oversize one costs the connection. It counts as a lost
  // transport, so the client reconnects after the back-off.
  QTRY_COMPARE_WITH_TIMEOUT(r.disconnects.size(), 1, 5000);
  QVERIFY(!r.find("big"));
  // The connection is rebuilt and small events flow again.
  clock().advance(300);
  QTRY_COMPARE_WITH_TIMEOUT(r.connects, 2, 5000);
  QCOMPARE(echo(c, r, {"small"}).value_or(QVariantList{}), QVariantList{"small"});
}

void TstSioClient::oversizeOutgoing() {
  ServerProcess& server = shared();
  Client c(quickOptions(server.url(), clock()));
  Recorder r(&c);
  c.connectToServer();
  QTRY_VERIFY_WITH_TIMEOUT(c.isConnected(), 5000);
  // Larger than the server's maxPayload (1e6): dropped here instead of getting the connection closed.
  QTest::ignoreMessage(QtWarningMsg, "dropped an outgoing packet larger than the server's maxPayload of 1000000 bytes");
  // One byte per character gives 1,100,000 bytes before any framing. The false result tells the
  // caller that nothing was sent.
  QVERIFY(!c.emitEvent("echo", {QString(1100000, QLatin1Char('a'))}));
  // A completed echo shows that the dropped packet left the connection usable and did not hold up
  // later ones.
  QCOMPARE(echo(c, r, {"small"}).value_or(QVariantList{}), QVariantList{"small"});
  QVERIFY(r.disconnects.isEmpty());
}

// An application without a GUI is enough: sockets and qWait need an event loop but no display.
QTEST_GUILESS_MAIN(TstSioClient)
#include "tst_sio_client.moc"
