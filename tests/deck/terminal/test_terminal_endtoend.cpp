#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QtTest>

#include "core/clock.h"
#include "core/decklog.h"
#include "deck/terminal/hubterminallink.h"
#include "deck/terminal/qrmatrix.h"
#include "deck/terminal/vostrelterminalmodel.h"
#include "deck/terminal/vostrelterminalwidget.h"
#include "fleetsim.h"
#include "hub/hublink.h"
#include "hub/socketio/linger.h"

using namespace pelorin;
using namespace pelorin::terminal;
using K = TerminalKey;
using V = TerminalView;

Q_DECLARE_METATYPE(pelorin::terminal::TerminalView)

namespace {

constexpr int kPeerMs = 20'000;  // generous: a loaded machine still answers well within it
const QString kRobot = QStringLiteral("BR-0002");

// The terminal over a real hub link to the fleet simulator.
struct EndToEnd {
  FleetSim& sim;
  core::ManualClock clock;  // the terminal's timers; the link's own run on the same virtual time
  core::DeckLog log{clock};
  QNetworkAccessManager network;
  std::unique_ptr<hub::HubLink> link;
  std::unique_ptr<HubTerminalLink> adapter;
  std::unique_ptr<VostrelTerminalModel> model;

  explicit EndToEnd(FleetSim& s) : sim(s) {
    hub::HubLinkSetup setup;
    setup.robotId = kRobot;
    setup.hubUrl = sim.hub().toString();
    setup.accessToken = sim.token({{"sub", "op-mara-0001"}});
    setup.transports = {sio::TransportKind::WebSocket};
    link = std::make_unique<hub::HubLink>(setup, clock, log, network);
    adapter = std::make_unique<HubTerminalLink>(link.get());
    model = std::make_unique<VostrelTerminalModel>(*adapter, clock, log);
    adapter->attach(*model);
    model->setControlsEnabled(true);
    link->open();
  }
  ~EndToEnd() {
    model.reset();
    adapter.reset();
    link.reset();
    sio::Linger::drain();
  }
  void press(K key) {
    TerminalKeyPress p;
    p.key = key;
    model->keyPress(p);
    model->keyRelease(key);
  }
  bool waitView(V view) {
    return QTest::qWaitFor([&] { return model->view() == view; }, kPeerMs);
  }
  QStringList sentEvents() {
    QStringList out;
    for (const QJsonValue& v : sim.call("GET", "/robots/" + kRobot + "/events?kind=event").toArray())
      out << v.toObject().value("event").toString();
    return out;
  }
};

// Reads the QR codes in a picture as a phone's camera app would (GStreamer's zbar element): the
// texts found, in order.
QStringList readQrCodes(const QImage& shot) {
  gst_init(nullptr, nullptr);
  const QImage frame = shot.convertToFormat(QImage::Format_RGB32);  // BGRx in memory
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch("appsrc name=src ! videoconvert ! zbar ! fakesink", &error);
  if (!pipeline) {
    qWarning("zbar pipeline: %s", error ? error->message : "?");
    g_clear_error(&error);
    return {};
  }
  GstElement* src = gst_bin_get_by_name(GST_BIN(pipeline), "src");
  GstCaps* caps =
      gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRx", "width", G_TYPE_INT, frame.width(), "height",
                          G_TYPE_INT, frame.height(), "framerate", GST_TYPE_FRACTION, 0, 1, nullptr);
  gst_app_src_set_caps(GST_APP_SRC(src), caps);
  gst_caps_unref(caps);
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  gst_app_src_push_buffer(GST_APP_SRC(src), gst_buffer_new_memdup(frame.constBits(), frame.sizeInBytes()));
  gst_app_src_end_of_stream(GST_APP_SRC(src));
  QStringList found;
  GstBus* bus = gst_element_get_bus(pipeline);
  for (;;) {
    GstMessage* message = gst_bus_timed_pop_filtered(
        bus, 20 * GST_SECOND, GstMessageType(GST_MESSAGE_ELEMENT | GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    if (!message) break;
    const GstMessageType type = GST_MESSAGE_TYPE(message);
    if (type == GST_MESSAGE_ELEMENT && gst_message_has_name(message, "barcode"))
      found << QString::fromUtf8(gst_structure_get_string(gst_message_get_structure(message), "symbol"));
    gst_message_unref(message);
    if (type != GST_MESSAGE_ELEMENT) break;
  }
  gst_object_unref(bus);
  gst_object_unref(src);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
  return found;
}

}  // namespace

class TestTerminalEndToEnd : public QObject {
  Q_OBJECT
  FleetSim sim_;

