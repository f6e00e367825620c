// The audio/video session's rules on virtual time, with a fake hub link and a fake WebRTC peer.
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "core/clock.h"
#include "hub/avsession.h"
#include "hub/iceservers.h"
#include "hub/offersdp.h"
#include "mediafakes.h"

using pelorin::core::ManualClock;
using pelorin::hub::AvSession;
using pelorin::hub::MediaPeer;
using pelorin::hub::MediaState;
using Kind = pelorin::hub::MediaPeer::TrackKind;
using Conn = pelorin::hub::MediaPeer::ConnectionState;

namespace {

const QString kRobot = QStringLiteral("BR-0001");
const QString kOffer = QStringLiteral(
    "v=0\r\nm=video 9 UDP/TLS/RTP/SAVPF 96\r\na=rtcp-fb:96 nack\r\na=rtcp-fb:96 nack pli\r\n"
    "a=fmtp:96 packetization-mode=1;profile-level-id=42e01f\r\nm=audio 9 UDP/TLS/RTP/SAVPF 8\r\n");

QVariantMap audioOk() {
  return {{"codec", "pcma"}, {"sample_rate", 8000.0}, {"channels", 1.0}, {"send", true},
          {"receive", true}, {"supported", true},     {"reason", ""}};
}

QVariantMap capabilityReport(const QVariantMap& audio = audioOk(),
                             const QStringList& supported = {"544p25", "720p30", "1080p30"}) {
  QVariantList profiles;
  for (const char* id : {"544p25", "720p30", "1080p30"}) {
    profiles << QVariantMap{{"id", id}, {"supported", supported.contains(QLatin1String(id))}};
  }
  return {{"brontal_id", kRobot}, {"protocol", "webrtc-av-v2"}, {"profiles", profiles}, {"audio", audio}};
}

QVariantMap sessionMessage(const QString& id, const QString& profile = QStringLiteral("720p30"),
                           const QVariant& ice = QVariantList{}) {
  return {{"brontal_id", kRobot},
          {"protocol", "webrtc-av-v2"},
          {"profile", profile},
          {"session_id", id},
          {"ice_servers", ice}};
}

QVariantMap signal(const QString& id, const QString& type, const QString& sdp) {
  return {{"session_id", id}, {"type", type}, {"sdp", sdp}};
}

// ManualClock, fake link and peer, and the session with its reports and notices.
struct Rig {
  ManualClock clock;
  FakeMediaSignalling link;
  FakeMediaPeer peer;
  std::unique_ptr<AvSession> av;
  QList<MediaState> reports;
  QStringList notices;
  QString sessionId;
  int sessions = 0;

  explicit Rig(bool up = true, bool robotMicrophoneRequested = false) {
    link.up = up;
    link.online = up;
    AvSession::Setup setup{.robotId = kRobot, .robotMicrophoneRequested = robotMicrophoneRequested, .readSound = {}};
    setup.readSound = [](const QString& file) -> std::optional<QByteArray> {
      if (file == QLatin1String("missing.wav")) return std::nullopt;
      return file.toLatin1();
    };
    av = std::make_unique<AvSession>(setup, link, peer, clock);
    QObject::connect(av.get(), &AvSession::stateChanged, [this](const MediaState& s) { reports << s; });
    QObject::connect(av.get(), &AvSession::notice, [this](const QString& n) { notices << n; });
  }
  const MediaState& state() const { return av->state(); }
  int opens() const { return static_cast<int>(link.sentOf("video:open").size()); }

  // Capabilities, then the hub's session for the profile asked for.
  void openSession(const QString& profile = QStringLiteral("720p30")) {
    if (!state().available) link.deliver("video:capabilities", capabilityReport());
    sessionId = QStringLiteral("av-%1").arg(++sessions);
    link.deliver("video:session", sessionMessage(sessionId, profile));
  }
  // Offer, answer and its application.
  void negotiate() {
    peer.offer(kOffer);
    link.deliver("video:signal", signal(sessionId, "answer", "v=0 answer"));
    peer.applied();
  }
  // A session with video and audio, connected and showing frames.
  void play() {
    openSession();
    negotiate();
    peer.track(Kind::Video);
    peer.track(Kind::Audio);
    peer.state(Conn::Connected);
    clock.advance(80);
    peer.frames = 10;
    clock.advance(AvSession::kWatchdogTickMs);
  }
};

}  // namespace

class TestAvSession : public QObject {
  Q_OBJECT

 private slots:
  void rewriteOffer_data();
  void rewriteOffer();
  void iceServers_data();
  void iceServers();
  void iceServersNeverLeakCredentials();

  void capabilities_data();
  void capabilities();
  void discoverOnCreationAndEveryConnect_data();
  void discoverOnCreationAndEveryConnect();
  void negotiationFlow();
  void sessionsIgnored_data();
  void sessionsIgnored();
  void peerSetupFailure();
  void standby();
  void candidatesBeforeAnswer();
  void answerOnlyWithLocalOffer();
  void profileFallback();
  void profileChoice();
  void hubEndsTheSession_data();
  void hubEndsTheSession();
  void videoErrorKeepsRunningVideo();
  void capabilitiesKeepRunningVideo();
  void staleGenerationsAreDropped();
  void negotiationTimeout_data();
  void negotiationTimeout();
  void iceLimit_data();
  void iceLimit();
  void iceLimitRecoveryGivesUpWithTheHint();
  void linkDownAndGiveUp();
  void robotOnlineOffline();
  void droppedHubOpensOnce();

  void recoveryBacksOffAndGivesUp();
  void recoveryOnlyWhileUsable_data();
  void recoveryOnlyWhileUsable();
  void stallAsksForKeyFrameFirst();
  void stallWhileTheNetworkIsOut_data();
  void stallWhileTheNetworkIsOut();
  void framesResetRecovery();

  void robotAudio();
  void robotAudioPlaybackRetry_data();
  void robotAudioPlaybackRetry();
  void audioOutputFailureKeepsVideo();
  void microphone();
  void sounds();

  void volumeDebounce();
  void volumeConfirmation_data();
  void volumeConfirmation();
  void telemetryVolume_data();
  void telemetryVolume();

  void disposeStopsReports();
};

// ---- pure helpers -----------------------------------------------------------------------------

