#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include "settings/mediadevices.h"

namespace pelorin::shell {
class AppRoot;
struct SystemSettings;
}  // namespace pelorin::shell

namespace pelorin::settings {

// One entry of the microphone choice list.
struct MicrophoneChoice {
  QString id;
  QString text;

  bool operator==(const MicrophoneChoice&) const = default;
};

// The settings screen's rules. It keeps no copy of the settings: it reads the root's record and
// edits it only through the root's setters (the root writes the record whole), playing the
// cues in the order the screen promises. It also keeps the list of audio capture devices while
// the screen is open.
class SettingsModel : public QObject {
  Q_OBJECT
 public:
  static constexpr char kSystemDefaultText[] = "System default";
  static constexpr char kSelectedMicrophoneText[] = "Selected microphone";
  static constexpr char kDisconnectedSuffix[] = " (disconnected)";

  // `devices` may be null (no device list on this platform); it must outlive the model.
  SettingsModel(shell::AppRoot& root, MediaDevices* devices, QObject* parent = nullptr);
  ~SettingsModel() override;

  // A number rounded to the nearest whole (halves upward), then clamped to 0..100. Anything
  // that is not a finite number gives 0.
  static int clampPercent(double value);
  // The choice list for the stored microphone and the known devices (see the .cpp).
  static QList<MicrophoneChoice> microphoneChoices(const QString& storedId, const QString& storedLabel,
                                                   const QList<MediaDevice>& devices);

  const shell::SystemSettings& settings() const;
  int musicLevel() const;
  int sfxLevel() const;
  // The audio capture devices known now, in the platform's order.
  const QList<MediaDevice>& devices() const { return devices_; }
  QList<MicrophoneChoice> microphoneChoices() const;
  // The entry of the stored microphone in microphoneChoices().
  int currentMicrophone() const;

  // The operator's edits.
  void setMusicEnabled(bool on);
  void setMusicLevel(int value);
  void setSfxEnabled(bool on);
  void setSfxLevel(int value);
  // The pointer, or a level key, was let go on the effects slider: the new level is heard.
  void releaseSfxLevel();
  void setHubUrl(const QString& text);
  void setCrtOverlay(bool on);
  void chooseMicrophone(const QString& id);

 signals:
  void devicesChanged();

 private:
  void refreshDevices();

  shell::AppRoot& root_;
  MediaDevices* mediaDevices_ = nullptr;
  QList<MediaDevice> devices_;
};

}  // namespace pelorin::settings
