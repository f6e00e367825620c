/*
 * Paints the site plan and turns mouse, wheel and key input into calls on the shared CityMapModel.
 * The model's changed signal comes back to onModelChanged, which refreshes focus and hover and
 * schedules a repaint. projection() is the one mapping between site and widget coordinates, used
 * alike by painting, hit testing and dragging. The item under the pointer and the keyboard-focused
 * item are stored apart, and the pointer wins when hover is decided. A paint brings the tile style
 * up to date first, then copies the static tiles, then draws the dynamic layer and the focus frame
 * over them.
 */
#include "city/citymapstage.h"

#include <QAccessible>
#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <cmath>

#include "city/citymapaccessible.h"
#include "city/citypalette.h"
#include "city/sitegeometry.h"

namespace pelorin::city {

namespace {

const QColor kStageBackground(0x0d, 0x10, 0x0c);

using palette::monoFont;

}  // namespace

CityMapStage::CityMapStage(CityMapModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  installCityMapAccessibility();
  setObjectName(QStringLiteral("CityMapStage"));
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  // With this attribute Qt does not clear the widget before a paint, so paintEvent has to cover
  // every exposed pixel: paintChrome fills around the drawing and the opaque tiles fill the rest.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAccessibleName(QStringLiteral(
      "Interactive technopark map. Use arrow keys to pan, plus and minus to zoom, and Home to fit the park."));
  setAccessibleDescription(QStringLiteral("Ostelmar technopark map, 200 by 400 metres, divided into eight districts"));
  connect(&model_, &CityMapModel::changed, this, &CityMapStage::onModelChanged);
}

// Fits a one-to-two rectangle inside the margins, by height first and by width if that comes out
// too wide. A 400 by 850 widget starts at 400 by 800, exceeds the 352 pixels between the side
// margins, and ends as 352 by 704 at (24, 73). A result under 2 by 4 pixels becomes an empty
// rectangle, which callers test for.
QRectF CityMapStage::drawingRect() const {
  const int w = width(), h = height();
  double dh = h - 2 * kMarginY;
  double dw = dh / 2;
  if (dw > w - 2 * kMarginX) {
    dw = w - 2 * kMarginX;
    dh = 2 * dw;
  }
  dw = std::floor(dw);
  dh = std::floor(dh);
  if (dw < 2 || dh < 4) return {};
  return {std::floor((w - dw) / 2), std::floor((h - dh) / 2), dw, dh};
}

// The offset puts the model's centre in the middle of the drawing. With an empty drawing, scale
// and offset keep their defaults, so code that divides by the scale checks it first, as
// mouseMoveEvent does.
MapProjection CityMapStage::projection() const {
  MapProjection m;
  const QRectF drawing = drawingRect();
  m.zoom = model_.zoom();
  if (drawing.isEmpty()) return m;
  m.scale = drawing.height() * m.zoom / kSiteHeight;
  const QPointF offset = drawing.center() - model_.center() * m.scale;
  // Whole pixels, so the cached tiles line up with what is drawn over them.
  m.offset = QPointF(std::round(offset.x()), std::round(offset.y()));
  return m;
}

MapItem CityMapStage::itemAt(const QPointF& pixel) const {
  const QRectF drawing = drawingRect();
  if (drawing.isEmpty() || !drawing.contains(pixel)) return {};
  return model_.itemAt(toSite(pixel));
}

