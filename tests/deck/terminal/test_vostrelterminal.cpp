/*
 * Drives a VostrelTerminalModel with key presses and incoming messages, then checks the view,
 * feedback, log and commands it ends up with. Every test builds its own TerminalRig, so no state
 * passes between tests: its link records sent commands in order, and its clock is advanced by
 * hand, which lets timeouts be tested to the millisecond. Order matters inside a test, because an
 * exchange has to be opened by a key press before its answer arrives; the model drops answers that
 * match nothing pending. Table-driven tests take their rows from the function with the same name
 * plus _data.
 */
#include <QtTest>

#include "terminalrig.h"

using namespace pelorin::terminal;
using K = TerminalKey;
using V = TerminalView;

// Qt Test keeps table cells by metatype, so the view type is declared here for the addColumn<V>
// and QFETCH(V, ...) uses below.
Q_DECLARE_METATYPE(pelorin::terminal::TerminalView)

class TestVostrelTerminal : public QObject {
  Q_OBJECT
 private slots:
  // Qt Test finds tests through these private slots. A slot ending in _data is not run as a test
  // itself; it fills the table, and its partner then runs once per row. A new test has to be
  // declared here to run at all.
  void scanAndRoster();
  void shorterRosterClampsCursor();
  void rosterDropsSelectedDevice();
  void linkOfflineSendsNothingLater();
  void timeoutFromTheRightRequest_data();
  void timeoutFromTheRightRequest();
  void menuItems_data();
  void menuItems();
  void resultTypesAreExact_data();
  void resultTypesAreExact();
  void unmatchedAnswersDropped();
  void invalidMenu_data();
  void invalidMenu();
  void updateDuringEntry_data();
  void updateDuringEntry();
  void numberInputKeys();
  void paymentFlow_data();
  void paymentFlow();
  void paymentPausesIdleClose();
  void chatDuringTransitReturnsThere();
  void droppedAckReturnsToRequest();
  void chatRespondError();
  void resetEndsChat();
  void escapeClosesTheTerminal_data();
  void escapeClosesTheTerminal();
  void chatRequestIsNeverStranded_data();
  void chatRequestIsNeverStranded();
  void resolvedDuringTransit();
  void idleClose_data();
  void idleClose();
  void outgoingChat();
};

void TestVostrelTerminal::scanAndRoster() {
  TerminalRig rig;
  QVERIFY(rig.model.scan());
  QCOMPARE(rig.link.sent, QStringList{"control_command ble_scan"});
  QVERIFY(rig.model.isScanning());
  QVERIFY(!rig.model.isVisible());
  QVERIFY(!rig.model.scan());  // once per window
  // With no roster received, the end of the scan window itself opens the terminal, on an empty
  // device list.
  rig.clock.advance(VostrelTerminalModel::kScanWindowMs);
  QVERIFY(rig.model.isVisible());
  QCOMPARE(rig.model.devices().size(), 0);
  QVERIFY(rig.log.newest().endsWith("VOSTREL // SCAN WINDOW CLOSED"));
  // Five entries go in and two come out: an entry is kept when it is an object whose id is a text.
  // The one without an id, the one with the number 7 and the bare "x" are skipped, while "b" stays
  // although its rssi is unusable.
  rig.model.onBleRoster(
      jsonMap(R"({"d":[{"id":"a"},{"name":"no id"},{"id":7},"x",{"id":"b","rssi":"-50"}]})")["d"].toList());
  QCOMPARE(rig.model.devices().size(), 2);
  QVERIFY(!rig.model.devices().at(1).rssi);  // a text is not a reading
  QVERIFY(rig.log.newest().endsWith("2 DEVICES DETECTED"));
  // A new roster replaces the previous one instead of adding to it, so the count drops from 2 to 1
  // and the log switches to the singular.
  rig.model.onBleRoster(jsonMap(R"({"d":[{"id":"a"}]})")["d"].toList());
  QVERIFY(rig.log.newest().endsWith("1 DEVICE DETECTED"));
}

void TestVostrelTerminal::shorterRosterClampsCursor() {
  TerminalRig rig;
  rig.model.scan();
  rig.model.onBleRoster(jsonMap(R"({"d":[{"id":"a"},{"id":"b"},{"id":"c"}]})")["d"].toList());
  rig.press(K::Up);  // wraps to the last row
  QCOMPARE(rig.model.rosterCursor(), 2);
  // The cursor stood at 2 and the new list has one row, so it has to move to 0. The Enter below
  // proves that the clamped cursor really selects "a" and does not index past the end.
  rig.model.onBleRoster(jsonMap(R"({"d":[{"id":"a"}]})")["d"].toList());
  QCOMPARE(rig.model.rosterCursor(), 0);
  rig.press(K::Enter);
  QCOMPARE(rig.link.sent.last(), "vostrel:menu.get a");
}

