/*
 * Edits the store's pad profiles on behalf of a view. The model keeps only the name of the shown
 * profile, a pending learn request and the last pad reading; the profiles stay in the store. An
 * edit therefore copies the list, changes the copy and hands it back with setProfiles(), and a
 * learned button takes the same path through edit().
 */
#include "deck/gamepad/gamepadeditormodel.h"

#include "deck/gamepad/gamepadstore.h"

namespace pelorin::deck::gamepad {

GamepadEditorModel::GamepadEditorModel(GamepadStore& store, QObject* parent)
    : QObject(parent), store_(store), selected_(store.profiles().applied) {
  connect(&store_, &GamepadStore::profilesChanged, this, &GamepadEditorModel::changed);
}

QStringList GamepadEditorModel::profileNames() const {
  QStringList out;
  for (const auto& p : store_.profiles().profiles) out << p.name;
  return out;
}

void GamepadEditorModel::select(const QString& name) {
  if (name == selected_ || store_.profiles().indexOf(name) < 0) return;
  selected_ = name;
  // A pending learn request was meant for the profile shown before, so it must not land in this
  // one.
  learn_ = Learn::None;
  emit changed();
}

// Falls back to the first profile when the selected name is not in the store.
const GamepadMapping& GamepadEditorModel::mapping() const {
  const auto& p = store_.profiles();
  const int i = p.indexOf(selected_);
  return p.profiles[i < 0 ? 0 : i].mapping;
}

QString GamepadEditorModel::appliedName() const {
  return store_.profiles().applied;
}

bool GamepadEditorModel::isLive() const {
  // The names can match while the mappings differ: an edit changes the stored profile, but the
  // live mapping follows only on apply().
  return selected_ == store_.profiles().applied && mapping() == store_.live();
}

void GamepadEditorModel::edit(const std::function<void(GamepadMapping&)>& change) {
  auto profiles = store_.profiles().profiles;
  const int i = store_.profiles().indexOf(selected_);
  if (i < 0) return;
  change(profiles[i].mapping);
  store_.setProfiles(profiles);
  emit changed();
}

bool GamepadEditorModel::canAddProfile() const {
  return store_.profiles().profiles.size() < GamepadProfiles::kMaxProfiles;
}

void GamepadEditorModel::addProfile() {
  if (!canAddProfile()) return;
  auto profiles = store_.profiles().profiles;
  QString name;
  // Counts up from 2 to the first free name: with PROFILE 2 taken and PROFILE 3 free, the copy
  // becomes PROFILE 3.
  for (int n = 2; name.isEmpty() || store_.profiles().indexOf(name) >= 0; ++n)
    name = QStringLiteral("PROFILE %1").arg(n);
  profiles.append({name, mapping()});
  store_.setProfiles(profiles);
  selected_ = name;
  emit changed();
}

bool GamepadEditorModel::canRemoveProfile() const {
  return store_.profiles().profiles.size() > 1;
}

void GamepadEditorModel::removeProfile() {
  if (!canRemoveProfile()) return;
  auto profiles = store_.profiles().profiles;
  profiles.removeAt(store_.profiles().indexOf(selected_));
  store_.setProfiles(profiles);
  // The selection must move, since its old name has just left the list.
  selected_ = store_.profiles().profiles.first().name;
  emit changed();
}

void GamepadEditorModel::apply() {
  store_.apply(selected_);
  emit changed();
}

void GamepadEditorModel::learn(Learn target, const QString& deckKey) {
  learn_ = target;
  learnKey_ = deckKey;
  emit changed();
}

void GamepadEditorModel::padState(const PadState& state) {
  // The reading is remembered even when nothing is being learned, so a button already held when
  // learn() is called does not count as newly pressed.
  const PadState before = std::exchange(last_, state);
  if (learn_ == Learn::None) return;
  for (int b = 0; b < kButtonCount; ++b) {
    if (!state.buttons[static_cast<size_t>(b)] || before.buttons[static_cast<size_t>(b)]) continue;
    const QString name = buttonNames().at(b);
    // Learning ends before the edit, so slots called by it already see Learn::None.
    const Learn target = std::exchange(learn_, Learn::None);
    edit([&](GamepadMapping& m) {
      // A button has one job: taking it for one drops it from the others.
      m.buttonKeys.remove(name);
      if (m.brakeButton == name) m.brakeButton.clear();
      if (m.deadManButton == name) m.deadManButton.clear();
      if (target == Learn::Brake) m.brakeButton = name;
      if (target == Learn::DeadMan) m.deadManButton = name;
      if (target == Learn::Key) {
        // A learned deck key moves to the new button: if "a" stood for H and "b" is pressed for H,
        // the entry of "a" goes.
        for (auto it = m.buttonKeys.begin(); it != m.buttonKeys.end();)
          it = it.value() == learnKey_ ? m.buttonKeys.erase(it) : std::next(it);
        m.buttonKeys.insert(name, learnKey_);
      }
    });
    return;
  }
}

}  // namespace pelorin::deck::gamepad