QRect CityMapStage::itemRect(const MapItem& item) const {
  const MapProjection m = projection();
  const QRectF drawing = drawingRect();
  if (drawing.isEmpty()) return {};
  QRectF r;
  const double u = m.unit();
  switch (item.kind) {
    case MapItem::Kind::District:
      // Pointer subtraction gives the district's index in cityDistricts(), which is reused for
      // siteGeometry().districts, so both lists must keep the same order.
      if (const CityDistrict* d = findDistrict(item.id))
        r = m.toDevice(siteGeometry().districts[d - cityDistricts().data()].bounds);
      break;
    case MapItem::Kind::Sector:
      if (const CitySector* s = findSector(item.id)) {
        const QPointF c = m.toDevice(rectCentre(s->rect));
        r = QRectF(c.x() - 11 * u, c.y() - 11 * u, 22 * u, 22 * u);
      }
      break;
    case MapItem::Kind::Brontal: {
      const QPointF c = m.toDevice(siteBrontal().position);
      r = QRectF(c.x() - 7 * u, c.y() - 7 * u, 14 * u, 14 * u);
      break;
    }
    case MapItem::Kind::None:
      break;
  }
  // Cuts off what is scrolled out of view; an item wholly outside the drawing gives an empty
  // rectangle.
  return (r & drawing).toAlignedRect();
}

QString CityMapStage::hoveredDistrictId() const {
  if (pointerItem_.kind == MapItem::Kind::District) return pointerItem_.id;
  if (!pointerItem_ && focused_.kind == MapItem::Kind::District) return focused_.id;
  return {};
}

// focused_ is set before refreshHover, which reads it to decide the hovered sector.
void CityMapStage::setFocusedItem(const MapItem& item) {
  if (focused_ == item) return;
  focused_ = item;
  refreshHover();
  repaintMap();
  announceFocus();
}

void CityMapStage::activateItem(const MapItem& item) {
  if (item) model_.activate(item);
}

void CityMapStage::announceFocus() {
  if (!focused_ || !QAccessible::isActive()) return;
  QAccessibleEvent event(this, QAccessible::Focus);
  // The child number is the item's position in model_.items(), so the accessible children have to
  // follow that same order.
  event.setChild(int(model_.items().indexOf(focused_)));
  QAccessible::updateAccessibility(&event);
}

// Keyboard focus supplies the hovered sector only while the pointer is on no item at all; a
// pointer over a district or the robot already overrides it.
void CityMapStage::refreshHover() {
  QString sector;
  if (pointerItem_.kind == MapItem::Kind::Sector)
    sector = pointerItem_.id;
  else if (!pointerItem_ && focused_.kind == MapItem::Kind::Sector)
    sector = focused_.id;
  model_.setHovered(sector);
  repaintMap();
}

void CityMapStage::onModelChanged(CityMapModel::Aspects aspects) {
  if (aspects & (CityMapModel::Layers | CityMapModel::Selection)) {
    // A focused item that items() no longer lists is dropped, so Enter cannot activate it.
    if (focused_ && !model_.items().contains(focused_)) focused_ = {};
  }
  if (aspects & CityMapModel::View && pointer_ && !dragging_) {
    // The map moved under a still pointer.
    pointerItem_ = itemAt(*pointer_);
    refreshHover();
  }
  // A change of the search alone does not repaint the map.
  if (aspects & ~CityMapModel::Aspects(CityMapModel::Search)) repaintMap();
}

QRect CityMapStage::readoutRect() const {
  const QRect drawing = drawingRect().toAlignedRect();
  return QRect(drawing.left(), height() - kMarginY, drawing.width(), kMarginY);
}

// Leaves the captions, arrow and legend outside the update, so hovering and panning do not touch
// their pixels.
void CityMapStage::repaintMap() {
  update(drawingRect().toAlignedRect() | readoutRect());
}

StaticStyle CityMapStage::staticStyle() const {
  StaticStyle style;
  style.roads = model_.layers().roads;
  if (const CityDistrict* d = model_.shownDistrict()) style.shownDistrictId = d->id;
  style.hoveredDistrictId = hoveredDistrictId();
  return style;
}