void TestAvSession::rewriteOffer_data() {
  QTest::addColumn<QString>("in");
  QTest::addColumn<QString>("out");
  QTest::newRow("plain nack dropped, nack pli kept, level 4.2")
      << kOffer
      << QString(
             "v=0\r\nm=video 9 UDP/TLS/RTP/SAVPF 96\r\na=rtcp-fb:96 nack pli\r\n"
             "a=fmtp:96 packetization-mode=1;profile-level-id=42e02a\r\nm=audio 9 UDP/TLS/RTP/SAVPF 8\r\n");
  QTest::newRow("audio section untouched, LF and empty lines")
      << QString("m=audio 9 RTP 8\na=rtcp-fb:8 nack\na=fmtp:8 profile-level-id=42e01f\n\n")
      << QString("m=audio 9 RTP 8\r\na=rtcp-fb:8 nack\r\na=fmtp:8 profile-level-id=42e01f\r\n");
  QTest::newRow("wildcard nack with trailing space, several ids")
      << QString(
             "m=video 9 X 96 97\r\na=rtcp-fb:* nack  \r\na=fmtp:97 profile-level-id=640c1f;x=1 "
             "profile-level-id=4D001F\r\n")
      << QString("m=video 9 X 96 97\r\na=fmtp:97 profile-level-id=640c2a;x=1 profile-level-id=4D002a\r\n");
  QTest::newRow("not six hex digits, other feedback kept")
      << QString(
             "m=video 9 X 96\r\na=fmtp:96 profile-level-id=42e01f0\r\na=rtcp-fb:96 nack x\r\n"
             "a=rtcp-fb:96 ccm fir\r\n")
      << QString(
             "m=video 9 X 96\r\na=fmtp:96 profile-level-id=42e01f0\r\na=rtcp-fb:96 nack x\r\n"
             "a=rtcp-fb:96 ccm fir\r\n");
}

void TestAvSession::rewriteOffer() {
  QFETCH(QString, in);
  QFETCH(QString, out);
  QCOMPARE(pelorin::hub::rewriteOfferSdp(in), out);
}

void TestAvSession::iceServers_data() {
  QTest::addColumn<QVariant>("servers");
  QTest::addColumn<QString>("stun");
  QTest::addColumn<QStringList>("turn");
  QTest::addColumn<int>("skipped");
  QTest::newRow("not a list") << QVariant("stun:x") << QString() << QStringList() << 0;
  QTest::newRow("stun and turn")
      << QVariant(
             QVariantList{QVariantMap{{"urls", "stun:stun.example.org"}},
                          QVariantMap{{"urls", QVariantList{"turn:10.0.0.1:3479?transport=tcp", "turns:[2001:db8::1]"}},
                                      {"username", "u"},
                                      {"credential", "p"}}})
      << QString("stun://stun.example.org:3478")
      << QStringList{"turn://u:p@10.0.0.1:3479?transport=tcp", "turns://u:p@[2001:db8::1]:5349"} << 0;
  QTest::newRow("credentials cannot change the address")
      << QVariant(QVariantList{
             QVariantMap{{"urls", "turn:relay.example"}, {"username", "a@evil:1"}, {"credential", "b/?#"}}})
      << QString() << QStringList{"turn://a%40evil%3A1:b%2F%3F%23@relay.example:3478"} << 0;
  QTest::newRow("unusable entries skipped")
      << QVariant(QVariantList{"text", QVariantMap{{"urls", "turn:relay.example"}},  // no credentials
                               QVariantMap{{"urls", QVariantList{"http://x", "stun:host/path", "stun:h:70000", 5}}},
                               QVariantMap{{"urls", "stun:a"}}, QVariantMap{{"urls", "stun:b"}}})
      << QString("stun://a:3478") << QStringList() << 7;
}

void TestAvSession::iceServers() {
  QFETCH(QVariant, servers);
  QFETCH(QString, stun);
  QFETCH(QStringList, turn);
  QFETCH(int, skipped);
  const auto mapped = pelorin::hub::mapIceServers(servers);
  QCOMPARE(mapped.stunServer, stun);
  QCOMPARE(mapped.turnServers, turn);
  QCOMPARE(mapped.skipped, skipped);
}

void TestAvSession::iceServersNeverLeakCredentials() {
  const auto mapped = pelorin::hub::mapIceServers(QVariantList{
      QVariantMap{{"urls", "turn:relay.example?transport=udp"}, {"username", "alice"}, {"credential", "s3cret"}}});
  QCOMPARE(mapped.forLog, QStringList{"turn://relay.example:3478?transport=udp"});
}

// ---- discovery and opening --------------------------------------------------------------------

void TestAvSession::capabilities_data() {
  QTest::addColumn<QVariantMap>("message");
  QTest::addColumn<bool>("available");
  QTest::addColumn<QString>("status");
  QTest::addColumn<bool>("opens");
  auto withAudio = [](const char* key, const QVariant& value) {
    QVariantMap audio = audioOk();
    if (value.isValid()) {
      audio[key] = value;
    } else {
      audio.remove(key);
    }
    return capabilityReport(audio);
  };
  QTest::newRow("acceptable") << capabilityReport() << true << "Connecting media" << true;
  QTest::newRow("whole numbers as integers") << capabilityReport(QVariantMap{{"codec", "pcma"},
                                                                             {"sample_rate", 8000},
                                                                             {"channels", 1},
                                                                             {"send", true},
                                                                             {"receive", true},
                                                                             {"supported", true},
                                                                             {"reason", ""}})
                                             << true << "Connecting media" << true;
  QTest::newRow("reason missing") << withAudio("reason", {}) << true << "Robot speaker unavailable" << false;
  QTest::newRow("reason given") << withAudio("reason", "busy") << true << "Robot speaker unavailable" << false;
  QTest::newRow("other codec") << withAudio("codec", "pcmu") << true << "Robot speaker unavailable" << false;
  QTest::newRow("16 kHz") << withAudio("sample_rate", 16000) << true << "Robot speaker unavailable" << false;
  QTest::newRow("stereo") << withAudio("channels", 2) << true << "Robot speaker unavailable" << false;
  QTest::newRow("send off") << withAudio("send", false) << true << "Robot speaker unavailable" << false;
  QTest::newRow("supported as text") << withAudio("supported", "true") << true << "Robot speaker unavailable" << false;
  QTest::newRow("720p30 not offered") << capabilityReport(audioOk(), {"544p25"}) << true << "Connecting media" << false;
  QVariantMap other = capabilityReport();
  other["brontal_id"] = "BR-0002";
  QTest::newRow("another robot") << other << false << "Media disconnected" << false;
  QVariantMap v1 = capabilityReport();
  v1["protocol"] = "webrtc-av-v1";
  QTest::newRow("another protocol") << v1 << false << "Media disconnected" << false;
}

void TestAvSession::capabilities() {
  QFETCH(QVariantMap, message);
  QFETCH(bool, available);
  QFETCH(QString, status);
  QFETCH(bool, opens);
  Rig rig;
  rig.link.deliver("video:capabilities", message);
  QCOMPARE(rig.state().available, available);
  QCOMPARE(rig.state().status, status);
  QCOMPARE(rig.opens(), opens ? 1 : 0);
  if (opens) {
    QCOMPARE(rig.link.sentOf("video:open").first(), (QVariantMap{{"protocol", "webrtc-av-v2"}, {"profile", "720p30"}}));
    QVERIFY(rig.av->isOpening());
  }
}

void TestAvSession::discoverOnCreationAndEveryConnect_data() {
  QTest::addColumn<bool>("linkDiscovers");
  QTest::newRow("the session asks") << false;
  QTest::newRow("the link asks by itself") << true;
}

