#pragma once

#include <QColor>
#include <QWidget>

namespace pelorin::shell {

// Small line icons drawn in the theme's colours.
class LineIcon : public QWidget {
  Q_OBJECT
 public:
  enum class Kind { User, Clock, Calendar, Sun, Thermometer, Droplets, Wind };
  LineIcon(Kind kind, int size, QColor colour, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  Kind kind_;
  QColor colour_;
};

}  // namespace pelorin::shell
