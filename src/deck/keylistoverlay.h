#pragma once

#include <QPointer>
#include <QWidget>

class QFrame;
class QGridLayout;

namespace pelorin::deck {

class DeckModel;
class KeyTable;

// The list of the deck's keys over the whole deck, shown exactly while the model has it open and
// filled from the live bindings each time it opens. A press on the backdrop closes it. An
// assistive tool reads it as a modal dialog whose table is a group of lines, one per key ("W / ↑:
// FORWARD, motion.forward"); the table holds the focus while it is open, and the focus goes back
// where it was when it closes.
class KeyListOverlay final : public QWidget {
 public:
  KeyListOverlay(DeckModel& model, QWidget* parent);

  void refresh();
  QFrame* box() const { return box_; }
  QWidget* table() const;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void fill();
  void place();

  DeckModel& model_;
  QFrame* box_ = nullptr;
  KeyTable* table_ = nullptr;
  QGridLayout* rows_ = nullptr;
  QPointer<QWidget> focusBefore_;
};

}  // namespace pelorin::deck
