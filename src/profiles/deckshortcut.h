#pragma once

#include <QString>

#include <array>

namespace pelorin::profiles {

// What a shortcut key does with its profile: fire once, latch on and off with two profiles, or
// keep the profile on while the key is held.
enum class ShortcutBehavior { Trigger, Toggle, Hold };

inline constexpr int kMaxShortcutLabelLength = 48;  // UTF-16 code units

// The keys a shortcut may use, in the order the setup editor offers free keys. None of them is one
// of the deck's own keys.
inline constexpr std::array<char, 17> kShortcutKeyPool{'Q', 'E', 'R', 'T', 'Y', 'U', 'I', 'O', 'P',
                                                       'F', 'C', 'V', 'M', '7', '8', '9', '0'};
inline constexpr int kMaxShortcuts = static_cast<int>(kShortcutKeyPool.size());

// One extra keyboard command of the deck layout.
struct DeckShortcut {
  QString id;            // unique per row; a stored row without one takes its key
  QString key;           // one of kShortcutKeyPool, unique within the layout
  QString profileId;     // the profile fired (for Toggle: the ON profile); may be empty while edited
  QString offProfileId;  // the OFF profile of Toggle; kept, unused, under the other behaviours
  ShortcutBehavior behavior = ShortcutBehavior::Trigger;
  QString label;  // shown on the video overlay; empty means the profile's display name

  bool operator==(const DeckShortcut&) const = default;
};

}  // namespace pelorin::profiles
