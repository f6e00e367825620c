// libFuzzer target for the comms terminal's view machine: each input is a script of operator
// keys, hub events (well-formed, mismatched and malformed), link drops and clock steps on a
// manual clock. After every step the invariants hold: a pending request only in transit, the
// cursors within their lists, the idle close never armed while a chat request waits or a QR code
// shows, no request waited for that the link refused, nothing sent by a reconnect itself; and every
// exec that goes out names an item of the loaded menu and its device.
//
// bench/deck/terminal/fuzz.sh builds and runs it; tests/deck/terminal replays the seed corpus.

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

#include <cstddef>
#include <cstdint>

#include "core/clock.h"
#include "core/decklog.h"
#include "deck/terminal/terminallink.h"
#include "deck/terminal/vostrelterminalmodel.h"

using namespace pelorin;
using namespace pelorin::terminal;

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

// Sends succeed only while connected; `refused` notes a send tried while the link was down and
// `sent` counts what went out, so a reconnect can be checked to send nothing by itself.
struct ScriptLink final : TerminalLink {
  bool connected = true;
  bool refused = false;
  int sent = 0;
  const VostrelTerminalModel* model = nullptr;
  bool out() {
    if (!connected) {
      refused = true;
      return false;
    }
    ++sent;
    return true;
  }
  bool isConnected() const override { return connected; }
  bool sendBleScan() override { return out(); }
  bool sendMenuGet(const QString& t) override { return !t.isEmpty() && out(); }
  bool sendExec(const QString& t, const QString& i, const QVariant&) override {
    const auto& menu = model->menu();
    check(menu && menu->deviceId == t && findMenuItem(*menu, i).has_value());
    return out();
  }
  bool sendPaymentInit(const QString& t, const QString& i) override {
    const auto& menu = model->menu();
    check(menu && menu->deviceId == t && findMenuItem(*menu, i).has_value());
    return out();
  }
  bool sendPaymentClaim(const QString& p, const QString&) override {
    check(model->paymentIntent() && model->paymentIntent()->id == p);
    return out();
  }
  bool sendChatRequest(const QString& t, const QString&) override { return !t.isEmpty() && out(); }
  bool sendChatResponse(const QString& r, bool) override {
    check(model->incomingChat() && model->incomingChat()->id == r);
    return out();
  }
};

// Reads the script byte by byte; 0 past the end.
struct Script {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool done() const { return at >= size; }
  uint8_t next() { return at < size ? data[at++] : 0; }
};

const char* const kMenus[] = {
    R"({"protocolVersion":1,"menuVersion":"1","device":{"id":"%1","name":"K"},"items":[
      {"id":"act","label":"A","interaction":{"kind":"action"}},
      {"id":"num","label":"N","interaction":{"kind":"input","input":{"mode":"number","minValue":1,"maxValue":9,"step":0.5}}},
      {"id":"txt","label":"T","interaction":{"kind":"input","input":{"allowedPattern":"^[a-z]+$","maxLength":3}}},
      {"id":"tog","label":"G","interaction":{"kind":"toggle"}},
      {"id":"pay","label":"P","rowLabel":"PAYMENT","interaction":{"kind":"payment"}},
      {"id":"req","label":"R","interaction":{"kind":"request"}},
      {"id":"sub","label":"S","children":[{"id":"act","label":"A2","interaction":{"kind":"info"}},{"id":"inf","label":"I","rowLabel":"INFO","details":"x\ny"}]}]})",
    R"({"protocolVersion":1,"menuVersion":"2","device":{"id":"%1","name":"K"},"items":[
      {"id":"tog","label":"G","interaction":{"kind":"action"}},
      {"id":"sub","label":"S","children":[{"id":"num","label":"N","interaction":{"kind":"input","input":{"mode":"number"}}}]}]})",
    R"({"protocolVersion":1,"menuVersion":"3","device":{"id":"%1","name":"K"},"items":[]})",
    R"({"protocolVersion":2,"menuVersion":"4","device":{"id":"%1","name":"K"},"items":[]})",
};

// A fixed menu for a device, parsed once per (menu, device): the JSON parse would otherwise cost
// a third of every run. The model gets the same map either way.
QVariantMap menuFor(int index, const QString& device) {
  static QHash<QString, QVariantMap> parsed;
  const QString key = QString::number(index) + QLatin1Char('/') + device;
  auto it = parsed.constFind(key);
  if (it == parsed.constEnd()) {
    const QString text = QString::fromLatin1(kMenus[index]).arg(device);
    it = parsed.insert(key, QJsonDocument::fromJson(text.toUtf8()).object().toVariantMap());
  }
  return *it;
}

// The roster's entries, built once.
const QVariantList& rosterOf(int n) {
  static const QList<QVariantList> rosters = [] {
    QList<QVariantList> out;
    for (int size = 0; size < 5; ++size) {
      QVariantList devices;
      for (int i = 0; i < size; ++i)
        devices << QVariantMap{{"id", QStringLiteral("d%1").arg(i % 3)}, {"rssi", -40 - i * 15}};
      out << devices;
    }
    return out;
  }();
  return rosters.at(n);
}

QString pick(Script& s, const QString& likely) {
  switch (s.next() % 4) {
    case 0:
      return QString();
    case 1: {
      static const QString ids[] = {QStringLiteral("d0"), QStringLiteral("d1"), QStringLiteral("d2")};
      return ids[s.next() % 3];
    }
    default:
      return likely;
  }
}

