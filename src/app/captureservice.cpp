/*
 * Records the robots' streams into clips and saves single pictures, for the decks and the media
 * peers alike. The deck's calls start and stop a recording, while the peers' callbacks push their
 * data into the current recorder, which they fetch as a shared copy under mutex_. A still comes
 * either from a JPEG in the request or from the next decoded frame; both ways meet in saveStill,
 * which writes a PNG on the thread pool. Results from other threads come back through post_ and
 * are reported as signals.
 */
#include "app/captureservice.h"

#include <QDir>
#include <QImageWriter>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThreadPool>
#include <QUrl>

#include "core/clock.h"
#include "core/logging.h"
#include "host/services/hostservices.h"
#include "host/services/opener.h"
#include "host/services/permissions.h"
#include "hub/media/uipost.h"
#include "store/keyvaluestore.h"

namespace pelorin::app {

namespace {

// Keeps ASCII letters, digits and hyphens and turns every other character into an underscore, so
// no path separator or dot from an id reaches a file name: "unit 7/b" becomes "unit_7_b". An empty
// id becomes "robot", and the result is cut at 64 characters.
QString fileSafe(const QString& text) {
  QString out;
  for (QChar c : text) out += (c.isLetterOrNumber() && c.unicode() < 128) || c == u'-' ? c : u'_';
  return out.isEmpty() ? QStringLiteral("robot") : out.left(64);
}

QString stamp(const QDateTime& utc, bool ms) {
  return utc.toUTC().toString(ms ? QStringLiteral("yyyyMMdd-HHmmss-zzz") : QStringLiteral("yyyyMMdd-HHmmss"));
}

// A blank setting counts as unset. If the system names no location for the default, the home
// folder is the base.
QString inFolder(const QString& configured, QStandardPaths::StandardLocation location) {
  if (!configured.trimmed().isEmpty()) return QDir::cleanPath(configured.trimmed());
  QString base = QStandardPaths::writableLocation(location);
  if (base.isEmpty()) base = QDir::homePath();
  return QDir(base).filePath(QStringLiteral("PELORIN"));
}

// Decimal units, matching megabytes(): the default of 2000 MB is 2,000,000,000 bytes and shows as
// "2.0".
QString gigabytes(std::int64_t bytes) {
  return QString::number(double(bytes) / 1e9, 'f', 1);
}

}  // namespace

CaptureService::CaptureService(core::Clock& clock, store::KeyValueStore& store, const media::FreeSpaceSource* freeSpace,
                               std::shared_ptr<host::Opener> opener, std::function<std::int64_t()> monotonicNs)
    : clock_(clock),
      store_(store),
      freeSpace_(freeSpace),
      opener_(opener ? std::move(opener) : std::make_shared<host::DesktopOpener>()),
      monotonicNs_(std::move(monotonicNs)),
      post_(std::make_shared<media::UiPost>(this)),
      deckGone_(clock.createTimer()),
      stillTimeout_(clock.createTimer()) {}

// The recorder is shared and may outlive the service, so its signal is cut here, before the
// members go. QObject's own destructor would do that only after them, too late for a report that
// arrives in between.
CaptureService::~CaptureService() {
  post_->detach();
  std::lock_guard lock(mutex_);
  if (recorder_) recorder_->disconnect(this);
}

void CaptureService::installHostService(host::HostServices& host) {
  host_ = &host;
  // The handler holds a plain `this`, so the service must be alive whenever the host runs it. Each
  // path answers `done` exactly once.
  host.setHandler(QLatin1String(host::area::kOpener), QLatin1String(kOpenOperation),
                  [this](const QVariantMap&, const host::HostChannel&, host::HostCallback done) {
                    // Only the recordings folder, never a target from the caller.
                    const QString folder = videosFolder();
                    if (!QDir().mkpath(folder)) {
                      done(host::HostReply::failure(QStringLiteral("the folder cannot be created")));
                      return;
                    }
                    if (!opener_->open(QUrl::fromLocalFile(folder))) {
                      done(host::HostReply::failure(QStringLiteral("the system could not open the folder")));
                      return;
                    }
                    done(host::HostReply::success());
                  });
}

QString CaptureService::videosFolder() const {
  return inFolder(store_.get(QLatin1String(kFolderKey)).value_or(QString()), QStandardPaths::MoviesLocation);
}

QString CaptureService::picturesFolder() const {
  return inFolder(store_.get(QLatin1String(kFolderKey)).value_or(QString()), QStandardPaths::PicturesLocation);
}

namespace {
// A missing, non-numeric, zero or negative setting gives the fallback. The value is widened before
// it is multiplied: 4000 MB is 4,000,000,000 bytes, more than a 32-bit int holds.
std::int64_t megabytes(const store::KeyValueStore& store, const char* key, int fallback) {
  bool ok = false;
  const int mb = store.get(QLatin1String(key)).value_or(QString()).toInt(&ok);
  return std::int64_t(ok && mb > 0 ? mb : fallback) * 1'000'000;
}
}  // namespace

std::int64_t CaptureService::minFreeBytes() const {
  return megabytes(store_, kMinFreeKey, kDefaultMinFreeMb);
}

std::int64_t CaptureService::maxFileBytes() const {
  return megabytes(store_, kMaxFileKey, kDefaultMaxFileMb);
}

std::shared_ptr<media::ClipRecorder> CaptureService::recorder() const {
  std::lock_guard lock(mutex_);
  return recorder_;
}

bool CaptureService::isRecording() const {
  const auto r = recorder();
  return r && r->isRecording();
}

// Returns nothing on success, or the error in capitals for display. A running recording is stopped
// first and stays stopped if the new one fails to start.
std::optional<QString> CaptureService::startRecording(const QString& robotId) {
  if (isRecording()) stopRecording();
  media::ClipRecorder::Options o;
  o.folder = videosFolder();
  o.baseName = QStringLiteral("PELORIN_%1_%2").arg(fileSafe(robotId), stamp(clock_.now(), false));
  o.minFreeBytes = minFreeBytes();
  o.maxFileBytes = maxFileBytes();
  o.freeSpace = freeSpace_;
  o.monotonicNs = monotonicNs_;
  auto recorder = std::make_shared<media::ClipRecorder>(o);
  if (const std::optional<core::Error> error = recorder->start()) {
    qCWarning(lcHub).noquote() << "[REC] not started:" << error->message;
    return error->message.toUpper();
  }
  // Connected and given the current text before it is published under the lock, so a streaming
  // thread can only ever fetch a recorder that is started and set up.
  connect(recorder.get(), &media::ClipRecorder::stopped, this, &CaptureService::onStopped);
  recorder->setText(text_);
  {
    std::lock_guard lock(mutex_);
    if (recorder_) retired_.push_back(std::move(recorder_));
    recorder_ = recorder;
  }
  robotId_ = robotId;
  emit recordingChanged(true);
  return std::nullopt;
}

// Leaves recorder_ in place, so recordedBytes() and currentFile() go on answering for the finished
// recording.
void CaptureService::stopRecording() {
  const auto r = recorder();
  if (!r || !r->isRecording()) return;
  r->stop();
  deckGone_->stop();
  emit recordingChanged(false);
}

void CaptureService::onStopped(media::ClipRecorder::StopReason reason, const QString& detail) {
  // A report from a recorder that has since been replaced says nothing about the current recording
  // and is dropped.
  if (sender() != recorder().get()) return;
  QString notice;
  switch (reason) {
    case media::ClipRecorder::StopReason::Requested:
      // stopRecording() has announced this itself; going on would emit recordingChanged(false)
      // twice.
      return;
    case media::ClipRecorder::StopReason::DiskSpace:
      notice = QStringLiteral("RECORDING STOPPED // FREE DISK SPACE UNDER %1 GB").arg(gigabytes(minFreeBytes()));
      break;
    case media::ClipRecorder::StopReason::FileSize:
      notice = QStringLiteral("RECORDING STOPPED // FILE SIZE LIMIT %1 GB").arg(gigabytes(maxFileBytes()));
      break;
    case media::ClipRecorder::StopReason::Failed:
      notice = QStringLiteral("RECORDING STOPPED // %1").arg(detail.toUpper());
      break;
  }
  emit recordingStopped(notice);
  emit recordingChanged(false);
}

qint64 CaptureService::recordedBytes() const {
  const auto r = recorder();
  return r ? r->stats().bytes : 0;
}

QString CaptureService::currentFile() const {
  const auto r = recorder();
  // The last file in the list is the current one. With an empty list the index is -1, for which
  // value() returns an empty string.
  return r ? r->stats().files.value(r->stats().files.size() - 1) : QString();
}

void CaptureService::setText(const QString& text) {
  text_ = text;
  if (const auto r = recorder()) r->setText(text);
}

void CaptureService::jpegFrame(const QByteArray& jpeg) {
  if (const auto r = recorder()) r->pushJpeg(jpeg);
}

// A robot id means a deck opened, an empty one that a deck closed. On a switch from A to B the
// count may go 1, 2, 1, or 1, 0, 1 if A closes first; in the second case the timer starts at 0 and
// B's opening cancels it within kDeckGoneMs.
void CaptureService::setDeck(const QString& robotId) {
  if (robotId.isEmpty()) {
    decks_ = std::max(0, decks_ - 1);
    if (decks_ == 0 && isRecording()) deckGone_->start(kDeckGoneMs, false, [this] { stopRecording(); });
    return;
  }
  ++decks_;
  deckGone_->stop();
  // Another robot's deck: its own file from now on.
  if (isRecording() && robotId != robotId_) startRecording(robotId);
}

// ---- the peer's streams -------------------------------------------------------------------------

void CaptureService::video(std::uint64_t session, GstBuffer* accessUnit, const GstCaps* caps) {
  if (const auto r = recorder(); r && r->isRecording()) r->pushH264(session, accessUnit, caps);
}

void CaptureService::audio(std::uint64_t session, GstBuffer* alaw) {
  if (const auto r = recorder(); r && r->isRecording()) r->pushAlaw(session, alaw);
}

void CaptureService::sessionEnded(std::uint64_t session) {
  if (const auto r = recorder()) r->endSession(session);
}

bool CaptureService::wantsKeyFrame() const {
  const auto r = recorder();
  return r && r->isRecording() && r->wantsKeyFrame();
}

// ---- stills -------------------------------------------------------------------------------------

void CaptureService::takeStill(const deck::StillRequest& request) {
  if (!request.jpeg.isEmpty()) {
    // The job uses `this` only to pass it on to the posted calls, and it holds its own share of
    // post_, which thus stays valid even if the service goes first.
    QThreadPool::globalInstance()->start([this, post = post_, request] {
      QImage image = QImage::fromData(request.jpeg, "JPEG");
      if (image.isNull()) {
        post->post([this] { emit stillFailed(QStringLiteral("UNREADABLE FRAME")); });
        return;
      }
      post->post([this, image, request] { saveStill(image, request); });
    });
    return;
  }
  {
    std::lock_guard lock(mutex_);
    pendingStill_ = request;
  }
  // Raised only after the request is stored: still() reads pendingStill_ as soon as it sees the
  // flag, and would otherwise take the previous request.
  stillWanted_ = true;
  stillTimeout_->start(kStillTimeoutMs, false, [this] {
    // The timeout and the arriving frame both try to clear the flag, and only the one that finds
    // it set reports a result.
    if (stillWanted_.exchange(false)) emit stillFailed(QStringLiteral("NO PICTURE"));
  });
}

void CaptureService::still(std::uint64_t, const QImage& frame) {
  // Checked for each offered frame, so the usual case costs one atomic exchange. If several peers
  // deliver at once, one frame wins.
  if (!stillWanted_.exchange(false)) return;
  deck::StillRequest request;
  {
    std::lock_guard lock(mutex_);
    request = pendingStill_;
  }
  post_->post([this, frame, request] {
    stillTimeout_->stop();
    saveStill(frame, request);
  });
}

void CaptureService::saveStill(QImage image, const deck::StillRequest& request) {
  const QString folder = picturesFolder();
  // Folder and name are settled here, so the pool job never reads the store. Milliseconds in the
  // name keep two stills of the same second apart; commit() would replace a file of the same name.
  const QString name = QStringLiteral("PELORIN_%1_%2.png").arg(fileSafe(request.robotId), stamp(request.time, true));
  for (const auto& [key, value] : request.text) image.setText(key, value);
  // Encoding and writing on the pool: the UI thread never waits on the disk.
  QThreadPool::globalInstance()->start([this, post = post_, image, folder, name] {
    QString failure;
    if (!QDir().mkpath(folder)) {
      failure = QStringLiteral("FOLDER NOT WRITABLE");
    } else {
      // Written aside and renamed when complete: nobody sees half a picture under its name.
      QSaveFile file(QDir(folder).filePath(name));
      QImageWriter writer(&file, "png");
      // The steps run in order and stop at the first failure. Without a successful commit()
      // QSaveFile discards what it wrote, and nothing appears under the final name.
      if (!file.open(QIODevice::WriteOnly) || !writer.write(image) || !file.commit())
        failure = QStringLiteral("NOT SAVED: %1")
                      .arg((file.errorString().isEmpty() ? writer.errorString() : file.errorString()).toUpper());
    }
    post->post([this, failure, name] {
      if (failure.isEmpty()) {
        emit stillSaved(name);
      } else {
        emit stillFailed(failure);
      }
    });
  });
}

void CaptureService::openFolder() {
  if (!host_) {
    if (!QDir().mkpath(videosFolder()) || !opener_->open(QUrl::fromLocalFile(videosFolder())))
      emit openFailed(QStringLiteral("CANNOT OPEN THE FOLDER"));
    return;
  }
  host_->invoke(QLatin1String(host::area::kOpener), QLatin1String(kOpenOperation), {},
                [this, post = post_](const host::HostReply& reply) {
                  // The error text is copied because `reply` is only a reference and the posted
                  // call may run after it has gone. Success is not reported.
                  if (!reply.ok) post->post([this, text = reply.error] { emit openFailed(text.toUpper()); });
                });
}

}  // namespace pelorin::app
