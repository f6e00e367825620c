/*
 * Table-driven checks of the terminal's record parsers, input rules and text helpers, run without
 * a hub, a terminal model or a window. Fixtures are written as JSON text and turned into the
 * QVariant form the parsers take, so a row reads like the message it stands for. Menu items pass
 * through one wrapper that supplies a good header, which leaves the item as the sole reason for a
 * refusal. The tests share no state, so each can be run alone or in another order.
 */
#include <QJsonDocument>
#include <QTemporaryFile>
#include <QtTest>

#include <cstdio>
#include <functional>

#include <unistd.h>

#include "deck/terminal/inputpattern.h"
#include "deck/terminal/inputrules.h"
#include "deck/terminal/paymentintent.h"
#include "deck/terminal/qrmatrix.h"
#include "deck/terminal/terminaltext.h"
#include "deck/terminal/vostrelmenu.h"

using namespace pelorin::terminal;

namespace {

// Aborts the whole run on broken JSON. Otherwise a typo in a row that expects a refusal would pass
// for the wrong reason.
QVariant json(const char* text) {
  QJsonParseError error;
  const auto doc = QJsonDocument::fromJson(QByteArray(text), &error);
  if (error.error != QJsonParseError::NoError) qFatal("bad fixture: %s", text);
  return doc.toVariant();
}

// What the process wrote to its standard error while `run` ran.
QByteArray stderrOf(const std::function<void()>& run) {
  QTemporaryFile capture;
  if (!capture.open()) qFatal("no temporary file");
  // Text buffered before the switch must go to the real standard error, or it would be counted as
  // output of `run`.
  std::fflush(stderr);
  const int saved = dup(STDERR_FILENO);
  // The swap is made on the descriptor, not on a stream object, so output that libraries write
  // past Qt's own logging is caught too.
  dup2(capture.handle(), STDERR_FILENO);
  run();
  // Flushed while the descriptor still points at the file; after the next line the rest would land
  // on the real standard error.
  std::fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  // The duplicated descriptor shares its offset with the file, so what `run` wrote has left the
  // position at the end.
  capture.seek(0);
  return capture.readAll();
}

// A menu whose only top-level item carries `item`.
QVariant menuWith(const QString& itemJson) {
  // The device id has to stay "dev-1", the id the callers pass to the parser; a mismatch alone
  // refuses a menu. The temporary UTF-8 bytes live until json() has returned, so the raw pointer
  // is good for the call.
  return json(
      QStringLiteral(R"({"protocolVersion":1,"menuVersion":"7","device":{"id":"dev-1","name":"KIOSK"},"items":[%1]})")
          .arg(itemJson)
          .toUtf8()
          .constData());
}

// An item nested `depth` levels below the top level.
QString nested(int depth) {
  // Built from the inside out: nested(2) wraps the leaf in n0 and that in n1, so n1 is the
  // top-level item and the leaf sits two levels below it. nested(0) is the bare leaf. The item
  // text is put in by the last arg(), so it isn't searched for place markers again.
  QString item = QStringLiteral(R"({"id":"leaf","label":"LEAF"})");
  for (int d = 0; d < depth; ++d) item = QStringLiteral(R"({"id":"n%1","label":"N","children":[%2]})").arg(d).arg(item);
  return item;
}

}  // namespace

// Qt Test runs the private slots. One ending in `_data` is not a test of its own: it fills the
// table for the slot of the same name, which then runs once per row. Values in a row must follow
// the order and types of the columns, and QFETCH finds them by column name.
class TestTerminalRecords : public QObject {
  Q_OBJECT
 private slots:
  void menuValidity_data();
  void menuValidity();
  void menuHeader_data();
  void menuHeader();
  void signalBars_data();
  void signalBars();
  void amount_data();
  void amount();
  void numberKeys_data();
  void numberKeys();
  void inputValidity_data();
  void inputValidity();
  void textLength();
  void patternOnLargeSubject();
  void paymentIntent_data();
  void paymentIntent();
  void qr_data();
  void qr();
  void bodyLinesNeutralise();
};

