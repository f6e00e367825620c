#include "city/sitegeometry.h"

#include "city/citydata.h"
#include "city/pathtext.h"

namespace pelorin::city {

namespace {

SiteGeometry::Shape shapeOf(const QString& text) {
  // The tables are compiled in and checked by the data tests; an unreadable outline is drawn
  // as nothing rather than as a guess.
  const QPainterPath path = parsePathText(text).value_or(QPainterPath());
  return {path, path.boundingRect()};
}

}  // namespace

const SiteGeometry& siteGeometry() {
  static const SiteGeometry geometry = [] {
    SiteGeometry g;
    for (const CityDistrict& d : cityDistricts()) g.districts << shapeOf(d.path);
    for (const CityRoad& r : cityRoads()) g.roads << shapeOf(r.path);
    for (const CitySector& s : citySectors()) g.sectors << shapeOf(structureOutlinePath(s.rect));
    return g;
  }();
  return geometry;
}

}  // namespace pelorin::city