 private slots:
  void initTestCase() { QVERIFY2(sim_.start(), qPrintable(sim_.error())); }
  void init() { QVERIFY(!sim_.call("POST", "/reset").toObject().isEmpty()); }

  // Scan, browse a menu, run an item, pay by QR code (the payment settles), answer a chat.
  void fullRound() {
    EndToEnd e(sim_);
    QVERIFY(QTest::qWaitFor([&] { return e.link->isRobotOnline(); }, kPeerMs));
    QVERIFY(e.model->scan());
    QVERIFY(QTest::qWaitFor([&] { return e.model->isVisible(); }, kPeerMs));
    QCOMPARE(e.model->devices().size(), 3);
    QCOMPARE(e.model->devices().first().id, "VST-CAFE-01");

    e.press(K::Enter);
    QVERIFY(e.waitView(V::Menu));
    QCOMPARE(e.model->heading(), "KAFFEEBAR NORD");
    e.press(K::Up);  // wraps to SETTINGS
    e.press(K::Enter);
    QCOMPARE(e.model->heading(), "KAFFEEBAR NORD // SETTINGS");
    e.press(K::Left);

    e.press(K::Down);  // back on the first row after leaving: ORDER ESPRESSO is row 0
    e.press(K::Up);
    QSignalSpy menus(e.link.get(), &hub::HubLink::vostrelMenuReceived);
    e.press(K::Enter);
    QVERIFY(e.waitView(V::Feedback));
    QCOMPARE(e.model->feedback(), (QStringList{"[OK] ORDER PLACED", "PICKUP // COUNTER 2"}));
    QVERIFY(QTest::qWaitFor([&] { return menus.size() == 1; }, kPeerMs));  // the refresh after success
    e.press(K::Enter);
    QCOMPARE(e.model->view(), V::Menu);

    for (int i = 0; i < 3; ++i) e.press(K::Down);
    e.press(K::Enter);
    QVERIFY(e.waitView(V::Payment));
    QCOMPARE(e.model->paymentIntent()->amountCents, 690);
    {
      // The code on the terminal's screen, read back by a camera: the hub's payload.
      VostrelTerminalWidget screen(*e.model, e.clock);
      screen.resize(720, 820);
      const QStringList codes = readQrCodes(screen.grab().toImage());
      QCOMPARE(codes, QStringList{e.model->paymentIntent()->qrPayload});
      QVERIFY(codes.first().startsWith("https://pay.ostelmar.test/i/"));
    }
    e.press(K::Enter);  // not settled yet
    QVERIFY(e.waitView(V::Feedback));
    QCOMPARE(e.model->feedback(), (QStringList{"PAYMENT PENDING", "NOT CONFIRMED YET // ENTER TO CHECK AGAIN"}));
    e.press(K::Enter);
    QCOMPARE(e.model->view(), V::Payment);  // still reachable for a new check
    const QString intent = e.model->paymentIntent()->id;
    QVERIFY(!sim_.call("POST", "/payments/" + intent + "/settle").toObject().isEmpty());
    e.press(K::Enter);
    QVERIFY(QTest::qWaitFor([&] { return e.model->feedback().value(0) == "[OK] PAYMENT CONFIRMED"; }, kPeerMs));
    QVERIFY(QTest::qWaitFor([&] { return e.sentEvents().count("vostrel:menu.get") == 3; }, kPeerMs));

    const QString request =
        sim_.call("POST", "/robots/" + kRobot + "/chat-request", QJsonObject{{"sender_device_id", "VST-GATE-07"}})
            .toObject()
            .value("request_id")
            .toString();
    QVERIFY(e.waitView(V::Request));
    e.press(K::Up);
    e.press(K::Enter);
    QVERIFY(QTest::qWaitFor([&] { return !e.model->incomingChat(); }, kPeerMs));
    QCOMPARE(e.model->view(), V::Feedback);  // where the chat found it
    QVERIFY(e.log.newest().endsWith("VOSTREL // CHAT ACCEPTED // VST-GATE-07"));
    const QJsonArray incoming = sim_.call("GET", "/chat-requests").toObject().value("incoming").toArray();
    QCOMPARE(incoming.first().toObject().value("state").toString(), "accepted");
    QCOMPARE(incoming.first().toObject().value("id").toString(), request);
  }

