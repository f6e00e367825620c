// The update service against a real local feed server, with packages signed by the minisign
// tool: check, download with ordered progress, verification, install.
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

#include <sys/stat.h>

#include "fakeappimage.h"
#include "host/services/hostservices.h"
#include "host/services/installer.h"
#include "host/services/opener.h"
#include "host/services/orderedchannel.h"
#include "host/services/processcontrol.h"
#include "host/services/updater.h"
#include "pelorin/buildconfig.h"
#include "testserver.h"
#include "updatercall.h"

using namespace pelorin::host;

namespace {

// Runs the updater through the same host calls a UI would make: a feed is written to a served
// folder, check returns a record with a handle, download turns that handle into a handle for
// verified bytes, and install takes both. Signatures are made once at the start, while the
// recording installer and restart counter are replaced before each test, so a test can prove that
// nothing was installed or restarted. The ordered channel and the AppImage installer are also
// tested directly, without a host.
class FakeInstaller : public Installer {
 public:
  // The call is recorded before failWith is returned, so a failing install still counts as an
  // attempt. An empty result means success.
  QString install(const QByteArray& package, const QString& version) override {
    installed.append(package);
    versions.append(version);
    return failWith;
  }
  QList<QByteArray> installed;
  QStringList versions;
  QString failWith;
};

class FakeProcess : public ProcessControl {
 public:
  // Only counts, since a real restart would end the test run. The empty result reports no error.
  QString restart() override {
    ++restarts;
    return {};
  }
  int restarts = 0;
};

// If the variable is unset this is empty and the key path starts at the file system's root;
// signing then fails and initTestCase stops the run.
QString sourceDir() {
  return qEnvironmentVariable("PELORIN_TEST_SOURCE_DIR");
}

// Closing standard input gives a prompt end of file instead of letting it wait for an answer. A
// tool that cannot start, runs longer than 20 s, crashes or exits with another code than 0 gives
// false; exitCode() has meaning only after a normal exit.
bool runMinisign(const QStringList& args) {
  QProcess p;
  p.start(QStringLiteral("/usr/bin/minisign"), args);
  p.closeWriteChannel();
  return p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A short write counts as failure. Empty data succeeds with 0 == 0, which the empty body case
// relies on.
bool writeFile(const QString& path, const QByteArray& data) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// A file that cannot be opened reads as empty, so callers that need content must check for that.
QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

class TestUpdater : public QObject {
  Q_OBJECT

 private:
  // Holds the served feeds and packages, the signatures, the second key pair and the cookie file.
  // It is declared before server_, so it is destroyed after the server that reads from it.
  QTemporaryDir root_;
  std::unique_ptr<TestServer> server_;
  // Shared with each host that makeHost builds, so a test can still read the records and set
  // failWith after the host exists.
  std::shared_ptr<FakeInstaller> installer_;
  std::shared_ptr<FakeProcess> process_;
  // The exact bytes that were signed. Tests compare against them later, so changes are made to a
  // copy.
  QByteArray package_;

  // Signs `file` in the served folder; returns the Base64 of the .minisig file.
  QByteArray sign(const QString& name, bool legacy = false, const QString& key = {}) {
    // The two formats get different file names, so both signatures of one package can lie side by
    // side for later tests.
    const QString sig = root_.filePath(name + (legacy ? ".legacy.minisig" : ".minisig"));
    // An empty key selects the test key whose signatures verify against the public key set in
    // config().
    QStringList args{"-S",
                     "-s",
                     key.isEmpty() ? sourceDir() + "/tools/fleetsim/keys/test-release.key" : key,
                     "-m",
                     root_.filePath(name),
                     "-x",
                     sig,
                     "-t",
                     "PELORIN test release"};
    // Goes in right after -S; -l makes minisign sign the file itself rather than its hash.
    if (legacy) args.insert(1, "-l");
    if (!runMinisign(args)) return {};
    return readFile(sig).toBase64();
  }

  // The common starting point, which tests adjust before makeHost. Plain HTTP to loopback is
  // allowed by default because the test server is reached that way. The target and the installer
  // kind together give the preferred feed entry, linux-x86_64-appimage.
  UpdaterConfig config(const QString& feedPath, bool allowLoopbackHttp = true) const {
    UpdaterConfig c;
    c.endpoint = QUrl(server_->url(feedPath));
    c.publicKey = QByteArray(pelorin::build::kUpdatePublicKey);
    c.allowLoopbackHttp = allowLoopbackHttp;
    c.target = QStringLiteral("linux-x86_64");
    c.installerKind = QStringLiteral("appimage");
    // Two digits at the end make the order of versions matter: 0.1.9 is older than 0.1.10, though
    // it sorts after it as text.
    c.currentVersion = QStringLiteral("0.1.10");
    return c;
  }

  // Call it after init() has made the fakes, because the setup copies those pointers. Hosts built
  // within one test therefore share one installer and one restart count.
  std::unique_ptr<HostServices> makeHost(const UpdaterConfig& c) {
    HostServicesSetup setup;
    setup.updater = c;
    setup.installer = installer_;
    setup.process = process_;
    setup.opener = std::make_shared<NoOpener>();
    setup.cookieFile = root_.filePath(QStringLiteral("jar.cookies"));
    return std::make_unique<HostServices>(std::move(setup));
  }

  // QVERIFY returns only from this helper: a failed write marks the test as failed, but the
  // caller's next statement still runs.
  void writeFeed(const QString& name, const QJsonObject& feed) {
    QVERIFY(writeFile(root_.filePath(name), QJsonDocument(feed).toJson()));
  }

  // The notes and the date are fixed because downloadVerifyInstall compares them with the record.
  // The signature is Base64, so Latin-1 loses nothing.
  QJsonObject platformFeed(const QString& version, const QString& platform, const QString& url,
                           const QByteArray& signature) {
    return QJsonObject{
        {"version", version},
        {"notes", "Better drive control."},
        {"pub_date", "2026-12-01T10:00:00Z"},
        {"platforms",
         QJsonObject{{platform, QJsonObject{{"url", url}, {"signature", QString::fromLatin1(signature)}}}}}};
  }

 private slots:
  // The order matters: the server needs the folder, and minisign needs the package on disk before
  // it can sign it. A failure here makes Qt Test skip the test functions.
  void initTestCase() {
    QVERIFY(root_.isValid());
    server_ = std::make_unique<TestServer>(root_.path());
    QVERIFY2(server_->ok(), "test server did not start");
    package_ = fakeAppImage(70000) + "PELORIN 9.9.9";
    QVERIFY(writeFile(root_.filePath("pelorin.AppImage"), package_));
    // Must match byte for byte what /stream?pieces=3&size=10 sends, 30 bytes in three runs,
    // because the signature is made over this file while the package comes from the stream.
    QVERIFY(writeFile(root_.filePath("stream.bin"), QByteArray(10, 'a') + QByteArray(10, 'b') + QByteArray(10, 'c')));
    QVERIFY(!sign("pelorin.AppImage").isEmpty());
    QVERIFY(!sign("pelorin.AppImage", true).isEmpty());
    // A second key pair without a password (-W), for the package signed by a key the updater does
    // not know.
    QVERIFY(runMinisign({"-G", "-W", "-p", root_.filePath("other.pub"), "-s", root_.filePath("other.key")}));
  }

  // Qt Test calls this before each data row too, so the counts start at zero and a failWith never
  // reaches the next row.
  void init() {
    installer_ = std::make_shared<FakeInstaller>();
    process_ = std::make_shared<FakeProcess>();
  }

  void checkErrors_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("feed");  // written as /files/case.json when path is empty
    QTest::addColumn<QString>("error");    // empty: no update (a null result)
    const QByteArray sig = "c2ln";
    // A 204 is a valid answer without a feed; a served but empty body, further down, is an error.
    QTest::newRow("204 means none") << "/status/204" << QByteArray() << "";
    QTest::newRow("server error") << "/status/500" << QByteArray() << kUpdateBadStatusText;
    QTest::newRow("not found") << "/files/none.json" << QByteArray() << kUpdateBadStatusText;
    QTest::newRow("unreadable JSON") << "" << QByteArray("{\"version\": \"9.9.9\",") << kUpdateBadReleaseText;
    QTest::newRow("not an object") << "" << QByteArray("[1, 2]") << kUpdateBadReleaseText;
    QTest::newRow("empty body") << "" << QByteArray() << kUpdateBadReleaseText;
    QTest::newRow("version not semantic")
        << "" << QByteArray("{\"version\": \"nine\", \"url\": \"https://x.test/p\", \"signature\": \"c2ln\"}")
        << kUpdateBadReleaseText;
    QTest::newRow("version not text") << ""
                                      << QByteArray(
                                             "{\"version\": 9, \"url\": \"https://x.test/p\", \"signature\": \"c2ln\"}")
                                      << kUpdateBadReleaseText;
    QTest::newRow("bad date") << ""
                              << QByteArray(
                                     "{\"version\": \"9.9.9\", \"pub_date\": \"yesterday\", \"url\": "
                                     "\"https://x.test/p\", \"signature\": \"c2ln\"}")
                              << kUpdateBadReleaseText;
    // The version is newer, so a package is needed, but there is neither a url nor a platforms
    // object.
    QTest::newRow("no package at all") << "" << QByteArray("{\"version\": \"9.9.9\"}") << kUpdateBadReleaseText;
    QTest::newRow("entry without signature")
        << ""
        << QByteArray("{\"version\": \"9.9.9\", \"platforms\": {\"linux-x86_64\": {\"url\": \"https://x.test/p\"}}}")
        << kUpdateBadReleaseText;
    QTest::newRow("platforms not an object")
        << "" << QByteArray("{\"version\": \"9.9.9\", \"platforms\": []}") << kUpdateBadReleaseText;
    // The message names the plain target, not the installer-kind entry that is preferred when
    // present.
    QTest::newRow("missing platform") << ""
                                      << QByteArray(
                                             "{\"version\": \"9.9.9\", \"platforms\": {\"windows-x86_64\": {\"url\": "
                                             "\"https://x.test/p\", \"signature\": \"c2ln\"}}}")
                                      << QLatin1String(kUpdateMissingPlatformText) + "linux-x86_64";
    QTest::newRow("same version")
        << "" << QByteArray("{\"version\": \"0.1.10\", \"url\": \"https://x.test/p\", \"signature\": \"c2ln\"}") << "";
    // The empty platforms object would be an error for a newer version. Here it gives no update,
    // so versions are compared before a platform is looked up.
    QTest::newRow("older version") << "" << QByteArray("{\"version\": \"0.1.9\", \"platforms\": {}}") << "";
    // In semantic versioning a pre-release comes before its release, so 0.1.10-rc.1 is older than
    // 0.1.10.
    QTest::newRow("pre-release of this version")
        << "" << QByteArray("{\"version\": \"0.1.10-rc.1\", \"url\": \"https://x.test/p\", \"signature\": \"c2ln\"}")
        << "";
  }
  void checkErrors() {
    QFETCH(QString, path);
    QFETCH(QByteArray, feed);
    QFETCH(QString, error);
    if (path.isEmpty()) {
      // Row names contain spaces, so they are hex encoded to fit both a file name and a URL: "bad
      // date" becomes case-6261642064617465.json.
      const QString name =
          QStringLiteral("case-%1.json").arg(QString::fromLatin1(QTest::currentDataTag()).toUtf8().toHex());
      QVERIFY(writeFile(root_.filePath(name), feed));
      path = "/files/" + name;
    }
    auto host = makeHost(config(path));
    const HostReply r = callUpdater(*host, "check", {{"timeout", 30000}});
    if (error.isEmpty()) {
      QVERIFY2(r.ok, qPrintable(r.error));
      // Success with a null value is how check says there is no update; a found update is a map
      // instead.
      QVERIFY(r.value.isNull());
    } else {
      QVERIFY(!r.ok);
      QCOMPARE(r.error, error);
    }
  }

  void checkFailuresEndWithinTheTimeLimit() {
    // A dropped connection rejects with the client's text.
    auto host = makeHost(config("/drop"));
    HostReply r = callUpdater(*host, "check", {{"timeout", 30000}});
    QVERIFY(!r.ok);
    // The text comes from the network client, so the test asks only that there is one.
    QVERIFY(!r.error.isEmpty());
    // A feed that never answers ends at the time limit.
    host = makeHost(config("/hang"));
    // Started after makeHost, so building the host does not count towards the limit.
    QElapsedTimer t;
    t.start();
    r = callUpdater(*host, "check", {{"timeout", 400}});
    QVERIFY(!r.ok);
    QCOMPARE(r.error, QString::fromLatin1(kUpdateTimedOutText));
    // Far above the 400 ms limit to allow for a slow machine, yet low enough to show that the call
    // did end early.
    QVERIFY2(t.elapsed() < 5000, qPrintable(QString::number(t.elapsed())));
  }

  // Extra headers of the check follow the HTTP service's rules: nothing may end a header line.
  void checkHeaders_data() {
    QTest::addColumn<QStringList>("header");  // name, value
    QTest::addColumn<bool>("allowed");
    QTest::newRow("plain header") << QStringList{"X-Channel", "standby"} << true;
    QTest::newRow("CR LF in the name") << QStringList{"X-A\r\nX-Injected", "1"} << false;
    // Written out unchecked, this name would end the first request and start a second one on the
    // same connection.
    QTest::newRow("second request in the name")
        << QStringList{"X-A: 1\r\n\r\nGET /status/500 HTTP/1.1\r\nX-B", "1"} << false;
    QTest::newRow("LF in the value") << QStringList{"X-A", "1\nX-Injected: 1"} << false;
    // The octal escape takes three digits, so the text is '1', NUL, '2'. The length 3 is needed
    // because the conversion would otherwise stop at the NUL.
    QTest::newRow("NUL in the value") << QStringList{"X-A", QString::fromLatin1("1\0002", 3)} << false;
    QTest::newRow("space in the name") << QStringList{"X A", "1"} << false;
    QTest::newRow("empty name") << QStringList{"", "1"} << false;
    QTest::newRow("not a pair") << QStringList{"X-A"} << false;
  }
  void checkHeaders() {
    QFETCH(QStringList, header);
    QFETCH(bool, allowed);
    // The feed address answers 204, so an accepted header ends in plain success and no feed file
    // is needed.
    auto host = makeHost(config("/status/204"));
    // The outer list holds the headers and the inner one is a single header with name and value.
    const HostReply r = callUpdater(*host, "check", {{"headers", QVariantList{QVariant(header)}}});
    if (allowed) {
      QVERIFY2(r.ok, qPrintable(r.error));
    } else {
      QVERIFY(!r.ok);
      QCOMPARE(r.error, QString::fromLatin1(kUpdateInvalidHeaderText));
    }
  }

  void transportRule_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("allowLoopback");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("https") << "https://releases.example/latest-standby.json" << false << true;
    QTest::newRow("http remote, release") << "http://releases.example/latest-standby.json" << false << false;
    // The development flag opens loopback only; plain HTTP to another host stays refused.
    QTest::newRow("http remote, dev") << "http://releases.example/latest-standby.json" << true << false;
    QTest::newRow("http loopback, release") << "http://127.0.0.1:4000/f.json" << false << false;
    QTest::newRow("http loopback, dev") << "http://127.0.0.1:4000/f.json" << true << true;
    QTest::newRow("http localhost, dev") << "http://localhost:4000/f.json" << true << true;
    // Loopback address and flag are both in order here, so the scheme alone must cause the
    // refusal.
    QTest::newRow("ftp") << "ftp://127.0.0.1/f.json" << true << false;
  }
  void transportRule() {
    QFETCH(QString, url);
    QFETCH(bool, allowLoopback);
    QFETCH(bool, allowed);
    QCOMPARE(updateTransportAllowed(QUrl(url), allowLoopback), allowed);
  }

