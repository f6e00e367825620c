/*
 * Writes arriving pictures, audio and text into a series of Matroska files, each with its own
 * pipeline held in a Segment. Pictures drive everything: pushVideoLocked stamps one in file time,
 * then fillLocked brings the subtitles and audio up to it, and checkLimitsLocked may end the
 * recording. H.264 and audio enter on the caller's thread, while JPEG frames, text and stop
 * requests pass through a single worker; mutex_ guards the state they share. finishSegment
 * detaches a segment and leaves closing its file to a separate thread. RecorderTap forwards a
 * media session's callbacks to whichever recorder is set.
 */
#include "hub/media/cliprecorder.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>

#include <gst/app/gstappsrc.h>
#include <sys/statvfs.h>

#include <chrono>
#include <thread>

#include "core/logging.h"
#include "hub/media/gstref.h"
#include "hub/media/gstsupport.h"
#include "hub/media/mediatap.h"
#include "hub/media/uipost.h"

namespace pelorin::media {

namespace {

constexpr GstClockTime kMs = GST_MSECOND;
// A picture after this long without one marks a gap in the subtitles.
constexpr GstClockTime kGap = 2000 * kMs;
// Missing audio is filled with silence once it lags the picture by this much, so that the muxer,
// which interleaves by time, never waits for a stream that has stopped.
constexpr GstClockTime kAudioLag = 300 * kMs;
// Filling stops this far short of the picture, which leaves room for real audio that is only
// slightly late.
constexpr GstClockTime kAudioFillBehind = 100 * kMs;
constexpr GstClockTime kTextHold = 200 * kMs;
// 8000 samples a second at one byte each.
constexpr int kAlawBytesPerMs = 8;
constexpr guchar kAlawSilence = 0xD5;
constexpr std::int64_t kLimitCheckNs = 1'000'000'000;
constexpr std::int64_t kMinHeadroom = 4 * 1024 * 1024;  // the index and the last clusters
constexpr int kFinishTimeoutMs = 10000;

std::int64_t steadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Keeps ASCII letters, digits, '-' and '_' and turns the rest into '_', so no path separator or
// dot gets through: "Lab 3/a" becomes "Lab_3_a".
QString safeName(const QString& name) {
  QString out;
  for (QChar c : name) out += (c.isLetterOrNumber() && c.unicode() < 128) || c == u'-' || c == u'_' ? c : u'_';
  if (out.isEmpty()) out = QStringLiteral("clip");
  return out.left(120);
}

// With blocking off, a push never waits for the disk; beyond maxBytes the data is dropped. The
// caller has to add the returned source to a bin.
GstElement* makeSource(const char* name, GstCaps* caps, guint64 maxBytes) {
  GstElement* src = makeElement("appsrc", name);
  if (!src) return nullptr;
  g_object_set(src, "caps", caps, "format", GST_FORMAT_TIME, "is-live", TRUE, "block", FALSE, "max-bytes", maxBytes,
               "leaky-type", 1 /* upstream: a full queue drops the newest */, nullptr);
  return src;
}

QString durationText(std::int64_t ns) {
  return QString::number(double(ns) / 1e9, 'f', 1);
}

}  // namespace

std::optional<std::int64_t> SystemFreeSpace::freeBytes(const QString& folder) const {
  struct statvfs s {};
  if (statvfs(QFile::encodeName(folder).constData(), &s) != 0) return std::nullopt;
  // Both factors are widened before multiplying, so large disks do not overflow: 1,000,000 blocks
  // of 4096 bytes give 4,096,000,000.
  return std::int64_t(s.f_bavail) * std::int64_t(s.f_frsize);
}

SystemFreeSpace& SystemFreeSpace::instance() {
  static SystemFreeSpace source;
  return source;
}

// State of one file and its pipeline. It is held by shared_ptr because the finishing thread goes
// on using it after the recorder has let go. All GstClockTime members except firstPts are in file
// time, starting at 0.
struct ClipRecorder::Segment {
  ElementPtr pipeline;
  GstElement* video = nullptr;
  GstElement* audio = nullptr;
  GstElement* text = nullptr;
  Kind kind = Kind::H264;
  std::uint64_t session = 0;
  QSize jpegSize;
  QString path;
  // Atomic because the pipeline's streaming thread adds to it while stats() and the limit check
  // read it.
  std::atomic<std::int64_t> bytes{0};
  GstClockTime firstPts = GST_CLOCK_TIME_NONE;  // H.264: the stream time that is 0 in the file
  std::int64_t startNs = 0;                     // monotonic time that is 0 in the file
  std::int64_t frames = 0;
  GstClockTime lastVideo = 0;
  // Where the audio handed over so far ends; the next audio or silence starts here or later.
  // textEnd does the same for the subtitles.
  GstClockTime audioEnd = 0;
  GstClockTime textEnd = 0;
  QString cellText;  // what the open subtitle entry says
};

ClipRecorder::ClipRecorder(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)), post_(std::make_shared<UiPost>(this)) {
  ensureGstreamer();
  // The stop reason needs a registered type to travel through queued signal connections.
  qRegisterMetaType<StopReason>();
  if (!options_.freeSpace) options_.freeSpace = &SystemFreeSpace::instance();
  if (!options_.monotonicNs) options_.monotonicNs = steadyNs;
  worker_.setMaxThreadCount(1);
}

