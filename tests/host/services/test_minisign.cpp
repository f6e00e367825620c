// Minisign verification against signatures made by the minisign tool itself, and version
// comparison for the release feed.
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "host/services/minisign.h"
#include "host/services/semver.h"
#include "pelorin/buildconfig.h"

using namespace pelorin::host;

// Checks verifyMinisign against signature and key files that the minisign tool produces while the
// tests run, so that both sides have to agree on the format. initTestCase signs one small package
// in the current and in the legacy way and keeps the texts in members; the later slots read those
// members and alter only copies. An empty result from verifyMinisign means accepted and other text
// is the refusal. It takes the signature and the key as the Base64 of the whole files. The version
// tests at the end use none of this state.
Q_DECLARE_METATYPE(pelorin::host::LegacySignatures)

namespace {

QString sourceDir() {
  return qEnvironmentVariable("PELORIN_TEST_SOURCE_DIR");
}
QString testKey() {
  return sourceDir() + QStringLiteral("/tools/fleetsim/keys/test-release.key");
}
QString testPub() {
  return sourceDir() + QStringLiteral("/tools/fleetsim/keys/test-release.pub");
}

// Succeeds only if the tool starts, ends by itself within 20 seconds and exits with 0. Closing its
// standard input makes a prompt read end of file instead of waiting for someone to type.
bool runMinisign(const QStringList& args) {
  QProcess p;
  p.start(QStringLiteral("/usr/bin/minisign"), args);
  p.closeWriteChannel();
  return p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A file that can't be opened reads as empty, so a missing signature shows up in the prefix checks
// of initTestCase and not here.
QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// QVERIFY leaves only this helper when opening fails; the test is marked as failed, but its caller
// carries on. The data is flushed when f goes out of scope, before the tool reads the file.
void writeFile(const QString& path, const QByteArray& data) {
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write(data);
}

// A different character of the same kind, so a change stays well-formed where it can.
char otherChar(char c) {
  static const QByteArray alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const qsizetype i = alphabet.indexOf(c);
  // One step along the Base64 alphabet, with wrap-around: '9' becomes '+', '/' becomes 'A'. The 64
  // characters are distinct, so the result differs from c.
  if (i >= 0) return alphabet[(i + 1) % alphabet.size()];
  // Characters outside the alphabet, such as '=' padding or a space, end up here and become 'x'.
  return c == 'x' ? 'y' : 'x';
}

}  // namespace

class TestMinisign : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_;
  QByteArray package_;
  // Base64 of the whole two-line key file, not of its key line alone.
  QByteArray pubKey_;
  QByteArray otherPubKey_;
  // Kept as plain text so that tests can edit single lines; they apply toBase64() just before
  // verifying.
  QHash<QString, QByteArray> sigFile_;  // "prehashed" / "legacy" -> .minisig text

