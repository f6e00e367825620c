/*
 * Holds the state of the site map and applies the rules for changing it. An operation opens a
 * Batch and marks the aspects it alters; when the outermost Batch ends, the lasting fields are
 * copied to the remembered view and a single signal reports all the marks. The private setters
 * only mark, so they need a Batch open around them. After construction, zoom and centre change
 * through setView, which clamps both. What is drawn, hit or routed is worked out from the stored
 * ids and the site tables at each call, while search results are kept until the text changes.
 */
#include "city/citymapmodel.h"

#include <QPainterPath>

#include <cmath>

#include "city/sitegeometry.h"
#include "shell/soundmanager.h"

namespace pelorin::city {

namespace {

// Fixed decimals, halves rounded up as the figures are meant to read (printf rounds them to even).
QString fixed(double v, int decimals) {
  return QString::number(v, 'f', decimals);
}

// A whole number, halves rounded up.
QString whole(double v) {
  return QString::number(std::floor(v + 0.5), 'f', 0);
}

// What a search looks in, lower-cased once.
struct SearchIndex {
  QStringList districts;
  QStringList sectors;
};

const SearchIndex& searchIndex() {
  // Built on the first search. Entries follow the order of the source tables, because setSearch
  // uses one index for both. Joining the fields with spaces lets a query run across two of them,
  // such as the end of a code and the start of a name.
  static const SearchIndex index = [] {
    SearchIndex i;
    const QChar space(QLatin1Char(' '));
    for (const CityDistrict& d : cityDistricts())
      i.districts << QStringList{d.code, d.name, d.role}.join(space).toLower();
    for (const CitySector& s : citySectors())
      i.sectors << QStringList{s.code, s.name, s.address, s.category}.join(space).toLower();
    return i;
  }();
  return index;
}

}  // namespace

// Collects the changes of one operation and reports them once, when the outermost ends.
class CityMapModel::Batch {
 public:
  explicit Batch(CityMapModel& model) : model_(model) { ++model_.batchDepth_; }
  ~Batch() {
    // Nested operations only lower the count. selectSector with focus runs focusSector and setView
    // inside its own Batch, yet listeners get one signal with all the aspects together.
    if (--model_.batchDepth_ == 0) model_.finish();
  }
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;

