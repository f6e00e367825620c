// The console's capture service: stills with the moment in their text chunks, a robot switch
// going on into the next robot's file, a closed deck ending the recording, the limits and the
// folder from the settings, and the host operation that opens only the recordings folder.
#include <QBuffer>
#include <QDir>
#include <QImageReader>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include "app/captureservice.h"
#include "core/clock.h"
#include "deck/capturebar.h"
#include "host/services/hostservices.h"
#include "host/services/opener.h"
#include "settings/recordingsmodule.h"
#include "store/sessionstore.h"

using namespace pelorin;
using app::CaptureService;

namespace {

QByteArray jpeg(QSize size, int n = 0) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(QColor::fromHsv((n * 13) % 360, 180, 200));
  QPainter(&image).drawText(8, 16, QString::number(n));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG", 85);
  return bytes;
}

class FakeFreeSpace final : public media::FreeSpaceSource {
 public:
  std::optional<std::int64_t> freeBytes(const QString&) const override { return free; }
  std::int64_t free = 50'000'000'000;
};

class RecordingOpener final : public host::Opener {
 public:
  bool open(const QUrl& url) override {
    opened << url;
    return true;
  }
  QList<QUrl> opened;
};

struct Rig {
  QTemporaryDir dir;
  core::ManualClock clock{1'800'000'000'000};
  std::int64_t monoNs = 1'000'000'000;
  store::SessionStore store;
  FakeFreeSpace space;
  std::shared_ptr<RecordingOpener> opener = std::make_shared<RecordingOpener>();
  std::unique_ptr<CaptureService> capture;

  Rig() {
    store.set(QLatin1String(CaptureService::kFolderKey), dir.filePath(QStringLiteral("rec")));
    capture = std::make_unique<CaptureService>(clock, store, &space, opener, [this] { return monoNs; });
  }
  void frames(int count, QSize size = {160, 120}) {
    for (int i = 0; i < count; ++i, monoNs += 33'333'333) capture->jpegFrame(jpeg(size, i));
    if (auto r = capture->recorder()) r->flush();
  }
  QStringList clips() const { return capture->recorder() ? capture->recorder()->stats().files : QStringList(); }
};

}  // namespace

class CaptureTest final : public QObject {
  Q_OBJECT
 private slots:
  // A still is the frame at its own size, named for the robot and the moment, with the text the
  // deck gave (robot, time, telemetry, drive) in the PNG's text chunks.
  void stillCarriesTheMoment() {
    Rig rig;
    QSignalSpy saved(rig.capture.get(), &deck::DeckCapture::stillSaved);
    deck::StillRequest request;
    request.robotId = QStringLiteral("BR-0002/../x");
    request.time = QDateTime(QDate(2027, 1, 3), QTime(4, 5, 6, 789), Qt::UTC);
    request.text = {{QStringLiteral("Robot"), QStringLiteral("BR-0002")},
                    {QStringLiteral("Telemetry"), QStringLiteral("BAT 7/10 · 24.1 V · 1.20 A · TEMP 31.5 °C")}};
    request.jpeg = jpeg({640, 480});
    rig.capture->takeStill(request);
    QTRY_COMPARE_WITH_TIMEOUT(saved.size(), 1, 10000);
    const QString name = saved.first().first().toString();
    // Nothing of the robot id leaves the folder.
    QCOMPARE(name, QStringLiteral("PELORIN_BR-0002____x_20270103-040506-789.png"));
    QImageReader reader(QDir(rig.capture->picturesFolder()).filePath(name));
    QCOMPARE(reader.format(), QByteArray("png"));
    QCOMPARE(reader.size(), QSize(640, 480));
    QCOMPARE(reader.text(QStringLiteral("Robot")), QStringLiteral("BR-0002"));
    QCOMPARE(reader.text(QStringLiteral("Telemetry")), QStringLiteral("BAT 7/10 · 24.1 V · 1.20 A · TEMP 31.5 °C"));
  }

