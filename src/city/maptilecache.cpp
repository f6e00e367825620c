/*
 * Keeps rendered map tiles in a hash keyed by column and row, and paints a requested rectangle
 * from them. paint renders the missing tiles in one band, cuts the band up, copies the visible
 * parts and then trims the cache. Callers set the key and invalidate changed areas before
 * painting, since a stored tile is reused as it is.
 */
#include "city/maptilecache.h"

#include <QPainter>

#include <cmath>

namespace pelorin::city {

namespace {

// Rounds towards minus infinity, where plain division rounds towards zero. With 128, -1 and -128
// give -1 and -129 gives -2, so tiles left of or above the origin do not share column or row 0.
int floorDiv(int v, int d) {
  return v >= 0 ? v / d : -((-v + d - 1) / d);
}

}  // namespace

void MapTileCache::setKey(const QString& key, qreal devicePixelRatio) {
  if (key == key_ && devicePixelRatio == dpr_) return;
  key_ = key;
  dpr_ = devicePixelRatio;
  tiles_.clear();
}

void MapTileCache::invalidate(const QRectF& world) {
  const QRect r = world.toAlignedRect();
  const int c0 = floorDiv(r.left(), kTileSize), c1 = floorDiv(r.right(), kTileSize);
  const int r0 = floorDiv(r.top(), kTileSize), r1 = floorDiv(r.bottom(), kTileSize);
  for (int col = c0; col <= c1; ++col)
    for (int row = r0; row <= r1; ++row) tiles_.remove(keyOf(col, row));
}

void MapTileCache::clear() {
  tiles_.clear();
}

int MapTileCache::paint(QPainter& painter, const QRect& world, const QPoint& at, const Renderer& render) {
  if (world.isEmpty()) return 0;
  const int c0 = floorDiv(world.left(), kTileSize), c1 = floorDiv(world.right(), kTileSize);
  const int r0 = floorDiv(world.top(), kTileSize), r1 = floorDiv(world.bottom(), kTileSize);
  auto tileRect = [](int col, int row) { return QRect(col * kTileSize, row * kTileSize, kTileSize, kTileSize); };

  QRect missing;
  QList<QPoint> toDraw;
  for (int row = r0; row <= r1; ++row) {
    for (int col = c0; col <= c1; ++col) {
      if (tiles_.contains(keyOf(col, row))) continue;
      toDraw << QPoint(col, row);
      missing |= tileRect(col, row);
    }
  }
  if (!toDraw.isEmpty()) {
    // The band spans the bounding box of the missing tiles, so cached tiles in between may be
    // rendered again, but only the missing ones are cut out and stored.
    QImage band((QSizeF(missing.size()) * dpr_).toSize(), QImage::Format_RGB32);
    band.setDevicePixelRatio(dpr_);
    QPainter bp(&band);
    bp.translate(-missing.topLeft());
    render(bp, missing);
    bp.end();
    const int side = int(std::ceil(kTileSize * dpr_));
    for (const QPoint& t : toDraw) {
      const QPoint offset = ((QPointF(tileRect(t.x(), t.y()).topLeft() - missing.topLeft())) * dpr_).toPoint();
      QImage tile = band.copy(QRect(offset, QSize(side, side)));
      tile.setDevicePixelRatio(dpr_);
      tiles_.insert(keyOf(t.x(), t.y()), tile);
    }
  }
  for (int row = r0; row <= r1; ++row) {
    for (int col = c0; col <= c1; ++col) {
      const QRect tileWorld = tileRect(col, row);
      const QRect part = tileWorld & world;
      // Source coordinates are image pixels, so they are scaled by the ratio: at 1.5, a part
      // starting 20 pixels into a tile is read from pixel 30.
      const QRect source(((QPointF(part.topLeft() - tileWorld.topLeft())) * dpr_).toPoint(),
                         (QSizeF(part.size()) * dpr_).toSize());
      painter.drawImage(QRect(part.topLeft() - world.topLeft() + at, part.size()), tiles_.value(keyOf(col, row)),
                        source);
    }
  }
  if (tiles_.size() > kMaxTiles) evict(QRect(c0, r0, c1 - c0 + 1, r1 - r0 + 1));
  return int(toDraw.size());
}

void MapTileCache::evict(const QRect& inView) {
  // Drops the tiles farthest from the view until the cache is back to its size.
  QList<QPair<int, qint64>> byDistance;
  for (auto it = tiles_.cbegin(); it != tiles_.cend(); ++it) {
    // The row goes through qint32 to get its sign back from the low half of the key.
    const int col = int(it.key() >> 32), row = int(qint32(quint32(it.key())));
    const int dx = col < inView.left() ? inView.left() - col : std::max(0, col - inView.right());
    const int dy = row < inView.top() ? inView.top() - row : std::max(0, row - inView.bottom());
    byDistance.append({dx + dy, it.key()});
  }
  std::sort(byDistance.begin(), byDistance.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (const auto& [distance, key] : byDistance) {
    // Distance 0 means in view, and the list runs from far to near, so the loop stops there even
    // if the visible tiles alone exceed the limit.
    if (tiles_.size() <= kMaxTiles || distance == 0) break;
    tiles_.remove(key);
  }
}

}  // namespace pelorin::city