  void releaseBuildRefusesPlainHttp() {
    // With the flag off, even the loopback test server is refused.
    auto host = makeHost(config("/status/204", false));
    const HostReply r = callUpdater(*host, "check");
    QVERIFY(!r.ok);
    // Only the start is compared, because the refused address follows the fixed text.
    QVERIFY(r.error.startsWith(QLatin1String(kUpdateInsecureText)));
    // A package address over plain HTTP to another host is refused as well.
    writeFeed("insecure.json", platformFeed("9.9.9", "linux-x86_64", "http://releases.example/p", "c2ln"));
    host = makeHost(config("/files/insecure.json"));
    const HostReply checked = callUpdater(*host, "check");
    // The check itself succeeds: the package address is judged when the download starts.
    QVERIFY2(checked.ok, qPrintable(checked.error));
    const HostReply d = callUpdater(*host, "download", {{"handle", checked.value.toMap().value("handle")}});
    QVERIFY(!d.ok);
    QVERIFY(d.error.startsWith(QLatin1String(kUpdateInsecureText)));
  }

  // Redirections are followed by the service itself, each hop under the transport rule.
  void redirectedFeedAndPackage_data() {
    QTest::addColumn<int>("hops");
    QTest::addColumn<QString>("last");   // where the last hop points
    QTest::addColumn<QString>("error");  // empty: the package downloads and verifies
    QTest::newRow("one hop") << 1 << ""
                             << "";
    QTest::newRow("three hops") << 3 << ""
                                << "";
    // The two hops on loopback are allowed, so the refusal comes from the address they finally
    // lead to.
    QTest::newRow("last hop to plain HTTP elsewhere")
        << 2 << "http://releases.example/p" << QString::fromLatin1(kUpdateInsecureText) + "http://releases.example/p";
    QTest::newRow("eleven hops") << 11 << ""
                                 << "too many";
  }
  void redirectedFeedAndPackage() {
    QFETCH(int, hops);
    QFETCH(QString, last);
    QFETCH(QString, error);
    // Builds the chain from its end: it starts with the final address and wraps it once per hop.
    // Each round encodes the percent signs of the round before, so each redirection undoes exactly
    // one layer. With hops = 1 the result is /redirect?to= followed by the encoded target.
    auto chain = [&](const QString& target) {
      QString url = last.isEmpty() ? target : last;
      for (int i = 0; i < hops; ++i) url = server_->url("/redirect?to=") + QUrl::toPercentEncoding(url);
      return url;
    };
    const QByteArray signature = readFile(root_.filePath("pelorin.AppImage.minisig")).toBase64();
    // The package address gets a chain of its own, so in the passing rows both the feed and the
    // package are redirected.
    writeFeed("redirected.json",
              platformFeed("0.2.0", "linux-x86_64", chain(server_->url("/strict/pelorin.AppImage")), signature));
    UpdaterConfig c = config("/strict/redirected.json");
    c.endpoint = QUrl(chain(server_->url("/strict/redirected.json")));
    auto host = makeHost(c);
    const HostReply checked = callUpdater(*host, "check", {{"timeout", 30000}});
    // In these rows the feed's own chain already fails, so the check reports the error and no
    // download is tried.
    if (!last.isEmpty() || hops > 10) {
      QVERIFY(!checked.ok);
      QVERIFY2(checked.error.contains(error, Qt::CaseInsensitive), qPrintable(checked.error));
      return;
    }
    QVERIFY2(checked.ok, qPrintable(checked.error));
    const HostReply downloaded = callUpdater(*host, "download", {{"handle", checked.value.toMap().value("handle")}});
    QVERIFY2(downloaded.ok, qPrintable(downloaded.error));
  }

