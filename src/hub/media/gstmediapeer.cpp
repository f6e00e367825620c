#include "hub/media/gstmediapeer.h"

#include <QRegularExpression>

#include <gst/video/video.h>

#include <algorithm>
#include <mutex>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "core/clock.h"
#include "core/logging.h"
#include "hub/iceservers.h"
#include "hub/media/audiomix.h"
#include "hub/media/gstpeercontext.h"
#include "hub/media/gstref.h"
#include "hub/media/gstsupport.h"
#include "hub/media/mediatap.h"
#include "hub/media/microphonecapture.h"
#include "hub/media/receivebranches.h"
#include "hub/media/robotaudiooutput.h"
#include "hub/media/rtptuning.h"
#include "hub/media/sounddecoder.h"
#include "hub/media/uipost.h"
#include "hub/media/videoframeslot.h"
#include "hub/media/webrtcstates.h"
#include "hub/media/webrtcstatistics.h"

namespace pelorin::media {

namespace {

enum IncomingKind { kVideo = 0, kAudio = 1, kUnexpected = 2 };

constexpr int kMaxCandidateChars = 1024;
constexpr int kVideoPayloadType = 96;  // the offer's, which the answer keeps

// A remote candidate line as the stack takes it: "candidate:" and at least the eight fields of
// RFC 8839 (foundation, component, transport, priority, address, port, "typ", type), printable
// ASCII only.
bool plausibleCandidate(const QString& line) {
  static const QRegularExpression form(
      QStringLiteral("^candidate:\\S+ \\d+ \\S+ \\d+ \\S+ \\d+ typ \\S+( [\\x21-\\x7e ]*)?$"));
  return line.size() <= kMaxCandidateChars && form.match(line).hasMatch();
}

}  // namespace

using gstpeer::connectWithContext;
using gstpeer::contextOf;
using gstpeer::ContextRef;
using gstpeer::promiseError;
using gstpeer::promiseWithContext;

struct GstMediaPeer::Session {
  std::uint64_t generation = 0;
  ContextRef context;
  ElementPtr pipeline;
  GstElement* webrtc = nullptr;
  std::unique_ptr<AudioMix> mix;
  std::unique_ptr<RobotAudioOutput> output;
  std::unique_ptr<MicrophoneCapture> microphone;
  std::unique_ptr<SoundDecoder> decoder;
  std::unique_ptr<core::Timer> microphoneTimer;
  int decodingSound = 0;
  GstElement* videoDepay = nullptr;
  GstElement* videoSize = nullptr;
  ClockPtr clock;
  GstClockTime baseTime = 0;
  QString probeName;
  SignalingState signaling = SignalingState::Stable;
  bool offerRequested = false;

