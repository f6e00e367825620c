#pragma once

#include <QWidget>

namespace pelorin::shell {

// The daylight track of the status panel: a line filled to a share of its width, with a
// diamond marker at the end of the fill.
class SolarTrack : public QWidget {
  Q_OBJECT
 public:
  SolarTrack(int percent, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int percent_;
};

}  // namespace pelorin::shell