ClipRecorder::~ClipRecorder() {
  // The worker's tasks use this object, so they are drained before the last segment is finished.
  // The finishing thread may outlive the recorder: it holds the segment and post_ by shared
  // pointers. No stopped signal comes from here, because stopLocked is bypassed.
  post_->detach();
  worker_.waitForDone();
  std::lock_guard lock(mutex_);
  recording_ = false;
  finishSegment();
}

std::int64_t ClipRecorder::now() const {
  return options_.monotonicNs();
}

std::optional<core::Error> ClipRecorder::start() {
  if (recording_) return std::nullopt;
  // Without this wait, a stopLocked still queued from the previous stop() would clear active_ and
  // end the new recording.
  flush();  // a stop still on its way
  if (!haveFactories({"appsrc", "h264parse", "matroskamux", "filesink"}))
    return core::Error::media(QStringLiteral("Matroska recording is unavailable"));
  if (!QDir().mkpath(options_.folder)) return core::Error::storage(QStringLiteral("cannot create the folder"));
  const std::optional<std::int64_t> free = options_.freeSpace->freeBytes(options_.folder);
  // With the default limit this asks for 2,000,000,000 + 4,194,304 bytes. An unknown amount of
  // free space does not prevent a start.
  if (free && *free < options_.minFreeBytes + kMinHeadroom) {
    return core::Error::storage(QStringLiteral("not enough free disk space"));
  }
  std::lock_guard lock(mutex_);
  // text_ is deliberately not part of this reset: a text set before start() appears in the first
  // file.
  segmentCount_ = 0;
  previousBytes_ = previousSpanNs_ = frames_ = 0;
  files_.clear();
  pendingNote_.clear();
  lastEndNs_ = 0;
  lastLimitCheckNs_ = now();
  bytesAtLastCheck_ = 0;
  // pushH264 drops pictures whose session equals this value, so H.264 sessions need ids other than
  // 0.
  endedSession_ = 0;
  active_ = true;
  recording_ = true;
  wantsKeyFrame_ = true;
  return std::nullopt;
}

void ClipRecorder::stop() {
  // The exchange makes a second stop() do nothing and turns new pushes away at once. active_ stays
  // true until the queued task runs, so JPEG frames handed over earlier are still written.
  if (!recording_.exchange(false)) return;
  // After what was handed over before it.
  worker_.start([this] {
    std::lock_guard lock(mutex_);
    stopLocked(StopReason::Requested, {});
  });
}

void ClipRecorder::flush() {
  worker_.waitForDone();
}

ClipRecorder::Stats ClipRecorder::stats() const {
  std::lock_guard lock(mutex_);
  Stats s;
  // The open segment is not yet part of the previous totals; finishSegment adds it there when it
  // closes.
  s.bytes = previousBytes_ + (segment_ ? segment_->bytes.load() : 0);
  s.videoFrames = frames_;
  s.spanNs = previousSpanNs_ + (segment_ ? std::int64_t(segment_->lastVideo) : 0);
  s.files = files_;
  return s;
}

void ClipRecorder::stopLocked(StopReason reason, const QString& detail) {
  // Only the first reason is reported. If a limit ends the recording while a requested stop is
  // still queued, the later call returns here.
  if (!active_) return;
  active_ = false;
  recording_ = false;
  wantsKeyFrame_ = false;
  finishSegment();
  // Posted rather than emitted, because this runs with mutex_ held and possibly on a streaming
  // thread.
  post_->post([this, reason, detail] { emit stopped(reason, detail); });
}

