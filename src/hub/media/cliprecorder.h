#pragma once

#include <QByteArray>
#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <gst/gst.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "core/error.h"

namespace pelorin::media {

class UiPost;

// How much room the disk holding a folder has left. Behind an interface so that tests can say.
class FreeSpaceSource {
 public:
  virtual ~FreeSpaceSource() = default;
  // Bytes available to this user on the file system of `folder`; none when it cannot be told.
  virtual std::optional<std::int64_t> freeBytes(const QString& folder) const = 0;
};

// statvfs(2) of the folder (metadata only: it does not wait for the disk's writes).
class SystemFreeSpace final : public FreeSpaceSource {
 public:
  std::optional<std::int64_t> freeBytes(const QString& folder) const override;
  static SystemFreeSpace& instance();
};

// Records the robot's streams as they arrived into Matroska files, without decoding:
// H.264 access units (parsed into the file's form only) with the robot's A-law audio, or the JPEG
// path's frames as Motion JPEG, plus a subtitle track of time-aligned text lines (the telemetry).
//
// Each file ("segment") is its own GStreamer pipeline fed through leaky app sources, so a slow
// disk drops recorded frames instead of holding the live picture, and the live pipeline's
// rebuilds do not end the file. matroskamux closes a cluster at least every second and filesink
// writes unbuffered, so a process killed mid-recording leaves a file that plays up to about the
// last second; a clean stop writes the duration and the index.
//
// Segments: a new H.264 session (a media reconnect, a profile change: new parameter sets and
// possibly a new size, which a Matroska track cannot change) or a new JPEG frame size finishes the
// current file and opens the next one ("_2", "_3", ...) at the next key frame, whose first
// subtitle names the gap. A JPEG stream that pauses and resumes at the same size goes on in the
// same file; the pause shows as a gap in the timeline and a subtitle line.
//
// Threads: the push functions may be called from any thread and never wait on the disk. H.264 and
// audio are taken on the calling (streaming) thread; JPEG frames, text and stop() are timed when
// called and handed in order to the recorder's own worker thread, so that the UI thread never
// opens a file. Files are finished on a thread of their own. start(), stop() and the signals
// belong to the recorder's thread.
class ClipRecorder final : public QObject {
  Q_OBJECT
 public:
  enum class Kind { H264, Jpeg };

  struct Options {
    QString folder;    // created when missing
    QString baseName;  // file name without extension; segments add "_2", "_3", ...
    std::int64_t minFreeBytes = 2'000'000'000;
    std::int64_t maxFileBytes = 4'000'000'000;
    const FreeSpaceSource* freeSpace = nullptr;  // null: the system's
    // CLOCK_MONOTONIC in nanoseconds (the subtitle times and the JPEG frames' times); tests
    // inject their own.
    std::function<std::int64_t()> monotonicNs;
  };

  enum class StopReason { Requested, DiskSpace, FileSize, Failed };

  struct Stats {
    std::int64_t bytes = 0;        // written to every segment so far
    std::int64_t videoFrames = 0;  // pictures handed to the files
    std::int64_t spanNs = 0;       // recorded time (sum of the segments' spans)
    QStringList files;             // segments opened so far, oldest first
  };

  explicit ClipRecorder(Options options, QObject* parent = nullptr);
  // Finishes the current file (on a thread of its own; nothing waits for it).
  ~ClipRecorder() override;

  // Checks the folder and the free space. Files open when the first picture arrives.
  std::optional<core::Error> start();
  void stop();
  bool isRecording() const { return recording_.load(); }
  Stats stats() const;

  // Any thread. An H.264 access unit (any stream-format the parser takes) of media session
  // `session`, timed by its own PTS. Delta frames before a segment's first key frame are dropped.
  void pushH264(std::uint64_t session, GstBuffer* buffer, const GstCaps* caps);
  // Any thread. A-law audio of `session` (8 kHz mono), timed by its PTS on the video's clock.
  void pushAlaw(std::uint64_t session, GstBuffer* buffer);
  // Any thread. A JPEG frame as it arrived, timed by its arrival.
  void pushJpeg(const QByteArray& jpeg);
  // Any thread. The text shown from now on (one line or several); repeated in entries of at most
  // kTextCellMs so that a player shows it at any moment.
  void setText(const QString& text);
  // Waits until the worker has taken what was handed to it (tests, measurements).
  void flush();
  // Any thread. The media session ended: its segment is finished now, the next picture opens the
  // next one.
  void endSession(std::uint64_t session);
  // Whether a key frame would be welcome (a segment waits for one).
  bool wantsKeyFrame() const { return wantsKeyFrame_.load(); }

  static constexpr int kTextCellMs = 500;
  static constexpr int kClusterMs = 1000;

 signals:
  void segmentOpened(const QString& path);
  // A segment's file is complete (its index and duration written) and closed.
  void segmentFinished(const QString& path);
  // Recording ended by itself (limits, a failure) or by stop().
  void stopped(pelorin::media::ClipRecorder::StopReason reason, const QString& detail);

 private:
  struct Segment;

  // Under mutex_.
  bool ensureSegment(Kind kind, std::uint64_t session, const GstCaps* caps, QSize jpegSize, std::int64_t nowNs);
  void finishSegment();
  void pushVideoLocked(GstBuffer* buffer, GstClockTime ts);
  void fillLocked(GstClockTime upTo);
  static void pushTextCell(Segment& seg, GstClockTime from, GstClockTime to);
  void checkLimitsLocked(std::int64_t nowNs);
  void stopLocked(StopReason reason, const QString& detail);
  std::int64_t now() const;
  void pushJpegAt(const QByteArray& jpeg, std::int64_t nowNs);
  void setTextAt(const QString& text, std::int64_t nowNs);

  Options options_;
  std::shared_ptr<UiPost> post_;
  QThreadPool worker_;                  // one thread: the order of what is handed over is kept
  std::atomic<bool> recording_{false};  // as the callers see it
  bool active_ = false;                 // as the worker sees it (under mutex_): until stop() is through
  std::atomic<bool> wantsKeyFrame_{false};
  mutable std::mutex mutex_;
  std::shared_ptr<Segment> segment_;
  int segmentCount_ = 0;
  std::int64_t previousBytes_ = 0;
  std::int64_t previousSpanNs_ = 0;
  std::int64_t frames_ = 0;
  QStringList files_;
  QString text_;
  QString pendingNote_;
  std::int64_t lastEndNs_ = 0;  // monotonic time of the last picture of the previous segment
  std::int64_t lastLimitCheckNs_ = 0;
  std::int64_t bytesAtLastCheck_ = 0;
  std::uint64_t endedSession_ = 0;
};

}  // namespace pelorin::media

Q_DECLARE_METATYPE(pelorin::media::ClipRecorder::StopReason)
