#pragma once

#include <QLabel>

namespace pelorin::shell {

// Lettering in a green-to-cyan gradient (the brand name).
class GradientLabel : public QLabel {
  Q_OBJECT
 public:
  using QLabel::QLabel;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace pelorin::shell
