/*
 * Converts one robot's control record to and from the JSON text kept in the key-value store.
 * Reading is forgiving: each member is converted and brought into range by itself, so one bad
 * member does not cost the others. Writing goes through ObjectText, which builds the text in call
 * order. Loading, saving and the standby check all use controlSettingsKey(), so they meet at the
 * same record.
 */
#include "deck/brontalcontrolsettings.h"

#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

#include "hub/controltables.h"
#include "store/jsonread.h"

namespace pelorin::deck {

namespace json = store::json;

namespace {

// Shared by the key builder and the change test, so both agree on which keys hold these records.
const QLatin1String kKeyPrefix("ostelmar.brontalControlSettings.v1.");

// A stored member read as a number the way a JSON scalar reads as one (see clampSetting).
std::optional<double> settingNumber(const QJsonValue& value) {
  switch (value.type()) {
    case QJsonValue::Double:
      return json::finiteNumber(value);
    case QJsonValue::Bool:
      return value.toBool() ? 1.0 : 0.0;
    case QJsonValue::Null:
      return 0.0;
    case QJsonValue::String: {
      const QString text = value.toString().trimmed();
      // Blank text counts as zero, not as unreadable, so it is clamped instead of taking the
      // fallback: a blank drive power loads as 20.
      if (text.isEmpty()) return 0.0;
      // Plain decimal notation only: other bases and "Infinity" are unreadable.
      static const QRegularExpression decimal(
          QStringLiteral("^[+-]?(?:[0-9]+\\.?[0-9]*|\\.[0-9]+)(?:[eE][+-]?[0-9]+)?$"));
      if (!decimal.match(text).hasMatch()) return std::nullopt;
      bool ok = false;
      const double d = text.toDouble(&ok);
      // A text such as "1e999" fits the pattern but is too large for a double, so it is unreadable
      // too.
      if (!ok || !std::isfinite(d)) return std::nullopt;
      return d;
    }
    default:  // missing, object, array
      return std::nullopt;
  }
}

// A compact JSON object written member by member, so the stored order is the record's order.
class ObjectText {
 public:
  ObjectText() { text_.reserve(400); }
  ObjectText& add(QLatin1String name, int value) {
    open(name);
    text_ += QString::number(value);
    return *this;
  }
  ObjectText& add(QLatin1String name, bool value) {
    open(name);
    text_ += value ? QLatin1String("true") : QLatin1String("false");
    return *this;
  }
  // The text goes in as it stands, without quoting or checking, so it must already be a complete
  // JSON object.
  ObjectText& addObject(QLatin1String name, const QString& objectText) {
    open(name);
    text_ += objectText;
    return *this;
  }
  // Ends the object and moves the text out, so the builder must not be used afterwards.
  QString close() {
    // The opening brace is written with the first member; without members both braces are still
    // due here.
    text_ += first_ ? QLatin1String("{}") : QLatin1String("}");
    return std::move(text_);
  }

