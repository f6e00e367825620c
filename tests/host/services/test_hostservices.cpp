// HostServices: the permission set, the HTTP service (scope, header additions, bodies,
// cancellation, cookies) against a real local server, external open, scheme URL, version.
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

#include <sys/stat.h>

#include "host/schemelinks.h"
#include "host/services/cookiejar.h"
#include "host/services/hostservices.h"
#include "host/services/httpfetch.h"
#include "host/services/httpservice.h"
#include "host/services/opener.h"
#include "host/services/processcontrol.h"
#include "pelorin/buildconfig.h"
#include "testserver.h"

using namespace pelorin::host;

namespace {

// Records the URLs it is given and starts no outside program. It reports success every time, so a
// refusal seen in externalOpen must come from the host's own check of the target.
class FakeOpener : public Opener {
 public:
  bool open(const QUrl& url) override {
    opened.append(url);
    return true;
  }
  QList<QUrl> opened;
};

// Counts restart requests, so the test process itself keeps running.
class FakeProcess : public ProcessControl {
 public:
  QString restart() override {
    ++restarts;
    return {};
  }
  int restarts = 0;
};

// The .test names are reserved and do not resolve on the public network. Tests that use them stop
// at creating a request or looking up cookies, so no traffic goes to these hosts.
HttpScopeConfig makerScope() {
  HttpScopeConfig c;
  c.accountApiHost = QStringLiteral("api.maker.test");
  c.signInHost = QStringLiteral("signin.maker.test");
  c.hubHost = QStringLiteral("hub.maker.test");
  c.hardwareProfileHost = QStringLiteral("profiles.maker.test");
  return c;
}

// Turns the callback style of invoke() into a plain return value. The answer arrives through the
// event loop, which qWaitFor keeps running for up to 15 s; after that a failure reply is returned,
// so a lost answer fails the test and does not hang it. The channel receives messages pushed
// later, as events.listen needs.
HostReply call(HostServices& host, const QString& area, const QString& op, const QVariantMap& args = {},
               HostChannel channel = {}) {
  std::optional<HostReply> out;
  host.invoke(
      area, op, args, [&out](const HostReply& r) { out = r; }, std::move(channel));
  if (!QTest::qWaitFor([&] { return out.has_value(); }, 15000)) {
    return HostReply::failure(QStringLiteral("test: no answer"));
  }
  return *out;
}

// Sends the request and waits for the status and headers; the body is left for readChunk() or
// readBody(). The result of qWaitFor can be ignored because a timeout leaves the optional empty
// and the fallback failure is returned.
HttpFetch::Result fetchHead(HttpFetch& fetch) {
  std::optional<HttpFetch::Result> out;
  fetch.send([&out](const HttpFetch::Result& r) { out = r; });
  (void)QTest::qWaitFor([&] { return out.has_value(); }, 15000);
  return out.value_or(HttpFetch::Result{false, QStringLiteral("test: no answer"), {}});
}

// Asks for a single piece of the body, so it must follow a fetchHead() on the same fetch. A
// timeout comes back as a failed chunk that is not marked as the end.
HttpFetch::Chunk readChunk(HttpFetch& fetch) {
  std::optional<HttpFetch::Chunk> out;
  fetch.read([&out](const HttpFetch::Chunk& c) { out = c; });
  (void)QTest::qWaitFor([&] { return out.has_value(); }, 15000);
  return out.value_or(HttpFetch::Chunk{false, QStringLiteral("test: no answer"), {}, false});
}

// Folds the three outcomes into one value that a single QCOMPARE can show: the body, "<failed>"
// when the read reports an error, or "<no answer>" on a timeout. The error text is written only
// when the callback has run.
QByteArray readBody(HttpFetch& fetch, QString* error = nullptr) {
  std::optional<QByteArray> out;
  fetch.readAll([&](bool ok, const QByteArray& body, const QString& e) {
    out = ok ? body : QByteArray("<failed>");
    if (error) *error = e;
  });
  (void)QTest::qWaitFor([&] { return out.has_value(); }, 15000);
  return out.value_or("<no answer>");
}

const QString kHttp = QStringLiteral("http");

// The jar with its whole content in view.
struct OpenJar : PersistentCookieJar {
  using PersistentCookieJar::PersistentCookieJar;
  // allCookies() is protected in QNetworkCookieJar, hence the derived type. The names come out in
  // the jar's order, which the cookie file tests compare as well.
  QList<QByteArray> names() const {
    QList<QByteArray> out;
    for (const QNetworkCookie& c : allCookies()) out.append(c.name());
    return out;
  }
};

}  // namespace

class TestHostServices : public QObject {
  Q_OBJECT

 private:
  // Shared by the whole run, so the cookie file in it outlives single tests. Tests that depend on
  // its content remove the file first.
  QTemporaryDir dataDir_;
  std::unique_ptr<TestServer> server_;
  // This fake and the process fake are shared with the host, so a test can look at what the host
  // did through them while the host is still alive.
  std::shared_ptr<FakeOpener> opener_;
  std::shared_ptr<FakeProcess> process_;

  // Builds a new host over the shared data directory. A second host made after the first is gone
  // therefore reads the cookies the first one saved, which is how the tests imitate a restart.
  // Without a permission set the host works with its default grants, and links may stay null for
  // tests that do not touch scheme URLs.
  std::unique_ptr<HostServices> makeHost(SchemeLinks* links = nullptr, std::optional<PermissionSet> permissions = {}) {
    HostServicesSetup setup;
    setup.scope = makerScope();
    setup.opener = opener_;
    setup.process = process_;
    setup.links = links;
    setup.permissions = std::move(permissions);
    return std::make_unique<HostServices>(std::move(setup));
  }

 private slots:
  void initTestCase() {
    QVERIFY(dataDir_.isValid());
    // Must come before the first makeHost(), since the host's cookie file is expected in this
    // directory and should not land in the user's real data.
    qputenv("PELORIN_DATA_DIR", dataDir_.path().toUtf8());
    server_ = std::make_unique<TestServer>();
    QVERIFY2(server_->ok(), "test server did not start");
  }

  // Runs before each test function and each data row, so the recorded URLs and restart counts
  // start from nothing. Hosts take the pointers in makeHost(), so a host has to be made after
  // this.
  void init() {
    opener_ = std::make_shared<FakeOpener>();
    process_ = std::make_shared<FakeProcess>();
  }

