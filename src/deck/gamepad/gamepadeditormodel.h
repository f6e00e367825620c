#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

#include "deck/gamepad/gamepadmapping.h"

namespace pelorin::deck::gamepad {

class GamepadStore;

// The GAMEPAD tab's rules: which profile is shown, edits of its mapping (stored in that profile at
// once), and APPLY, the only step that changes the mapping that drives. Choosing another profile
// never changes the live mapping. A control can also be picked on the pad itself: after learn(),
// the next button pressed on the pad becomes the brake, the dead-man button or a key's button.
class GamepadEditorModel final : public QObject {
  Q_OBJECT
 public:
  enum class Learn { None, Brake, DeadMan, Key };

  // `store` outlives the model.
  explicit GamepadEditorModel(GamepadStore& store, QObject* parent = nullptr);

  QStringList profileNames() const;
  QString selected() const { return selected_; }
  void select(const QString& name);
  const GamepadMapping& mapping() const;
  // The shown profile is the applied one and nothing was edited since it was applied.
  bool isLive() const;
  QString appliedName() const;

  void edit(const std::function<void(GamepadMapping&)>& change);
  // A copy of the shown profile under a new name ("PROFILE 2" ...), shown at once.
  bool canAddProfile() const;
  void addProfile();
  bool canRemoveProfile() const;
  void removeProfile();
  // APPLY: the shown profile drives from now on.
  void apply();

  void learn(Learn target, const QString& deckKey = {});
  Learn learning() const { return learn_; }
  // The driving pad's reading (learning takes the first newly pressed button).
  void padState(const PadState& state);

 signals:
  void changed();

 private:
  GamepadStore& store_;
  QString selected_;
  Learn learn_ = Learn::None;
  QString learnKey_;
  PadState last_;
};

}  // namespace pelorin::deck::gamepad
