#pragma once

#include <QLabel>

namespace pelorin::app {

// A strip along the top of the console, above every screen, while a robot that was left behind
// (its deck closed while the hub was out of reach) may still be moving and a courier keeps
// reconnecting to deliver its stops (hub::StopCourier). It takes its own row, so the screen below
// moves down rather than being covered; it is hidden otherwise.
class LeftBehindNotice final : public QLabel {
  Q_OBJECT
 public:
  explicit LeftBehindNotice(QWidget* parent = nullptr);

  static QString text();
};

}  // namespace pelorin::app