  ~Session() {
    if (context && context->tap) context->tap->sessionEnded(context->tapSession);
    // Sources that feed the peer's pipeline first, then the pipeline, then the speakers.
    microphone.reset();
    decoder.reset();
    if (pipeline) stopPipeline(pipeline.get());
    if (context) context->output = nullptr;
    output.reset();
    mix.reset();
    pipeline.reset();
  }
};

GstMediaPeer::GstMediaPeer(core::Clock& clock, QObject* parent) : GstMediaPeer(clock, Options{}, parent) {}

GstMediaPeer::GstMediaPeer(core::Clock& clock, Options options, QObject* parent)
    : hub::MediaPeer(parent),
      clock_(clock),
      options_(std::move(options)),
      post_(std::make_shared<UiPost>(this)),
      frames_(std::make_shared<VideoFrameSlot>()) {
  preloadMediaPlugins();
  connect(frames_.get(), &VideoFrameSlot::targetSizeChanged, this, &GstMediaPeer::applyTargetSize);
}

GstMediaPeer::~GstMediaPeer() {
  post_->detach();
  session_.reset();
  frames_->clear();
}

bool GstMediaPeer::isCurrent(std::uint64_t generation) const {
  return session_ && session_->generation == generation;
}

std::uint64_t GstMediaPeer::decodedVideoFrames() const {
  return session_ ? frames_->frameCount() : 0;
}

void GstMediaPeer::requestStatistics() {
  if (!session_ || !session_->webrtc) return;
  GstPromise* promise = promiseWithContext(
      +[](GstPromise* p, gpointer d) {
        auto& ctx = contextOf(d);
        if (gst_promise_wait(p) != GST_PROMISE_RESULT_REPLIED) return;
        Statistics figures = videoStatistics(gst_promise_get_reply(p));
        ctx->toUi([figures](GstMediaPeer& peer) mutable {
          figures.sequence = ++peer.statisticsSequence_;
          peer.statistics_ = figures;
        });
      },
      session_->context);
  g_signal_emit_by_name(session_->webrtc, "get-stats", nullptr, promise);
  gst_promise_unref(promise);
}

hub::MediaPeer::SignalingState GstMediaPeer::signalingState() const {
  return session_ ? session_->signaling : SignalingState::Closed;
}

void GstMediaPeer::close() {
  if (!session_) return;
  frames_->clear();
  session_.reset();
  statistics_.reset();
  // Once the session is gone, its idle pooled streaming threads end and the memory they freed into
  // glibc's per-thread arenas goes back to the system; otherwise every reopening leaves a few
  // threads and a few MB behind for a while.
  QMetaObject::invokeMethod(
      this,
      [] {
        g_thread_pool_stop_unused_threads();
#ifdef __GLIBC__
        malloc_trim(0);
#endif
      },
      Qt::QueuedConnection);
}

// ---- building the peer connection ---------------------------------------------------------------

std::optional<core::Error> GstMediaPeer::open(std::uint64_t generation, const Setup& setup) {
  close();
  if (!haveFactories({"webrtcbin", "nicesrc", "dtlssrtpdec"}))
    return core::Error::media(QStringLiteral("WebRTC is unavailable"));
  if (!haveFactories({"rtph264depay", "h264parse"}) ||
      !(haveFactories({"avdec_h264"}) || haveFactories({"openh264dec"}))) {
    return core::Error::media(QStringLiteral("H.264 is unavailable"));
  }
  if (!haveFactories({"alawenc", "alawdec", "rtppcmapay", "rtppcmadepay"})) {
    return core::Error::media(QStringLiteral("PCMA/8000/mono is unavailable"));
  }

  auto session = std::make_unique<Session>();
  session->generation = generation;
  session->context = std::make_shared<Context>();
  session->context->post = post_;
  session->context->peer = this;
  session->context->generation = generation;
  session->context->frames = frames_;
  session->context->audioTap = options_.robotAudioTap;
  static std::atomic<std::uint64_t> tapSessions{0};
  session->context->tap = options_.tap;
  session->context->tapSession = ++tapSessions;
  session->probeName = QStringLiteral("pelorin-echo-%1-%2").arg(quintptr(this), 0, 16).arg(generation);
  robotAudioMuted_ = setup.robotAudioMuted;
  const ContextRef& context = session->context;

  session->pipeline = adoptElement(gst_pipeline_new("av-peer"));
  GstBin* bin = GST_BIN(session->pipeline.get());
  GstElement* webrtc = makeElement("webrtcbin", "webrtc");
  if (!webrtc) return core::Error::media(QStringLiteral("WebRTC is unavailable"));
  gst_bin_add(bin, webrtc);
  session->webrtc = webrtc;
  g_object_set(webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, "latency",
               guint(std::max(0, options_.jitterBufferLatencyMs)), nullptr);
  // The jitter buffers and the transport's RTP session are made inside webrtcbin later (see
  // RtpTuning); the latency still bounds how long a missing packet is waited for.
  RtpTuning tuning;
  tuning.fastStartPackets = options_.jitterBufferFastStartPackets;
  tuning.rtcpMinIntervalMs = options_.rtcpMinIntervalMs;
  tuning.rtcpBitsPerSecond = options_.rtcpBitsPerSecond;
  if (options_.videoRetransmission) tuning.retransmittedPayloadType = kVideoPayloadType;
  applyRtpTuning(session->pipeline.get(), tuning);

  const hub::IceServerUris ice = hub::mapIceServers(setup.iceServers);
  if (!ice.stunServer.isEmpty()) g_object_set(webrtc, "stun-server", ice.stunServer.toUtf8().constData(), nullptr);
  for (const QString& turn : ice.turnServers) {
    gboolean added = FALSE;
    g_signal_emit_by_name(webrtc, "add-turn-server", turn.toUtf8().constData(), &added);
  }
  if (!ice.forLog.isEmpty() || ice.skipped > 0) {
    qCInfo(lcHub).noquote() << "[P4 AV] ICE servers:" << ice.forLog.join(QStringLiteral(", ")) << "skipped"
                            << ice.skipped;
  }
  GstObject* agent = nullptr;
  g_object_get(webrtc, "ice-agent", &agent, nullptr);
  if (agent) {
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(agent), "ice-tcp"))
      g_object_set(agent, "ice-tcp", FALSE, nullptr);
    if (options_.iceCheckPacingMs > 0 && g_object_class_find_property(G_OBJECT_GET_CLASS(agent), "agent")) {
      GObject* nice = nullptr;
      g_object_get(agent, "agent", &nice, nullptr);
      if (nice && g_object_class_find_property(G_OBJECT_GET_CLASS(nice), "stun-pacing-timer")) {
        g_object_set(nice, "stun-pacing-timer", guint(options_.iceCheckPacingMs), nullptr);
      }
      if (nice) g_object_unref(nice);
    }
    gst_object_unref(agent);
  }

  // Video: receive only, H.264 constrained baseline with packetization mode 1.
  {
    CapsPtr caps(
        gst_caps_from_string("application/x-rtp,media=video,encoding-name=H264,payload=96,clock-rate=90000,"
                             "packetization-mode=(string)1,profile-level-id=(string)42e01f"));
    GstWebRTCRTPTransceiver* transceiver = nullptr;
    g_signal_emit_by_name(webrtc, "add-transceiver", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY, caps.get(),
                          &transceiver);
    if (!transceiver) return core::Error::media(QStringLiteral("H.264 is unavailable"));
    if (options_.videoRetransmission) g_object_set(transceiver, "do-nack", TRUE, nullptr);
    gst_object_unref(transceiver);
  }

  // Audio: the outgoing mix into the sender; the transceiver's preferences after the pad exists.
  session->mix = std::make_unique<AudioMix>(bin);
  if (!session->mix->ok()) return core::Error::media(QStringLiteral("PCMA/8000/mono is unavailable"));
  {
    PadPtr sink(gst_element_request_pad_simple(webrtc, "sink_%u"));
    PadPtr src(gst_element_get_static_pad(session->mix->rtpOut(), "src"));
    if (!sink || gst_pad_link(src.get(), sink.get()) != GST_PAD_LINK_OK) {
      return core::Error::media(QStringLiteral("PCMA/8000/mono is unavailable"));
    }
    gst_pad_add_probe(
        src.get(), GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad*, GstPadProbeInfo*, gpointer data) {
          return contextOf(data)->audioFlows.load() ? GST_PAD_PROBE_OK : GST_PAD_PROBE_DROP;
        },
        new ContextRef(context), [](gpointer data) { delete static_cast<ContextRef*>(data); });
    GstWebRTCRTPTransceiver* transceiver = nullptr;
    g_object_get(sink.get(), "transceiver", &transceiver, nullptr);
    if (!transceiver) return core::Error::media(QStringLiteral("PCMA/8000/mono is unavailable"));
    CapsPtr caps(gst_caps_from_string(
        "application/x-rtp,media=audio,encoding-name=PCMA,payload=8,clock-rate=8000,encoding-params=(string)1"));
    g_object_set(transceiver, "codec-preferences", caps.get(), "direction",
                 GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV, nullptr);
    gst_object_unref(transceiver);
  }

  connectWithContext(
      webrtc, "on-negotiation-needed",
      +[](GstElement*, gpointer data) { contextOf(data)->toUi([](GstMediaPeer& peer) { peer.createOffer(); }); },
      context);
  connectWithContext(
      webrtc, "on-ice-candidate",
      +[](GstElement*, guint, gchar* candidate, gpointer data) {
        const QString line = QString::fromUtf8(candidate ? candidate : "");
        auto& c = contextOf(data);
        c->toUi([line, g = c->generation](GstMediaPeer& peer) { emit peer.localCandidate(g, line); });
      },
      context);
  connectWithContext(
      webrtc, "notify::ice-gathering-state",
      +[](GstElement* element, GParamSpec*, gpointer data) {
        GstWebRTCICEGatheringState state = GST_WEBRTC_ICE_GATHERING_STATE_NEW;
        g_object_get(element, "ice-gathering-state", &state, nullptr);
        if (state != GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE) return;
        // webrtcbin 1.22 sends no empty final candidate: the end follows from the gathering state.
        auto& c = contextOf(data);
        c->toUi([g = c->generation](GstMediaPeer& peer) { emit peer.gatheringComplete(g); });
      },
      context);
  connectWithContext(
      webrtc, "notify::connection-state",
      +[](GstElement* element, GParamSpec*, gpointer data) {
        GstWebRTCPeerConnectionState state = GST_WEBRTC_PEER_CONNECTION_STATE_NEW;
        g_object_get(element, "connection-state", &state, nullptr);
        auto& c = contextOf(data);
        c->audioFlows = state == GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED;
        if (state == GST_WEBRTC_PEER_CONNECTION_STATE_FAILED) {
          std::lock_guard lock(c->iceMutex);
          if (c->statsPending) {
            c->connectionFailedHeld = true;
            return;
          }
        }
        c->toUi([g = c->generation, s = mapConnection(state)](GstMediaPeer& peer) {
          emit peer.connectionStateChanged(g, s);
        });
      },
      context);
  connectWithContext(
      webrtc, "notify::ice-connection-state",
      +[](GstElement* element, GParamSpec*, gpointer data) {
        GstWebRTCICEConnectionState state = GST_WEBRTC_ICE_CONNECTION_STATE_NEW;
        g_object_get(element, "ice-connection-state", &state, nullptr);
        auto& c = contextOf(data);
        if (state != GST_WEBRTC_ICE_CONNECTION_STATE_FAILED) return;
        {
          std::lock_guard lock(c->iceMutex);
          if (c->iceFailedReported) return;
          c->iceFailedReported = c->statsPending = true;
        }
        GstPromise* promise = promiseWithContext(
            +[](GstPromise* p, gpointer d) {
              auto& ctx = contextOf(d);
              int reports = 0;
              if (gst_promise_wait(p) == GST_PROMISE_RESULT_REPLIED && gst_promise_get_reply(p)) {
                reports = gst_structure_n_fields(gst_promise_get_reply(p));
              }
              ctx->toUi([g = ctx->generation, reports](GstMediaPeer& peer) {
                GstWebRTCSignalingState signaling = GST_WEBRTC_SIGNALING_STATE_CLOSED;
                GstWebRTCICEConnectionState iceState = GST_WEBRTC_ICE_CONNECTION_STATE_FAILED;
                GstWebRTCPeerConnectionState connection = GST_WEBRTC_PEER_CONNECTION_STATE_FAILED;
                g_object_get(peer.session_->webrtc, "signaling-state", &signaling, "ice-connection-state", &iceState,
                             "connection-state", &connection, nullptr);
                emit peer.iceFailed(g,
                                    QStringLiteral("signaling %1, ICE %2, connection %3, %4 statistics reports")
                                        .arg(QLatin1String(signalingName(signaling)), QLatin1String(iceName(iceState)),
                                             QLatin1String(connectionName(connection)))
                                        .arg(reports));
              });
              std::lock_guard lock(ctx->iceMutex);
              ctx->statsPending = false;
              if (std::exchange(ctx->connectionFailedHeld, false)) {
                ctx->toUi([g = ctx->generation](GstMediaPeer& peer) {
                  emit peer.connectionStateChanged(g, ConnectionState::Failed);
                });
              }
            },
            c);
        g_signal_emit_by_name(element, "get-stats", nullptr, promise);
        gst_promise_unref(promise);
      },
      context);
  connectWithContext(
      webrtc, "pad-added",
      +[](GstElement*, GstPad* pad, gpointer data) {
        if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
        int kind = kUnexpected;
        // The pad's caps are set by the time it is added (its first packet is waiting behind it).
        CapsPtr caps(gst_pad_get_current_caps(pad));
        if (!caps) caps.reset(gst_pad_query_caps(pad, nullptr));
        if (caps && gst_caps_get_size(caps.get()) > 0) {
          const GstStructure* s = gst_caps_get_structure(caps.get(), 0);
          const gchar* media = gst_structure_get_string(s, "media");
          const gchar* encoding = gst_structure_get_string(s, "encoding-name");
          if (media && encoding && !g_strcmp0(media, "video") && !g_ascii_strcasecmp(encoding, "H264")) kind = kVideo;
          if (media && encoding && !g_strcmp0(media, "audio") && !g_ascii_strcasecmp(encoding, "PCMA")) kind = kAudio;
        }

        auto& c = contextOf(data);
        // The branches for the expected streams were built and started with the pipeline, so the
        // pad is linked here, before its first packet moves on.
        if (kind == kVideo && !c->videoLinked.exchange(true)) {
          if (gst_pad_link(pad, c->videoIn.get()) == GST_PAD_LINK_OK) {
            c->toUi([g = c->generation](GstMediaPeer& peer) { emit peer.remoteTrack(g, TrackKind::Video); });
            return;
          }
        } else if (kind == kAudio && !c->audioLinked.exchange(true)) {
          if (gst_pad_link(pad, c->audioIn.get()) == GST_PAD_LINK_OK) {
            c->toUi([g = c->generation](GstMediaPeer& peer) { emit peer.remoteTrack(g, TrackKind::Audio); });
            return;
          }
        }
        // Anything else waits behind a blocking probe for a sink that the UI thread makes.
        const gulong probe = gst_pad_add_probe(
            pad, GST_PAD_PROBE_TYPE_BLOCK_DOWNSTREAM,
            [](GstPad*, GstPadProbeInfo*, gpointer) { return GST_PAD_PROBE_OK; }, nullptr, nullptr);
        // The reference goes with the work, whether it runs or is dropped.
        std::shared_ptr<GstPad> held(GST_PAD(gst_object_ref(pad)), [](GstPad* p) { gst_object_unref(p); });
        c->toUi([held, probe](GstMediaPeer& peer) { peer.linkUnexpected(held.get(), probe); });
      },
      context);

  ReceiveBranches branches;
  if (!buildReceiveBranches(bin, context, {options_.keyFrameAfterLoss, frames_->targetSize()}, branches)) {
    return core::Error::media(QStringLiteral("H.264 is unavailable"));
  }
  session->videoDepay = branches.videoDepay;
  session->videoSize = branches.videoSize;

  BusPtr bus(gst_element_get_bus(session->pipeline.get()));
  gst_bus_set_sync_handler(
      bus.get(),
      +[](GstBus*, GstMessage* message, gpointer) {
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
          qCWarning(lcHub).noquote() << "[P4 AV] pipeline:" << describeError(message);
        } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_WARNING) {
          GError* error = nullptr;
          gst_message_parse_warning(message, &error, nullptr);
          GErrorPtr owned(error);
          GCharPtr source(gst_object_get_name(GST_MESSAGE_SRC(message)));
          qCDebug(lcHub).noquote() << "[P4 AV] pipeline warning from" << (source ? source.get() : "?") << ":"
                                   << (error ? error->message : "?");
        }
        gst_message_unref(message);
        return GST_BUS_DROP;
      },
      nullptr, nullptr);

  // The speakers (with the echo probe) exist before anything plays; they share the peer's clock.
  session->clock.reset(gst_system_clock_obtain());
  session->baseTime = gst_clock_get_time(session->clock.get());
  auto outputFailed = [post = post_, self = this, generation] {
    post->post([self, generation] {
      if (self->isCurrent(generation)) emit self->audioOutputFailed(generation);
    });
  };
  session->output = std::make_unique<RobotAudioOutput>(session->probeName, options_.audioSink, outputFailed);
  session->output->setMuted(robotAudioMuted_);
  session->output->start(session->clock.get(), session->baseTime);
  context->output = session->output.get();

  gst_pipeline_use_clock(GST_PIPELINE(session->pipeline.get()), session->clock.get());
  gst_element_set_start_time(session->pipeline.get(), GST_CLOCK_TIME_NONE);
  gst_element_set_base_time(session->pipeline.get(), session->baseTime);

  frames_->setGeneration(generation);
  session_ = std::move(session);
  statistics_.reset();
  if (gst_element_set_state(session_->pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    close();
    return core::Error::media(QStringLiteral("Media disconnected"));
  }
  applyTargetSize();
  return std::nullopt;
}