// Must run before tiles_.paint. Scale, zoom and the road switch form the key, so changing one
// empties the cache, while a pan keeps it because tiles are placed in world pixels. Seventeen
// significant digits stop two different doubles from sharing a key.
void CityMapStage::restyleTiles(const StaticStyle& next, const MapProjection& m) {
  tiles_.setKey(QStringLiteral("%1|%2|%3").arg(m.scale, 0, 'g', 17).arg(m.zoom, 0, 'g', 17).arg(next.roads),
                devicePixelRatioF());
  if (next == tileStyle_) return;
  // Only the districts whose look changed are drawn again.
  const double bleed = SitePainter::districtBleed(m) + 3;
  // Old and new ids are both needed: when hover moves between districts, the first is redrawn
  // without its highlight and the second with it. The bleed takes in what a district paints beyond
  // its bounds, which would otherwise stay behind in neighbouring tiles.
  for (const QString& id :
       {tileStyle_.shownDistrictId, next.shownDistrictId, tileStyle_.hoveredDistrictId, next.hoveredDistrictId}) {
    const CityDistrict* d = findDistrict(id);
    if (!d) continue;
    const QRectF site = siteGeometry().districts[d - cityDistricts().data()].bounds;
    const QRectF world(site.topLeft() * m.scale, site.bottomRight() * m.scale);
    tiles_.invalidate(world.adjusted(-bleed, -bleed, bleed, bleed));
  }
  tileStyle_ = next;
}

void CityMapStage::paintChrome(QPainter& p, const QRegion& region) {
  // Only drawn when something around the drawing is exposed (showing, resizing): not cached.
  for (const QRect& r : region) p.fillRect(r, kStageBackground);
  const QRectF d = drawingRect();
  if (d.isEmpty()) return;
  p.save();
  p.setClipRegion(region);
  p.setRenderHint(QPainter::Antialiasing);
  QColor muted = palette::kIvory;
  muted.setAlpha(150);
  p.setFont(monoFont(10));
  const QFontMetrics fm(p.font());

  // Dimension captions: the width above the drawing, the height to its left.
  p.setPen(palette::kLine);
  p.drawLine(QPointF(d.left(), d.top() - 8), QPointF(d.right(), d.top() - 8));
  p.drawLine(QPointF(d.left() - 8, d.top()), QPointF(d.left() - 8, d.bottom()));
  const QString width = QStringLiteral("200 M"), height = QStringLiteral("400 M");
  const int ww = fm.horizontalAdvance(width) + 8;
  // The patch interrupts the dimension line behind the caption, 4 pixels beyond the text on each
  // side.
  p.fillRect(QRectF(d.center().x() - ww / 2.0, d.top() - 16, ww, 14), kStageBackground);
  p.setPen(muted);
  p.drawText(QRectF(d.center().x() - ww / 2.0, d.top() - 16, ww, 14), Qt::AlignCenter, width);
  p.save();
  // Moves the origin to the middle of the left line and turns it, so the caption is laid out
  // around (0, 0) and reads from bottom to top.
  p.translate(d.left() - 8, d.center().y());
  p.rotate(-90);
  const int hw = fm.horizontalAdvance(height) + 8;
  p.fillRect(QRectF(-hw / 2.0, -7, hw, 14), kStageBackground);
  p.drawText(QRectF(-hw / 2.0, -7, hw, 14), Qt::AlignCenter, height);
  p.restore();

  // North arrow beside the drawing's north-east corner.
  const QPointF n(d.right() + 22, d.top() + 26);
  QPolygonF arrow;
  arrow << n + QPointF(0, -14) << n + QPointF(6, 4) << n + QPointF(0, 0) << n + QPointF(-6, 4);
  p.setPen(QPen(palette::kBrightAmber, 1));
  p.setBrush(palette::kBrightAmber);
  p.drawPolygon(arrow);
  p.setFont(monoFont(11, true));
  p.drawText(QRectF(n.x() - 10, n.y() + 6, 20, 14), Qt::AlignCenter, QStringLiteral("N"));

  // Legend beside the south-west corner.
  p.setFont(monoFont(10));
  const struct {
    SiteStatus status;
    const char* text;
  } legend[] = {{SiteStatus::Operational, " OPERATIONAL"},
                {SiteStatus::Maintenance, " MAINTENANCE"},
                {SiteStatus::Restricted, " RESTRICTED"}};
  const int legendWidth = fm.horizontalAdvance(QStringLiteral(" MAINTENANCE")) + 14;
  double y = d.bottom() - 3 * 16;
  for (const auto& row : legend) {
    const double x = d.left() - 14 - legendWidth;
    p.setPen(Qt::NoPen);
    p.setBrush(palette::statusColour(row.status));
    p.drawEllipse(QPointF(x + 4, y + 7), 3, 3);
    p.setPen(muted);
    p.drawText(QRectF(x + 8, y, legendWidth, 14), Qt::AlignLeft | Qt::AlignVCenter, QString::fromLatin1(row.text));
    y += 16;
  }
  p.restore();
}

