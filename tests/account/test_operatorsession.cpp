// The operator session: callback tokens, sign-in and sign-out, expiry and the loads, with the
// account traffic going to the fleet simulator.
#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

#include "account/operatorsession.h"
#include "account/token.h"
#include "core/clock.h"
#include "fleetsim.h"
#include "host/schemelinks.h"
#include "host/services/hostservices.h"
#include "host/services/opener.h"
#include "store/sessionstore.h"
#include "tokens.h"

using namespace pelorin;
using account::OperatorSession;

namespace {

// Exercises OperatorSession from stored or incoming token to loaded profile and roster. Each test
// builds its own Rig, fills the stores and caches, and only then calls make(), because the session
// takes up the stored token and caches when it is constructed. Tokens then arrive through
// acceptCallbackToken() or as scheme links through the host. Expiry and the sign-in lock run on
// the rig's manual clock, while HTTP replies take real time, so tests mix clock.advance() with
// event-loop waits. This opener records addresses in place of a browser.
class RecordingOpener final : public host::Opener {
 public:
  QList<QUrl> opened;
  bool open(const QUrl& url) override {
    opened << url;
    return true;
  }
};

// Everything the session is built from, with virtual time starting now.
struct Rig {
  // Member order matters: the session is declared after the stores, clock, links, host and client,
  // so it is destroyed before all of them. The two stores are separate because the token and
  // caches live in the local one and the logout marker in the session one.
  store::SessionStore local, session;
  core::ManualClock clock{QDateTime::currentMSecsSinceEpoch()};
  QTemporaryDir dir;
  host::SchemeLinks links{{"ostelmar-quellor"}};
  std::shared_ptr<RecordingOpener> opener = std::make_shared<RecordingOpener>();
  std::unique_ptr<host::HostServices> host;
  std::unique_ptr<account::AccountClient> client;
  std::unique_ptr<OperatorSession> s;
  QList<QUrl> ownWindow;

  explicit Rig(FleetSim& sim, bool withHost = true) {
    host::HostServicesSetup setup;
    setup.cookieFile = dir.filePath(".cookies");
    setup.opener = opener;
    setup.links = &links;
    host = std::make_unique<host::HostServices>(setup);
    client = std::make_unique<account::AccountClient>(
        local, clock, host.get(), account::AccountClient::Endpoints{sim.accountApi(), sim.signIn()});
    // Dropping the host here makes make() pass a null host, which is how a session outside the
    // host is set up.
    if (!withHost) host.reset();
  }
  // Call this after the stores are filled. The default address is for tests that never ask for a
  // sign-in page; the callback notes each window the session would open by itself.
  OperatorSession& make(const QUrl& signIn = QUrl("http://127.0.0.1:1")) {
    OperatorSession::Setup setup{&local, &session, client.get(), host.get(), &clock, signIn, [this](const QUrl& u) {
                                   ownWindow << u;
                                   return true;
                                 }};
    s = std::make_unique<OperatorSession>(setup);
    return *s;
  }
  // Integer division cuts to whole seconds, so 5400 ms gives 5.
  qint64 nowS() const { return clock.nowMs() / 1000; }
};

// An empty optional leaves the claim out altogether, and doubles allow fractional times; the
// callback rules treat both as cases of their own.
QString tok(const QString& sub, std::optional<double> iat, std::optional<double> exp) {
  QJsonObject c{{"sub", sub}};
  if (iat) c.insert("iat", *iat);
  if (exp) c.insert("exp", *exp);
  return makeToken(c);
}

QStringList ids(const QList<account::BrontalRecord>& robots) {
  QStringList out;
  for (const auto& r : robots) out << r.id;
  return out;
}

}  // namespace

class TestOperatorSession : public QObject {
  Q_OBJECT
  FleetSim sim_;

 private slots:
  void initTestCase() { QVERIFY2(sim_.start(), qPrintable(sim_.error())); }
  // Only the fault rules are cleared, as no test here reads the request log.
  void init() { sim_.call("DELETE", "/faults/http"); }

