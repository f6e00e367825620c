/*
 * Checks how a deck layout is read from stored text and written back. Reading is lenient: unusable
 * text gives the default layout, while a bad member or shortcut row is replaced or dropped without
 * losing the rest. Most cases are rows of one table, where the helpers build the expected layout
 * by changing one part of a default one. Separate tests cover the limit on shortcuts and the exact
 * text that is written.
 */
#include <QtTest>

#include "profiles/decklayout.h"

using namespace pelorin::profiles;

// Lets the type travel through QVariant, which addColumn and QFETCH use to store the table cells.
Q_DECLARE_METATYPE(DeckLayout)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Changes the servo slot alone; the other slots keep their defaults, so a comparison also catches
// a change that leaks into them.
DeckLayout withServo(DeckWidgetKind kind, const QString& label, const QString& profileId) {
  DeckLayout layout;
  layout.servo = {kind, label, profileId};
  return layout;
}

DeckLayout withShortcuts(QList<DeckShortcut> shortcuts) {
  DeckLayout layout;
  layout.shortcuts = std::move(shortcuts);
  return layout;
}

// Each text is longer than the limit it is used against: 40 units against 32 for a widget label,
// 50 against 48 for a shortcut label.
const QString k40 = QString(40, QLatin1Char('x'));
const QString k50 = QString(50, QLatin1Char('y'));
// 31 units, then a face that takes two UTF-16 code units.
const QString kStraddling = QString(31, QLatin1Char('a')) + QString::fromUtf8("\xF0\x9F\x99\x82") + "tail";

}  // namespace

