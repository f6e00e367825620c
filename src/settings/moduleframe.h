#pragma once

#include <QFrame>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace pelorin::settings {

// One module of the screen: a panel with its heading ("MODULE 02" over "CONNECTION", a tag at
// the right) and a body for the module's content. Accessible by its heading.
class ModuleFrame : public QFrame {
  Q_OBJECT
 public:
  ModuleFrame(const QString& kicker, const QString& title, QWidget* parent = nullptr);

  QVBoxLayout* body() const { return body_; }
  // The heading row, for what stands beside the title (a tag, a symbol).
  QHBoxLayout* heading() const { return heading_; }
  QLabel* titleLabel() const { return title_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QHBoxLayout* heading_ = nullptr;
  QVBoxLayout* body_ = nullptr;
  QLabel* title_ = nullptr;
};

}  // namespace pelorin::settings