  // Rows with a warning text are tokens refused on their own account. Rows refused with an empty
  // warning lost the comparison with the token already held, which happens silently.
  void callbackTokenChecks_data() {
    QTest::addColumn<QString>("current");  // held before
    QTest::addColumn<QString>("incoming");
    QTest::addColumn<bool>("adopted");
    QTest::addColumn<QString>("warning");
    const double now = QDateTime::currentSecsSinceEpoch();
    QTest::newRow("invalid") << ""
                             << "not-a-token" << false << "Ignored an invalid Ostelmar authentication callback.";
    QTest::newRow("no subject") << "" << makeToken({{"iat", now}}) << false
                                << "Ignored an invalid Ostelmar authentication callback.";
    QTest::newRow("expired") << "" << tok("A", now - 100, now - 1) << false
                             << "Ignored an expired Ostelmar authentication callback.";
    QTest::newRow("first token") << "" << tok("A", now, now + 600) << true << "";
    // The issue time decides first: one second older loses even though the incoming token expires
    // 300 s later.
    QTest::newRow("older iat") << tok("A", now, now + 600) << tok("A", now - 1, now + 900) << false << "";
    // The held token's expiry does not relax the rule, so an older token cannot replace even an
    // expired one.
    QTest::newRow("older iat, current expired")
        << tok("A", now - 900, now - 10) << tok("A", now - 901, now + 900) << false << "";
    QTest::newRow("no iat against numeric") << tok("A", now, now + 600) << tok("A", {}, now + 900) << false << "";
    // With equal issue times the expiry decides: now + 500 loses to now + 600, and in the next row
    // now + 700 wins.
    QTest::newRow("equal iat, smaller exp") << tok("A", now, now + 600) << tok("A", now, now + 500) << false << "";
    QTest::newRow("equal iat, later exp") << tok("A", now, now + 600) << tok("A", now, now + 700) << true << "";
    QTest::newRow("fractional iat above") << tok("A", now, now + 600) << tok("A", now + 0.5, now + 600) << true << "";
    // When neither token has an issue time the incoming one is taken, here even without an expiry.
    QTest::newRow("current without iat") << tok("A", {}, now + 600) << tok("A", {}, {}) << true << "";
  }
  void callbackTokenChecks() {
    QFETCH(QString, current);
    QFETCH(QString, incoming);
    QFETCH(bool, adopted);
    QFETCH(QString, warning);
    Rig rig(sim_);
    if (!current.isEmpty()) rig.local.set(account::kAuthTokenKey, current);
    auto& s = rig.make();
    const int generation = s.loadGeneration();
    // The expectation must be registered before the call that logs, and the test fails if the
    // message never comes.
    if (!warning.isEmpty()) QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
    // The added spaces and newline must be trimmed, since the stored token is compared with the
    // bare one below.
    s.acceptCallbackToken("  " + incoming + "\n");
    QCOMPARE(s.authToken(), adopted ? incoming : current);
    QCOMPARE(rig.local.get(account::kAuthTokenKey).value_or(""), adopted ? incoming : current);
    // The load generation has to rise exactly when a token is adopted; a refused one must not
    // restart the loads.
    QCOMPARE(s.loadGeneration() > generation, adopted);
  }