void step(Script& s, VostrelTerminalModel& model, ScriptLink& link, core::ManualClock& clock) {
  const auto& pending = model.pending();
  const QString target = pending ? pending->targetId : model.selectedDeviceId();
  const QString item = pending ? pending->itemId : QString();
  const uint8_t op = s.next() % 16;
  TerminalKeyPress press;
  switch (op) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 5: {
      static const TerminalKey keys[] = {TerminalKey::Up,       TerminalKey::Down,   TerminalKey::Left,
                                         TerminalKey::Enter,    TerminalKey::Escape, TerminalKey::Tab,
                                         TerminalKey::Backspace};
      press.key = keys[s.next() % 7];
      press.autoRepeat = s.next() % 8 == 0;
      model.keyPress(press);
      model.keyRelease(press.key);
      break;
    }
    case 6:
      press.key = TerminalKey::Other;
      press.text = QString(QChar(char16_t(s.next() % 2 ? s.next() : 0x30 + s.next() % 12)));
      model.keyPress(press);
      break;
    case 7:
      clock.advance(qint64(s.next()) * 250);
      break;
    case 8: {
      // Nothing waits for the link: coming back sends nothing by itself.
      const int before = link.sent;
      link.connected = !link.connected;
      if (!link.connected && s.next() % 2) model.reset();
      check(link.sent == before);
      break;
    }
    case 9:
      model.onBleRoster(rosterOf(s.next() % 5));
      break;
    case 10: {
      const QString device = pick(s, model.selectedDeviceId());
      const QVariantMap menu = menuFor(s.next() % 4, device);
      const QVariantMap message{{"target_id", device}, {"menu", menu}};
      s.next() % 2 ? model.onMenu(message) : model.onMenuUpdated(message);
      break;
    }
    case 11: {
      QVariantMap m{{"target_id", pick(s, target)}, {"item_id", pick(s, item)}, {"success", s.next() % 3 == 0}};
      if (s.next() % 2) m.insert("lines", QVariantList{"ok\nline", 5});
      model.onResult(m);
      break;
    }
    case 12: {
      QVariantMap intent{{"id", "pi"},
                         {"amountCents", s.next() % 4 ? QVariant(1999) : QVariant(19.5)},
                         {"qrPayload", s.next() % 4 ? QStringLiteral("PAY") : QString()},
                         {"expiresAt", clock.now().toUTC().addSecs(s.next()).toString(Qt::ISODate)}};
      model.onPaymentReady({{"target_id", pick(s, target)}, {"item_id", pick(s, item)}, {"payment_intent", intent}});
      break;
    }
    case 13:
      model.onPaymentClaimed({{"payment_intent_id", s.next() % 4 ? QStringLiteral("pi") : QStringLiteral("px")},
                              {"success", s.next() % 2 == 0},
                              {"state", s.next() % 2 ? QStringLiteral("claimed") : QStringLiteral("pending")}});
      break;
    case 14: {
      const QString rq = QStringLiteral("r%1").arg(s.next() % 2);
      switch (s.next() % 5) {
        case 0:
          model.onChatIncoming(
              {{"request_id", rq}, {"sender_device_id", "d1"}, {"kind", s.next() % 4 ? "chat" : "call"}});
          break;
        case 1:
          model.onChatAck({{"request_id", rq}, {"status", s.next() % 2 ? "accepted" : "declined"}});
          break;
        case 2:
          model.onChatSent({{"target_device_id", pick(s, target)}, {"request_id", rq}});
          break;
        case 3:
          model.onChatResolved({{"request_id", rq}, {"accepted", s.next() % 2 == 0}});
          break;
        default:
          model.onError(
              {{"target_id", pick(s, target)}, {"code", s.next() % 2 ? QStringLiteral("E\u202e") : QString()}});
          break;
      }
      break;
    }
    default:
      switch (s.next() % 4) {
        case 0:
          model.scan();
          break;
        case 1:
          model.reset();
          break;
        case 2:
          model.setControlsEnabled(s.next() % 2);
          break;
        default:
          model.setStandby(s.next() % 2);
          break;
      }
      break;
  }
}

void invariants(const VostrelTerminalModel& model) {
  if (model.pending()) check(model.view() == TerminalView::Transit);
  const int devices = int(model.devices().size());
  check(model.rosterCursor() >= 0 && model.rosterCursor() < qMax(1, devices));
  if (model.menu() && model.view() == TerminalView::Menu)
    check(model.menuCursor() >= 0 && model.menuCursor() < qMax(1, int(model.currentItems().size())));
  if (model.incomingChat() || model.view() == TerminalView::Payment || !model.isVisible())
    check(!model.idleCloseArmed());
  if (model.view() == TerminalView::Input) check(model.inputEntry() != nullptr);
  // A chat request waiting is on screen, or its answer is on its way.
  if (model.incomingChat())
    check(model.view() == TerminalView::Request ||
          (model.view() == TerminalView::Transit && model.pending() &&
           model.pending()->event == QLatin1String("vostrel:request.respond")));
  if (model.view() == TerminalView::Payment) check(model.paymentIntent().has_value());
  (void)model.heading();
}

}  // namespace

// The model's warnings (ignored menus) would flood the output; the invariants are what counts.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  QLoggingCategory::setFilterRules(QStringLiteral("pelorin.*=false"));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  core::ManualClock clock;
  core::DeckLog log(clock);
  ScriptLink link;
  VostrelTerminalModel model(link, clock, log);
  link.model = &model;
  model.setControlsEnabled(true);
  Script script{data, size};
  for (int steps = 0; !script.done() && steps < 4096; ++steps) {
    step(script, model, link, clock);
    invariants(model);
    // A request the link refused is not waited for.
    if (link.refused) check(!model.pending());
    link.refused = false;
  }
  return 0;
}
