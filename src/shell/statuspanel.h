#pragma once

#include <QWidget>

class QLabel;

namespace pelorin::shell {

// The park status panel of the main menu: the live clock and date in the console's calendar,
// the sun vector, the environmental channels and the daylight track.
class StatusPanel : public QWidget {
  Q_OBJECT
 public:
  explicit StatusPanel(QWidget* parent = nullptr);

  QLabel* clockLabel() const { return clock_; }
  QLabel* dateLabel() const { return date_; }
  void setTime(const QString& clock, const QString& isoInstant, const QString& date);
  // Shorter windows get a smaller clock; narrower ones a narrower panel.
  void setDensity(int density, bool shortWindow);

 private:
  QLabel* clock_ = nullptr;
  QLabel* date_ = nullptr;
};

}  // namespace pelorin::shell