// The open menu and the pending exec both belong to dev-1. When a roster arrives without that
// device, the model gives up both and falls back to the roster view, so no later answer can act on
// a device that is gone.
void TestVostrelTerminal::rosterDropsSelectedDevice() {
  TerminalRig rig;
  rig.inMenu();
  rig.press(K::Enter);  // exec pending
  rig.model.onBleRoster(jsonMap(R"({"d":[{"id":"other"}]})")["d"].toList());
  QCOMPARE(rig.model.view(), V::Roster);
  QVERIFY(!rig.model.pending());
  QVERIFY(!rig.model.menu());
  rig.model.onResult(jsonMap(R"({"target_id":"dev-1","item_id":"act","success":true})"));
  QCOMPARE(rig.model.view(), V::Roster);  // the late answer is ignored
}

void TestVostrelTerminal::linkOfflineSendsNothingLater() {
  TerminalRig rig;
  rig.scanned();
  // Drops what was sent while setting up, so the final isEmpty() speaks for the Enter press alone.
  rig.link.sent.clear();
  rig.link.connected = false;
  rig.press(K::Enter);
  QCOMPARE(rig.model.view(), V::Feedback);
  QCOMPARE(rig.model.feedback(), QStringList{"[ERR] LINK OFFLINE"});
  QVERIFY(!rig.model.pending());
  // The failed command must not have been queued: restoring the link and letting a minute pass
  // still sends nothing.
  rig.link.connected = true;
  rig.clock.advance(60'000);
  QVERIFY(rig.link.sent.isEmpty());
}

void TestVostrelTerminal::timeoutFromTheRightRequest_data() {
  QTest::addColumn<qint64>("afterSecond");
  QTest::addColumn<V>("view");
  // The limit is inclusive: at 9'999 ms the exchange still waits, at 10'000 ms it has failed.
  QTest::newRow("one ms early") << qint64(9'999) << V::Transit;
  QTest::newRow("at the limit") << qint64(10'000) << V::Feedback;
}

// Checks that a timeout is counted from the exchange now pending. The first exec goes out at 0 s
// and is answered at 4 s, the second goes out at 6 s. A timer left over from the first would fire
// at 10 s, 4 s into the second, and the 9'999 ms row would then find feedback instead of transit.
void TestVostrelTerminal::timeoutFromTheRightRequest() {
  QFETCH(qint64, afterSecond);
  QFETCH(V, view);
  TerminalRig rig;
  rig.inMenu();
  rig.press(K::Enter);  // first exec
  rig.clock.advance(4'000);
  rig.model.onResult(jsonMap(R"({"target_id":"dev-1","item_id":"act","success":false})"));
  rig.press(K::Enter);  // back to the menu
  rig.clock.advance(2'000);
  rig.press(K::Enter);  // second exec, 6 s after the first
  QCOMPARE(rig.model.view(), V::Transit);
  rig.clock.advance(afterSecond);
  QCOMPARE(rig.model.view(), view);
  if (view == V::Feedback) QCOMPARE(rig.model.feedback(), QStringList{"[ERR] LINK TIMEOUT"});
}

void TestVostrelTerminal::menuItems_data() {
  QTest::addColumn<int>("row");
  QTest::addColumn<V>("view");
  QTest::addColumn<QString>("sent");
  QTest::addColumn<QString>("heading");
  // The row number is the cursor position in the menu that inMenu() loads, so these rows depend on
  // the order of its items. An empty sent text means that Enter opens a view without sending a
  // command.
  QTest::newRow("action") << 0 << V::Transit << "vostrel:exec dev-1,act"
                          << "KIOSK // DISPENSE";
  QTest::newRow("input") << 1 << V::Input << ""
                         << "KIOSK // AMOUNT // INPUT";
  QTest::newRow("toggle") << 2 << V::Toggle << ""
                          << "KIOSK // LAMP // TOGGLE";
  QTest::newRow("payment") << 3 << V::Transit << "vostrel:payment.init dev-1,pay"
                           << "KIOSK // PAYMENT";
  QTest::newRow("hail") << 4 << V::Transit << "vostrel:request dev-1,chat"
                        << "KIOSK // REQUEST";
  QTest::newRow("info") << 5 << V::Feedback << ""
                        << "KIOSK // ABOUT // RESULT";
}

void TestVostrelTerminal::menuItems() {
  QFETCH(int, row);
  QFETCH(V, view);
  QFETCH(QString, sent);
  QFETCH(QString, heading);
  TerminalRig rig;
  rig.inMenu();
  rig.down(row);
  rig.press(K::Enter);
  QCOMPARE(rig.model.view(), view);
  // Joining the whole list also catches an extra command, which would show up after a '|'. It
  // relies on inMenu() leaving the sent list empty.
  QCOMPARE(rig.link.sent.join('|'), sent);
  QCOMPARE(rig.model.heading(), heading);
  if (row == 5) QCOMPARE(rig.model.feedback(), (QStringList{"LINE 1", "LINE 2"}));
}

void TestVostrelTerminal::resultTypesAreExact_data() {
  QTest::addColumn<QString>("result");
  QTest::addColumn<QStringList>("feedback");
  QTest::addColumn<bool>("refresh");
  // Success has to be the JSON boolean true. The text "true" and the number 1 both count as
  // failure, and a failure asks for no menu refresh.
  QTest::newRow("true") << R"({"success":true})" << QStringList{"[OK] EXECUTED"} << true;
  QTest::newRow("text true") << R"({"success":"true"})" << QStringList{"[ERR] EXECUTION FAILED"} << false;
  QTest::newRow("one") << R"({"success":1})" << QStringList{"[ERR] EXECUTION FAILED"} << false;
  // Lines from the message replace the standard failure text. "A\nB" becomes two lines, the number
  // 5 is skipped, and the markup stays as literal characters.
  QTest::newRow("lines, non-text skipped")
      << R"({"success":false,"lines":["A\nB",5,"<b>C</b>"]})" << QStringList{"A", "B", "<b>C</b>"} << false;
}

void TestVostrelTerminal::resultTypesAreExact() {
  QFETCH(QString, result);
  QFETCH(QStringList, feedback);
  QFETCH(bool, refresh);
  TerminalRig rig;
  rig.inMenu();
  rig.press(K::Enter);
  QVariantMap message = jsonMap(result);
  // The ids have to match the pending exec; without them the answer might not be taken as the one
  // awaited.
  message.insert("target_id", "dev-1");
  message.insert("item_id", "act");
  rig.model.onResult(message);
  QCOMPARE(rig.model.feedback(), feedback);
  // Without a refresh the last command is still the exec sent by Enter, so the list is not empty
  // here.
  QCOMPARE(rig.link.sent.last() == "vostrel:menu.get dev-1", refresh);
  QVERIFY(!rig.model.pending());  // the refresh waits for nothing
}

void TestVostrelTerminal::unmatchedAnswersDropped() {
  TerminalRig rig;
  rig.inMenu();
  rig.press(K::Enter);  // exec "act"
  // Four answers that must not end the exec: one for another item, one of the payment kind
  // although both ids match, an error from another device, and a chat confirmation.
  rig.model.onResult(jsonMap(R"({"target_id":"dev-1","item_id":"num","success":true})"));
  rig.model.onPaymentReady(jsonMap(R"({"target_id":"dev-1","item_id":"act","payment_intent":{}})"));
  rig.model.onError(jsonMap(R"({"target_id":"dev-2","code":"X"})"));
  rig.model.onChatSent(jsonMap(R"({"target_device_id":"dev-1","request_id":"r"})"));
  QCOMPARE(rig.model.view(), V::Transit);
  // An error that names no device does apply to the pending exchange. The raw string leaves the
  // escape to the JSON parser, and the resulting direction override character is shown as a space,
  // hence the trailing blank in the expected text.
  rig.model.onError(jsonMap(R"({"code":"BUSY\u202e"})"));
  QCOMPARE(rig.model.feedback(), QStringList{"[ERR] BUSY "});
}

void TestVostrelTerminal::invalidMenu_data() {
  QTest::addColumn<bool>("asked");
  QTest::addColumn<bool>("update");
  QTest::addColumn<V>("view");
  // A bad menu becomes an error in one case: when it is the answer to a request. A bad update
  // leaves the request waiting for its real answer, and while browsing a bad menu of either sort
  // changes nothing.
  QTest::newRow("answer to the request") << true << false << V::Feedback;
  QTest::newRow("update while asking") << true << true << V::Transit;
  QTest::newRow("update while browsing") << false << true << V::Menu;
  QTest::newRow("menu nobody asked for") << false << false << V::Menu;
}

void TestVostrelTerminal::invalidMenu() {
  QFETCH(bool, asked);
  QFETCH(bool, update);
  QFETCH(V, view);
  TerminalRig rig;
  rig.inMenu();
  if (asked) {
    // Going back to the roster and pressing Enter there opens a new menu request, so that one is
    // pending when the bad menu arrives.
    rig.press(K::Left);  // roster
    rig.press(K::Enter);
  }
  const QVariantMap bad = menuMessage(R"([{"id":"x","label":"X","rowLabel":"BOGUS"}])");
  update ? rig.model.onMenuUpdated(bad) : rig.model.onMenu(bad);
  QCOMPARE(rig.model.view(), view);
  if (view == V::Feedback) QCOMPARE(rig.model.feedback(), QStringList{"[ERR] INVALID CLOUD MENU"});
  if (view == V::Transit) QVERIFY(rig.model.pending());
  if (!asked) QCOMPARE(rig.model.currentItems().size(), 6);  // the loaded menu stays
}

void TestVostrelTerminal::updateDuringEntry_data() {
  QTest::addColumn<int>("row");
  QTest::addColumn<QString>("items");
  QTest::addColumn<V>("view");
  QTest::addColumn<QString>("sent");
  // In this update "num" and "tog" leave rows 1 and 2 of the top level and move into a submenu. An
  // entry view must therefore follow its item by id; going by row number would lose it or hit
  // another item.
  const QString moved = R"([{"id":"new","label":"NEW","interaction":{"kind":"action"}},
    {"id":"sub","label":"SUB","children":[
      {"id":"num","label":"AMOUNT","interaction":{"kind":"input","input":{"mode":"number"}}},
      {"id":"tog","label":"LAMP","interaction":{"kind":"toggle"}}]}])";
  // Enter after the update runs the item the view is bound to, or, back on the menu, the row
  // under the cursor.
  QTest::newRow("input item moved") << 1 << moved << V::Input << "vostrel:exec dev-1,num,5";
  QTest::newRow("toggle item moved") << 2 << moved << V::Toggle << "vostrel:exec dev-1,tog,true";
  // With "num" gone, its input view closes and the typed 5 is discarded. Enter then runs "new",
  // the one row left.
  QTest::newRow("input item gone") << 1 << R"([{"id":"new","label":"NEW","interaction":{"kind":"action"}}])" << V::Menu
                                   << "vostrel:exec dev-1,new";
  // The id still exists, but its kind has changed, so the toggle view closes. Enter then sends a
  // plain action, without the true that a toggle would add.
  QTest::newRow("toggle became action") << 2 << R"([{"id":"tog","label":"LAMP","interaction":{"kind":"action"}}])"
                                        << V::Menu << "vostrel:exec dev-1,tog";
}

void TestVostrelTerminal::updateDuringEntry() {
  QFETCH(int, row);
  QFETCH(QString, items);
  QFETCH(V, view);
  QFETCH(QString, sent);
  TerminalRig rig;
  rig.inMenu();
  rig.down(row);
  rig.press(K::Enter);
  if (row == 1) rig.type("5");
  rig.model.onMenuUpdated(menuMessage(items));
  QCOMPARE(rig.model.view(), view);
  // The update by itself must not send anything, even with a value already entered.
  QVERIFY(rig.link.sent.isEmpty());
  rig.press(K::Enter);
  QCOMPARE(rig.link.sent.join('|'), sent);
}

void TestVostrelTerminal::numberInputKeys() {
  TerminalRig rig;
  rig.inMenu();
  rig.down(1);
  rig.press(K::Enter);
  // Empties the cue list so that the Error found below has to come from the typing.
  rig.cues.clear();
  // The second point is refused with an error cue and leaves the text at "2.5". Backspace then
  // gives "2." and typing 25 gives "2.25".
  rig.type("2.5.");
  QCOMPARE(rig.model.inputEntry()->text(), "2.5");
  QCOMPARE(rig.cues.last(), TerminalCue::Error);
  QVERIFY(rig.model.inputEntry()->isValid());
  rig.press(K::Backspace);
  rig.type("25");  // 2.25: off the 0.5 steps
  rig.press(K::Enter);
  QCOMPARE(rig.model.view(), V::Input);
  QVERIFY(rig.link.sent.isEmpty());
  // A digit pressed together with ctrl is not entered, so the text stays "2.25".
  TerminalKeyPress ctrl{K::Other, "7", false, true, false};
  rig.model.keyPress(ctrl);
  QCOMPARE(rig.model.inputEntry()->text(), "2.25");
}

void TestVostrelTerminal::paymentFlow_data() {
  // The claimed column holds either the JSON answer to the claim or one of the words "timeout" and
  // "error", which the test turns into those events. waitMs passes while the feedback is on
  // screen, before Enter is pressed.
  QTest::addColumn<QString>("claimed");
  QTest::addColumn<qint64>("waitMs");
  QTest::addColumn<QStringList>("feedback");
  QTest::addColumn<V>("afterEnter");
  QTest::addColumn<bool>("refresh");
  const QStringList ok{"[OK] PAYMENT CONFIRMED", "MENU // REFRESHING"};
  const QStringList no{"[ERR] PAYMENT NOT CONFIRMED"};
  // Not paid yet reads as pending, not as an error.
  const QStringList pending{"PAYMENT PENDING", "NOT CONFIRMED YET // ENTER TO CHECK AGAIN"};
  QTest::newRow("claimed") << R"({"success":true,"state":"claimed"})" << qint64(0) << ok << V::Menu << true;
  QTest::newRow("pending, intent open") << R"({"success":false,"state":"pending"})" << qint64(0) << pending
                                        << V::Payment << false;
  // The intent lives for 20 s and this row waits 20'000 ms, so Enter has no open intent to return
  // to and goes to the menu.
  QTest::newRow("pending, intent expired")
      << R"({"success":false,"state":"pending"})" << qint64(20'000) << pending << V::Menu << false;
  QTest::newRow("refused") << R"({"success":false,"state":"declined"})" << qint64(0) << no << V::Payment << false;
  QTest::newRow("success as text") << R"({"success":"true","state":"claimed"})" << qint64(0) << no << V::Payment
                                   << false;
  // A check that got no answer, or an error, leaves the intent open for a new check.
  QTest::newRow("no answer") << "timeout" << qint64(0) << QStringList{"[ERR] LINK TIMEOUT"} << V::Payment << false;
  QTest::newRow("hub error") << "error" << qint64(0) << QStringList{"[ERR] BUSY"} << V::Payment << false;
  QTest::newRow("hub error, intent expired")
      << "error" << qint64(20'000) << QStringList{"[ERR] BUSY"} << V::Menu << false;
}

void TestVostrelTerminal::paymentFlow() {
  QFETCH(QString, claimed);
  QFETCH(qint64, waitMs);
  QFETCH(QStringList, feedback);
  QFETCH(V, afterEnter);
  QFETCH(bool, refresh);
  TerminalRig rig;
  rig.inMenu();
  rig.down(3);
  rig.press(K::Enter);
  // ISODate writes whole seconds, so the expiry can fall up to a second early but not late.
  // Waiting the full 20 s therefore reaches it whatever the milliseconds of the clock.
  const QString expires = rig.clock.now().toUTC().addSecs(20).toString(Qt::ISODate);
  rig.model.onPaymentReady(
      jsonMap(QStringLiteral(R"({"target_id":"dev-1","item_id":"pay","payment_intent":)"
                             R"({"id":"pi-1","amountCents":1999,"qrPayload":"PAY:1","expiresAt":"%1"}})")
                  .arg(expires)));
  QCOMPARE(rig.model.view(), V::Payment);
  QCOMPARE(rig.model.paymentIntent()->amountCents, 1999);
  rig.press(K::Enter);
  QCOMPARE(rig.link.sent.last(), "vostrel:payment.claim pi-1,dev-1");
  if (claimed == "timeout") {
    // The claim times out after 10 of the intent's 20 seconds, so the intent is still open and
    // Enter returns to the payment view.
    rig.clock.advance(10'000);
  } else if (claimed == "error") {
    rig.model.onError(jsonMap(R"({"target_id":"dev-1","code":"BUSY"})"));
  } else {
    QVariantMap answer = jsonMap(claimed);
    // A claim is answered by intent id, not by device and item as an exec is.
    answer.insert("payment_intent_id", "pi-1");
    rig.model.onPaymentClaimed(answer);
  }
  QCOMPARE(rig.model.feedback(), feedback);
  QCOMPARE(rig.link.sent.last() == "vostrel:menu.get dev-1", refresh);
  rig.clock.advance(waitMs);
  rig.press(K::Enter);
  QCOMPARE(rig.model.view(), afterEnter);
  if (afterEnter == V::Payment) {
    rig.press(K::Enter);  // a new check of the same intent
    QCOMPARE(rig.link.sent.last(), "vostrel:payment.claim pi-1,dev-1");
  }
}

void TestVostrelTerminal::paymentPausesIdleClose() {
  TerminalRig rig;
  rig.inMenu();
  rig.down(3);
  rig.press(K::Enter);
  rig.model.onPaymentReady(
      jsonMap(R"({"target_id":"dev-1","item_id":"pay","payment_intent":)"
              R"({"id":"pi-1","amountCents":5,"qrPayload":"P","expiresAt":"2099-01-01T00:00:00Z"}})"));
  // Five minutes is ten times the 30 s after which a quiet terminal closes in idleClose. The
  // far-off expiry keeps the intent itself from running out in the meantime.
  rig.clock.advance(5 * 60'000);
  QCOMPARE(rig.model.view(), V::Payment);
  QVERIFY(rig.model.isVisible());
  rig.press(K::Left);  // back to the menu: the idle close counts again
  rig.clock.advance(VostrelTerminalModel::kIdleCloseMs);
  QVERIFY(!rig.model.isVisible());
}

void TestVostrelTerminal::chatDuringTransitReturnsThere() {
  TerminalRig rig;
  rig.inMenu();
  rig.down(2);
  rig.press(K::Enter);  // toggle view
  rig.press(K::Enter);  // exec, returns to toggle
  // The incoming chat request takes over the screen and cancels the pending exec. The line break
  // in the sender's name becomes a space in the log, so one request cannot spread over two log
  // lines.
  rig.model.onChatIncoming(jsonMap(R"({"request_id":"r1","sender_device_id":"peer\n7","kind":"chat"})"));
  QCOMPARE(rig.model.view(), V::Request);
  QVERIFY(!rig.model.pending());
  QVERIFY(rig.log.newest().endsWith("VOSTREL // CHAT REQUEST FROM PEER 7"));
  rig.model.onResult(jsonMap(R"({"target_id":"dev-1","item_id":"tog","success":true})"));
  QCOMPARE(rig.model.view(), V::Request);  // the cancelled exchange's answer is ignored
  // The choice starts on decline, so accepting takes a move first; a bare Enter would decline.
  rig.press(K::Up);
  rig.press(K::Enter);
  QCOMPARE(rig.link.sent.last(), "vostrel:request.respond r1,true");
  rig.model.onChatAck(jsonMap(R"({"request_id":"r1","status":"accepted"})"));
  // The model returns to the toggle view the exec was started from. Going back to transit would
  // wait for an exchange that was cancelled.
  QCOMPARE(rig.model.view(), V::Toggle);
  QCOMPARE(rig.model.heading(), "KIOSK // LAMP // TOGGLE");
  QVERIFY(rig.log.newest().endsWith("VOSTREL // CHAT ACCEPTED // PEER 7"));
}

void TestVostrelTerminal::droppedAckReturnsToRequest() {
  TerminalRig rig;
  rig.model.onChatIncoming(jsonMap(R"({"request_id":"r1","sender_device_id":"p","kind":"chat"})"));
  QVERIFY(rig.model.isVisible());  // even without a scan
  rig.press(K::Left);              // decline
  QCOMPARE(rig.link.sent.last(), "vostrel:request.respond r1,false");
  // With no acknowledgement the request is not taken as settled: once the timeout passes it is
  // shown again and can be answered a second time.
  rig.clock.advance(VostrelTerminalModel::kRequestTimeoutMs);
  QCOMPARE(rig.model.view(), V::Request);
  rig.press(K::Enter);  // answered again
  // Both responses are in the list; nothing else was sent, as this test starts without a scan.
  QCOMPARE(rig.link.sent.size(), 2);
  rig.model.onChatAck(jsonMap(R"({"request_id":"r1","status":"declined"})"));
  QVERIFY(!rig.model.incomingChat());
  QCOMPARE(rig.model.view(), V::Roster);
}

void TestVostrelTerminal::chatRespondError() {
  TerminalRig rig;
  rig.model.onChatIncoming(jsonMap(R"({"request_id":"r1","sender_device_id":"p","kind":"chat"})"));
  rig.press(K::Enter);
  // An error while a chat response is pending goes to the log and brings the request back, instead
  // of opening the feedback view as a failed exec does.
  rig.model.onError(jsonMap(R"({"code":"GONE"})"));
  QCOMPARE(rig.model.view(), V::Request);
  QVERIFY(rig.log.newest().endsWith("VOSTREL // REQUEST RESPONSE FAILED // GONE"));
}

void TestVostrelTerminal::resetEndsChat() {
  TerminalRig rig;
  rig.inMenu();
  rig.model.onChatIncoming(jsonMap(R"({"request_id":"r1","sender_device_id":"p","kind":"chat"})"));
  rig.model.onChatIncoming(jsonMap(R"({"request_id":"r2","sender_device_id":"p","kind":"call"})"));  // not chat
  QCOMPARE(rig.model.incomingChat()->id, "r1");
  rig.model.reset();
  QVERIFY(!rig.model.isVisible());
  QVERIFY(!rig.model.incomingChat());
  // A false return means the hidden terminal did not take the key.
  QVERIFY(!rig.press(K::Up));  // keys go back to the deck
  QCOMPARE(rig.model.view(), V::Roster);
}

// Escape always gets the operator out of the terminal: a waiting chat request is declined (or,
// with the link down, dropped) and the terminal closes; the deck itself is never left from here.
void TestVostrelTerminal::escapeClosesTheTerminal_data() {
  // The where column names the situation the test sets up before pressing Escape. An empty logged
  // text means that closing must add no log line.
  QTest::addColumn<QString>("where");
  QTest::addColumn<bool>("linkUp");
  QTest::addColumn<QStringList>("sent");
  QTest::addColumn<QString>("logged");
  const QStringList none;
  QTest::newRow("chat request") << "chat" << true << QStringList{"vostrel:request.respond r1,false"}
                                << "VOSTREL // CHAT DECLINED // P";
  QTest::newRow("chat request, link down") << "chat" << false << none << "VOSTREL // CHAT DISMISSED // P";
  // The answer already went: no second, contrary one.
  QTest::newRow("chat response in transit") << "transit" << true << none << "VOSTREL // CHAT DISMISSED // P";
  QTest::newRow("menu") << "menu" << true << none << QString();
  QTest::newRow("input") << "input" << true << none << QString();
}

void TestVostrelTerminal::escapeClosesTheTerminal() {
  QFETCH(QString, where);
  QFETCH(bool, linkUp);
  QFETCH(QStringList, sent);
  QFETCH(QString, logged);
  TerminalRig rig;
  rig.inMenu();
  if (where == "input") {
    rig.down(1);
    rig.press(K::Enter);
    QCOMPARE(rig.model.view(), V::Input);
  }
  if (where == "chat" || where == "transit") {
    rig.model.onChatIncoming(jsonMap(R"({"request_id":"r1","sender_device_id":"p","kind":"chat"})"));
    if (where == "transit") {
      rig.press(K::Up);
      rig.press(K::Enter);  // accept, awaiting the acknowledgement
      QCOMPARE(rig.model.view(), V::Transit);
    }
  }
  // Cleared after the setup, so the list shows what Escape alone sends; in the transit row the
  // accept has already gone out. The link state is also changed this late because the setup needs
  // a working link.
  rig.link.sent.clear();
  rig.link.connected = linkUp;
  // Counted just before Escape, so that a close without a log entry can be told from one that
  // writes a line.
  const int logLines = int(rig.log.lines().size());

  QVERIFY(rig.press(K::Escape));  // taken: the deck does not act on it
  QVERIFY(!rig.model.isVisible());
  QVERIFY(!rig.model.incomingChat());
  QVERIFY(!rig.model.pending());
  QCOMPARE(rig.model.view(), V::Roster);
  QCOMPARE(rig.link.sent, sent);
  if (logged.isEmpty())
    QCOMPARE(int(rig.log.lines().size()), logLines);
  else
    QVERIFY2(rig.log.lines().last().endsWith(logged), qPrintable(rig.log.lines().last()));
  // A late acknowledgement of the response finds nothing to finish.
  rig.model.onChatAck(jsonMap(R"({"request_id":"r1","status":"accepted"})"));
  // The acknowledgement must not bring the closed terminal back on screen.
  QVERIFY(!rig.model.isVisible());
  QVERIFY(rig.press(K::Backspace) == false);  // hidden: keys are the deck's again
}

// Whatever moves the view while a chat request waits, the request stays on screen and answerable;
// what moved it shows after the answer.
void TestVostrelTerminal::chatRequestIsNeverStranded_data() {
  QTest::addColumn<QString>("event");
  // When responding is true, the decline is already sent and awaits its acknowledgement, so the
  // view to keep is transit rather than the request itself.
  QTest::addColumn<bool>("responding");
  QTest::addColumn<int>("afterwards");
  // The last column is the view uncovered once the request is answered: the roster because the
  // device is gone, feedback because the operator's own request was resolved, or the untouched
  // menu because the scan was refused.
  QTest::newRow("roster without the device") << "roster" << false << int(V::Roster);
  QTest::newRow("roster without the device, responding") << "roster" << true << int(V::Roster);
  QTest::newRow("own request resolved") << "resolved" << false << int(V::Feedback);
  QTest::newRow("own request resolved, responding") << "resolved" << true << int(V::Feedback);
  QTest::newRow("scan pressed") << "scan" << false << int(V::Menu);
}

// An outgoing chat request resolved while another exchange is in transit: the answer shows and
// the exchange is given up, so nothing waits behind a view that is no longer transit.
void TestVostrelTerminal::resolvedDuringTransit() {
  TerminalRig rig;
  rig.inMenu();
  rig.down(4);
  rig.press(K::Enter);
  rig.model.onChatSent(jsonMap(R"({"target_device_id":"dev-1","request_id":"out-1"})"));
  rig.press(K::Enter);  // feedback → menu
  rig.press(K::Enter);  // another exchange in transit
  QCOMPARE(rig.model.view(), V::Transit);
  rig.model.onChatResolved(jsonMap(R"({"request_id":"out-1","accepted":false})"));
  QCOMPARE(rig.model.view(), V::Feedback);
  QVERIFY(!rig.model.pending());
  QCOMPARE(rig.model.feedback(), QStringList{"REQUEST // DECLINED"});
  // This plays the answer to the exchange that was given up. If it were accepted, the feedback
  // would change to the text for a sent request and hide the decline.
  rig.model.onChatSent(jsonMap(R"({"target_device_id":"dev-1","request_id":"out-2"})"));
  QCOMPARE(rig.model.feedback(), QStringList{"REQUEST // DECLINED"});  // the late answer is ignored
  // This is the full request limit; a timer still running for the abandoned exchange would now
  // replace the feedback with a link timeout.
  rig.clock.advance(10'000);
  QCOMPARE(rig.model.feedback(), QStringList{"REQUEST // DECLINED"});  // and no timeout follows
}

void TestVostrelTerminal::chatRequestIsNeverStranded() {
  QFETCH(QString, event);
  QFETCH(bool, responding);
  QFETCH(int, afterwards);
  TerminalRig rig;
  rig.inMenu();
  // An outgoing chat request of the operator's own, then one coming in.
  rig.down(4);
  // Makes sure row 4 is still the chat item; otherwise the steps below would run without an
  // outgoing request.
  QCOMPARE(rig.model.currentItem().kind, QStringLiteral("request"));
  rig.press(K::Enter);
  rig.model.onChatSent(jsonMap(R"({"target_device_id":"dev-1","request_id":"out-1"})"));
  rig.press(K::Enter);  // feedback → menu
  QCOMPARE(rig.model.view(), V::Menu);
  rig.model.onChatIncoming(jsonMap(R"({"request_id":"r1","sender_device_id":"p","kind":"chat"})"));
  if (responding) rig.press(K::Enter);  // the decline, awaiting its acknowledgement
  // Cleared so that the check after the event proves the event sent nothing, not even a scan
  // command or an answer on the operator's behalf.
  rig.link.sent.clear();

  if (event == "roster") rig.model.onBleRoster(jsonMap(R"({"d":[{"id":"other"}]})")["d"].toList());
  if (event == "resolved") rig.model.onChatResolved(jsonMap(R"({"request_id":"out-1","accepted":true})"));
  if (event == "scan") QVERIFY(!rig.model.scan());
  QVERIFY(rig.model.incomingChat());
  QCOMPARE(rig.model.view(), responding ? V::Transit : V::Request);
  QVERIFY(rig.model.isVisible());
  // The idle close has to stay off while a request waits, or it could hide the terminal before the
  // operator answers.
  QVERIFY(!rig.model.idleCloseArmed());
  QVERIFY(rig.link.sent.isEmpty());

  // In the responding rows the decline is already under way and needs just its acknowledgement.
  if (!responding) rig.press(K::Enter);  // decline
  rig.model.onChatAck(jsonMap(R"({"request_id":"r1","status":"declined"})"));
  QVERIFY(!rig.model.incomingChat());
  QCOMPARE(int(rig.model.view()), afterwards);
  // The outcome that arrived behind the request was held back, not lost, and shows now.
  if (event == "resolved") QCOMPARE(rig.model.feedback(), QStringList{"REQUEST // ACCEPTED"});
}

void TestVostrelTerminal::idleClose_data() {
  QTest::addColumn<qint64>("quietMs");
  QTest::addColumn<bool>("visible");
  QTest::newRow("one ms early") << qint64(29'999) << true;
  QTest::newRow("at the limit") << qint64(30'000) << false;
}

// Down is pressed after 20 s and a second quiet period follows. In the first row 49'999 ms have
// passed in total, yet the terminal is still open, which shows that the key restarted the 30 s
// count.
void TestVostrelTerminal::idleClose() {
  QFETCH(qint64, quietMs);
  QFETCH(bool, visible);
  TerminalRig rig;
  rig.inMenu();
  int focusMoves = 0;
  QObject::connect(&rig.model, &VostrelTerminalModel::focusScanButton, [&] { ++focusMoves; });
  rig.clock.advance(20'000);
  rig.press(K::Down);  // activity restarts the count
  rig.clock.advance(quietMs);
  QCOMPARE(rig.model.isVisible(), visible);
  // Focus is handed to the scan button once, at the moment of closing, and not while the terminal
  // stays open.
  QCOMPARE(focusMoves, visible ? 0 : 1);
  if (!visible) {
    // Closing also drops the menu and resets view and cursor, so the next opening starts from the
    // roster.
    QVERIFY(!rig.model.menu());
    QCOMPARE(rig.model.view(), V::Roster);
    QCOMPARE(rig.model.menuCursor(), 0);
  }
}

void TestVostrelTerminal::outgoingChat() {
  TerminalRig rig;
  rig.inMenu();
  rig.down(4);
  rig.press(K::Enter);
  rig.model.onChatSent(jsonMap(R"({"target_device_id":"dev-1","request_id":"out-1"})"));
  QCOMPARE(rig.model.feedback(), (QStringList{"REQUEST // SENT", "AWAITING RESPONSE"}));
  // Acceptance has to be the boolean true; the text "yes" reads as declined.
  rig.model.onChatResolved(jsonMap(R"({"request_id":"out-1","accepted":"yes"})"));
  QCOMPARE(rig.model.feedback(), QStringList{"REQUEST // DECLINED"});
  QVERIFY(rig.model.outgoingRequestId().isEmpty());
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included after
// it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestVostrelTerminal)
#include "test_vostrelterminal.moc"
