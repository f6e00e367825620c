#pragma once

#include <QString>

#include <optional>

namespace pelorin::store {
class KeyValueStore;
}

namespace pelorin::shell {

inline constexpr char kSystemSettingsKey[] = "ostelmar.systemSettings.v1";

// The system settings record, always stored whole with all eight fields.
struct SystemSettings {
  QString hubUrl;
  bool crtOverlay = true;
  bool musicEnabled = true;
  int musicVolume = 50;
  bool sfxEnabled = true;
  int sfxVolume = 100;
  QString desktopMicrophoneId;
  QString desktopMicrophoneLabel;

  bool operator==(const SystemSettings&) const = default;

  // The default record; `hubUrl` is the hub the build is deployed with.
  static SystemSettings defaults();
  // Reads stored text: not JSON or not an object gives the defaults; otherwise each field by
  // its own rule (volumes rounded halves upward and clamped to 0..100; wrong types give defaults).
  static SystemSettings fromStoredText(const std::optional<QString>& text);
  static SystemSettings load(const store::KeyValueStore& store);

  QString toJsonText() const;
  void save(store::KeyValueStore& store) const;
};

}  // namespace pelorin::shell