  // RELINK: the adapter moves to the new link; the terminal is reset, the old link's late
  // events no longer reach it, and the new link carries the next exchange.
  void relink() {
    EndToEnd e(sim_);
    QVERIFY(QTest::qWaitFor([&] { return e.link->isRobotOnline(); }, kPeerMs));
    e.model->scan();
    QVERIFY(QTest::qWaitFor([&] { return e.model->isVisible(); }, kPeerMs));
    hub::HubLinkSetup setup;
    setup.robotId = kRobot;
    setup.hubUrl = sim_.hub().toString();
    setup.accessToken = sim_.token({{"sub", "op-mara-0001"}});
    setup.transports = {sio::TransportKind::WebSocket};
    auto second = std::make_unique<hub::HubLink>(setup, e.clock, e.log, e.network);
    e.adapter->setHub(second.get());
    std::swap(e.link, second);
    QVERIFY(!e.model->isVisible());
    emit second->bleRosterReceived({QVariantMap{{"id", "late"}}});  // the old link's late answer
    QVERIFY(!e.model->isVisible());
    second.reset();
    e.link->open();
    QVERIFY(QTest::qWaitFor([&] { return e.link->isRobotOnline(); }, kPeerMs));
    QVERIFY(e.model->scan());
    QVERIFY(QTest::qWaitFor([&] { return e.model->isVisible(); }, kPeerMs));
    QCOMPARE(e.model->devices().size(), 3);
  }

  // The hub goes away while an exchange waits for its answer: the terminal is reset (nothing
  // waits any more), and once the link is back nothing goes out until the operator asks again.
  void hubDropSendsNothingLater() {
    EndToEnd e(sim_);
    QVERIFY(QTest::qWaitFor([&] { return e.link->isRobotOnline(); }, kPeerMs));
    QVERIFY(e.model->scan());
    QVERIFY(QTest::qWaitFor([&] { return e.model->isVisible(); }, kPeerMs));
    e.press(K::Enter);
    QVERIFY(e.waitView(V::Menu));
    sim_.call("POST", "/faults/answers", QJsonObject{{"drop", QJsonArray{"vostrel:result"}}});
    e.press(K::Enter);  // ORDER ESPRESSO: its answer never comes
    QCOMPARE(e.model->view(), V::Transit);
    QVERIFY(QTest::qWaitFor([&] { return e.sentEvents().contains("vostrel:exec"); }, kPeerMs));

    sim_.call("POST", "/faults/drop", QJsonObject{{"mode", "abort"}});
    QVERIFY(QTest::qWaitFor([&] { return !e.link->isRobotOnline(); }, kPeerMs));
    QVERIFY(!e.model->isVisible());
    QVERIFY(!e.model->pending());
    // The link comes back on its own (its back-off runs on the manual clock).
    QVERIFY(QTest::qWaitFor(
        [&] {
          e.clock.advance(500);
          return e.link->isRobotOnline();
        },
        kPeerMs));
    e.clock.advance(10'000);  // the old request's timeout would have fired by now
    QVERIFY(!e.model->isVisible());
    QVERIFY(e.model->scan());  // the operator asks again: only that goes out
    QVERIFY(QTest::qWaitFor([&] { return e.model->isVisible(); }, kPeerMs));
    QCOMPARE(e.sentEvents().count("vostrel:exec"), 1);
    QCOMPARE(e.sentEvents().count("vostrel:menu.get"), 1);
  }

  void hostileMenus_data() {
    QTest::addColumn<QString>("preset");
    QTest::addColumn<V>("view");
    QTest::addColumn<int>("items");
    QTest::newRow("valid depth 8") << "depth8" << V::Menu << 1;
    QTest::newRow("depth 9") << "depth9" << V::Feedback << 0;
    QTest::newRow("huge") << "huge" << V::Menu << 5001;
    QTest::newRow("hostile") << "hostile" << V::Menu << 5;
    QTest::newRow("odd inputs") << "odd_inputs" << V::Menu << 11;
  }
  // Menus built to hurt, through the real hub: the terminal takes what is valid, refuses what is
  // not, and every text stays one plain line.
  void hostileMenus() {
    QFETCH(QString, preset);
    QFETCH(V, view);
    QFETCH(int, items);
    sim_.call("POST", "/devices/VST-CAFE-01/menu", QJsonObject{{"preset", preset}, {"notify", false}});
    EndToEnd e(sim_);
    QVERIFY(QTest::qWaitFor([&] { return e.link->isRobotOnline(); }, kPeerMs));
    e.model->scan();
    QVERIFY(QTest::qWaitFor([&] { return e.model->isVisible(); }, kPeerMs));
    e.press(K::Enter);
    QVERIFY(e.waitView(view));
    QCOMPARE(int(e.model->currentItems().size()), items);
    if (view == V::Feedback) QCOMPARE(e.model->feedback(), QStringList{"[ERR] INVALID CLOUD MENU"});
    const QString heading = e.model->heading();
    QVERIFY(!heading.contains(QChar(0x202e)) && !heading.contains(u'\n'));
    if (preset == "depth8") {
      for (int level = 0; level < 8; ++level) e.press(K::Enter);
      QCOMPARE(e.model->heading().count(" // "), 8);
      e.press(K::Enter);  // the action at the deepest level
      QVERIFY(QTest::qWaitFor([&] { return e.model->feedback() == QStringList{"[OK] DEPTH 8"}; }, kPeerMs));
    }
    if (preset == "odd_inputs") {
      for (int i = 0; i < 6; ++i) e.press(K::Down);  // "catastrophic": ^(a+)+$
      e.press(K::Enter);
      QCOMPARE(e.model->view(), V::Input);
      TerminalKeyPress typed;
      typed.key = K::Other;
      for (const QChar c : QString(60, 'a') + '!') {
        typed.text = QString(c);
        e.model->keyPress(typed);
      }
      QVERIFY(!e.model->inputEntry()->isValid());  // answered at once, whatever the pattern
    }
  }

  void badPayments_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<V>("view");
    QTest::addColumn<bool>("code");
    QTest::newRow("empty payload") << "empty_payload" << V::Payment << false;
    QTest::newRow("NUL in payload") << "nul_payload" << V::Payment << false;
    QTest::newRow("oversized payload") << "oversized_payload" << V::Payment << false;
    QTest::newRow("negative amount") << "negative_amount" << V::Payment << true;
    QTest::newRow("fractional amount") << "fractional_amount" << V::Feedback << false;
    QTest::newRow("huge amount") << "huge_amount" << V::Feedback << false;
    QTest::newRow("amount as text") << "text_amount" << V::Feedback << false;
    QTest::newRow("bad expiry") << "bad_expiry" << V::Feedback << false;
    QTest::newRow("no expiry") << "no_expiry" << V::Feedback << false;
    QTest::newRow("expiry without zone") << "naive_expiry" << V::Feedback << false;
  }
  void badPayments() {
    QFETCH(QString, fault);
    QFETCH(V, view);
    QFETCH(bool, code);
    sim_.call("POST", "/hub", QJsonObject{{"payment_fault", fault}});
    EndToEnd e(sim_);
    QVERIFY(QTest::qWaitFor([&] { return e.link->isRobotOnline(); }, kPeerMs));
    e.model->scan();
    QVERIFY(QTest::qWaitFor([&] { return e.model->isVisible(); }, kPeerMs));
    e.press(K::Enter);
    QVERIFY(e.waitView(V::Menu));
    for (int i = 0; i < 3; ++i) e.press(K::Down);
    e.press(K::Enter);
    QVERIFY(e.waitView(view));
    if (view == V::Feedback) {
      QCOMPARE(e.model->feedback(), QStringList{"[ERR] INVALID PAYMENT INTENT"});
      return;
    }
    QCOMPARE(encodeQr(e.model->paymentIntent()->qrPayload).has_value(), code);
    if (fault == "negative_amount") QCOMPARE(e.model->paymentIntent()->amountCents, -690);
  }

