// The audio/video session with the GStreamer peer against the fleet simulator's aiortc robots.
// Waiting for the real peers is bounded by generous limits; nothing here measures speed.
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <memory>

#include <QSignalSpy>
#include <QTemporaryDir>

#include "clipreadback.h"
#include "core/clock.h"
#include "fleetsim.h"
#include "hub/avsession.h"
#include "hub/media/cliprecorder.h"
#include "hub/media/gstmediapeer.h"
#include "hub/media/mediatap.h"
#include "hub/media/videoframeslot.h"
#include "hub/media/videowidget.h"
#include "hub/siomediasignalling.h"
#include "hub/socketio/client.h"
#include "hub/socketio/linger.h"

using pelorin::core::SystemClock;
using pelorin::hub::AvSession;
using pelorin::hub::MediaState;
using pelorin::hub::SioMediaSignalling;
using pelorin::media::GstMediaPeer;
using pelorin::media::VideoWidget;

namespace {

constexpr int kPeerMs = 30000;  // the robot's answer and first frame, on a loaded machine
const QString kRobot = QStringLiteral("BR-0001");

// One console's media path: Socket.IO client, the stand-in signalling, the GStreamer peer, the
// session and the video widget.
struct Console {
  // Each part is built on the ones before it: the signalling takes the client, the session takes
  // the signalling and the peer. The destructor resets them by hand because the order matters
  // there too.
  std::unique_ptr<pelorin::sio::Client> client;
  std::unique_ptr<SioMediaSignalling> link;
  std::unique_ptr<GstMediaPeer> peer;
  std::unique_ptr<AvSession> av;
  VideoWidget widget;
  // Each state the session signals, oldest first. A test that cares about a later stretch clears
  // the list before it causes a fault.
  QList<MediaState> reports;
  QStringList notices;

  // Wires everything up but connects nothing: that waits for start(), so both lists are being
  // filled before the first state change can happen. The widget's 640x360 is used again by the
  // test that works out the fitted picture size.
  Console(const QUrl& hub, const QString& token, GstMediaPeer::Options options = quietDevices()) {
    pelorin::sio::ClientOptions o;
    o.url = hub;
    o.auth = {{"accessToken", token}};
    o.transports = {pelorin::sio::TransportKind::WebSocket};
    // A short back-off, 300 growing to at most 1000, so that a dropped connection is tried again
    // many times within kPeerMs.
    o.reconnectionDelay = 300;
    o.reconnectionDelayMax = 1000;
    client = std::make_unique<pelorin::sio::Client>(o);
    link = std::make_unique<SioMediaSignalling>(*client, kRobot);
    peer = std::make_unique<GstMediaPeer>(SystemClock::instance(), options);
    av = std::make_unique<AvSession>(
        AvSession::Setup{.robotId = kRobot, .robotMicrophoneRequested = false, .readSound = {}}, *link, *peer,
        SystemClock::instance());
    // These connections have no receiver object to end them, and the lambdas write into this
    // Console. They stop only when the session is destroyed, which the destructor does first.
    QObject::connect(av.get(), &AvSession::stateChanged, [this](const MediaState& s) { reports << s; });
    QObject::connect(av.get(), &AvSession::notice, [this](const QString& n) { notices << n; });
    widget.resize(640, 360);
    widget.setSource(peer->videoFrames());
    widget.show();
  }
  // Takes the parts down from the top. The session goes first, while the signalling and the peer
  // it was given still exist; the signalling goes before the client it was built on. Linger is
  // drained last, after the client is gone, so that nothing left over from this console runs into
  // the next test.
  ~Console() {
    av.reset();
    client->disconnectFromServer();
    link.reset();
    peer.reset();
    client.reset();
    pelorin::sio::Linger::drain();
  }
  // Stands in for sound hardware, so the tests run on a machine without any. With sync=true the
  // fake sink consumes audio at the pace of the clock, as a real device would, and the test source
  // is live for the same reason. It is static because the constructor uses it as a default
  // argument.
  static GstMediaPeer::Options quietDevices() {
    GstMediaPeer::Options o;
    o.audioSink = QStringLiteral("fakesink sync=true");
    o.microphoneSource = QStringLiteral("audiotestsrc is-live=true wave=ticks");
    return o;
  }
  // The tests ask for nothing more than this: once the client is connected, the session opens the
  // video by itself.
  void start() { client->connectToServer(); }
  const MediaState& state() const { return av->state(); }
  std::uint64_t frames() const { return peer->decodedVideoFrames(); }
  // Needs both the session's own report and at least four decoded frames, so that a state change
  // without a running picture does not pass.
  bool playing() const { return state().video && frames() > 3; }
};

// Resident memory of this process in kB, or -1 where /proc or the entry is not available.
qint64 residentKb() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n')) {
    // A line such as "VmRSS:   51200 kB" loses its six-character label and the padding, and the
    // first word left, 51200, is the number.
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong();
  }
  return -1;
}

