#pragma once

#include <QList>
#include <QWidget>

class QLabel;
class QPushButton;

namespace pelorin::deck {

class DeckModel;

// The speaker sound dialog: a modal layer over the whole deck (its backdrop closes it) with the
// sound library, STOP SOUND and the operator's own microphone. It draws DeckModel's dialog state:
// shown exactly while the model has it open, so it goes away when media drops or the controls
// are disabled. Opening it stops all motion and releases the brake (the model does that); Escape
// reaches the model through the deck's key filter. Tab and Shift+Tab stay among its enabled
// buttons; on closing the focus returns to `returnFocus`.
class SpeakerDialog final : public QWidget {
  Q_OBJECT
 public:
  SpeakerDialog(DeckModel& model, QWidget* returnFocus, QWidget* parent);

  QPushButton* closeButton() const { return close_; }
  const QList<QPushButton*>& soundButtons() const { return sounds_; }
  QPushButton* stopButton() const { return stop_; }

  void refresh();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  bool focusNextPrevChild(bool next) override;

 private:
  QList<QPushButton*> focusable() const;

  DeckModel& model_;
  QWidget* returnFocus_;
  QWidget* box_ = nullptr;
  QPushButton* close_ = nullptr;
  QLabel* count_ = nullptr;
  QLabel* zeroNote_ = nullptr;
  QList<QPushButton*> sounds_;
  QPushButton* stop_ = nullptr;
  QLabel* microphone_ = nullptr;
};

}  // namespace pelorin::deck