void CityMapStage::paintEvent(QPaintEvent* event) {
  if (width() <= 0 || height() <= 0) return;
  QPainter p(this);
  const QRectF drawing = drawingRect();
  const QRect drawn = drawing.toAlignedRect();
  if (const QRegion around = event->region() - drawn; !around.isEmpty()) paintChrome(p, around);
  if (drawing.isEmpty()) return;

  const QRect readout = readoutRect();
  if (event->rect().intersects(readout)) {
    p.setFont(monoFont(11));
    QColor muted = palette::kIvory;
    muted.setAlpha(170);
    p.setPen(muted);
    p.drawText(readout, Qt::AlignCenter, model_.readoutText());
  }

  const QRect area = drawn & event->rect();
  if (area.isEmpty()) return;
  const MapProjection m = projection();
  restyleTiles(staticStyle(), m);
  // The offset is already whole, so toPoint loses nothing. Subtracting it turns widget pixels into
  // world pixels: with an offset of (30, -100), widget pixel (50, 25) is world pixel (20, 125).
  const QPoint offset = m.offset.toPoint();
  MapProjection world = m;  // the tiles are drawn in world pixels: the site origin at (0, 0)
  world.offset = QPointF(0, 0);
  const StaticStyle style = tileStyle_;
  // Keeps tiles and dynamic items from spilling into the margins and the readout.
  p.setClipRect(area);
  tiles_.paint(p, area.translated(-offset), area.topLeft(), [&](QPainter& tp, const QRect& tile) {
    tp.fillRect(tile, kStageBackground);
    SitePainter::paintStatic(tp, world, style, tile);
  });
  const bool robotHighlighted =
      pointerItem_.kind == MapItem::Kind::Brontal || (!pointerItem_ && focused_.kind == MapItem::Kind::Brontal);
  SitePainter::paintDynamic(p, m, model_, robotHighlighted, area);
  if (hasFocus() && focused_) {
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(palette::kBrightAmber, 1, Qt::DotLine));
    p.setBrush(Qt::NoBrush);
    // QPainter's one-pixel outline covers one pixel more than the rectangle's width and height,
    // hence the reduction.
    p.drawRect(itemRect(focused_).adjusted(0, 0, -1, -1));
  }
}

// ---- input ---------------------------------------------------------------------------------

void CityMapStage::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || drawingRect().isEmpty()) {
    QWidget::mousePressEvent(event);
    return;
  }
  pressed_ = true;
  dragging_ = false;
  pressPos_ = event->position();
  // Release activates this remembered item, not the one under the pointer by then, so a slip
  // within the drag distance does not change the target.
  pressItem_ = itemAt(pressPos_);
  model_.beginDrag();
  event->accept();
}