void TestAvSession::discoverOnCreationAndEveryConnect() {
  QFETCH(bool, linkDiscovers);
  Rig down(false);
  down.link.discovers = linkDiscovers;
  QCOMPARE(down.link.sent.size(), 0);
  down.link.bringUp(false);
  QCOMPARE(down.link.sentNames(), linkDiscovers ? QStringList() : QStringList{"video:discover"});
  down.link.setOnline(true);
  QCOMPARE(down.link.sentOf("video:discover").size(), linkDiscovers ? 0 : 2);
  if (!linkDiscovers) QCOMPARE(down.link.sentOf("video:discover").first(), QVariantMap());

  // Made on a link that is up, the session asks at once: the link's own request went out before.
  Rig up;
  QCOMPARE(up.link.sentNames(), QStringList{"video:discover"});
}

void TestAvSession::negotiationFlow() {
  Rig rig;
  rig.link.deliver("video:capabilities", capabilityReport());
  const QVariantList ice{QVariantMap{{"urls", "stun:stun.example.org"}}};
  rig.link.deliver("video:session", sessionMessage("av-1", "720p30", ice));
  QVERIFY(!rig.av->isOpening());
  QCOMPARE(rig.state().status, QString("Connecting media"));
  QCOMPARE(rig.peer.opens.size(), 1);
  QCOMPARE(rig.peer.opens.first().generation, rig.av->generation());
  QCOMPARE(rig.peer.opens.first().setup.iceServers, QVariant(ice));
  QVERIFY(rig.peer.opens.first().setup.robotAudioMuted);

  // The rewritten offer goes out, then becomes the local description.
  rig.link.sent.clear();
  rig.peer.offer(kOffer);
  const QString rewritten = pelorin::hub::rewriteOfferSdp(kOffer);
  QCOMPARE(rig.link.sentOf("video:signal"), (QList<QVariantMap>{signal("av-1", "offer", rewritten)}));
  QCOMPARE(rig.peer.calls, QStringList{"local:" + rewritten});

  rig.peer.candidate("candidate:1 1 UDP 1 192.0.2.2 5000 typ host");
  rig.peer.gathered();
  rig.peer.candidate("");  // an empty line after the end adds nothing
  QCOMPARE(rig.link.sentOf("video:signal").mid(1),
           (QList<QVariantMap>{signal("av-1", "candidate", "candidate:1 1 UDP 1 192.0.2.2 5000 typ host"),
                               signal("av-1", "candidate", "end-of-candidates")}));

  // Candidates before the answer wait for it, in arrival order, with "a=" taken off.
  rig.link.deliver("video:signal", signal("av-1", "candidate", "a=candidate:2 1 UDP 1 192.0.2.9 6000 typ host"));
  rig.link.deliver("video:signal", signal("av-1", "candidate", "end-of-candidates"));
  rig.link.deliver("video:signal", signal("av-1", "answer", "v=0 answer"));
  QCOMPARE(rig.peer.calls.last(), QString("answer:v=0 answer"));
  rig.peer.applied();
  QCOMPARE(rig.peer.calls.mid(2),
           (QStringList{"candidate:candidate:2 1 UDP 1 192.0.2.9 6000 typ host", "end-of-candidates"}));
  rig.link.deliver("video:signal", signal("av-1", "candidate", "candidate:3 1 UDP 1 192.0.2.9 6001 typ host"));
  QCOMPARE(rig.peer.calls.last(), QString("candidate:candidate:3 1 UDP 1 192.0.2.9 6001 typ host"));

  rig.peer.track(Kind::Video);
  QCOMPARE(rig.state().status, QString("Video connected"));
  QVERIFY(rig.state().video);
  rig.peer.track(Kind::Audio);
  QCOMPARE(rig.state().status, QString("Robot microphone muted — click MIC to enable"));
  QVERIFY(rig.state().robotAudio);
  QVERIFY(!rig.peer.calls.contains("play"));
  rig.clock.advance(79);
  QVERIFY(!rig.peer.calls.contains("play"));
  rig.clock.advance(1);
  QCOMPARE(rig.peer.calls.count("play"), 1);
  QVERIFY(!rig.state().robotMicrophoneEnabled);

  rig.peer.state(Conn::Connected);
  QVERIFY(rig.state().speakerReady);
  rig.peer.state(Conn::Disconnected);
  QVERIFY(!rig.state().speakerReady);
}

void TestAvSession::sessionsIgnored_data() {
  QTest::addColumn<QVariantMap>("message");
  QTest::addColumn<bool>("closesIt");
  QVariantMap otherRobot = sessionMessage("av-x");
  otherRobot["brontal_id"] = "BR-0002";
  QVariantMap otherProtocol = sessionMessage("av-x");
  otherProtocol["protocol"] = "webrtc-av-v1";
  QVariantMap numericId = sessionMessage("av-x");
  numericId["session_id"] = 5;
  QTest::newRow("profile not wanted") << sessionMessage("av-x", "1080p30") << true;
  QTest::newRow("another robot") << otherRobot << false;
  QTest::newRow("another protocol") << otherProtocol << false;
  QTest::newRow("id not text") << numericId << false;
}

void TestAvSession::sessionsIgnored() {
  QFETCH(QVariantMap, message);
  QFETCH(bool, closesIt);
  Rig rig;
  rig.link.deliver("video:capabilities", capabilityReport());
  rig.link.deliver("video:session", message);
  QVERIFY(!rig.av->hasSession());
  QVERIFY(rig.av->isOpening());
  QCOMPARE(rig.peer.opens.size(), 0);
  QCOMPARE(rig.link.sentOf("video:close"),
           (closesIt ? QList<QVariantMap>{{{"session_id", "av-x"}}} : QList<QVariantMap>()));
}

void TestAvSession::peerSetupFailure() {
  Rig rig;
  rig.peer.openError = pelorin::core::Error::media("H.264 is unavailable");
  QTest::ignoreMessage(QtWarningMsg, QRegularExpression("peer setup failed"));
  rig.openSession();
  QVERIFY(!rig.av->hasSession());
  QCOMPARE(rig.state().status, QString("Reconnecting"));  // recovery takes over at once
  QVERIFY(std::any_of(rig.reports.begin(), rig.reports.end(),
                      [](const MediaState& s) { return s.status == "H.264 is unavailable"; }));
  QCOMPARE(rig.link.sentOf("video:close"), (QList<QVariantMap>{{{"session_id", "av-1"}}}));
  QCOMPARE(rig.peer.closes, 0);
}

