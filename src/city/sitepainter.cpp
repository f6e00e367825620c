/*
 * Draws the site plan from the city tables in two halves: paintStatic for the ground, grid,
 * districts, roads, captions and frame, which depend on the projection and StaticStyle, and
 * paintDynamic for what follows the CityMapModel. Outlines are drawn in site metres under
 * MapProjection::transform() with pens that keep their screen width, while markers and text are
 * placed directly in pixels after toDevice(). Later steps cover earlier ones, so the order of
 * calls is part of the picture. Helpers that change the transform or clip restore it; several
 * others leave their pen, brush and font behind for the entry points to restore.
 */
#include "city/sitepainter.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "city/citydata.h"
#include "city/citymapmodel.h"
#include "city/citypalette.h"
#include "city/sitegeometry.h"

namespace pelorin::city {

namespace {

using namespace palette;

const QColor kGround(0x10, 0x13, 0x0f);
const QColor kGridLine(0xcf, 0xae, 0x6f, 0x16);
const QColor kDistrictFill(0x19, 0x1d, 0x18);
const QColor kDistrictFillAlt(0x16, 0x1a, 0x16);
const QColor kDistrictHover(0x26, 0x28, 0x20);
// Translucent, unlike the other district fills: the grid and the inner half of the glow show
// through a shown district.
const QColor kDistrictShown(0x71, 0x5a, 0x31, 0x6b);
const QColor kDistrictOutline(0xcf, 0xae, 0x6f, 0x5c);
const QColor kRoadCasing(0x03, 0x05, 0x04);
const QColor kRoadSurface(0x34, 0x38, 0x2f);
const QColor kRoadMarking(0xd6, 0xab, 0x5e, 0xa8);
const QColor kSectorFill(0x57, 0x59, 0x4d);
const QColor kSectorSelected(0x8a, 0x6b, 0x37);
const QColor kCaption(0xcf, 0xae, 0x6f, 0xb0);

// In site metres, x 4 to 196 and y 4 to 396. The grid's loop limits are written for these numbers:
// lines at 10 to 190 across and 10 to 390 down.
const QRectF kGroundRect(4, 4, 192, 392);
const QRectF kSiteRect(0, 0, kSiteWidth, kSiteHeight);

// A pen `width` logical pixels wide whatever the transform, at the paint device's pixel ratio
// (a cosmetic pen's width counts device pixels).
QPen screenPen(const QPainter& p, const QColor& colour, double width, std::initializer_list<double> dashes = {}) {
  // A painter without a device counts as pixel ratio 1.
  const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
  QPen pen(colour, width * dpr);
  pen.setCosmetic(true);
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  if (dashes.size() > 0) {
    QList<qreal> pattern;
    for (double d : dashes) pattern << d / width;  // Qt counts dashes in pen widths
    pen.setDashPattern(pattern);
    // Round caps would lengthen each dash by half the pen width at both ends and eat into the
    // gaps.
    pen.setCapStyle(Qt::FlatCap);
  }
  return pen;
}

// A caption size that grows with the map but stays readable and in proportion.
double captionPixels(double metres, const MapProjection& m, double lo, double hi) {
  // For 2.6 m between 7 and 16 pixels, a scale of 2 gives 5.2, raised to 7; a scale of 5 gives 13;
  // a scale of 10 gives 26, cut to 16.
  return std::clamp(metres * m.scale, lo, hi);
}

void centredText(QPainter& p, const QPointF& at, const QString& text) {
  const QFontMetricsF fm(p.font());
  const double w = fm.horizontalAdvance(text);
  // drawText takes the baseline, not the middle. With ascent 8 and descent 2 the baseline goes 3
  // below `at`, so the text spans 5 above to 5 below it.
  p.drawText(QPointF(at.x() - w / 2, at.y() + (fm.ascent() - fm.descent()) / 2), text);
}

// With `cull` off every shape counts as touching. Callers must widen the bounds by whatever their
// pens add, since a path's bounds leave out the stroke.
bool touches(const QRectF& deviceBounds, const QRectF& clip, bool cull) {
  return !cull || deviceBounds.intersects(clip);
}

void paintGrid(QPainter& p, const MapProjection& m, const QRectF& clip, bool antialiased) {
  const QRectF ground = m.toDevice(kGroundRect);
  // This branch ignores `clip` and draws each line across the whole ground at its unrounded
  // position, so a line may blend over two pixels.
  if (antialiased) {
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(kGridLine, 1));
    for (int x = 10; x < 200; x += 10)
      p.drawLine(QPointF(m.toDevice({double(x), 4}).x(), ground.top()),
                 QPointF(m.toDevice({double(x), 4}).x(), ground.bottom()));
    for (int y = 10; y < 400; y += 10)
      p.drawLine(QPointF(ground.left(), m.toDevice({4, double(y)}).y()),
                 QPointF(ground.right(), m.toDevice({4, double(y)}).y()));
    return;
  }
  // One-pixel rectangles on whole pixels: no antialiasing, no line rasteriser.
  const QRectF area = ground & clip;
  if (area.isEmpty()) return;
  const int top = int(std::floor(area.top())), bottom = int(std::ceil(area.bottom()));
  const int left = int(std::floor(area.left())), right = int(std::ceil(area.right()));
  // The first 10 m line at or after the area's edge: an edge at 37 m gives ceil(3.7) = 4, the line
  // at 40 m. Starting here and breaking past the far edge keeps the cost to the lines in view.
  const int firstX = std::max(1, int(std::ceil(m.toSite(area.topLeft()).x() / 10)));
  const int firstY = std::max(1, int(std::ceil(m.toSite(area.topLeft()).y() / 10)));
  for (int k = firstX; k < 20; ++k) {
    const int x = int(std::lround(m.offset.x() + k * 10 * m.scale));
    if (x > right) break;
    p.fillRect(QRect(x, top, 1, bottom - top), kGridLine);
  }
  for (int k = firstY; k < 40; ++k) {
    const int y = int(std::lround(m.offset.y() + k * 10 * m.scale));
    if (y > bottom) break;
    p.fillRect(QRect(left, y, right - left, 1), kGridLine);
  }
}

void paintDistricts(QPainter& p, const MapProjection& m, const StaticStyle& style, const QRectF& clip, bool cull) {
  const auto& shapes = siteGeometry().districts;
  const auto& districts = cityDistricts();
  const double bleed = SitePainter::districtBleed(m);
  p.save();
  // Set before the transform, because the rectangle is already in pixels. Intersecting keeps any
  // clip the caller has set.
  p.setClipRect(m.toDevice(kSiteRect), Qt::IntersectClip);
  // Combined with the painter's present transform, not replacing it, so a caller's translation
  // still holds.
  p.setTransform(m.transform(), true);
  for (qsizetype i = 0; i < districts.size(); ++i) {
    const CityDistrict& d = districts[i];
    if (!touches(m.toDevice(shapes[i].bounds).adjusted(-bleed, -bleed, bleed, bleed), clip, cull)) continue;
    const bool shown = d.id == style.shownDistrictId;
    const bool hovered = d.id == style.hoveredDistrictId;
    // Alternates on the table index, not on the number drawn, so culling cannot change a
    // district's colour.
    QColor fill = i % 2 ? kDistrictFillAlt : kDistrictFill;
    QColor outline = d.status == SiteStatus::Maintenance ? kAmber : kDistrictOutline;
    double width = 1.05;
    if (hovered) {
      fill = kDistrictHover;
      outline = kBrightAmber;
    }
    // Comes after the hover case so that a district both shown and hovered takes the shown look.
    if (shown) {
      fill = kDistrictShown;
      outline = kBrightAmber;
      width = 1.8;
      // A soft glow: wide faint strokes under the outline.
      for (double k : {3.0, 2.0, 1.0}) {
        QColor glow = kBrightAmber;
        glow.setAlpha(26);
        // The widths shrink towards the outline and the faint coats add up there, so the glow
        // fades outwards. With bleed 8 and width 1.8 they are 17.8, 12.5 and 7.1 pixels, half of
        // each falling outside the outline.
        p.strokePath(shapes[i].path, screenPen(p, glow, width + bleed * k / 1.5));
      }
    }
    // A shown restricted district gets a solid outline, as dashes would let the glow through.
    const bool dashed = d.status == SiteStatus::Restricted && !shown;
    p.setBrush(fill);
    p.setPen(dashed ? screenPen(p, outline, width, {4, 3}) : screenPen(p, outline, width));
    p.drawPath(shapes[i].path);
  }
  p.restore();
}

void paintRoads(QPainter& p, const MapProjection& m, const QRectF& clip, bool cull) {
  struct Widths {
    double casing, surface;
  };
  auto widths = [](RoadKind kind) -> Widths {
    switch (kind) {
      case RoadKind::Primary:
        return {10, 6};
      case RoadKind::Secondary:
        return {7, 4};
      case RoadKind::Ring:
        return {12, 7};
    }
    // Reached just for a value outside the enum; such a road is drawn as a primary one.
    return {10, 6};
  };
  const auto& shapes = siteGeometry().roads;
  const auto& roads = cityRoads();
  p.save();
  p.setTransform(m.transform(), true);
  // Without this an open road path would be filled as if it were closed.
  p.setBrush(Qt::NoBrush);
  // Each pass covers all roads before the next begins: casings, surfaces, then markings. Drawing
  // road by road would lay one road's dark casing across another's surface where they cross.
  for (int pass = 0; pass < 3; ++pass) {
    for (qsizetype i = 0; i < roads.size(); ++i) {
      const Widths w = widths(roads[i].kind);
      // The widest casing is 12 pixels, 6 on either side of the path, plus one to spare. Raise the
      // margin if a wider road is added.
      if (!touches(m.toDevice(shapes[i].bounds).adjusted(-7, -7, 7, 7), clip, cull)) continue;
      if (pass == 0)
        p.setPen(screenPen(p, kRoadCasing, w.casing));
      else if (pass == 1)
        p.setPen(screenPen(p, kRoadSurface, w.surface));
      else
        p.setPen(screenPen(p, kRoadMarking, 0.75, {3, 4}));
      p.drawPath(shapes[i].path);
    }
  }
  p.restore();
}

void paintCaptions(QPainter& p, const MapProjection& m, const StaticStyle& style, const QRectF& clip, bool cull) {
  // Zoomed in further than this, neither road nor district captions are drawn.
  if (m.zoom > 4) return;
  p.save();
  p.setRenderHint(QPainter::TextAntialiasing, true);
  if (style.roads) {
    p.setFont(monoFont(captionPixels(2.6, m, 7, 16)));
    p.setPen(kCaption);
    for (const CityRoad& road : cityRoads()) {
      if (!road.label) continue;
      const QPointF at = m.toDevice(road.label->at);
      // Half the caption's length, whichever way it is turned.
      const double reach = QFontMetricsF(p.font()).horizontalAdvance(road.name) / 2 + p.font().pixelSize();
      if (!touches(QRectF(at.x() - reach, at.y() - reach, 2 * reach, 2 * reach), clip, cull)) continue;
      p.save();
      p.translate(at);
      p.rotate(road.label->rotate);
      centredText(p, {0, 0}, road.name);
      p.restore();
    }
  }
  const QFont codeFont = monoFont(captionPixels(3.2, m, 8, 18));
  const QFont nameFont = uiFont(captionPixels(4.4, m, 9, 26), true);
  QColor name = kIvory;
  name.setAlpha(200);
  for (const CityDistrict& d : cityDistricts()) {
    const QPointF at = m.toDevice(d.label);
    const QPointF below = m.toDevice(d.label + QPointF(0, 5));
    // An allowance of 30 m each way, not a measured width; a longer caption could be culled while
    // part of it is still in view.
    const double reach = 30 * m.scale;
    if (!touches(QRectF(at.x() - reach, at.y() - reach, 2 * reach, 2 * reach), clip, cull)) continue;
    p.setFont(codeFont);
    p.setPen(kAmber);
    centredText(p, at, d.code);
    p.setFont(nameFont);
    p.setPen(name);
    centredText(p, below, d.shortName());
  }
  p.restore();
}

void paintFrame(QPainter& p, const MapProjection& m) {
  p.save();
  p.setBrush(Qt::NoBrush);
  p.setPen(screenPen(p, kLine, 1));
  p.drawRect(m.toDevice(kSiteRect));
  // Corner marks on the ground's corners.
  const QRectF g = m.toDevice(kGroundRect);
  // A sixth of the ground's width at most, so the marks stay apart on a small map: a ground 60
  // pixels wide gets arms of 10 instead of 14.
  const double arm = std::min(14.0, g.width() / 6);
  p.setPen(screenPen(p, kBrightAmber, 1.4));
  const QPointF corners[] = {g.topLeft(), g.topRight(), g.bottomRight(), g.bottomLeft()};
  // Signs follow the order of `corners` and point inwards; keep the two arrays in step.
  const QPointF arms[] = {{arm, arm}, {-arm, arm}, {-arm, -arm}, {arm, -arm}};
  for (int i = 0; i < 4; ++i) {
    p.drawLine(corners[i], corners[i] + QPointF(arms[i].x(), 0));
    p.drawLine(corners[i], corners[i] + QPointF(0, arms[i].y()));
  }
  // The 50 m scale bar in the south-west corner.
  const QPointF a = m.toDevice({12, 386}), b = m.toDevice({62, 386});
  p.setPen(screenPen(p, kIvory, 1.4));
  p.drawLine(a, b);
  p.drawLine(a, a + QPointF(0, -5));
  p.drawLine(b, b + QPointF(0, -5));
  p.setFont(monoFont(10));
  centredText(p, a + QPointF(0, -11), QStringLiteral("0"));
  centredText(p, b + QPointF(0, -11), QStringLiteral("50 M"));
  p.restore();
}

// ---- structures ------------------------------------------------------------------------------

void paintSectorBody(QPainter& p, const MapProjection& m, const CitySector& s, qsizetype index, bool selected) {
  p.save();
  p.setTransform(m.transform(), true);
  p.setBrush(selected ? kSectorSelected : kSectorFill);
  p.setPen(screenPen(p, kIvory, selected ? 1.45 : 0.8));
  const QRectF r = s.rect;
  // Inner lines appear from zoom 8 on; below that a structure is just its outline.
  const bool detailed = m.zoom >= 8;
  switch (s.shape) {
    case StructureShape::Arena:
      p.drawEllipse(r);
      if (detailed) {
        const QPointF c = rectCentre(r);
        // The inner ring would otherwise be filled like the body.
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(c, r.width() / 2 * 0.28, r.height() / 2 * 0.28);
      }
      break;
    case StructureShape::Greenhouse:
      // A corner radius of half the height gives a wide house fully round ends.
      p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
      if (detailed) {
        const double inset = r.height() * 0.2;
        for (double f : {0.25, 0.5, 0.75}) {
          const double x = r.x() + r.width() * f;
          p.drawLine(QPointF(x, r.top() + inset), QPointF(x, r.bottom() - inset));
        }
      }
      break;
    default:
      // `index` must be the sector's place in citySectors(), since the outlines are stored in that
      // order.
      p.drawPath(siteGeometry().sectors[index].path);
      if (detailed && s.shape == StructureShape::Court) {
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(r.x() + r.width() * 0.33, r.y() + r.height() * 0.28, r.width() * 0.34, r.height() * 0.44));
      } else if (detailed && s.shape == StructureShape::Gate) {
        const double y = r.center().y();
        p.drawLine(QPointF(r.x() + r.width() * 0.16, y), QPointF(r.x() + r.width() * 0.84, y));
      }
      break;
  }
  p.restore();
}

