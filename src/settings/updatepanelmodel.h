#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

#include "account/records.h"
#include "host/services/hostapi.h"
#include "settings/downloadmeter.h"

namespace pelorin::core {
class Clock;
class Timer;
}  // namespace pelorin::core
namespace pelorin::host {
class HostServices;
class OrderedChannel;
}  // namespace pelorin::host
namespace pelorin::store {
class KeyValueStore;
}

namespace pelorin::settings {

class RosterSource;
class StandbyGate;

// The update panel's rules: the installed version, the update check, the standby gate and the
// install chain (gate, download with progress, gate again, install, restart). Every call goes
// to the host's update service through HostServices; without a host (a build outside it) the
// panel says so and checks nothing.
//
// A check, download or install belongs to a chain with a generation: a step whose chain is no
// longer current does nothing, and destroying the model abandons its chain (a download still
// running is cancelled, and nothing is installed from it).
class UpdatePanelModel : public QObject {
  Q_OBJECT
 public:
  enum class State { Idle, Checking, Available, Current, Verifying, Downloading, Installing, Restart, Error };
  // Within Downloading: the transfer, then the host's signature check.
  enum class Phase { None, Transfer, Signature };

  static constexpr int kCheckTimeoutMs = 30000;
  static constexpr char kDevelopmentBuildText[] = "Development build";
  static constexpr char kUnknownVersionText[] = "Unknown";
  static constexpr char kOutsideHostText[] = "Updates are available in installed builds only.";
  static constexpr char kCheckFailedText[] = "Could not check for updates.";
  static constexpr char kInstallFailedText[] = "Update could not be installed.";

  UpdatePanelModel(host::HostServices* host, RosterSource& roster, const store::KeyValueStore& store,
                   core::Clock& clock, QObject* parent = nullptr);
  ~UpdatePanelModel() override;

  // The panel is shown: the installed version, a gate evaluation, and (inside the host) a check.
  void start(const QString& token, const std::optional<account::OperatorProfile>& profile);
  // The session's token or profile; the gate is evaluated again when either changed.
  void setSession(const QString& token, const std::optional<account::OperatorProfile>& profile);
  // The window was activated again.
  void windowActivated();

  // The operator's actions.
  void check();
  void checkDevices();
  void install();
  // Stops a running download (the panel goes back to the available release).
  void cancel();

  State state() const { return state_; }
  Phase phase() const { return phase_; }
  bool insideHost() const { return api_.available(); }
  bool busy() const;
  QString versionText() const { return version_; }
  QString statusText() const;
  QString errorText() const { return error_; }
  // In state Error: why, as the host said it ("The update package signature is not valid: …."),
  // shown beneath the status line; empty otherwise.
  QString reasonText() const { return state_ == State::Error ? reason_ : QString(); }
  const QVariantMap& record() const { return record_; }
  QString releaseNotes() const { return record_.value(QStringLiteral("body")).toString(); }
  bool notesShown() const { return state_ == State::Available && !releaseNotes().isEmpty(); }
  std::optional<int> progress() const { return progress_; }
  bool progressShown() const { return progress_ && (state_ == State::Downloading || state_ == State::Installing); }
  // A transfer of unknown size: a bar without a percentage.
  bool progressIndeterminate() const { return state_ == State::Downloading && !progress_; }
  const DownloadMeter& meter() const { return meter_; }
  // The line under the bar while downloading: the transfer figures, then the signature check.
  QString downloadText() const;
  StandbyGate& gate() const { return *gate_; }

  bool canCheck() const { return !busy(); }
  bool canCheckDevices() const;
  bool installShown() const { return state_ == State::Available; }
  bool canInstall() const;
  bool canCancel() const { return state_ == State::Downloading; }

 signals:
  void changed();
  // Progress only (the bar and the figures under it).
  void progressChanged();

 private:
  void setState(State state);
  void evaluateGate();
  void fail(const QString& text, const QString& reason);
  void download(quint64 chain);
  void onProgress(const QVariantMap& message);
  void afterDownload(quint64 chain, qint64 bytes);

  host::HostApi api_;
  core::Clock& clock_;
  std::unique_ptr<StandbyGate> gate_;
  std::unique_ptr<core::Timer> checkDeadline_;
  std::shared_ptr<host::OrderedChannel> channel_;
  QString token_;
  std::optional<account::OperatorProfile> profile_;
  State state_ = State::Idle;
  Phase phase_ = Phase::None;
  QString version_ = QStringLiteral("\u2014");
  QString error_;
  QString reason_;
  QVariantMap record_;
  std::optional<int> progress_;
  DownloadMeter meter_;
  quint64 chain_ = 0;
  qint64 downloading_ = 0;  // the release handle while its download runs
  bool cancelRequested_ = false;
};

}  // namespace pelorin::settings