void TestAvSession::standby() {
  Rig rig;
  rig.link.setStandby(true);
  rig.link.deliver("video:capabilities", capabilityReport());
  QCOMPARE(rig.opens(), 0);
  rig.link.deliver("video:session", sessionMessage("av-late"));
  QCOMPARE(rig.link.sentOf("video:close"), (QList<QVariantMap>{{{"session_id", "av-late"}}}));
  QCOMPARE(rig.peer.opens.size(), 0);

  rig.link.setStandby(false);
  QCOMPARE(rig.opens(), 1);
  QCOMPARE(rig.state().status, QString("Reconnecting"));
  rig.sessionId = "av-2";
  rig.link.deliver("video:session", sessionMessage("av-2"));
  rig.negotiate();
  rig.peer.track(Kind::Video);

  rig.link.setStandby(true);
  QVERIFY(!rig.av->hasSession());
  QVERIFY(!rig.peer.isOpen());
  QCOMPARE(rig.link.sentOf("video:close").last(), (QVariantMap{{"session_id", "av-2"}}));
  QCOMPARE(rig.state().status, QString("Media disconnected"));
  QVERIFY(!rig.state().video);
}

void TestAvSession::candidatesBeforeAnswer() {
  Rig rig;
  rig.openSession();
  rig.peer.offer(kOffer);
  for (int i = 0; i < AvSession::kMaxBufferedCandidates; ++i) {
    rig.link.deliver("video:signal", signal(rig.sessionId, "candidate", QString("candidate:%1").arg(i)));
  }
  QVERIFY(rig.av->hasSession());
  rig.link.online = false;  // the plain rule, without recovery
  QTest::ignoreMessage(QtWarningMsg, QRegularExpression("candidates before the answer"));
  rig.link.deliver("video:signal", signal(rig.sessionId, "candidate", "candidate:33"));
  QVERIFY(!rig.av->hasSession());
  QCOMPARE(rig.state().status, QString("Media disconnected"));
  QCOMPARE(rig.link.sentOf("video:close"), (QList<QVariantMap>{{{"session_id", rig.sessionId}}}));
  QVERIFY(rig.peer.callsStartingWith("candidate:").isEmpty());
}

void TestAvSession::answerOnlyWithLocalOffer() {
  Rig rig;
  rig.openSession();
  rig.link.deliver("video:signal", signal(rig.sessionId, "answer", "early"));  // no local offer yet
  rig.link.deliver("video:signal", signal("av-other", "answer", "other"));
  QVERIFY(rig.peer.callsStartingWith("answer:").isEmpty());
  rig.negotiate();
  rig.link.deliver("video:signal", signal(rig.sessionId, "answer", "second"));
  QCOMPARE(rig.peer.callsStartingWith("answer:"), QStringList{"answer:v=0 answer"});
}

void TestAvSession::profileFallback() {
  Rig rig;
  rig.link.online = false;  // the plain rules, without recovery
  rig.openSession();
  rig.link.deliver("video:state", {{"session_id", rig.sessionId}, {"state", "connected"}});
  rig.av->setProfile("1080p30");
  QCOMPARE(rig.state().profile, QString("1080p30"));
  rig.sessionId = "av-1080";
  rig.link.deliver("video:session", sessionMessage("av-1080", "1080p30"));
  rig.link.sent.clear();

  rig.link.deliver("video:state", {{"session_id", "av-1080"}, {"state", "failed: encoder"}});
  QCOMPARE(rig.state().profile, QString("720p30"));
  QCOMPARE(rig.state().profileError, std::optional<QString>("1080p30 unavailable: failed: encoder"));
  QCOMPARE(rig.state().status, QString("Reconnecting"));
  QCOMPARE(rig.link.sentNames(), (QStringList{"video:close", "video:open"}));
  QCOMPARE(rig.link.sentOf("video:open").first().value("profile"), QVariant("720p30"));

  // 720p30 is the last working profile and now fails too: no further fallback.
  rig.sessionId = "av-720";
  rig.link.deliver("video:session", sessionMessage("av-720"));
  rig.link.deliver("video:state", {{"session_id", "av-720"}, {"state", "failed: ice"}});
  QCOMPARE(rig.state().status, QString("Media disconnected: failed: ice"));
  QCOMPARE(rig.state().profileError, std::optional<QString>("720p30 unavailable: failed: ice"));
  QCOMPARE(rig.opens(), 1);
}

void TestAvSession::profileChoice() {
  Rig rig;
  rig.link.deliver("video:capabilities", capabilityReport(audioOk(), {"544p25", "720p30"}));
  rig.av->setProfile("1080p30");  // not offered
  rig.av->setProfile("720p30");   // already opening
  QCOMPARE(rig.opens(), 1);
  rig.av->setProfile("544p25");
  QCOMPARE(rig.opens(), 2);
  QCOMPARE(rig.state().profile, QString("544p25"));
  QCOMPARE(rig.av->wantedProfile(), QString("544p25"));

  rig.link.setStandby(true);
  rig.av->setProfile("720p30");
  QCOMPARE(rig.opens(), 2);
  QCOMPARE(rig.state().profile, QString("720p30"));
  QCOMPARE(rig.state().status, QString("Media disconnected"));
}

void TestAvSession::hubEndsTheSession_data() {
  QTest::addColumn<QString>("event");
  QTest::addColumn<QVariantMap>("extra");
  QTest::addColumn<QString>("status");
  QTest::addColumn<bool>("closeSent");
  QTest::newRow("state closed") << "video:state" << QVariantMap{{"state", "closed"}} << "Media disconnected" << true;
  QTest::newRow("state failed") << "video:state" << QVariantMap{{"state", "failed: ice"}}
                                << "Media disconnected: failed: ice" << true;
  QTest::newRow("close") << "video:close" << QVariantMap() << "Media disconnected" << false;
}

void TestAvSession::hubEndsTheSession() {
  QFETCH(QString, event);
  QFETCH(QVariantMap, extra);
  QFETCH(QString, status);
  QFETCH(bool, closeSent);
  Rig rig;
  rig.link.online = false;  // the plain rules, without recovery
  rig.openSession();
  QVariantMap stale = extra;
  stale["session_id"] = "av-old";
  rig.link.deliver(event, stale);
  QVERIFY(rig.av->hasSession());

  extra["session_id"] = rig.sessionId;
  rig.link.deliver(event, extra);
  QVERIFY(!rig.av->hasSession());
  QVERIFY(!rig.peer.isOpen());
  QCOMPARE(rig.state().status, status);
  QCOMPARE(rig.link.sentOf("video:close").size(), closeSent ? 1 : 0);
}

void TestAvSession::videoErrorKeepsRunningVideo() {
  Rig rig;
  rig.link.deliver("video:capabilities", capabilityReport());
  QTest::ignoreMessage(QtWarningMsg, QRegularExpression("video:error"));
  rig.link.deliver("video:error", {{"reason", ""}});
  QVERIFY(!rig.av->isOpening());
  QCOMPARE(rig.state().status, QString("Media disconnected: signaling error"));

  rig.av->resume();
  rig.sessionId = "av-9";
  rig.link.deliver("video:session", sessionMessage("av-9"));
  rig.negotiate();
  rig.peer.track(Kind::Video);
  QTest::ignoreMessage(QtWarningMsg, QRegularExpression("video:error"));
  rig.link.deliver("video:error", {{"reason", "unknown session"}});
  QCOMPARE(rig.state().status, QString("Video connected"));
  QVERIFY(rig.av->hasSession());
}