  void refusesCallsOutsideThePermissionSet_data() {
    QTest::addColumn<QString>("area");
    QTest::addColumn<QString>("operation");
    QTest::newRow("destroy window") << "window"
                                    << "destroy";
    QTest::newRow("close window") << "window"
                                  << "close";
    QTest::newRow("hide window") << "window"
                                 << "hide";
    QTest::newRow("end process") << "process"
                                 << "exit";
    QTest::newRow("register scheme") << "links"
                                     << "register";
    QTest::newRow("unknown area") << "shell"
                                  << "execute";
  }
  void refusesCallsOutsideThePermissionSet() {
    QFETCH(QString, area);
    QFETCH(QString, operation);
    auto host = makeHost();
    int ran = 0;
    // A working handler is installed for the very operation that is refused. The failure can then
    // come only from the permission check and not from a missing handler, and the counter shows
    // that the handler was not reached.
    host->setHandler(area, operation, [&ran](auto&, auto&, HostCallback done) {
      ++ran;
      done(HostReply::success());
    });
    const HostReply r = call(*host, area, operation);
    QVERIFY(!r.ok);
    // The refusal names the call as area and operation joined by a dot, for example window.destroy
    // after the fixed text.
    QCOMPARE(r.error, QLatin1String(kNotAllowedText) + area + QLatin1Char('.') + operation);
    QCOMPARE(ran, 0);
  }

  void permissionSetIsData() {
    // Without http.create in the set, no request is even created.
    PermissionSet set = PermissionSet::standard();
    PermissionSet reduced;
    // Copies the standard grants of "main" except http.create, so the reduced host differs from a
    // normal one in that single permission and the refusal below can have no other cause.
    for (const Permission& p : set.granted(QStringLiteral("main"))) {
      if (p != Permission{kHttp, QStringLiteral("create")}) {
        reduced.grant(QStringLiteral("main"), p.area, p.operation);
      }
    }
    auto host = makeHost(nullptr, reduced);
    const HostReply r =
        call(*host, kHttp, QStringLiteral("create"), {{"method", "GET"}, {"url", server_->url("/echo")}});
    QVERIFY(!r.ok);
    QVERIFY(r.error.startsWith(QLatin1String(kNotAllowedText)));
    QCOMPARE(host->http()->openRequests(), 0);
    // Granted calls go through and answer later, never inside invoke().
    auto full = makeHost();
    bool answered = false;
    full->invoke(QStringLiteral("application"), QStringLiteral("version"), {},
                 [&answered](const HostReply&) { answered = true; });
    QVERIFY(!answered);
    // The macro runs the event loop, which the queued answer needs in order to arrive.
    QTRY_VERIFY(answered);
    // Grants belong to a named holder: "main" may call exit_app, while "other", which has no such
    // grant, may not even ask for the version.
    QVERIFY(PermissionSet::standard().allows("main", "command", "exit_app"));
    QVERIFY(!PermissionSet::standard().allows("other", "application", "version"));
  }

