#pragma once

#include <QWidget>

#include "profiles/deckwidget.h"

namespace pelorin::profiles {

// A small static picture of the servo slot's control, hidden from assistive technology: the
// two-position rocker (paddles "01" and "02" about a pivot) or the angle slider ("090°", a track
// and "0 / 180"), under the caption "SERVO". Any kind but the slider draws the rocker.
class ServoPreview final : public QWidget {
  Q_OBJECT
 public:
  enum class Size { Normal, Compact };
  ServoPreview(DeckWidgetKind kind, Size size, QWidget* parent = nullptr);

  void setKind(DeckWidgetKind kind);
  DeckWidgetKind kind() const { return kind_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  DeckWidgetKind kind_;
  Size size_;
};

}  // namespace pelorin::profiles