void paintMarker(QPainter& p, const MapProjection& m, const CitySector& s, bool selected, bool hovered) {
  // Marker sizes are multiples of `u`, so they follow scale / zoom rather than scale: if both
  // double, the marker stays the same size.
  const double u = m.unit();
  const QPointF c = m.toDevice(rectCentre(s.rect));
  QColor ring = selected ? kBrightAmber : kIvory;
  if (!selected && !hovered) ring.setAlpha(170);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(ring, selected ? 1.5 : 1));
  p.drawEllipse(c, 7 * u, 7 * u);
  // Each tick runs from 6 to 10 units and so crosses the ring at 7.
  const QLineF ticks[] = {{c + QPointF(0, -6 * u), c + QPointF(0, -10 * u)},
                          {c + QPointF(6 * u, 0), c + QPointF(10 * u, 0)},
                          {c + QPointF(0, 6 * u), c + QPointF(0, 10 * u)},
                          {c + QPointF(-6 * u, 0), c + QPointF(-10 * u, 0)}};
  p.drawLines(ticks, 4);
  p.setPen(Qt::NoPen);
  p.setBrush(statusColour(s.status));
  p.drawEllipse(c + QPointF(6 * u, -6 * u), 1.4 * u, 1.4 * u);
  p.setFont(monoFont(4.6 * u));
  p.setPen(selected || hovered ? kBrightAmber : kIvory);
  QString code = s.code;
  // "BLD-07" becomes "07"; codes without the prefix are shown whole.
  if (code.startsWith(QLatin1String("BLD-"))) code = code.mid(4);
  centredText(p, c + QPointF(0, -12.5 * u), code);
  if (selected || hovered) {
    // Spans 28 to 20 units above the centre, clear of the code centred at 12.5. The culling
    // rectangle in paintDynamic must cover this tag.
    const QRectF tag(c.x() - 24 * u, c.y() - 28 * u, 48 * u, 8 * u);
    p.setPen(QPen(kBrightAmber, 1));
    p.setBrush(QColor(0x14, 0x17, 0x13, 230));
    p.drawRect(tag);
    p.setFont(uiFont(4 * u, true));
    p.setPen(kIvory);
    p.drawText(tag, Qt::AlignCenter, s.name);
  }
}

