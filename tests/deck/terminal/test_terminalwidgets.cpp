/*
 * Checks what the terminal's widgets show, by their rows, their pixels and their accessible tree.
 * In most tests a TerminalRig feeds key presses and JSON messages into a real terminal model, the
 * widget under test reads that model, and the test reads the widget back. The link only records
 * and the clock is manual, so no hub, radio or waiting is involved. The QR tests need no model and
 * set the payload on the grid directly. Accessible trees are flattened to lines of text, so one
 * comparison covers roles, names, values, states and nesting.
 */
#include <QAccessible>
#include <QtTest>

#include "deck/terminal/qrgridwidget.h"
#include "deck/terminal/scannerpanel.h"
#include "deck/terminal/vostrelterminalwidget.h"
#include "shell/cuebutton.h"
#include "shell/soundmanager.h"
#include "shellfakes.h"
#include "terminalrig.h"

using namespace pelorin;
using namespace pelorin::terminal;
using K = TerminalKey;

namespace {

// Only the main text of each row; the right-hand column and the cursor mark are left out and are
// checked separately where they matter.
QStringList rowTexts(const VostrelTerminalWidget& w) {
  QStringList out;
  for (const auto& r : w.rows()) out << r.text;
  return out;
}

// The terminal's accessible tree below it, one node a line: "{depth dots}{role} {name}" with
// " = {value}", " ({description})" and " [selected checked invalid pressed]" where they apply.
QStringList treeBelow(QAccessibleInterface* node, int depth = 0) {
  QStringList out;
  for (int i = 0; i < node->childCount(); ++i) {
    QAccessibleInterface* c = node->child(i);
    // A missing child becomes a line of its own instead of being skipped, so the comparison with
    // the expected tree fails visibly.
    if (!c) {
      out << "(null child)";
      continue;
    }
    QString line = QString(depth, '.') + QString::number(int(c->role()), 16) + " " + c->text(QAccessible::Name);
    if (!c->text(QAccessible::Value).isEmpty()) line += " = " + c->text(QAccessible::Value);
    if (!c->text(QAccessible::Description).isEmpty()) line += " (" + c->text(QAccessible::Description) + ")";
    const QAccessible::State s = c->state();
    QStringList flags;
    if (s.selected) flags << "selected";
    if (s.checked) flags << "checked";
    if (s.invalid) flags << "invalid";
    if (s.pressed) flags << "pressed";
    if (!flags.isEmpty()) line += " [" + flags.join(' ') + "]";
    // Screen readers walk the tree in both directions. A child whose parent or index does not lead
    // back to this node gets a mark that no expected tree contains.
    if (node->indexOfChild(c) != i || c->parent() != node) line += " (NOT LINKED BOTH WAYS)";
    out << line;
    // Depth first: a node's descendants follow it directly, each level with one more dot. A signal
    // indicator inside a list item thus starts with "..".
    out << treeBelow(c, depth + 1);
  }
  return out;
}

// Must give the same hexadecimal form that treeBelow() writes, since the expected lines are built
// from it.
QString role(QAccessible::Role r) {
  return QString::number(int(r), 16);
}

}  // namespace

class TestTerminalWidgets : public QObject {
  Q_OBJECT
 private slots:
  void qrDarkOnLightWithQuietZone();
  void qrUnavailable_data();
  void qrUnavailable();
  void peerTextIsPlain();
  void rosterRows();
  void paymentShowsCode();
  void scannerPanel();
  void accessibleTree_data();
  void accessibleTree();
  void accessibleRosterAndPayment();
};

void TestTerminalWidgets::qrDarkOnLightWithQuietZone() {
  QrGridWidget grid;
  grid.setPayload("PAY:1");
  QVERIFY(grid.hasCode());
  const QImage& pic = grid.picture();
  // The picture has one pixel per module. The smallest QR code, version 1, is 21 modules wide, and
  // a quiet zone is added on both sides.
  QCOMPARE(pic.width(), 21 + 2 * QrGridWidget::kQuietZone);
  const QColor light = pic.pixelColor(0, 0);
  QVERIFY(light.lightness() > 200);
  // Walks inwards from both edges: the left margin at half height, the right one at row 5, which
  // is already beside the code and not above it.
  for (int i = 0; i < QrGridWidget::kQuietZone; ++i) {
    QCOMPARE(pic.pixelColor(i, pic.height() / 2), light);
    QCOMPARE(pic.pixelColor(pic.width() - 1 - i, 5), light);
  }
  // The finder pattern's corner module is dark.
  QVERIFY(pic.pixelColor(QrGridWidget::kQuietZone, QrGridWidget::kQuietZone).lightness() < 60);
  // Drawn at whole pixels per module: 29 modules in 200 px are 6 px each, centred (13 px margin).
  grid.resize(200, 200);
  const QImage shot = grid.grab().toImage();
  // The first sample lies 2 px into the drawn picture. The next skips four quiet modules of 6 px
  // and lands at 13 + 24 + 3 = 40, the middle of the code's first module.
  QVERIFY(shot.pixelColor(13 + 2, 13 + 2).lightness() > 200);                 // quiet zone
  QVERIFY(shot.pixelColor(13 + 4 * 6 + 3, 13 + 4 * 6 + 3).lightness() < 60);  // module (0, 0)
}