void TestAvSession::capabilitiesKeepRunningVideo() {
  Rig rig;
  rig.play();
  rig.link.deliver("video:capabilities", capabilityReport());
  QCOMPARE(rig.state().status, QString("Robot microphone muted — click MIC to enable"));
  Rig video;
  video.openSession();
  video.negotiate();
  video.peer.track(Kind::Video);
  video.link.deliver("video:capabilities", capabilityReport());
  QCOMPARE(video.state().status, QString("Video connected"));
  QCOMPARE(video.opens(), 1);
}

void TestAvSession::staleGenerationsAreDropped() {
  Rig rig;
  rig.openSession();
  const std::uint64_t old = rig.peer.generation();
  rig.av->setProfile("1080p30");
  rig.sessionId = "av-new";
  rig.link.deliver("video:session", sessionMessage("av-new", "1080p30"));
  QVERIFY(rig.peer.generation() != old);
  rig.link.sent.clear();

  emit rig.peer.offerCreated(old, kOffer);
  emit rig.peer.localCandidate(old, "candidate:old");
  emit rig.peer.gatheringComplete(old);
  emit rig.peer.remoteTrack(old, Kind::Video);
  emit rig.peer.connectionStateChanged(old, Conn::Failed);
  emit rig.peer.failed(old, pelorin::core::Error::media("old"));
  QCOMPARE(rig.link.sent.size(), 0);
  QVERIFY(rig.av->hasSession());
  QCOMPARE(rig.state().status, QString("Connecting media"));
  QVERIFY(!rig.state().video);
}

void TestAvSession::negotiationTimeout_data() {
  QTest::addColumn<bool>("withSession");
  QTest::addColumn<qint64>("waitMs");
  QTest::addColumn<bool>("timedOut");
  QTest::newRow("no session, one ms early") << false << qint64(9999) << false;
  QTest::newRow("no session, at the limit") << false << qint64(10000) << true;
  QTest::newRow("no answer, one ms early") << true << qint64(9999) << false;
  QTest::newRow("no answer, at the limit") << true << qint64(10000) << true;
}

void TestAvSession::negotiationTimeout() {
  QFETCH(bool, withSession);
  QFETCH(qint64, waitMs);
  QFETCH(bool, timedOut);
  Rig rig;
  rig.link.online = false;  // the timeout alone, without recovery
  rig.link.deliver("video:capabilities", capabilityReport());
  if (withSession) {
    rig.clock.advance(5000);
    rig.sessionId = "av-1";
    rig.link.deliver("video:session", sessionMessage("av-1"));
    rig.peer.offer(kOffer);
  }
  if (timedOut) QTest::ignoreMessage(QtWarningMsg, QRegularExpression("within 10000 ms"));
  rig.clock.advance(waitMs);
  QCOMPARE(rig.av->isOpening() || rig.av->hasSession(), !timedOut);
  if (timedOut) {
    QCOMPARE(rig.state().status, QString("Media disconnected"));
    QCOMPARE(rig.link.sentOf("video:close").size(), withSession ? 1 : 0);
  }

  // An applied answer ends the wait (what follows is the wait for ICE, iceLimit()).
  Rig answered;
  answered.openSession();
  answered.negotiate();
  answered.clock.advance(AvSession::kIceConnectMs - 1);
  QVERIFY(answered.av->hasSession());
}

// After the answer, ICE has kIceConnectMs to reach a candidate pair; otherwise the session ends
// with the hint to check ICE/TURN, and a recovery that gives up after such failures says so too.
void TestAvSession::iceLimit_data() {
  QTest::addColumn<qint64>("connectAfterMs");  // -1: never
  QTest::addColumn<bool>("ended");
  QTest::newRow("connected one ms early") << qint64(AvSession::kIceConnectMs - 1) << false;
  QTest::newRow("no pair within the limit") << qint64(-1) << true;
}

void TestAvSession::iceLimit() {
  QFETCH(qint64, connectAfterMs);
  QFETCH(bool, ended);
  Rig rig;
  rig.link.online = false;  // the limit alone, without recovery
  rig.link.deliver("video:capabilities", capabilityReport());
  rig.sessionId = "av-1";
  rig.link.deliver("video:session", sessionMessage("av-1"));
  rig.negotiate();
  QCOMPARE(rig.state().status, QString("Connecting media"));
  if (ended) QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no candidate pair within 15000 ms"));
  if (connectAfterMs >= 0) {
    rig.clock.advance(connectAfterMs);
    rig.peer.state(Conn::Connected);
    rig.clock.advance(AvSession::kIceConnectMs - connectAfterMs);  // past the limit
  } else {
    rig.clock.advance(AvSession::kIceConnectMs);
  }
  QCOMPARE(rig.av->hasSession(), !ended);
  if (ended) {
    QCOMPARE(rig.state().status, QString("Media disconnected — check ICE/TURN"));
    QCOMPARE(rig.link.sentOf("video:close").size(), 1);
  }
}

void TestAvSession::iceLimitRecoveryGivesUpWithTheHint() {
  Rig rig;
  rig.openSession();
  for (int attempt = 0; attempt <= AvSession::kMaxRecoveryAttempts; ++attempt) {
    if (attempt > 0) {
      rig.clock.advance(4000);  // the recovery's delay (at most 4 s) opens again
      rig.sessionId = QStringLiteral("av-r%1").arg(attempt);
      rig.link.deliver("video:session", sessionMessage(rig.sessionId));
    }
    rig.negotiate();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no candidate pair"));
    rig.clock.advance(AvSession::kIceConnectMs);
    QVERIFY(!rig.av->hasSession());
  }
  QCOMPARE(rig.notices.last(), QString("MEDIA LINK // RECOVERY FAILED // MEDIA DISCONNECTED"));
  QCOMPARE(rig.state().status, QString("Media disconnected — check ICE/TURN"));
}

void TestAvSession::linkDownAndGiveUp() {
  Rig rig;
  rig.play();
  rig.link.dropLink();
  QCOMPARE(rig.state().status, QString("Reconnecting"));
  QVERIFY(!rig.av->hasSession());
  QVERIFY(!rig.state().video);
  QCOMPARE(rig.link.sentOf("video:close").size(), 0);
  rig.clock.advance(60000);
  QCOMPARE(rig.opens(), 1);  // the link's own reconnection brings media back, not recovery

  emit rig.link.reconnectGaveUp();
  QCOMPARE(rig.state().status, QString("Media disconnected"));
}

void TestAvSession::robotOnlineOffline() {
  Rig rig;
  rig.play();
  rig.link.sent.clear();
  rig.link.setOnline(false);
  QCOMPARE(rig.link.sentNames(), QStringList{"video:close"});
  QCOMPARE(rig.state().status, QString("Media disconnected"));
  rig.clock.advance(60000);
  QCOMPARE(rig.link.sent.size(), 1);

  rig.link.setOnline(true);
  QCOMPARE(rig.link.sentNames(), (QStringList{"video:close", "video:discover", "video:open"}));
  QCOMPARE(rig.state().status, QString("Reconnecting"));
}

