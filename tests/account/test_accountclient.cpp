// The account client against the fleet simulator: real HTTP, real shapes, injected failures.
#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

#include "account/accountclient.h"
#include "core/clock.h"
#include "fleetsim.h"
#include "host/services/hostservices.h"
#include "store/sessionstore.h"
#include "tokens.h"

using namespace pelorin;
using account::AccountClient;
using account::AccountError;

// Runs one AccountClient against one simulator for all cases. A case sets HTTP faults, calls
// profile() or roster(), which block until the asynchronous reply arrives, and then checks the
// value or the error's message and status. Because the simulator is shared, init() wipes its fault
// rules and request log before each test, and the failure tests also call it by hand between
// steps.
class TestAccountClient : public QObject {
  Q_OBJECT
  FleetSim sim_;
  QTemporaryDir dir_;
  store::SessionStore store_;
  core::ManualClock clock_{QDateTime::currentMSecsSinceEpoch()};
  // Declared after the directory, store and clock, and before the client. Members are destroyed in
  // reverse order, so the client goes before the host services it was given, and both go before
  // the cookie directory is removed.
  std::unique_ptr<host::HostServices> host_;
  std::unique_ptr<AccountClient> client_;

  account::AccountResult<account::OperatorProfile> profile(const QString& token,
                                                           account::CancelHandle cancel = account::newCancelHandle()) {
    // Empty means that no answer has come yet, which keeps a pending request apart from one that
    // answered with an error.
    std::optional<account::AccountResult<account::OperatorProfile>> out;
    client_->fetchOperatorProfile(token, cancel, [&](auto r) { out = r; });
    // The QTRY macro spins the event loop, without which the reply could not be delivered. It
    // leaves with a bare return on failure, which only compiles in a void function, hence the
    // lambda. A timeout marks the test failed and the default result is returned.
    [&] { QTRY_VERIFY_WITH_TIMEOUT(out.has_value(), 10000); }();
    return out.value_or(account::AccountResult<account::OperatorProfile>{});
  }
  // Without a profile the client has only the token to tell whose robots to keep. The profile
  // comes before the cancel handle here, the reverse of fetchOperatorBrontales().
  account::AccountResult<QList<account::BrontalRecord>> roster(const QString& token,
                                                               std::optional<account::OperatorProfile> p = std::nullopt,
                                                               account::CancelHandle cancel = nullptr) {
    std::optional<account::AccountResult<QList<account::BrontalRecord>>> out;
    client_->fetchOperatorBrontales(token, cancel, p, [&](auto r) { out = r; });
    [&] { QTRY_VERIFY_WITH_TIMEOUT(out.has_value(), 10000); }();
    return out.value_or(account::AccountResult<QList<account::BrontalRecord>>{});
  }
  void fault(const QString& host, const QString& path, int status, const QJsonValue& body = QJsonValue()) {
    QJsonObject rule{{"host", host}, {"path", path}, {"status", status}};
    // The default argument is a JSON null, so a call without a body sends a rule that has no
    // "body" key at all.
    if (!body.isUndefined() && !body.isNull()) rule.insert("body", body);
    sim_.call("POST", "/faults/http", rule);
  }
  QStringList ids(const QList<account::BrontalRecord>& robots) {
    QStringList out;
    for (const auto& r : robots) out << r.id;
    return out;
  }

 private slots:
  void initTestCase() {
    // The simulator must be running before the client is built, since both endpoints are read from
    // it below.
    QVERIFY2(sim_.start(), qPrintable(sim_.error()));
    host::HostServicesSetup setup;
    setup.cookieFile = dir_.filePath(".cookies");
    host_ = std::make_unique<host::HostServices>(setup);
    client_ = std::make_unique<AccountClient>(store_, clock_, host_.get(),
                                              AccountClient::Endpoints{sim_.accountApi(), sim_.signIn()});
  }
  void init() {
    sim_.call("DELETE", "/faults/http");
    // rosterFailures() asserts that no devices request was made, which only holds if earlier
    // requests are gone from the log.
    sim_.call("DELETE", "/requests");
  }

  // Each subject makes the simulator answer in the shape its row names; the test body is the same
  // for all three.
  void profilesInEveryShape_data() {
    QTest::addColumn<QString>("sub");
    QTest::addColumn<QString>("name");
    QTest::newRow("wrapped in data") << "op-mara-0001"
                                     << "Mara Quellon";
    QTest::newRow("data.result.user, other key names") << "op-tobin-0002"
                                                       << "Tobin Arkwright";
    QTest::newRow("401 first, user from sign-in host") << "op-ilse-0003"
                                                       << "Ilse Varga";
  }
  void profilesInEveryShape() {
    QFETCH(QString, sub);
    QFETCH(QString, name);
    const auto r = profile(sim_.token({{"sub", sub}}));
    QVERIFY2(r.ok(), qPrintable(r.error.message));
    QCOMPARE(r.value->text("name").value_or(""), name);
    QVERIFY(r.value->text("avatar_url").has_value());
    // The shapes differ in the key that holds the identity, so either one is accepted.
    QVERIFY(r.value->text("id") || r.value->text("user_id"));
  }

