/*
 * Declares the widget side of the update module, with the model as the one source of what is
 * shown. The accessors hand out the panel's own widgets and model, which stay owned by the panel
 * and live no longer than it does.
 */
#pragma once

#include <QPointer>

#include <memory>

#include "settings/moduleframe.h"

class QLabel;
class QPlainTextEdit;
class QProgressBar;

namespace pelorin::core {
class Clock;
class Timer;
}  // namespace pelorin::core
namespace pelorin::host {
class HostServices;
}
namespace pelorin::shell {
class CueButton;
class SoundManager;
}  // namespace pelorin::shell
namespace pelorin::store {
class KeyValueStore;
}

namespace pelorin::settings {

class RosterSource;
class UpdatePanelModel;

// The "APPLICATION UPDATE" module: draws its UpdatePanelModel and forwards the operator's
// actions. It tells the model when its window is activated again. Download figures are redrawn
// at most kRefreshMs apart, however often progress arrives.
class UpdatePanel : public ModuleFrame {
  Q_OBJECT
 public:
  // In milliseconds: progress messages alone cause at most about five redraws a second, while a
  // state change redraws immediately.
  static constexpr int kRefreshMs = 200;

  // The model and its gate keep references to the clock, the roster and the store, so these must
  // outlive the panel.
  UpdatePanel(host::HostServices* host, RosterSource& roster, const store::KeyValueStore& store, core::Clock& clock,
              shell::SoundManager& sound, QWidget* parent = nullptr);
  // Defined in the source file because progressRefresh_ needs the complete core::Timer to delete
  // it, and here the type is only declared.
  ~UpdatePanel() override;

  UpdatePanelModel& model() const { return *model_; }
  QLabel* versionLabel() const { return version_; }
  QLabel* statusLabel() const { return status_; }
  QLabel* standbyLabel() const { return standby_; }
  QPlainTextEdit* notes() const { return notes_; }
  QProgressBar* progressBar() const { return bar_; }
  QLabel* downloadLabel() const { return detail_; }
  shell::CueButton* checkButton() const { return check_; }
  shell::CueButton* devicesButton() const { return devices_; }
  shell::CueButton* installButton() const { return install_; }
  shell::CueButton* cancelButton() const { return cancel_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  // The enclosing window is known for certain only once the panel is shown, so the filter is
  // installed here and not in the constructor.
  void showEvent(QShowEvent* event) override;

 private:
  void refresh();
  void refreshProgress();

  UpdatePanelModel* model_ = nullptr;
  core::Clock& clock_;
  std::unique_ptr<core::Timer> progressRefresh_;
  // Not owned; a QPointer because the window can be destroyed before the panel.
  QPointer<QWidget> watchedWindow_;
  QLabel* version_ = nullptr;
  QLabel* status_ = nullptr;
  QLabel* standby_ = nullptr;
  QPlainTextEdit* notes_ = nullptr;
  QProgressBar* bar_ = nullptr;
  QLabel* detail_ = nullptr;
  shell::CueButton* check_ = nullptr;
  shell::CueButton* devices_ = nullptr;
  shell::CueButton* install_ = nullptr;
  shell::CueButton* cancel_ = nullptr;
};

}  // namespace pelorin::settings