  // config() spells the target out; this ties that text to the target the build reports.
  void buildTarget() { QCOMPARE(UpdaterConfig::buildTarget(), QStringLiteral("linux-x86_64")); }

  void downloadVerifyInstall_data() {
    QTest::addColumn<bool>("legacy");
    QTest::newRow("prehashed signature") << false;
    QTest::newRow("legacy signature, legacy channel") << true;
  }
  void downloadVerifyInstall() {
    QFETCH(bool, legacy);
    const QByteArray signature =
        readFile(root_.filePath(legacy ? "pelorin.AppImage.legacy.minisig" : "pelorin.AppImage.minisig")).toBase64();
    // The installer-kind entry is preferred over the plain target.
    QJsonObject feed =
        platformFeed("0.2.0", "linux-x86_64-appimage", server_->url("/strict/pelorin.AppImage"), signature);
    // QJsonObject hands out a copy of the nested object, so it is changed and then put back. The
    // plain entry points to a file that does not exist: had it been chosen, the download would
    // fail.
    QJsonObject platforms = feed.value("platforms").toObject();
    platforms.insert("linux-x86_64", QJsonObject{{"url", server_->url("/files/none.bin")}, {"signature", "c2ln"}});
    feed.insert("platforms", platforms);
    writeFeed("feed.json", feed);
    UpdaterConfig c = config("/strict/feed.json");
    // The channel setting must match the signature format; a legacy signature on a channel without
    // it is refused, as a later test shows.
    c.legacySignatures = legacy;
    auto host = makeHost(c);

    const HostReply checked = callUpdater(*host, "check", {{"timeout", 30000}});
    QVERIFY2(checked.ok, qPrintable(checked.error));
    const QVariantMap record = checked.value.toMap();
    QCOMPARE(record.value("currentVersion").toString(), QStringLiteral("0.1.10"));
    QCOMPARE(record.value("version").toString(), QStringLiteral("0.2.0"));
    QCOMPARE(record.value("date").toString(), QStringLiteral("2026-12-01T10:00:00Z"));
    QCOMPARE(record.value("body").toString(), QStringLiteral("Better drive control."));
    QCOMPARE(record.value("rawJson").toMap().value("version").toString(), QStringLiteral("0.2.0"));

    QList<QVariantMap> messages;
    OrderedChannel channel([&messages](const QVariantMap& m) { messages.append(m); });
    const HostReply downloaded = callUpdater(*host, "download", {{"handle", record.value("handle")}}, channel.sink());
    QVERIFY2(downloaded.ok, qPrintable(downloaded.error));
    // Progress may still be on its way when the reply arrives, so wait until the channel has
    // delivered its last message.
    QTRY_VERIFY(channel.released());
    // At least Started, one Progress and Finished; how many chunks arrive depends on the network.
    QVERIFY(messages.size() >= 3);
    QCOMPARE(messages.first().value("event").toString(), QStringLiteral("Started"));
    QCOMPARE(messages.first().value("data").toMap().value("contentLength").toLongLong(), package_.size());
    QCOMPARE(messages.last().value("event").toString(), QStringLiteral("Finished"));
    qint64 total = 0;
    // Leaves out the first and the last message. The chunk lengths between them must add up to the
    // whole package.
    for (int i = 1; i + 1 < messages.size(); ++i) {
      QCOMPARE(messages[i].value("event").toString(), QStringLiteral("Progress"));
      total += messages[i].value("data").toMap().value("chunkLength").toLongLong();
    }
    QCOMPARE(total, package_.size());

    // Downloading and verifying must not install anything yet.
    QVERIFY(installer_->installed.isEmpty());
    const HostReply installed =
        callUpdater(*host, "install", {{"handle", record.value("handle")}, {"bytes", downloaded.value}});
    QVERIFY2(installed.ok, qPrintable(installed.error));
    QCOMPARE(installer_->installed, QList<QByteArray>{package_});
    QCOMPARE(installer_->versions, QStringList{"0.2.0"});
    // Installing leaves the restart to its own call; the one-call form restarts.
    QCOMPARE(process_->restarts, 0);
    // The bytes handle works once, so the same install call now fails. The update's own handle
    // stays valid, and the one-call form below downloads again with it.
    QVERIFY(!callUpdater(*host, "install", {{"handle", record.value("handle")}, {"bytes", downloaded.value}}).ok);
    const HostReply all = callUpdater(*host, "download_and_install", {{"handle", record.value("handle")}});
    QVERIFY2(all.ok, qPrintable(all.error));
    // One from install and one from the one-call form; the refused repeat added nothing.
    QCOMPARE(installer_->installed.size(), 2);
    QCOMPARE(process_->restarts, 1);
  }