void paintRoute(QPainter& p, const MapProjection& m, const CityMapModel& model) {
  const QList<QPointF> points = model.routePoints();
  if (points.isEmpty()) return;
  QPolygonF line;
  for (const QPointF& pt : points) line << m.toDevice(pt);
  p.setBrush(Qt::NoBrush);
  p.setPen(screenPen(p, kBrightAmber, 2.1, {5, 4}));
  p.drawPolyline(line);
  const double u = m.unit();
  p.setPen(screenPen(p, kBrightAmber, 1.6));
  p.drawEllipse(line.last(), 3.5 * u, 3.5 * u);
  p.setFont(monoFont(3.8 * u, true));
  p.setPen(kBrightAmber);
  // Starts 5.5 units right of the end point, outside its ring of radius 3.5.
  p.drawText(line.last() + QPointF(5.5 * u, 1.4 * u), QStringLiteral("ROUTE PREVIEW"));
}

void paintRobot(QPainter& p, const MapProjection& m, bool highlighted) {
  const SiteBrontalMarker& robot = siteBrontal();
  const double u = m.unit();
  const QPointF c = m.toDevice(robot.position);
  p.save();
  p.translate(c);
  p.setPen(QPen(kGreen, highlighted ? 2 : 1.3));
  p.setBrush(QColor(0x00, 0x20, 0x12, 200));
  p.drawEllipse(QPointF(0, 0), 7 * u, 7 * u);
  // Degrees, clockwise. The arrow is built pointing up, so heading 0 points up the map and 90 to
  // the right.
  p.rotate(robot.heading);
  QPolygonF arrow;
  arrow << QPointF(0, -5.2 * u) << QPointF(3.6 * u, 3.6 * u) << QPointF(0, 1.6 * u) << QPointF(-3.6 * u, 3.6 * u);
  p.setPen(Qt::NoPen);
  p.setBrush(kGreen);
  p.drawPolygon(arrow);
  p.restore();
  p.setFont(monoFont(4.6 * u, true));
  p.setPen(kGreen);
  // Drawn after the restore so that the label stays level whatever the heading.
  p.drawText(c + QPointF(9.5 * u, 1.6 * u), robot.id);
}

}  // namespace