void GstMediaPeer::createOffer() {
  if (!session_ || session_->offerRequested) return;
  session_->offerRequested = true;
  GstPromise* promise = promiseWithContext(
      +[](GstPromise* p, gpointer data) {
        auto& c = contextOf(data);
        QString sdp;
        QString error = promiseError(p);
        if (error.isEmpty()) {
          GstWebRTCSessionDescription* offer = nullptr;
          gst_structure_get(gst_promise_get_reply(p), "offer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &offer, nullptr);
          SessionDescriptionPtr owned(offer);
          if (offer && offer->sdp) {
            GCharPtr text(gst_sdp_message_as_text(offer->sdp));
            sdp = QString::fromUtf8(text.get());
          } else {
            error = QStringLiteral("no offer");
          }
        }
        c->toUi([g = c->generation, sdp, error](GstMediaPeer& peer) {
          if (error.isEmpty()) {
            emit peer.offerCreated(g, sdp);
          } else {
            qCWarning(lcHub).noquote() << "[P4 AV] offer failed:" << error;
            emit peer.failed(g, core::Error::media(QStringLiteral("Media disconnected")));
          }
        });
      },
      session_->context);
  g_signal_emit_by_name(session_->webrtc, "create-offer", nullptr, promise);
  gst_promise_unref(promise);
}

namespace {

// A description of `type` from SDP text, or nullptr.
GstWebRTCSessionDescription* description(GstWebRTCSDPType type, const QString& text) {
  GstSDPMessage* sdp = nullptr;
  if (gst_sdp_message_new_from_text(text.toUtf8().constData(), &sdp) != GST_SDP_OK || !sdp) {
    if (sdp) gst_sdp_message_free(sdp);
    return nullptr;
  }
  return gst_webrtc_session_description_new(type, sdp);
}

void onAnswerApplied(GstPromise* promise, gpointer data) {
  auto& c = contextOf(data);
  const QString error = promiseError(promise);
  c->toUi([g = c->generation, error](GstMediaPeer& peer) {
    if (error.isEmpty()) {
      emit peer.answerApplied(g);
    } else {
      qCWarning(lcHub).noquote() << "[P4 AV] remote description:" << error.left(200);
      emit peer.failed(g, core::Error::badInput(QStringLiteral("Media disconnected")));
    }
  });
}

void onLocalApplied(GstPromise* promise, gpointer data) {
  auto& c = contextOf(data);
  const QString error = promiseError(promise);
  if (error.isEmpty()) return;
  c->toUi([g = c->generation, error](GstMediaPeer& peer) {
    qCWarning(lcHub).noquote() << "[P4 AV] local description:" << error.left(200);
    emit peer.failed(g, core::Error::media(QStringLiteral("Media disconnected")));
  });
}

}  // namespace

void GstMediaPeer::setLocalDescription(const QString& sdp) {
  if (!session_) return;
  SessionDescriptionPtr offer(description(GST_WEBRTC_SDP_TYPE_OFFER, sdp));
  session_->signaling = SignalingState::HaveLocalOffer;
  if (!offer) {
    post_->post([this, g = session_->generation] {
      if (isCurrent(g)) emit failed(g, core::Error::media(QStringLiteral("Media disconnected")));
    });
    return;
  }
  GstPromise* promise = promiseWithContext(&onLocalApplied, session_->context);
  g_signal_emit_by_name(session_->webrtc, "set-local-description", offer.get(), promise);
  gst_promise_unref(promise);
}

void GstMediaPeer::setRemoteAnswer(const QString& sdp) {
  if (!session_) return;
  session_->signaling = SignalingState::Stable;
  SessionDescriptionPtr answer(description(GST_WEBRTC_SDP_TYPE_ANSWER, sdp));
  if (!answer) {
    post_->post([this, g = session_->generation] {
      if (isCurrent(g)) emit failed(g, core::Error::badInput(QStringLiteral("Media disconnected")));
    });
    return;
  }
  GstPromise* promise = promiseWithContext(&onAnswerApplied, session_->context);
  g_signal_emit_by_name(session_->webrtc, "set-remote-description", answer.get(), promise);
  gst_promise_unref(promise);
}

bool GstMediaPeer::addRemoteCandidate(const QString& candidate) {
  if (!session_ || !plausibleCandidate(candidate)) return false;
  g_signal_emit_by_name(session_->webrtc, "add-ice-candidate", 0u, candidate.toUtf8().constData());
  return true;
}

void GstMediaPeer::endRemoteCandidates() {
  // webrtcbin 1.22 has no end-of-candidates call that libnice would honour; the connectivity
  // checks end by their own timers.
}

// ---- incoming media ---------------------------------------------------------------------------

void GstMediaPeer::linkUnexpected(void* padPointer, unsigned long probe) {
  auto* pad = static_cast<GstPad*>(padPointer);
  GstElement* sink = makeElement("fakesink");
  if (sink) {
    g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
    gst_bin_add(GST_BIN(session_->pipeline.get()), sink);
    gst_element_sync_state_with_parent(sink);
    PadPtr sinkPad(gst_element_get_static_pad(sink, "sink"));
    gst_pad_link(pad, sinkPad.get());
  }
  gst_pad_remove_probe(pad, probe);
  qCInfo(lcHub) << "[P4 AV] unexpected incoming stream goes to a sink";
}

void GstMediaPeer::applyTargetSize() {
  if (!session_ || !session_->videoSize) return;
  g_object_set(session_->videoSize, "caps", videoCaps(frames_->targetSize()).get(), nullptr);
}

void GstMediaPeer::requestKeyFrame() {
  if (!session_ || !session_->videoDepay) return;
  PadPtr sink(gst_element_get_static_pad(session_->videoDepay, "sink"));
  gst_pad_push_event(sink.get(), gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
}

// ---- robot audio, microphone and sounds ---------------------------------------------------------

void GstMediaPeer::setRobotAudioMuted(bool muted) {
  robotAudioMuted_ = muted;
  if (session_ && session_->output) session_->output->setMuted(muted);
}

hub::MediaPeer::Playback GstMediaPeer::startPlayback() {
  if (!session_ || !session_->output || session_->output->hasFailed()) return Playback::Failed;
  return Playback::Started;
}

void GstMediaPeer::startMicrophone(const QString& deviceLabel) {
  if (!session_) return;
  const std::uint64_t generation = session_->generation;
  session_->microphone.reset();
  if (!session_->mix->addMicrophone()) {
    onMicrophoneFailed(core::Error::media(QStringLiteral("the mix has no input for it")));
    return;
  }
  AudioMix* mix = session_->mix.get();
  auto toUi = [post = post_, self = this, generation](std::function<void(GstMediaPeer&)> work) {
    post->post([self, generation, work] {
      if (self->isCurrent(generation)) work(*self);
    });
  };
  MicrophoneCapture::Callbacks callbacks;
  callbacks.audio = [mix](GstBuffer* buffer) { mix->pushMicrophone(buffer); };
  callbacks.started = [toUi, generation] {
    toUi([generation](GstMediaPeer& peer) {
      if (!peer.session_->microphone) return;
      peer.session_->microphoneTimer.reset();
      emit peer.microphoneStarted(generation);
    });
  };
  callbacks.failed = [toUi](const core::Error& error) {
    toUi([error](GstMediaPeer& peer) {
      if (peer.session_->microphone) peer.onMicrophoneFailed(error);
    });
  };
  session_->microphone = std::make_unique<MicrophoneCapture>(options_.microphoneSource, deviceLabel,
                                                             session_->probeName, std::move(callbacks));
  session_->microphoneTimer = clock_.createTimer();
  session_->microphoneTimer->start(options_.microphoneStartTimeoutMs, false, [this] {
    onMicrophoneFailed(core::Error::timeout(QStringLiteral("no sound from the microphone")));
  });
  session_->microphone->start(session_->clock.get(), session_->baseTime);
}

void GstMediaPeer::onMicrophoneFailed(const core::Error& error) {
  if (!session_) return;
  session_->microphoneTimer.reset();
  session_->microphone.reset();
  session_->mix->removeMicrophone();
  emit microphoneFailed(session_->generation, error);
}

void GstMediaPeer::stopMicrophone() {
  if (!session_) return;
  session_->microphoneTimer.reset();
  session_->microphone.reset();
  session_->mix->removeMicrophone();
}

void GstMediaPeer::playSound(int soundId, const QByteArray& encoded) {
  if (!session_) return;
  stopSound();
  const std::uint64_t generation = session_->generation;
  session_->decodingSound = soundId;
  auto toUi = [post = post_, self = this, generation](std::function<void(GstMediaPeer&)> work) {
    post->post([self, generation, work] {
      if (self->isCurrent(generation)) work(*self);
    });
  };
  auto done = [toUi, soundId, generation](QByteArray pcm) {
    toUi([soundId, generation, pcm = std::move(pcm)](GstMediaPeer& peer) {
      if (peer.session_->decodingSound != soundId) return;
      peer.session_->decoder.reset();
      peer.session_->decodingSound = 0;
      auto ended = [post = peer.post_, self = &peer, generation, soundId] {
        post->post([self, generation, soundId] {
          if (self->isCurrent(generation)) emit self->soundEnded(generation, soundId);
        });
      };
      if (!peer.session_->mix->playPcm(pcm, ended)) {
        emit peer.soundFailed(generation, soundId);
        return;
      }
      emit peer.soundStarted(generation, soundId);
    });
  };
  auto failedToDecode = [toUi, soundId, generation] {
    toUi([soundId, generation](GstMediaPeer& peer) {
      if (peer.session_->decodingSound != soundId) return;
      peer.session_->decoder.reset();
      peer.session_->decodingSound = 0;
      emit peer.soundFailed(generation, soundId);
    });
  };
  session_->decoder = std::make_unique<SoundDecoder>(encoded, done, failedToDecode);
  session_->decoder->start();
}

void GstMediaPeer::stopSound() {
  if (!session_) return;
  session_->decoder.reset();
  session_->decodingSound = 0;
  session_->mix->stopSound();
}

}  // namespace pelorin::media