  void chunkedPackageHasNoContentLength() {
    const QByteArray signature = sign("stream.bin");
    QVERIFY(!signature.isEmpty());
    // The flat feed form: url and signature stand at the top level, without a platforms object.
    writeFeed("stream.json", QJsonObject{{"version", "1.0.0"},
                                         {"url", server_->url("/stream?pieces=3&size=10")},
                                         {"signature", QString::fromLatin1(signature)}});
    auto host = makeHost(config("/files/stream.json"));
    const HostReply checked = callUpdater(*host, "check");
    QVERIFY2(checked.ok, qPrintable(checked.error));
    QList<QVariantMap> messages;
    OrderedChannel channel([&messages](const QVariantMap& m) { messages.append(m); });
    const HostReply d =
        callUpdater(*host, "download", {{"handle", checked.value.toMap().value("handle")}}, channel.sink());
    QVERIFY2(d.ok, qPrintable(d.error));
    QTRY_VERIFY(channel.released());
    QCOMPARE(messages.first().value("event").toString(), QStringLiteral("Started"));
    // An unknown length is left out of the message, not sent as 0.
    QVERIFY(!messages.first().value("data").toMap().contains("contentLength"));
  }

  void refusedPackagesAreNeverInstalled_data() {
    QTest::addColumn<QString>("change");
    QTest::newRow("package byte changed") << "package";
    QTest::newRow("signed by another key") << "key";
    QTest::newRow("signature of another file") << "other file";
    QTest::newRow("package missing") << "status";
    QTest::newRow("legacy signature, prehashed channel") << "legacy";
  }
  void refusedPackagesAreNeverInstalled() {
    QFETCH(QString, change);
    // Writing to served[100] below detaches this copy, so package_ keeps its bytes.
    QByteArray served = package_;
    QByteArray signature = readFile(root_.filePath("pelorin.AppImage.minisig")).toBase64();
    QString path = "/files/tampered.AppImage";
    if (change == "package") served[100] = 'q';
    if (change == "key") {
      // minisign reads the file from disk, so it must exist before it is signed. The signature is
      // correct for these bytes, but made with the other key.
      QVERIFY(writeFile(root_.filePath("tampered.AppImage"), served));
      signature = sign("tampered.AppImage", false, root_.filePath("other.key"));
    }
    // The right key, but over other contents.
    if (change == "other file") signature = sign("stream.bin");
    if (change == "status") path = "/files/none.AppImage";
    if (change == "legacy") signature = readFile(root_.filePath("pelorin.AppImage.legacy.minisig")).toBase64();
    // Comes after the cases above, so the served file holds the changed byte when there is one.
    QVERIFY(writeFile(root_.filePath("tampered.AppImage"), served));
    writeFeed("tampered.json", platformFeed("0.2.0", "linux-x86_64", server_->url(path), signature));
    auto host = makeHost(config("/files/tampered.json"));
    const HostReply checked = callUpdater(*host, "check");
    // The check passes in each row: the signature is tested against the package only once it is
    // downloaded.
    QVERIFY2(checked.ok, qPrintable(checked.error));
    const QVariant handle = checked.value.toMap().value("handle");
    const HostReply d = callUpdater(*host, "download", {{"handle", handle}});
    QVERIFY(!d.ok);
    if (change == "status") {
      QCOMPARE(d.error, QString::fromLatin1(kUpdateDownloadStatusText));
    } else {
      QVERIFY2(d.error.startsWith(QLatin1String(kUpdateSignatureText)), qPrintable(d.error));
    }
    // No bytes handle exists for the refused package; none of the guesses installs anything.
    for (int bytes = 0; bytes < 10; ++bytes) {
      QVERIFY(!callUpdater(*host, "install", {{"handle", handle}, {"bytes", bytes}}).ok);
    }
    // The one-call form fetches and verifies anew, and must refuse as well.
    QVERIFY(!callUpdater(*host, "download_and_install", {{"handle", handle}}).ok);
    QVERIFY(installer_->installed.isEmpty());
    QCOMPARE(process_->restarts, 0);
  }

