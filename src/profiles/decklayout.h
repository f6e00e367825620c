#pragma once

#include <QList>
#include <QString>

#include <optional>

#include "profiles/deckshortcut.h"
#include "profiles/deckwidget.h"

namespace pelorin::profiles {

// One robot's deck layout: the four panel slots and up to 17 extra keyboard commands.
struct DeckLayout {
  DeckWidget drive;
  DeckWidget lighting;
  DeckWidget servo;
  DeckWidget optics;
  QList<DeckShortcut> shortcuts;

  bool operator==(const DeckLayout&) const = default;

  // Reads stored text on top of the default layout; it never fails. Missing, not JSON or not an
  // object gives the default. Only the servo slot is read, and only when its kind is "native" or
  // "servo-slider" (label cut to 32 code units). Shortcuts are read in order, skipping rows that
  // are not objects, whose key is not in the pool (exact, upper case) or already taken, or whose
  // "profileId" is not a text; at most 17.
  static DeckLayout fromStoredText(const std::optional<QString>& text);
  // Compact JSON, members in the stored order: "widgets" (drive, lighting, servo, optics), then
  // "shortcuts".
  QString toJsonText() const;
};

// Every slot native with empty label and profile id; no shortcuts.
DeckLayout defaultDeckLayout();

// Whether `key` is in the shortcut key pool, compared exactly (upper-case letters, digits).
bool isShortcutPoolKey(const QString& key);

// The stored texts of the kinds and behaviours ("native", "servo-slider"; "trigger", "toggle",
// "hold").
QString deckWidgetKindName(DeckWidgetKind kind);
QString shortcutBehaviorName(ShortcutBehavior behavior);

}  // namespace pelorin::profiles