  void profileFailures() {
    const QString token = sim_.token();
    fault("account", "/v1/auth/profile", 403);
    // The sign-in host is the second source for the profile. Its 500 must not hide the first
    // host's 403: the outcome is still an authorisation rejection, reported as 401.
    fault("signin", "/api/user/profile", 500);
    auto r = profile(token);
    QVERIFY(!r.ok());
    QCOMPARE(r.error.message, QString("Ostelmar session is no longer authorised."));
    QCOMPARE(r.error.status, 401);
    QVERIFY(account::isAuthorizationRejection(r.error));

    init();
    fault("account", "/v1/auth/profile", 503);
    // Here the second host answers 200 with an unreadable body, which counts as a reply without a
    // user and gives 502, not the first host's 503.
    fault("signin", "/api/user/profile", 200, QString("this is not json"));
    r = profile(token);
    QCOMPARE(r.error.message, QString("Profile response did not contain a user."));
    QCOMPARE(r.error.status, 502);

    init();
    // A 200 without a user also sends the client on to the second host, whose 404 is then the
    // status reported.
    fault("account", "/v1/auth/profile", 200, QJsonObject{{"status", "OK"}});
    fault("signin", "/api/user/profile", 404);
    r = profile(token);
    QCOMPARE(r.error.message, QString("Profile request failed with HTTP 404."));
    QCOMPARE(r.error.status, 404);
    QVERIFY(!account::isAuthorizationRejection(r.error));

    // A token the service does not accept.
    init();
    r = profile(sim_.token({{"bad_signature", true}}));
    QCOMPARE(r.error.status, 401);
  }

  void rosterFiltersAndNormalises() {
    const QString token = sim_.token({{"sub", "op-mara-0001"}});
    const auto p = profile(token);
    QVERIFY(p.ok());
    const auto r = roster(token, p.value);
    QVERIFY2(r.ok(), qPrintable(r.error.message));
    // Only this operator's robots, in the service's order; foreign entries dropped.
    QCOMPARE(ids(*r.value), (QStringList{"BR-0001", "BR-0002", "BR-0004", "BRT-1851"}));
    QCOMPARE(r.value->at(0).name, QString("KESTREL"));
    QCOMPARE(r.value->at(0).unitClass, QString("FIELD BRONTAL"));
    // The third robot, BR-0004, is the one checked for an expiry time.
    QVERIFY(r.value->at(2).expiresAt.has_value());

    // The request carried the bearer token and the two headers, and no cookie.
    const QJsonArray log = sim_.requests("account", "/v1/me/devices");
    // The profile call uses another path, so the last entry under this one is the roster request
    // just made.
    QVERIFY(!log.isEmpty());
    const QJsonObject entry = log.last().toObject();
    const QJsonObject headers = entry.value("headers").toObject();
    QCOMPARE(entry.value("authorization").toString(), QString("bearer"));
    QCOMPARE(headers.value("rid").toString(), QString("session"));
    QCOMPARE(headers.value("st-auth-mode").toString(), QString("header"));
    QCOMPARE(entry.value("cookies").toArray().size(), 0);

    // Another operator's list, in another shape, with a user name in another letter case.
    const QString tobin = sim_.token({{"sub", "op-tobin-0002"}});
    const auto t = roster(tobin, profile(tobin).value);
    QVERIFY2(t.ok(), qPrintable(t.error.message));
    // BR-0002 is in both operators' rosters, while BR-0001 was only in the first, so the filter
    // must follow the identity of the token in use.
    QVERIFY(ids(*t.value).contains("BR-0002"));
    QVERIFY(!ids(*t.value).contains("BR-0001"));
  }

  void rosterFailures() {
    const QString token = sim_.token();
    fault("account", "/v1/me/devices", 403);
    auto r = roster(token);
    QCOMPARE(r.error.message, QString("Ostelmar Core Engine rejected the session."));
    // The devices request keeps its 403, whereas a 403 on the profile is reported as 401.
    QCOMPARE(r.error.status, 403);

    init();
    fault("account", "/v1/me/devices", 500);
    r = roster(token);
    QCOMPARE(r.error.message, QString("Ostelmar Core Engine devices request failed with HTTP 500."));

    init();
    // An empty list under data.robots is refused as invalid with 502; it is not taken for an
    // operator without robots.
    fault("account", "/v1/me/devices", 200, QJsonObject{{"data", QJsonObject{{"robots", QJsonArray()}}}});
    r = roster(token);
    QCOMPARE(r.error.message, QString("Ostelmar Core Engine returned an invalid devices list."));
    QCOMPARE(r.error.status, 502);

    init();
    fault("account", "/v1/me/devices", 200, QString("<html>"));
    QCOMPARE(roster(token).error.status, 502);

    // No identity at all: refused before anything is sent.
    init();
    r = roster(makeToken({{"name", "nobody"}}));
    QCOMPARE(r.error.message, QString("The Ostelmar profile has no Operator identity."));
    QCOMPARE(r.error.status, 401);
    QVERIFY(sim_.requests("account", "/v1/me/devices").isEmpty());
  }

  void cancellationIsToldApart() {
    // The 3000 ms delay far outlasts the 100 ms timers below, so each cancel lands while its
    // request is still waiting.
    sim_.call("POST", "/faults/http", QJsonObject{{"host", "*"}, {"path", "*"}, {"delay_ms", 3000}});
    const QString token = sim_.token();
    auto cancel = account::newCancelHandle();
    QTimer::singleShot(100, [cancel] { cancel->cancel(); });
    const auto p = profile(token, cancel);
    QVERIFY(account::isCancellation(p.error));
    // The roster needs a new handle, as the first one is already cancelled.
    auto cancel2 = account::newCancelHandle();
    QTimer::singleShot(100, [cancel2] { cancel2->cancel(); });
    const auto r = roster(token, std::nullopt, cancel2);
    QVERIFY(account::isCancellation(r.error));
    QVERIFY(!account::isAuthorizationRejection(r.error));
  }
};

QTEST_MAIN(TestAccountClient)
#include "test_accountclient.moc"