  void failedInstallIsReported() {
    const QByteArray signature = readFile(root_.filePath("pelorin.AppImage.minisig")).toBase64();
    writeFeed("fail.json", platformFeed("0.2.0", "linux-x86_64", server_->url("/files/pelorin.AppImage"), signature));
    // The package and its signature are good, so the installer is the one step that fails. Its
    // text must reach the caller unchanged, and no restart may follow.
    installer_->failWith = QStringLiteral("disk full");
    auto host = makeHost(config("/files/fail.json"));
    const HostReply checked = callUpdater(*host, "check");
    QVERIFY2(checked.ok, qPrintable(checked.error));
    const HostReply r = callUpdater(*host, "download_and_install", {{"handle", checked.value.toMap().value("handle")}});
    QVERIFY(!r.ok);
    QCOMPARE(r.error, QStringLiteral("disk full"));
    QCOMPARE(process_->restarts, 0);
  }

  void progressIsDeliveredInOrder() {
    QList<QString> seen;
    OrderedChannel channel([&seen](const QVariantMap& m) { seen.append(m.value("event").toString()); });
    // Wraps an event as the channel expects it: an index counted from 0 beside the message itself.
    auto msg = [](qint64 index, const char* event) {
      return QVariant(QVariantMap{{"index", index}, {"message", QVariantMap{{"event", event}}}});
    };
    HostChannel sink = channel.sink();
    // Messages 2 and 1 come before 0, so both are held back; message 0 then releases all three in
    // index order.
    sink(msg(2, "Progress"));
    sink(msg(1, "Progress"));
    QVERIFY(seen.isEmpty());
    QCOMPARE(channel.heldBack(), 2);
    sink(msg(0, "Started"));
    QCOMPARE(seen, (QList<QString>{"Started", "Progress", "Progress"}));
    sink(msg(1, "Progress"));             // repeated: dropped
    sink(QVariant(QStringLiteral("x")));  // malformed: dropped
    // Message 4 waits for 3. Since 3 is Finished, it closes the channel and the waiting 4 is
    // dropped, as is 5 after it.
    sink(msg(4, "Progress"));
    sink(msg(3, "Finished"));
    QCOMPARE(seen, (QList<QString>{"Started", "Progress", "Progress", "Finished"}));
    QVERIFY(channel.released());
    sink(msg(5, "Progress"));
    QCOMPARE(seen.size(), 4);
  }