 private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    package_ = "PELORIN update package\n";
    // Adds 0, 7, 14 and so on, wrapping past 255 (i = 37 gives 259, stored as 3). The 63-byte
    // package thus holds a NUL and bytes above 127, which text handling would damage.
    for (int i = 0; i < 40; ++i) package_.append(char(i * 7));
    const QString pkg = dir_.filePath(QStringLiteral("package.bin"));
    writeFile(pkg, package_);
    QVERIFY(runMinisign(
        {"-S", "-s", testKey(), "-m", pkg, "-x", dir_.filePath("pre.minisig"), "-t", "release 9.9.9 for testing"}));
    QVERIFY(runMinisign(
        {"-S", "-l", "-s", testKey(), "-m", pkg, "-x", dir_.filePath("legacy.minisig"), "-t", "legacy signature"}));
    sigFile_["prehashed"] = readFile(dir_.filePath("pre.minisig"));
    sigFile_["legacy"] = readFile(dir_.filePath("legacy.minisig"));
    // The id is the first two bytes of the decoded line, so it settles the first two Base64
    // characters: "ED" gives "RU", "Ed" gives "RW". This proves that the tool really made the two
    // different kinds.
    QVERIFY(sigFile_["prehashed"].split('\n').value(1).startsWith("RU"));  // "ED"
    QVERIFY(sigFile_["legacy"].split('\n').value(1).startsWith("RW"));     // "Ed"
    pubKey_ = readFile(testPub()).toBase64();
    // A second key pair; -W creates it without a password, so nothing has to be typed.
    QVERIFY(runMinisign({"-G", "-W", "-p", dir_.filePath("other.pub"), "-s", dir_.filePath("other.key")}));
    otherPubKey_ = readFile(dir_.filePath("other.pub")).toBase64();
  }

  void buildKeyIsTheTestKey() {
    // The dev build carries the Base64 of the two-line public key file: 152 characters.
    QCOMPARE(qstrlen(pelorin::build::kUpdatePublicKey), size_t(152));
    // The updater tests sign with the test key and verify with this built-in constant, so a
    // mismatch here would make their good packages fail too.
    QCOMPARE(QByteArray(pelorin::build::kUpdatePublicKey), pubKey_);
  }

  // Our verdict is the minisign tool's: `minisign -V -H` where legacy signatures are refused,
  // `minisign -V` where the channel signs the legacy way.
  void acceptsWhatMinisignSigns_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<LegacySignatures>("legacy");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("prehashed") << QStringLiteral("prehashed") << LegacySignatures::Refused << true;
    QTest::newRow("prehashed, legacy channel") << QStringLiteral("prehashed") << LegacySignatures::Accepted << true;
    // The one row that is refused: the signature itself is good, but its kind is not allowed.
    QTest::newRow("legacy (-l), refused by default") << QStringLiteral("legacy") << LegacySignatures::Refused << false;
    QTest::newRow("legacy (-l), legacy channel") << QStringLiteral("legacy") << LegacySignatures::Accepted << true;
  }
  void acceptsWhatMinisignSigns() {
    QFETCH(QString, kind);
    QFETCH(LegacySignatures, legacy);
    QFETCH(bool, accepted);
    const QByteArray sig = sigFile_[kind].toBase64();
    QCOMPARE(verifyMinisign(package_, sig, pubKey_, legacy).isEmpty(), accepted);
    QStringList args{"-V",
                     "-p",
                     testPub(),
                     "-m",
                     dir_.filePath("package.bin"),
                     "-x",
                     dir_.filePath(kind == "legacy" ? "legacy.minisig" : "pre.minisig")};
    // Goes right behind "-V". With -H the tool accepts prehashed signatures only, which matches
    // LegacySignatures::Refused.
    if (legacy == LegacySignatures::Refused) args.insert(1, "-H");
    QCOMPARE(runMinisign(args), accepted);
    // Also holds in the refused row: the comment is read from the signature text whatever the
    // verdict on the package.
    QVERIFY(!minisignTrustedComment(sig).isEmpty());
    // CRLF line ends are read as minisign reads them.
    QByteArray crlf = sigFile_[kind];
    crlf.replace("\n", "\r\n");
    QCOMPARE(verifyMinisign(package_, crlf.toBase64(), pubKey_, legacy).isEmpty(), accepted);
  }

  // The algorithm id is covered by no signature: relabelling a prehashed signature "ED" as
  // legacy "Ed" keeps its global signature valid, and the signature over the package's digest
  // then verifies that 64-byte digest as if it were the package.
  void prehashedSignatureRelabelledAsLegacy() {
    QList<QByteArray> lines = sigFile_["prehashed"].split('\n');
    QByteArray raw = QByteArray::fromBase64(lines[1]);
    QCOMPARE(raw.left(2), QByteArray("ED"));
    // Turns "ED" into "Ed" and leaves the key id and the signature bytes as they were.
    raw[1] = 'd';
    lines[1] = raw.toBase64();
    const QByteArray relabelled = lines.join('\n').toBase64();
    const QByteArray digest = QCryptographicHash::hash(package_, QCryptographicHash::Blake2b_512);
    QCOMPARE(digest.size(), 64);
    // This call and the next leave out the last argument, so they also pin down that the default
    // refuses legacy signatures.
    QVERIFY(!verifyMinisign(digest, relabelled, pubKey_).isEmpty());
    QVERIFY(!verifyMinisign(package_, relabelled, pubKey_).isEmpty());
    // Why legacy signatures stay off unless the channel signs that way: there the forgery holds.
    QCOMPARE(verifyMinisign(digest, relabelled, pubKey_, LegacySignatures::Accepted), QString());
  }

  void refusesEverySingleByteChange_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("part");
    // Two kinds times four parts give eight rows.
    for (const char* kind : {"prehashed", "legacy"}) {
      for (const char* part : {"package", "signature line", "trusted comment", "global signature"}) {
        QTest::addRow("%s: %s", kind, part) << QString::fromLatin1(kind) << QString::fromLatin1(part);
      }
    }
  }
  // Under the most permissive setting (legacy signatures accepted), so the figure holds for both.
  void refusesEverySingleByteChange() {
    QFETCH(QString, kind);
    QFETCH(QString, part);
    const auto verify = [this](const QByteArray& message, const QByteArray& signature) {
      return verifyMinisign(message, signature, pubKey_, LegacySignatures::Accepted);
    };
    const QByteArray file = sigFile_[kind];
    if (part == QLatin1String("package")) {
      for (int i = 0; i < package_.size(); ++i) {
        // Flips the lowest and then the highest bit of each byte, 126 altered packages for the 63
        // bytes.
        for (char flip : {char(0x01), char(0x80)}) {
          QByteArray changed = package_;
          changed[i] = char(changed[i] ^ flip);
          QVERIFY2(!verify(changed, file.toBase64()).isEmpty(), qPrintable(QStringLiteral("byte %1 accepted").arg(i)));
        }
      }
      // Length changes matter as well: one byte appended, then one byte cut off.
      QVERIFY(!verify(package_ + 'x', file.toBase64()).isEmpty());
      QVERIFY(!verify(package_.chopped(1), file.toBase64()).isEmpty());
      return;
    }
    const int line = part == QLatin1String("signature line") ? 1 : part == QLatin1String("trusted comment") ? 2 : 3;
    qsizetype start = 0;
    // Each pass moves start just behind the next line feed, so two passes reach the trusted
    // comment on the third line.
    for (int l = 0; l < line; ++l) start = file.indexOf('\n', start) + 1;
    const qsizetype end = file.indexOf('\n', start);
    QVERIFY(end > start);
    int checked = 0;
    for (qsizetype i = start; i < end; ++i) {
      for (int variant = 0; variant < 2; ++variant) {
        QByteArray changed = file;
        // The first variant keeps Base64 well-formed, the second may leave the alphabet ('z'
        // becomes '{'). On the last character before the '=' padding, the first variant changes
        // only spare bits that decoding drops, so the verifier must refuse such non-canonical
        // Base64 even though the signature bytes are equal.
        changed[i] = variant == 0 ? otherChar(file[i]) : char(file[i] ^ 0x01);
        if (changed == file) continue;
        QVERIFY2(!verify(package_, changed.toBase64()).isEmpty(),
                 qPrintable(QStringLiteral("change at %1 accepted").arg(i)));
        ++checked;
      }
    }
    // Guards against a loop that passes because it hardly ran; it takes more than ten characters
    // with two variants each.
    QVERIFY(checked > 20);
  }

  void refusesOtherKeysAndForms() {
    const QByteArray sig = sigFile_["prehashed"].toBase64();
    QVERIFY(!verifyMinisign(package_, sig, otherPubKey_).isEmpty());
    // A key line with the right key id but another key.
    QByteArray otherLine = QByteArray::fromBase64(readFile(dir_.filePath("other.pub")).split('\n')[1]);
    QByteArray ownLine = QByteArray::fromBase64(readFile(testPub()).split('\n')[1]);
    // Bytes 2 to 9 hold the key id, behind the two-byte algorithm id. With the ids equal,
    // comparing ids can't refuse this key; only the signature check itself can.
    otherLine.replace(2, 8, ownLine.mid(2, 8));
    const QByteArray forged = "untrusted comment: x\n" + otherLine.toBase64() + "\n";
    QVERIFY(!verifyMinisign(package_, sig, forged.toBase64()).isEmpty());
    // Not Base64, empty, truncated, and a raw (un-encoded) signature file.
    QVERIFY(!verifyMinisign(package_, "not base64!", pubKey_).isEmpty());
    QVERIFY(!verifyMinisign(package_, "", pubKey_).isEmpty());
    // Half of the Base64 text, so the file breaks off in the middle.
    QVERIFY(!verifyMinisign(package_, sig.left(sig.size() / 2), pubKey_).isEmpty());
    QVERIFY(!verifyMinisign(package_, sigFile_["prehashed"], pubKey_).isEmpty());
    QVERIFY(!verifyMinisign(package_, sig, QByteArray()).isEmpty());
    // Signature lines dropped or added.
    QList<QByteArray> lines = sigFile_["prehashed"].split('\n');
    // Only the first two lines remain; without the trusted comment and its global signature the
    // file must not pass, though the package signature is intact.
    QVERIFY(!verifyMinisign(package_, (lines[0] + "\n" + lines[1] + "\n").toBase64(), pubKey_).isEmpty());
    QVERIFY(!verifyMinisign(package_, (sigFile_["prehashed"] + "extra\n").toBase64(), pubKey_).isEmpty());
    // An unknown algorithm id with a valid shape.
    QByteArray raw = QByteArray::fromBase64(lines[1]);
    // The length and the key id stay valid, so the refusal has to come from the id "XD" being
    // neither of the known ones.
    raw[0] = 'X';
    lines[1] = raw.toBase64();
    QVERIFY(!verifyMinisign(package_, lines.join('\n').toBase64(), pubKey_).isEmpty());
  }

  void semanticVersions_data() {
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("expected");
    QTest::newRow("patch") << "0.1.10"
                           << "0.1.9" << 1;
    // As text "0.10.0" would sort before "0.9.0", because '1' is less than '9'.
    QTest::newRow("numeric not text") << "0.10.0"
                                      << "0.9.0" << 1;
    QTest::newRow("equal") << "0.1.10"
                           << "0.1.10" << 0;
    QTest::newRow("build ignored") << "1.0.0+abc"
                                   << "1.0.0" << 0;
    QTest::newRow("pre-release lower") << "1.0.0-rc.1"
                                       << "1.0.0" << -1;
    QTest::newRow("pre numeric") << "1.0.0-alpha.2"
                                 << "1.0.0-alpha.10" << -1;
    // Numeric pre-release parts rank below textual ones, whatever their value.
    QTest::newRow("pre numeric below text") << "1.0.0-1"
                                            << "1.0.0-alpha" << -1;
    QTest::newRow("pre longer") << "1.0.0-alpha"
                                << "1.0.0-alpha.1" << -1;
    QTest::newRow("v prefix") << "v0.2.0"
                              << "0.1.10" << 1;
  }
  void semanticVersions() {
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, expected);
    const auto va = SemVer::parse(a);
    const auto vb = SemVer::parse(b);
    // Both must have parsed before they are dereferenced below.
    QVERIFY(va && vb);
    QCOMPARE(SemVer::compare(*va, *vb), expected);
    // Swapping the arguments must flip the sign. QCOMPARE wants exactly -1, 0 or 1, so a compare
    // that returned some other positive number would fail.
    QCOMPARE(SemVer::compare(*vb, *va), -expected);
  }

  void invalidVersions() {
    // Covers too few and too many parts, leading zeros (also in a pre-release number), an empty
    // pre-release, an untrimmed space and a number too large for 64 bits, which must fail rather
    // than wrap.
    for (const char* text : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.3-", "a.b.c", "1.2.3-01", " 1.2.3",
                             "99999999999999999999999.0.0"}) {
      QVERIFY2(!SemVer::parse(QString::fromLatin1(text)), text);
    }
  }
};

QTEST_GUILESS_MAIN(TestMinisign)
#include "test_minisign.moc"
