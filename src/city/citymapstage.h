#pragma once

#include <QWidget>

#include <optional>

class QPainter;

#include "city/citymapmodel.h"
#include "city/maptilecache.h"
#include "city/sitepainter.h"

namespace pelorin::city {

// The painted site plan. Shows the model's view fitted into the widget with the captions
// around it, and turns pointer, wheel and keys into model operations: arrows pan, + and -
// zoom, Home fits the park, a drag pans, a click (a release within the platform's drag
// distance) selects what is under the pointer. Tab walks the painted items (districts,
// drawn structures, the robot) and Enter or Space activates the focused one; each item has an
// accessible name. Static layers are cached in tiles per zoom and size.
class CityMapStage : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMarginY = 25;  // the drawing is the widget's height less 50 pixels
  static constexpr int kMarginX = 24;

  explicit CityMapStage(CityMapModel& model, QWidget* parent = nullptr);

  CityMapModel& model() const { return model_; }
  // Where the visible area is drawn; empty when the widget has no room.
  QRectF drawingRect() const;
  MapProjection projection() const;
  QPointF toSite(const QPointF& pixel) const { return projection().toSite(pixel); }
  QPointF toPixels(const QPointF& site) const { return projection().toDevice(site); }

  // The item under a widget pixel; nothing outside the drawing or on a zero-size widget.
  MapItem itemAt(const QPointF& pixel) const;
  // Roughly where an item is drawn, in widget pixels (for assistive tools).
  QRect itemRect(const MapItem& item) const;
  MapItem focusedItem() const { return focused_; }
  void setFocusedItem(const MapItem& item);
  void activateItem(const MapItem& item);
  // The district drawn as hovered: under the pointer, else keyboard-focused.
  QString hoveredDistrictId() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  bool focusNextPrevChild(bool next) override;

 private:
  void onModelChanged(CityMapModel::Aspects aspects);
  // Hover follows the pointer, else the keyboard focus.
  void refreshHover();
  void paintChrome(QPainter& p, const QRegion& region);
  QRect readoutRect() const;
  void repaintMap();
  StaticStyle staticStyle() const;
  void restyleTiles(const StaticStyle& next, const MapProjection& m);
  void announceFocus();

  CityMapModel& model_;
  MapTileCache tiles_;
  StaticStyle tileStyle_;
  MapItem pointerItem_;  // under the pointer
  std::optional<QPointF> pointer_;
  MapItem focused_;  // keyboard focus among the painted items

  bool pressed_ = false;
  bool dragging_ = false;
  QPointF pressPos_;
  MapItem pressItem_;
};

}  // namespace pelorin::city
