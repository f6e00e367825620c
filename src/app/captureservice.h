#pragma once

#include <QString>

#include <atomic>
#include <memory>
#include <mutex>

#include "deck/deckcapture.h"
#include "hub/media/cliprecorder.h"
#include "hub/media/mediatap.h"
#include "store/capturekeys.h"

namespace pelorin::core {
class Clock;
class Timer;
}  // namespace pelorin::core
namespace pelorin::store {
class KeyValueStore;
}
namespace pelorin::host {
class HostServices;
class Opener;
}  // namespace pelorin::host

namespace pelorin::media {
class UiPost;
}

namespace pelorin::app {

// Recording and stills for the whole program (deck::DeckCapture for the decks, media::MediaTap
// for every peer). Clips go to the Videos folder and stills to the Pictures folder (XDG), each in
// a PELORIN subfolder, unless the "capture.folder" setting names one folder for both. The limits
// are settings too: "capture.min_free_mb" (free disk space kept, default 2000 MB) and
// "capture.max_file_mb" (per file, default 4000 MB).
//
// A robot switch goes on into a new file named for the new robot; a recording whose deck closed
// (and no other opened) stops after kDeckGoneMs. Stills are encoded and written on the thread
// pool; the media path's still is the next decoded frame at the stream's own size.
class CaptureService final : public deck::DeckCapture, public media::MediaTap {
  Q_OBJECT
 public:
  static constexpr const char* kFolderKey = store::capture::kFolderKey;
  static constexpr const char* kMinFreeKey = store::capture::kMinFreeKey;
  static constexpr const char* kMaxFileKey = store::capture::kMaxFileKey;
  static constexpr int kDefaultMinFreeMb = store::capture::kDefaultMinFreeMb;
  static constexpr int kDefaultMaxFileMb = store::capture::kDefaultMaxFileMb;
  static constexpr int kDeckGoneMs = 2000;
  static constexpr int kStillTimeoutMs = 3000;
  // The host operation that opens the recordings folder (only that folder).
  static constexpr char kOpenOperation[] = "open_recordings";

  // `freeSpace` and `opener` default to the system's. `monotonicNs` times the subtitles and the
  // JPEG frames (default: the steady clock).
  CaptureService(core::Clock& clock, store::KeyValueStore& store, const media::FreeSpaceSource* freeSpace = nullptr,
                 std::shared_ptr<host::Opener> opener = nullptr, std::function<std::int64_t()> monotonicNs = {});
  ~CaptureService() override;

  // Serves kOpenOperation in the host's opener area; openFolder() goes through it.
  void installHostService(host::HostServices& host);

  QString videosFolder() const;
  QString picturesFolder() const;
  std::int64_t minFreeBytes() const;
  std::int64_t maxFileBytes() const;
  // The recording of now (null before the first); for tests and measurements.
  std::shared_ptr<media::ClipRecorder> recorder() const;

  bool isRecording() const override;
  std::optional<QString> startRecording(const QString& robotId) override;
  void stopRecording() override;
  qint64 recordedBytes() const override;
  QString currentFile() const override;
  void setText(const QString& text) override;
  void jpegFrame(const QByteArray& jpeg) override;
  void takeStill(const deck::StillRequest& request) override;
  void openFolder() override;
  void setDeck(const QString& robotId) override;

  void video(std::uint64_t session, GstBuffer* accessUnit, const GstCaps* caps) override;
  void audio(std::uint64_t session, GstBuffer* alaw) override;
  void sessionEnded(std::uint64_t session) override;
  bool wantsKeyFrame() const override;
  bool wantsStill() const override { return stillWanted_.load(); }
  void still(std::uint64_t session, const QImage& frame) override;

 private:
  void saveStill(QImage image, const deck::StillRequest& request);
  void onStopped(media::ClipRecorder::StopReason reason, const QString& detail);

  core::Clock& clock_;
  store::KeyValueStore& store_;
  const media::FreeSpaceSource* freeSpace_;
  std::shared_ptr<host::Opener> opener_;
  std::function<std::int64_t()> monotonicNs_;
  host::HostServices* host_ = nullptr;
  std::shared_ptr<media::UiPost> post_;
  mutable std::mutex mutex_;
  std::shared_ptr<media::ClipRecorder> recorder_;
  // Earlier recorders: a streaming thread may still hold one for a moment.
  std::vector<std::shared_ptr<media::ClipRecorder>> retired_;
  QString robotId_;
  QString text_;
  int decks_ = 0;
  std::unique_ptr<core::Timer> deckGone_;
  std::atomic<bool> stillWanted_{false};
  deck::StillRequest pendingStill_;
  std::unique_ptr<core::Timer> stillTimeout_;
};

}  // namespace pelorin::app
