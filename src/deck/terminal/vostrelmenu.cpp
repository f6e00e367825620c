/*
 * Turns a device's menu from an untyped QVariant tree into a typed VostrelMenu and finds items in
 * it again. parseVostrelMenu checks the outer record first and hands the item list to readItems,
 * which calls readItem for each entry; readItem calls readItems one level deeper for children. A
 * fault at any level travels straight up as false or an empty optional, so the caller gets a
 * complete menu or none.
 */
#include "deck/terminal/vostrelmenu.h"

#include "hub/wirevalue.h"

namespace pelorin::terminal {
namespace {

namespace wire = hub::wire;

// An optional member: absent or null gives "no value", a value of the wrong type fails.
template <typename Read>
bool optionalMember(const QVariantMap& map, const char* key, Read read) {
  const auto it = map.constFind(QLatin1String(key));
  if (it == map.constEnd() || wire::isNull(*it)) return true;
  return read(*it);
}

// Success does not mean that out holds a number: an absent member returns true and leaves it
// empty.
bool readNumber(const QVariantMap& map, const char* key, std::optional<double>& out) {
  return optionalMember(map, key, [&](const QVariant& v) {
    out = wire::finiteNumber(v);
    return out.has_value();
  });
}

bool readText(const QVariantMap& map, const char* key, std::optional<QString>& out) {
  return optionalMember(map, key, [&](const QVariant& v) {
    out = wire::text(v);
    return out.has_value();
  });
}

std::optional<VostrelInput> readInput(const QVariant& value) {
  if (!wire::isObject(value)) return std::nullopt;
  const QVariantMap map = value.toMap();
  VostrelInput input;
  std::optional<QString> mode;
  if (!readText(map, "mode", mode)) return std::nullopt;
  if (mode) {
    // An absent mode keeps the Text default of VostrelInput, while an unknown word refuses the
    // input and with it the whole menu.
    if (*mode == QLatin1String("number"))
      input.mode = VostrelInput::Mode::Number;
    else if (*mode == QLatin1String("text"))
      input.mode = VostrelInput::Mode::Text;
    else
      return std::nullopt;
  }
  if (!readNumber(map, "minValue", input.minValue) || !readNumber(map, "maxValue", input.maxValue) ||
      !readNumber(map, "step", input.step) || !readNumber(map, "minLength", input.minLength) ||
      !readNumber(map, "maxLength", input.maxLength) || !readText(map, "allowedPattern", input.allowedPattern))
    return std::nullopt;
  const bool promptOk = optionalMember(map, "prompt", [&](const QVariant& v) {
    if (!wire::isArray(v)) return false;
    for (const QVariant& line : v.toList()) {
      const auto t = wire::text(line);
      if (!t) return false;
      input.prompt << *t;
    }
    return true;
  });
  if (!promptOk) return std::nullopt;
  return input;
}

bool isRowLabel(const QString& s) {
  static const QStringList labels{QStringLiteral("EXECUTION"), QStringLiteral("TOGGLE"), QStringLiteral("PAYMENT"),
                                  QStringLiteral("INFO"), QStringLiteral("REQUEST")};
  return labels.contains(s);
}

bool isKind(const QString& s) {
  static const QStringList kinds{QStringLiteral("action"), QStringLiteral("toggle"),  QStringLiteral("input"),
                                 QStringLiteral("info"),   QStringLiteral("payment"), QStringLiteral("request")};
  return kinds.contains(s);
}

bool readItems(const QVariant& value, int depth, QList<VostrelMenuItem>& out);

std::optional<VostrelMenuItem> readItem(const QVariant& value, int depth) {
  // Top-level items come in at depth 0, so 8 still passes and 9 is refused. The test runs before
  // the children are read, which bounds the recursion; a child list at depth 9 passes only when it
  // is empty.
  if (depth > kMaxMenuDepth || !wire::isObject(value)) return std::nullopt;
  const QVariantMap map = value.toMap();
  VostrelMenuItem item;
  const auto id = wire::text(map.value(QStringLiteral("id")));
  const auto label = wire::text(map.value(QStringLiteral("label")));
  // The label may be empty but the id may not, because findMenuItem looks items up by it.
  if (!id || id->isEmpty() || !label) return std::nullopt;
  item.id = *id;
  item.label = *label;

  std::optional<QString> rowLabel;
  // Only an absent or null rowLabel gives the empty string; an empty text that was sent is not in
  // the list and fails.
  if (!readText(map, "rowLabel", rowLabel) || (rowLabel && !isRowLabel(*rowLabel))) return std::nullopt;
  item.rowLabel = rowLabel.value_or(QString());

  const bool interactionOk = optionalMember(map, "interaction", [&](const QVariant& v) {
    if (!wire::isObject(v)) return false;
    const QVariantMap interaction = v.toMap();
    const auto kind = wire::text(interaction.value(QStringLiteral("kind")));
    if (!kind || !isKind(*kind)) return false;
    item.kind = *kind;
    const bool inputOk = optionalMember(interaction, "input", [&](const QVariant& in) {
      item.input = readInput(in);
      return item.input.has_value();
    });
    const bool valueOk = optionalMember(interaction, "currentValue", [&](const QVariant& cv) {
      // The type is tested first because toBool() would also convert a number such as 1 or the
      // text "true".
      if (cv.typeId() != QMetaType::Bool) return false;
      item.currentValue = cv.toBool();
      return true;
    });
    std::optional<QString> requestKind;
    if (!inputOk || !valueOk || !readText(interaction, "requestKind", requestKind)) return false;
    if (requestKind && !requestKind->isEmpty()) item.requestKind = *requestKind;
    return true;
  });
  if (!interactionOk || !readText(map, "details", item.details)) return std::nullopt;

  const bool childrenOk = optionalMember(map, "children", [&](const QVariant& v) {
    // Filled aside and moved in only after each child has passed. Without the member the optional
    // stays empty, which is how a plain item differs from a submenu that has no entries.
    QList<VostrelMenuItem> children;
    if (!readItems(v, depth + 1, children)) return false;
    item.children = std::move(children);
    return true;
  });
  if (!childrenOk) return std::nullopt;
  return item;
}

bool readItems(const QVariant& value, int depth, QList<VostrelMenuItem>& out) {
  if (!wire::isArray(value)) return false;
  const QVariantList list = value.toList();
  out.reserve(list.size());
  for (const QVariant& entry : list) {
    auto item = readItem(entry, depth);
    if (!item) return false;
    out.append(std::move(*item));
  }
  return true;
}

}  // namespace

std::optional<VostrelMenu> parseVostrelMenu(const QVariant& value, const QString& targetId) {
  if (!wire::isObject(value)) return std::nullopt;
  const QVariantMap map = value.toMap();
  const auto protocol = wire::integer(map.value(QStringLiteral("protocolVersion")));
  if (!protocol || *protocol != 1) return std::nullopt;
  const auto menuVersion = wire::text(map.value(QStringLiteral("menuVersion")));
  const QVariant deviceValue = map.value(QStringLiteral("device"));
  if (!menuVersion || !wire::isObject(deviceValue)) return std::nullopt;
  const QVariantMap device = deviceValue.toMap();
  const auto deviceId = wire::text(device.value(QStringLiteral("id")));
  const auto deviceName = wire::text(device.value(QStringLiteral("name")));
  if (!deviceId || !deviceName || targetId.isEmpty() || *deviceId != targetId) return std::nullopt;
  VostrelMenu menu;
  menu.menuVersion = *menuVersion;
  menu.deviceId = *deviceId;
  menu.deviceName = *deviceName;
  // A failure can leave menu.items half filled, but menu is local and goes away with the return.
  if (!readItems(map.value(QStringLiteral("items")), 0, menu.items)) return std::nullopt;
  return menu;
}

namespace {
// Keeps path equal to the indices of the item under test: append before the test, remove after a
// miss. With A and B at the top and C and D inside B, a search for D tries [0], [1], [1, 0] and
// ends with [1, 1]. A miss leaves path as it was on entry. If an id occurs twice, the first in
// depth-first order wins.
bool findIn(const QList<VostrelMenuItem>& items, const QString& id, QList<int>& path) {
  for (int i = 0; i < items.size(); ++i) {
    path.append(i);
    if (items.at(i).id == id) return true;
    if (items.at(i).children && findIn(*items.at(i).children, id, path)) return true;
    path.removeLast();
  }
  return false;
}
}  // namespace

std::optional<ItemLocation> findMenuItem(const VostrelMenu& menu, const QString& id) {
  ItemLocation where;
  if (!findIn(menu.items, id, where.path)) return std::nullopt;
  return where;
}

}  // namespace pelorin::terminal
