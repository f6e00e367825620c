// The deck's head-up display reads over any picture: every text it draws (clock, link line,
// current, temperature, FPS, dBm, key caps, the log line), rendered over an all-white frame and
// over a busy one, keeps a contrast of at least 4.5:1 to every pixel around it, measured on the
// rendered pixels of the deck's video area, at scale 1 and at scale 2.

#include <QLabel>
#include <QPainter>
#include <QRandomGenerator>
#include <QScreen>
#include <QTemporaryDir>
#include <QWindow>
#include <QtTest>

#include <cmath>

#include "deck/deckscreen.h"
#include "deck/videobezel.h"
#include "deckrig.h"
#include "hub/telemetrysnapshot.h"

using namespace pelorin;
using namespace deckfake;

namespace {

double linear(int c) {
  const double v = c / 255.0;
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

double luminance(QRgb p) {
  return 0.2126 * linear(qRed(p)) + 0.7152 * linear(qGreen(p)) + 0.0722 * linear(qBlue(p));
}

double contrast(double a, double b) {
  return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QImage whiteFrame() {
  QImage img(1280, 720, QImage::Format_RGB32);
  img.fill(Qt::white);
  return img;
}

// Bars of every brightness and colour, fine stripes and noise: the worst a camera shows.
QImage busyFrame() {
  QImage img(1280, 720, QImage::Format_RGB32);
  QRandomGenerator rng(7);
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const int band = (x / 40 + y / 30) % 6;
      QRgb p;
      if (band == 0)
        p = qRgb(255, 255, 255);
      else if (band == 1)
        p = (x + y) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
      else if (band == 2)
        p = qRgb(255, 255, 0);
      else if (band == 3)
        p = qRgb(143, 169, 163);  // the display's own grey
      else if (band == 4)
        p = qRgb(rng.bounded(256), rng.bounded(256), rng.bounded(256));
      else
        p = qRgb(0, 255, 255);
      img.setPixel(x, y, p);
    }
  return img;
}

hub::TelemetrySnapshot readings() {
  hub::TelemetrySnapshot t;
  t.temperature = 31.5;
  t.currentA = 1.82;
  t.voltageV = 12.1;
  t.uptimeMs = 61000;
  t.batterySegments = 8;
  t.networkConnected = true;
  t.networkRssiDbm = std::optional<double>(-58);
  return t;
}

}  // namespace

class TestHudContrast : public QObject {
  Q_OBJECT

 private slots:
  void everyTextReadsOverThePicture_data() {
    QTest::addColumn<QImage>("frame");
    QTest::addColumn<bool>("scanLines");
    QTest::addColumn<qreal>("ratio");
    for (const qreal ratio : {1.0, 2.0}) {
      const QByteArray at = ratio > 1 ? " at scale 2" : "";
      QTest::newRow("white" + at) << whiteFrame() << false << ratio;
      QTest::newRow("white under scan lines" + at) << whiteFrame() << true << ratio;
      QTest::newRow("busy" + at) << busyFrame() << false << ratio;
    }
  }

  void everyTextReadsOverThePicture() {
    QFETCH(QImage, frame);
    QFETCH(bool, scanLines);
    QFETCH(qreal, ratio);
    QScreen* screen = nullptr;
    for (QScreen* sc : QGuiApplication::screens())
      if (qFuzzyCompare(sc->devicePixelRatio(), ratio)) screen = sc;
    QVERIFY(screen);
    DeckRig rig;
    rig.withMedia = true;
    deck::DeckInputs in = rig.inputs();
    in.crtOverlay = scanLines;
    rig.open(std::move(in));
    // The live video view (made with the deck) shows the frame, scaled to fill it.
    rig.link().fakeMedia()->videoView = [frame](QWidget* parent) {
      auto* view = new QLabel(parent);
      view->setPixmap(QPixmap::fromImage(frame));
      view->setScaledContents(true);
      return view;
    };
    deck::DeckScreen deckScreen(std::move(rig.deck), nullptr, nullptr);
    deckScreen.setGeometry(QRect(screen->geometry().topLeft(), QSize(1280, 800)));
    deckScreen.winId();
    deckScreen.windowHandle()->setScreen(screen);
    auto& link = *static_cast<FakeDeckLink*>(deckScreen.model().link());
    deckScreen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&deckScreen));
    link.connectNow();
    link.setOnline(true);
    deck::DeckMediaState media;
    media.available = media.video = true;
    media.profiles = {"720p30"};
    media.status = "Video connected";
    link.fakeMedia()->report(media);
    emit link.telemetryReceived(readings());
    deckScreen.model().log().add(QStringLiteral("HARDWARE PROFILES // 20 ACTIVE PROFILES LOADED"));
    rig.clock.advance(1000);
    QCoreApplication::processEvents();

