/*
 * Reads a deck layout from stored text and writes it back as JSON. Reading starts from the default
 * layout and replaces only what passes its checks, so one bad part does not cost the rest:
 * readServoSlot() fills the servo slot and readShortcut() judges one row at a time. Writing joins
 * the pieces by hand, with quoted() escaping the texts. The kind and behaviour names written here
 * are the same texts the readers compare against, so both sides must change together.
 */
#include "profiles/decklayout.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include "store/jsonread.h"

namespace pelorin::profiles {

namespace json = store::json;

namespace {

// The first `max` UTF-16 code units of a stored text. A cut that would split a surrogate pair
// keeps one unit less: half a pair cannot be stored as UTF-8 and would come back as U+FFFD.
QString cutText(const QJsonValue& value, int max) {
  // With a limit of 32, a text whose 32nd unit is a high surrogate comes back with 31 units. The
  // test looks only at the last unit, so a text that was short enough but ends in a lone high
  // surrogate loses that unit too.
  QString text = json::text(value).left(max);
  if (!text.isEmpty() && text.back().isHighSurrogate()) text.chop(1);
  return text;
}

// A JSON string literal, escaped as JSON requires.
QString quoted(const QString& text) {
  // QJsonDocument takes an array or object at the top, so the text is wrapped in a one-element
  // array and the two brackets are cut off again: ["a\"b"] becomes "a\"b" with its quotes and
  // escape intact.
  const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
  return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// QJsonObject sorts its members; the layout is written by hand to keep the record's order.
QString widgetText(const DeckWidget& widget) {
  return QLatin1String("{\"kind\":") + quoted(deckWidgetKindName(widget.kind)) + QLatin1String(",\"label\":") +
         quoted(widget.label) + QLatin1String(",\"profileId\":") + quoted(widget.profileId) + QLatin1Char('}');
}

QString shortcutText(const DeckShortcut& s) {
  return QLatin1String("{\"id\":") + quoted(s.id) + QLatin1String(",\"key\":") + quoted(s.key) +
         QLatin1String(",\"profileId\":") + quoted(s.profileId) + QLatin1String(",\"offProfileId\":") +
         quoted(s.offProfileId) + QLatin1String(",\"behavior\":") + quoted(shortcutBehaviorName(s.behavior)) +
         QLatin1String(",\"label\":") + quoted(s.label) + QLatin1Char('}');
}

void readServoSlot(const QJsonObject& stored, DeckWidget& servo) {
  const QJsonObject storedServo =
      stored.value(QLatin1String("widgets")).toObject().value(QLatin1String("servo")).toObject();
  // A missing or wrongly typed level above turns into an empty object, so the kind is then
  // undefined, matches neither name and leaves the slot at its default.
  const QJsonValue kind = storedServo.value(QLatin1String("kind"));
  if (kind == QLatin1String("native"))
    servo.kind = DeckWidgetKind::Native;
  else if (kind == QLatin1String("servo-slider"))
    servo.kind = DeckWidgetKind::ServoSlider;
  else
    return;
  servo.label = cutText(storedServo.value(QLatin1String("label")), kMaxWidgetLabelLength);
  servo.profileId = json::text(storedServo.value(QLatin1String("profileId")));
}

// Checks one stored row against the keys already accepted. It does not add to `taken` itself;
// fromStoredText() does that once the row is accepted.
std::optional<DeckShortcut> readShortcut(const QJsonValue& entry, const QSet<QString>& taken) {
  if (!entry.isObject()) return std::nullopt;
  const QJsonObject row = entry.toObject();
  const QJsonValue key = row.value(QLatin1String("key"));
  const QJsonValue profileId = row.value(QLatin1String("profileId"));
  if (!key.isString() || !isShortcutPoolKey(key.toString()) || taken.contains(key.toString())) return std::nullopt;
  if (!profileId.isString()) return std::nullopt;

  DeckShortcut s;
  s.key = key.toString();
  s.id = json::text(row.value(QLatin1String("id")), s.key);
  s.profileId = profileId.toString();
  s.offProfileId = json::text(row.value(QLatin1String("offProfileId")));
  // An unknown or missing behaviour does not reject the row; it keeps the default, Trigger.
  const QJsonValue behavior = row.value(QLatin1String("behavior"));
  if (behavior == QLatin1String("toggle"))
    s.behavior = ShortcutBehavior::Toggle;
  else if (behavior == QLatin1String("hold"))
    s.behavior = ShortcutBehavior::Hold;
  s.label = cutText(row.value(QLatin1String("label")), kMaxShortcutLabelLength);
  return s;
}

}  // namespace

DeckLayout defaultDeckLayout() {
  return DeckLayout();
}

bool isShortcutPoolKey(const QString& key) {
  // This also turns away the empty text, on which front() must not be called.
  if (key.size() != 1) return false;
  for (char k : kShortcutKeyPool)
    if (key.front() == QLatin1Char(k)) return true;
  return false;
}

QString deckWidgetKindName(DeckWidgetKind kind) {
  return kind == DeckWidgetKind::ServoSlider ? QStringLiteral("servo-slider") : QStringLiteral("native");
}

QString shortcutBehaviorName(ShortcutBehavior behavior) {
  switch (behavior) {
    case ShortcutBehavior::Toggle:
      return QStringLiteral("toggle");
    case ShortcutBehavior::Hold:
      return QStringLiteral("hold");
    // Trigger shares the final return, which also gives any value outside the enum a valid name.
    case ShortcutBehavior::Trigger:
      break;
  }
  return QStringLiteral("trigger");
}

DeckLayout DeckLayout::fromStoredText(const std::optional<QString>& text) {
  DeckLayout layout = defaultDeckLayout();
  const auto stored = json::parseObject(text);
  if (!stored) return layout;

  readServoSlot(*stored, layout.servo);

  const QJsonValue shortcuts = stored->value(QLatin1String("shortcuts"));
  if (!shortcuts.isArray()) return layout;
  // Only accepted rows claim their key. If a first "Q" row has a number as its "profileId", it is
  // skipped and a later valid "Q" row is still taken.
  QSet<QString> taken;
  for (const QJsonValue& entry : shortcuts.toArray()) {
    if (layout.shortcuts.size() >= kMaxShortcuts) break;
    if (auto shortcut = readShortcut(entry, taken)) {
      // The key must be recorded before the row is moved into the list, because the move may leave
      // it empty.
      taken.insert(shortcut->key);
      layout.shortcuts.append(std::move(*shortcut));
    }
  }
  return layout;
}

// The member order is fixed by this concatenation, and the literals carry the braces, commas and
// colons between the pieces. A new member needs its separator here and its own reading step in
// fromStoredText().
QString DeckLayout::toJsonText() const {
  QString text = QLatin1String("{\"widgets\":{\"drive\":") + widgetText(drive) + QLatin1String(",\"lighting\":") +
                 widgetText(lighting) + QLatin1String(",\"servo\":") + widgetText(servo) +
                 QLatin1String(",\"optics\":") + widgetText(optics) + QLatin1String("},\"shortcuts\":[");
  for (qsizetype i = 0; i < shortcuts.size(); ++i) {
    if (i > 0) text += QLatin1Char(',');
    text += shortcutText(shortcuts.at(i));
  }
  text += QLatin1String("]}");
  return text;
}

}  // namespace pelorin::profiles
