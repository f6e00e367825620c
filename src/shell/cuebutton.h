#pragma once

#include <QPushButton>

namespace pelorin::shell {

class SoundManager;

// A button that plays the hover cue when the pointer enters, the unhover cue when it leaves
// and the click cue when pressed. Buttons whose action chooses its own cue (the click, or the
// warning for a refusal) are made with PressCue::None.
class CueButton : public QPushButton {
  Q_OBJECT
 public:
  enum class PressCue { Click, None };
  CueButton(const QString& text, SoundManager& sound, QWidget* parent = nullptr, PressCue cue = PressCue::Click);

 protected:
  SoundManager& sound() const { return sound_; }

  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  // Enter and Return press the focused button too (pressOnEnter).
  void keyPressEvent(QKeyEvent* event) override;

 private:
  SoundManager& sound_;
};

}  // namespace pelorin::shell
