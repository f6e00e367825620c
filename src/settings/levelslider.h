#pragma once

#include <QSlider>

namespace pelorin::settings {

// A level from 0 to 100 in steps of 1, its track filled up to the value in the accent colour.
// released() follows the pointer's release, and the release of a level key (the arrows, Home,
// End) once the key is let go: a held key's automatic repeats do not count.
class LevelSlider : public QSlider {
  Q_OBJECT
 public:
  LevelSlider(const QString& accessibleName, const QColor& accent, QWidget* parent = nullptr);

  void setAccent(const QColor& accent);

 signals:
  void released();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  // Keeps the accessible description on the value, also when it was set with signals blocked.
  void sliderChange(SliderChange change) override;

 private:
  QColor accent_;
};

}  // namespace pelorin::settings
