#pragma once

#include <QList>
#include <QPainterPath>
#include <QRectF>

namespace pelorin::city {

// The outlines of the site tables read once into painter paths, index for index with
// cityDistricts(), cityRoads() and citySectors(). Built on first use and never changed.
struct SiteGeometry {
  struct Shape {
    QPainterPath path;
    QRectF bounds;
  };
  QList<Shape> districts;
  QList<Shape> roads;
  QList<Shape> sectors;  // structureOutlinePath of each sector
};

const SiteGeometry& siteGeometry();

}  // namespace pelorin::city
