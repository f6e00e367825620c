#pragma once

#include <QJsonDocument>
#include <QStringList>

#include "core/clock.h"
#include "core/decklog.h"
#include "deck/terminal/terminallink.h"
#include "deck/terminal/vostrelterminalmodel.h"

// Records what the terminal sends, as "event arg,arg" lines; sends nothing while disconnected.
class RecordingLink final : public pelorin::terminal::TerminalLink {
 public:
  bool connected = true;
  QStringList sent;

  bool isConnected() const override { return connected; }
  bool sendBleScan() override { return record(QStringLiteral("control_command ble_scan")); }
  bool sendMenuGet(const QString& t) override { return record("vostrel:menu.get " + t); }
  bool sendExec(const QString& t, const QString& i, const QVariant& v) override {
    return record("vostrel:exec " + t + "," + i + (v.isValid() ? "," + v.toString() : QString()));
  }
  bool sendPaymentInit(const QString& t, const QString& i) override {
    return record("vostrel:payment.init " + t + "," + i);
  }
  bool sendPaymentClaim(const QString& p, const QString& t) override {
    return record("vostrel:payment.claim " + p + "," + t);
  }
  bool sendChatRequest(const QString& t, const QString& k) override { return record("vostrel:request " + t + "," + k); }
  bool sendChatResponse(const QString& r, bool a) override {
    return record("vostrel:request.respond " + r + "," + (a ? "true" : "false"));
  }

 private:
  bool record(const QString& line) {
    if (!connected) return false;
    sent << line;
    return true;
  }
};

inline QVariantMap jsonMap(const QString& text) {
  QJsonParseError error;
  const auto doc = QJsonDocument::fromJson(text.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError) qFatal("bad fixture: %s", qPrintable(text));
  return doc.toVariant().toMap();
}

// A device "dev-1" named "KIOSK" whose menu holds the items given (JSON text of the list).
inline QVariantMap menuMessage(const QString& items, const QString& target = QStringLiteral("dev-1")) {
  return jsonMap(QStringLiteral(R"({"target_id":"%1","menu":{"protocolVersion":1,"menuVersion":"1",)"
                                R"("device":{"id":"%1","name":"KIOSK"},"items":%2}})")
                     .arg(target, items));
}

// The standard menu of the tests: an action, a number input, a toggle, a payment row, a hail and
// an INFO row, in this order.
inline QString standardItems() {
  return QStringLiteral(R"([
    {"id":"act","label":"DISPENSE","rowLabel":"EXECUTION","interaction":{"kind":"action"}},
    {"id":"num","label":"AMOUNT","interaction":{"kind":"input","input":{"mode":"number","minValue":1,"maxValue":10,"step":0.5}}},
    {"id":"tog","label":"LAMP","rowLabel":"TOGGLE","interaction":{"kind":"toggle","currentValue":true}},
    {"id":"pay","label":"COFFEE","rowLabel":"PAYMENT","interaction":{"kind":"payment"}},
    {"id":"hail","label":"CALL","rowLabel":"REQUEST","interaction":{"kind":"request"}},
    {"id":"inf","label":"ABOUT","rowLabel":"INFO","details":"LINE 1\nLINE 2"}
  ])");
}

struct TerminalRig {
  pelorin::core::ManualClock clock;
  pelorin::core::DeckLog log{clock};
  RecordingLink link;
  pelorin::terminal::VostrelTerminalModel model{link, clock, log};
  QList<pelorin::terminal::TerminalCue> cues;

  TerminalRig() {
    QObject::connect(&model, &pelorin::terminal::VostrelTerminalModel::cue, [this](auto c) { cues << c; });
    model.setControlsEnabled(true);
  }

  bool press(pelorin::terminal::TerminalKey key, const QString& text = {}) {
    pelorin::terminal::TerminalKeyPress p;
    p.key = key;
    p.text = text;
    const bool taken = model.keyPress(p);
    model.keyRelease(key);
    return taken;
  }
  void type(const QString& text) {
    for (const QChar c : text) press(pelorin::terminal::TerminalKey::Other, QString(c));
  }

  // Scan, one device "dev-1" listed.
  void scanned() {
    model.scan();
    model.onBleRoster(jsonMap(R"({"d":[{"id":"dev-1","name":"KIOSK","rssi":-60}]})").value("d").toList());
  }
  // Scanned, device chosen, its standard menu loaded; the send log is emptied.
  void inMenu(const QString& items = standardItems()) {
    scanned();
    press(pelorin::terminal::TerminalKey::Enter);
    model.onMenu(menuMessage(items));
    link.sent.clear();
  }
  // Moves the menu cursor down `n` rows.
  void down(int n) {
    for (int i = 0; i < n; ++i) press(pelorin::terminal::TerminalKey::Down);
  }
};
