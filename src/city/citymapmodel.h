#pragma once

#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <functional>
#include <optional>

#include "city/citydata.h"

namespace pelorin::shell {
class SoundManager;
}

namespace pelorin::city {

// Something on the map that the pointer or the keyboard can reach.
struct MapItem {
  enum class Kind { None, District, Sector, Brontal };
  Kind kind = Kind::None;
  QString id;  // district id, sector id or robot id

  explicit operator bool() const { return kind != Kind::None; }
  bool operator==(const MapItem&) const = default;
};

struct SearchResult {
  MapItem item;  // a district or a sector
  QString primary;
  QString secondary;
  bool operator==(const SearchResult&) const = default;
};

// The rules of the city map: view, selection, hover, layers, search, the route preview and the
// Escape ladder. Starts from the remembered view and writes every change of district, structure,
// zoom, centre, layers or route target back to it at once (hover and search are not kept).
// Positions are site metres; the widget converts pointer pixels.
class CityMapModel : public QObject {
  Q_OBJECT
 public:
  enum Aspect { View = 0x1, Selection = 0x2, Layers = 0x4, Route = 0x8, Search = 0x10, Hover = 0x20 };
  Q_DECLARE_FLAGS(Aspects, Aspect)

  static constexpr int kMaxSearchResults = 7;
  static constexpr double kFocusSectorZoom = 12;
  static constexpr double kWheelFactor = 1.18;
  static constexpr int kWheelNotch = 120;

  CityMapModel(shell::SoundManager& sound, CityMapView& remembered, QObject* parent = nullptr);

  QString selectedDistrictId() const { return districtId_; }
  QString selectedStructureId() const { return structureId_; }
  QString hoveredId() const { return hoveredId_; }
  QString searchText() const { return search_; }
  double zoom() const { return zoom_; }
  QPointF center() const { return center_; }
  const MapLayers& layers() const { return layers_; }
  QString routeTargetId() const { return routeTargetId_; }

  const CitySector* selectedSector() const { return findSector(structureId_); }
  // The selected sector's district, else the selected district.
  const CityDistrict* shownDistrict() const;
  QList<const CitySector*> districtSectors() const;
  // The site robot when it is assigned to the selected sector.
  const SiteBrontalMarker* robotOnSelectedSector() const;
  // Why the operator cannot open the robot on the selected sector ("ACCESS EXPIRED", "NOT IN
  // YOUR ROSTER"), or "" when it can be opened (or there is no robot). Asked of the function the
  // screen gives (the root's roster and clock); without one, "".
  using AccessNote = std::function<QString(const QString& robotId)>;
  void setAccessNote(AccessNote note) { accessNote_ = std::move(note); }
  QString selectedRobotAccessNote() const;
  const CitySector* routeTarget() const { return findSector(routeTargetId_); }
  // Every sector with the buildings layer on; only the selected one (if any) with it off.
  QList<const CitySector*> drawnSectors() const;
  // The part of the site in view: 200/zoom by 400/zoom metres around the centre.
  QRectF visibleArea() const;
  const QList<SearchResult>& searchResults() const { return results_; }

  // Keyboard order of the map's items: districts, drawn sectors, then the robot marker.
  QList<MapItem> items() const;
  // The topmost item at a site point: robot marker, then sectors, then districts.
  MapItem itemAt(const QPointF& site) const;
  // "REGIO CAPITOLINA, OPERATIONAL", "SENATE HOUSE, OPERATIONAL", "BRT-1851, active".
  static QString accessibleName(const MapItem& item);

  // The route from the site robot out to x = 100, along it and across to the target's centre.
  QList<QPointF> routePoints() const;
  std::optional<double> routeLength() const;

  // Display texts.
  QString zoomText() const;     // "100%"
  QString readoutText() const;  // "CENTER 100E / 200N // ZOOM 1.00"
  QString liveText() const;     // what the live region announces
  // "BRONTAL ON SITE", "ASSIGNED BRONTAL", or empty when no robot is on the selected sector.
  QString robotPresenceText() const;
  // "BRT-1851 // APPROX. 197 M" while the selected sector is the route target, else empty.
  QString routeSummaryText() const;
  static QString coordinatesText(const CitySector& sector);  // "100.0E / 195.5N"
  static QString footprintText(const CitySector& sector);    // "2.0 × 1.0 M / 2.00 M²"
  static QString twoDigits(qsizetype count);                 // "03"

  // Operations.
  void setView(double zoom, std::optional<QPointF> center = std::nullopt);
  void fitPark();
  void focusDistrict(const QString& id);
  void focusSector(const QString& id);
  void selectDistrict(const QString& id, bool focus);
  void selectSector(const QString& id, bool focus);
  void toggleLayer(MapLayer layer);
  void zoomIn();
  void zoomOut();
  // A wheel turn: positive deltas zoom in; every 120 units (summed over small touchpad
  // deltas in one direction) is one step; a zero delta does nothing.
  void wheel(int angleDeltaY);
  // An arrow key: dx, dy of -1, 0 or 1 moves the centre 12/zoom metres that way.
  void pan(int dx, int dy);
  // A pointer drag: the centre follows the travel since beginDrag, in pixels of the given size.
  void beginDrag();
  void dragTo(const QPointF& travelPixels, double metresPerPixel);
  void setHovered(const QString& id);
  void setSearchText(const QString& text);
  void chooseResult(int index);
  // A click, Enter or Space on a map item.
  void activate(const MapItem& item);
  void closeSectorDetails();
  void closeDistrictDetails();
  // Starts or cancels the route preview to the selected sector.
  void toggleRoute();
  // Asks for the deck of the robot on the selected sector.
  void openControl();
  // Escape (auto-repeats are the caller's to drop).
  void escape();

 signals:
  void changed(pelorin::city::CityMapModel::Aspects aspects);
  void backRequested();
  void sectorBrontalRequested(const QString& id);

 private:
  class Batch;
  void mark(Aspects aspects) { pending_ |= aspects; }
  void finish();
  void setLayer(MapLayer layer, bool on);
  void setRouteTarget(const QString& id);
  void setSearch(const QString& text);

  shell::SoundManager& sound_;
  CityMapView& remembered_;

  QString districtId_;
  QString structureId_;
  QString hoveredId_;
  QString search_;
  double zoom_ = 1;
  QPointF center_{100, 200};
  MapLayers layers_;
  QString routeTargetId_;
  QList<SearchResult> results_;

  int wheelRemainder_ = 0;
  QPointF dragStartCenter_;
  bool dragging_ = false;

  int batchDepth_ = 0;
  Aspects pending_;
  AccessNote accessNote_;
};

}  // namespace pelorin::city

Q_DECLARE_OPERATORS_FOR_FLAGS(pelorin::city::CityMapModel::Aspects)
