#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace pelorin::terminal {

// The entry rules of an "input" item, as the device sent them (types checked, nothing clamped).
struct VostrelInput {
  enum class Mode { Number, Text };
  Mode mode = Mode::Text;
  std::optional<double> minValue;
  std::optional<double> maxValue;
  std::optional<double> step;
  std::optional<double> minLength;
  std::optional<double> maxLength;
  std::optional<QString> allowedPattern;
  QStringList prompt;
};

// One item of a device's cloud menu. Texts are as received; they are made plain and one-line
// where they are shown.
struct VostrelMenuItem {
  QString id;
  QString label;
  QString rowLabel;  // "EXECUTION", "TOGGLE", "PAYMENT", "INFO", "REQUEST" or empty
  QString kind;      // the interaction's kind, or empty without an interaction
  std::optional<VostrelInput> input;
  bool currentValue = false;  // a toggle's starting state
  QString requestKind = QStringLiteral("chat");
  std::optional<QString> details;
  std::optional<QList<VostrelMenuItem>> children;  // present (maybe empty) for a submenu
};

// A validated `vostrel:menu` record.
struct VostrelMenu {
  QString menuVersion;
  QString deviceId;
  QString deviceName;
  QList<VostrelMenuItem> items;
};

// How deep items may nest below the top level (top-level items are at depth 0).
inline constexpr int kMaxMenuDepth = 8;

// The menu of a `vostrel:menu` or `vostrel:menu.updated` message for `targetId`, or nothing when
// anything is off: protocol version other than 1, a missing or mistyped field, an unknown row
// label or interaction kind, an item nested deeper than kMaxMenuDepth, a device id other than
// `targetId`. Walks each item once and stops at the first fault, so a huge menu costs time
// linear in its size; it never recurses deeper than kMaxMenuDepth + 1.
std::optional<VostrelMenu> parseVostrelMenu(const QVariant& menu, const QString& targetId);

// The item with this id, depth first, and the path of child indices that leads to it.
struct ItemLocation {
  QList<int> path;  // indices of the submenus entered, then the item's index
};
std::optional<ItemLocation> findMenuItem(const VostrelMenu& menu, const QString& id);

}  // namespace pelorin::terminal