  void appImageInstallerReplacesAtomically() {
    QTemporaryDir dir;
    const QString target = dir.filePath("PELORIN.AppImage");
    // The literal is split because a hex escape takes as many hex digits as follow: the E of ELF
    // would become part of it.
    QVERIFY(writeFile(target,
                      "\x7f"
                      "ELF old"));
    QVERIFY(QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                              QFileDevice::ReadGroup | QFileDevice::ExeGroup));
    AppImageInstaller installer(target);
    // A refused package must give an error text and leave the old file's contents alone.
    QVERIFY(!installer.install("#!/bin/sh\necho not an image\n", "0.2.0").isEmpty());
    QCOMPARE(readFile(target), QByteArray("\x7f"
                                          "ELF old"));
    QCOMPARE(installer.install(package_, "0.2.0"), QString());
    QCOMPARE(readFile(target), package_);
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(target).constData(), &st), 0);
    // The new file takes over the mode of the one it replaces: read, write and run for the owner,
    // read and run for the group make 0750.
    QCOMPARE(st.st_mode & 0777, mode_t(0750));
    // Hidden files are listed too, so a leftover temporary file with a leading dot would show up.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"PELORIN.AppImage"});

    // Without APPIMAGE an installer built without a path must report an error. The variable stays
    // unset for the rest of the run, so the next test passes its target explicitly.
    qunsetenv("APPIMAGE");
    QVERIFY(!AppImageInstaller().install(package_, "0.2.0").isEmpty());
    // The installer replaces an existing file; it does not create one at a path where there is
    // none.
    QVERIFY(!AppImageInstaller(dir.filePath("missing.AppImage")).install(package_, "0.2.0").isEmpty());
  }

  void appImageInstallerRefusesWhatIsNotAnAppImage_data() {
    QTest::addColumn<QByteArray>("package");
    QTest::addColumn<QString>("why");
    const QByteArray good = fakeAppImage(20000);
    // Works on a copy and overwrites as many bytes as it is given, so the size and the later
    // offsets stay the same.
    auto patched = [&good](int at, const QByteArray& bytes) {
      return QByteArray(good).replace(at, bytes.size(), bytes);
    };
    QTest::newRow("script") << QByteArray("#!/bin/sh\necho not an image\n") << "not a program for this machine";
    // Byte 4 of an ELF header is the class: 1 means 32-bit, 2 means 64-bit.
    QTest::newRow("32-bit") << patched(4, "\x01") << "not a program for this machine";
    // The machine field is two bytes at offset 18, low byte first. The length is given because the
    // second byte is NUL.
    QTest::newRow("other machine") << patched(18, QByteArray("\xb7\x00", 2)) << "not a program for this machine";
    // 64 bytes is exactly the length of a 64-bit ELF header, so the program is whole and nothing
    // follows it.
    QTest::newRow("program only") << good.left(64) << "no file system image follows the program";
    QTest::newRow("no image behind the program") << patched(64, "zzzz") << "no file system image follows the program";
    // Long enough for the header and the start of the image, so the early checks pass and the size
    // check must catch it.
    QTest::newRow("image cut short") << good.left(12000) << "its file system image is incomplete";
    // Offset 40 holds the section table's position as eight bytes, low byte first. With 0x7f in
    // the top byte it points far beyond the file's end while still positive as a signed number.
    QTest::newRow("section table beyond the end")
        << patched(40, QByteArray("\0\0\0\0\0\0\0\x7f", 8)) << "the program is cut short";
    // 40 bytes cannot hold the 64-byte header, so the fields behind that point must not be read.
    QTest::newRow("header cut short") << good.left(40) << "not a program for this machine";
  }
  void appImageInstallerRefusesWhatIsNotAnAppImage() {
    QFETCH(QByteArray, package);
    QFETCH(QString, why);
    // The unchanged image is accepted, so each refusal comes from what its row altered.
    QCOMPARE(appImageProblem(fakeAppImage(20000)), QString());
    QTemporaryDir dir;
    const QString target = dir.filePath("PELORIN.AppImage");
    // Another size and filling than the packages, so a replaced file could not pass for the old
    // one.
    const QByteArray old = fakeAppImage(5000, 'o');
    QVERIFY(writeFile(target, old));
    QVERIFY(QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    const QString refused = AppImageInstaller(target).install(package, "0.2.0");
    QVERIFY2(refused.startsWith("the update package is not an AppImage: ") && refused.endsWith(why),
             qPrintable(refused));
    // The running program's file is as it was, and nothing is left beside it.
    QCOMPARE(readFile(target), old);
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(target).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, mode_t(0700));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"PELORIN.AppImage"});
  }
};

// Needs no display; the QCoreApplication it creates provides the event loop that the network calls
// and QTRY_VERIFY depend on.
QTEST_GUILESS_MAIN(TestUpdater)
#include "test_updater.moc"
