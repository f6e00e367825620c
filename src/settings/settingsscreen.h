#pragma once

#include <QPixmap>
#include <QWidget>

#include <memory>

class QComboBox;
class QGridLayout;
class QBoxLayout;
class QLabel;
class QLineEdit;
class QScrollArea;

namespace pelorin::account {
class AccountClient;
}
namespace pelorin::host {
class HostServices;
}
namespace pelorin::shell {
class AppRoot;
class CueButton;
}  // namespace pelorin::shell
namespace pelorin::store {
class KeyValueStore;
}

namespace pelorin::settings {

class ChannelPanel;
class MediaDevices;
class ModuleFrame;
class RosterSource;
class SettingsModel;
class ToggleSwitch;
class UpdatePanel;

// The platform pieces behind the screen; tests hand in fakes.
struct SettingsSeams {
  std::unique_ptr<RosterSource> roster;   // the update panel's roster
  std::unique_ptr<MediaDevices> devices;  // null: this platform lists no devices
};

// The settings screen: hub address, the two audio channels, the desktop microphone, the CRT
// overlay, the update panel and the diagnostics list. It stores nothing itself: every edit goes
// through the root's setters (SettingsModel). Escape is the root's. Lives while shown.
class SettingsScreen : public QWidget {
  Q_OBJECT
 public:
  // The product's screen: the roster from the account service, Qt Multimedia's device list.
  // `store` is the local store (standby flags and their change notifications); `host` is null
  // outside the host.
  SettingsScreen(shell::AppRoot& root, store::KeyValueStore& store, host::HostServices* host,
                 account::AccountClient& accounts, QWidget* parent = nullptr);
  SettingsScreen(shell::AppRoot& root, store::KeyValueStore& store, host::HostServices* host, SettingsSeams seams,
                 QWidget* parent = nullptr);
  ~SettingsScreen() override;

  SettingsModel& model() const { return *model_; }
  UpdatePanel* updatePanel() const { return update_; }
  shell::CueButton* backButton() const { return back_; }
  ChannelPanel* musicChannel() const { return music_; }
  ChannelPanel* sfxChannel() const { return sfx_; }
  QComboBox* microphoneList() const { return microphones_; }
  QLineEdit* hubField() const { return hub_; }
  ToggleSwitch* crtSwitch() const { return crt_; }
  // Layout by window width: 0 wide, 1 at most 1050 px, 2 at most 820 px, 3 at most 620 px.
  int density() const { return density_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void build();
  QWidget* buildAudio();
  QWidget* buildConnection();
  QWidget* buildDisplay();
  QWidget* buildDiagnostics();
  void refreshSettings();
  void refreshMicrophones();
  void refreshSession();
  void applyDensity();

  shell::AppRoot& root_;
  store::KeyValueStore& store_;
  host::HostServices* host_;
  SettingsSeams seams_;
  SettingsModel* model_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QPixmap backdrop_;
  QBoxLayout* body_ = nullptr;
  QGridLayout* side_ = nullptr;
  QList<QWidget*> sideModules_;
  QList<QLabel*> descriptions_;
  QWidget* storageNote_ = nullptr;
  QLabel* channelCount_ = nullptr;
  shell::CueButton* back_ = nullptr;
  ChannelPanel* music_ = nullptr;
  ChannelPanel* sfx_ = nullptr;
  QComboBox* microphones_ = nullptr;
  QLineEdit* hub_ = nullptr;
  ToggleSwitch* crt_ = nullptr;
  UpdatePanel* update_ = nullptr;
  int density_ = -1;
};

}  // namespace pelorin::settings
