// The clip recorder against GStreamer itself: the files it writes are read back with the
// discoverer and a demuxer (duration, frame count, subtitle entries and their times), across a
// media reconnect and a JPEG pause, at the disk and file limits, and after a kill -9.
#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gst/app/gstappsink.h>
#include <gst/pbutils/pbutils.h>

#include <cstdio>

#include "clipreadback.h"
#include "hub/media/cliprecorder.h"
#include "hub/media/gstref.h"
#include "hub/media/gstsupport.h"

using namespace pelorin;
using media::ClipRecorder;

namespace {

constexpr GstClockTime kFrameNs = GST_SECOND / 30;

// Encoded test pictures: H.264 access units (byte-stream) with their PTS.
QList<GstBuffer*> encodeH264(int frames) {
  const QString description =
      QStringLiteral(
          "videotestsrc num-buffers=%1 pattern=ball ! video/x-raw,width=320,height=240,framerate=30/1 ! "
          "%2 ! h264parse ! video/x-h264,stream-format=byte-stream,alignment=au ! appsink name=out "
          "sync=false")
          .arg(frames)
          .arg(media::haveFactories({"openh264enc"}) ? QStringLiteral("openh264enc gop-size=30")
                                                     : QStringLiteral("x264enc key-int-max=30 tune=zerolatency"));
  GError* error = nullptr;
  media::ElementPtr pipeline(media::adoptElement(gst_parse_launch(description.toUtf8().constData(), &error)));
  if (error) g_error_free(error);
  QList<GstBuffer*> out;
  if (!pipeline) return out;
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline.get()), "out");
  gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
  while (GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(sink))) {
    out << gst_buffer_ref(gst_sample_get_buffer(sample));
    gst_sample_unref(sample);
  }
  gst_element_set_state(pipeline.get(), GST_STATE_NULL);
  gst_object_unref(sink);
  return out;
}

QByteArray jpegFrame(int n, QSize size) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(QColor::fromHsv((n * 7) % 360, 200, 200));
  QPainter(&image).drawText(10, 20, QString::number(n));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG", 80);
  return bytes;
}

GstCaps* byteStreamCaps() {
  return gst_caps_from_string("video/x-h264,stream-format=byte-stream,alignment=au");
}

// A-law audio for [from, to) in 20 ms packets on the video's clock.
void pushAudio(ClipRecorder& recorder, std::uint64_t session, GstClockTime from, GstClockTime to) {
  for (GstClockTime t = from; t + 20 * GST_MSECOND <= to; t += 20 * GST_MSECOND) {
    GstBuffer* b = gst_buffer_new_allocate(nullptr, 160, nullptr);
    gst_buffer_memset(b, 0, 0x55, 160);
    GST_BUFFER_PTS(b) = t;
    recorder.pushAlaw(session, b);
    gst_buffer_unref(b);
  }
}

class FakeFreeSpace final : public media::FreeSpaceSource {
 public:
  std::optional<std::int64_t> freeBytes(const QString&) const override { return free; }
  std::int64_t free = 100'000'000'000;
};

struct Rig {
  QTemporaryDir dir;
  std::int64_t nowNs = 5'000'000'000;
  FakeFreeSpace space;
  std::unique_ptr<ClipRecorder> recorder;

  explicit Rig(std::int64_t maxFileBytes = 4'000'000'000) {
    ClipRecorder::Options o;
    o.folder = dir.filePath(QStringLiteral("PELORIN"));
    o.baseName = QStringLiteral("PELORIN_R-1_test");
    o.freeSpace = &space;
    o.maxFileBytes = maxFileBytes;
    o.monotonicNs = [this] { return nowNs; };
    recorder = std::make_unique<ClipRecorder>(o);
  }
  // Stops and waits until every file is complete.
  QStringList finish() {
    QSignalSpy finished(recorder.get(), &ClipRecorder::segmentFinished);
    recorder->stop();
    recorder->flush();
    const int expected = recorder->stats().files.size();
    while (finished.size() < expected && finished.wait(15000)) {
    }
    return recorder->stats().files;
  }
};

}  // namespace