void TestAvSession::droppedHubOpensOnce() {
  Rig rig;
  rig.play();
  rig.link.dropLink();
  rig.link.sent.clear();
  // The link reconnects, the robot comes back online, and discovery is answered (twice: the link's
  // own `video:discover` and the session's).
  rig.link.bringUp();
  rig.link.deliver("video:capabilities", capabilityReport());
  rig.link.deliver("video:capabilities", capabilityReport());
  QCOMPARE(rig.opens(), 1);
  QCOMPARE(rig.state().status, QString("Connecting media"));
}

// ---- recovery ---------------------------------------------------------------------------------

void TestAvSession::recoveryBacksOffAndGivesUp() {
  Rig rig;
  rig.play();
  const QList<int> delays{1000, 2000, 4000, 4000, 4000};
  for (int attempt = 0; attempt < delays.size(); ++attempt) {
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("peer connection"));
    rig.peer.state(Conn::Failed);
    QCOMPARE(rig.state().status, QString("Reconnecting"));
    QCOMPARE(rig.notices.last(),
             QString("MEDIA LINK // STREAM FAILED // RETRY %1/5 IN %2 S").arg(attempt + 1).arg(delays[attempt] / 1000));
    const int opens = rig.opens();
    rig.clock.advance(delays[attempt] - 1);
    QCOMPARE(rig.opens(), opens);
    rig.clock.advance(1);
    QCOMPARE(rig.opens(), opens + 1);
    rig.sessionId = QStringLiteral("av-r%1").arg(attempt);
    rig.link.deliver("video:session", sessionMessage(rig.sessionId));
    rig.negotiate();
    rig.peer.state(Conn::Connected);  // connected, but no frame comes before it fails again
  }
  QTest::ignoreMessage(QtWarningMsg, QRegularExpression("peer connection"));
  rig.peer.state(Conn::Failed);
  QCOMPARE(rig.state().status, QString("Media disconnected"));
  QCOMPARE(rig.notices.last(), QString("MEDIA LINK // RECOVERY FAILED // MEDIA DISCONNECTED"));
  const int opens = rig.opens();
  rig.clock.advance(60000);
  QCOMPARE(rig.opens(), opens);
}

void TestAvSession::recoveryOnlyWhileUsable_data() {
  QTest::addColumn<QString>("condition");
  QTest::newRow("robot offline") << "offline";
  QTest::newRow("standby") << "standby";
  QTest::newRow("link down") << "down";
  QTest::newRow("profile chosen meanwhile") << "profile";
}

void TestAvSession::recoveryOnlyWhileUsable() {
  QFETCH(QString, condition);
  Rig rig;
  rig.play();
  rig.link.deliver("video:close", {{"session_id", rig.sessionId}});
  QCOMPARE(rig.state().status, QString("Reconnecting"));
  QCOMPARE(rig.notices, QStringList{"MEDIA LINK // STREAM CLOSED BY ROBOT // RETRY 1/5 IN 1 S"});
  if (condition == "offline") rig.link.setOnline(false);
  if (condition == "standby") rig.link.setStandby(true);
  if (condition == "down") rig.link.dropLink();
  if (condition == "profile") rig.av->setProfile("544p25");
  const int opens = rig.opens();
  rig.clock.advance(AvSession::kNegotiationTimeoutMs - 1);  // past every retry delay
  QCOMPARE(rig.opens(), opens);
  QCOMPARE(rig.av->recoveryAttempts(), 0);
}

// A peer without statistics: the stall reopens after kStallMs.
void TestAvSession::stallAsksForKeyFrameFirst() {
  Rig rig;
  rig.play();
  rig.clock.advance(AvSession::kKeyFrameAfterMs - AvSession::kWatchdogTickMs);
  QCOMPARE(rig.peer.keyFrameRequests, 0);
  rig.clock.advance(AvSession::kWatchdogTickMs);
  QCOMPARE(rig.peer.keyFrameRequests, 1);
  rig.peer.frames = 11;  // the key frame helped
  rig.clock.advance(AvSession::kWatchdogTickMs);
  rig.clock.advance(AvSession::kStallMs - AvSession::kWatchdogTickMs);
  QVERIFY(rig.av->hasSession());
  QCOMPARE(rig.peer.keyFrameRequests, 2);  // a new quiet spell asks again

  QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no video frame"));
  rig.clock.advance(AvSession::kWatchdogTickMs);
  QVERIFY(!rig.av->hasSession());
  QCOMPARE(rig.link.sentOf("video:close").size(), 1);
  QCOMPARE(rig.notices, QStringList{"MEDIA LINK // VIDEO STALLED // RETRY 1/5 IN 1 S"});
  rig.clock.advance(1000);
  QCOMPARE(rig.opens(), 2);
}

void TestAvSession::stallWhileTheNetworkIsOut_data() {
  QTest::addColumn<QString>("then");
  QTest::newRow("packets come back, then the picture") << "back";
  QTest::newRow("silence past the limit") << "limit";
  QTest::newRow("packets come back, but no picture") << "no picture";
  QTest::newRow("ICE fails meanwhile") << "ICE fails";
  QTest::newRow("audio goes on: the video stopped, not the network") << "audio";
}

