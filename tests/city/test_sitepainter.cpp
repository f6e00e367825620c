// The site plan's lines keep their on-screen thickness at every pixel ratio: at scale 2 a road
// covers four times the device pixels it covers at scale 1 (twice as long, twice as wide).
#include <QImage>
#include <QPainter>
#include <QtTest>

#include "city/citydata.h"
#include "city/sitepainter.h"

using namespace pelorin::city;

namespace {

// The device pixels the roads change in a plan drawn at `dpr`.
int roadPixels(qreal dpr) {
  const QSize logical(640, 400);
  MapProjection m;
  m.zoom = 1;
  m.scale = logical.height() / kSiteHeight;
  m.offset = QPointF(logical.width() / 2.0, logical.height() / 2.0) - QPointF(kSiteWidth, kSiteHeight) / 2 * m.scale;
  auto render = [&](bool roads) {
    QImage img((QSizeF(logical) * dpr).toSize(), QImage::Format_RGB32);
    img.setDevicePixelRatio(dpr);
    img.fill(Qt::black);
    QPainter p(&img);
    StaticStyle style;
    style.roads = roads;
    SitePainter::paintStatic(p, m, style, QRectF(QPointF(0, 0), QSizeF(logical)), {false, false});
    return img;
  };
  const QImage with = render(true), without = render(false);
  int changed = 0;
  for (int y = 0; y < with.height(); ++y)
    for (int x = 0; x < with.width(); ++x) changed += with.pixel(x, y) != without.pixel(x, y);
  return changed;
}

}  // namespace

class TestSitePainter : public QObject {
  Q_OBJECT
 private slots:
  void roadsKeepTheirWidthAtEveryPixelRatio() {
    const int one = roadPixels(1), two = roadPixels(2);
    QVERIFY(one > 1000);
    const double ratio = double(two) / one;
    QVERIFY2(ratio > 3.3 && ratio < 4.7,
             qPrintable(QStringLiteral("%1 -> %2 pixels (x%3)").arg(one).arg(two).arg(ratio)));
  }
};

QTEST_MAIN(TestSitePainter)
#include "test_sitepainter.moc"
