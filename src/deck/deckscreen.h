#pragma once

#include <functional>

#include <QWidget>

#include <memory>

#include "hub/hublink.h"
#include "profiles/activehardwareprofiles.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSlider;
class QVBoxLayout;

namespace pelorin::host {
class HostServices;
}
namespace pelorin::shell {
class PhysicalKeys;
class PictureFetch;
class SoundManager;
}  // namespace pelorin::shell
namespace pelorin::terminal {
class HubTerminalLink;
class ScannerPanel;
class VostrelTerminalModel;
}  // namespace pelorin::terminal
namespace pelorin::profiles {
class SetupEditorDialog;
class SetupEditorModel;
}  // namespace pelorin::profiles

namespace pelorin::deck {

class CaptureBar;
class DeckAnnouncements;
class DeckCapture;
class DeckKeyFilter;
class DeckModel;
class DrivePad;
class LightPanel;
class ServoPanel;
class KeyListOverlay;
class SpeakerDialog;
class VideoBezel;

// The deck's widget: header with the roster picker, status, UPTIME, SETUP, RELINK and MENU; the
// video bezel with its head-up display; the drive pad and BRAKE, power sliders, light switches,
// optics, the audio row and the standby switch; the crew chat. It draws the model and forwards
// input; keys reach the model through the application-level DeckKeyFilter. The robots' portraits
// and the operator's avatar are fetched through the host's HTTP service (shell::PictureFetch); a
// missing or broken picture shows the robot-head or the person icon.
class DeckScreen final : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kPortraitPx = 32;      // the trigger's portrait and the operator's avatar
  static constexpr int kListPortraitPx = 25;  // a portrait in the picker's list

  // Owns `model` and starts it once its signals are connected. `sound` may be null (tests);
  // without `host` no picture is fetched and the icons show. `keys` is the application's key state
  // (it outlives the screen); without it the deck knows only the keys pressed after it opened.
  DeckScreen(std::unique_ptr<DeckModel> model, shell::SoundManager* sound, QWidget* parent = nullptr,
             host::HostServices* host = nullptr, shell::PhysicalKeys* keys = nullptr);
  ~DeckScreen() override;

  DeckModel& model() const { return *model_; }
  VideoBezel& video() const { return *video_; }
  DrivePad* drivePad() const { return drivePad_; }
  QPushButton* padButton(hub::Direction direction) const;
  QPushButton* brakeButton() const;
  LightPanel* lightPanel() const { return lights_; }
  ServoPanel* servoPanel() const { return servo_; }
  QLineEdit* composer() const { return composer_; }
  QListWidget* rosterList() const { return roster_; }
  // The address whose picture the trigger's portrait and the operator card show ("" for the icon).
  QString shownPortrait() const { return triggerPortraitShown_; }
  QString shownAvatar() const { return avatarShown_; }
  QPushButton* speakerButton() const { return speaker_; }
  QSlider* volumeSlider() const { return volume_; }
  SpeakerDialog* speakerDialog() const { return speakerDialog_; }
  KeyListOverlay* keyList() const { return keyList_; }
  // The setup editor while it is open (null otherwise).
  profiles::SetupEditorDialog* setupEditor() const { return editor_; }
  // Makes the setup editor's GAMEPAD page each time the editor opens (none without it).
  void setGamepadPageFactory(std::function<QWidget*()> factory) { gamepadPage_ = std::move(factory); }
  profiles::SetupEditorModel* setupEditorModel() const { return editorModel_; }
  terminal::VostrelTerminalModel& terminal() const { return *terminal_; }
  // The scanner panel (only with a sound manager: its cues need one).
  terminal::ScannerPanel* scanner() const { return scanner_; }
  // Recording and stills (REC, STILL, RECORDINGS and the REC indicator); `capture` outlives the
  // screen. Without it the deck has none.
  void attachCapture(DeckCapture& capture);
  CaptureBar* captureBar() const { return captureBar_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QWidget* buildHeader();
  QWidget* buildControls();
  QWidget* buildChat();
  void refresh();
  void keepDeckFocus();
  // What telemetry alone changes: the uptime and the robot's own drive report.
  void refreshTelemetry();
  // The trigger's portrait, the list's portraits and the operator's avatar, fetching what is missing.
  void refreshPictures();
  void loadPicture(const QString& url);
  void pictureFailed(const QString& url);
  void refreshChat();
  void openRoster(bool open);
  void showSetupEditor(bool open);
  // The editor follows the deck's bindings, automatic ones included.
  void refreshEditorBindings();
  void passToTerminal();

  std::unique_ptr<DeckModel> model_;
  shell::SoundManager* sound_;
  std::unique_ptr<DeckKeyFilter> keys_;
  // The adapter outlives the terminal model (which refers to it).
  std::unique_ptr<terminal::HubTerminalLink> termLink_;
  std::unique_ptr<terminal::VostrelTerminalModel> terminal_;
  std::unique_ptr<DeckAnnouncements> announcements_;  // goes first: the teardown is not announced
  terminal::ScannerPanel* scanner_ = nullptr;
  bool terminalStandby_ = false;
  bool terminalWindowActive_ = true;
  VideoBezel* video_ = nullptr;
  QPushButton* trigger_ = nullptr;
  QLabel* triggerName_ = nullptr;
  QLabel* triggerId_ = nullptr;
  KeyListOverlay* keyList_ = nullptr;
  QLabel* triggerStatus_ = nullptr;
  QColor triggerTone_;
  QLabel* triggerPortrait_ = nullptr;
  QString triggerPortraitShown_ = QStringLiteral("-");  // nothing shown yet
  QLabel* avatar_ = nullptr;
  QString avatarShown_ = QStringLiteral("-");
  host::HostServices* host_ = nullptr;
  QHash<QString, QPixmap> pictures_;              // loaded, by address
  QHash<QString, shell::PictureFetch*> fetches_;  // under way, by address
  QListWidget* roster_ = nullptr;
  QLabel* uptime_ = nullptr;
  QPushButton* relink_ = nullptr;
  QPushButton* setup_ = nullptr;
  QPushButton* menu_ = nullptr;
  QLabel* operator_ = nullptr;
  DrivePad* drivePad_ = nullptr;
  QLabel* report_ = nullptr;
  QSlider* forward_ = nullptr;
  QSlider* maneuver_ = nullptr;
  QLabel* forwardValue_ = nullptr;
  QLabel* maneuverValue_ = nullptr;
  LightPanel* lights_ = nullptr;
  ServoPanel* servo_ = nullptr;
  QList<QPushButton*> resolutions_;
  QPushButton* autoLowBandwidth_ = nullptr;
  QWidget* audioRow_ = nullptr;
  QPushButton* mic_ = nullptr;
  QPushButton* speaker_ = nullptr;
  QLabel* audioStatus_ = nullptr;
  QSlider* volume_ = nullptr;
  QLabel* volumeValue_ = nullptr;
  QLabel* confirmedVolume_ = nullptr;
  SpeakerDialog* speakerDialog_ = nullptr;
  QPushButton* standby_ = nullptr;
  QVBoxLayout* optics_ = nullptr;
  CaptureBar* captureBar_ = nullptr;
  profiles::SetupEditorDialog* editor_ = nullptr;
  std::function<QWidget*()> gamepadPage_;
  profiles::SetupEditorModel* editorModel_ = nullptr;
  profiles::ActiveHardwareProfiles editorProfiles_;  // the list the open editor shows
  QList<QPushButton*> tabs_;
  QLabel* feed_ = nullptr;
  QLineEdit* composer_ = nullptr;
  QPushButton* send_ = nullptr;
};

}  // namespace pelorin::deck