// With statistics the session tells a silent network (kept while ICE holds) from a stream that
// delivers packets but no picture (reopened).
void TestAvSession::stallWhileTheNetworkIsOut() {
  QFETCH(QString, then);
  Rig rig;
  rig.peer.statistics = true;
  rig.play();
  const int opens = rig.opens();
  // One watchdog tick; the audio packets grow on each while `audio` is on.
  auto tick = [&](bool audio = false) {
    if (audio) rig.peer.audioPackets += 12;
    rig.clock.advance(AvSession::kWatchdogTickMs);
  };
  const bool audio = then == "audio";
  if (audio) QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no video frame for 3000 ms$"));
  for (int ms = AvSession::kWatchdogTickMs; ms <= AvSession::kStallMs; ms += AvSession::kWatchdogTickMs) tick(audio);
  QVERIFY(rig.peer.statisticsRequests > 0);
  if (audio) {
    QVERIFY(!rig.av->hasSession());
    QCOMPARE(rig.notices, QStringList{"MEDIA LINK // VIDEO STALLED // RETRY 1/5 IN 1 S"});
    return;
  }
  // Stalled, and said so, but the connection is kept: no close, no new session.
  QVERIFY(rig.av->hasSession());
  QVERIFY(rig.peer.isOpen());
  QCOMPARE(rig.state().status, QString("Video stalled"));
  QCOMPARE(rig.notices, QStringList{"MEDIA LINK // VIDEO STALLED // WAITING FOR THE NETWORK"});
  QCOMPARE(rig.link.sentOf("video:close").size(), 0);
  QCOMPARE(rig.peer.keyFrameRequests, 1);  // the one after 1000 ms; nothing arrives to ask again
  rig.clock.advance(10000);
  QVERIFY(rig.av->hasSession());
  QCOMPARE(rig.peer.keyFrameRequests, 1);

  if (then == "limit") {
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("nothing arrived"));
    rig.clock.advance(AvSession::kSilentStallMs - 10000 - AvSession::kStallMs);
    QVERIFY(!rig.av->hasSession());
    QCOMPARE(rig.notices.last(), QString("MEDIA LINK // VIDEO STALLED // RETRY 1/5 IN 1 S"));
    rig.clock.advance(1000);
    QCOMPARE(rig.opens(), opens + 1);
    return;
  }
  if (then == "ICE fails") {
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("peer connection"));
    rig.peer.state(Conn::Failed);
    QVERIFY(!rig.av->hasSession());
    QCOMPARE(rig.notices.last(), QString("MEDIA LINK // STREAM FAILED // RETRY 1/5 IN 1 S"));
    return;
  }
  // The network is back: a key frame is asked for within two ticks (one to take a reading, one to
  // read it).
  auto flow = [&] {
    rig.peer.videoPackets += 10;
    tick(true);
  };
  flow();
  flow();
  QCOMPARE(rig.peer.keyFrameRequests, 2);
  if (then == "back") {
    rig.peer.frames = 11;
    tick();
    QCOMPARE(rig.state().status, QString("Video connected"));
    QCOMPARE(rig.notices.last(), QString("MEDIA LINK // VIDEO RESTORED"));
    QCOMPARE(rig.opens(), opens);
    QCOMPARE(rig.av->recoveryAttempts(), 0);
    QCOMPARE(rig.peer.opens.size(), 1);
    return;
  }
  // Packets keep coming without a picture: asked again once a second, reopened after kStallMs.
  QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no video frame for"));
  for (int ms = 0; ms < AvSession::kStallMs - AvSession::kWatchdogTickMs; ms += AvSession::kWatchdogTickMs) flow();
  QVERIFY(rig.av->hasSession());
  flow();
  QVERIFY(!rig.av->hasSession());
  QVERIFY(rig.peer.keyFrameRequests >= 4);
  QCOMPARE(rig.notices.last(), QString("MEDIA LINK // VIDEO STALLED // RETRY 1/5 IN 1 S"));
}

void TestAvSession::framesResetRecovery() {
  Rig rig;
  rig.play();
  rig.link.deliver("video:close", {{"session_id", rig.sessionId}});
  rig.clock.advance(1000);
  rig.sessionId = "av-back";
  rig.link.deliver("video:session", sessionMessage("av-back"));
  rig.negotiate();
  rig.peer.track(Kind::Video);
  rig.peer.state(Conn::Connected);
  QCOMPARE(rig.av->recoveryAttempts(), 1);
  rig.peer.frames = 1;
  rig.clock.advance(AvSession::kWatchdogTickMs);
  QCOMPARE(rig.av->recoveryAttempts(), 0);
  QCOMPARE(rig.notices.last(), QString("MEDIA LINK // VIDEO RESTORED"));
}

// ---- audio ------------------------------------------------------------------------------------

void TestAvSession::robotAudio() {
  Rig rig;
  QVERIFY(!rig.av->enableRobotAudio());
  QCOMPARE(rig.state().status, QString("Robot audio unavailable"));
  rig.play();
  rig.peer.calls.clear();
  QVERIFY(rig.av->enableRobotAudio());
  QCOMPARE(rig.peer.calls, (QStringList{"mute:0", "play"}));
  QVERIFY(rig.state().robotMicrophoneEnabled);
  QCOMPARE(rig.state().status, QString("Robot audio connected"));
  rig.av->disableRobotAudio();
  QVERIFY(!rig.state().robotMicrophoneEnabled);
  QCOMPARE(rig.state().status, QString("Robot microphone muted — click MIC to enable"));

  // Asked for before the relink: the element starts unmuted and playback enables it.
  Rig requested(true, true);
  requested.openSession();
  QVERIFY(!requested.peer.opens.first().setup.robotAudioMuted);
  requested.negotiate();
  requested.peer.track(Kind::Audio);
  QCOMPARE(requested.state().status, QString("Robot audio connected"));
  requested.clock.advance(80);
  QVERIFY(requested.state().robotMicrophoneEnabled);
}

void TestAvSession::robotAudioPlaybackRetry_data() {
  QTest::addColumn<QList<MediaPeer::Playback>>("results");
  QTest::addColumn<int>("plays");
  QTest::addColumn<bool>("blocked");
  using P = MediaPeer::Playback;
  QTest::newRow("aborted once") << QList<P>{P::Aborted, P::Started} << 2 << false;
  QTest::newRow("aborted twice") << QList<P>{P::Aborted, P::Aborted} << 2 << true;
  QTest::newRow("failed") << QList<P>{P::Failed} << 1 << true;
}

void TestAvSession::robotAudioPlaybackRetry() {
  QFETCH(QList<MediaPeer::Playback>, results);
  QFETCH(int, plays);
  QFETCH(bool, blocked);
  Rig rig(true, true);
  rig.openSession();
  rig.negotiate();
  rig.peer.playbackResults = results;
  rig.peer.track(Kind::Audio);
  rig.clock.advance(80);
  rig.clock.advance(99);
  QCOMPARE(rig.peer.calls.count("play"), 1);
  rig.clock.advance(1);
  QCOMPARE(rig.peer.calls.count("play"), plays);
  QCOMPARE(rig.state().robotMicrophoneEnabled, !blocked);
  QCOMPARE(rig.av->robotMicrophoneRequested(), !blocked);
  if (blocked) QCOMPARE(rig.state().status, QString("Robot audio blocked — click MIC to enable"));
}

void TestAvSession::audioOutputFailureKeepsVideo() {
  Rig rig(true, true);
  rig.play();
  QTest::ignoreMessage(QtWarningMsg, QRegularExpression("audio output failed"));
  emit rig.peer.audioOutputFailed(rig.peer.generation());
  QCOMPARE(rig.state().status, QString("Robot audio blocked — click MIC to enable"));
  QVERIFY(rig.state().video);
  QVERIFY(rig.av->hasSession());
  QVERIFY(rig.peer.isOpen());
}