QRectF MapProjection::toDevice(const QRectF& site) const {
  // Mapping two corners is enough because the projection scales and shifts but does not rotate.
  return {toDevice(site.topLeft()), toDevice(site.bottomRight())};
}

QRectF MapProjection::toSite(const QRectF& device) const {
  return {toSite(device.topLeft()), toSite(device.bottomRight())};
}

double SitePainter::districtBleed(const MapProjection& m) {
  // Scale 1 gives 1.5, raised to 2; scale 4 gives 6; scale 10 gives 15, cut to 8. paintDistricts
  // uses the value for both glow width and culling margin.
  return std::clamp(1.5 * m.scale, 2.0, 8.0);
}

void SitePainter::paintStatic(QPainter& p, const MapProjection& m, const StaticStyle& style, const QRectF& clip,
                              PaintOptions options) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing, false);
  // Filled with antialiasing off to keep the edges hard. The opaque district fills then cover the
  // grid, which stays visible between them.
  p.fillRect(m.toDevice(kGroundRect), kGround);
  paintGrid(p, m, clip, options.antialiasedGrid);
  p.setRenderHint(QPainter::Antialiasing, true);
  paintDistricts(p, m, style, clip, options.cull);
  if (style.roads) paintRoads(p, m, clip, options.cull);
  paintCaptions(p, m, style, clip, options.cull);
  paintFrame(p, m);
  p.restore();
}