// ---- segments -----------------------------------------------------------------------------------

bool ClipRecorder::ensureSegment(Kind kind, std::uint64_t session, const GstCaps* caps, QSize jpegSize,
                                 std::int64_t nowNs) {
  // Returns true with a segment open that fits the input. H.264 passes an empty size and JPEG
  // passes session 0, so for each kind only the other field can force a new file.
  if (segment_ && segment_->kind == kind && segment_->session == session && segment_->jpegSize == jpegSize) return true;
  // Has to come first: it sets lastEndNs_, from which the gap note below is computed.
  if (segment_) finishSegment();

  auto seg = std::make_shared<Segment>();
  seg->kind = kind;
  seg->session = session;
  seg->jpegSize = jpegSize;
  seg->startNs = nowNs;
  ++segmentCount_;
  const QString stem =
      safeName(options_.baseName) + (segmentCount_ > 1 ? QStringLiteral("_%1").arg(segmentCount_) : QString());
  seg->path = QDir(options_.folder).filePath(stem + QStringLiteral(".mkv"));
  // With base name "run", the first file is run.mkv, or run-2.mkv if that exists; the second
  // segment is run_2.mkv.
  for (int n = 2; QFileInfo::exists(seg->path) && n < 1000; ++n) {
    seg->path = QDir(options_.folder).filePath(stem + QStringLiteral("-%1.mkv").arg(n));
  }

  seg->pipeline = adoptElement(gst_pipeline_new("clip"));
  GstBin* bin = GST_BIN(seg->pipeline.get());
  GstElement* mux = makeElement("matroskamux");
  GstElement* sink = makeElement("filesink");
  if (!mux || !sink) return false;
  g_object_set(mux, "max-cluster-duration", gint64(kClusterMs) * GST_MSECOND, "min-cluster-duration",
               gint64(kClusterMs / 2) * GST_MSECOND, "writing-app", "PELORIN", nullptr);
  // Without a sync to the clock, data is written as it comes, and with async off the change to
  // PLAYING does not wait for a first buffer.
  g_object_set(sink, "location", QFile::encodeName(seg->path).constData(), "sync", FALSE, "async", FALSE, "buffer-mode",
               2 /* unbuffered: every cluster reaches the file at once */, nullptr);
  gst_bin_add_many(bin, mux, sink, nullptr);
  if (!gst_element_link(mux, sink)) return false;
  {
    PadPtr pad(gst_element_get_static_pad(sink, "sink"));
    // Counts what reaches the file sink, so data still queued in the sources or the muxer is not
    // included. The raw pointer stays valid because the finishing thread keeps the segment until
    // the pipeline has stopped.
    gst_pad_add_probe(
        pad.get(), GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
        [](GstPad*, GstPadProbeInfo* info, gpointer data) {
          auto* bytes = static_cast<std::atomic<std::int64_t>*>(data);
          if (GstBuffer* b = GST_PAD_PROBE_INFO_BUFFER(info)) {
            *bytes += std::int64_t(gst_buffer_get_size(b));
          } else if (GstBufferList* list = GST_PAD_PROBE_INFO_BUFFER_LIST(info)) {
            *bytes += std::int64_t(gst_buffer_list_calculate_size(list));
          }
          return GST_PAD_PROBE_OK;
        },
        &seg->bytes, nullptr);
  }

  // Requests a muxer pad from the given template and links the element's source pad to it. False
  // covers a missing pad as well as a refused link.
  auto attach = [&](GstElement* first, GstElement* last, const char* templ) {
    PadPtr src(gst_element_get_static_pad(last, "src"));
    PadPtr dst(gst_element_request_pad_simple(mux, templ));
    (void)first;
    return src && dst && gst_pad_link(src.get(), dst.get()) == GST_PAD_LINK_OK;
  };

  if (kind == Kind::H264) {
    // The caps belong to the caller, so the source gets a copy; without caps it is only told that
    // the stream is H.264.
    CapsPtr videoCaps(caps ? gst_caps_copy(caps) : gst_caps_from_string("video/x-h264"));
    seg->video = makeSource("video", videoCaps.get(), 64u * 1024 * 1024);
    GstElement* parse = makeElement("h264parse");
    CapsPtr alaw(gst_caps_from_string("audio/x-alaw,rate=8000,channels=1"));
    seg->audio = makeSource("audio", alaw.get(), 4u * 1024 * 1024);
    if (!seg->video || !parse || !seg->audio) return false;
    gst_bin_add_many(bin, seg->video, parse, seg->audio, nullptr);
    if (!gst_element_link(seg->video, parse) || !attach(seg->video, parse, "video_%u") ||
        !attach(seg->audio, seg->audio, "audio_%u")) {
      return false;
    }
  } else {
    // A frame rate of 0/1 means variable, as the frames are timed by arrival. This kind has no
    // audio source, so seg->audio stays null and the code that uses it has to test for that.
    CapsPtr jpegCaps(gst_caps_new_simple("image/jpeg", "width", G_TYPE_INT, jpegSize.width(), "height", G_TYPE_INT,
                                         jpegSize.height(), "framerate", GST_TYPE_FRACTION, 0, 1, nullptr));
    seg->video = makeSource("video", jpegCaps.get(), 64u * 1024 * 1024);
    if (!seg->video) return false;
    gst_bin_add(bin, seg->video);
    if (!attach(seg->video, seg->video, "video_%u")) return false;
  }
  CapsPtr textCaps(gst_caps_from_string("text/x-raw,format=utf8"));
  seg->text = makeSource("text", textCaps.get(), 1u * 1024 * 1024);
  if (!seg->text) return false;
  gst_bin_add(bin, seg->text);
  if (!attach(seg->text, seg->text, "subtitle_%u")) return false;

  BusPtr bus(gst_element_get_bus(seg->pipeline.get()));
  // Nobody reads this bus until finishSegment waits on it. Errors and ends of stream are kept for
  // that wait; the rest is released here so that it cannot pile up.
  gst_bus_set_sync_handler(
      bus.get(),
      +[](GstBus*, GstMessage* message, gpointer) {
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
          qCWarning(lcHub).noquote() << "[REC] pipeline:" << describeError(message);
          return GST_BUS_PASS;
        }
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) return GST_BUS_PASS;
        gst_message_unref(message);
        return GST_BUS_DROP;
      },
      nullptr, nullptr);

  if (gst_element_set_state(seg->pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    qCWarning(lcHub).noquote() << "[REC] cannot write" << seg->path;
    stopPipeline(seg->pipeline.get());
    return false;
  }

  // If the last picture came at 12.0 s and this segment starts at 15.4 s, the note reads "MEDIA
  // GAP 3.4 s // PART 2". fillLocked writes it with the first picture.
  if (segmentCount_ > 1 && lastEndNs_ > 0) {
    pendingNote_ = QStringLiteral("MEDIA GAP %1 s // PART %2").arg(durationText(nowNs - lastEndNs_)).arg(segmentCount_);
  }
  seg->cellText = text_;
  // Set only once the pipeline runs, so every failure above leaves no current segment.
  segment_ = seg;
  files_ << seg->path;
  post_->post([this, path = seg->path] { emit segmentOpened(path); });
  qCInfo(lcHub).noquote() << "[REC] writing" << QFileInfo(seg->path).fileName();
  return true;
}