void CityMapStage::mouseMoveEvent(QMouseEvent* event) {
  pointer_ = event->position();
  if (pressed_ && (event->buttons() & Qt::LeftButton)) {
    // Measured from the press, not from the previous move, so the model receives the total travel
    // each time. The second argument of dragTo is the site length of one pixel: at 4 pixels per
    // metre it is 0.25, and 40 pixels stand for 10 metres.
    const QPointF travel = event->position() - pressPos_;
    // Once past the threshold the press stays a drag, even if the pointer returns to where it
    // started.
    if (!dragging_ && travel.manhattanLength() >= QApplication::startDragDistance()) dragging_ = true;
    const MapProjection m = projection();
    if (dragging_ && m.scale > 0) model_.dragTo(travel, 1 / m.scale);
    return;
  }
  const MapItem item = itemAt(event->position());
  if (item == pointerItem_) return;
  pointerItem_ = item;
  refreshHover();
}

void CityMapStage::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !pressed_) {
    QWidget::mouseReleaseEvent(event);
    return;
  }
  pressed_ = false;
  const bool wasDrag = dragging_;
  dragging_ = false;
  pointerItem_ = itemAt(event->position());
  refreshHover();
  if (!wasDrag) activateItem(pressItem_);
}

void CityMapStage::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  // Forgetting the position stops later view changes from hit testing a place the pointer has
  // left.
  pointer_.reset();
  if (!pointerItem_) return;
  pointerItem_ = {};
  refreshHover();
}

void CityMapStage::wheelEvent(QWheelEvent* event) {
  event->accept();  // the page never scrolls under the map
  if (drawingRect().isEmpty()) return;
  model_.wheel(event->angleDelta().y());
}

void CityMapStage::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Left:
      model_.pan(-1, 0);
      break;
    case Qt::Key_Right:
      model_.pan(1, 0);
      break;
    case Qt::Key_Up:
      model_.pan(0, -1);
      break;
    case Qt::Key_Down:
      model_.pan(0, 1);
      break;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
      model_.zoomIn();
      break;
    case Qt::Key_Minus:
      model_.zoomOut();
      break;
    case Qt::Key_Home:
      model_.fitPark();
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      if (!focused_) {
        QWidget::keyPressEvent(event);
        return;
      }
      // Holding the key activates once; the repeats are accepted but do nothing.
      if (!event->isAutoRepeat()) activateItem(focused_);
      break;
    default:
      // Keys not used here, Escape among them, go to the base class, which ignores them so that
      // they reach the parent widget.
      QWidget::keyPressEvent(event);
      return;
  }
  event->accept();
}

void CityMapStage::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  const QList<MapItem> items = model_.items();
  if (items.isEmpty()) return;
  // Tab enters at the first item and Shift+Tab at the last. Other reasons, such as a click, leave
  // focused_ alone.
  if (event->reason() == Qt::TabFocusReason)
    setFocusedItem(items.first());
  else if (event->reason() == Qt::BacktabFocusReason)
    setFocusedItem(items.last());
}

void CityMapStage::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  // Switching windows or opening a popup keeps the item for the return. The repaint is still
  // needed then, because the dotted frame is drawn only while the widget has focus.
  if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason) setFocusedItem({});
  repaintMap();
}

bool CityMapStage::focusNextPrevChild(bool next) {
  // Tab walks the painted items before leaving the map.
  if (hasFocus()) {
    const QList<MapItem> items = model_.items();
    const qsizetype at = items.indexOf(focused_);
    // With nothing focused, Tab starts at 0 and Shift+Tab leaves at once. Among 10 items, Tab from
    // index 9 gives 10 and Shift+Tab from 0 gives -1; both are out of range, so the item is
    // cleared and the base class moves focus on.
    const qsizetype to = at < 0 ? (next ? 0 : -1) : at + (next ? 1 : -1);
    if (at >= 0 || next) {
      if (to >= 0 && to < items.size()) {
        setFocusedItem(items[to]);
        return true;
      }
    }
    setFocusedItem({});
  }
  return QWidget::focusNextPrevChild(next);
}

}  // namespace pelorin::city