class TestDeckLayout : public QObject {
  Q_OBJECT
 private slots:
  void read_data() {
    using B = ShortcutBehavior;
    using K = DeckWidgetKind;
    QTest::addColumn<std::optional<QString>>("stored");
    QTest::addColumn<DeckLayout>("expected");
    QTest::newRow("missing") << std::optional<QString>() << defaultDeckLayout();
    QTest::newRow("not JSON") << std::optional<QString>("{\"widgets\":") << defaultDeckLayout();
    QTest::newRow("array") << std::optional<QString>("[]") << defaultDeckLayout();
    QTest::newRow("servo slider")
        << std::optional<QString>(R"({"widgets":{"servo":{"kind":"servo-slider","label":"ARM","profileId":"arm"}}})")
        << withServo(K::ServoSlider, "ARM", "arm");
    // The label and profile are valid here but are dropped along with the unknown kind, so no
    // "ARM" is left on a native widget.
    QTest::newRow("unknown servo kind keeps the rocker and ignores the rest")
        << std::optional<QString>(R"({"widgets":{"servo":{"kind":"knob","label":"ARM","profileId":"arm"}}})")
        << defaultDeckLayout();
    // A number as label and an array as profile id both read as empty text, which together with
    // kind native equals the default.
    QTest::newRow("servo members of the wrong type")
        << std::optional<QString>(R"({"widgets":{"servo":{"kind":"native","label":5,"profileId":["arm"]}}})")
        << defaultDeckLayout();
    QTest::newRow("servo label cut to 32")
        << std::optional<QString>(QStringLiteral(R"({"widgets":{"servo":{"kind":"native","label":"%1"}}})").arg(k40))
        << withServo(K::Native, k40.left(32), "");
    // The face takes units 31 and 32, so a plain cut at 32 would keep half of it. The expected
    // label therefore stops at 31 units.
    QTest::newRow("cut never splits a surrogate pair")
        << std::optional<QString>(
               QStringLiteral(R"({"widgets":{"servo":{"kind":"native","label":"%1"}}})").arg(kStraddling))
        << withServo(K::Native, kStraddling.left(31), "");
    QTest::newRow("other slots are always native")
        << std::optional<QString>(R"({"widgets":{"drive":{"kind":"servo-slider","label":"D","profileId":"d"}}})")
        << defaultDeckLayout();
    // Row 2 loses to row 1 because both use Q. W and the lower-case q are not keys of the pool, so
    // those rows go too, although their profile is valid.
    QTest::newRow("first row of a key wins; keys exact from the pool")
        << std::optional<QString>(R"({"shortcuts":[
             {"id":"1","key":"Q","profileId":"horn"},{"id":"2","key":"Q","profileId":"lamp"},
             {"id":"3","key":"W","profileId":"lamp"},{"id":"4","key":"q","profileId":"lamp"}]})")
        << withShortcuts({{"1", "Q", "horn", "", B::Trigger, ""}});
    // The null, the bare text and the row with a numeric profileId are dropped. The E row is kept
    // and repaired: its id falls back to the key, "spin" becomes Trigger, the numeric offProfileId
    // becomes empty and the label is cut to 48. An empty profileId is still text, so the WINCH row
    // stays.
    QTest::newRow("row defaults and dropped rows") << std::optional<QString>(QStringLiteral(R"({"shortcuts":[null,"E",
             {"key":"E","profileId":"horn","behavior":"spin","offProfileId":3,"label":"%1"},
             {"id":"x","key":"R","profileId":7},
             {"id":"t","key":"7","profileId":"on","offProfileId":"off","behavior":"toggle"},
             {"id":"h","key":"0","profileId":"","behavior":"hold","label":"WINCH"}]})")
                                                                                 .arg(k50))
                                                   << withShortcuts({{"E", "E", "horn", "", B::Trigger, k50.left(48)},
                                                                     {"t", "7", "on", "off", B::Toggle, ""},
                                                                     {"h", "0", "", "", B::Hold, "WINCH"}});
    QTest::newRow("shortcuts not an array")
        << std::optional<QString>(R"({"shortcuts":{"Q":"horn"}})") << defaultDeckLayout();
  }
  void read() {
    QFETCH(std::optional<QString>, stored);
    QFETCH(DeckLayout, expected);
    // Compares the written texts, so this test relies on toJsonText, whose output is pinned
    // further down.
    QCOMPARE(DeckLayout::fromStoredText(stored).toJsonText(), expected.toJsonText());
  }

  void atMostOneRowPerPoolKey() {
    QString rows;
    for (int i = 0; i < 40; ++i) {
      // Cycles through the pool, so the 40 rows run out of fresh keys and begin to repeat them.
      const char key = kShortcutKeyPool[static_cast<std::size_t>(i) % kShortcutKeyPool.size()];
      rows += QStringLiteral(R"(%1{"key":"%2","profileId":"p%3"})").arg(i ? "," : "").arg(QChar(key)).arg(i);
    }
    const DeckLayout layout = DeckLayout::fromStoredText(QStringLiteral(R"({"shortcuts":[%1]})").arg(rows));
    QCOMPARE(layout.shortcuts.size(), kMaxShortcuts);
    // The last row kept is p16, the seventeenth; the first row of each key stays and the repeats
    // after it are dropped.
    QCOMPARE(layout.shortcuts.last().profileId, QString("p16"));
  }

  void writtenInTheRecordsOrder() {
    // The expected text is exact. Widgets come before shortcuts and servo before optics, an order
    // that QJsonObject, which sorts its keys, would not give.
    QCOMPARE(defaultDeckLayout().toJsonText(),
             QStringLiteral(R"({"widgets":{"drive":{"kind":"native","label":"","profileId":""},)"
                            R"("lighting":{"kind":"native","label":"","profileId":""},)"
                            R"("servo":{"kind":"native","label":"","profileId":""},)"
                            R"("optics":{"kind":"native","label":"","profileId":""}},"shortcuts":[]})"));
    // The quotes, backslash, newline and non-ASCII characters must be escaped on writing so that
    // reading returns the same layout.
    DeckLayout layout = withServo(DeckWidgetKind::ServoSlider, "\"ARM\" \\ ü", "arm");
    layout.shortcuts = {{"5f0c", "P", "horn", "horn-off", ShortcutBehavior::Toggle, "HORN\n🙂"}};
    QCOMPARE(DeckLayout::fromStoredText(layout.toJsonText()), layout);
    // Pins the member order of a shortcut up to behavior; the label after it is covered by the
    // round trip above.
    QVERIFY(layout.toJsonText().contains(
        R"({"id":"5f0c","key":"P","profileId":"horn","offProfileId":"horn-off","behavior":"toggle",)"));
  }
};

QTEST_GUILESS_MAIN(TestDeckLayout)
#include "test_decklayout.moc"
