#pragma once

#include <QHash>
#include <QImage>
#include <QPoint>
#include <QRect>

#include <functional>

class QPainter;

namespace pelorin::city {

// The static layers of the map kept as square image tiles of one scale, so a repaint or a pan
// copies what is already drawn and draws only what comes into view. Tiles are addressed in
// "world" pixels: site metres times the scale, with the site origin at (0, 0). Missing tiles
// are drawn together in one pass (long strokes such as roads are computed once, not per tile)
// and must be drawn opaque.
class MapTileCache {
 public:
  static constexpr int kTileSize = 128;
  // Tiles kept beyond those in view; the farthest go first.
  static constexpr int kMaxTiles = 160;

  // Draws a part of the world: the painter is translated so that world pixels can be used as is.
  using Renderer = std::function<void(QPainter& painter, const QRect& world)>;

  // Forgets every tile when the key (what the tiles show) or the pixel ratio changes.
  void setKey(const QString& key, qreal devicePixelRatio);
  // Forgets the tiles that touch `world`.
  void invalidate(const QRectF& world);
  void clear();

  // Paints the world rectangle `world` with its top-left at `at` on `painter`, drawing the
  // tiles that are missing first. Returns how many had to be drawn.
  int paint(QPainter& painter, const QRect& world, const QPoint& at, const Renderer& render);

  int size() const { return int(tiles_.size()); }

 private:
  static qint64 keyOf(int col, int row) { return (qint64(col) << 32) | quint32(row); }
  void evict(const QRect& inView);

  QString key_;
  qreal dpr_ = 1;
  QHash<qint64, QImage> tiles_;
};

}  // namespace pelorin::city
