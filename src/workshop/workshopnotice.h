#pragma once

#include <QWidget>

class QLabel;

namespace pelorin::shell {
class SoundManager;
}

namespace pelorin::workshop {

class TextKey;

// Shown instead of the workshop for a robot without a verified configuration. Only its return
// key leaves; Escape does nothing here.
class WorkshopNotice : public QWidget {
  Q_OBJECT
 public:
  WorkshopNotice(shell::SoundManager& sound, QWidget* parent = nullptr);
  void setRobot(const QString& id, const QString& name);

  QLabel* titleLabel() const { return title_; }
  TextKey* returnKey() const { return return_; }

 signals:
  void returnRequested();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QWidget* box_ = nullptr;
  QLabel* title_ = nullptr;
  TextKey* return_ = nullptr;
};

}  // namespace pelorin::workshop