// Each payload is refused for another reason: nothing to encode, an embedded NUL, half a surrogate
// pair that has no valid UTF-8 form, and 3000 lowercase letters where the largest QR code holds
// 2953 bytes.
void TestTerminalWidgets::qrUnavailable_data() {
  QTest::addColumn<QString>("payload");
  QTest::newRow("empty") << QString();
  QTest::newRow("nul") << QString(QStringLiteral("A") + QChar(0));
  QTest::newRow("lone surrogate") << QString(QChar(0xd83d));
  QTest::newRow("too long") << QString(3000, 'x');
}

void TestTerminalWidgets::qrUnavailable() {
  QFETCH(QString, payload);
  QrGridWidget grid;
  grid.setPayload(payload);
  QVERIFY(!grid.hasCode());
  // The failure is told in the description, while the name stays the same with or without a code.
  QCOMPARE(grid.accessibleDescription(), "[ERR] QR UNAVAILABLE");
  QCOMPARE(grid.accessibleName(), "Vostrel payment QR code");
  grid.resize(240, 40);
  grid.grab();  // draws the line without a code
}

void TestTerminalWidgets::peerTextIsPlain() {
  TerminalRig rig;
  rig.inMenu(
      R"([{"id":"x","label":"<b>BOLD</b>\u202eEVIL\nNEXT","rowLabel":"INFO","details":"<a href='http://x'>link</a>\u2028two"}])");
  VostrelTerminalWidget w(rig.model, rig.clock);
  // The tags stay as literal characters, and the override and the line break each become a space,
  // so a label cannot leave its line or reorder it.
  QCOMPARE(rowTexts(w), QStringList{"<b>BOLD</b> EVIL NEXT"});
  rig.press(K::Enter);
  QCOMPARE(rig.model.heading(), "KIOSK // <b>BOLD</b> EVIL NEXT // RESULT");
  // Details may span lines: here the separator splits the text into two rows instead of becoming a
  // space.
  QCOMPARE(rowTexts(w), (QStringList{"<a href='http://x'>link</a>", "two"}));
  w.resize(320, 360);
  // Nothing is compared here; it runs the painting once with this text.
  w.grab();
}

void TestTerminalWidgets::rosterRows() {
  TerminalRig rig;
  rig.model.scan();
  rig.model.onBleRoster(jsonMap(R"({"d":[{"id":"a","rssi":-58},{"id":"b","name":"B","rssi":-81}]})")["d"].toList());
  VostrelTerminalWidget w(rig.model, rig.clock);
  const auto rows = w.rows();
  // Two devices give four rows, two for each, so the second device starts at row 2.
  QCOMPARE(rows.size(), 4);
  QCOMPARE(rows.at(0).right, "[||||]");
  QVERIFY(rows.at(0).cursor);
  QCOMPARE(rows.at(2).text, "B");
  // The bars follow the signal strength: -58 fills all four, -81 only one.
  QCOMPARE(rows.at(2).right, "[|...]");
  QCOMPARE(w.accessibleName(), "Detected Vostrel devices");
}

void TestTerminalWidgets::paymentShowsCode() {
  TerminalRig rig;
  rig.inMenu();
  VostrelTerminalWidget w(rig.model, rig.clock);
  w.resize(320, 400);
  // isVisible() is true only if the parents are shown too, so the terminal has to be shown before
  // the QR grid is checked.
  w.show();
  // From DISPENSE three steps down pass AMOUNT and LAMP and stop on COFFEE, the payment row.
  rig.down(3);
  rig.press(K::Enter);
  // The answer names the chosen device and the payment row's id. The expiry lies far ahead, so
  // that the result does not depend on the day the test runs.
  rig.model.onPaymentReady(
      jsonMap(R"({"target_id":"dev-1","item_id":"pay","payment_intent":)"
              R"({"id":"pi","amountCents":1999,"qrPayload":"PAY:1","expiresAt":"2099-01-01T10:30:00Z"}})"));
  // Cents are shown as euros with two decimals: 1999 becomes 19.99.
  QCOMPARE(rowTexts(w).value(0), "€ 19.99");
  QCOMPARE(rowTexts(w).last(), "[ ENTER ] CHECK PAYMENT");
  QVERIFY(w.qrGrid()->isVisible());
  QVERIFY(w.qrGrid()->hasCode());
  QVERIFY(w.qrGrid()->height() > 0);
  rig.press(K::Left);
  QVERIFY(!w.qrGrid()->isVisible());
}

