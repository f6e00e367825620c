#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include "profiles/activehardwareprofiles.h"
#include "profiles/controlprofilebindings.h"
#include "profiles/decklayout.h"

namespace pelorin::profiles {

// One entry of a selector: the value reported when it is chosen ("" for the empty choice) and its
// text. Texts from the robot (profile labels, stored ids) come as they are; the widget shows them
// as plain one-line text.
struct SelectorEntry {
  QString value;
  QString text;
  bool operator==(const SelectorEntry&) const = default;
};

// The rules of the deck setup editor. It holds no stored state: it shows the deck's layout,
// bindings and profile list, and reports every edit at once, the layout always as a whole new
// DeckLayout (the deck adopts and writes it), a binding as one control and profile id ("" removes
// the binding). Validation lies in the choices offered; an edit naming anything not offered is
// ignored.
//
// Shortcut rows are addressed by their position in the layout, not by their id: stored rows may
// share an id, and one edit must reach one row.
//
// The deck stops all motion before it opens the editor, and a rebinding while a drive key is
// held leaves the deck's release to switch off the profile that was started (hub::HubLink keeps
// it), not the newly bound one.
class SetupEditorModel final : public QObject {
  Q_OBJECT
 public:
  // Gamepad: only when the deck adds that page (SetupEditorDialog::addGamepadPage).
  enum class Tab { Widgets, Keyboard, Profiles, Gamepad };

  SetupEditorModel(QString robotName, DeckLayout layout, ControlProfileBindings bindings,
                   ActiveHardwareProfiles profiles, QObject* parent = nullptr);

  // The deck's state after it adopted a change (or a newer profile list arrived).
  void setLayout(const DeckLayout& layout);
  void setBindings(const ControlProfileBindings& bindings);
  void setProfiles(const ActiveHardwareProfiles& profiles);

  const QString& robotName() const { return robotName_; }
  const DeckLayout& layout() const { return layout_; }
  const ControlProfileBindings& bindings() const { return bindings_; }
  Tab tab() const { return tab_; }
  void setTab(Tab tab);

  // Derived lists.
  QStringList freeKeys() const;
  QList<HardwareProfile> shortcutProfiles() const;
  QList<HardwareProfile> servoPositionProfiles() const;
  QList<HardwareProfile> servoAngleProfiles() const;
  bool canAddShortcut() const { return !freeKeys().isEmpty(); }

  // Widgets tab: the controls of the installed servo kind ("servo.angle" for the slider, the two
  // positions for the rocker and any other kind) and their selectors.
  QStringList servoControls() const;
  QList<SelectorEntry> servoSelector(const QString& controlId) const;

  // Keyboard tab, for the row at `row`.
  QList<SelectorEntry> keySelector(int row) const;
  static QList<SelectorEntry> behaviorSelector();
  QList<SelectorEntry> profileSelector(int row) const;
  QList<SelectorEntry> offProfileSelector(int row) const;
  // A toggle row without both profiles.
  bool needsBothProfiles(int row) const;

  // Profiles tab: "Unassigned" and every active profile (hold servo profiles only for
  // "servo.angle"). No unavailable entry: an unlisted binding shows as "" (Unassigned).
  QList<SelectorEntry> bindingSelector(const QString& controlId) const;
  QString shownBinding(const QString& controlId) const;
  // The controls the deck bound automatically to their conventional profile (not stored; marked
  // "AUTOMATIC"), and whether "BIND MATCHING PROFILES" would store anything.
  void setConventional(const QStringList& automatic, bool canBindMatching);
  bool isAutomatic(const QString& controlId) const { return automatic_.contains(controlId); }
  bool canBindMatching() const { return canBindMatching_; }
  // "BIND MATCHING PROFILES": asks the deck to store every matching profile (when there is one).
  void bindMatchingProfiles();

  // Edits.
  void installServoKind(DeckWidgetKind kind);
  void addShortcut();
  void setShortcutKey(int row, const QString& key);
  void setShortcutBehavior(int row, ShortcutBehavior behavior);
  void setShortcutProfile(int row, const QString& profileId);
  void setShortcutOffProfile(int row, const QString& profileId);
  // Stored as typed (not trimmed), cut to 48 UTF-16 code units without splitting a pair.
  void setShortcutLabel(int row, const QString& label);
  void removeShortcut(int row);
  // From a servo selector or the profiles tab. Choosing the empty entry always removes the
  // binding, even when the selector already showed it (an unlisted binding shows as Unassigned).
  void chooseBinding(const QString& controlId, const QString& profileId);

  static QString unavailableText(const QString& id) { return id + QStringLiteral(" (unavailable)"); }

 signals:
  void changed();
  void layoutChanged(const pelorin::profiles::DeckLayout& layout);
  void bindingChanged(const QString& controlId, const QString& profileId);
  void bindMatchingRequested();

 private:
  bool validRow(int row) const { return row >= 0 && row < layout_.shortcuts.size(); }
  QList<SelectorEntry> profileEntries(const QString& empty, const QString& current,
                                      const QList<HardwareProfile>& listed) const;
  static bool offers(const QList<SelectorEntry>& entries, const QString& value);
  void commit(DeckLayout layout);

  QString robotName_;
  DeckLayout layout_;
  ControlProfileBindings bindings_;
  ActiveHardwareProfiles profiles_;
  Tab tab_ = Tab::Widgets;
  QStringList automatic_;
  bool canBindMatching_ = false;
};

}  // namespace pelorin::profiles