  // The media path's still waits for the next decoded frame, and says so when none comes.
  void mediaStillTakesTheNextFrame() {
    Rig rig;
    QSignalSpy saved(rig.capture.get(), &deck::DeckCapture::stillSaved);
    QSignalSpy failed(rig.capture.get(), &deck::DeckCapture::stillFailed);
    QVERIFY(!rig.capture->wantsStill());
    deck::StillRequest request{QStringLiteral("BR-0001"), QDateTime::currentDateTimeUtc(), {}, {}};
    rig.capture->takeStill(request);
    QVERIFY(rig.capture->wantsStill());
    QImage frame(1280, 720, QImage::Format_RGB32);
    frame.fill(Qt::darkCyan);
    rig.capture->still(1, frame);
    QVERIFY(!rig.capture->wantsStill());
    rig.capture->still(1, frame);  // one request, one file
    QTRY_COMPARE_WITH_TIMEOUT(saved.size(), 1, 10000);
    QCOMPARE(QImageReader(QDir(rig.capture->picturesFolder()).filePath(saved.first().first().toString())).size(),
             QSize(1280, 720));

    rig.capture->takeStill(request);
    rig.clock.advance(CaptureService::kStillTimeoutMs);
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.first().first().toString(), QStringLiteral("NO PICTURE"));
    QVERIFY(!rig.capture->wantsStill());
  }

  // A robot switch (the old deck closes around the new one opening) goes on in the new robot's
  // file; with no deck left the recording ends.
  void robotSwitchAndClosedDeck() {
    Rig rig;
    QSignalSpy changed(rig.capture.get(), &deck::DeckCapture::recordingChanged);
    rig.capture->setDeck(QStringLiteral("BR-0002"));
    QVERIFY(!rig.capture->startRecording(QStringLiteral("BR-0002")));
    rig.frames(10);
    QVERIFY(rig.clips().value(0).contains(QStringLiteral("PELORIN_BR-0002_")));
    auto first = rig.capture->recorder();

    rig.capture->setDeck(QStringLiteral("BR-0001"));
    rig.capture->setDeck({});
    rig.clock.advance(CaptureService::kDeckGoneMs * 2);
    QVERIFY(rig.capture->isRecording());
    QVERIFY(rig.capture->recorder() != first);
    QVERIFY(!first->isRecording());
    rig.frames(10);
    QVERIFY(rig.clips().value(0).contains(QStringLiteral("PELORIN_BR-0001_")));

    rig.capture->setDeck({});
    rig.clock.advance(CaptureService::kDeckGoneMs - 1);
    QVERIFY(rig.capture->isRecording());
    rig.clock.advance(1);
    QVERIFY(!rig.capture->isRecording());
    QCOMPARE(changed.last().first().toBool(), false);
  }

  // The limits are settings (MB); under the free-space limit recording does not start, and a
  // recording that reaches it ends with a notice naming it.
  void limitsFromTheSettings() {
    Rig rig;
    rig.store.set(QLatin1String(CaptureService::kMinFreeKey), QStringLiteral("3000"));
    QCOMPARE(rig.capture->minFreeBytes(), std::int64_t(3'000'000'000));
    QCOMPARE(rig.capture->maxFileBytes(), std::int64_t(CaptureService::kDefaultMaxFileMb) * 1'000'000);
    rig.space.free = 3'001'000'000;
    QCOMPARE(rig.capture->startRecording(QStringLiteral("BR-0002")).value_or(QString()),
             QStringLiteral("NOT ENOUGH FREE DISK SPACE"));
    QVERIFY(!rig.capture->isRecording());

    rig.space.free = 3'100'000'000;
    QVERIFY(!rig.capture->startRecording(QStringLiteral("BR-0002")));
    QSignalSpy stopped(rig.capture.get(), &deck::DeckCapture::recordingStopped);
    rig.frames(5);
    rig.space.free = 3'002'000'000;
    rig.frames(40);
    QTRY_COMPARE(stopped.size(), 1);
    QCOMPARE(stopped.first().first().toString(), QStringLiteral("RECORDING STOPPED // FREE DISK SPACE UNDER 3.0 GB"));
    QVERIFY(!rig.capture->isRecording());
  }

  // The settings' RECORDINGS module shows the limits in force and its edits are what the next
  // recording uses.
  void settingsModuleEditsTheLimits() {
    Rig rig;
    settings::RecordingsModule module(rig.store, nullptr);
    QCOMPARE(module.minFree()->value(), CaptureService::kDefaultMinFreeMb);
    QCOMPARE(module.maxFile()->value(), CaptureService::kDefaultMaxFileMb);
    QCOMPARE(module.folder()->text(), rig.dir.filePath(QStringLiteral("rec")));
    module.minFree()->setValue(5000);
    module.maxFile()->setValue(1500);
    module.folder()->setText(QStringLiteral("  ") + rig.dir.filePath(QStringLiteral("other")) + QStringLiteral(" "));
    emit module.folder()->editingFinished();
    QCOMPARE(rig.capture->minFreeBytes(), std::int64_t(5'000'000'000));
    QCOMPARE(rig.capture->maxFileBytes(), std::int64_t(1'500'000'000));
    QCOMPARE(rig.capture->videosFolder(), rig.dir.filePath(QStringLiteral("other")));
    QVERIFY(!module.openButton()->isEnabled());  // no host, no opener
  }

  // The host operation opens the recordings folder and nothing else, whatever it is handed.
  void openFolderOpensOnlyTheRecordingsFolder() {
    Rig rig;
    host::HostServices host;
    rig.capture->installHostService(host);
    bool ok = false;
    host.invoke(QStringLiteral("opener"), QLatin1String(CaptureService::kOpenOperation),
                {{QStringLiteral("target"), QStringLiteral("file:///etc")}},
                [&](const host::HostReply& r) { ok = r.ok; });
    QTRY_VERIFY(ok);
    QCOMPARE(rig.opener->opened, QList<QUrl>{QUrl::fromLocalFile(rig.capture->videosFolder())});
    QVERIFY(QFileInfo(rig.capture->videosFolder()).isDir());
  }

  void indicatorText_data() {
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("no picture yet") << qint64(2'400) << qint64(0) << "REC 00:02 · WAITING FOR PICTURE";
    QTest::newRow("first bytes") << qint64(3'000) << qint64(1'000) << "REC 00:03 · 0.0 MB";
    QTest::newRow("minutes") << qint64(754'900) << qint64(3'450'000) << "REC 12:34 · 3.5 MB";
    QTest::newRow("hours") << qint64(3'723'000) << qint64(2'345'000'000) << "REC 1:02:03 · 2.35 GB";
  }
  void indicatorText() {
    QFETCH(qint64, ms);
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(deck::CaptureBar::indicatorText(ms, bytes), text);
  }
};

QTEST_MAIN(CaptureTest)
#include "test_capture.moc"
