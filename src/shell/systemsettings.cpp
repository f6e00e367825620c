/*
 * Converts the settings to and from one JSON text kept under kSystemSettingsKey. load() passes the
 * stored text to fromStoredText(), which starts from defaults() and replaces each field it can
 * read. save() writes the whole record, so members that are not fields here are lost.
 */
#include "shell/systemsettings.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "pelorin/buildconfig.h"
#include "store/jsonread.h"
#include "store/keyvaluestore.h"

namespace pelorin::shell {

namespace json = store::json;

SystemSettings SystemSettings::defaults() {
  SystemSettings s;
  s.hubUrl = QString::fromLatin1(build::kHubUrl);
  return s;
}

SystemSettings SystemSettings::fromStoredText(const std::optional<QString>& text) {
  SystemSettings s = defaults();
  const auto obj = json::parseObject(text);
  // Covers both a key with no value and text that does not parse.
  if (!obj) return s;
  s.hubUrl = json::text(obj->value("hubUrl"), s.hubUrl);
  s.crtOverlay = json::boolean(obj->value("crtOverlay"), s.crtOverlay);
  s.musicEnabled = json::boolean(obj->value("musicEnabled"), s.musicEnabled);
  // A stored 150 becomes 100 and 49.5 becomes 50, while the text "70" leaves the default.
  s.musicVolume = json::roundedInt(obj->value("musicVolume"), s.musicVolume, 0, 100);
  s.sfxEnabled = json::boolean(obj->value("sfxEnabled"), s.sfxEnabled);
  s.sfxVolume = json::roundedInt(obj->value("sfxVolume"), s.sfxVolume, 0, 100);
  // With no fallback passed, a missing or mistyped value gives an empty text.
  s.desktopMicrophoneId = json::text(obj->value("desktopMicrophoneId"));
  s.desktopMicrophoneLabel = json::text(obj->value("desktopMicrophoneLabel"));
  return s;
}

SystemSettings SystemSettings::load(const store::KeyValueStore& store) {
  return fromStoredText(store.get(QString::fromLatin1(kSystemSettingsKey)));
}

// The names must match those read in fromStoredText(), or a field would return to its default at
// the next load.
QString SystemSettings::toJsonText() const {
  const QJsonObject obj{
      {"hubUrl", hubUrl},
      {"crtOverlay", crtOverlay},
      {"musicEnabled", musicEnabled},
      {"musicVolume", musicVolume},
      {"sfxEnabled", sfxEnabled},
      {"sfxVolume", sfxVolume},
      {"desktopMicrophoneId", desktopMicrophoneId},
      {"desktopMicrophoneLabel", desktopMicrophoneLabel},
  };
  return QString::fromUtf8(QJsonDocument(obj).toJson(QJsonDocument::Compact));
}

void SystemSettings::save(store::KeyValueStore& store) const {
  store.set(QString::fromLatin1(kSystemSettingsKey), toJsonText());
}

}  // namespace pelorin::shell
