/*
 * Builds the rows of the key list from a fixed table, the layout's shortcuts and a few console
 * keys, in that order. For the first two groups boundRow() checks the profile against those the
 * robot publishes now, so the result is a momentary picture and has to be built again after a
 * binding changes. Console keys have an empty profile but count as bound, which keeps them from
 * being shown as missing a binding.
 */
#include "deck/keylist.h"

#include "deck/drivecontrols.h"
#include "profiles/builtincontrols.h"
#include "profiles/deckshortcut.h"

namespace pelorin::deck {

namespace {

// A fixed key and the built-in control it acts through.
struct FixedKey {
  const char* keys;
  const char* action;
  const char* control;  // a built-in control id; "headlight_1" / "headlight_2" take the power step
};

// Several rows may name one control: "1 2 3 4" and "K" both look up auxlight_1 and so show the
// same profile. The arrows are outside ASCII, which is why the texts are read with fromUtf8().
constexpr FixedKey kFixedKeys[] = {
    {"W / \u2191", "FORWARD", "motion.forward"},    {"S / \u2193", "REVERSE", "motion.reverse"},
    {"A / \u2190", "TURN LEFT", "motion.left"},     {"D / \u2192", "TURN RIGHT", "motion.right"},
    {"SPACE", "BRAKE (HOLD)", "motion.brake"},      {"Z", "SERVO POSITION 01", "servo.position_1"},
    {"X", "SERVO POSITION 02", "servo.position_2"}, {"H", "HEADLIGHT 1 ON / OFF", "headlight_1"},
    {"J", "HEADLIGHT 2 ON / OFF", "headlight_2"},   {"1 2 3 4", "LED STRIP 1 PRESETS", "auxlight_1"},
    {"K", "LED STRIP 1 OFF", "auxlight_1"},         {"5 6 G B N", "LED STRIP 2 COLOURS", "auxlight_2"},
    {"L", "LED STRIP 2 OFF", "auxlight_2"},
};

QString behaviourText(profiles::ShortcutBehavior b) {
  switch (b) {
    case profiles::ShortcutBehavior::Toggle:
      return QStringLiteral("TOGGLE");
    case profiles::ShortcutBehavior::Hold:
      return QStringLiteral("HOLD");
    // Trigger leaves the switch and shares the final PRESS with any value outside the enumerators.
    case profiles::ShortcutBehavior::Trigger:
      break;
  }
  return QStringLiteral("PRESS");
}

// A row starts as not bound and changes only when a profile is configured and also published; a
// configured profile the robot does not publish still reads "NOT BOUND".
KeyListRow boundRow(const QString& keys, const QString& action, const QString& profileId,
                    const profiles::ActiveHardwareProfiles& published) {
  KeyListRow row{keys, action, QStringLiteral("NOT BOUND"), false};
  if (!profileId.isEmpty() && published.contains(profileId)) {
    row.profile = profileId;
    row.bound = true;
  }
  return row;
}

}  // namespace

QList<KeyListRow> deckKeyList(const DriveControls& controls) {
  QList<KeyListRow> rows;
  const BrontalControlSettings& s = controls.settings();
  for (const FixedKey& k : kFixedKeys) {
    QString control = QString::fromUtf8(k.control);
    // A headlight has a control for each power step, so the table's short name is swapped for the
    // one at the chosen power before the lookup. Without this the lookup would use an id that
    // stands only for the table entry.
    if (control == QLatin1String("headlight_1")) control = profiles::headlightControl(1, s.headlight1Power);
    if (control == QLatin1String("headlight_2")) control = profiles::headlightControl(2, s.headlight2Power);
    rows << boundRow(QString::fromUtf8(k.keys), QString::fromUtf8(k.action), controls.configuredProfile(control),
                     controls.profiles());
  }
  for (const profiles::DeckShortcut& sc : controls.layout().shortcuts) {
    // A label "horn" with Hold gives "HORN (HOLD)"; an empty label with Trigger gives "SHORTCUT
    // (PRESS)".
    const QString action = (sc.label.isEmpty() ? QStringLiteral("SHORTCUT") : sc.label.toUpper()) +
                           QStringLiteral(" (") + behaviourText(sc.behavior) + QLatin1Char(')');
    rows << boundRow(sc.key, action, sc.profileId, controls.profiles());
  }
  // The console's own keys: they send no robot profile.
  rows << KeyListRow{QStringLiteral("F2"), QStringLiteral("LOWER VIDEO PROFILE (WHEN SUGGESTED)"), {}, true}
       << KeyListRow{QStringLiteral("F8"), QStringLiteral("SAVE A STILL"), {}, true}
       << KeyListRow{QStringLiteral("F9"), QStringLiteral("RECORD ON / OFF"), {}, true}
       << KeyListRow{QStringLiteral("ESC"), QStringLiteral("BACK TO THE MENU"), {}, true}
       << KeyListRow{QStringLiteral("F1 / ?"), QStringLiteral("THIS LIST (ESC OR F1 CLOSES IT)"), {}, true};
  return rows;
}

}  // namespace pelorin::deck