class ClipRecorderTest final : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() {
    media::ensureGstreamer();
    if (!media::haveFactories({"matroskamux", "matroskademux", "h264parse"}))
      QSKIP("GStreamer's Matroska or H.264 parser is missing");
    h264_ = encodeH264(180);
    QCOMPARE(h264_.size(), 180);
  }
  void cleanupTestCase() {
    for (GstBuffer* b : h264_) gst_buffer_unref(b);
  }

  // What was recorded is what the file holds: its length, its pictures and its subtitle entries
  // at the times the text changed, for both kinds of stream.
  void fileMatchesWhatWasRecorded_data() {
    QTest::addColumn<bool>("jpeg");
    QTest::newRow("H.264 with audio") << false;
    QTest::newRow("Motion JPEG") << true;
  }
  void fileMatchesWhatWasRecorded() {
    QFETCH(bool, jpeg);
    Rig rig;
    QVERIFY(!rig.recorder->start());
    rig.recorder->setText(QStringLiteral("BAT 7/10"));
    rig.recorder->flush();
    QList<GstClockTime> changes;  // file times of each text change
    GstCaps* caps = byteStreamCaps();
    const int frames = 180;
    // A delta frame first: a file starts at a key frame.
    if (!jpeg) rig.recorder->pushH264(1, h264_[1], caps);
    for (int i = 0; i < frames; ++i) {
      if (jpeg) {
        rig.recorder->pushJpeg(jpegFrame(i, QSize(160, 120)));
      } else {
        rig.recorder->pushH264(1, h264_[i], caps);
        pushAudio(*rig.recorder, 1, GST_BUFFER_PTS(h264_[i]), GST_BUFFER_PTS(h264_[i]) + kFrameNs);
      }
      rig.nowNs += std::int64_t(kFrameNs);
      if (i == 40 || i == 100) {
        rig.recorder->setText(QStringLiteral("BAT %1/10 // CMD FWD").arg(i / 20));
        rig.recorder->flush();  // taken before the next picture, as it is live
        changes << GstClockTime(i + 1) * kFrameNs;
      }
    }
    gst_caps_unref(caps);
    rig.recorder->flush();
    const ClipRecorder::Stats stats = rig.recorder->stats();
    QCOMPARE(stats.videoFrames, std::int64_t(frames));
    const QStringList files = rig.finish();
    QCOMPARE(files.size(), 1);

    const Readback r = readBack(files[0]);
    QVERIFY2(r.playable, qPrintable(r.error));
    QCOMPARE(r.videoFrames, frames);
    QVERIFY2(r.streams.contains(jpeg ? QStringLiteral("image/jpeg") : QStringLiteral("video/x-h264")),
             qPrintable(r.streams.join(',')));
    QVERIFY(r.streams.contains(QStringLiteral("text/x-raw")));
    if (!jpeg) QVERIFY2(r.streams.contains(QStringLiteral("audio/x-alaw")), qPrintable(r.streams.join(',')));
    // The recorded span: from the first picture to the last one's end.
    const double span = double(stats.spanNs + std::int64_t(kFrameNs));
    QVERIFY2(std::abs(double(r.durationNs) - span) <= 0.01 * span,
             qPrintable(QStringLiteral("duration %1 ns, span %2 ns").arg(r.durationNs).arg(span)));

    // The entries cover the file without holes, each change starting where it was made.
    QVERIFY(!r.subtitles.isEmpty());
    QCOMPARE(r.subtitles.first().first, GstClockTime(0));
    QCOMPARE(r.subtitles.first().second, QStringLiteral("BAT 7/10"));
    for (int c = 0; c < changes.size(); ++c) {
      const QString text = QStringLiteral("BAT %1/10 // CMD FWD").arg(c == 0 ? 2 : 5);
      auto it = std::find_if(r.subtitles.begin(), r.subtitles.end(), [&](const auto& e) { return e.second == text; });
      QVERIFY2(it != r.subtitles.end(), qPrintable(text));
      QVERIFY2(qAbs(qint64(it->first) - qint64(changes[c])) <= qint64(GST_MSECOND),
               qPrintable(QStringLiteral("%1 at %2, changed at %3").arg(text).arg(it->first).arg(changes[c])));
    }
    for (int i = 1; i < r.subtitles.size(); ++i) QVERIFY(r.subtitles[i].first > r.subtitles[i - 1].first);
  }

  // A media reconnect (a new session) finishes the file and starts the next at its first key
  // frame, which says how long the gap was; a JPEG pause at the same size stays in the file.
  void reconnectStartsNextSegment() {
    Rig rig;
    QVERIFY(!rig.recorder->start());
    GstCaps* caps = byteStreamCaps();
    for (int i = 0; i < 60; ++i, rig.nowNs += std::int64_t(kFrameNs)) rig.recorder->pushH264(7, h264_[i], caps);
    rig.recorder->endSession(7);
    rig.recorder->pushH264(7, h264_[60], caps);  // a late buffer of the ended session is dropped
    rig.nowNs += 3'000'000'000;
    QVERIFY(rig.recorder->wantsKeyFrame());
    for (int i = 61; i < 90; ++i) rig.recorder->pushH264(8, h264_[i], caps);  // no key frame yet
    QCOMPARE(rig.recorder->stats().files.size(), 1);
    for (int i = 90; i < 150; ++i, rig.nowNs += std::int64_t(kFrameNs)) rig.recorder->pushH264(8, h264_[i], caps);
    gst_caps_unref(caps);
    QVERIFY(!rig.recorder->wantsKeyFrame());
    const QStringList files = rig.finish();
    QCOMPARE(files.size(), 2);
    QVERIFY(files[1].endsWith(QStringLiteral("_2.mkv")));
    const Readback first = readBack(files[0]);
    const Readback second = readBack(files[1]);
    QVERIFY2(first.playable && second.playable, qPrintable(first.error + second.error));
    QCOMPARE(first.videoFrames, 60);
    QCOMPARE(second.videoFrames, 60);
    QVERIFY(!second.subtitles.isEmpty());
    QCOMPARE(second.subtitles.first().second, QStringLiteral("MEDIA GAP 3.0 s // PART 2"));
  }

  void jpegPauseIsMarkedInTheSameFile() {
    Rig rig;
    QVERIFY(!rig.recorder->start());
    rig.recorder->setText(QStringLiteral("T 21.0 C"));
    for (int i = 0; i < 30; ++i, rig.nowNs += std::int64_t(kFrameNs)) rig.recorder->pushJpeg(jpegFrame(i, {160, 120}));
    rig.nowNs += 4'000'000'000;
    for (int i = 0; i < 30; ++i, rig.nowNs += std::int64_t(kFrameNs)) rig.recorder->pushJpeg(jpegFrame(i, {160, 120}));
    // Another size cannot go on in the same track: the next file.
    for (int i = 0; i < 30; ++i, rig.nowNs += std::int64_t(kFrameNs)) rig.recorder->pushJpeg(jpegFrame(i, {320, 240}));
    const QStringList files = rig.finish();
    QCOMPARE(files.size(), 2);
    const Readback r = readBack(files[0]);
    QVERIFY2(r.playable, qPrintable(r.error));
    QCOMPARE(r.videoFrames, 60);
    auto gap = std::find_if(r.subtitles.begin(), r.subtitles.end(),
                            [](const auto& e) { return e.second.startsWith(QStringLiteral("MEDIA GAP 4.0")); });
    QVERIFY(gap != r.subtitles.end());
    // It covers the pause, from just after the last picture before it (the file counts in ms).
    QVERIFY(qAbs(qint64(gap->first) - qint64(29 * kFrameNs + GST_MSECOND)) <= qint64(GST_MSECOND));
    QCOMPARE(readBack(files[1]).videoFrames, 30);
  }

  // Recording ends by itself, with a finished file, before the disk's free space goes under the
  // limit and at the file size limit; it does not start without the room.
  void limitsStopCleanly_data() {
    QTest::addColumn<bool>("disk");
    QTest::newRow("free space") << true;
    QTest::newRow("file size") << false;
  }
  void limitsStopCleanly() {
    QFETCH(bool, disk);
    Rig rig(disk ? 4'000'000'000 : 4 * 1024 * 1024 + 200'000);
    rig.space.free = 2'000'000'000 + 50'000'000;
    QVERIFY(!rig.recorder->start());
    QSignalSpy stopped(rig.recorder.get(), &ClipRecorder::stopped);
    QSignalSpy finished(rig.recorder.get(), &ClipRecorder::segmentFinished);
    GstCaps* caps = byteStreamCaps();
    int pushed = 0;
    for (int round = 0; round < 40 && rig.recorder->isRecording(); ++round) {
      for (int i = 0; i < 180 && rig.recorder->isRecording(); ++i, ++pushed) {
        if (round == 2 && i == 0 && disk) rig.space.free = 2'000'000'000 + 3'000'000;
        // A fresh copy: the file's own times are set on what is pushed.
        GstBuffer* b = gst_buffer_copy(h264_[i]);
        GST_BUFFER_PTS(b) += GstClockTime(round) * 180 * kFrameNs;
        rig.recorder->pushH264(1, b, caps);
        gst_buffer_unref(b);
        rig.nowNs += std::int64_t(kFrameNs);
      }
      QTest::qWait(20);  // the file's bytes are counted as the muxer writes them
    }
    gst_caps_unref(caps);
    QVERIFY(!rig.recorder->isRecording());
    QTRY_VERIFY_WITH_TIMEOUT(!stopped.isEmpty(), 5000);
    QCOMPARE(stopped.first().first().value<ClipRecorder::StopReason>(),
             disk ? ClipRecorder::StopReason::DiskSpace : ClipRecorder::StopReason::FileSize);
    QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), 15000);
    const QString file = rig.recorder->stats().files.value(0);
    const Readback r = readBack(file);
    QVERIFY2(r.playable, qPrintable(r.error));
    QVERIFY(r.videoFrames > 0);
    if (!disk) QVERIFY(QFileInfo(file).size() <= 4 * 1024 * 1024 + 200'000);

    rig.space.free = 2'000'000'000;
    const std::optional<core::Error> refused = rig.recorder->start();
    QVERIFY(refused);
    QCOMPARE(refused->message, QStringLiteral("not enough free disk space"));
  }

  // A recording process killed without warning leaves a file that plays up to about the last
  // second it was given.
  void killedMidRecordingStillPlays() {
    QTemporaryDir dir;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PELORIN_CLIP_CHILD"), dir.path());
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForStarted());
    QByteArray out;
    while (!out.contains("READY") && child.waitForReadyRead(30000)) out += child.readAllStandardOutput();
    QVERIFY2(out.contains("READY"), out.constData());
    const int pushed = out.mid(out.indexOf("READY") + 6).trimmed().toInt();
    child.kill();  // SIGKILL
    QVERIFY(child.waitForFinished());
    const QStringList files = QDir(dir.path()).entryList({QStringLiteral("*.mkv")});
    QCOMPARE(files.size(), 1);
    const Readback r = readBack(dir.filePath(files[0]));
    QVERIFY2(r.playable, qPrintable(r.error));
    QVERIFY2(r.videoFrames >= pushed - 30 && r.videoFrames <= pushed,
             qPrintable(QStringLiteral("%1 of %2 frames").arg(r.videoFrames).arg(pushed)));
  }

 private:
  QList<GstBuffer*> h264_;
};

