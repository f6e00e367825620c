#pragma once

#include <QAbstractButton>
#include <QAccessible>

namespace pelorin::shell {
class SoundManager;
}

namespace pelorin::workshop {

// The base of the workshop's keys: the hover and unhover cues, Enter and Space to press, the
// focus mark, and what assistive technology is told. The press sound is the model's business.
//
// A key the screen calls disabled but which must still sound the warning when pressed stays an
// enabled widget (a disabled one gets no presses) and is reported disabled: setSoftDisabled().
class WorkshopKey : public QAbstractButton {
  Q_OBJECT
 public:
  explicit WorkshopKey(shell::SoundManager& sound, QWidget* parent = nullptr);

  void setSoftDisabled(bool on);
  bool softDisabled() const { return softDisabled_; }
  // Checked state for assistive technology (a selected card, the active category).
  void setMarked(bool on);
  bool marked() const { return marked_; }
  void setAccessibleRole(QAccessible::Role role) { role_ = role; }
  QAccessible::Role accessibleRole() const { return role_; }
  // The hover cues can be switched off for keys inside a key that already plays them.
  void setHoverCues(bool on) { hoverCues_ = on; }
  // Whether the last press came from the pointer (else the keyboard or assistive technology).
  bool pressedByPointer() const { return byPointer_; }
  // Shown when the key has the focus from anything but a pointer press.
  bool showsFocusRing() const { return hasFocus() && focusReason_ != Qt::MouseFocusReason; }
  bool hovered() const { return hovered_; }

 signals:
  // Emitted with clicked(); `byPointer` as pressedByPointer().
  void activated(bool byPointer);

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

  shell::SoundManager& sound_;

 private:
  bool softDisabled_ = false;
  bool marked_ = false;
  bool hoverCues_ = true;
  bool byPointer_ = false;
  bool hovered_ = false;
  Qt::FocusReason focusReason_ = Qt::OtherFocusReason;
  QAccessible::Role role_ = QAccessible::Button;
};

}  // namespace pelorin::workshop
