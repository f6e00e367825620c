#pragma once

#include <QWidget>

namespace pelorin::workshop {

// A modal view over the screen: a dark backdrop over everything and a panel in the middle.
// It covers its parent, keeps the keyboard focus among its own keys (Tab and Backtab cycle),
// and reports presses on the backdrop. Assistive technology sees a dialog named `title`.
class ModalLayer : public QWidget {
  Q_OBJECT
 public:
  ModalLayer(const QString& title, QWidget* parent);

  QWidget* panel() const { return panel_; }
  QRect panelRect() const;

 signals:
  void backdropPressed();

 protected:
  // The panel's size for the space available (the parent's size less a margin).
  virtual QSize panelSize(QSize available) const = 0;
  // Lays the panel out again, e.g. after its content changed its size needs.
  void relayout();

  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool focusNextPrevChild(bool next) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* panel_ = nullptr;
};

}  // namespace pelorin::workshop
