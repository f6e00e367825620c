#pragma once

#include <QColor>
#include <QList>
#include <QWidget>

#include <limits>
#include <memory>

#include "deck/terminal/vostrelterminalmodel.h"

namespace pelorin::core {
class Clock;
class Timer;
}  // namespace pelorin::core

namespace pelorin::terminal {

class QrGridWidget;

// The comms terminal as drawn inside the scanner's bezel: heading, the view's rows, the payment's
// QR code and the soft-key bar. It draws the model and forwards keys; every text goes through
// QPainter::drawText, so nothing a peer sends is read as markup, and peer texts are made one
// line (controls, separators and direction overrides neutralised) before they are drawn.
class VostrelTerminalWidget final : public QWidget {
  Q_OBJECT
 public:
  struct Row {
    QString text;
    QString right;        // a row label or a signal gauge
    bool cursor = false;  // the focused row
    QColor colour;
  };

  VostrelTerminalWidget(VostrelTerminalModel& model, core::Clock& clock, QWidget* parent = nullptr);
  ~VostrelTerminalWidget() override;

  // What the body shows for the current view, top to bottom (the QR code sits after the payment
  // rows, before the last one): `count` rows from `first`. Only the rows asked for are built, so
  // a paint of a menu with thousands of rows costs what its visible rows cost.
  QList<Row> rows(int first = 0, int count = std::numeric_limits<int>::max()) const;
  int rowCount() const;
  QrGridWidget* qrGrid() const { return qr_; }
  const VostrelTerminalModel& model() const { return model_; }

  static TerminalKey keyOf(int qtKey);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool focusNextPrevChild(bool next) override;

 private:
  void sync();
  int cursorRow() const;

  VostrelTerminalModel& model_;
  QrGridWidget* qr_;
  std::unique_ptr<core::Timer> shuttle_;
  int shuttlePhase_ = 0;
};

}  // namespace pelorin::terminal