void TestAvSession::microphone() {
  Rig rig;
  rig.av->toggleMicrophone();  // no session
  QVERIFY(rig.peer.callsStartingWith("mic").isEmpty());
  rig.play();
  rig.av->setMicrophoneLabel("Desk mic");
  rig.av->toggleMicrophone();
  rig.av->toggleMicrophone();  // a request is outstanding
  QCOMPARE(rig.peer.callsStartingWith("mic"), QStringList{"mic:Desk mic"});
  emit rig.peer.microphoneStarted(rig.peer.generation());
  QVERIFY(rig.state().microphone);
  rig.av->toggleMicrophone();
  QVERIFY(!rig.state().microphone);
  QCOMPARE(rig.peer.calls.last(), QString("mic-stop"));

  rig.av->toggleMicrophone();
  QTest::ignoreMessage(QtWarningMsg, QRegularExpression("microphone"));
  emit rig.peer.microphoneFailed(rig.peer.generation(), pelorin::core::Error::refused("denied"));
  QCOMPARE(rig.state().status, QString("Microphone permission required"));
  rig.av->toggleMicrophone();
  QTest::ignoreMessage(QtWarningMsg, QRegularExpression("microphone"));
  emit rig.peer.microphoneFailed(rig.peer.generation(), pelorin::core::Error::media("no device"));
  QCOMPARE(rig.state().status, QString("Microphone unavailable"));
  QVERIFY(rig.state().video);

  // A request outstanding when the session closes does not block the next session.
  rig.av->toggleMicrophone();
  rig.av->setProfile("544p25");
  rig.sessionId = "av-544";
  rig.link.deliver("video:session", sessionMessage("av-544", "544p25"));
  rig.peer.calls.clear();
  rig.av->toggleMicrophone();
  QCOMPARE(rig.peer.calls, QStringList{"mic:Desk mic"});
}

void TestAvSession::sounds() {
  Rig rig;
  rig.av->playSound("click.wav");
  QCOMPARE(rig.state().status, QString("Robot speaker unavailable"));
  rig.play();
  rig.av->playSound("missing.wav");
  QCOMPARE(rig.state().status, QString("Robot speaker unavailable"));
  rig.av->playSound("click.wav");
  rig.av->playSound("phone.mp3");
  QCOMPARE(rig.peer.callsStartingWith("sound:"), (QStringList{"sound:1:click.wav", "sound:2:phone.mp3"}));
  const auto generation = rig.peer.generation();
  emit rig.peer.soundStarted(generation, 1);  // replaced meanwhile
  QVERIFY(!rig.state().sound);
  emit rig.peer.soundStarted(generation, 2);
  QVERIFY(rig.state().sound);
  emit rig.peer.soundEnded(generation, 2);
  QVERIFY(!rig.state().sound);

  rig.av->playSound("click.wav");
  emit rig.peer.soundStarted(generation, 3);
  rig.av->stopSound();
  QVERIFY(!rig.state().sound);
  emit rig.peer.soundEnded(generation, 3);  // its end after a stop changes nothing
  QVERIFY(!rig.state().sound);
  rig.av->playSound("wap1.wav");
  emit rig.peer.soundFailed(generation, 4);
  QCOMPARE(rig.state().status, QString("Robot speaker unavailable"));
}

// ---- speaker volume ---------------------------------------------------------------------------

void TestAvSession::volumeDebounce() {
  Rig rig;
  rig.av->setVolume(50);  // no session
  QCOMPARE(rig.state().requestedVolume, 20);
  rig.play();
  rig.av->setVolume(30);
  rig.clock.advance(40);
  rig.av->setVolume(40);
  rig.clock.advance(40);
  rig.av->setVolume(55);
  rig.av->setVolume(101);
  rig.av->setVolume(-1);
  QCOMPARE(rig.state().requestedVolume, 55);
  rig.clock.advance(89);
  QCOMPARE(rig.link.sentOf("audio:volume").size(), 0);
  rig.clock.advance(1);
  QCOMPARE(rig.link.sentOf("audio:volume"), (QList<QVariantMap>{{{"session_id", rig.sessionId}, {"percent", 55}}}));
}

void TestAvSession::volumeConfirmation_data() {
  QTest::addColumn<QVariantMap>("answer");
  QTest::addColumn<QVariant>("volume");
  QTest::addColumn<int>("requested");
  QTest::addColumn<QString>("status");
  QTest::newRow("confirmed") << QVariantMap{{"success", true}, {"percent", 55.0}} << QVariant(55) << 55
                             << "Robot microphone muted — click MIC to enable";
  QTest::newRow("another percent, then no confirmation")
      << QVariantMap{{"success", true}, {"percent", 35}} << QVariant(35) << 35 << "Speaker volume not confirmed";
  QTest::newRow("percent out of range ignored")
      << QVariantMap{{"success", true}, {"percent", 300}} << QVariant() << 20 << "Speaker volume not confirmed";
  QTest::newRow("refused with a reason") << QVariantMap{{"success", false}, {"percent", 20}, {"reason", "muted"}}
                                         << QVariant() << 55 << "Robot speaker unavailable: muted";
  QTest::newRow("refused without one") << QVariantMap{{"success", false}} << QVariant() << 55
                                       << "Robot speaker unavailable";
}

void TestAvSession::volumeConfirmation() {
  QFETCH(QVariantMap, answer);
  QFETCH(QVariant, volume);
  QFETCH(int, requested);
  QFETCH(QString, status);
  Rig rig;
  rig.play();
  rig.av->setVolume(55);
  rig.clock.advance(90);
  answer["session_id"] = rig.sessionId;
  rig.link.deliver("audio:volume_state", answer);
  rig.link.deliver("audio:volume_state", {{"session_id", "av-other"}, {"success", true}, {"percent", 1}});
  rig.clock.advance(1500);
  QCOMPARE(rig.state().volume ? QVariant(*rig.state().volume) : QVariant(), volume);
  QCOMPARE(rig.state().requestedVolume, requested);
  QCOMPARE(rig.state().status, status);
}

void TestAvSession::telemetryVolume_data() {
  QTest::addColumn<double>("reported");
  QTest::addColumn<bool>("pending");
  QTest::addColumn<QVariant>("volume");
  QTest::newRow("nothing pending") << 70.0 << false << QVariant(70);
  QTest::newRow("pending, the value asked for") << 55.0 << true << QVariant(55);
  QTest::newRow("pending, another value") << 70.0 << true << QVariant();
  QTest::newRow("not whole") << 70.5 << false << QVariant();
  QTest::newRow("out of range") << 101.0 << false << QVariant();
}

void TestAvSession::telemetryVolume() {
  QFETCH(double, reported);
  QFETCH(bool, pending);
  QFETCH(QVariant, volume);
  Rig rig;
  rig.av->confirmTelemetryVolume(70);  // no session
  QVERIFY(!rig.state().volume);
  rig.play();
  if (pending) rig.av->setVolume(55);
  rig.av->confirmTelemetryVolume(reported);
  QCOMPARE(rig.state().volume ? QVariant(*rig.state().volume) : QVariant(), volume);
  if (volume.isValid()) QCOMPARE(rig.state().requestedVolume, volume.toInt());
}

void TestAvSession::disposeStopsReports() {
  Rig rig;
  rig.play();
  const int reports = rig.reports.size();
  rig.av->dispose();
  QCOMPARE(rig.reports.size(), reports);
  QCOMPARE(rig.link.sentOf("video:close").size(), 1);
  QVERIFY(!rig.peer.isOpen());
  rig.link.deliver("video:capabilities", capabilityReport());
  rig.link.setOnline(true);
  rig.peer.track(Kind::Video);
  rig.clock.advance(60000);
  QCOMPARE(rig.reports.size(), reports);
  QCOMPARE(rig.opens(), 1);
}

QTEST_GUILESS_MAIN(TestAvSession)
#include "test_avsession.moc"
