#pragma once

#include <QWidget>

#include "workshop/pictograms.h"

namespace pelorin::workshop {

// A sign on its own, as decoration; hidden from assistive technology by carrying no name.
class GlyphLabel : public QWidget {
  Q_OBJECT
 public:
  GlyphLabel(Glyph glyph, int size, const QColor& colour, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Glyph glyph_;
  QColor colour_;
};

}  // namespace pelorin::workshop
