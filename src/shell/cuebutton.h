#pragma once

#include <QPushButton>

namespace pelorin::shell {

class SoundManager;

// A button that plays the hover cue when the pointer enters, the unhover cue when it leaves
// and the click cue when pressed.
class CueButton : public QPushButton {
  Q_OBJECT
 public:
  CueButton(const QString& text, SoundManager& sound, QWidget* parent = nullptr);

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  SoundManager& sound_;
};

}  // namespace pelorin::shell
