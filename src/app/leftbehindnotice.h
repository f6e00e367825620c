#pragma once

#include <QLabel>

namespace pelorin::app {

// A notice along the top of the console, over every screen, while a robot that was left behind
// (its deck closed while the hub was out of reach) may still be moving and a courier keeps
// reconnecting to deliver its stops (hub::StopCourier).
class LeftBehindNotice final : public QLabel {
  Q_OBJECT
 public:
  // `over` is the widget it lies over (the root widget); it follows its size.
  explicit LeftBehindNotice(QWidget& over);

  static QString text();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void sync(int pending);
  void place();
};

}  // namespace pelorin::app