    deck::VideoBezel* bezel = deckScreen.findChild<deck::VideoBezel*>();
    QVERIFY(bezel && bezel->mediaView() && bezel->mediaView()->isVisible());
    const QList<deck::VideoBezel::HudText> texts = bezel->hudTexts();
    QVERIFY2(texts.size() >= 8, qPrintable(QString::number(texts.size())));  // clock, link, energy, ..., log
    const QImage shot = bezel->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const qreal dpr = shot.devicePixelRatio();
    QCOMPARE(dpr, ratio);
    for (const deck::VideoBezel::HudText& t : texts) {
      QVERIFY(bezel->pictureRect().contains(t.rect));
      const double ink = luminance(t.colour.rgb());
      // The text is there in its colour (nothing lies over it)...
      const QRect px = QRect((QRectF(t.rect).topLeft() * dpr).toPoint(), (QSizeF(t.rect.size()) * dpr).toSize());
      bool seen = false;
      for (int y = px.top(); y <= px.bottom() && !seen; ++y)
        for (int x = px.left(); x <= px.right() && !seen; ++x) {
          const QRgb p = shot.pixel(x, y);
          seen = std::abs(qRed(p) - t.colour.red()) + std::abs(qGreen(p) - t.colour.green()) +
                     std::abs(qBlue(p) - t.colour.blue()) <
                 40;
        }
      QVERIFY2(seen, qPrintable(QStringLiteral("no text pixels at %1,%2").arg(t.rect.x()).arg(t.rect.y())));
      // ... and every pixel on a ring two pixels around it contrasts with it.
      const QRect ring = px.adjusted(-2 * dpr, -2 * dpr, 2 * dpr, 2 * dpr);
      double worst = 100;
      auto look = [&](int x, int y) { worst = std::min(worst, contrast(ink, luminance(shot.pixel(x, y)))); };
      for (int x = ring.left(); x <= ring.right(); ++x) {
        look(x, ring.top());
        look(x, ring.bottom());
      }
      for (int y = ring.top(); y <= ring.bottom(); ++y) {
        look(ring.left(), y);
        look(ring.right(), y);
      }
      QVERIFY2(worst >= 4.5, qPrintable(QStringLiteral("text at %1,%2 %3x%4: contrast %5:1")
                                            .arg(t.rect.x())
                                            .arg(t.rect.y())
                                            .arg(t.rect.width())
                                            .arg(t.rect.height())
                                            .arg(worst, 0, 'f', 2)));
    }
  }
};

int main(int argc, char** argv) {
  // Two offscreen screens, at scale 1 and at scale 2.
  QTemporaryDir dir;
  QFile config(dir.filePath("screens.json"));
  if (!config.open(QIODevice::WriteOnly)) return 1;
  config.write(R"({"screens": [
    {"name": "plain", "x": 0, "y": 0, "width": 1920, "height": 1200, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
    {"name": "double", "x": 1920, "y": 0, "width": 1920, "height": 1200, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 2}
  ]})");
  config.close();
  qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config.fileName()).toUtf8());
  qunsetenv("QT_SCALE_FACTOR");
  QApplication app(argc, argv);
  TestHudContrast test;
  return QTest::qExec(&test, argc, argv);
}
#include "test_hudcontrast.moc"