// The child of killedMidRecordingStillPlays: records, waits until the file stops growing, says
// how many pictures it handed over, and waits to be killed.
static int recordUntilKilled(const QString& folder) {
  media::ensureGstreamer();
  const QList<GstBuffer*> frames = encodeH264(180);
  std::int64_t nowNs = 1'000'000'000;
  ClipRecorder::Options o;
  o.folder = folder;
  o.baseName = QStringLiteral("killed");
  o.monotonicNs = [&nowNs] { return nowNs; };
  ClipRecorder recorder(o);
  if (recorder.start()) return 2;
  GstCaps* caps = byteStreamCaps();
  for (GstBuffer* b : frames) {
    recorder.pushH264(1, b, caps);
    nowNs += std::int64_t(kFrameNs);
  }
  std::int64_t bytes = -1;
  while (recorder.stats().bytes != bytes) {
    bytes = recorder.stats().bytes;
    QTest::qWait(200);
  }
  std::printf("READY %d\n", int(recorder.stats().videoFrames));
  std::fflush(stdout);
  for (;;) QTest::qWait(1000);
}

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (qEnvironmentVariableIsSet("PELORIN_CLIP_CHILD"))
    return recordUntilKilled(qEnvironmentVariable("PELORIN_CLIP_CHILD"));
  ClipRecorderTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "test_cliprecorder.moc"
