/*
 * Loads pictures from the resource table and scales them for the size and pixel ratio asked for.
 * picture() answers from the failed addresses or the scaled pictures where it can and otherwise
 * calls load(), which records failures itself.
 */
#include "workshop/picturecache.h"

#include <QFile>
#include <QImage>
#include <QImageReader>

#include "core/logging.h"

namespace pelorin::workshop {

QString PictureCache::resourcePath(const QString& url) {
  if (url.startsWith(QLatin1String("/assets/"))) return QLatin1Char(':') + url;
  return {};
}

bool PictureCache::has(const QString& url) const {
  const QString path = resourcePath(url);
  return !path.isEmpty() && QFile::exists(path);
}

QString PictureCache::key(const QString& url, QSize box, qreal dpr) {
  return url + QLatin1Char('@') + QString::number(box.width()) + QLatin1Char('x') + QString::number(box.height()) +
         QLatin1Char('@') + QString::number(dpr);
}

bool PictureCache::ready(const QString& url, QSize box, qreal dpr) const {
  return url.isEmpty() || box.isEmpty() || failed_.contains(url) || scaled_.contains(key(url, box, dpr));
}

QPixmap PictureCache::picture(const QString& url, QSize box, qreal dpr) {
  // Failures are held by address alone, so one failed read answers for every size.
  if (url.isEmpty() || box.isEmpty() || failed_.contains(url)) return {};
  if (!keep_) return load(url, box, dpr);
  const QString k = key(url, box, dpr);
  const auto it = scaled_.constFind(k);
  if (it != scaled_.constEnd()) return it.value();
  QPixmap pm = load(url, box, dpr);
  if (!pm.isNull()) scaled_.insert(k, pm);
  return pm;
}

QPixmap PictureCache::load(const QString& url, QSize box, qreal dpr) {
  const QString path = resourcePath(url);
  QImageReader reader(path);
  QImage image;
  if (path.isEmpty() || !reader.read(&image)) {
    if (!failed_.contains(url)) qCWarning(lcWorkshop).noquote() << "cannot read picture" << url.left(120);
    failed_.insert(url, true);
    return {};
  }
  ++decodes_;
  // The target is in device pixels: a 1024 by 640 image for a 320 by 200 box at ratio 1.5 becomes
  // 480 by 300, and the ratio set below makes it paint as 320 by 200.
  const QSize target = image.size().scaled(box * dpr, Qt::KeepAspectRatio);
  if (target != image.size()) image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  QPixmap pm = QPixmap::fromImage(std::move(image));
  pm.setDevicePixelRatio(dpr);
  return pm;
}

}  // namespace pelorin::workshop
