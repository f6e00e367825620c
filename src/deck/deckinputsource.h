#pragma once

#include <QObject>
#include <QString>

namespace pelorin::deck {

// Another source of drive input beside the keyboard and the pointer (a gamepad, say). It reports
// presses and releases of its controls by name; the deck applies the keyboard's rules: a press
// acts only while the controls take input, a release is always processed and releases exactly what
// that control's press holds, and lost() lets go of everything the source holds. A control that is
// reported pressed again before its release (a repeat) starts nothing: a control already down when
// the deck or its link came up must be released and pressed again.
class DeckInputSource : public QObject {
  Q_OBJECT
 public:
  enum class Action { Up, Down, Left, Right, Brake };

  // `name` tells the sources apart ("gamepad0"); it is part of every hold's source name.
  explicit DeckInputSource(QString name, QObject* parent = nullptr) : QObject(parent), name_(std::move(name)) {}
  QString name() const { return name_; }

  // The deck stopped taking input (the window lost the focus, an overlay opened, the link or the
  // robot changed, standby): what the source held has been let go, and it must not press anything
  // again until its controls have come to rest.
  virtual void inputClosed() {}
  // The deck began taking input (the link came up, an overlay closed, the focus came back): what
  // the source holds at this moment was pressed before and must come to rest first.
  virtual void inputOpened() {}

 signals:
  void pressed(pelorin::deck::DeckInputSource::Action action, const QString& control);
  // A control that stands for one of the deck's keys (a light, a preset, a shortcut): the key's
  // rules apply, and released(control) is its key up.
  void keyPressed(const QString& key, const QString& control);
  // The power (20..100) the control asks for what it holds, reported before its press and when it
  // changes; 0: the power sliders' (the default).
  void powerChanged(const QString& control, int power);
  void released(const QString& control);
  // Unplugged or otherwise gone: nothing it holds may stay held.
  void lost();

 private:
  QString name_;
};

}  // namespace pelorin::deck