  // Every malformed payload the simulator knows, while a menu is open: nothing crashes and
  // nothing is sent in answer.
  void malformedPayloads() {
    EndToEnd e(sim_);
    QVERIFY(QTest::qWaitFor([&] { return e.link->isRobotOnline(); }, kPeerMs));
    e.model->scan();
    QVERIFY(QTest::qWaitFor([&] { return e.model->isVisible(); }, kPeerMs));
    e.press(K::Enter);
    QVERIFY(e.waitView(V::Menu));
    const int before = int(e.sentEvents().size());
    const int sent = sim_.call("POST", "/faults/malformed", QJsonObject{{"event", "*"}, {"robot_id", kRobot}})
                         .toObject()
                         .value("sent")
                         .toInt();
    QVERIFY(sent > 0);
    // A marker after the burst: once its answer is seen, the burst has been handled.
    sim_.call("POST", "/robots/" + kRobot + "/chat-request", QJsonObject{{"sender_device_id", "VST-CAFE-01"}});
    QVERIFY(e.waitView(V::Request));
    // The burst holds well-formed rosters without the selected device: they close the menu.
    QVERIFY(!e.model->menu());
    QCOMPARE(e.model->devices().size(), 1);
    QCOMPARE(int(e.sentEvents().size()), before);
  }
};

QTEST_MAIN(TestTerminalEndToEnd)
#include "test_terminal_endtoend.moc"