  void anotherSubjectClearsTheCaches() {
    Rig rig(sim_);
    const double now = rig.nowS();
    const QString a = tok("A", now, now + 600);
    rig.client->writeProfileCache(account::OperatorProfile{{{"id", "A"}, {"name", "Ann"}}}, a);
    rig.client->writeRosterCache({account::BrontalRecord{"r1", "R1", "X", "online", "operator", "D", "", {}}}, a);
    rig.local.set(account::kAuthTokenKey, a);
    auto& s = rig.make();
    QCOMPARE(s.operatorName(), QString("ANN"));  // cached profile shown at once
    QCOMPARE(ids(s.robots()), QStringList{"r1"});
    // Cached robots are on show, yet the roster does not count as loaded until a request has
    // finished.
    QVERIFY(!s.robotsLoaded());

    // Same subject again: the cache is still shown before any load completes.
    s.acceptCallbackToken(tok("A", now + 1, now + 600));
    QCOMPARE(ids(s.robots()), QStringList{"r1"});
    // Issued at now + 2, this token is newer than the held one from now + 1, so it is adopted. The
    // change of subject must empty both caches at once, before any reply, or B would see A's
    // robots.
    s.acceptCallbackToken(tok("B", now + 2, now + 600));
    QVERIFY(!rig.local.get(account::kProfileCacheKey));
    QVERIFY(!rig.local.get(account::kRosterCacheKey));
    QVERIFY(s.robots().isEmpty());
    QVERIFY(!s.profile());
  }

