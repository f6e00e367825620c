#pragma once

#include <QWidget>

class QFrame;
class QGridLayout;

namespace pelorin::deck {

class DeckModel;

// The list of the deck's keys over the whole deck, shown exactly while the model has it open and
// filled from the live bindings each time it opens. A press on the backdrop closes it.
class KeyListOverlay final : public QWidget {
 public:
  KeyListOverlay(DeckModel& model, QWidget* parent);

  void refresh();
  QFrame* box() const { return box_; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void fill();
  void place();

  DeckModel& model_;
  QFrame* box_ = nullptr;
  QGridLayout* rows_ = nullptr;
};

}  // namespace pelorin::deck
