#include "city/sitepicture.h"

#include <QCoreApplication>
#include <QImageReader>
#include <QPixmapCache>
#include <QPointer>
#include <QThreadPool>
#include <QWidget>

namespace pelorin::city {

namespace {

const QString kCacheKey = QStringLiteral("pelorin.city.sitePicture");

// The panel never shows it wider than this.
constexpr int kWidth = 960;

// Widgets waiting for the decode; touched on the UI thread only.
struct Waiting {
  bool decoding = false;
  QList<QPointer<QWidget>> widgets;
};

Waiting& waiting() {
  static Waiting state;
  return state;
}

void deliver(const QImage& image) {
  Waiting& w = waiting();
  w.decoding = false;
  if (!image.isNull()) QPixmapCache::insert(kCacheKey, QPixmap::fromImage(image));
  const QList<QPointer<QWidget>> widgets = std::exchange(w.widgets, {});
  for (const QPointer<QWidget>& widget : widgets)
    if (widget) widget->update();
}

}  // namespace

QPixmap sitePicture(QWidget* widget) {
  QPixmap picture;
  if (QPixmapCache::find(kCacheKey, &picture)) return picture;
  Waiting& w = waiting();
  if (widget && !w.widgets.contains(widget)) w.widgets << widget;
  if (w.decoding) return {};
  w.decoding = true;
  QThreadPool::globalInstance()->start([] {
    QImageReader reader(QStringLiteral(":/assets/menu_bg.png"));
    QImage image = reader.read();
    if (image.width() > kWidth) image = image.scaledToWidth(kWidth, Qt::SmoothTransformation);
    // Back on the UI thread; dropped if the application is already gone.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [image] { deliver(image); }, Qt::QueuedConnection);
  });
  return {};
}

}  // namespace pelorin::city