void TestTerminalWidgets::scannerPanel() {
  // Declared before the sound manager, which takes over the output object: the test can still read
  // the calls through this log.
  RecordingOutput::Log sounds;
  QObject gestures;
  shell::SoundManager sound(std::make_unique<RecordingOutput>(&sounds), &gestures);
  TerminalRig rig;
  // The rig's constructor enables the controls; they are switched off again before the panel is
  // built, to see it start disabled.
  rig.model.setControlsEnabled(false);
  ScannerPanel panel(rig.model, sound, rig.clock, "BR-0001");
  panel.resize(300, 420);
  panel.show();
  QVERIFY(!panel.scanButton()->isEnabled());
  QCOMPARE(panel.radar()->accessibleName(), "Vostrel beacon active for BR-0001");
  rig.model.setControlsEnabled(true);
  QVERIFY(panel.scanButton()->isEnabled());
  // Forgets earlier sounds, so that the check below can only be met by this click.
  sounds.calls.clear();
  panel.scanButton()->click();
  QVERIFY(sounds.calls.contains("click.wav:play"));
  QCOMPARE(panel.scanButton()->text(), "SCANNING...");
  QVERIFY(!panel.scanButton()->isEnabled());
  QCOMPARE(panel.radar()->accessibleName(), "Bluetooth local device scan active");
  // No roster ever arrives. The end of the scan window alone ends the scan, opens the terminal and
  // gives the button its text back.
  rig.clock.advance(VostrelTerminalModel::kScanWindowMs);
  QVERIFY(panel.terminal()->isVisible());
  QCOMPARE(panel.scanButton()->text(), "SCAN DEVICES");
  rig.press(K::Left);  // closes the terminal
  QVERIFY(panel.radar()->isVisible());
}

void TestTerminalWidgets::accessibleTree_data() {
  QTest::addColumn<QString>("steps");  // keys pressed after the menu loaded: d(own), e(nter), digits
  QTest::addColumn<QStringList>("tree");
  const QString list = role(QAccessible::List), item = role(QAccessible::ListItem),
                text = role(QAccessible::StaticText);
  const QString heading = role(QAccessible::Heading) + " ", check = role(QAccessible::CheckBox) + " ";
  // The on-screen key group closes the tree in every view, so it is appended to each expected list
  // below.
  const QStringList keys{role(QAccessible::Grouping) + " Vostrel keyboard controls",
                         "." + role(QAccessible::Button) + " BACK (Left Arrow)",
                         "." + role(QAccessible::Button) + " ENTER (Enter)"};
  // One step down selects the second row. A row's label from the menu JSON appears as its
  // description; AMOUNT has none and so shows no parentheses.
  QTest::newRow("menu, the cursor's row selected") << "d"
                                                   << QStringList{heading + "KIOSK",
                                                                  list + " Menu items",
                                                                  "." + item + " DISPENSE (EXECUTION)",
                                                                  "." + item + " AMOUNT [selected]",
                                                                  "." + item + " LAMP (TOGGLE)",
                                                                  "." + item + " COFFEE (PAYMENT)",
                                                                  "." + item + " CALL (REQUEST)",
                                                                  "." + item + " ABOUT (INFO)"} +
                                                          keys;
  // An empty input has no value part, and it counts as invalid until something acceptable is
  // typed.
  QTest::newRow("input, empty: incomplete")
      << "de"
      << QStringList{heading + "KIOSK // AMOUNT // INPUT",
                     role(QAccessible::EditableText) + " AMOUNT input (INCOMPLETE) [invalid]"} +
             keys;
  // 1 is the item's minValue, so this also shows that the lower bound itself is accepted.
  QTest::newRow("input with a valid number")
      << "de1"
      << QStringList{heading + "KIOSK // AMOUNT // INPUT",
                     role(QAccessible::EditableText) + " AMOUNT input = 1 (VALID, Enter sends)"} +
             keys;
  // The toggle starts from the menu's currentValue, true, hence ON and checked before any arrow
  // key.
  QTest::newRow("toggle")
      << "dde"
      << QStringList{heading + "KIOSK // LAMP // TOGGLE", text + " LAMP",
                     check + "LAMP state = ON (Up Arrow sets it on, Down Arrow off, Enter sends) [checked]"} +
             keys;
  QTest::newRow("feedback lines") << "ddddde"
                                  << QStringList{heading + "KIOSK // ABOUT // RESULT", text + " LINE 1",
                                                 text + " LINE 2"} +
                                         keys;
}

