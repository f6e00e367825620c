#pragma once

#include <QCursor>
#include <QPushButton>

class QLabel;

namespace pelorin::shell {
class SoundManager;
}

namespace pelorin::city {

// A button of the map screen: the hover cue when the pointer enters, the unhover cue when it
// leaves. The click cue is the map operation's own (selecting, toggling a layer, fitting the
// park), so the button does not add a second one. `role` picks the style sheet rule.
class CityButton : public QPushButton {
  Q_OBJECT
 public:
  CityButton(const QString& text, const char* role, shell::SoundManager& sound, QWidget* parent = nullptr);

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  // Enter and Return press the focused button too (shell::pressOnEnter).
  void keyPressEvent(QKeyEvent* event) override;

 private:
  shell::SoundManager& sound_;
};

// A plain-text label styled by the style sheet's city rule for `role`.
QLabel* cityLabel(const QString& text, const char* role, QWidget* parent, bool wrap = false);

// Sets a style sheet property and re-applies the sheet so the change shows.
void setStyleProperty(QWidget* widget, const char* name, const QVariant& value);

}  // namespace pelorin::city
