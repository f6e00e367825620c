// The robots' portraits in the picker and the operator's avatar on the deck, fetched through the
// host's HTTP service from the fleet simulator: a good picture is shown; a picture that is not
// one, is too large, is missing or lies outside the HTTP scope shows the icon for good.

#include <QListWidget>
#include <QTemporaryDir>
#include <QtTest>

#include "deck/deckscreen.h"
#include "deck/rosterpicker.h"
#include "deckrig.h"
#include "fleetsim.h"
#include "host/services/hostservices.h"
#include "shell/picturefetch.h"

using namespace pelorin;
using namespace deckfake;

namespace {

// Upper bound in milliseconds for one polled wait. The QTRY macros return as soon as their
// condition holds, so only a failing wait uses it up.
constexpr int kPeerMs = 20000;

}  // namespace

// One simulator and one set of host services serve all rows, while each row builds its own rig and
// screen.
class TestDeckPicturesFleetSim : public QObject {
  Q_OBJECT
  FleetSim sim_;
  // Declared before host_ and so destroyed after it: the directory holding the cookie file
  // outlives the services that were given its path.
  QTemporaryDir dir_;
  std::unique_ptr<host::HostServices> host_;

  // A deck whose robot BR-0002 has the portrait `image` and whose operator has the avatar `avatar`.
  std::unique_ptr<deck::DeckScreen> openDeck(DeckRig& rig, const QString& image, const QString& avatar) {
    auto in = rig.inputs();
    in.brontal.imageUrl = image;
    account::BrontalRecord other;
    other.id = "BR-0001";
    other.name = "Kestrel";
    other.imageUrl = sim_.accountApi().toString() + "/images/BR-0001.png";
    // The order matters: the test expects BR-0002 in row 0 of the picker's list and BR-0001 in row
    // 1.
    in.robots = {in.brontal, other};
    in.operatorAvatarUrl = avatar;
    rig.open(in);
    // The screen takes the deck out of the rig, so from here on the model is reached through
    // screen->model().
    auto screen = std::make_unique<deck::DeckScreen>(std::move(rig.deck), nullptr, nullptr, host_.get());
    screen->resize(1600, 900);
    screen->show();
    return screen;
  }

 private slots:
  void initTestCase() {
    // When this fails, QtTest runs no test function, so none meets a null host_.
    QVERIFY2(sim_.start(), qPrintable(sim_.error()));
    host::HostServicesSetup setup;
    setup.cookieFile = dir_.filePath(".cookies");
    host_ = std::make_unique<host::HostServices>(setup);
  }

  // QtTest calls this before each data row, so a row that stops before its own DELETE of the
  // faults is still followed by a reset.
  void init() { sim_.call("POST", "/reset"); }

  void portraitAndAvatar_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("shown");
    QTest::newRow("a picture") << "good" << true;
    QTest::newRow("not a picture") << "junk" << false;
    QTest::newRow("larger than the cap") << "huge" << false;
    QTest::newRow("missing") << "missing" << false;
    QTest::newRow("outside the HTTP scope") << "outside" << false;
    QTest::newRow("no address") << "none" << false;
  }

  void portraitAndAvatar() {
    QFETCH(QString, kind);
    QFETCH(bool, shown);
    const QString account = sim_.accountApi().toString();
    const QString signIn = sim_.signIn().toString();
    QString image = account + "/images/BR-0002.png";
    QString avatar = signIn + "/avatars/op-mara-0001.png";
    if (kind == "junk" || kind == "huge") {
      for (const QString host : {"account", "signin"}) {
        // The account rule names one picture, so BR-0001's still loads. The sign-in rule matches
        // every avatar, including the one set at the end of the test.
        QJsonObject rule{{"host", host}, {"path", host == "account" ? "/images/BR-0002.png" : "/avatars/*"}};
        if (kind == "junk") {
          // With status 200 the HTTP exchange itself succeeds, so only the content can make the
          // picture fail.
          rule.insert("status", 200);
          rule.insert("body", "this is not a picture");
        } else {
          // One byte over the limit, the smallest body that must be refused.
          rule.insert("body_bytes", qint64(shell::PictureFetch::kMaxBytes) + 1);
        }
        sim_.call("POST", "/faults/http", rule);
      }
    } else if (kind == "missing") {
      image = account + "/images/NOBODY.png";
      avatar = signIn + "/avatars/nobody.png";
    } else if (kind == "outside") {
      image = "https://pictures.elsewhere.example/BR-0002.png";
      avatar = "https://pictures.elsewhere.example/op.png";
    } else if (kind == "none") {
      image.clear();
      avatar.clear();
    }
    DeckRig rig("BR-0002");
    auto screen = openDeck(rig, image, avatar);
    deck::DeckModel& model = screen->model();
    if (shown) {
      QTRY_COMPARE_WITH_TIMEOUT(screen->shownPortrait(), image, kPeerMs);
      QTRY_COMPARE_WITH_TIMEOUT(screen->shownAvatar(), avatar, kPeerMs);
      QVERIFY(!model.picker().imageFailed("BR-0002"));
    } else {
      // The failure is awaited first, because an empty shown address could also mean the fetch is
      // still running. An empty address starts with nothing to wait for.
      if (!image.isEmpty()) QTRY_VERIFY_WITH_TIMEOUT(model.picker().imageFailed("BR-0002"), kPeerMs);
      if (!avatar.isEmpty()) QTRY_VERIFY_WITH_TIMEOUT(!model.showAvatar(), kPeerMs);
      QCOMPARE(screen->shownPortrait(), QString());
      QCOMPARE(screen->shownAvatar(), QString());
    }

    // The list shows each robot's portrait (the other robot's picture is always good).
    model.picker().toggle();
    QListWidget* list = screen->rosterList();
    QTRY_VERIFY_WITH_TIMEOUT(list->isVisible() && list->count() == 2, kPeerMs);
    const QString otherImage = account + "/images/BR-0001.png";
    QTRY_COMPARE_WITH_TIMEOUT(list->item(1)->data(Qt::UserRole + 2).toString(), otherImage, kPeerMs);
    // No wait is needed here, as this portrait's outcome was settled above.
    QCOMPARE(list->item(0)->data(Qt::UserRole + 2).toString(), shown ? image : QString());
    QVERIFY(!list->item(0)->icon().isNull());
    model.picker().close();

    // A new avatar address forgets the failure.
    sim_.call("DELETE", "/faults/http");
    const QString next = signIn + "/avatars/op-tobin-0002.png";
    model.setOperator("Tobin", next);
    QTRY_COMPARE_WITH_TIMEOUT(screen->shownAvatar(), next, kPeerMs);
  }
};

// The screen and list are widgets, which need the full application object this macro creates.
QTEST_MAIN(TestDeckPicturesFleetSim)
#include "test_deckpictures_fleetsim.moc"
