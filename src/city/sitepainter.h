#pragma once

#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTransform>

class QPainter;

namespace pelorin::city {

class CityMapModel;

// How site metres land on the pixels of one paint: device = offset + site * scale.
struct MapProjection {
  double zoom = 1;
  double scale = 1;  // pixels per metre
  QPointF offset;    // where the site origin lands

  QPointF toDevice(const QPointF& site) const { return offset + site * scale; }
  QPointF toSite(const QPointF& device) const { return (device - offset) / scale; }
  QRectF toDevice(const QRectF& site) const;
  QRectF toSite(const QRectF& device) const;
  // Pixels per unit of the things that keep their size on screen (markers scale by 1/zoom).
  double unit() const { return scale / zoom; }
  QTransform transform() const { return {scale, 0, 0, scale, offset.x(), offset.y()}; }
};

// What the static layers show besides the projection.
struct StaticStyle {
  bool roads = true;
  QString shownDistrictId;
  QString hoveredDistrictId;
  bool operator==(const StaticStyle&) const = default;
};

struct PaintOptions {
  bool cull = true;
  bool antialiasedGrid = false;  // the plain drawing's grid: one antialiased line each
};

// Paints the site plan. Every call paints only what may touch `clip` (device pixels) unless
// told to paint everything, as a plain uncached drawing does.
class SitePainter {
 public:
  // Ground, 10 m grid, districts, roads with their captions, district captions, scale bar, frame.
  static void paintStatic(QPainter& p, const MapProjection& m, const StaticStyle& style, const QRectF& clip,
                          PaintOptions options = {});
  // Structures with their markers, the route preview and the robot marker, over the static layers.
  static void paintDynamic(QPainter& p, const MapProjection& m, const CityMapModel& model, bool robotHighlighted,
                           const QRectF& clip, PaintOptions options = {});
  // How far a district's drawing (glow included) reaches beyond its outline, in pixels.
  static double districtBleed(const MapProjection& m);
};

}  // namespace pelorin::city