  void scope_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("account API devices") << "https://api.maker.test/v1/me/devices" << true;
    QTest::newRow("same path elsewhere") << "https://elsewhere.test/v1/me/devices" << false;
    QTest::newRow("suffix host") << "https://api.maker.test.evil.test/v1/me/devices" << false;
    QTest::newRow("prefix host") << "https://evilapi.maker.test/v1/me/devices" << false;
    QTest::newRow("account API over http") << "http://api.maker.test/v1/me/devices" << false;
    QTest::newRow("account API other port") << "https://api.maker.test:8443/v1/me/devices" << false;
    // QUrl lowercases the host while parsing, so the spelling makes no difference to the match.
    QTest::newRow("host case") << "https://API.Maker.TEST/v1/auth/profile" << true;
    QTest::newRow("sign-in") << "https://signin.maker.test/api/user/profile" << true;
    QTest::newRow("hub") << "https://hub.maker.test/socket.io/?EIO=4" << true;
    QTest::newRow("hardware profiles") << "https://profiles.maker.test/any" << true;
    QTest::newRow("localhost any port") << "http://localhost:47999/a/b?c=d" << true;
    QTest::newRow("localhost port 1") << "http://localhost:1/" << true;
    QTest::newRow("localhost default port") << "http://localhost/" << true;
    QTest::newRow("loopback address") << "http://127.0.0.1:5173/x" << true;
    QTest::newRow("https localhost") << "https://localhost/" << false;
    QTest::newRow("https localhost port") << "https://localhost:8443/x" << false;
    QTest::newRow("https loopback") << "https://127.0.0.1:8443/x" << false;
    QTest::newRow("other loopback address") << "http://127.0.0.2/" << false;
    QTest::newRow("ipv6 loopback") << "http://[::1]:8080/" << false;
    QTest::newRow("localhost lookalike") << "http://localhost.evil.test/" << false;
    QTest::newRow("websocket scheme") << "wss://hub.maker.test/" << false;
  }
  void scope() {
    QFETCH(QString, url);
    QFETCH(bool, allowed);
    // The rule is checked on its own and then through the host, so a create operation that failed
    // to consult the scope would show up. Creating does not send, which is why the reserved host
    // names can be used in the allowed rows.
    QCOMPARE(HttpScope(makerScope()).allows(QUrl(url)), allowed);
    auto host = makeHost();
    const HostReply r = call(*host, kHttp, QStringLiteral("create"), {{"method", "GET"}, {"url", url}});
    QCOMPARE(r.ok, allowed);
    // The exact refusal text is checked for http and https addresses; for the wss row it is enough
    // that the call fails.
    if (!allowed && url.startsWith(QLatin1String("http"))) {
      QCOMPARE(r.error, QLatin1String(kScopeRefusedText) + url);
    }
    // A refused address must leave no request behind. An allowed one is created and not sent here,
    // so the count says nothing useful for it.
    if (!allowed) QCOMPARE(host->http()->openRequests(), 0);
  }

  void scopeDefaultsComeFromTheBuild() {
    const HttpScopeConfig c = HttpScopeConfig::fromBuild();
    QCOMPARE(c.accountApiHost, QUrl(QString::fromLatin1(pelorin::build::kAccountApiUrl)).host());
    QCOMPARE(c.signInHost, QUrl(QString::fromLatin1(pelorin::build::kSignInUrl)).host());
    QCOMPARE(c.hubHost, QUrl(QString::fromLatin1(pelorin::build::kHubUrl)).host());
    QCOMPARE(c.hardwareProfileHost, QUrl(QString::fromLatin1(pelorin::build::kHardwareProfileUrl)).host());
    // Pins the length of the list, so a pattern added to or lost from the build's scope has to be
    // acknowledged here.
    QCOMPARE(HttpScope(c).patterns().size(), 6);
  }

  void createArgsHaveNoDataForAnEmptyBody() {
    FetchRequest req;
    req.method = QStringLiteral("POST");
    req.url = QUrl(QStringLiteral("http://localhost/x"));
    // For an empty body the key is left out altogether and not passed with an empty value. One or
    // more bytes make it appear.
    QVERIFY(!HttpFetch::createArgs(req).contains(QStringLiteral("data")));
    req.body = "abc";
    QCOMPARE(HttpFetch::createArgs(req).value(QStringLiteral("data")).toByteArray(), QByteArray("abc"));
  }

  void headerAdditions_data() {
    QTest::addColumn<QString>("method");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("headers");  // name, value, name, value...
    QTest::addColumn<QString>("header");
    QTest::addColumn<QString>("expected");
    // A POST or PUT without a body has to say so with a length of 0; a server could otherwise wait
    // for a body or refuse the request.
    QTest::newRow("POST without body") << "POST" << QByteArray() << QStringList() << "content-length"
                                       << "0";
    QTest::newRow("PUT without body") << "PUT" << QByteArray() << QStringList() << "content-length"
                                      << "0";
    QTest::newRow("POST with body") << "POST" << QByteArray("12345") << QStringList() << "content-length"
                                    << "5";
    // A byte range refers to the bytes as the server sends them. If the answer were compressed,
    // bytes 0-3 would be a fragment of the compressed data, so a ranged request asks for the plain
    // form.
    QTest::newRow("Range") << "GET" << QByteArray() << QStringList{"Range", "bytes=0-3"} << "accept-encoding"
                           << "identity";
    QTest::newRow("own User-Agent") << "GET" << QByteArray() << QStringList() << "user-agent"
                                    << QStringLiteral("PELORIN/") + QLatin1String(pelorin::build::kVersion);
    // The service's own User-Agent is a default that gives way to the caller's.
    QTest::newRow("caller's User-Agent") << "GET" << QByteArray() << QStringList{"User-Agent", "probe/1"}
                                         << "user-agent"
                                         << "probe/1";
    QTest::newRow("caller's header") << "GET" << QByteArray() << QStringList{"rid", "session"} << "rid"
                                     << "session";
  }
  void headerAdditions() {
    QFETCH(QString, method);
    QFETCH(QByteArray, body);
    QFETCH(QStringList, headers);
    QFETCH(QString, header);
    QFETCH(QString, expected);
    auto host = makeHost();
    FetchRequest req;
    req.method = method;
    req.url = QUrl(server_->url("/echo"));
    req.body = body;
    // The column holds names and values in turn, so the loop takes two entries per step and its
    // bound keeps headers[i + 1] inside the list.
    for (int i = 0; i + 1 < headers.size(); i += 2) req.headers.append({headers[i], headers[i + 1]});
    HttpFetch fetch(host.get(), req);
    const auto head = fetchHead(fetch);
    QVERIFY2(head.ok, qPrintable(head.error));
    QCOMPARE(head.response.status, 200);
    const QJsonObject echo = QJsonDocument::fromJson(readBody(fetch)).object();
    QCOMPARE(echo.value("method").toString(), method);
    QCOMPARE(echo.value("headers").toObject().value(header).toString(), expected);
    // The parsed header object can hold a name just once and would hide a repeated header. The raw
    // list shows whether the service added its own copy beside the caller's.
    QCOMPARE(echo.value("raw_headers").toArray().toVariantList().count(header), 1);
    // The echo server returns the body in base64, so arbitrary bytes pass through its JSON answer
    // unchanged.
    QCOMPARE(QByteArray::fromBase64(echo.value("body").toString().toLatin1()), body);
  }

  void createChecksItsInput_data() {
    QTest::addColumn<QVariantMap>("config");
    QTest::addColumn<QString>("error");
    // Each list entry stands for one byte, so 300 is outside 0 to 255 and must be refused, not cut
    // down to 44.
    QTest::newRow("byte out of range") << QVariantMap{{"method", "POST"}, {"data", QVariantList{104, 300}}}
                                       << "invalid request body";
    QTest::newRow("byte not a number") << QVariantMap{{"method", "POST"}, {"data", QVariantList{"x"}}}
                                       << "invalid request body";
    // A line break in a value would end the header and let the rest count as a header of its own.
    QTest::newRow("header with line break")
        << QVariantMap{{"headers", QVariantList{QVariant(QStringList{"X-A", "1\r\nHost: evil"})}}} << "invalid header";
    QTest::newRow("header name with space")
        << QVariantMap{{"headers", QVariantList{QVariant(QStringList{"X A", "1"})}}} << "invalid header";
    QTest::newRow("header not a pair") << QVariantMap{{"headers", QVariantList{QVariant(QStringList{"X-A"})}}}
                                       << "invalid header";
    // The method stands first in the request line, where a space separates it from the target.
    // "GET /x" would therefore change the target as well.
    QTest::newRow("method with space") << QVariantMap{{"method", "GET /x"}} << "invalid request method";
    QTest::newRow("proxy") << QVariantMap{{"proxy", QVariantMap{{"all", "http://127.0.0.1:1"}}}}
                           << "proxy settings are not supported";
  }
  void createChecksItsInput() {
    QFETCH(QVariantMap, config);
    QFETCH(QString, error);
    auto host = makeHost();
    // The rows leave out the address, which is only known once the server runs. With a valid one
    // filled in, the error has to come from the field under test.
    if (!config.contains("url")) config.insert("url", server_->url("/echo"));
    const HostReply r = call(*host, kHttp, "create", config);
    QVERIFY(!r.ok);
    QCOMPARE(r.error, error);
    QCOMPARE(host->http()->openRequests(), 0);
  }

  // Walks through the raw operations without HttpFetch: create returns the id to send, and the
  // reply to send carries the id to read the body from. The body is given as a list of numbers,
  // where 123 and 125 are the characters { and }.
  void bodyAsByteValues() {
    auto host = makeHost();
    const HostReply created =
        call(*host, kHttp, "create",
             {{"method", "POST"},
              {"url", server_->url("/echo")},
              {"headers", QVariantList{QVariant(QStringList{"Content-Type", "application/json"})}},
              {"data", QVariantList{123, 125}}});
    QVERIFY2(created.ok, qPrintable(created.error));
    const HostReply sent = call(*host, kHttp, "send", {{"rid", created.value}});
    QVERIFY2(sent.ok, qPrintable(sent.error));
    QByteArray body;
    for (;;) {
      QByteArray chunk =
          call(*host, kHttp, "read_body", {{"rid", sent.value.toMap().value("rid")}}).value.toByteArray();
      // A failed call gives an empty array. Checking for that first makes back() valid and also
      // ends the loop when a read fails.
      QVERIFY(!chunk.isEmpty());
      if (chunk.back() == '\1') break;
      // The last byte of a chunk is a flag and not data, so it is cut off before the bytes are
      // joined.
      body += chunk.chopped(1);
    }
    const QJsonObject echo = QJsonDocument::fromJson(body).object();
    QCOMPARE(QByteArray::fromBase64(echo.value("body").toString().toLatin1()), QByteArray("{}"));
    QCOMPARE(echo.value("headers").toObject().value("content-type").toString(), QStringLiteral("application/json"));
  }

  void bodyChunksEndWithALoneFlag() {
    auto host = makeHost();
    // Empty body: the first read is the end.
    HostReply created = call(*host, kHttp, "create", {{"method", "GET"}, {"url", server_->url("/empty")}});
    QVERIFY(created.ok);
    HostReply sent = call(*host, kHttp, "send", {{"rid", created.value}});
    QVERIFY2(sent.ok, qPrintable(sent.error));
    QCOMPARE(sent.value.toMap().value("status").toInt(), 200);
    const QVariant rid = sent.value.toMap().value("rid");
    // With nothing to deliver, the first read already returns the end marker: one byte of value 1
    // and no data.
    QCOMPARE(call(*host, kHttp, "read_body", {{"rid", rid}}).value.toByteArray(), QByteArray(1, '\1'));
    QVERIFY(!call(*host, kHttp, "read_body", {{"rid", rid}}).ok);  // released

    // A streamed body: data chunks flagged 0, then the lone flag 1.
    created = call(*host, kHttp, "create", {{"method", "GET"}, {"url", server_->url("/stream?pieces=3&size=10")}});
    sent = call(*host, kHttp, "send", {{"rid", created.value}});
    QVERIFY2(sent.ok, qPrintable(sent.error));
    QByteArray body;
    // The limit keeps a stream that does not end from holding up the test. Chunks may be split
    // differently from the server's three pieces, so the loop collects them without counting.
    for (int i = 0; i < 100; ++i) {
      const HostReply chunk = call(*host, kHttp, "read_body", {{"rid", sent.value.toMap().value("rid")}});
      QVERIFY2(chunk.ok, qPrintable(chunk.error));
      QByteArray bytes = chunk.value.toByteArray();
      QVERIFY(!bytes.isEmpty());
      if (bytes.back() == '\1') {
        // The end comes as a chunk of its own. Data sharing a chunk with the end flag would break
        // readers that stop at the flag without looking at the other bytes.
        QCOMPARE(bytes, QByteArray(1, '\1'));
        break;
      }
      QCOMPARE(bytes.back(), '\0');
      // A chunk flagged 0 must carry at least one data byte besides the flag, so an empty chunk
      // does not stand for "nothing yet".
      QVERIFY(bytes.size() > 1);
      bytes.chop(1);
      body += bytes;
    }
    QCOMPARE(body, QByteArray(10, 'a') + QByteArray(10, 'b') + QByteArray(10, 'c'));
    // Reading to the end is enough to release both the request and the response; no closing call
    // is made.
    QCOMPARE(host->http()->openResponses(), 0);
    QCOMPARE(host->http()->openRequests(), 0);
  }

  // HTTP defines these statuses as having no content, so the head must announce that no body
  // follows.
  void statusesWithoutBody_data() {
    QTest::addColumn<int>("status");
    QTest::newRow("204") << 204;
    QTest::newRow("205") << 205;
    QTest::newRow("304") << 304;
  }
  void statusesWithoutBody() {
    QFETCH(int, status);
    auto host = makeHost();
    HttpFetch fetch(host.get(),
                    FetchRequest{"GET", QUrl(server_->url(QStringLiteral("/status/%1").arg(status))), {}, {}});
    const auto head = fetchHead(fetch);
    QVERIFY2(head.ok, qPrintable(head.error));
    QCOMPARE(head.response.status, status);
    QVERIFY(!head.response.hasBody);
    const auto chunk = readChunk(fetch);
    // Reading is still permitted when there is no body. It succeeds at once with an empty final
    // chunk, so callers need no special case.
    QVERIFY(chunk.ok && chunk.end && chunk.data.isEmpty());
    // The host may drop its response a little after the answer has reached the caller, so the
    // count is awaited and not compared once.
    QTRY_COMPARE(host->http()->openResponses(), 0);
  }

  void errorStatusesStillCarryTheirBody() {
    auto host = makeHost();
    HttpFetch fetch(host.get(), FetchRequest{"GET", QUrl(server_->url("/status/404")), {}, {}});
    const auto head = fetchHead(fetch);
    // Here ok means that a response arrived, not that its status is a good one. QNetworkReply
    // itself treats 404 as an error, which must not turn into a failed send or cost the caller the
    // body.
    QVERIFY(head.ok);
    QCOMPARE(head.response.status, 404);
    QCOMPARE(readBody(fetch), QByteArray("status body"));
  }

  void dataUrlsAreAnsweredLocally_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("type");
    QTest::newRow("base64") << "data:text/plain;base64,aGVsbG8=" << QByteArray("hello") << "text/plain";
    // A data URL without a media type stands for text/plain;charset=US-ASCII, and %20 in its
    // content decodes to a space.
    QTest::newRow("percent") << "data:,A%20B" << QByteArray("A B") << "text/plain;charset=US-ASCII";
    QTest::newRow("empty") << "data:application/json," << QByteArray() << "application/json";
  }
  void dataUrlsAreAnsweredLocally() {
    QFETCH(QString, url);
    QFETCH(QByteArray, body);
    QFETCH(QString, type);
    auto host = makeHost();
    HttpFetch fetch(host.get(), FetchRequest{"GET", QUrl(url), {}, {}});
    const auto head = fetchHead(fetch);
    QVERIFY2(head.ok, qPrintable(head.error));
    // No server is involved, so the status 200 and the content type are made up from the URL
    // alone, and the body is read in the ordinary way.
    QCOMPARE(head.response.status, 200);
    QCOMPARE(head.response.header("content-type"), type);
    QCOMPARE(readBody(fetch), body);
  }

  void networkFailuresRejectWithTheClientText() {
    auto host = makeHost();
    // Listening and closing again yields a port number on which, most likely, nothing listens. The
    // connection is then refused quickly and needs no fixed port.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    HttpFetch refused(host.get(), FetchRequest{"GET", QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port)), {}, {}});
    auto r = fetchHead(refused);
    QVERIFY(!r.ok);
    QCOMPARE(r.error, QStringLiteral("Connection refused"));

    HttpFetch dropped(host.get(), FetchRequest{"GET", QUrl(server_->url("/drop")), {}, {}});
    r = fetchHead(dropped);
    QVERIFY(!r.ok);
    QVERIFY(!r.error.isEmpty());

    // A body cut short fails the read, not the send.
    HttpFetch truncated(host.get(), FetchRequest{"GET", QUrl(server_->url("/truncated")), {}, {}});
    r = fetchHead(truncated);
    // The head arrived whole, so sending succeeds. The shortage can be noticed only while the body
    // is read.
    QVERIFY2(r.ok, qPrintable(r.error));
    QString error;
    QCOMPARE(readBody(truncated, &error), QByteArray("<failed>"));
    QVERIFY(!error.isEmpty());
    // The failure sticks to the fetch: a further read repeats the same text and does not report an
    // end, which would make the short body look complete.
    QCOMPARE(readChunk(truncated).error, error);
    QTRY_COMPARE(host->http()->openResponses(), 0);
  }

  void redirectionsStayInScope() {
    auto host = makeHost();
    const QString outside = QStringLiteral("https://elsewhere.test/steal");
    // The target is percent-encoded so that its own punctuation stays inside the "to" parameter
    // and is not taken as part of the outer address.
    HttpFetch away(host.get(),
                   FetchRequest{"GET", QUrl(server_->url("/redirect?to=") + QUrl::toPercentEncoding(outside)), {}, {}});
    auto r = fetchHead(away);
    QVERIFY(!r.ok);
    // The refusal names the address the redirection pointed to, not the permitted one the request
    // started from.
    QCOMPARE(r.error, QLatin1String(kScopeRefusedText) + outside);

    // Names the same server by another host name that the scope also permits, so the hop changes
    // the host and must still be followed.
    const QString inside = QStringLiteral("http://localhost:%1/echo").arg(server_->port());
    HttpFetch follow(
        host.get(), FetchRequest{"GET", QUrl(server_->url("/redirect?to=") + QUrl::toPercentEncoding(inside)), {}, {}});
    r = fetchHead(follow);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.response.status, 200);
    // The response reports the address that finally answered. Callers that resolve relative links
    // or look up cookies need this one.
    QCOMPARE(r.response.url, QUrl(inside));
  }

  // The service follows redirections itself, so every answer is the final one, whatever the
  // number of hops, with the method and body rules of each status.
  void redirectChains_data() {
    QTest::addColumn<int>("hops");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("method");
    QTest::addColumn<int>("maxRedirections");  // -1: the service's default
    QTest::addColumn<bool>("followed");
    QTest::addColumn<QString>("finalMethod");
    QTest::addColumn<bool>("bodyKept");
    QTest::newRow("one hop") << 1 << 302 << "GET" << -1 << true << "GET" << false;
    QTest::newRow("two hops") << 2 << 302 << "GET" << -1 << true << "GET" << false;
    QTest::newRow("three hops, 301") << 3 << 301 << "GET" << -1 << true << "GET" << false;
    // Ten hops still succeed under the default limit; the row with eleven in redirectFailures_data
    // marks the other side of it.
    QTest::newRow("ten hops, the default limit") << 10 << 302 << "GET" << -1 << true << "GET" << false;
    // The limit counts the hops that may be followed and includes the last one: three hops pass
    // with a limit of 3 and fail with 2.
    QTest::newRow("caller's limit reached") << 3 << 302 << "GET" << 3 << true << "GET" << false;
    QTest::newRow("HEAD stays HEAD") << 2 << 302 << "HEAD" << -1 << true << "HEAD" << false;
    QTest::newRow("POST after 302 becomes GET") << 2 << 302 << "POST" << -1 << true << "GET" << false;
    QTest::newRow("POST after 303 becomes GET") << 2 << 303 << "POST" << -1 << true << "GET" << false;
    QTest::newRow("DELETE after 303 becomes GET") << 2 << 303 << "DELETE" << -1 << true << "GET" << false;
    // 307 and 308 repeat the request as it was, with method and body. 302 and 303 turn a POST into
    // a GET without its body, and 303 does so for DELETE too.
    QTest::newRow("POST after 307 stays POST") << 2 << 307 << "POST" << -1 << true << "POST" << true;
    QTest::newRow("PUT after 308 stays PUT") << 3 << 308 << "PUT" << -1 << true << "PUT" << true;
    QTest::newRow("none followed when the caller says so") << 1 << 302 << "GET" << 0 << false << "" << false;
  }
  void redirectChains() {
    QFETCH(int, hops);
    QFETCH(int, status);
    QFETCH(QString, method);
    QFETCH(int, maxRedirections);
    QFETCH(bool, followed);
    QFETCH(QString, finalMethod);
    QFETCH(bool, bodyKept);
    auto host = makeHost();
    const QString start = server_->url(QStringLiteral("/chain/%1?status=%2").arg(hops).arg(status));
    QVariantMap config{{"method", method}, {"url", start}};
    // Besides a list of numbers, the data entry may be a QByteArray.
    if (method == "POST" || method == "PUT") config.insert("data", QByteArray("payload"));
    // For -1 the key is left out altogether, so the service applies its own default.
    if (maxRedirections >= 0) config.insert("maxRedirections", maxRedirections);
    const HostReply created = call(*host, kHttp, "create", config);
    QVERIFY2(created.ok, qPrintable(created.error));
    const HostReply sent = call(*host, kHttp, "send", {{"rid", created.value}});
    QVERIFY2(sent.ok, qPrintable(sent.error));
    const QVariantMap head = sent.value.toMap();
    if (!followed) {
      // With a limit of 0 the redirection itself is the answer: its own status and the starting
      // address, and no error.
      QCOMPARE(head.value("status").toInt(), status);
      QCOMPARE(head.value("url").toString(), start);
      return;
    }
    QCOMPARE(head.value("status").toInt(), 200);
    // The number in the path is the hops still to go, so arriving at /chain/0 proves that the
    // whole chain was followed.
    QCOMPARE(QUrl(head.value("url").toString()).path(), QStringLiteral("/chain/0"));
    bool hasContentType = false;
    for (const QVariant& h : head.value("headers").toList()) {
      // Headers come as name and value pairs. Names are compared without regard to case, and
      // value(0) yields an empty string for an empty entry where indexing would fail.
      hasContentType |= h.toStringList().value(0).compare("content-type", Qt::CaseInsensitive) == 0;
    }
    QVERIFY(hasContentType);
    // A HEAD answer has headers but no body, so there is no echo to compare.
    if (method == "HEAD") return;
    QByteArray body;
    for (int i = 0; i < 100; ++i) {
      const QByteArray chunk = call(*host, kHttp, "read_body", {{"rid", head.value("rid")}}).value.toByteArray();
      QVERIFY(!chunk.isEmpty());
      if (chunk.back() == '\1') break;
      body += chunk.chopped(1);
    }
    const QJsonObject echo = QJsonDocument::fromJson(body).object();
    QCOMPARE(echo.value("method").toString(), finalMethod);
    QCOMPARE(QByteArray::fromBase64(echo.value("body").toString().toLatin1()),
             bodyKept ? QByteArray("payload") : QByteArray());
    // When the body is dropped on the way, the content type that described it must go as well.
    if (!bodyKept) QVERIFY(!echo.value("headers").toObject().contains("content-type"));
  }

  void redirectFailures_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QVariantMap>("extra");
    QTest::addColumn<QString>("error");  // empty: any error text
    QTest::newRow("eleven hops") << "/chain/11" << QVariantMap() << "";
    QTest::newRow("one over the caller's limit") << "/chain/3" << QVariantMap{{"maxRedirections", 2}} << "";
    const QString outside = QStringLiteral("https://elsewhere.test/steal");
    // The outside address is encoded twice because each hop decodes one layer. The first hop leads
    // back to the test server by a relative address and is permitted; the second one leaves the
    // scope, so checking just the first target would miss it.
    QTest::newRow("second hop leaves the scope")
        << QString::fromLatin1("/redirect?to=" +
                               QUrl::toPercentEncoding("/redirect?to=" + QUrl::toPercentEncoding(outside)))
        << QVariantMap() << QLatin1String(kScopeRefusedText) + outside;
    // A data URL is answered when the caller asks for it directly, but a server may not redirect
    // to one.
    QTest::newRow("hop to another scheme") << QString::fromLatin1("/redirect?to=" + QUrl::toPercentEncoding("data:,x"))
                                           << QVariantMap() << QLatin1String(kScopeRefusedText) + "data:,x";
    QTest::newRow("no final answer") << "/interim" << QVariantMap() << "";
  }
  void redirectFailures() {
    QFETCH(QString, path);
    QFETCH(QVariantMap, extra);
    QFETCH(QString, error);
    auto host = makeHost();
    QVariantMap config{{"method", "GET"}, {"url", server_->url(path)}};
    config.insert(extra);
    const HostReply created = call(*host, kHttp, "create", config);
    QVERIFY2(created.ok, qPrintable(created.error));
    const HostReply sent = call(*host, kHttp, "send", {{"rid", created.value}});
    // Should the send succeed by mistake, the message shows the status that came back.
    QVERIFY2(!sent.ok, qPrintable(QStringLiteral("status %1").arg(sent.value.toMap().value("status").toInt())));
    if (error.isEmpty()) {
      QVERIFY(!sent.error.isEmpty());
    } else {
      QCOMPARE(sent.error, error);
    }
    // A failed send has to clean up after itself, since the caller receives no response id with
    // which to release anything.
    QTRY_COMPARE(host->http()->openRequests(), 0);
    QCOMPARE(host->http()->openResponses(), 0);
  }

  void cancellationAtEachStage() {
    auto host = makeHost();
    // Before creation: fails at once.
    {
      HttpFetch fetch(host.get(), FetchRequest{"GET", QUrl(server_->url("/echo")), {}, {}});
      fetch.abort();
      std::optional<HttpFetch::Result> out;
      fetch.send([&out](const HttpFetch::Result& r) { out = r; });
      // The result is there without the event loop having run: a fetch aborted beforehand answers
      // inside send().
      QVERIFY(out.has_value());
      QCOMPARE(out->error, QStringLiteral("Request cancelled"));
    }
    // While the request is in flight: the request is cancelled on the host.
    {
      HttpFetch fetch(host.get(), FetchRequest{"GET", QUrl(server_->url("/hang")), {}, {}});
      std::optional<HttpFetch::Result> out;
      fetch.send([&out](const HttpFetch::Result& r) { out = r; });
      // Waits until the host really holds the request. The pause after it gives the request time
      // to reach the server, which keeps it waiting.
      QTRY_COMPARE(host->http()->openRequests(), 1);
      QTest::qWait(50);
      fetch.abort();
      // abort() answers the waiting caller before it returns. The host learns of it through its
      // own queue, so the count below is awaited.
      QVERIFY(out.has_value());
      QVERIFY(!out->ok);
      QCOMPARE(out->error, QStringLiteral("Request cancelled"));
      QTRY_COMPARE(host->http()->openRequests(), 0);
    }
    // Right after send(), while the request is being created.
    {
      HttpFetch fetch(host.get(), FetchRequest{"GET", QUrl(server_->url("/hang")), {}, {}});
      std::optional<HttpFetch::Result> out;
      fetch.send([&out](const HttpFetch::Result& r) { out = r; });
      // At this moment the caller has no request id yet that it could cancel. The abort has to be
      // remembered and applied when the creation is answered.
      fetch.abort();
      QVERIFY(out.has_value());
      QCOMPARE(out->error, QStringLiteral("Request cancelled"));
      // The count is also 0 before the request is created, so waiting for 0 would pass at once and
      // prove nothing. The pause lets a late creation finish first, and the plain comparison then
      // shows that nothing was left behind.
      QTest::qWait(100);
      QCOMPARE(host->http()->openRequests(), 0);
    }
    // While the body streams: the pending read fails and the body is cancelled.
    {
      // With 200 pieces the body is still on its way when the abort comes, so this is a cancelled
      // stream and not a finished one.
      HttpFetch fetch(host.get(), FetchRequest{"GET", QUrl(server_->url("/stream?pieces=200&size=10")), {}, {}});
      const auto head = fetchHead(fetch);
      QVERIFY2(head.ok, qPrintable(head.error));
      const auto first = readChunk(fetch);
      QVERIFY(first.ok && !first.end);
      std::optional<HttpFetch::Chunk> pending;
      fetch.read([&pending](const HttpFetch::Chunk& c) { pending = c; });
      fetch.abort();
      QVERIFY(pending.has_value());
      QCOMPARE(pending->error, QStringLiteral("Request cancelled"));
      // The cancellation lasts: later reads fail with the same text and do not look like a normal
      // end of the body.
      QCOMPARE(readChunk(fetch).error, QStringLiteral("Request cancelled"));
      QTRY_COMPARE(host->http()->openResponses(), 0);
    }
  }

  void cookiesSurviveARestart() {
    const QString file = dataDir_.filePath(QStringLiteral(".cookies"));
    QFile::remove(file);
    {
      // The braces end the first host's life before the file is examined and the second host is
      // made.
      auto host = makeHost();
      HttpFetch set(host.get(), FetchRequest{"GET", QUrl(server_->url("/setcookie")), {}, {}});
      QVERIFY(fetchHead(set).ok);
      QCOMPARE(readBody(set), QByteArray("set"));
      HttpFetch echo(host.get(), FetchRequest{"GET", QUrl(server_->url("/cookies")), {}, {}});
      QVERIFY(fetchHead(echo).ok);
      const QByteArray sent = readBody(echo);
      QVERIFY2(sent.contains("pelorin_keep=kept-value"), sent.constData());
      // This cookie is checked in the first run alone. After the restart the test makes no
      // statement about it.
      QVERIFY(sent.contains("pelorin_session=session-value"));
    }
    QVERIFY(QFile::exists(file));
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(file).constData(), &st), 0);
    // The file holds login state, so no one but its owner may read or write it. The mask removes
    // the file type bits that st_mode also contains.
    QCOMPARE(st.st_mode & 0777, mode_t(0600));
    {
      // A fresh jar, as after a program restart, reads the file back.
      auto host = makeHost();
      HttpFetch echo(host.get(), FetchRequest{"GET", QUrl(server_->url("/cookies")), {}, {}});
      QVERIFY(fetchHead(echo).ok);
      const QByteArray sent = readBody(echo);
      QVERIFY2(sent.contains("pelorin_keep=kept-value"), sent.constData());
      // Never sent to another host.
      HttpFetch other(
          host.get(),
          FetchRequest{"GET", QUrl(QStringLiteral("http://localhost:%1/cookies").arg(server_->port())), {}, {}});
      QVERIFY(fetchHead(other).ok);
      QCOMPARE(readBody(other), QByteArray());
      // A request that omits credentials neither sends nor stores cookies.
      FetchRequest bare{"GET", QUrl(server_->url("/cookies")), {}, {}};
      bare.omitCredentials = true;
      HttpFetch omitted(host.get(), bare);
      QVERIFY(fetchHead(omitted).ok);
      QCOMPARE(readBody(omitted), QByteArray());
    }
  }

  // A cookie set without Path takes its path from the decoded request path, which a hostile
  // redirection can fill with "; attribute" text or a line break. None of it may become a
  // record of its own when the file is read back.
  void cookieFileRecordsCannotBeForged_data() {
    QTest::addColumn<QString>("path");
    // Decoded, %3B is a semicolon and %20 a space, so the path reads like further cookie
    // attributes. The rows with %0A add a line break, which would begin a new record in a file
    // kept line by line.
    QTest::newRow("attributes behind the path") << "/plain/a%3B%20domain=api.maker.test%3B%20path=/";
    QTest::newRow("a record behind the path")
        << "/plain/a%0Apelorin_forged=1%3B%20domain=api.maker.test%3B%20path=/%0A";
    // The path is encoded once more so that it passes through the "to" parameter and reaches the
    // next hop with its own escapes intact.
    QTest::newRow("a record through a redirection")
        << "/redirect?to=" + QString::fromLatin1(QUrl::toPercentEncoding(
                                 "/plain/x%0Apelorin_forged=1%3B%20domain=.maker.test%3B%20path=/%0A"));
  }
  void cookieFileRecordsCannotBeForged() {
    QFETCH(QString, path);
    QFile::remove(dataDir_.filePath(QStringLiteral(".cookies")));
    // An address that has nothing to do with the test server but would match the domain written
    // into the odd paths. A cookie found for it means that path text was taken for attributes.
    const QUrl account(QStringLiteral("https://api.maker.test/v1/me/devices"));
    QUrl finalUrl;
    {
      auto host = makeHost();
      // StrictMode takes the escapes in the path as they are written and does not try to repair
      // the address.
      HttpFetch set(host.get(), FetchRequest{"GET", QUrl(server_->url(path), QUrl::StrictMode), {}, {}});
      const auto head = fetchHead(set);
      QVERIFY2(head.ok, qPrintable(head.error));
      QCOMPARE(readBody(set), QByteArray("set"));
      // After a redirection the cookie belongs to the last address, so the lookups have to use
      // that one and not the starting path.
      finalUrl = head.response.url;
      QCOMPARE(host->http()->cookieJar()->cookiesForUrl(finalUrl).size(), 1);
      QVERIFY(host->http()->cookieJar()->cookiesForUrl(account).isEmpty());
    }
    // Read back, as after a restart: the one real cookie, with its odd path, and nothing else.
    auto host = makeHost();
    QVERIFY(host->http()->cookieJar()->cookiesForUrl(account).isEmpty());
    const QList<QNetworkCookie> back = host->http()->cookieJar()->cookiesForUrl(finalUrl);
    QCOMPARE(back.size(), 1);
    QCOMPARE(back.first().name(), QByteArray("pelorin_plain"));
    // The word is still part of the path, which shows that it was stored and read back as text and
    // not interpreted as a domain.
    QVERIFY(back.first().path().contains(QLatin1String("domain=")));
  }

  // Files of the earlier form, one Set-Cookie line per cookie, are still read, but only lines
  // that are exactly what the jar wrote, for a domain that could have set them.
  void earlierCookieFileIsStillRead() {
    // A directory of its own keeps the handmade file apart from the one the hosts share.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral(".cookies"));
    QNetworkCookie kept("pelorin_keep", "kept-value");
    kept.setDomain(QStringLiteral("127.0.0.1"));
    kept.setPath(QStringLiteral("/"));
    kept.setHttpOnly(true);
    kept.setExpirationDate(QDateTime::currentDateTimeUtc().addDays(1));
    QNetworkCookie session("pelorin_session", "session-value");
    session.setDomain(QStringLiteral(".maker.test"));
    session.setPath(QStringLiteral("/v1"));
    // Its line gets a second domain and path appended below. Parsing such a line and writing it
    // out again does not reproduce it, so the jar can tell that it did not write the line itself.
    QNetworkCookie forged("pelorin_forged", "1");
    forged.setDomain(QStringLiteral("127.0.0.1"));
    forged.setPath(QStringLiteral("/a"));
    QNetworkCookie suffix("pelorin_everywhere", "1");
    // A whole top-level domain is not something a site can set a cookie for. The line is well
    // formed, so it has to be turned down for its domain.
    suffix.setDomain(QStringLiteral(".com"));
    suffix.setPath(QStringLiteral("/"));
    const QByteArray lines = kept.toRawForm(QNetworkCookie::Full) + "\n" + session.toRawForm(QNetworkCookie::Full) +
                             "\n" + forged.toRawForm(QNetworkCookie::Full) + "; domain=api.maker.test; path=/\n" +
                             suffix.toRawForm(QNetworkCookie::Full) + "\n";
    {
      QFile f(file);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write(lines);
    }
    OpenJar jar(file);
    // The two good lines are kept in file order, and the two bad ones are dropped without spoiling
    // the rest.
    QCOMPARE(jar.names(), (QList<QByteArray>{"pelorin_keep", "pelorin_session"}));
    QCOMPARE(jar.cookiesForUrl(QUrl("http://127.0.0.1/a")).value(0).value(), QByteArray("kept-value"));
    // A domain with a leading dot covers its subdomains and the path /v1 covers what lies below
    // it, so the cookie applies to api.maker.test/v1/x.
    QCOMPARE(jar.cookiesForUrl(QUrl("https://api.maker.test/v1/x")).value(0).value(), QByteArray("session-value"));
    // The next change writes the structured form, and it reads back the same.
    QNetworkCookie added("pelorin_added", "1");
    added.setDomain(QStringLiteral("127.0.0.1"));
    added.setPath(QStringLiteral("/"));
    QVERIFY(jar.insertCookie(added));
    // The file is opened while the jar is still alive, so the insertion itself must have written
    // it, not the jar's destructor.
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(QJsonDocument::fromJson(f.readAll()).isObject());
    OpenJar reread(file);
    // The cookies taken over from the earlier form are written along with the new one, so the
    // change of format loses nothing.
    QCOMPARE(reread.names(), (QList<QByteArray>{"pelorin_keep", "pelorin_session", "pelorin_added"}));
  }

  void unreadableCookieFileStartsEmpty() {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral(".cookies"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The length is passed explicitly because the data starts with a zero byte, at which a C
    // string would end.
    f.write("\x00\xff garbage ;;; =\n=;\nname\n", 24);
    // Closing flushes the bytes to disk, so the jar finds them when it reads the file.
    f.close();
    PersistentCookieJar jar(file);
    QVERIFY(jar.cookiesForUrl(QUrl(QStringLiteral("http://localhost/"))).isEmpty());
  }

  void externalOpen_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("allowed");
    // The program's own callback scheme is for links coming in; it is not among the targets that
    // may be opened outwards.
    QTest::newRow("scheme callback") << "ostelmar-quellor://auth" << false;
    QTest::newRow("scheme callback with token") << "ostelmar-quellor://auth?token=x" << false;
    QTest::newRow("https") << "https://signin.maker.test/?auth_redirect=ostelmar-quellor%3A%2F%2Fauth" << true;
    // Two characters after the slashes are enough, while the row with just one is refused.
    QTest::newRow("http") << "http://ab" << true;
    QTest::newRow("mailto") << "mailto:ops@example.org" << true;
    QTest::newRow("tel") << "tel:5551234" << true;
    QTest::newRow("http one char only") << "http://a" << false;
    QTest::newRow("https empty") << "https://" << false;
    QTest::newRow("mailto empty") << "mailto:" << false;
    QTest::newRow("tel plus") << "tel:+5551234" << false;
    QTest::newRow("javascript") << "javascript:alert(1)" << false;
    QTest::newRow("file") << "file:///etc/passwd" << false;
    // The check works on the text as given: neither capital letters in the scheme nor a leading
    // space is put right first, though QUrl would accept the capitals.
    QTest::newRow("upper case scheme") << "HTTPS://example.org" << false;
    QTest::newRow("non-ascii word") << QString::fromUtf8("https://\xc3\xa9xample.org") << false;
    QTest::newRow("leading space") << " https://example.org" << false;
  }
  void externalOpen() {
    QFETCH(QString, target);
    QFETCH(bool, allowed);
    auto host = makeHost();
    const HostReply r = call(*host, "opener", "open", {{"target", target}});
    QCOMPARE(r.ok, allowed);
    if (allowed) {
      // Comparing the whole list also shows that the target was opened exactly once.
      QCOMPARE(opener_->opened, QList<QUrl>{QUrl(target)});
    } else {
      // The refusal must happen before the opener is involved, since the fake would accept
      // whatever it is given.
      QVERIFY(opener_->opened.isEmpty());
      QCOMPARE(r.error, QLatin1String(kOpenRefusedText) + target);
    }
  }

  void schemeUrlVersionAndRestart() {
    // Declared before the host, which holds a plain pointer to it. Locals are destroyed in reverse
    // order, so the links outlive the host.
    SchemeLinks links({QStringLiteral("ostelmar-quellor")});
    auto host = makeHost(&links);
    HostReply r = call(*host, "links", "get_current");
    QVERIFY(r.ok);
    // Asking before a link has arrived is no error; the call succeeds with a null value.
    QVERIFY(r.value.isNull());

    QList<QStringList> notified;
    // The last argument is the channel on which the events arrive. The value of the reply
    // identifies this listener and is needed again for unlisten.
    r = call(*host, "events", "listen", {{"event", QLatin1String(kNewUrlEvent)}},
             [&notified](const QVariant& m) { notified.append(m.toStringList()); });
    QVERIFY(r.ok);
    const QString url = QStringLiteral("ostelmar-quellor://auth?token=abc");
    // examine() receives a command line, program path first, and reports whether it found an
    // address of a registered scheme in it.
    QVERIFY(links.examine({QStringLiteral("/usr/bin/pelorin"), url}));
    QTRY_COMPARE(notified, QList<QStringList>{QStringList{url}});
    // Telling the listeners does not use the address up, so a part of the UI that starts later can
    // still ask for it.
    QCOMPARE(call(*host, "links", "get_current").value.toStringList(), QStringList{url});
    // r still holds the reply to listen, since the calls in between did not assign to it.
    QVERIFY(call(*host, "events", "unlisten", {{"id", r.value}}).ok);
    links.examine({QStringLiteral("/usr/bin/pelorin"), url + "2"});
    // Events are delivered through the event loop, so a wrongly sent one would arrive during this
    // pause. Without it the count would be compared too early to show anything.
    QTest::qWait(20);
    QCOMPARE(notified.size(), 1);

    r = call(*host, "application", "version");
    QCOMPARE(r.value.toString(), QStringLiteral("0.1.10"));
    QCOMPARE(call(*host, "application", "identifier").value.toString(), QStringLiteral("org.ostelmar.quellor"));
    QVERIFY(call(*host, "process", "restart").ok);
    // The restart went through the injected process control, and exactly once.
    QCOMPARE(process_->restarts, 1);
  }
};

// Starts the tests with a QCoreApplication, so they have an event loop but need no display.
QTEST_GUILESS_MAIN(TestHostServices)
#include "test_hostservices.moc"