 private:
  // Writes the separator and the quoted name before each value. Names are not escaped, so they
  // must hold no quotes or backslashes.
  void open(QLatin1String name) {
    text_ += first_ ? QLatin1Char('{') : QLatin1Char(',');
    first_ = false;
    text_ += QLatin1Char('"') + name + QLatin1String("\":");
  }
  QString text_;
  bool first_ = true;
};

}  // namespace

bool isControlSettingsChange(const QString& changedKey) {
  return changedKey.isNull() || changedKey.startsWith(kKeyPrefix);
}

int clampSetting(const QJsonValue& value, int minimum, int maximum, int fallback) {
  const auto number = settingNumber(value);
  if (!number) return fallback;
  // Rounding comes before clamping, so 19.5 becomes 20. Clamping is done in double, before the
  // cast, so that a huge number such as 1e300 ends at the maximum instead of overflowing the int.
  // The minimum must not exceed the maximum.
  const double r = std::clamp(json::roundHalfUp(*number), static_cast<double>(minimum), static_cast<double>(maximum));
  return static_cast<int>(r);
}

int snapHeadlightPower(const QJsonValue& value, int fallback) {
  const auto number = settingNumber(value);
  if (!number) return fallback;
  // Starting from the lowest step sends anything below it there: a stored 0 or null gives 25, not
  // the fallback. Likewise 300 ends at 100.
  int best = hub::kHeadlightPowerSteps.front();
  for (int step : hub::kHeadlightPowerSteps) {
    // Ascending steps and a strict comparison: the lower step wins a tie.
    if (std::abs(*number - step) < std::abs(*number - best)) best = step;
  }
  return best;
}

BrontalControlSettings BrontalControlSettings::fromStoredText(const std::optional<QString>& text) {
  BrontalControlSettings s;
  const auto obj = json::parseObject(text);
  if (!obj) return s;

  const QJsonValue aux = obj->value(QLatin1String("auxState"));
  // Anything but an object is read as an empty one, which leaves all four lights off.
  const QJsonObject auxObj = aux.isObject() ? aux.toObject() : QJsonObject();

  s.drivePower = clampSetting(obj->value(QLatin1String("drivePower")), 20, 100, 100);
  // Must follow the line above, whose result is the fallback here: a record with drive power 60
  // and no maneuver power loads 60 for both.
  s.maneuverPower = clampSetting(obj->value(QLatin1String("maneuverPower")), 20, 100, s.drivePower);

  const QJsonValue resolution = obj->value(QLatin1String("resolution"));
  // Only a JSON number equal to a code in the table is taken, with no rounding or clamping: 7 is
  // kept, while 7.2 or the text "7" leaves the default 5.
  if (resolution.isDouble()) {
    const double code = resolution.toDouble();
    for (const hub::ResolutionMode& mode : hub::resolutionModes())
      if (code == mode.code) s.resolution = mode.code;
  }
  s.autoLowBandwidth = json::boolean(obj->value(QLatin1String("autoLowBandwidth")), false);
  const QJsonValue servoPosition = obj->value(QLatin1String("servoPosition"));
  // Exactly the number 2 selects the second position; everything else means the first.
  s.servoPosition = servoPosition.isDouble() && servoPosition.toDouble() == 2 ? 2 : 1;
  s.servoAngle = clampSetting(obj->value(QLatin1String("servoAngle")), 0, 180, 90);
  s.isFeedPaused = json::boolean(obj->value(QLatin1String("isFeedPaused")), false);
  s.auxState.headlight1 = json::boolean(auxObj.value(QLatin1String("headlight1")), false);
  s.auxState.headlight2 = json::boolean(auxObj.value(QLatin1String("headlight2")), false);
  s.auxState.auxlight1 = json::boolean(auxObj.value(QLatin1String("auxlight1")), false);
  s.auxState.auxlight2 = json::boolean(auxObj.value(QLatin1String("auxlight2")), false);
  s.headlight1Power = snapHeadlightPower(obj->value(QLatin1String("headlight1Power")), 100);
  s.headlight2Power = snapHeadlightPower(obj->value(QLatin1String("headlight2Power")), 100);
  s.microphoneEnabled = json::boolean(obj->value(QLatin1String("microphoneEnabled")), false);
  s.speakerEnabled = json::boolean(obj->value(QLatin1String("speakerEnabled")), false);
  s.speakerVolume = clampSetting(obj->value(QLatin1String("speakerVolume")), 0, 100, 50);
  // The upper bounds here and below come from the tables, so a stored number past the end loads as
  // the last entry: with four presets, 9 becomes 4.
  s.light1Preset =
      clampSetting(obj->value(QLatin1String("light1Preset")), 1, static_cast<int>(hub::lightPresets().size()), 1);
  s.light2Color =
      clampSetting(obj->value(QLatin1String("light2Color")), 1, static_cast<int>(hub::lightColors().size()), 1);
  return s;
}

QString BrontalControlSettings::toJsonText() const {
  // The nested object is finished first because addObject() takes complete text.
  const QString aux = ObjectText()
                          .add(QLatin1String("headlight1"), auxState.headlight1)
                          .add(QLatin1String("headlight2"), auxState.headlight2)
                          .add(QLatin1String("auxlight1"), auxState.auxlight1)
                          .add(QLatin1String("auxlight2"), auxState.auxlight2)
                          .close();
  return ObjectText()
      .add(QLatin1String("qualityLevel"), hub::kCameraQualityLevel)
      .add(QLatin1String("resolution"), resolution)
      .add(QLatin1String("drivePower"), drivePower)
      .add(QLatin1String("maneuverPower"), maneuverPower)
      .add(QLatin1String("servoPosition"), servoPosition)
      .add(QLatin1String("servoAngle"), servoAngle)
      .add(QLatin1String("isFeedPaused"), isFeedPaused)
      .addObject(QLatin1String("auxState"), aux)
      .add(QLatin1String("headlight1Power"), headlight1Power)
      .add(QLatin1String("headlight2Power"), headlight2Power)
      .add(QLatin1String("microphoneEnabled"), microphoneEnabled)
      .add(QLatin1String("speakerEnabled"), speakerEnabled)
      .add(QLatin1String("speakerVolume"), speakerVolume)
      .add(QLatin1String("light1Preset"), light1Preset)
      .add(QLatin1String("light2Color"), light2Color)
      .add(QLatin1String("autoLowBandwidth"), autoLowBandwidth)
      .close();
}

QString controlSettingsKey(const QString& robotId) {
  return kKeyPrefix + robotId;
}

store::Loaded<BrontalControlSettings> loadControlSettings(const store::KeyValueStore& store, const QString& robotId) {
  const store::ReadResult read = store.read(controlSettingsKey(robotId));
  std::optional<QString> text;
  // A missing key and a failed read both leave the text unset and so give defaults; only the
  // returned status tells them apart.
  if (read.status == store::ReadStatus::Found) text = read.value;
  return {BrontalControlSettings::fromStoredText(text), read.status};
}

void saveControlSettings(store::KeyValueStore& store, const QString& robotId, const BrontalControlSettings& settings) {
  store.set(controlSettingsKey(robotId), settings.toJsonText());
}

bool isFeedPausedFor(const store::KeyValueStore& store, const QString& robotId) {
  const auto obj = json::parseObject(store.get(controlSettingsKey(robotId)));
  if (!obj) return false;
  const QJsonValue paused = obj->value(QLatin1String("isFeedPaused"));
  // The number 1 or the text "true" does not count as standby.
  return paused.isBool() && paused.toBool();
}

}  // namespace pelorin::deck
