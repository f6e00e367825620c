#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <optional>

// The recorded Ostelmar technopark: a 200 x 400 m site of eight districts, seven roads and 22
// structures with one robot marker. Everything here is static data compiled into the program.
// Coordinates are site metres: x grows eastwards from 0 to 200, y southwards from 0 to 400.
namespace pelorin::city {

inline constexpr double kSiteWidth = 200;
inline constexpr double kSiteHeight = 400;
inline constexpr double kMinZoom = 1;
inline constexpr double kMaxZoom = 14;

enum class SiteStatus { Operational, Limited, Maintenance, Restricted };
enum class RoadKind { Primary, Secondary, Ring };
enum class StructureShape { Court, Block, Arena, Greenhouse, Gate };
enum class Access { Public, Staff, Restricted, Residents };

// "OPERATIONAL", "LIMITED PROGRAMME", "MAINTENANCE", "RESTRICTED".
QString statusLabel(SiteStatus status);
// The value as the tables write it: "operational", "limited", "maintenance", "restricted".
QString statusName(SiteStatus status);
// "public", "staff", "restricted", "residents".
QString accessName(Access access);

// The background position of a picture, as horizontal and vertical percentages.
struct ImagePosition {
  int x = 50;
  int y = 50;
};

struct CityDistrict {
  QString id;
  QString code;
  QString name;  // always begins "REGIO "
  QString role;
  QString description;
  QString path;   // outline, as path text
  QPointF label;  // anchor of the caption on the map
  QPointF focus;  // centre used when the district is focused
  double focusZoom = 1;
  SiteStatus status = SiteStatus::Operational;
  QString areaLabel;
  ImagePosition imagePosition;

  // The name without its "REGIO " prefix.
  QString shortName() const;
};

struct RoadLabel {
  QPointF at;
  double rotate = 0;  // degrees about `at`
};

struct CityRoad {
  QString id;
  QString name;
  RoadKind kind = RoadKind::Primary;
  std::optional<RoadLabel> label;
  QString path;
};

struct Telemetry {
  QString power;
  QString climate;
  QString network;
  QString recordedAt;
};

// What a structure and its sector share.
struct StructureInfo {
  QString id;
  QString code;
  QString districtId;
  QString name;
  QString category;
  QString description;
  StructureShape shape = StructureShape::Block;
  SiteStatus status = SiteStatus::Operational;
  Access access = Access::Public;
  QString address;
  QStringList functions;
  ImagePosition imagePosition;
  QStringList robotIds;
  Telemetry telemetry;
};

// A structure as recorded: its real footprint (north-west corner and size).
struct CityStructure : StructureInfo {
  QRectF footprint;
};

// What the map draws and selects for a structure: a marker-sized rectangle around the same
// centre, its area, and the recorded time with its month name fixed.
struct CitySector : StructureInfo {
  QRectF rect;
  double areaM2 = 0;
};

// The one robot on the site plan; its position is fixed.
struct SiteBrontalMarker {
  QString id;
  QString label;
  QPointF position;
  double heading = 0;  // degrees, clockwise from north
  QString status;
  QString buildingId;
};

enum class MapLayer { Roads, Buildings, Brontal };

struct MapLayers {
  bool roads = true;
  bool buildings = true;
  bool brontal = true;

  bool on(MapLayer layer) const;
  void set(MapLayer layer, bool value);
  bool operator==(const MapLayers&) const = default;
};

// The view a newly opened map starts from. One value lives for the run of the program (never
// stored): the map writes every change of its view into it.
struct CityMapView {
  QString districtId = QStringLiteral("capitolina");  // empty: none
  QString buildingId = QStringLiteral("senate-house");
  double zoom = 1;
  QPointF center{100, 200};
  MapLayers layers;
  QString routeTargetId;

  bool operator==(const CityMapView&) const = default;
};

// The tables, in their recorded order.
const QList<CityDistrict>& cityDistricts();
const QList<CityRoad>& cityRoads();
const QList<CityStructure>& cityStructures();
// One sector per structure, in the same order.
const QList<CitySector>& citySectors();
const SiteBrontalMarker& siteBrontal();
// Structures whose sectors are drawn larger.
bool isSpecialSector(const QString& id);

// Lookups: nothing for an empty or unknown id. The pointers stay valid for the whole run.
const CityDistrict* findDistrict(const QString& id);
const CitySector* findSector(const QString& id);
QList<const CitySector*> sectorsOfDistrict(const QString& districtId);

// The smaller of hi and the larger of lo and v.
double clampValue(double v, double lo, double hi);
// The first "JULIUS" replaced by "IULIUS"; later ones stay.
QString fixMonthName(const QString& text);
// How far one zoom-in or zoom-out moves from `zoom`.
double zoomStep(double zoom);
// The rectangle with its corners cut at 45 degrees, as path text ("M99.22 195 H100.78 ...").
QString structureOutlinePath(const QRectF& rect);
QPointF rectCentre(const QRectF& rect);
// The sector drawn for a structure.
CitySector deriveSector(const CityStructure& structure);

}  // namespace pelorin::city