void ClipRecorder::finishSegment() {
  // Taking the pointer out makes a second call harmless and lets the next segment open while this
  // file is still being closed.
  std::shared_ptr<Segment> seg = std::move(segment_);
  segment_.reset();
  if (!seg) return;
  // The last entry ends 1 ms after the last picture, so that picture is covered by text too.
  if (seg->frames > 0) pushTextCell(*seg, seg->textEnd, seg->lastVideo + kMs);
  previousBytes_ += seg->bytes.load();
  previousSpanNs_ += std::int64_t(seg->lastVideo);
  lastEndNs_ = seg->startNs + std::int64_t(seg->lastVideo);
  // The muxer finishes only when all its inputs have ended, including an audio or text source that
  // never got data.
  for (GstElement* src : {seg->video, seg->audio, seg->text}) {
    if (src) gst_app_src_end_of_stream(GST_APP_SRC(src));
  }
  // The muxer writes its index and duration on end of stream; the file is closed once that is
  // through, away from every other thread.
  std::thread([seg, post = post_, receiver = this] {
    BusPtr bus(gst_element_get_bus(seg->pipeline.get()));
    // Whether the wait ends with the end of stream, an error or after 10 s, the pipeline is
    // stopped and segmentFinished is posted.
    GstMessage* message = gst_bus_timed_pop_filtered(bus.get(), GstClockTime(kFinishTimeoutMs) * GST_MSECOND,
                                                     GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    if (message) gst_message_unref(message);
    stopPipeline(seg->pipeline.get());
    post->post([receiver, path = seg->path] { emit receiver->segmentFinished(path); });
  }).detach();
}

// ---- pushing ------------------------------------------------------------------------------------

void ClipRecorder::pushVideoLocked(GstBuffer* buffer, GstClockTime ts) {
  // Takes ownership of the buffer and may change its times, so callers pass a copy or a new one.
  Segment& seg = *segment_;
  // Keeps picture times strictly rising: a repeated or earlier time becomes 1 ms after the last
  // picture.
  if (seg.frames > 0 && ts <= seg.lastVideo) ts = seg.lastVideo + kMs;
  if (seg.frames > 0 && ts - seg.lastVideo > kGap) {
    // A pause of the picture: what the gap was says so over it.
    pushTextCell(seg, seg.textEnd, seg.lastVideo + kMs);
    const QString was = seg.cellText;
    seg.cellText = QStringLiteral("MEDIA GAP %1 s").arg(durationText(std::int64_t(ts - seg.lastVideo)));
    pushTextCell(seg, seg.textEnd, ts);
    seg.cellText = was;
  }
  GST_BUFFER_PTS(buffer) = ts;
  GST_BUFFER_DTS(buffer) = ts;
  GST_BUFFER_DURATION(buffer) = GST_CLOCK_TIME_NONE;
  seg.lastVideo = ts;
  ++seg.frames;
  ++frames_;
  gst_app_src_push_buffer(GST_APP_SRC(seg.video), buffer);
  fillLocked(ts);
  // Has to stay the last step: reaching a limit finishes the segment, after which seg must not be
  // used.
  checkLimitsLocked(seg.startNs + std::int64_t(ts));
}

void ClipRecorder::fillLocked(GstClockTime upTo) {
  Segment& seg = *segment_;
  if (!pendingNote_.isEmpty()) {
    seg.cellText = pendingNote_;
    // At least 1 ms long, because pushTextCell ignores an empty span and the note would be lost.
    pushTextCell(seg, seg.textEnd, std::max<GstClockTime>(upTo, seg.textEnd + kMs));
    pendingNote_.clear();
    seg.cellText = text_;
  }
  // Entries stay a little behind the picture, so that a text change handed over meanwhile (on the
  // worker) still starts exactly when it was made.
  const GstClockTime cellEnd = upTo > kTextHold ? upTo - kTextHold : 0;
  // With textEnd at 300 ms, a picture at 1000 ms gives a cellEnd of 800 ms, just enough for an
  // entry of 500 ms.
  if (cellEnd >= seg.textEnd + GstClockTime(kTextCellMs) * kMs) pushTextCell(seg, seg.textEnd, cellEnd);
  // With audioEnd at 1000 ms, a picture at 1350 ms is past the 300 ms lag, so silence is written
  // up to 1250 ms: 250 ms or 2000 bytes.
  if (seg.audio && upTo > seg.audioEnd + kAudioLag) {
    const GstClockTime to = upTo - kAudioFillBehind;
    // Whole milliseconds only; audioEnd advances by the same rounded length, so the remainder is
    // picked up by the next fill.
    const gsize bytes = gsize((to - seg.audioEnd) / kMs) * kAlawBytesPerMs;
    if (bytes > 0) {
      GstBuffer* silence = gst_buffer_new_allocate(nullptr, bytes, nullptr);
      gst_buffer_memset(silence, 0, kAlawSilence, bytes);
      GST_BUFFER_PTS(silence) = seg.audioEnd;
      GST_BUFFER_DURATION(silence) = GstClockTime(bytes / kAlawBytesPerMs) * kMs;
      seg.audioEnd += GST_BUFFER_DURATION(silence);
      gst_app_src_push_buffer(GST_APP_SRC(seg.audio), silence);
    }
  }
}

// Callers pass textEnd as the start, which makes the entries follow each other without overlap or
// holes. An empty text is written as "REC".
void ClipRecorder::pushTextCell(Segment& seg, GstClockTime from, GstClockTime to) {
  if (to <= from) return;
  const QByteArray text = (seg.cellText.isEmpty() ? QStringLiteral("REC") : seg.cellText).toUtf8();
  GstBuffer* buffer = gst_buffer_new_memdup(text.constData(), gsize(text.size()));
  GST_BUFFER_PTS(buffer) = from;
  GST_BUFFER_DURATION(buffer) = to - from;
  seg.textEnd = to;
  gst_app_src_push_buffer(GST_APP_SRC(seg.text), buffer);
}

void ClipRecorder::checkLimitsLocked(std::int64_t nowNs) {
  const std::int64_t fileBytes = segment_ ? segment_->bytes.load() : 0;
  const std::int64_t total = previousBytes_ + fileBytes;
  // Tested at every picture. With the default limit, recording stops once 3,995,805,696 bytes have
  // reached the file, leaving the headroom for the index.
  if (fileBytes + kMinHeadroom >= options_.maxFileBytes) {
    stopLocked(StopReason::FileSize, {});
    return;
  }
  if (nowNs - lastLimitCheckNs_ < kLimitCheckNs) return;
  // Bytes written since the last check, which is at least a second ago. If that was 5,000,000,
  // three times as much is reserved and recording stops below 2,015,000,000 free bytes at the
  // default limit.
  const std::int64_t rate = std::max<std::int64_t>(0, total - bytesAtLastCheck_);
  lastLimitCheckNs_ = nowNs;
  bytesAtLastCheck_ = total;
  const std::optional<std::int64_t> free = options_.freeSpace->freeBytes(options_.folder);
  // Stop while there is still room for what the next checks write and for the file's index.
  if (free && *free - std::max(kMinHeadroom, 3 * rate) < options_.minFreeBytes) {
    stopLocked(StopReason::DiskSpace, {});
  }
}

void ClipRecorder::pushH264(std::uint64_t session, GstBuffer* buffer, const GstCaps* caps) {
  // A cheap test before taking the lock; it is repeated below because the recording may end while
  // this thread waits for the mutex.
  if (!recording_.load() || !buffer) return;
  std::lock_guard lock(mutex_);
  if (!recording_) return;
  // A late picture of a session that has ended would otherwise open a new file for it.
  if (session == endedSession_) return;
  const bool key = !GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
  const bool current = segment_ && segment_->kind == Kind::H264 && segment_->session == session;
  if (!current) {
    // A file can only start at a key frame, so delta frames are dropped and the wish for a key
    // frame is raised.
    if (!key) {
      wantsKeyFrame_ = true;
      return;
    }
    if (!ensureSegment(Kind::H264, session, caps, {}, now())) {
      stopLocked(StopReason::Failed, QStringLiteral("cannot write the file"));
      return;
    }
    segment_->firstPts = GST_BUFFER_PTS(buffer);
    wantsKeyFrame_ = false;
  }
  Segment& seg = *segment_;
  const GstClockTime pts = GST_BUFFER_PTS(buffer);
  GstClockTime ts = 0;
  if (GST_CLOCK_TIME_IS_VALID(pts) && GST_CLOCK_TIME_IS_VALID(seg.firstPts)) {
    // Pictures timed before the opening key frame have no place in the file, and the unsigned
    // subtraction would wrap.
    if (pts < seg.firstPts) return;
    ts = pts - seg.firstPts;
  } else {
    // Without usable stream times, the arrival time since the segment opened is used instead.
    ts = GstClockTime(std::max<std::int64_t>(0, now() - seg.startNs));
  }
  // The buffer's data is shared, not copied; only the copy's times are the file's.
  pushVideoLocked(gst_buffer_copy(buffer), ts);
}

void ClipRecorder::pushAlaw(std::uint64_t session, GstBuffer* buffer) {
  if (!recording_.load() || !buffer) return;
  std::lock_guard lock(mutex_);
  // Audio never opens a file: until the first picture of its own session is in, it is dropped.
  if (!segment_ || segment_->session != session || !segment_->audio || segment_->frames == 0) return;
  Segment& seg = *segment_;
  const GstClockTime pts = GST_BUFFER_PTS(buffer);
  if (!GST_CLOCK_TIME_IS_VALID(pts) || pts < seg.firstPts) return;
  const gsize size = gst_buffer_get_size(buffer);
  // Audio never overlaps what is already written. If silence was filled up to 1250 ms, a buffer
  // due at 1100 ms starts at 1250 ms.
  GstClockTime ts = std::max(pts - seg.firstPts, seg.audioEnd);
  GstBuffer* copy = gst_buffer_copy(buffer);
  GST_BUFFER_PTS(copy) = ts;
  GST_BUFFER_DTS(copy) = GST_CLOCK_TIME_NONE;
  GST_BUFFER_DURATION(copy) = GstClockTime(size / kAlawBytesPerMs) * kMs;
  seg.audioEnd = ts + GST_BUFFER_DURATION(copy);
  gst_app_src_push_buffer(GST_APP_SRC(seg.audio), copy);
}

void ClipRecorder::pushJpeg(const QByteArray& jpeg) {
  if (!recording_.load() || jpeg.isEmpty()) return;
  // The time is taken now, so waiting in the worker's queue does not shift the frame.
  worker_.start([this, jpeg, at = now()] { pushJpegAt(jpeg, at); });
}

void ClipRecorder::pushJpegAt(const QByteArray& jpeg, std::int64_t nowNs) {
  QByteArray data = jpeg;
  QBuffer device(&data);
  QImageReader reader(&device, "jpeg");
  // Done before locking, so the image reader never holds up the other threads. Data without a
  // readable size is dropped.
  const QSize size = reader.size();
  if (size.isEmpty()) return;
  std::lock_guard lock(mutex_);
  // Tests active_, not recording_, so frames queued before stop() still get in.
  if (!active_) return;
  if (!ensureSegment(Kind::Jpeg, 0, nullptr, size, nowNs)) {
    stopLocked(StopReason::Failed, QStringLiteral("cannot write the file"));
    return;
  }
  // The buffer points into this copy, which is deleted when GStreamer releases the buffer.
  auto* held = new QByteArray(jpeg);
  GstBuffer* buffer =
      gst_buffer_new_wrapped_full(GST_MEMORY_FLAG_READONLY, const_cast<char*>(held->constData()), gsize(held->size()),
                                  0, gsize(held->size()), held, [](gpointer p) { delete static_cast<QByteArray*>(p); });
  pushVideoLocked(buffer, GstClockTime(std::max<std::int64_t>(0, nowNs - segment_->startNs)));
}

void ClipRecorder::setText(const QString& text) {
  worker_.start([this, text, at = now()] { setTextAt(text, at); });
}

void ClipRecorder::setTextAt(const QString& text, std::int64_t nowNs) {
  std::lock_guard lock(mutex_);
  // An unchanged text starts no new entry.
  if (text == text_) return;
  text_ = text;
  if (!segment_ || segment_->frames == 0) {
    if (segment_) segment_->cellText = text;
    return;
  }
  Segment& seg = *segment_;
  const std::int64_t at = nowNs - seg.startNs;
  const GstClockTime cut = at > 0 ? GstClockTime(at) : 0;
  // Closes the old text at the moment of the change: with textEnd at 3000 ms and a change at 3120
  // ms it gets 120 ms more. If the change lies before textEnd, the new text starts at textEnd.
  if (cut > seg.textEnd) pushTextCell(seg, seg.textEnd, cut);
  seg.cellText = text;
}

void ClipRecorder::endSession(std::uint64_t session) {
  std::lock_guard lock(mutex_);
  // Remembered even when no segment is open, so that pushH264 can turn away the session's
  // stragglers.
  endedSession_ = session;
  if (segment_ && segment_->kind == Kind::H264 && segment_->session == session) {
    finishSegment();
    if (recording_) wantsKeyFrame_ = true;
  }
}

void RecorderTap::video(std::uint64_t session, GstBuffer* accessUnit, const GstCaps* caps) {
  // The pointer is loaded once, so the null test and the call see the same recorder even if it is
  // replaced in between.
  if (ClipRecorder* r = recorder_.load()) r->pushH264(session, accessUnit, caps);
}

void RecorderTap::audio(std::uint64_t session, GstBuffer* alaw) {
  if (ClipRecorder* r = recorder_.load()) r->pushAlaw(session, alaw);
}

void RecorderTap::sessionEnded(std::uint64_t session) {
  if (ClipRecorder* r = recorder_.load()) r->endSession(session);
}

bool RecorderTap::wantsKeyFrame() const {
  ClipRecorder* r = recorder_.load();
  return r && r->wantsKeyFrame();
}

}  // namespace pelorin::media