 private:
  CityMapModel& model_;
};

CityMapModel::CityMapModel(shell::SoundManager& sound, CityMapView& remembered, QObject* parent)
    : QObject(parent), sound_(sound), remembered_(remembered) {
  districtId_ = remembered_.districtId;
  structureId_ = remembered_.buildingId;
  layers_ = remembered_.layers;
  routeTargetId_ = remembered_.routeTargetId;
  center_ = remembered_.center;
  // This outer Batch keeps the one inside setView from reporting. The marks are cleared before it
  // ends, so a remembered view that had to be clamped is not written back until the next lasting
  // change.
  Batch batch(*this);
  setView(remembered_.zoom, remembered_.center);
  pending_ = {};  // nothing to report before anyone listens
}

void CityMapModel::finish() {
  if (!pending_) return;
  const Aspects aspects = pending_;
  // Cleared before the signal, with the depth already at zero: a listener may call an operation,
  // which then reports its own changes and does not repeat these.
  pending_ = {};
  // Search and hover are left out, so a change of those alone does not touch the remembered view.
  if (aspects & (View | Selection | Layers | Route)) {
    remembered_.districtId = districtId_;
    remembered_.buildingId = structureId_;
    remembered_.zoom = zoom_;
    remembered_.center = center_;
    remembered_.layers = layers_;
    remembered_.routeTargetId = routeTargetId_;
  }
  emit changed(aspects);
}

// ---- derived -------------------------------------------------------------------------------

const CityDistrict* CityMapModel::shownDistrict() const {
  // The structure's own district wins over the selected district id.
  if (const CitySector* sector = selectedSector()) return findDistrict(sector->districtId);
  return findDistrict(districtId_);
}

QList<const CitySector*> CityMapModel::districtSectors() const {
  const CityDistrict* district = shownDistrict();
  return district ? sectorsOfDistrict(district->id) : QList<const CitySector*>();
}

const SiteBrontalMarker* CityMapModel::robotOnSelectedSector() const {
  const CitySector* sector = selectedSector();
  const SiteBrontalMarker& robot = siteBrontal();
  return sector && sector->robotIds.contains(robot.id) ? &robot : nullptr;
}

QList<const CitySector*> CityMapModel::drawnSectors() const {
  QList<const CitySector*> out;
  // With the layer off, the selected structure is still drawn, so a selection does not vanish from
  // the map. This list also decides what can be hit and what the keyboard reaches.
  if (layers_.buildings) {
    for (const CitySector& s : citySectors()) out << &s;
  } else if (const CitySector* selected = selectedSector()) {
    out << selected;
  }
  return out;
}

QRectF CityMapModel::visibleArea() const {
  const double w = kSiteWidth / zoom_, h = kSiteHeight / zoom_;
  return {center_.x() - w / 2, center_.y() - h / 2, w, h};
}

// The order is also the child order for assistive tools, which address items by their index here.
QList<MapItem> CityMapModel::items() const {
  QList<MapItem> out;
  for (const CityDistrict& d : cityDistricts()) out.append({MapItem::Kind::District, d.id});
  for (const CitySector* s : drawnSectors()) out.append({MapItem::Kind::Sector, s->id});
  if (layers_.brontal) out.append({MapItem::Kind::Brontal, siteBrontal().id});
  return out;
}

MapItem CityMapModel::itemAt(const QPointF& site) const {
  // Marker-sized things keep their size on screen, so their reach in metres shrinks as the
  // map zooms in.
  const double unit = 1 / zoom_;
  if (layers_.brontal) {
    const QPointF d = site - siteBrontal().position;
    if (std::hypot(d.x(), d.y()) <= 7 * unit) return {MapItem::Kind::Brontal, siteBrontal().id};
  }
  const QList<const CitySector*> sectors = drawnSectors();
  // Backwards, so that where two structures overlap the later one in the list wins.
  for (auto it = sectors.crbegin(); it != sectors.crend(); ++it) {
    const CitySector& s = **it;
    const QPointF c = rectCentre(s.rect);
    const double half = 11 * unit;
    QPainterPath reach;
    reach.addRoundedRect(QRectF(c.x() - half, c.y() - half, 2 * half, 2 * half), 2 * unit, 2 * unit);
    // Either the marker square or the true footprint counts as a hit. Zoomed out, the square is
    // the larger target for a small building; zoomed in, the square shrinks and the footprint can
    // extend beyond it.
    if (reach.contains(site) || s.rect.contains(site)) return {MapItem::Kind::Sector, s.id};
  }
  if (!QRectF(0, 0, kSiteWidth, kSiteHeight).contains(site)) return {};
  const auto& shapes = siteGeometry().districts;
  const auto& districts = cityDistricts();
  // Shapes and districts are matched by index, so both lists must keep the same order and length.
  // The bounds test comes first to spare the costlier path test.
  for (qsizetype i = districts.size() - 1; i >= 0; --i)
    if (shapes[i].bounds.contains(site) && shapes[i].path.contains(site))
      return {MapItem::Kind::District, districts[i].id};
  return {};
}

QString CityMapModel::accessibleName(const MapItem& item) {
  switch (item.kind) {
    case MapItem::Kind::District:
      if (const CityDistrict* d = findDistrict(item.id)) return d->name + QStringLiteral(", ") + statusLabel(d->status);
      return {};
    case MapItem::Kind::Sector:
      if (const CitySector* s = findSector(item.id)) return s->name + QStringLiteral(", ") + statusLabel(s->status);
      return {};
    case MapItem::Kind::Brontal:
      return siteBrontal().id + QStringLiteral(", ") + siteBrontal().status;
    case MapItem::Kind::None:
      return {};
  }
  return {};
}

QList<QPointF> CityMapModel::routePoints() const {
  const CitySector* target = routeTarget();
  if (!target) return {};
  const QPointF r = siteBrontal().position;
  const QPointF t = rectCentre(target->rect);
  // Four points, three straight legs: across to x = 100, along it, then across to the target.
  // routeLength adds up the same legs, so a change to one needs the same change in the other.
  return {r, {100, r.y()}, {100, t.y()}, t};
}

std::optional<double> CityMapModel::routeLength() const {
  const CitySector* target = routeTarget();
  if (!target) return std::nullopt;
  const QPointF r = siteBrontal().position;
  const QPointF t = rectCentre(target->rect);
  // For a robot at (60, 40) and a target centred on (130, 90) this is 40 + 50 + 30 = 120 m.
  return std::abs(100 - r.x()) + std::abs(t.y() - r.y()) + std::abs(t.x() - 100);
}

// ---- texts ---------------------------------------------------------------------------------

QString CityMapModel::zoomText() const {
  return whole(zoom_ * 100) + QLatin1Char('%');
}

QString CityMapModel::readoutText() const {
  return QStringLiteral("CENTER ") + fixed(center_.x(), 0) + QStringLiteral("E / ") + fixed(center_.y(), 0) +
         QStringLiteral("N // ZOOM ") + fixed(zoom_, 2);
}

QString CityMapModel::liveText() const {
  if (const CitySector* s = selectedSector()) return s->name + QStringLiteral(" selected, ") + statusLabel(s->status);
  // Reached only with no structure selected, so the district id can be looked up directly.
  if (const CityDistrict* d = findDistrict(districtId_))
    return d->name + QStringLiteral(" selected, ") + statusLabel(d->status);
  return QStringLiteral("Full technopark overview selected");
}

QString CityMapModel::robotPresenceText() const {
  const SiteBrontalMarker* robot = robotOnSelectedSector();
  if (!robot) return {};
  return robot->buildingId == structureId_ ? QStringLiteral("BRONTAL ON SITE") : QStringLiteral("ASSIGNED BRONTAL");
}

QString CityMapModel::routeSummaryText() const {
  const CitySector* sector = selectedSector();
  const auto length = routeLength();
  // The route target can differ from the selected structure or be empty; the text appears only
  // when they are the same and a length exists.
  if (!sector || sector->id != routeTargetId_ || !length) return {};
  return siteBrontal().id + QStringLiteral(" // APPROX. ") + whole(*length) + QStringLiteral(" M");
}

QString CityMapModel::coordinatesText(const CitySector& sector) {
  const QPointF c = rectCentre(sector.rect);
  return fixed(c.x(), 1) + QStringLiteral("E / ") + fixed(c.y(), 1) + QLatin1Char('N');
}

QString CityMapModel::footprintText(const CitySector& sector) {
  return fixed(sector.rect.width(), 1) + QString::fromUtf8(" × ") + fixed(sector.rect.height(), 1) +
         QStringLiteral(" M / ") + fixed(sector.areaM2, 2) + QString::fromUtf8(" M²");
}

QString CityMapModel::twoDigits(qsizetype count) {
  // Two is a minimum width: 3 gives "03", while 123 stays "123".
  return QStringLiteral("%1").arg(count, 2, 10, QLatin1Char('0'));
}

// ---- operations ----------------------------------------------------------------------------

void CityMapModel::setView(double zoom, std::optional<QPointF> center) {
  Batch batch(*this);
  const double z = clampValue(zoom, kMinZoom, kMaxZoom);
  // Half the visible width and height in metres. Keeping the centre this far from the edges keeps
  // the view inside the site: at zoom 4 the margins are 25 and 50 m, and at zoom 1 they are 100
  // and 200 m.
  const double hx = 100 / z, hy = 200 / z;
  const QPointF c = center.value_or(center_);
  const QPointF next(clampValue(c.x(), hx, kSiteWidth - hx), clampValue(c.y(), hy, kSiteHeight - hy));
  // Compares after clamping, so zooming or panning against a limit reports nothing.
  if (z == zoom_ && next == center_) return;
  zoom_ = z;
  center_ = next;
  mark(View);
}

void CityMapModel::fitPark() {
  Batch batch(*this);
  sound_.playClick();
  setView(1, QPointF(100, 200));
}

void CityMapModel::focusDistrict(const QString& id) {
  if (const CityDistrict* d = findDistrict(id)) setView(d->focusZoom, d->focus);
}

void CityMapModel::focusSector(const QString& id) {
  const CitySector* sector = findSector(id);
  if (!sector) return;
  Batch batch(*this);
  // With the layer off, an unselected structure would not be drawn, and the view would move to an
  // empty spot.
  setLayer(MapLayer::Buildings, true);
  setView(kFocusSectorZoom, rectCentre(sector->rect));
}

void CityMapModel::selectDistrict(const QString& id, bool focus) {
  Batch batch(*this);
  sound_.playClick();
  // Compared before the ids are overwritten. Choosing the district again while one of its
  // structures is selected still counts as a change, since the structure is dropped.
  if (districtId_ != id || !structureId_.isEmpty()) mark(Selection);
  districtId_ = id;
  structureId_.clear();
  setRouteTarget(QString());
  setSearch(QString());
  if (focus) focusDistrict(id);
}

void CityMapModel::selectSector(const QString& id, bool focus) {
  const CitySector* sector = findSector(id);
  if (!sector) return;
  Batch batch(*this);
  sound_.playClick();
  setLayer(MapLayer::Buildings, true);
  if (districtId_ != sector->districtId || structureId_ != id) mark(Selection);
  districtId_ = sector->districtId;
  structureId_ = id;
  // A new selection cancels any route and clears the search, even when the same structure is
  // chosen again.
  setRouteTarget(QString());
  setSearch(QString());
  if (focus) focusSector(id);
}

void CityMapModel::toggleLayer(MapLayer layer) {
  Batch batch(*this);
  sound_.playClick();
  setLayer(layer, !layers_.on(layer));
}

void CityMapModel::setLayer(MapLayer layer, bool on) {
  if (layers_.on(layer) == on) return;
  layers_.set(layer, on);
  mark(Layers);
}

void CityMapModel::setRouteTarget(const QString& id) {
  if (routeTargetId_ == id) return;
  routeTargetId_ = id;
  mark(Route);
}

void CityMapModel::setSearch(const QString& text) {
  // Compares the text as typed, so an added trailing space is still a change, though trimming
  // leaves the matches the same.
  if (search_ == text) return;
  search_ = text;
  results_.clear();
  const QString needle = text.trimmed().toLower();
  if (!needle.isEmpty()) {
    const SearchIndex& index = searchIndex();
    const auto& districts = cityDistricts();
    // Districts fill the list first and structures take what is left of the limit of seven. With
    // three matching districts, at most four structures follow.
    for (qsizetype i = 0; i < districts.size() && results_.size() < kMaxSearchResults; ++i) {
      if (!index.districts[i].contains(needle)) continue;
      const CityDistrict& d = districts[i];
      results_.append({{MapItem::Kind::District, d.id}, d.name, d.code + QStringLiteral(" // ") + d.role});
    }
    const auto& sectors = citySectors();
    for (qsizetype i = 0; i < sectors.size() && results_.size() < kMaxSearchResults; ++i) {
      if (!index.sectors[i].contains(needle)) continue;
      const CitySector& s = sectors[i];
      results_.append({{MapItem::Kind::Sector, s.id}, s.name, s.code + QStringLiteral(" // ") + s.address});
    }
  }
  mark(Search);
}

void CityMapModel::zoomIn() {
  setView(zoom_ + zoomStep(zoom_));
}

void CityMapModel::zoomOut() {
  setView(zoom_ - zoomStep(zoom_));
}

void CityMapModel::wheel(int angleDeltaY) {
  if (angleDeltaY == 0) return;
  // A turn the other way starts afresh rather than first paying back what was gathered.
  if ((angleDeltaY > 0) != (wheelRemainder_ > 0) && wheelRemainder_ != 0) wheelRemainder_ = 0;
  // Small touchpad deltas add up. Three turns of 50 make 150, which gives one step and leaves 30;
  // a turn of -40 then drops the 30 and starts from -40.
  wheelRemainder_ += angleDeltaY;
  Batch batch(*this);
  // A large delta can give several steps. The Batch above merges them into one report, and a step
  // stopped by the zoom limit still uses up its 120 units.
  while (wheelRemainder_ >= kWheelNotch) {
    wheelRemainder_ -= kWheelNotch;
    setView(zoom_ * kWheelFactor);
  }
  while (wheelRemainder_ <= -kWheelNotch) {
    wheelRemainder_ += kWheelNotch;
    setView(zoom_ / kWheelFactor);
  }
}

void CityMapModel::pan(int dx, int dy) {
  // At zoom 1 the whole site is in view and the centre has nowhere to go.
  if (zoom_ <= 1) return;
  const double step = 12 / zoom_;
  setView(zoom_, center_ + QPointF(dx * step, dy * step));
}

void CityMapModel::beginDrag() {
  dragStartCenter_ = center_;
  dragging_ = true;
}

void CityMapModel::dragTo(const QPointF& travelPixels, double metresPerPixel) {
  if (!dragging_ || zoom_ <= 1 || !std::isfinite(metresPerPixel)) return;
  // Worked out from the centre at the start and the total travel, not step by step, so clamping at
  // an edge does not build up an offset. The minus makes the map follow the pointer: 50 pixels to
  // the right at 0.1 m each moves the centre 5 m to the left.
  setView(zoom_, dragStartCenter_ - travelPixels * metresPerPixel);
}

void CityMapModel::setHovered(const QString& id) {
  if (hoveredId_ == id) return;
  Batch batch(*this);
  hoveredId_ = id;
  mark(Hover);
}

void CityMapModel::setSearchText(const QString& text) {
  Batch batch(*this);
  setSearch(text);
}

void CityMapModel::chooseResult(int index) {
  if (index < 0 || index >= results_.size()) return;
  // A copy, because selecting clears the search and with it the result list that a reference would
  // point into.
  const MapItem item = results_[index].item;
  if (item.kind == MapItem::Kind::District)
    selectDistrict(item.id, true);
  else
    selectSector(item.id, true);
}

void CityMapModel::activate(const MapItem& item) {
  switch (item.kind) {
    case MapItem::Kind::District:
      selectDistrict(item.id, false);
      return;
    case MapItem::Kind::Sector:
      selectSector(item.id, false);
      return;
    case MapItem::Kind::Brontal:
      // The robot marker selects the building the robot is in, and moves the view to it, unlike a
      // click on a district or structure.
      selectSector(siteBrontal().buildingId, true);
      return;
    case MapItem::Kind::None:
      return;
  }
}

void CityMapModel::closeSectorDetails() {
  Batch batch(*this);
  if (!structureId_.isEmpty()) mark(Selection);
  // The district id stays, so the shown district falls back to the one the structure belonged to.
  structureId_.clear();
  setRouteTarget(QString());
}

void CityMapModel::closeDistrictDetails() {
  Batch batch(*this);
  if (!districtId_.isEmpty()) mark(Selection);
  districtId_.clear();
}

void CityMapModel::toggleRoute() {
  const CitySector* sector = selectedSector();
  if (!sector) return;
  Batch batch(*this);
  sound_.playUpgrade();
  // Both layers are switched on so that the two ends of the route are drawn. This also happens
  // when the call cancels the route.
  setLayer(MapLayer::Buildings, true);
  setLayer(MapLayer::Brontal, true);
  setRouteTarget(routeTargetId_ == sector->id ? QString() : sector->id);
}

QString CityMapModel::selectedRobotAccessNote() const {
  const SiteBrontalMarker* robot = robotOnSelectedSector();
  // Without an installed function the result is empty, the same as for a robot that can be opened.
  return robot && accessNote_ ? accessNote_(robot->id) : QString();
}

void CityMapModel::openControl() {
  const SiteBrontalMarker* robot = robotOnSelectedSector();
  if (!robot) return;
  const QString id = robot->id;
  sound_.playUpgrade();
  emit sectorBrontalRequested(id);  // may close the map: nothing after this
}

void CityMapModel::escape() {
  // Tested before a Batch is opened: a listener may destroy the model during the signal, and a
  // Batch ending afterwards would touch it.
  if (search_.isEmpty() && routeTargetId_.isEmpty() && structureId_.isEmpty() && districtId_.isEmpty()) {
    sound_.playClick();
    emit backRequested();  // may close the map: nothing after this
    return;
  }
  Batch batch(*this);
  // One call undoes one thing, in the order search, route, structure, district. With a structure
  // on a route and a search typed, it takes four calls to reach the overview, and a fifth asks to
  // go back.
  if (!search_.isEmpty()) {
    setSearch(QString());
  } else if (!routeTargetId_.isEmpty()) {
    setRouteTarget(QString());
  } else if (!structureId_.isEmpty()) {
    structureId_.clear();
    mark(Selection);
  } else {
    districtId_.clear();
    mark(Selection);
  }
}

}  // namespace pelorin::city
