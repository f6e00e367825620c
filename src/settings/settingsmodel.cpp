#include "settings/settingsmodel.h"

#include <algorithm>
#include <cmath>

#include "shell/approot.h"
#include "shell/soundmanager.h"
#include "shell/systemsettings.h"

namespace pelorin::settings {

SettingsModel::SettingsModel(shell::AppRoot& root, MediaDevices* devices, QObject* parent)
    : QObject(parent), root_(root), mediaDevices_(devices) {
  if (!mediaDevices_ || !mediaDevices_->canEnumerate()) return;  // the list stays empty
  refreshDevices();
  connect(mediaDevices_, &MediaDevices::devicesChanged, this, &SettingsModel::refreshDevices);
}

// Leaving the screen stops listening (the connection goes with this object).
SettingsModel::~SettingsModel() = default;

int SettingsModel::clampPercent(double value) {
  if (!std::isfinite(value)) return 0;
  const double rounded = std::floor(value + 0.5);
  return int(std::clamp(rounded, 0.0, 100.0));
}

const shell::SystemSettings& SettingsModel::settings() const {
  return root_.settings();
}

int SettingsModel::musicLevel() const {
  return clampPercent(settings().musicVolume);
}

int SettingsModel::sfxLevel() const {
  return clampPercent(settings().sfxVolume);
}

void SettingsModel::refreshDevices() {
  QList<MediaDevice> inputs;
  if (const auto all = mediaDevices_->enumerate()) {
    for (const MediaDevice& device : *all)
      if (device.kind == QLatin1String(kAudioInputKind)) inputs.append(device);
  }
  if (inputs == devices_) return;
  devices_ = inputs;
  emit devicesChanged();
}

// 1. "System default" (the empty id); 2. a stored microphone that no known device has, by its
// stored label (or "Selected microphone") and " (disconnected)"; 3. every known device with an
// id, by its label or "Microphone " and its position among these.
QList<MicrophoneChoice> SettingsModel::microphoneChoices(const QString& storedId, const QString& storedLabel,
                                                         const QList<MediaDevice>& devices) {
  QList<MicrophoneChoice> choices{{QString(), QString::fromLatin1(kSystemDefaultText)}};
  bool known = false;
  for (const MediaDevice& device : devices) known = known || device.id == storedId;
  if (!storedId.isEmpty() && !known) {
    const QString label = storedLabel.isEmpty() ? QString::fromLatin1(kSelectedMicrophoneText) : storedLabel;
    choices.append({storedId, label + QLatin1String(kDisconnectedSuffix)});
  }
  int position = 0;
  for (const MediaDevice& device : devices) {
    if (device.id.isEmpty()) continue;
    ++position;
    choices.append({device.id, device.label.isEmpty() ? QStringLiteral("Microphone %1").arg(position) : device.label});
  }
  return choices;
}

QList<MicrophoneChoice> SettingsModel::microphoneChoices() const {
  return microphoneChoices(settings().desktopMicrophoneId, settings().desktopMicrophoneLabel, devices_);
}

int SettingsModel::currentMicrophone() const {
  const auto choices = microphoneChoices();
  for (int i = 0; i < choices.size(); ++i)
    if (choices[i].id == settings().desktopMicrophoneId) return i;
  return 0;
}

void SettingsModel::setMusicEnabled(bool on) {
  root_.setMusicEnabled(on);  // the root sets the sound manager's switch first
  root_.sound().playClick();
}

void SettingsModel::setMusicLevel(int value) {
  root_.setMusicVolume(clampPercent(value));
}

void SettingsModel::setSfxEnabled(bool on) {
  // The click is heard both ways: before the effects go off, after they come on.
  if (!on) root_.sound().playClick();
  root_.setSfxEnabled(on);
  if (on) root_.sound().playClick();
}

void SettingsModel::setSfxLevel(int value) {
  root_.setSfxVolume(clampPercent(value));
}

void SettingsModel::releaseSfxLevel() {
  root_.sound().playClick();
}

void SettingsModel::setHubUrl(const QString& text) {
  root_.setHubUrl(text);
}

void SettingsModel::setCrtOverlay(bool on) {
  root_.sound().playClick();
  root_.setCrtOverlay(on);
}

void SettingsModel::chooseMicrophone(const QString& id) {
  QString label;
  if (!id.isEmpty()) {
    label = QString::fromLatin1(kSelectedMicrophoneText);
    for (const MediaDevice& device : devices_)
      if (device.id == id && !device.label.isEmpty()) label = device.label;
  }
  root_.setDesktopMicrophone(id, label);
}

}  // namespace pelorin::settings
