#pragma once

#include <QObject>

#include <functional>

namespace pelorin::deck {

class DeckInputSource;
class DriveControls;

// Routes the deck's further input sources (a gamepad) to its drive controls under the keyboard's
// rules, and keeps what each source holds: the brakes it engaged (it releases no other) and its
// controls that are down, whatever the deck did with them, so that a press reported again for a
// control that never came up (a driver's repeat) starts nothing and a lost source lets go of all
// it held.
class DeckInputRouter final : public QObject {
  Q_OBJECT
 public:
  // `takes`: whether the deck takes a source's presses at all now (not shut down, no overlay,
  // no terminal); the controls' own gate applies beside it.
  DeckInputRouter(DriveControls& controls, std::function<bool()> takes, QObject* parent = nullptr);

  // The source outlives nothing: it is disconnected when destroyed.
  void add(DeckInputSource* source);

 private:
  DriveControls& controls_;
  std::function<bool()> takes_;
};

}  // namespace pelorin::deck
