/*
 * Drives an update from check to restart as a row of asynchronous calls, where one reply starts
 * the next step. check() stores the release in record_; install() asks the gate, download()
 * transfers, and afterDownload() asks the gate again before installing and restarting. The steps
 * of a chain capture its number and stop when chain_ has moved on, which a new check, a new
 * install, a failure or destruction brings about. state_ decides which actions are open, and
 * setState() tells the panel.
 */
#include "settings/updatepanelmodel.h"

#include <QPointer>

#include <cmath>

#include "core/clock.h"
#include "core/logging.h"
#include "deck/brontalcontrolsettings.h"
#include "host/services/orderedchannel.h"
#include "settings/standbygate.h"
#include "store/keyvaluestore.h"

namespace pelorin::settings {

namespace {

// Host reasons are plain text from the update service; a long one is cut for the log.
QString excerpt(const QString& text) {
  return text.size() > 300 ? text.left(300) + QStringLiteral("\u2026") : text;
}

// A host text as a sentence: a capital first letter and a closing full stop.
QString sentence(QString text) {
  // For example "signature mismatch" becomes "Signature mismatch." A text cut by excerpt() ends in
  // an ellipsis and gets no full stop. An empty one stays empty, so no reason line appears.
  text = text.trimmed();
  if (text.isEmpty()) return text;
  text[0] = text[0].toUpper();
  if (!text.endsWith(QLatin1Char('.')) && !text.endsWith(QChar(0x2026))) text += QLatin1Char('.');
  return text;
}

}  // namespace

UpdatePanelModel::UpdatePanelModel(host::HostServices* host, RosterSource& roster, const store::KeyValueStore& store,
                                   core::Clock& clock, QObject* parent)
    : QObject(parent),
      api_(host),
      clock_(clock),
      gate_(std::make_unique<StandbyGate>(roster, store, clock)),
      checkDeadline_(clock.createTimer()) {
  // The gate's changes go out as the model's own, so the panel has one signal to follow for both.
  connect(gate_.get(), &StandbyGate::changed, this, &UpdatePanelModel::changed);
  // A robot's standby changed in another window, or the whole store was cleared.
  connect(&store, &store::KeyValueStore::changed, this, [this](const QString& key) {
    if (deck::isControlSettingsChange(key)) evaluateGate();
  });
}

UpdatePanelModel::~UpdatePanelModel() {
  // Raised before the cancel call: a QPointer to this object is not yet null inside the
  // destructor, so the chain test is what stops a reply that arrives from here on.
  ++chain_;
  gate_->stop();
  // Nothing may be installed from an abandoned chain; the transfer itself is stopped too.
  if (downloading_) api_.cancelUpdate(downloading_);
}

void UpdatePanelModel::start(const QString& token, const std::optional<account::OperatorProfile>& profile) {
  token_ = token;
  profile_ = profile;
  if (!api_.available()) {
    version_ = QString::fromLatin1(kDevelopmentBuildText);
  } else {
    QPointer<UpdatePanelModel> self(this);
    api_.appVersion([self](const host::HostReply& reply) {
      if (!self) return;
      // A failed reply is treated like an empty version, and both show as "Unknown".
      const QString version = reply.ok ? reply.value.toString() : QString();
      self->version_ = version.isEmpty() ? QString::fromLatin1(kUnknownVersionText) : version;
      emit self->changed();
    });
  }
  emit changed();
  evaluateGate();
  // Outside the host check() would put the panel into Error, so opening it there leaves the state
  // at Idle.
  if (api_.available()) check();
}

void UpdatePanelModel::setSession(const QString& token, const std::optional<account::OperatorProfile>& profile) {
  // An unchanged session starts no new roster fetch.
  if (token == token_ && profile == profile_) return;
  token_ = token;
  profile_ = profile;
  evaluateGate();
}

void UpdatePanelModel::windowActivated() {
  evaluateGate();
}

void UpdatePanelModel::evaluateGate() {
  // No callback is passed: the outcome reaches the panel through the gate's changed() signal.
  gate_->evaluate(token_, profile_);
}

bool UpdatePanelModel::busy() const {
  switch (state_) {
    case State::Checking:
    case State::Verifying:
    case State::Downloading:
    case State::Installing:
    case State::Restart:
      return true;
    default:
      return false;
  }
}

bool UpdatePanelModel::canCheckDevices() const {
  // Refused while busy, since a new evaluation would replace the one an install may be waiting
  // for.
  return !busy() && gate_->state() != StandbyGate::State::Checking;
}

bool UpdatePanelModel::canInstall() const {
  return state_ == State::Available && gate_->ready();
}

QString UpdatePanelModel::statusText() const {
  switch (state_) {
    case State::Idle:
      return QStringLiteral("Check for the latest release.");
    case State::Checking:
      return QStringLiteral("Checking for updates\u2026");
    case State::Available:
      return QStringLiteral("Version %1 is available.").arg(record_.value(QStringLiteral("version")).toString());
    case State::Current:
      return QStringLiteral("You are up to date.");
    case State::Verifying:
      return QStringLiteral("Verifying that all devices are in STANDBY\u2026");
    case State::Downloading:
      return QStringLiteral("Downloading signed update\u2026");
    case State::Installing:
      return QStringLiteral("Installing update\u2026");
    case State::Restart:
      return QStringLiteral("Restarting PELORIN\u2026");
    case State::Error:
      return error_;
  }
  return {};
}

QString UpdatePanelModel::downloadText() const {
  // Until the host reports "Started" the phase is None, which gives the "Connecting" text.
  if (state_ != State::Downloading) return {};
  if (phase_ == Phase::Signature) return QStringLiteral("Verifying signature\u2026");
  if (phase_ == Phase::Transfer) return meter_.text(clock_.nowMs());
  return QStringLiteral("Connecting\u2026");
}

void UpdatePanelModel::setState(State state) {
  state_ = state;
  emit changed();
}

// Ends the current chain from whichever step failed. `text` becomes the status line and `reason`
// the smaller line beneath it. progress_ may keep its last number, but progressShown() is false in
// Error.
void UpdatePanelModel::fail(const QString& text, const QString& reason) {
  ++chain_;  // whatever of this chain still answers is dropped
  checkDeadline_->stop();
  qCWarning(lcSettings).noquote() << "update:" << excerpt(reason);
  error_ = text;
  reason_ = sentence(excerpt(reason));
  phase_ = Phase::None;
  setState(State::Error);
}

void UpdatePanelModel::check() {
  if (busy()) return;
  if (!api_.available()) {
    error_ = QString::fromLatin1(kOutsideHostText);
    reason_.clear();
    setState(State::Error);
    return;
  }
  const quint64 chain = ++chain_;
  error_.clear();
  // A check may start while a release is on offer. Dropping the record here means the old handle
  // cannot be used if this check fails or finds nothing.
  record_.clear();
  progress_.reset();
  meter_.reset();
  setState(State::Checking);
  // The host ends the check at the same limit; this one keeps the panel to it whatever the
  // host does.
  checkDeadline_->start(kCheckTimeoutMs, false, [this, chain] {
    if (chain == chain_) fail(QString::fromLatin1(kCheckFailedText), QStringLiteral("the update check timed out"));
  });
  QPointer<UpdatePanelModel> self(this);
  api_.checkForUpdate({{QStringLiteral("timeout"), kCheckTimeoutMs}}, [self, chain](const host::HostReply& reply) {
    if (!self || chain != self->chain_) return;
    // Reply and deadline compete, and the first one wins: a reply stops the timer, while a timeout
    // goes through fail(), which raises chain_ and so drops a later reply.
    self->checkDeadline_->stop();
    if (!reply.ok) {
      self->fail(QString::fromLatin1(kCheckFailedText), reply.error);
      return;
    }
    const QVariantMap record = reply.value.toMap();
    // A record with a handle is a release that can be downloaded. Anything else, an empty reply
    // included, counts as up to date and leaves record_ empty.
    if (record.contains(QStringLiteral("handle"))) {
      self->record_ = record;
      self->setState(State::Available);
    } else {
      self->setState(State::Current);
    }
  });
}

void UpdatePanelModel::checkDevices() {
  if (!canCheckDevices()) return;
  evaluateGate();
}

void UpdatePanelModel::install() {
  if (state_ != State::Available || record_.isEmpty() || !gate_->ready()) return;
  const quint64 chain = ++chain_;
  error_.clear();
  setState(State::Verifying);
  QPointer<UpdatePanelModel> self(this);
  // ready() above reflects an earlier evaluation, so the roster is fetched again before the
  // download. If a robot blocks now, the release stays on offer and the standby line names the
  // robot.
  gate_->evaluate(token_, profile_, [self, chain](bool ready) {
    if (!self || chain != self->chain_) return;
    if (!ready) {
      self->setState(State::Available);
      return;
    }
    self->download(chain);
  });
}

void UpdatePanelModel::download(quint64 chain) {
  const qint64 handle = record_.value(QStringLiteral("handle")).toLongLong();
  progress_.reset();
  meter_.reset();
  phase_ = Phase::None;
  // Cleared for each download, so that an earlier cancel cannot make a real failure of this one
  // look like a cancellation.
  cancelRequested_ = false;
  downloading_ = handle;
  setState(State::Downloading);
  QPointer<UpdatePanelModel> self(this);
  // The channel must exist before the host call, which takes its sink. channel_ holds it until the
  // download's reply, and the chain test drops messages that come later.
  channel_ = std::make_shared<host::OrderedChannel>([self, chain](const QVariantMap& message) {
    if (self && chain == self->chain_) self->onProgress(message);
  });
  api_.downloadUpdate(handle, channel_->sink(), [self, chain](const host::HostReply& reply) {
    if (!self || chain != self->chain_) return;
    // Zero means that no download runs, so neither cancel() nor the destructor tries to stop a
    // finished one.
    self->downloading_ = 0;
    self->channel_.reset();
    if (!reply.ok) {
      // After a cancel the failed reply is the expected end: the release is offered again and no
      // error is shown.
      if (self->cancelRequested_) {
        qCInfo(lcSettings) << "update download cancelled";
        self->cancelRequested_ = false;
        self->progress_.reset();
        self->phase_ = Phase::None;
        self->setState(State::Available);
        return;
      }
      self->fail(QString::fromLatin1(kInstallFailedText), reply.error);
      return;
    }
    self->afterDownload(chain, reply.value.toLongLong());
  });
}

void UpdatePanelModel::onProgress(const QVariantMap& message) {
  const QString event = message.value(QStringLiteral("event")).toString();
  const QVariantMap data = message.value(QStringLiteral("data")).toMap();
  if (event == QLatin1String("Started")) {
    bool ok = false;
    const qint64 total = data.value(QStringLiteral("contentLength")).toLongLong(&ok);
    // A missing, unreadable or negative length counts as unknown, and progress_ stays empty for
    // the busy bar. Zero is known, but the test for a positive total below keeps it out of the
    // division.
    const bool known = ok && data.contains(QStringLiteral("contentLength")) && total >= 0;
    meter_.start(known ? std::optional<std::int64_t>(total) : std::nullopt, clock_.nowMs());
    if (known)
      progress_ = 0;
    else
      progress_.reset();
    phase_ = Phase::Transfer;
  } else if (event == QLatin1String("Progress")) {
    meter_.add(data.value(QStringLiteral("chunkLength")).toLongLong(), clock_.nowMs());
    if (const auto total = meter_.total(); total && *total > 0) {
      // Rounded, but 100 only once the host says the transfer finished.
      const double percent = std::round(double(meter_.received()) * 100.0 / double(*total));
      // With 858 of 2000 bytes, 42.9 becomes 43. With 1999 of 2000, 99.95 rounds to 100 and is
      // held at 99.
      progress_ = int(std::min(99.0, std::max(0.0, percent)));
    }
  } else if (event == QLatin1String("Finished")) {
    progress_ = 100;
    phase_ = Phase::Signature;
  } else {
    // An unknown event changes nothing, so no signal is sent.
    return;
  }
  emit progressChanged();
}

void UpdatePanelModel::afterDownload(quint64 chain, qint64 bytes) {
  phase_ = Phase::None;
  setState(State::Verifying);
  QPointer<UpdatePanelModel> self(this);
  // The transfer can take long enough for a robot to leave standby, so the earlier answer is not
  // relied on for the install.
  gate_->evaluate(token_, profile_, [self, chain, bytes](bool ready) {
    if (!self || chain != self->chain_) return;
    if (!ready) {
      // A robot left standby meanwhile; a later install downloads again.
      self->progress_.reset();
      self->setState(State::Available);
      return;
    }
    self->setState(State::Installing);
    // The record is still the downloaded release, because check(), which clears it, refuses to run
    // while busy.
    const qint64 handle = self->record_.value(QStringLiteral("handle")).toLongLong();
    self->api_.installUpdate(handle, bytes, [self, chain](const host::HostReply& installed) {
      if (!self || chain != self->chain_) return;
      if (!installed.ok) {
        self->fail(QString::fromLatin1(kInstallFailedText), installed.error);
        return;
      }
      self->setState(State::Restart);
      // Success needs no step here: the state stays Restart, which counts as busy and keeps the
      // actions closed.
      self->api_.restart([self, chain](const host::HostReply& restarted) {
        if (!self || chain != self->chain_) return;
        // Installed, but the program could not start again: the text stays the install's,
        // the host's reason goes to the log.
        if (!restarted.ok) self->fail(QString::fromLatin1(kInstallFailedText), restarted.error);
      });
    });
  });
}

void UpdatePanelModel::cancel() {
  if (state_ != State::Downloading || !downloading_) return;
  // Set before the call, so that the download's reply finds it even if it comes at once. The state
  // changes in that reply, not here.
  cancelRequested_ = true;
  api_.cancelUpdate(downloading_);
}

}  // namespace pelorin::settings