void TestTerminalWidgets::accessibleTree() {
  QFETCH(QString, steps);
  QFETCH(QStringList, tree);
  TerminalRig rig;
  rig.inMenu();
  VostrelTerminalWidget w(rig.model, rig.clock);
  // The widget exists before the keys are replayed, so the tree has to follow the model through
  // each view. 'd' and 'e' are taken as keys; other characters are typed into the terminal.
  for (const QChar c : steps) {
    if (c == 'd')
      rig.press(K::Down);
    else if (c == 'e')
      rig.press(K::Enter);
    else
      rig.type(QString(c));
  }
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&w);
  QVERIFY(iface);
  QCOMPARE(iface->role(), QAccessible::Grouping);
  QCOMPARE(treeBelow(iface), tree);
}

void TestTerminalWidgets::accessibleRosterAndPayment() {
  TerminalRig rig;
  rig.model.scan();
  rig.model.onBleRoster(jsonMap(R"({"d":[{"id":"a","rssi":-58},{"id":"b","name":"B","rssi":-81}]})")["d"].toList());
  VostrelTerminalWidget w(rig.model, rig.clock);
  w.resize(320, 400);
  w.show();
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&w);
  const QString item = role(QAccessible::ListItem), signal = role(QAccessible::Indicator);
  rig.press(K::Down);
  // mid() leaves out the heading and the key group. The two rows drawn for each device are one
  // list item here, with the signal as its child; the device without a name goes by its id.
  QCOMPARE(treeBelow(iface).mid(1, 5),
           (QStringList{role(QAccessible::List) + " Vostrel devices", "." + item + " a (a, Signal strength 4 of 4)",
                        ".." + signal + " Signal strength 4 of 4 = 4",
                        "." + item + " B (b, Signal strength 1 of 4) [selected]",
                        ".." + signal + " Signal strength 1 of 4 = 1"}));
  rig.press(K::Up);
  // Asks the same interface again after the cursor moved: the selection is read live and not kept
  // from the first walk.
  QVERIFY(iface->child(1)->child(0)->state().selected);
  QVERIFY(!iface->child(1)->child(1)->state().selected);

  // A payment: the amount, the code as an image that says what it is for and never what it
  // encodes.
  TerminalRig pay;
  pay.inMenu();
  VostrelTerminalWidget pw(pay.model, pay.clock);
  pw.resize(320, 400);
  pw.show();
  pay.down(3);
  pay.press(K::Enter);
  // The token is a string that appears nowhere else in the tree, so finding it would mean that the
  // payload leaked into it. It needs no JSON escaping, as it is spliced into the message as it is.
  const QString secret = "https://pay.example/claim?token=s3cr3t";
  pay.model.onPaymentReady(jsonMap(R"({"target_id":"dev-1","item_id":"pay","payment_intent":)"
                                   R"({"id":"pi","amountCents":690,"qrPayload":")" +
                                   secret + R"(","expiresAt":"2099-01-01T10:30:00Z"}})"));
  const QStringList tree = treeBelow(QAccessible::queryAccessibleInterface(&pw));
  QCOMPARE(tree.value(1), role(QAccessible::StaticText) + " € 6.90 (Payment amount)");
  QCOMPARE(tree.value(4),
           role(QAccessible::Graphic) + " Vostrel payment QR code (Payment link, to scan with a payment app)");
  QCOMPARE(tree.value(5), role(QAccessible::StaticText) + " [ ENTER ] CHECK PAYMENT");
  // Searches the names, values and descriptions of all nodes, and prints the whole tree if the
  // check fails.
  QVERIFY2(!tree.join('\n').contains("s3cr3t"), qPrintable(tree.join('\n')));

  // A view that goes leaves no stale line behind: its lines read as gone.
  QAccessibleInterface* amount = QAccessible::queryAccessibleInterface(&pw)->child(1);
  // The pointer is kept across the change of view on purpose: an assistive client may do the same,
  // and must be able to ask it whether its line still exists.
  QVERIFY(amount->isValid());
  pay.press(K::Left);  // back to the menu
  QVERIFY(!amount->isValid());
  // A new query at the same position gives the menu's list, so the tree was rebuilt for the new
  // view.
  QCOMPARE(QAccessible::queryAccessibleInterface(&pw)->child(1)->role(), QAccessible::List);
}

QTEST_MAIN(TestTerminalWidgets)
#include "test_terminalwidgets.moc"