void TestTerminalRecords::menuValidity_data() {
  QTest::addColumn<QString>("item");
  QTest::addColumn<bool>("valid");
  QTest::newRow("plain action") << R"({"id":"a","label":"A","rowLabel":"EXECUTION","interaction":{"kind":"action"}})"
                                << true;
  // A null row label counts as absent, while an unknown text further down refuses the menu.
  QTest::newRow("null row label") << R"({"id":"a","label":"A","rowLabel":null})" << true;
  QTest::newRow("empty id") << R"({"id":"","label":"A"})" << false;
  QTest::newRow("number id") << R"({"id":5,"label":"A"})" << false;
  QTest::newRow("no label") << R"({"id":"a"})" << false;
  QTest::newRow("unknown row label") << R"({"id":"a","label":"A","rowLabel":"LINK"})" << false;
  QTest::newRow("unknown kind") << R"({"id":"a","label":"A","interaction":{"kind":"open_url"}})" << false;
  QTest::newRow("toggle value as text")
      << R"({"id":"a","label":"A","interaction":{"kind":"toggle","currentValue":"true"}})" << false;
  QTest::newRow("toggle value as 1") << R"({"id":"a","label":"A","interaction":{"kind":"toggle","currentValue":1}})"
                                     << false;
  QTest::newRow("input bound as text")
      << R"({"id":"a","label":"A","interaction":{"kind":"input","input":{"mode":"number","maxValue":"9"}}})" << false;
  QTest::newRow("input odd mode") << R"({"id":"a","label":"A","interaction":{"kind":"input","input":{"mode":"date"}}})"
                                  << false;
  QTest::newRow("prompt not a list")
      << R"({"id":"a","label":"A","interaction":{"kind":"input","input":{"prompt":"x"}}})" << false;
  // Parsing doesn't judge the pattern. The menu stays usable and the refusal comes later, when
  // text is checked against it (see "refused pattern" in inputValidity_data).
  QTest::newRow("pattern that RE2 refuses still parses")
      << R"({"id":"a","label":"A","interaction":{"kind":"input","input":{"allowedPattern":"(a"}}})" << true;
  QTest::newRow("children not a list") << R"({"id":"a","label":"A","children":{}})" << false;
  // A fault in a child refuses the whole menu, not just that branch.
  QTest::newRow("bad child") << R"({"id":"a","label":"A","children":[{"id":"","label":"B"}]})" << false;
  // Both sides of the nesting limit: a leaf eight levels below the top-level item is accepted, one
  // level more is refused.
  QTest::newRow("depth 8") << nested(8) << true;
  QTest::newRow("depth 9") << nested(9) << false;
}

void TestTerminalRecords::menuValidity() {
  QFETCH(QString, item);
  QFETCH(bool, valid);
  QCOMPARE(parseVostrelMenu(menuWith(item), QStringLiteral("dev-1")).has_value(), valid);
}

void TestTerminalRecords::menuHeader_data() {
  QTest::addColumn<QString>("menu");
  QTest::addColumn<bool>("valid");
  QTest::newRow("good") << R"({"protocolVersion":1,"menuVersion":"1","device":{"id":"dev-1","name":"K"},"items":[]})"
                        << true;
  // The version is compared as a number, so 1.0 equals 1, but the text "1" below is refused.
  QTest::newRow("protocol 1.0")
      << R"({"protocolVersion":1.0,"menuVersion":"1","device":{"id":"dev-1","name":"K"},"items":[]})" << true;
  QTest::newRow("protocol 2")
      << R"({"protocolVersion":2,"menuVersion":"1","device":{"id":"dev-1","name":"K"},"items":[]})" << false;
  QTest::newRow("protocol text")
      << R"({"protocolVersion":"1","menuVersion":"1","device":{"id":"dev-1","name":"K"},"items":[]})" << false;
  // The menu must name the device it was asked for, here the "dev-1" given as the parser's second
  // argument.
  QTest::newRow("other device")
      << R"({"protocolVersion":1,"menuVersion":"1","device":{"id":"dev-2","name":"K"},"items":[]})" << false;
  QTest::newRow("no device name") << R"({"protocolVersion":1,"menuVersion":"1","device":{"id":"dev-1"},"items":[]})"
                                  << false;
  QTest::newRow("no version") << R"({"protocolVersion":1,"device":{"id":"dev-1","name":"K"},"items":[]})" << false;
  QTest::newRow("items not a list")
      << R"({"protocolVersion":1,"menuVersion":"1","device":{"id":"dev-1","name":"K"},"items":{}})" << false;
  QTest::newRow("not an object") << R"([1,2])" << false;
}

void TestTerminalRecords::menuHeader() {
  QFETCH(QString, menu);
  QFETCH(bool, valid);
  QCOMPARE(parseVostrelMenu(json(menu.toUtf8().constData()), QStringLiteral("dev-1")).has_value(), valid);
}

void TestTerminalRecords::signalBars_data() {
  QTest::addColumn<QVariant>("rssi");
  QTest::addColumn<QString>("gauge");
  // Neighbouring values pin the bounds: -58 still has four bars and -59 three, -80 two and -81
  // one. A missing reading shows the same single bar as a weak one.
  QTest::newRow("-58") << QVariant(-58.0) << "[||||]";
  QTest::newRow("-59") << QVariant(-59.0) << "[|||.]";
  QTest::newRow("-68") << QVariant(-68.0) << "[|||.]";
  QTest::newRow("-80") << QVariant(-80.0) << "[||..]";
  QTest::newRow("-81") << QVariant(-81.0) << "[|...]";
  QTest::newRow("missing") << QVariant() << "[|...]";
}

void TestTerminalRecords::signalBars() {
  QFETCH(QVariant, rssi);
  QFETCH(QString, gauge);
  const auto value = rssi.isValid() ? std::optional<double>(rssi.toDouble()) : std::nullopt;
  // Qualified because the plain name would find this test slot instead of the function under test.
  QCOMPARE(signalGauge(pelorin::terminal::signalBars(value)), gauge);
}

void TestTerminalRecords::amount_data() {
  QTest::addColumn<qint64>("cents");
  QTest::addColumn<QString>("text");
  QTest::newRow("1999") << qint64(1999) << "19.99";
  QTest::newRow("5") << qint64(5) << "0.05";
  // In whole-number division -5 / 100 is 0, which has no sign, so the minus can't come from the
  // whole part.
  QTest::newRow("-5") << qint64(-5) << "-0.05";
  // The largest whole number below which a double still tells all neighbours apart; all sixteen
  // digits must survive the formatting.
  QTest::newRow("2^53-1") << qint64(9007199254740991LL) << "90071992547409.91";
  QTest::newRow("-(2^53-1)") << qint64(-9007199254740991LL) << "-90071992547409.91";
}

void TestTerminalRecords::amount() {
  QFETCH(qint64, cents);
  QFETCH(QString, text);
  QCOMPARE(formatAmount(cents), text);
}

void TestTerminalRecords::numberKeys_data() {
  QTest::addColumn<QString>("keys");
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("refused");
  QTest::newRow("digits") << "12"
                          << "12" << 0;
  // The last key is the refused one: the text stays "1.2" and the count is 1.
  QTest::newRow("second point refused") << "1.2."
                                        << "1.2" << 1;
  QTest::newRow("minus after digit refused") << "1-"
                                             << "1" << 1;
  // A lone minus may be the start of a number, so it can be typed, although inputValidity_data
  // shows that it isn't valid as a final entry.
  QTest::newRow("lone minus kept") << "-"
                                   << "-" << 0;
  // Ignored is a different result from Refused: the text is unchanged in both cases, but an
  // ignored key isn't counted here.
  QTest::newRow("letters ignored") << "1a"
                                   << "1" << 0;
  // QChar::isDigit() accepts digits of other scripts, so these two rows hold the entry to ASCII
  // digits.
  QTest::newRow("arabic-indic digit ignored") << QString::fromUtf8("1\u0663") << "1" << 0;
  QTest::newRow("fullwidth digit ignored") << QString::fromUtf8("\uff11") << "" << 0;
}

void TestTerminalRecords::numberKeys() {
  QFETCH(QString, keys);
  QFETCH(QString, text);
  QFETCH(int, refused);
  VostrelInput rules;
  rules.mode = VostrelInput::Mode::Number;
  InputEntry entry(rules);
  int refusals = 0;
  for (const QChar c : keys)
    if (entry.type(QString(c)) == InputEntry::KeyResult::Refused) ++refusals;
  QCOMPARE(entry.text(), text);
  QCOMPARE(refusals, refused);
}

void TestTerminalRecords::inputValidity_data() {
  QTest::addColumn<QString>("input");
  QTest::addColumn<QString>("text");
  QTest::addColumn<bool>("valid");
  const QString steps = R"({"mode":"number","minValue":1,"maxValue":10,"step":0.5})";
  // 2.5 lies three whole steps of 0.5 above the minimum of 1; 2.25 in the next row lies two and a
  // half.
  QTest::newRow("2.5 on 0.5 steps") << steps << "2.5" << true;
  QTest::newRow("2.25 off the steps") << steps << "2.25" << false;
  QTest::newRow("lone minus") << steps << "-" << false;
  // 0.5 and 10.5 both fall on the 0.5 grid, so it is the bounds that refuse them.
  QTest::newRow("below min") << steps << "0.5" << false;
  QTest::newRow("above max") << steps << "10.5" << false;
  QTest::newRow("step from zero without min") << R"({"mode":"number","step":3})"
                                              << "9" << true;
  // 400 nines exceed the range of a double, about 1.8e308. The raised maxLength lets the whole
  // text be typed, as the default would stop it at 18 characters.
  QTest::newRow("huge number is infinite")
      << R"({"mode":"number","maxLength":400})" << QString(400, QLatin1Char('9')) << false;
  // Without anchors a match anywhere in the text is enough: "123" inside "ab123" satisfies the
  // pattern.
  QTest::newRow("pattern partial match") << R"({"allowedPattern":"[0-9]{3}"})"
                                         << "ab123" << true;
  QTest::newRow("anchored pattern") << R"({"allowedPattern":"^[0-9]+$"})"
                                    << "ab123" << false;
  QTest::newRow("refused pattern") << R"({"allowedPattern":"(a"})"
                                   << "a" << false;
  // The doubled backslash is JSON escaping; the pattern itself is (a)\1.
  QTest::newRow("backreference refused") << R"({"allowedPattern":"(a)\\1"})"
                                         << "aa" << false;
  // The text has two characters, but the trailing blank doesn't count towards the minimum of 2. It
  // does stay in the entry's text.
  QTest::newRow("blank under min length") << R"({"minLength":2})"
                                          << "a " << false;
  QTest::newRow("min length clamped up to 1") << R"({"minLength":-5})"
                                              << "" << false;
}

void TestTerminalRecords::inputValidity() {
  QFETCH(QString, input);
  QFETCH(QString, text);
  QFETCH(bool, valid);
  // The rules come through the menu parser, not from a hand-filled struct, so its conversion and
  // defaults are tested as well.
  const auto menu = parseVostrelMenu(
      menuWith(QStringLiteral(R"({"id":"i","label":"I","interaction":{"kind":"input","input":%1}})").arg(input)),
      QStringLiteral("dev-1"));
  QVERIFY(menu);
  InputEntry entry(*menu->items.at(0).input);
  for (const QChar c : text) entry.type(QString(c));
  // Confirms that every key was taken; otherwise the validity below would be that of a shorter
  // text.
  QCOMPARE(entry.text(), text);
  QCOMPARE(entry.isValid(), valid);
}

void TestTerminalRecords::textLength() {
  VostrelInput rules;
  InputEntry plain(rules);
  // Two keys more than the default length of 18: the surplus is dropped and the text typed so far
  // stays.
  for (int i = 0; i < 20; ++i) plain.type(QStringLiteral("x"));
  QCOMPARE(plain.text().size(), 18);
  rules.maxLength = 1e300;  // clamped before it becomes an integer
  QCOMPARE(InputEntry(rules).maxLength(), InputEntry::kLengthCap);
  rules.maxLength = -3;
  QCOMPARE(InputEntry(rules).maxLength(), 1);
  InputEntry controls{VostrelInput{}};
  QCOMPARE(controls.type(QStringLiteral("\n")), InputEntry::KeyResult::Ignored);
  // U+202E reverses the display order of the text after it, so it is kept out like a control
  // character.
  QCOMPARE(controls.type(QString(QChar(0x202e))), InputEntry::KeyResult::Ignored);
}

void TestTerminalRecords::patternOnLargeSubject() {
  // Catastrophic for a backtracking engine; linear for RE2. Nothing may reach stderr either way.
  const QByteArray printed = stderrOf([] {
    InputPattern pattern(QStringLiteral("^(a+)+$"));
    // A failing QVERIFY returns from the lambda alone, so stderrOf() still puts standard error
    // back.
    QVERIFY(pattern.isValid());
    // The final "!" makes a match impossible, which drives a backtracking engine through every way
    // of splitting the run of a's.
    const QString subject = QString(64 * 1024, QLatin1Char('a')) + QLatin1Char('!');
    QVERIFY(!pattern.matches(subject));
    QVERIFY(!InputPattern(QStringLiteral("a{1000}{1000}")).isValid());  // over the memory budget
    // One byte over the limit; "a" takes a single byte in UTF-8, so characters and bytes agree
    // here.
    QVERIFY(!InputPattern(QString(InputPattern::kMaxPatternBytes + 1, QLatin1Char('a'))).isValid());
    QVERIFY(!InputPattern(QStringLiteral("(a")).isValid());
    QVERIFY(!InputPattern(QStringLiteral("(a)\\1")).isValid());  // backreferences are not RE2's
  });
  // RE2 logs patterns it can't compile to standard error by default, so an empty capture shows
  // that the refusals above stay quiet.
  QCOMPARE(printed, QByteArray());
}

void TestTerminalRecords::paymentIntent_data() {
  QTest::addColumn<QString>("intent");
  QTest::addColumn<bool>("valid");
  QTest::newRow("good") << R"({"id":"pi","amountCents":1999,"qrPayload":"PAY:1","expiresAt":"2026-12-16T15:00:00Z"})"
                        << true;
  QTest::newRow("offset")
      << R"({"id":"pi","amountCents":1999,"qrPayload":"PAY:1","expiresAt":"2026-12-16T15:00:00.250+02:00"})" << true;
  // A number is judged by its value: 1999.0 is whole and accepted, 19.5 below is not.
  QTest::newRow("whole double")
      << R"({"id":"pi","amountCents":1999.0,"qrPayload":"x","expiresAt":"2026-12-16T15:00:00Z"})" << true;
  QTest::newRow("negative") << R"({"id":"pi","amountCents":-5,"qrPayload":"x","expiresAt":"2026-12-16T15:00:00Z"})"
                            << true;
  // An empty payload doesn't spoil the intent; it merely yields no code, as the "empty" row of
  // qr_data shows.
  QTest::newRow("empty payload kept")
      << R"({"id":"pi","amountCents":1,"qrPayload":"","expiresAt":"2026-12-16T15:00:00Z"})" << true;
  QTest::newRow("fractional") << R"({"id":"pi","amountCents":19.5,"qrPayload":"x","expiresAt":"2026-12-16T15:00:00Z"})"
                              << false;
  // First value past the accepted range: from 2^53 on, a double can't tell a whole number from its
  // neighbour, since 2^53 + 1 rounds to 2^53.
  QTest::newRow("2^53")
      << R"({"id":"pi","amountCents":9007199254740992,"qrPayload":"x","expiresAt":"2026-12-16T15:00:00Z"})" << false;
  QTest::newRow("huge") << R"({"id":"pi","amountCents":1e300,"qrPayload":"x","expiresAt":"2026-12-16T15:00:00Z"})"
                        << false;
  QTest::newRow("amount text")
      << R"({"id":"pi","amountCents":"1999","qrPayload":"x","expiresAt":"2026-12-16T15:00:00Z"})" << false;
  QTest::newRow("no id") << R"({"amountCents":1,"qrPayload":"x","expiresAt":"2026-12-16T15:00:00Z"})" << false;
  QTest::newRow("payload number") << R"({"id":"pi","amountCents":1,"qrPayload":5,"expiresAt":"2026-12-16T15:00:00Z"})"
                                  << false;
  QTest::newRow("expiry nonsense") << R"({"id":"pi","amountCents":1,"qrPayload":"x","expiresAt":"soon"})" << false;
  // Without a zone the same text would mean different moments on differently configured machines.
  QTest::newRow("expiry without zone")
      << R"({"id":"pi","amountCents":1,"qrPayload":"x","expiresAt":"2026-12-16T15:00:00"})" << false;
  QTest::newRow("expiry number") << R"({"id":"pi","amountCents":1,"qrPayload":"x","expiresAt":1765897200000})" << false;
}

void TestTerminalRecords::paymentIntent() {
  QFETCH(QString, intent);
  QFETCH(bool, valid);
  QCOMPARE(parsePaymentIntent(json(intent.toUtf8().constData())).has_value(), valid);
}

void TestTerminalRecords::qr_data() {
  QTest::addColumn<QString>("payload");
  QTest::addColumn<int>("size");  // 0: no code
  // The side in modules, without a quiet margin: 21 is the smallest QR symbol, and 177 further
  // down is the largest.
  QTest::newRow("short text") << "PAY:1" << 21;
  QTest::newRow("empty") << "" << 0;
  // Joined from pieces because a plain literal converted to QString would end at the NUL.
  QTest::newRow("nul") << QString(QStringLiteral("PAY") + QChar(0) + QStringLiteral("X")) << 0;
  // Half a surrogate pair has no UTF-8 form. Encoding a replacement character instead would give a
  // code for a different text.
  QTest::newRow("lone high surrogate") << QString(QStringLiteral("A") + QChar(0xd800)) << 0;
  QTest::newRow("lone low surrogate") << QString(QChar(0xdc00)) << 0;
  QTest::newRow("pair is fine") << QString::fromUtf8("\xf0\x9f\x98\x80") << 21;
  // Level M tops out at 2331 bytes; level L would still hold more, so a boost would hide this.
  QTest::newRow("2331 bytes fit") << QString(2331, QLatin1Char('~')) << 177;
  // "~" lies outside QR's denser digit and alphanumeric sets, so each character costs a full byte
  // and the limit is exact.
  QTest::newRow("2332 bytes do not") << QString(2332, QLatin1Char('~')) << 0;
}

void TestTerminalRecords::qr() {
  QFETCH(QString, payload);
  QFETCH(int, size);
  const auto matrix = encodeQr(payload);
  QCOMPARE(matrix ? matrix->size : 0, size);
}

void TestTerminalRecords::bodyLinesNeutralise() {
  const QString text = QStringLiteral("one\r\ntwo\u2028three\u202e\tfour");
  // The CR LF pair is one break and U+2028 another. In the last line the direction override and
  // the tab each become a blank, hence the two blanks before "four".
  QCOMPARE(bodyLines(text), (QStringList{"one", "two", "three  four"}));
  // A thousand newlines would make far more lines than the cap allows, so the result is cut to it.
  QCOMPARE(bodyLines(QString(1000, QLatin1Char('\n'))).size(), kMaxBodyLines);
}

// No GUI application is created, so the tests run without a display; encodeQr() yields a matrix,
// not a picture.
QTEST_GUILESS_MAIN(TestTerminalRecords)
#include "test_terminalrecords.moc"