// The test's own network namespace (nsrun, unshare -n), where it may cut the network: never the
// machine's.
bool privateNetwork() {
  return QFileInfo(QStringLiteral("/proc/self/ns/net")).symLinkTarget() !=
             QFileInfo(QStringLiteral("/proc/1/ns/net")).symLinkTarget() &&
         !QFileInfo(QStringLiteral("/proc/self/ns/net")).symLinkTarget().isEmpty();
}

bool nft(const QString& command) {
  QProcess p;
  p.start(QStringLiteral("nft"), {command});
  return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Every UDP packet of this namespace dropped (the media; the hub's TCP goes on) while it lives.
struct MediaOutage {
  bool made = nft(QStringLiteral("add table inet pelorin_outage")) &&
              nft(QStringLiteral("add chain inet pelorin_outage out { type filter hook output priority 0 ; }")) &&
              nft(QStringLiteral("add rule inet pelorin_outage out udp dport 1900 accept")) &&  // SSDP: not media
              nft(QStringLiteral("add rule inet pelorin_outage out meta l4proto udp drop"));
  ~MediaOutage() { end(); }
  void end() { nft(QStringLiteral("delete table inet pelorin_outage")); }
};

// Linux keeps one directory per thread of the process under /proc/self/task, so counting the
// directories counts the threads, including those GStreamer and Qt started.
int threadCount() {
  return static_cast<int>(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

}  // namespace

class TestAvSessionLive : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();

  void pictureOnBothCandidateStyles_data();
  void pictureOnBothCandidateStyles();
  void quickProfileSwitchesLeaveOneSession();
  void droppedHubReopensOnce();
  void offlineOnlineCyclesDoNotGrow();
  void recoversByItself_data();
  void recoversByItself();
  void outageRiddenOut();
  void failingProfileFallsBack();
  void earlyCandidatesAndVolumeAnswer();
  void failingDevicesKeepTheVideo();
  void recordingGoesOnAcrossAReconnect();

 private:
  QString token() { return sim_.token(QJsonObject{{"sub", "op-mara-0001"}}); }
  // What the robot received, in order, filtered by name; the filter may be exact ("video:open") or
  // a pattern ("video:*"). Each call asks the simulator again, so a count taken before a step can
  // be compared with one taken after it.
  QJsonArray events(const QString& glob) {
    return sim_.call("GET", QStringLiteral("/robots/%1/events?event=%2").arg(kRobot, glob)).toArray();
  }
  // The media sessions as the robot sees them. A session closed here may stay in the list for a
  // moment, which is why some tests wait for the size instead of comparing it once.
  QJsonArray robotSessions() { return sim_.call("GET", "/robots/" + kRobot).toObject().value("media").toArray(); }

  FleetSim sim_;
};

// Qt Test runs none of the test functions when this fails, so a simulator that does not start is
// reported once, with its own error text.
void TestAvSessionLive::initTestCase() {
  QVERIFY2(sim_.start(), qPrintable(sim_.error()));
}

// Runs before each test and each data row. Several tests leave a media fault set when they end,
// and the next one must start without it.
void TestAvSessionLive::init() {
  sim_.call("POST", "/reset");
}

void TestAvSessionLive::pictureOnBothCandidateStyles_data() {
  QTest::addColumn<bool>("trickle");
  QTest::newRow("trickled candidates") << true;
  QTest::newRow("candidates in the answer") << false;
}

void TestAvSessionLive::pictureOnBothCandidateStyles() {
  QFETCH(bool, trickle);
  // Set before the console connects, so that the first answer already uses the style of this row.
  sim_.call("POST", "/hub", QJsonObject{{"trickle_candidates", trickle}});
  Console console(sim_.hub(), token());
  console.start();
  QTRY_VERIFY_WITH_TIMEOUT(console.playing(), kPeerMs);
  QTRY_VERIFY_WITH_TIMEOUT(console.widget.hasPicture(), kPeerMs);
  QVERIFY(console.state().available);
  QVERIFY(console.state().speakerReady);
  QCOMPARE(console.widget.videoSize(), QSize(640, 352));  // 720p30 at the simulator's half scale

  // The order of the flow on the wire, as the robot saw it.
  QStringList flow;
  // Turns the robot's record into a list of steps in which a run of equal ones counts once: an
  // offer followed by three candidates and the end marker becomes "video:signal:offer",
  // "video:signal:candidate", "video:signal:end". The number of candidates depends on the
  // machine's network interfaces, so it must not matter here.
  for (const auto& e : events("video:*")) {
    const QJsonObject entry = e.toObject();
    const QString type = entry.value("data").toObject().value("type").toString();
    const QString sdp = entry.value("data").toObject().value("sdp").toString();
    QString step = entry.value("event").toString();
    if (type == "offer") step += ":offer";
    // The end of the candidates travels as a candidate message too, told apart only by its text.
    if (type == "candidate") step += sdp == "end-of-candidates" ? ":end" : ":candidate";
    if (flow.isEmpty() || flow.last() != step) flow << step;
  }
  QCOMPARE(flow.mid(0, 2), (QStringList{"video:discover", "video:open"}));
  const int offer = flow.indexOf("video:signal:offer");
  // Greater than 1 rejects a missing offer (-1) as well as one sent before the discovery and the
  // open.
  QVERIFY2(offer > 1, qPrintable(flow.join(' ')));
  QCOMPARE(flow.value(offer + 1), QString("video:signal:candidate"));
  QVERIFY2(flow.contains("video:signal:end"), qPrintable(flow.join(' ')));
  const QJsonArray sessions = robotSessions();
  QCOMPARE(sessions.size(), 1);
  QCOMPARE(sessions.first().toObject().value("state").toString(), QString("connected"));
}

void TestAvSessionLive::quickProfileSwitchesLeaveOneSession() {
  Console console(sim_.hub(), token());
  console.start();
  QTRY_VERIFY_WITH_TIMEOUT(console.playing(), kPeerMs);

  QList<std::uint64_t> paintedGenerations;
  // Notes the session generation of each painted frame, which tells afterwards whose frames
  // reached the screen.
  console.widget.setPaintObserver([&](const VideoWidget::Painted& p) { paintedGenerations << p.frame.generation; });
  const QStringList switches{"1080p30", "544p25", "720p30", "1080p30", "544p25"};
  // Ends on a profile that differs from the one before it, so the checks below can tell the last
  // request from the earlier ones.
  for (const QString& profile : switches) {
    console.av->setProfile(profile);
    QTest::qWait(150);  // quick: each lands while the one before is still opening or negotiating
  }
  QTRY_VERIFY_WITH_TIMEOUT(console.playing(), kPeerMs);
  QTRY_VERIFY_WITH_TIMEOUT(console.widget.hasPicture(), kPeerMs);
  QCOMPARE(console.state().profile, QString("544p25"));
  // Waited for, because hasPicture() says only that some picture is shown, not which session it
  // came from.
  QTRY_COMPARE_WITH_TIMEOUT(console.widget.videoSize(), QSize(480, 272), kPeerMs);  // 960x544 at half scale
  // Scaled on the streaming thread to fill the widget (even sizes).
  const QSize fitted = QSize(480, 272).scaled(console.widget.size(), Qt::KeepAspectRatio);
  // 480x272 in a 640x360 widget is bound by the height: 360 * 480 / 272 gives a width of 635,
  // which is odd. Rounding to an even size moves it by one, hence the tolerance of 2.
  QVERIFY(qAbs(console.widget.currentImage().width() - fitted.width()) <= 2);
  QVERIFY(qAbs(console.widget.currentImage().height() - fitted.height()) <= 2);

  // Once the last switch was asked for, only frames of the last session reached the screen.
  const std::uint64_t last = console.av->generation();
  for (std::uint64_t g : paintedGenerations) {
    if (g != last) QVERIFY2(g < last - 1 || paintedGenerations.indexOf(g) == 0, "a frame of a closed session");
  }
  QVERIFY(!paintedGenerations.isEmpty());
  QCOMPARE(paintedGenerations.last(), last);
  // The robot ends the replaced sessions in its own time, so the count is waited for; the one that
  // stays must be of the last profile asked for.
  QTRY_COMPARE_WITH_TIMEOUT(robotSessions().size(), 1, kPeerMs);
  QCOMPARE(robotSessions().first().toObject().value("profile").toString(), QString("544p25"));
}

void TestAvSessionLive::droppedHubReopensOnce() {
  Console console(sim_.hub(), token());
  console.start();
  QTRY_VERIFY_WITH_TIMEOUT(console.playing(), kPeerMs);
  const qsizetype opensBefore = events("video:open").size();
  // Drops the states of the first connection, so that its "Video connected" cannot be taken for
  // the one after the drop.
  console.reports.clear();

  sim_.call("POST", "/faults/drop", QJsonObject{{"mode", "abort"}});
  // Rebuilt from the reports on each call, since the waits below call it again and again. Repeats
  // in a row are merged, because a state is also reported when something other than its status
  // changes.
  auto statuses = [&] {
    QStringList out;
    for (const MediaState& s : console.reports) {
      if (out.isEmpty() || out.last() != s.status) out << s.status;
    }
    return out;
  };
  // The drop has to be seen first: playing() can still be true from before it, and the next wait
  // would then pass at once.
  QTRY_VERIFY_WITH_TIMEOUT(statuses().contains("Reconnecting"), kPeerMs);
  QTRY_VERIFY_WITH_TIMEOUT(console.playing(), kPeerMs);
  QTest::qWait(1000);  // room for a second open, were there one
  QCOMPARE(events("video:open").size(), opensBefore + 1);
  QVERIFY2(statuses().indexOf("Reconnecting") < statuses().lastIndexOf("Video connected"),
           qPrintable(statuses().join(" | ")));
  QCOMPARE(robotSessions().size(), 1);
  QVERIFY(console.notices.isEmpty());  // the link's reconnection, not media recovery
}

// Five cycles here; bench/av/cycles.sh runs the same test with 20 (PELORIN_AV_CYCLES).
void TestAvSessionLive::offlineOnlineCyclesDoNotGrow() {
  Console console(sim_.hub(), token());
  console.start();
  // The baseline is taken after the first cycle, not before it, so that what is loaded or started
  // once for the first picture does not count as growth.
  qint64 firstRss = 0;
  int firstThreads = 0;
  const int cycles =
      qEnvironmentVariableIsSet("PELORIN_AV_CYCLES") ? qEnvironmentVariableIntValue("PELORIN_AV_CYCLES") : 5;
  // With a single cycle the baseline and the last reading would come from the same one. A
  // PELORIN_AV_CYCLES that is not a number reads as 0 and ends here too.
  QVERIFY(cycles >= 2);
  for (int cycle = 1; cycle <= cycles; ++cycle) {
    QTRY_VERIFY_WITH_TIMEOUT(console.playing(), kPeerMs);
    QTRY_VERIFY_WITH_TIMEOUT(console.widget.hasPicture(), kPeerMs);
    sim_.call("POST", "/robots/" + kRobot + "/state", QJsonObject{{"online", false}});
    QTRY_VERIFY_WITH_TIMEOUT(!console.av->hasSession() && !console.widget.hasPicture(), kPeerMs);
    QTest::qWait(500);  // late callbacks of the closed session, and its idle threads ending
    if (cycle == 1) {
      firstRss = residentKb();
      firstThreads = threadCount();
    }
    // The last cycle leaves the robot offline, so that memory and threads are read in the same
    // state as the baseline and the robot ends with no session.
    if (cycle == cycles) break;
    sim_.call("POST", "/robots/" + kRobot + "/state", QJsonObject{{"online", true}});
  }
  // Idle pooled threads end a little after a session closes.
  QTRY_COMPARE_WITH_TIMEOUT(threadCount(), firstThreads, 10000);
  const qint64 lastRss = residentKb();
  qInfo("RSS after cycle 1: %lld kB, after cycle %d: %lld kB; %d threads", firstRss, cycles, lastRss, firstThreads);
  QVERIFY2(lastRss - firstRss <= 10 * 1024, "RSS grew by more than 10 MB");
  QCOMPARE(robotSessions().size(), 0);
}

// Each row is a fault for the robot's media and the exact notice of the first retry it must lead
// to. The cause in the text differs by row, which shows that the session told the faults apart.
void TestAvSessionLive::recoversByItself_data() {
  QTest::addColumn<QJsonObject>("fault");
  QTest::addColumn<QString>("notice");
  QTest::newRow("frozen video") << QJsonObject{{"freeze_video", true}}
                                << "MEDIA LINK // VIDEO STALLED // RETRY 1/5 IN 1 S";
  QTest::newRow("robot closes") << QJsonObject{{"close_after_ms", 1500}}
                                << "MEDIA LINK // STREAM CLOSED BY ROBOT // RETRY 1/5 IN 1 S";
  QTest::newRow("ICE fails") << QJsonObject{{"ice_fail", true}, {"ice_fail_report_ms", 2000}}
                             << "MEDIA LINK // STREAM FAILED // RETRY 1/5 IN 1 S";
}

void TestAvSessionLive::recoversByItself() {
  QFETCH(QJsonObject, fault);
  QFETCH(QString, notice);
  Console console(sim_.hub(), token());
  console.start();
  QTRY_VERIFY_WITH_TIMEOUT(console.playing(), kPeerMs);
  // Read before the fault, so that the opens of the recovery can be told from the earlier ones.
  const qsizetype opens = events("video:open").size();

  sim_.call("POST", "/media", fault);
  if (!fault.contains("freeze_video")) console.av->setProfile("544p25");  // a new session meets the fault
  if (fault.contains("freeze_video")) {
    // Before it gives up on the picture, it asks the robot for a key frame.
    QTRY_VERIFY_WITH_TIMEOUT(robotSessions().first().toObject().value("keyframe_requests").toInt() >= 1, kPeerMs);
  }
  // Twice the usual limit, as the fault has to show itself before the session can announce a
  // retry.
  QTRY_VERIFY_WITH_TIMEOUT(console.notices.contains(notice), 2 * kPeerMs);
  QCOMPARE(console.state().status, QString("Reconnecting"));
  QVERIFY(!console.state().video);

  QJsonObject cleared;
  // Builds the opposite of the fault: a switch becomes false and close_after_ms becomes null. For
  // example, ice_fail true with ice_fail_report_ms 2000 is cleared by ice_fail false alone.
  for (auto it = fault.begin(); it != fault.end(); ++it) {
    if (it.value().isBool())
      cleared[it.key()] = false;
    else if (it.key() == "close_after_ms")
      cleared[it.key()] = QJsonValue();  // a report delay may stay: it does nothing without its fault
  }
  sim_.call("POST", "/media", cleared);
  QTRY_VERIFY_WITH_TIMEOUT(console.notices.contains("MEDIA LINK // VIDEO RESTORED"), 2 * kPeerMs);
  QTRY_VERIFY_WITH_TIMEOUT(console.playing(), kPeerMs);
  // More than before, not exactly one more: a retry may still meet the fault before it is cleared,
  // and each retry opens again.
  QVERIFY(events("video:open").size() > opens);
  // Back at zero, so a later fault gets the full number of retries.
  QCOMPARE(console.av->recoveryAttempts(), 0);
}

// A media outage that ICE rides out: the picture is "Video stalled" but the connection is kept,
// and the next frame comes on it once the network is back, without a new session.
void TestAvSessionLive::outageRiddenOut() {
  if (!privateNetwork()) QSKIP("cuts the network: only in a network namespace of its own (unshare -n)");
  if (QStandardPaths::findExecutable(QStringLiteral("nft")).isEmpty() || !nft(QStringLiteral("list tables"))) {
    QSKIP("needs nftables and the right to use it");
  }
  Console console(sim_.hub(), token());
  console.start();
  QTRY_VERIFY_WITH_TIMEOUT(console.playing(), kPeerMs);
  const qsizetype opens = events("video:open").size();
  console.notices.clear();

  MediaOutage outage;
  QVERIFY(outage.made);
  QTRY_COMPARE_WITH_TIMEOUT(console.state().status, QString("Video stalled"), kPeerMs);
  QCOMPARE(console.notices, QStringList{"MEDIA LINK // VIDEO STALLED // WAITING FOR THE NETWORK"});
  QTest::qWait(2000);  // 5 s without a frame in all: the old rule had reopened by now
  QVERIFY(console.av->hasSession());
  QCOMPARE(events("video:open").size(), opens);

  const std::uint64_t frames = console.frames();
  QElapsedTimer back;
  outage.end();
  back.start();
  QTRY_VERIFY_WITH_TIMEOUT(console.frames() > frames, kPeerMs);
  qInfo("first frame %lld ms after the network came back", back.elapsed());
  QTRY_VERIFY_WITH_TIMEOUT(console.notices.contains("MEDIA LINK // VIDEO RESTORED"), kPeerMs);
  QCOMPARE(console.state().status, QString("Video connected"));
  QCOMPARE(events("video:open").size(), opens);
  QCOMPARE(console.av->recoveryAttempts(), 0);
  QCOMPARE(robotSessions().size(), 1);
}

void TestAvSessionLive::failingProfileFallsBack() {
  Console console(sim_.hub(), token());
  console.start();
  QTRY_VERIFY_WITH_TIMEOUT(console.playing(), kPeerMs);
  QTRY_COMPARE_WITH_TIMEOUT(console.widget.videoSize(), QSize(640, 352), kPeerMs);
  sim_.call("POST", "/media", QJsonObject{{"fail_profile", "1080p30"}});
  // The robot refuses only this profile, so going back to 720p30 can succeed.
  console.av->setProfile("1080p30");
  QTRY_COMPARE_WITH_TIMEOUT(console.state().profileError,
                            std::optional<QString>("1080p30 unavailable: failed: 1080p30 unavailable"), kPeerMs);
  QCOMPARE(console.state().profile, QString("720p30"));
  QTRY_VERIFY_WITH_TIMEOUT(console.playing(), kPeerMs);
  // The wish goes back as well as the profile in use.
  QCOMPARE(console.av->wantedProfile(), QString("720p30"));
  QVERIFY(console.notices.isEmpty());  // the one fallback of its own, not recovery
}

void TestAvSessionLive::earlyCandidatesAndVolumeAnswer() {
  sim_.call("POST", "/media", QJsonObject{{"early_candidates", true}, {"volume_percent_offset", -10}});
  Console console(sim_.hub(), token());
  console.start();
  QTRY_VERIFY_WITH_TIMEOUT(console.playing(), kPeerMs);
  console.av->setVolume(60);
  // With the offset of -10 the robot answers a request for 60 with 50. The session shows the 50
  // but keeps asking for 60 until it stops waiting; then the status says so and the request drops
  // to what the robot reported.
  QTRY_COMPARE_WITH_TIMEOUT(console.state().volume, std::optional<int>(50), kPeerMs);
  QCOMPARE(console.state().requestedVolume, 60);  // still waiting for 60
  QTRY_COMPARE_WITH_TIMEOUT(console.state().status, QString("Speaker volume not confirmed"), kPeerMs);
  QCOMPARE(console.state().requestedVolume, 50);
}

void TestAvSessionLive::failingDevicesKeepTheVideo() {
  // Both devices are given but cannot work: a sound server that is not there and a file that does
  // not exist. The failures therefore come from the running pipelines, and the video must not
  // suffer from either.
  GstMediaPeer::Options broken;
  broken.audioSink = QStringLiteral("pulsesink server=127.0.0.1:9");
  broken.microphoneSource = QStringLiteral("filesrc location=/nonexistent/microphone ! wavparse");
  Console console(sim_.hub(), token(), broken);
  console.start();
  QTRY_VERIFY_WITH_TIMEOUT(console.playing(), kPeerMs);
  QTRY_COMPARE_WITH_TIMEOUT(console.state().status, QString("Robot audio blocked — click MIC to enable"), kPeerMs);
  // A second attempt meets the same broken sink and has to say that it failed.
  QVERIFY(!console.av->enableRobotAudio());
  console.av->toggleMicrophone();
  QTRY_COMPARE_WITH_TIMEOUT(console.state().status, QString("Microphone unavailable"), kPeerMs);
  QVERIFY(!console.state().microphone);
  // playing() was already true before the devices failed, so only new frames prove that the video
  // went on; 30 are about one second of a 30 fps profile.
  const std::uint64_t frames = console.frames();
  QTRY_VERIFY_WITH_TIMEOUT(console.frames() > frames + 30, kPeerMs);
  QVERIFY(console.state().video);
  QVERIFY(console.av->hasSession());

  // The outgoing mix still works: a sound file reaches the robot and ends by itself.
  const qint64 before = robotSessions().first().toObject().value("audio_frames_received").toInteger();
  console.av->playSound(FleetSim::sourceDir() + "/resources/assets/sound/click.wav");
  // Seen to go on and then off without a call that stops it, so the end of the file is what ends
  // the sound.
  QTRY_VERIFY_WITH_TIMEOUT(console.state().sound, kPeerMs);
  QTRY_VERIFY_WITH_TIMEOUT(!console.state().sound, kPeerMs);
  QVERIFY(robotSessions().first().toObject().value("audio_frames_received").toInteger() > before);
}

// A full application object is needed here, because Console owns a widget.
QTEST_MAIN(TestAvSessionLive)
#include "test_avsession_live.moc"

// The robot's H.264 and audio recorded as they arrive, without decoding: a dropped hub (a media
// reconnect) finishes the file and the next session goes on in the next one. Every picture handed
// to the recorder is in a file, and each file plays for as long as it recorded.
void TestAvSessionLive::recordingGoesOnAcrossAReconnect() {
  QTemporaryDir dir;
  auto tap = std::make_shared<pelorin::media::RecorderTap>();
  GstMediaPeer::Options options = Console::quietDevices();
  options.tap = tap;
  Console console(sim_.hub(), token(), options);
  pelorin::media::ClipRecorder::Options o;
  o.folder = dir.path();
  o.baseName = QStringLiteral("live");
  pelorin::media::ClipRecorder recorder(o);
  tap->setRecorder(&recorder);
  QSignalSpy finished(&recorder, &pelorin::media::ClipRecorder::segmentFinished);
  console.start();
  QTRY_VERIFY_WITH_TIMEOUT(console.playing(), kPeerMs);
  QVERIFY(!recorder.start());
  // The file starts at a key frame; the robot is asked for one at once.
  QTRY_VERIFY_WITH_TIMEOUT(robotSessions().first().toObject().value("keyframe_requests").toInt() >= 1, kPeerMs);
  QTRY_VERIFY_WITH_TIMEOUT(recorder.stats().videoFrames > 45, kPeerMs);
  QCOMPARE(recorder.stats().files.size(), 1);

  sim_.call("POST", "/faults/drop", QJsonObject{{"mode", "abort"}});
  QTRY_VERIFY_WITH_TIMEOUT(recorder.stats().files.size() == 2, kPeerMs);
  const std::int64_t before = recorder.stats().videoFrames;
  QTRY_VERIFY_WITH_TIMEOUT(recorder.stats().videoFrames > before + 45, kPeerMs);

  recorder.stop();
  const pelorin::media::ClipRecorder::Stats stats = recorder.stats();
  QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 20000);
  int frames = 0;
  double seconds = 0;
  for (const QString& file : stats.files) {
    const Readback r = readBack(file);
    QVERIFY2(r.playable, qPrintable(r.error));
    QVERIFY2(
        r.streams.contains("video/x-h264") && r.streams.contains("audio/x-alaw") && r.streams.contains("text/x-raw"),
        qPrintable(r.streams.join(',')));
    frames += r.videoFrames;
    seconds += double(r.durationNs) / 1e9;
  }
  QCOMPARE(std::int64_t(frames), stats.videoFrames);
  // Each file lasts from its first picture to its last (plus that picture's own time).
  const double span = double(stats.spanNs) / 1e9;
  QVERIFY2(seconds >= span && seconds <= span * 1.01 + 0.1,
           qPrintable(QStringLiteral("%1 s of %2 s").arg(seconds).arg(span)));
  QVERIFY(readBack(stats.files[1]).subtitles.value(0).second.startsWith("MEDIA GAP"));
}