  void signInRoundTripLoadsProfileAndRoster() {
    Rig rig(sim_);
    auto& s = rig.make(sim_.signIn());
    QVERIFY(s.robotsLoaded());  // no token: nothing to load
    QVERIFY(!s.isAuthenticated());

    s.toggleAuthentication();
    s.toggleAuthentication();  // locked for 3 s once the browser was asked
    QTRY_COMPARE(rig.opener->opened.size(), 1);
    QCOMPARE(rig.opener->opened.first().toString(QUrl::FullyEncoded),
             sim_.signIn().toString() + "/?auth_redirect=ostelmar-quellor%3A%2F%2Fauth");
    QTest::qWait(50);  // the host's answer arrives; the lock timer starts then
    // 2999 ms leaves the lock one millisecond short of its 3 s, so the next press must not open a
    // second page; the advance by 1 below releases it.
    rig.clock.advance(2999);
    s.toggleAuthentication();
    QTest::qWait(50);
    QCOMPARE(rig.opener->opened.size(), 1);
    rig.clock.advance(1);
    QVERIFY(!s.signInPending());

    // The page hands the token back through the scheme; the host announces it.
    const QString token = sim_.token({{"sub", "op-mara-0001"}});
    QVERIFY(rig.links.examine({"pelorin", "ostelmar-quellor://auth?token=" + token}));  // not yet heard
    s.start();  // subscribes, then asks for the current URL
    QTRY_VERIFY_WITH_TIMEOUT(s.isAuthenticated(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(s.robotsLoaded(), 10000);
    QCOMPARE(s.operatorName(), QString("MARA QUELLON"));
    QVERIFY(!s.avatarUrl().isEmpty());
    QCOMPARE(ids(s.robots()), (QStringList{"BR-0001", "BR-0002", "BR-0004", "BRT-1851"}));
    QVERIFY(rig.client->readProfileCache(token));
    QCOMPARE(rig.client->readRosterCache(token).size(), 4);
    QVERIFY(!s.signInPending());
  }

  void newUrlNotificationIsAdopted() {
    Rig rig(sim_);
    auto& s = rig.make();
    s.start();
    // Unlike the round trip above, the link comes after the subscription, so the token arrives by
    // notification and not by asking for the current URL.
    QTest::qWait(50);  // subscribed
    const QString token = sim_.token({{"sub", "op-tobin-0002"}});
    QVERIFY(rig.links.examine({"pelorin", "ostelmar-quellor://auth?token=" + token}));
    QTRY_COMPARE(s.authToken(), token);
    QTRY_VERIFY_WITH_TIMEOUT(s.robotsLoaded(), 10000);
    QVERIFY(ids(s.robots()).contains("BR-0002"));
    // At shutdown the session goes first and unsubscribes from the host.
    rig.s.reset();
    rig.host.reset();
  }

  void rejectionsKeepTheSignInAndCaches() {
    Rig rig(sim_);
    const QString token = sim_.token({{"sub", "op-mara-0001"}});
    rig.client->writeProfileCache(account::OperatorProfile{{{"id", "op-mara-0001"}, {"name", "Cached Name"}}}, token);
    rig.local.set(account::kAuthTokenKey, token);
    sim_.call("POST", "/faults/http", QJsonObject{{"host", "account"}, {"path", "/v1/auth/profile"}, {"status", 401}});
    // Both profile sources have to refuse, otherwise the second would supply a fresh profile and
    // the cached name would not be seen.
    sim_.call("POST", "/faults/http", QJsonObject{{"host", "signin"}, {"path", "/api/user/profile"}, {"status", 401}});
    auto& s = rig.make();
    QTest::ignoreMessage(QtWarningMsg, "Profile API rejected the stored token; keeping the local Quellor sign-in.");
    s.start();
    QTRY_VERIFY_WITH_TIMEOUT(s.robotsLoaded(), 10000);
    QCOMPARE(s.operatorName(), QString("CACHED NAME"));  // profile stays the cached one
    QCOMPARE(ids(s.robots()), (QStringList{"BR-0001", "BR-0002", "BR-0004", "BRT-1851"}));  // roster shown

    // The two profile faults are still in force, so the reload logs both warnings, and the four
    // robots checked below are those of the first load.
    sim_.call("POST", "/faults/http", QJsonObject{{"host", "account"}, {"path", "/v1/me/devices"}, {"status", 403}});
    QTest::ignoreMessage(QtWarningMsg, "Profile API rejected the stored token; keeping the local Quellor sign-in.");
    QTest::ignoreMessage(QtWarningMsg,
                         "Ostelmar Core Engine rejected the stored token; keeping the local Quellor "
                         "sign-in and cached operator roster.");
    s.acceptCallbackToken(token);  // the same token again restarts the load
    QVERIFY(!s.robotsLoaded());
    QTRY_VERIFY_WITH_TIMEOUT(s.robotsLoaded(), 10000);
    QVERIFY(s.isAuthenticated());
    QCOMPARE(s.robots().size(), 4);
    QCOMPARE(rig.local.get(account::kAuthTokenKey).value_or(""), token);
  }

  void signOutAndTheLogoutMarker() {
    Rig rig(sim_);
    const double now = rig.nowS();
    rig.local.set(account::kAuthTokenKey, tok("A", now - 10, now + 600));
    // The cache is written under another token of the same subject, so there is a roster for the
    // sign-out to remove.
    rig.client->writeRosterCache({account::BrontalRecord{"r1", "R1", "X", "online", "operator", "D", "", {}}},
                                 tok("A", 1, {}));
    auto& s = rig.make();
    s.toggleAuthentication();  // signed in: signs out, nothing sent
    QVERIFY(!s.isAuthenticated());
    QVERIFY(s.robotsLoaded());
    QVERIFY(s.robots().isEmpty());
    QVERIFY(!rig.local.get(account::kAuthTokenKey));
    QVERIFY(!rig.local.get(account::kRosterCacheKey));
    // The marker is the sign-out time in whole seconds; later callbacks are measured against it.
    QCOMPARE(rig.session.get(account::kLogoutMarkerKey).value_or(""), QString::number(rig.nowS()));

    QTest::ignoreMessage(QtWarningMsg, "Ignored an authentication callback issued before the explicit logout.");
    s.acceptCallbackToken(tok("A", now - 1, now + 600));
    QTest::ignoreMessage(QtWarningMsg, "Ignored an authentication callback issued before the explicit logout.");
    // A token without an issue time cannot show that it was issued after the sign-out, so it is
    // refused as well.
    s.acceptCallbackToken(tok("A", {}, now + 600));
    QVERIFY(s.authToken().isEmpty());
    // With the marker at N, an issue time of N + 0.9 is accepted, and adopting the token resets
    // the marker to 0.
    const QString sameSecond = tok("A", now + 0.9, now + 600);
    s.acceptCallbackToken(sameSecond);
    QCOMPARE(s.authToken(), sameSecond);
    QCOMPARE(rig.session.get(account::kLogoutMarkerKey).value_or(""), QString("0"));

    // After a restart there is no marker (the session store is new).
    Rig fresh(sim_);
    auto& s2 = fresh.make();
    s2.acceptCallbackToken(tok("A", now - 5000, now + 600));
    QVERIFY(!s2.authToken().isEmpty());
  }

  void expiryTickEmptiesTheRosterButKeepsTheToken() {
    Rig rig(sim_);
    const qint64 now = rig.nowS();
    const QString token = sim_.token({{"sub", "op-mara-0001"}, {"ttl", 30}});
    rig.local.set(account::kAuthTokenKey, token);
    auto& s = rig.make();
    s.start();
    QTRY_VERIFY_WITH_TIMEOUT(s.robotsLoaded(), 10000);
    QCOMPARE(s.robots().size(), 4);
    // The expiry is read from the token itself, because the simulator chose it when it issued the
    // token.
    const qint64 exp = account::decodeTokenPayload(token)->value("exp").toInteger();
    // Moves the clock to 19 ms past the expiry by taking off the part of a second already gone.
    // With the clock at 5400 ms and an expiry of 35 s: 30000 - 400 + 19 = 29619, which lands on
    // 35019 ms. The single millisecond added below reaches the tick at 35020.
    rig.clock.advance((exp - now) * 1000 - (rig.clock.nowMs() - now * 1000) + 19);
    QVERIFY(s.isAuthenticated() == false);  // the instant has passed...
    QCOMPARE(s.robots().size(), 4);         // ...but the tick fires 20 ms after it
    rig.clock.advance(1);
    QVERIFY(s.robots().isEmpty());
    QVERIFY(s.robotsLoaded());
    QCOMPARE(rig.local.get(account::kAuthTokenKey).value_or(""), token);
    QVERIFY(rig.client->readProfileCache(token));  // caches stay
  }

  void outsideTheHostOpensItsOwnWindow() {
    Rig rig(sim_, false);
    auto& s = rig.make(QUrl("http://127.0.0.1:47800"));
    s.toggleAuthentication();
    QCOMPARE(rig.ownWindow.size(), 1);
    // Without the host the redirect parameter holds the percent-encoded address given to make() in
    // place of the custom scheme.
    QVERIFY(
        rig.ownWindow.first().toString(QUrl::FullyEncoded).contains("auth_redirect=http%3A%2F%2F127.0.0.1%3A47800"));
  }

  void theTokenIsNeverLogged() {
    // Static because a message handler is a plain function pointer, so the lambda cannot capture a
    // local list.
    static QStringList messages;
    messages.clear();
    auto previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) { messages << m; });
    {
      Rig rig(sim_);
      const QString token = sim_.token({{"sub", "op-mara-0001"}});
      // Failing every request makes the session log its errors, where a token would be most likely
      // to slip out. The token is fetched before the fault is set.
      sim_.call("POST", "/faults/http", QJsonObject{{"host", "*"}, {"path", "*"}, {"status", 500}});
      auto& s = rig.make();
      s.start();
      s.acceptCallbackToken(token);
      QTRY_VERIFY_WITH_TIMEOUT(s.robotsLoaded(), 10000);
      s.acceptCallbackToken("ostelmar-quellor://auth?token=" + token.left(20));
      // Looks for the middle of the token's dot-separated parts, its payload, in each message.
      for (const QString& m : messages) QVERIFY2(!m.contains(token.section('.', 1, 1)), qPrintable(m));
      // Without a single captured message the loop above would pass without having checked
      // anything.
      QVERIFY(!messages.isEmpty());
    }
    // Puts back the test framework's own handler, which ignoreMessage() and the test log depend
    // on.
    qInstallMessageHandler(previous);
  }
};

QTEST_MAIN(TestOperatorSession)
#include "test_operatorsession.moc"