void SitePainter::paintDynamic(QPainter& p, const MapProjection& m, const CityMapModel& model, bool robotHighlighted,
                               const QRectF& clip, PaintOptions options) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setRenderHint(QPainter::TextAntialiasing, true);
  const double u = m.unit();
  const QString selected = model.selectedStructureId();
  const QString hovered = model.hoveredId();
  const auto& all = citySectors();
  // The name tag of a hovered or selected structure goes over every other marker.
  QList<const CitySector*> onTop;
  for (const CitySector* s : model.drawnSectors()) {
    const QPointF c = m.toDevice(rectCentre(s->rect));
    // Covers the marker and its tag, 30 units to each side, 30 up and 12 down, joined with the
    // body, which outgrows the marker when zoomed in.
    const QRectF reach = QRectF(c.x() - 30 * u, c.y() - 30 * u, 60 * u, 42 * u) | m.toDevice(s->rect);
    if (!touches(reach, clip, options.cull)) continue;
    const bool isSelected = s->id == selected, isHovered = s->id == hovered;
    // The subtraction gives the table index, so drawnSectors() must return pointers into
    // citySectors() itself, not to copies.
    paintSectorBody(p, m, *s, s - all.data(), isSelected);
    if (isSelected || isHovered)
      onTop << s;
    else
      paintMarker(p, m, *s, false, false);
  }
  // Bodies were drawn in the loop above; just the markers wait until here. The route and the robot
  // still go over them.
  for (const CitySector* s : onTop) paintMarker(p, m, *s, s->id == selected, s->id == hovered);
  paintRoute(p, m, model);
  if (model.layers().brontal) paintRobot(p, m, robotHighlighted);
  p.restore();
}

}  // namespace pelorin::city
