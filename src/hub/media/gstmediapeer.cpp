/*
 * Runs one WebRTC session at a time in a GStreamer pipeline: H.264 video and PCMA audio come in,
 * and a PCMA mix of microphone and sounds goes out. open() builds a Session and starts it;
 * webrtcbin then asks for an offer, and the owner passes the descriptions back through
 * setLocalDescription() and setRemoteAnswer(). Callbacks on GStreamer's threads share a Context
 * and reach the peer only by posting work to the UI thread, where it is dropped if its generation
 * is no longer current. Pictures and robot audio skip that detour and go straight to the frame
 * slot and the speakers. Session itself belongs to the UI thread, and its destructor takes the
 * parts down in a fixed order.
 */
#include "hub/media/gstmediapeer.h"

#include <QRegularExpression>

#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "core/clock.h"
#include "core/logging.h"
#include "hub/iceservers.h"
#include "hub/media/audiomix.h"
#include "hub/media/gstref.h"
#include "hub/media/gstsupport.h"
#include "hub/media/mediatap.h"
#include "hub/media/microphonecapture.h"
#include "hub/media/robotaudiooutput.h"
#include "hub/media/sounddecoder.h"
#include "hub/media/uipost.h"
#include "hub/media/videoframeslot.h"

namespace pelorin::media {

namespace {

// What the pad-added handler makes of a new pad's caps. kUnexpected is also the starting value, so
// a pad whose caps tell nothing is drained rather than linked to a decoder.
enum IncomingKind { kVideo = 0, kAudio = 1, kUnexpected = 2 };

// Counted in UTF-16 units of the QString.
constexpr int kMaxCandidateChars = 1024;

// Monotonic, so only differences between two readings mean anything. Picture arrival, the audio
// tap and the key frame interval all use this clock and can be compared with each other.
std::int64_t steadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Text for the diagnostic of an ICE failure. The provisional answer states end up as "other".
const char* signalingName(GstWebRTCSignalingState s) {
  switch (s) {
    case GST_WEBRTC_SIGNALING_STATE_STABLE:
      return "stable";
    case GST_WEBRTC_SIGNALING_STATE_CLOSED:
      return "closed";
    case GST_WEBRTC_SIGNALING_STATE_HAVE_LOCAL_OFFER:
      return "have-local-offer";
    case GST_WEBRTC_SIGNALING_STATE_HAVE_REMOTE_OFFER:
      return "have-remote-offer";
    default:
      return "other";
  }
}

// There is no default case, so a compiler can warn when the enumeration gains a value; a value
// outside it still gets "other".
const char* iceName(GstWebRTCICEConnectionState s) {
  switch (s) {
    case GST_WEBRTC_ICE_CONNECTION_STATE_NEW:
      return "new";
    case GST_WEBRTC_ICE_CONNECTION_STATE_CHECKING:
      return "checking";
    case GST_WEBRTC_ICE_CONNECTION_STATE_CONNECTED:
      return "connected";
    case GST_WEBRTC_ICE_CONNECTION_STATE_COMPLETED:
      return "completed";
    case GST_WEBRTC_ICE_CONNECTION_STATE_FAILED:
      return "failed";
    case GST_WEBRTC_ICE_CONNECTION_STATE_DISCONNECTED:
      return "disconnected";
    case GST_WEBRTC_ICE_CONNECTION_STATE_CLOSED:
      return "closed";
  }
  return "other";
}

const char* connectionName(GstWebRTCPeerConnectionState s) {
  switch (s) {
    case GST_WEBRTC_PEER_CONNECTION_STATE_NEW:
      return "new";
    case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTING:
      return "connecting";
    case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED:
      return "connected";
    case GST_WEBRTC_PEER_CONNECTION_STATE_DISCONNECTED:
      return "disconnected";
    case GST_WEBRTC_PEER_CONNECTION_STATE_FAILED:
      return "failed";
    case GST_WEBRTC_PEER_CONNECTION_STATE_CLOSED:
      return "closed";
  }
  return "other";
}

// Translates to the interface's own states. A value outside the enumeration becomes New, which
// claims neither a connection nor a failure.
hub::MediaPeer::ConnectionState mapConnection(GstWebRTCPeerConnectionState s) {
  using C = hub::MediaPeer::ConnectionState;
  switch (s) {
    case GST_WEBRTC_PEER_CONNECTION_STATE_NEW:
      return C::New;
    case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTING:
      return C::Connecting;
    case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED:
      return C::Connected;
    case GST_WEBRTC_PEER_CONNECTION_STATE_DISCONNECTED:
      return C::Disconnected;
    case GST_WEBRTC_PEER_CONNECTION_STATE_FAILED:
      return C::Failed;
    case GST_WEBRTC_PEER_CONNECTION_STATE_CLOSED:
      return C::Closed;
  }
  return C::New;
}

// A remote candidate line as the stack takes it: "candidate:" and at least the eight fields of
// RFC 8839 (foundation, component, transport, priority, address, port, "typ", type), printable
// ASCII only.
bool plausibleCandidate(const QString& line) {
  // Static, so the pattern is compiled once. "candidate:1 1 udp 100 h 5000 typ host" matches, and
  // so does the same line with " generation 0" after it, because the optional tail must begin with
  // a space. Without "typ host" it is refused.
  static const QRegularExpression form(
      QStringLiteral("^candidate:\\S+ \\d+ \\S+ \\d+ \\S+ \\d+ typ \\S+( [\\x21-\\x7e ]*)?$"));
  // The length is tested first, so the expression never runs over more than kMaxCandidateChars
  // characters.
  return line.size() <= kMaxCandidateChars && form.match(line).hasMatch();
}

// Caps for the filter behind the scaler. With an empty size only the format is fixed and the
// stream keeps its own dimensions. QSize counts as empty when either side is zero or less, so
// 640x0 also leaves the size open.
CapsPtr videoCaps(const QSize& size) {
  CapsPtr caps(gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRx", nullptr));
  if (!size.isEmpty()) {
    gst_caps_set_simple(caps.get(), "width", G_TYPE_INT, size.width(), "height", G_TYPE_INT, size.height(),
                        "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr);
  }
  return caps;
}

}  // namespace

// What GStreamer's callbacks of one generation may touch. Each callback holds its own reference.
struct GstMediaPeer::Context {
  // Shared with the peer, so a callback that outlives the peer still has a valid object to post
  // to.
  std::shared_ptr<UiPost> post;
  GstMediaPeer* peer = nullptr;  // only inside work posted to the UI thread
  // Written before the pipeline starts and not changed afterwards, so the streaming threads read
  // it without a lock.
  std::uint64_t generation = 0;
  std::shared_ptr<VideoFrameSlot> frames;
  std::atomic<RobotAudioOutput*> output{nullptr};  // cleared before the output goes
  // Gets samples, their count and the steady time on a streaming thread. The samples are unmapped
  // right after the call, so the receiver must copy what it wants to keep.
  std::function<void(const std::int16_t*, int, std::int64_t)> audioTap;
  // May be null; the probes that use it are installed only when it is set.
  std::shared_ptr<MediaTap> tap;
  std::uint64_t tapSession = 0;  // unique in the process, for the tap
  // When a key frame was last asked for on behalf of the tap. Calls of requestKeyFrame() are not
  // recorded here.
  std::atomic<std::int64_t> keyFrameAskedNs{0};
  PadPtr depaySink;  // where a key frame is asked for
  PadPtr videoIn;    // the first element of each incoming branch
  PadPtr audioIn;
  // Set by the first pad of the kind, even if linking it fails. A second pad of the same kind
  // therefore goes to a sink.
  std::atomic<bool> videoLinked{false};
  std::atomic<bool> audioLinked{false};
  // An ICE failure is reported with statistics, which come later; a "failed" connection state in
  // the meantime waits for it, so that the diagnostic is written before the session closes.
  std::mutex iceMutex;
  // Not cleared again within a generation, so a session reports an ICE failure at most once.
  bool iceFailedReported = false;
  // True from the ICE failure until the statistics promise has been answered or interrupted.
  bool statsPending = false;
  // A failed connection state arrived while statsPending was true; the statistics callback passes
  // it on.
  bool connectionFailedHeld = false;

  // Runs `work` on the UI thread if this generation is still current there.
  void toUi(std::function<void(GstMediaPeer&)> work) {
    // Only the pointer value is copied here; it is followed later, on the UI thread. That relies
    // on the peer's destructor detaching `post` before the object goes. isCurrent() must run there
    // too, because session_ has no lock.
    post->post([p = peer, g = generation, w = std::move(work)] {
      if (p->isCurrent(g)) w(*p);
    });
  }
};

namespace {

using ContextRef = std::shared_ptr<GstMediaPeer::Context>;

// Connects a GObject signal whose user data is its own reference to the context.
template <class Callback>
void connectWithContext(gpointer instance, const char* signal, Callback callback, const ContextRef& context) {
  // The closure owns a heap copy of the shared pointer and deletes it when the handler is
  // disconnected or the instance is finalized. The context thus lives as long as a callback can
  // still fire.
  g_signal_connect_data(
      instance, signal, G_CALLBACK(callback), new ContextRef(context),
      [](gpointer data, GClosure*) { delete static_cast<ContextRef*>(data); }, GConnectFlags(0));
}

// The promise owns the context reference and frees it with itself. Callers drop their own promise
// reference once the signal has been emitted.
GstPromise* promiseWithContext(GstPromiseChangeFunc func, const ContextRef& context) {
  return gst_promise_new_with_change_func(func, new ContextRef(context),
                                          [](gpointer data) { delete static_cast<ContextRef*>(data); });
}

// Borrows the reference held by the handler or promise. Code that needs the context after the
// callback returns must copy the shared pointer, as toUi() copies what it needs.
ContextRef& contextOf(gpointer data) {
  return *static_cast<ContextRef*>(data);
}

// The error a promise of webrtcbin replied with, or empty.
QString promiseError(GstPromise* promise) {
  // Inside a change function the promise is already settled, so this does not block. An expired
  // promise is reported as "interrupted" as well.
  if (gst_promise_wait(promise) != GST_PROMISE_RESULT_REPLIED) return QStringLiteral("interrupted");
  const GstStructure* reply = gst_promise_get_reply(promise);
  // No reply at all, or one with no error field, counts as success.
  if (!reply || !gst_structure_has_field(reply, "error")) return {};
  GError* error = nullptr;
  gst_structure_get(reply, "error", G_TYPE_ERROR, &error, nullptr);
  // gst_structure_get() handed out a copy of the error. The message is turned into a QString
  // before this owner frees it.
  GErrorPtr owned(error);
  return QString::fromUtf8(error ? error->message : "failed");
}

// Hands the access units on their way into the decoder, and on request a decoded frame at the
// stream's own size, to the tap.
void tapVideo(GstElement* depay, GstElement* decoder, GstElement* scale, const ContextRef& context) {
  // One second. The probe runs for each buffer, so at 30 pictures a second about 30 calls pass
  // between two requests while the tap is waiting.
  constexpr std::int64_t kKeyFrameAskNs = 1'000'000'000;
  // A recording that waits for a key frame asks the robot for one (a picture loss indication),
  // upstream of the depayloader as requestKeyFrame() does.
  context->depaySink.reset(gst_element_get_static_pad(depay, "sink"));
  // At the decoder's input the video is parsed but still H.264, so the tap gets the stream as it
  // was encoded.
  PadPtr decoderSink(gst_element_get_static_pad(decoder, "sink"));
  gst_pad_add_probe(
      decoderSink.get(), GST_PAD_PROBE_TYPE_BUFFER,
      [](GstPad* pad, GstPadProbeInfo* info, gpointer data) {
        auto& c = contextOf(data);
        GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        if (!buffer) return GST_PAD_PROBE_OK;
        // Read for each buffer, because the caps can change in the middle of a stream.
        CapsPtr caps(gst_pad_get_current_caps(pad));
        c->tap->video(c->tapSession, buffer, caps.get());
        if (c->tap->wantsKeyFrame()) {
          const std::int64_t now = steadyNs();
          if (now - c->keyFrameAskedNs.load() > kKeyFrameAskNs) {
            // A separate load and store are enough, since buffers pass one pad one after the
            // other.
            c->keyFrameAskedNs = now;
            // An event pushed upstream from a sink pad goes to the pad linked to it, so this one
            // leaves towards webrtcbin without passing the depayloader. The arguments ask for the
            // key frame as soon as possible and with all headers.
            gst_pad_push_event(c->depaySink.get(),
                               gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
          }
        }
        return GST_PAD_PROBE_OK;
      },
      new ContextRef(context), [](gpointer data) { delete static_cast<ContextRef*>(data); });
  // A still: the decoded frame at the stream's own size, before it is scaled for the screen.
  PadPtr scaleSink(gst_element_get_static_pad(scale, "sink"));
  gst_pad_add_probe(
      scaleSink.get(), GST_PAD_PROBE_TYPE_BUFFER,
      [](GstPad* pad, GstPadProbeInfo* info, gpointer data) {
        auto& c = contextOf(data);
        GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        // Asked before anything is mapped or copied, so pictures pass at hardly any cost while no
        // still is wanted.
        if (!buffer || !c->tap->wantsStill()) return GST_PAD_PROBE_OK;
        CapsPtr caps(gst_pad_get_current_caps(pad));
        GstVideoInfo videoInfo;
        if (!caps || !gst_video_info_from_caps(&videoInfo, caps.get())) return GST_PAD_PROBE_OK;
        const GstVideoFormat format = GST_VIDEO_INFO_FORMAT(&videoInfo);
        // Both formats store blue, green, red and a fourth byte, which Format_RGB32 ignores. The
        // scaler does not convert formats and the filter behind it asks for BGRx, so that is the
        // usual case; other formats would show wrong colours.
        if (format != GST_VIDEO_FORMAT_BGRx && format != GST_VIDEO_FORMAT_BGRA) return GST_PAD_PROBE_OK;
        GstMapInfo map;
        if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return GST_PAD_PROBE_OK;
        // Wraps the mapped memory without copying. The stride comes from the video info, because
        // rows may be padded beyond four bytes per pixel.
        const QImage view(map.data, GST_VIDEO_INFO_WIDTH(&videoInfo), GST_VIDEO_INFO_HEIGHT(&videoInfo),
                          GST_VIDEO_INFO_PLANE_STRIDE(&videoInfo, 0), QImage::Format_RGB32);
        // A deep copy is needed: the memory is unmapped on the next line and the decoder may then
        // use it again.
        const QImage copy = view.copy();
        gst_buffer_unmap(buffer, &map);
        c->tap->still(c->tapSession, copy);
        return GST_PAD_PROBE_OK;
      },
      new ContextRef(context), [](gpointer data) { delete static_cast<ContextRef*>(data); });
}

// A counter of a statistics report as a signed 64-bit number, whatever integer type it has.
std::optional<std::int64_t> counterOf(const GstStructure* report, const char* field) {
  // The typed getters of GstStructure fail when the integer type differs, so the raw value is read
  // and its type decides. A field that is not there gives no value, which callers can tell from a
  // count of zero.
  const GValue* v = gst_structure_get_value(report, field);
  if (!v) return std::nullopt;
  switch (G_VALUE_TYPE(v)) {
    case G_TYPE_UINT64:
      // Clamped, so that a counter of 2^64-1 becomes INT64_MAX instead of -1.
      return std::int64_t(std::min<guint64>(g_value_get_uint64(v), guint64(INT64_MAX)));
    case G_TYPE_INT64:
      return std::int64_t(g_value_get_int64(v));
    case G_TYPE_UINT:
      return std::int64_t(g_value_get_uint(v));
    case G_TYPE_INT:
      return std::int64_t(g_value_get_int(v));
    default:
      return std::nullopt;
  }
}

// The video stream's figures in a reply of webrtcbin's "get-stats". With bundling every RTP
// stream reports the same kind and codec ("video", the first codec), so the video's inbound stream
// is told from the audio's by its own RTP source (SSRC) statistics: the one on the 90 kHz video
// clock (the audio's runs at 8 kHz). The round trip comes from the robot's reports of what it
// received (our audio), which cross the same bundled transport.
hub::MediaPeer::Statistics videoStatistics(const GstStructure* reply) {
  // Figures that are not found keep their default state. If several streams match, the last one in
  // the reply wins.
  hub::MediaPeer::Statistics out;
  if (!reply) return out;
  // The returned structure is borrowed from the reply and is valid only as long as the promise
  // that owns it.
  auto structureIn = [](const GstStructure* s, const char* field) -> const GstStructure* {
    const GValue* v = gst_structure_get_value(s, field);
    return v && G_VALUE_HOLDS(v, GST_TYPE_STRUCTURE) ? gst_value_get_structure(v) : nullptr;
  };
  const int n = gst_structure_n_fields(reply);
  for (int i = 0; i < n; ++i) {
    const GstStructure* r = structureIn(reply, gst_structure_nth_field_name(reply, i));
    if (!r) continue;
    GstWebRTCStatsType type = GstWebRTCStatsType(0);
    if (!gst_structure_get(r, "type", GST_TYPE_WEBRTC_STATS_TYPE, &type, nullptr)) continue;
    if (type == GST_WEBRTC_STATS_INBOUND_RTP) {
      const GstStructure* source = structureIn(r, "gst-rtpsource-stats");
      int clockRate = 0;
      // A stream without source statistics cannot be told apart as audio or video, so it is left
      // out.
      if (!source || !gst_structure_get_int(source, "clock-rate", &clockRate)) continue;
      // Audio supplies only its packet count: 8000 also fails the test on the next line, so the
      // loop moves on before the video figures are touched.
      if (clockRate == 8000) out.audioPacketsReceived = counterOf(r, "packets-received");
      if (clockRate != 90000) continue;
      out.packetsReceived = counterOf(r, "packets-received");
      out.packetsLost = counterOf(r, "packets-lost");
      out.bytesReceived = counterOf(r, "bytes-received");
    } else if (type == GST_WEBRTC_STATS_REMOTE_INBOUND_RTP) {
      double rtt = 0;
      // NaN fails the comparison with zero and infinity fails isfinite(), so only a usable time
      // gets through.
      if (gst_structure_get_double(r, "round-trip-time", &rtt) && rtt >= 0 && std::isfinite(rtt)) {
        // Seconds to milliseconds: 0.045 becomes 45.
        out.roundTripMs = rtt * 1000.0;
      }
    }
  }
  return out;
}

}  // namespace

// Everything one generation owns, used on the UI thread. open() fills it step by step and may give
// up halfway, so the destructor has to cope with members that are still null.
struct GstMediaPeer::Session {
  std::uint64_t generation = 0;
  ContextRef context;
  ElementPtr pipeline;
  // Borrowed: the pipeline owns the element, so this is valid only while `pipeline` is.
  GstElement* webrtc = nullptr;
  // The microphone's audio callback keeps a raw pointer to the mix, so the mix must outlive
  // `microphone`.
  std::unique_ptr<AudioMix> mix;
  std::unique_ptr<RobotAudioOutput> output;
  std::unique_ptr<MicrophoneCapture> microphone;
  std::unique_ptr<SoundDecoder> decoder;
  std::unique_ptr<core::Timer> microphoneTimer;
  // The id of the sound now being decoded, or 0. A decoder result whose id differs is out of date
  // and is ignored.
  int decodingSound = 0;
  // Borrowed like `webrtc`, and set only once the video branch has been linked.
  GstElement* videoDepay = nullptr;
  GstElement* videoSize = nullptr;
  ClockPtr clock;
  // Together with `clock` this goes to the peer's pipeline, the speakers and the microphone, so a
  // running time means the same moment in all of them.
  GstClockTime baseTime = 0;
  // Given to both the speakers and the microphone capture, so that the two can find each other by
  // name.
  QString probeName;
  // Follows the calls of setLocalDescription() and setRemoteAnswer(); it is not read back from
  // webrtcbin.
  SignalingState signaling = SignalingState::Stable;
  // Stays true for the rest of the session, so there is one offer per session.
  bool offerRequested = false;

  ~Session() {
    // Told before the pipeline stops. Buffers that still arrive carry the number of the ended
    // session.
    if (context && context->tap) context->tap->sessionEnded(context->tapSession);
    // Sources that feed the peer's pipeline first, then the pipeline, then the speakers.
    microphone.reset();
    decoder.reset();
    if (pipeline) stopPipeline(pipeline.get());
    // The audio callback loads this pointer on a streaming thread and uses it without a lock. It
    // is therefore cleared after the pipeline has been stopped and before the output is destroyed.
    if (context) context->output = nullptr;
    output.reset();
    // The mix was built inside the pipeline's bin, so it goes while the pipeline still exists.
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
  // A new size reaches a running pipeline this way. Sizes set before a session exists are read by
  // open() instead.
  connect(frames_.get(), &VideoFrameSlot::targetSizeChanged, this, &GstMediaPeer::applyTargetSize);
}

GstMediaPeer::~GstMediaPeer() {
  // First, because ending the session can still make callbacks post work that carries the raw peer
  // pointer.
  post_->detach();
  session_.reset();
  frames_->clear();
}

// Call it on the UI thread only. It is false for older generations and also after close(), which
// is how late work is discarded.
bool GstMediaPeer::isCurrent(std::uint64_t generation) const {
  return session_ && session_->generation == generation;
}

std::uint64_t GstMediaPeer::decodedVideoFrames() const {
  return session_ ? frames_->frameCount() : 0;
}

// Returns at once. The figures arrive later on the UI thread and replace statistics_ as a whole;
// without a session nothing happens.
void GstMediaPeer::requestStatistics() {
  if (!session_ || !session_->webrtc) return;
  GstPromise* promise = promiseWithContext(
      +[](GstPromise* p, gpointer d) {
        auto& ctx = contextOf(d);
        // An interrupted request leaves the previous figures in place.
        if (gst_promise_wait(p) != GST_PROMISE_RESULT_REPLIED) return;
        Statistics figures = videoStatistics(gst_promise_get_reply(p));
        ctx->toUi([figures](GstMediaPeer& peer) mutable {
          // Numbered on the UI thread, so a plain increment will do. Neither open() nor close()
          // resets the counter, so a reader can tell new figures from old ones even across
          // sessions.
          figures.sequence = ++peer.statisticsSequence_;
          peer.statistics_ = figures;
        });
      },
      session_->context);
  // The null argument stands for the pad and asks for the statistics of the whole connection.
  g_signal_emit_by_name(session_->webrtc, "get-stats", nullptr, promise);
  gst_promise_unref(promise);
}

hub::MediaPeer::SignalingState GstMediaPeer::signalingState() const {
  return session_ ? session_->signaling : SignalingState::Closed;
}

void GstMediaPeer::close() {
  // Makes a second call harmless, and lets open() call this without asking whether a session
  // exists.
  if (!session_) return;
  frames_->clear();
  session_.reset();
  // Otherwise the figures of the ended session would be shown for the next one.
  statistics_.reset();
  // Once the session is gone, its idle pooled streaming threads end and the memory they freed into
  // glibc's per-thread arenas goes back to the system; otherwise every reopening leaves a few
  // threads and a few MB behind for a while.
  QMetaObject::invokeMethod(
      this,
      [] {
        // Queued, so it runs from the event loop after the caller, for instance open(), has
        // returned. Since the peer is the receiver, Qt drops the call if the peer is destroyed
        // first.
        g_thread_pool_stop_unused_threads();
#ifdef __GLIBC__
        malloc_trim(0);
#endif
      },
      Qt::QueuedConnection);
}

// ---- building the peer connection ---------------------------------------------------------------

std::optional<core::Error> GstMediaPeer::open(std::uint64_t generation, const Setup& setup) {
  // Any earlier session ends first. The new one stays local until it is complete, so each failing
  // return below destroys it and leaves the peer closed.
  close();
  // Checked before anything is built, so that an absent plugin is reported as the feature it takes
  // away.
  if (!haveFactories({"webrtcbin", "nicesrc", "dtlssrtpdec"}))
    return core::Error::media(QStringLiteral("WebRTC is unavailable"));
  // One of the two decoders is enough; buildIncoming() prefers avdec_h264.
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
  // Counts over all peers of the process, since two peers may use the same generation number. The
  // first session gets 1.
  static std::atomic<std::uint64_t> tapSessions{0};
  session->context->tap = options_.tap;
  session->context->tapSession = ++tapSessions;
  // The object's address in hexadecimal keeps peers apart, and the generation keeps one peer's
  // sessions apart: generation 3 gives a name ending in "-3".
  session->probeName = QStringLiteral("pelorin-echo-%1-%2").arg(quintptr(this), 0, 16).arg(generation);
  // Only remembered here; it is applied once the output has been created further down.
  robotAudioMuted_ = setup.robotAudioMuted;
  const ContextRef& context = session->context;

  session->pipeline = adoptElement(gst_pipeline_new("av-peer"));
  GstBin* bin = GST_BIN(session->pipeline.get());
  GstElement* webrtc = makeElement("webrtcbin", "webrtc");
  if (!webrtc) return core::Error::media(QStringLiteral("WebRTC is unavailable"));
  gst_bin_add(bin, webrtc);
  session->webrtc = webrtc;
  // A negative latency is raised to 0, because converted to the unsigned property -1 would become
  // an enormous delay.
  g_object_set(webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, "latency",
               guint(std::max(0, options_.jitterBufferLatencyMs)), nullptr);
  if (options_.jitterBufferFastStartPackets > 0) {
    // The jitter buffers are made inside webrtcbin when a stream's first packet arrives; each is
    // set up here, on that streaming thread, before the packet reaches it. The latency still
    // bounds how long a missing packet is waited for.
    g_signal_connect_data(session->pipeline.get(), "deep-element-added",
                          G_CALLBACK(+[](GstBin*, GstBin*, GstElement* element, gpointer packets) {
                            GstElementFactory* factory = gst_element_get_factory(element);
                            // The factory name is compared because elements inside webrtcbin get
                            // generated names. The packet count travels inside the user data
                            // pointer itself, so there is nothing to free.
                            if (factory && !g_strcmp0(GST_OBJECT_NAME(factory), "rtpjitterbuffer")) {
                              g_object_set(element, "faststart-min-packets", guint(GPOINTER_TO_UINT(packets)), nullptr);
                            }
                          }),
                          GUINT_TO_POINTER(guint(options_.jitterBufferFastStartPackets)), nullptr, GConnectFlags(0));
  }

  const hub::IceServerUris ice = hub::mapIceServers(setup.iceServers);
  if (!ice.stunServer.isEmpty()) g_object_set(webrtc, "stun-server", ice.stunServer.toUtf8().constData(), nullptr);
  for (const QString& turn : ice.turnServers) {
    gboolean added = FALSE;
    g_signal_emit_by_name(webrtc, "add-turn-server", turn.toUtf8().constData(), &added);
  }
  if (!ice.forLog.isEmpty() || ice.skipped > 0) {
    // The log gets forLog and not the URIs, because a TURN URI can hold a user name and password.
    qCInfo(lcHub).noquote() << "[P4 AV] ICE servers:" << ice.forLog.join(QStringLiteral(", ")) << "skipped"
                            << ice.skipped;
  }
  GstObject* agent = nullptr;
  g_object_get(webrtc, "ice-agent", &agent, nullptr);
  if (agent) {
    // Not each ICE agent has this property, and setting an unknown one makes GLib log a warning.
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(agent), "ice-tcp"))
      g_object_set(agent, "ice-tcp", FALSE, nullptr);
    // g_object_get() returned a reference of its own, which is given back here.
    gst_object_unref(agent);
  }

  // Video: receive only, H.264 constrained baseline with packetization mode 1.
  {
    // Added before the audio, so video becomes the first media section of the offer.
    CapsPtr caps(
        gst_caps_from_string("application/x-rtp,media=video,encoding-name=H264,payload=96,clock-rate=90000,"
                             "packetization-mode=(string)1,profile-level-id=(string)42e01f"));
    GstWebRTCRTPTransceiver* transceiver = nullptr;
    g_signal_emit_by_name(webrtc, "add-transceiver", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY, caps.get(),
                          &transceiver);
    if (!transceiver) return core::Error::media(QStringLiteral("H.264 is unavailable"));
    // Lets webrtcbin ask the sender again for lost packets.
    if (options_.videoRetransmission) g_object_set(transceiver, "do-nack", TRUE, nullptr);
    gst_object_unref(transceiver);
  }

  // Audio: the outgoing mix into the sender; the transceiver's preferences after the pad exists.
  session->mix = std::make_unique<AudioMix>(bin);
  if (!session->mix->ok()) return core::Error::media(QStringLiteral("PCMA/8000/mono is unavailable"));
  {
    // Requesting a sink pad makes webrtcbin create the matching transceiver, which is then read
    // back from the pad.
    PadPtr sink(gst_element_request_pad_simple(webrtc, "sink_%u"));
    PadPtr src(gst_element_get_static_pad(session->mix->rtpOut(), "src"));
    if (!sink || gst_pad_link(src.get(), sink.get()) != GST_PAD_LINK_OK) {
      return core::Error::media(QStringLiteral("PCMA/8000/mono is unavailable"));
    }
    GstWebRTCRTPTransceiver* transceiver = nullptr;
    g_object_get(sink.get(), "transceiver", &transceiver, nullptr);
    if (!transceiver) return core::Error::media(QStringLiteral("PCMA/8000/mono is unavailable"));
    CapsPtr caps(gst_caps_from_string(
        "application/x-rtp,media=audio,encoding-name=PCMA,payload=8,clock-rate=8000,encoding-params=(string)1"));
    // Send and receive share this one transceiver, so the robot's audio comes back in the same
    // media section as the outgoing mix, and PCMA is the one codec offered for it.
    g_object_set(transceiver, "codec-preferences", caps.get(), "direction",
                 GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV, nullptr);
    gst_object_unref(transceiver);
  }

  // webrtcbin may emit this more than once; createOffer() ignores the repeats.
  connectWithContext(
      webrtc, "on-negotiation-needed",
      +[](GstElement*, gpointer data) { contextOf(data)->toUi([](GstMediaPeer& peer) { peer.createOffer(); }); },
      context);
  connectWithContext(
      webrtc, "on-ice-candidate",
      +[](GstElement*, guint, gchar* candidate, gpointer data) {
        // Copied here, because the C string is valid only during the signal. The media section
        // index is left unused: with max-bundle both streams share one transport.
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
        // The notification also comes for the earlier gathering states, which are of no interest
        // here.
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
        if (state == GST_WEBRTC_PEER_CONNECTION_STATE_FAILED) {
          // The usual order of a failure: ICE fails and statsPending is set, the connection then
          // fails and is held here, and the statistics reply posts iceFailed followed by the held
          // Failed. If the connection fails with no statistics pending, the state is posted at
          // once.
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
          // A repeated ICE failure asks for no further statistics.
          if (c->iceFailedReported) return;
          // The lock ends with this block. It must not be held while "get-stats" is emitted,
          // because the promise's callback takes the same mutex.
          c->iceFailedReported = c->statsPending = true;
        }
        GstPromise* promise = promiseWithContext(
            +[](GstPromise* p, gpointer d) {
              auto& ctx = contextOf(d);
              // Stays 0 when the promise is interrupted; the failure is reported all the same.
              int reports = 0;
              if (gst_promise_wait(p) == GST_PROMISE_RESULT_REPLIED && gst_promise_get_reply(p)) {
                reports = gst_structure_n_fields(gst_promise_get_reply(p));
              }
              ctx->toUi([g = ctx->generation, reports](GstMediaPeer& peer) {
                GstWebRTCSignalingState signaling = GST_WEBRTC_SIGNALING_STATE_CLOSED;
                GstWebRTCICEConnectionState iceState = GST_WEBRTC_ICE_CONNECTION_STATE_FAILED;
                GstWebRTCPeerConnectionState connection = GST_WEBRTC_PEER_CONNECTION_STATE_FAILED;
                // Read on the UI thread when the report is written, so the states may have moved
                // on since the failure. toUi() has checked the generation, so session_ is set.
                g_object_get(peer.session_->webrtc, "signaling-state", &signaling, "ice-connection-state", &iceState,
                             "connection-state", &connection, nullptr);
                emit peer.iceFailed(g,
                                    QStringLiteral("signaling %1, ICE %2, connection %3, %4 statistics reports")
                                        .arg(QLatin1String(signalingName(signaling)), QLatin1String(iceName(iceState)),
                                             QLatin1String(connectionName(connection)))
                                        .arg(reports));
              });
              // Taken after iceFailed has been posted. A Failed state from another thread is held
              // until statsPending is cleared, so it is queued behind the diagnostic.
              std::lock_guard lock(ctx->iceMutex);
              ctx->statsPending = false;
              // Reads and clears the flag in one step, so the held state is delivered once.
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
        // Without current caps, what the pad could carry has to serve; if that is not specific
        // enough, the kind stays kUnexpected.
        if (!caps) caps.reset(gst_pad_query_caps(pad, nullptr));
        if (caps && gst_caps_get_size(caps.get()) > 0) {
          const GstStructure* s = gst_caps_get_structure(caps.get(), 0);
          const gchar* media = gst_structure_get_string(s, "media");
          const gchar* encoding = gst_structure_get_string(s, "encoding-name");
          // Encoding names in SDP are not case-sensitive, so they are compared without regard to
          // case.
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

  // Must come before PLAYING: the pad-added handler uses videoIn and audioIn from the context
  // without testing them.
  if (!buildIncoming(*session)) return core::Error::media(QStringLiteral("H.264 is unavailable"));

  BusPtr bus(gst_element_get_bus(session->pipeline.get()));
  gst_bus_set_sync_handler(
      bus.get(),
      +[](GstBus*, GstMessage* message, gpointer) {
        // A sync handler runs on the thread that posted the message, so it only logs and touches
        // nothing of the peer.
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
        // A handler that returns GST_BUS_DROP has to release the message itself. Dropping all of
        // them keeps the bus from filling up, as nothing here reads from it.
        gst_message_unref(message);
        return GST_BUS_DROP;
      },
      nullptr, nullptr);

  // The speakers (with the echo probe) exist before anything plays; they share the peer's clock.
  session->clock.reset(gst_system_clock_obtain());
  // Running time is clock time minus base time, so it starts at about zero here for each pipeline
  // given this value.
  session->baseTime = gst_clock_get_time(session->clock.get());
  // Can be called on any thread: it only posts, and the generation is checked on the UI thread
  // before the signal goes out.
  auto outputFailed = [post = post_, self = this, generation] {
    post->post([self, generation] {
      if (self->isCurrent(generation)) emit self->audioOutputFailed(generation);
    });
  };
  session->output = std::make_unique<RobotAudioOutput>(session->probeName, options_.audioSink, outputFailed);
  // Before start(), so that a session opened muted does not begin with a moment of sound.
  session->output->setMuted(robotAudioMuted_);
  session->output->start(session->clock.get(), session->baseTime);
  // From here on the audio callback can pass buffers to the speakers; until now it found null and
  // let them go.
  context->output = session->output.get();

  gst_pipeline_use_clock(GST_PIPELINE(session->pipeline.get()), session->clock.get());
  // With no start time the pipeline does not choose a base time of its own when it goes to
  // PLAYING, so the shared one set below stays in force.
  gst_element_set_start_time(session->pipeline.get(), GST_CLOCK_TIME_NONE);
  gst_element_set_base_time(session->pipeline.get(), session->baseTime);

  // Set before the pipeline can offer a picture with this generation.
  frames_->setGeneration(generation);
  // Moved before the state change, so that close() can take the session down if it fails.
  // `context` stays valid, because the Session object itself does not move.
  session_ = std::move(session);
  statistics_.reset();
  if (gst_element_set_state(session_->pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    close();
    return core::Error::media(QStringLiteral("Media disconnected"));
  }
  // applyTargetSize() does nothing while session_ is empty, so a size that changed during the
  // build is picked up here.
  applyTargetSize();
  return std::nullopt;
}

// Asks for the offer and returns. The text goes out with offerCreated; applying it is left to the
// owner, through setLocalDescription().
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
          // The reply hands out a copy, which `owned` frees when the callback ends.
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
  // A failed parse can still leave an allocated message behind, which is freed below.
  GstSDPMessage* sdp = nullptr;
  if (gst_sdp_message_new_from_text(text.toUtf8().constData(), &sdp) != GST_SDP_OK || !sdp) {
    if (sdp) gst_sdp_message_free(sdp);
    return nullptr;
  }
  // The new description takes over the SDP message, so it is not freed here.
  return gst_webrtc_session_description_new(type, sdp);
}

// A refused answer counts as bad input, because its text came from the other side. Success is
// signalled as well, unlike for the local description.
void onAnswerApplied(GstPromise* promise, gpointer data) {
  auto& c = contextOf(data);
  const QString error = promiseError(promise);
  c->toUi([g = c->generation, error](GstMediaPeer& peer) {
    if (error.isEmpty()) {
      emit peer.answerApplied(g);
    } else {
      // Cut to 200 characters, so that a long error text cannot flood the log.
      qCWarning(lcHub).noquote() << "[P4 AV] remote description:" << error.left(200);
      emit peer.failed(g, core::Error::badInput(QStringLiteral("Media disconnected")));
    }
  });
}

// Success stays silent here; only a refusal is reported, as a media failure.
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
  // Changed at once, before webrtcbin has applied anything and also when the text cannot be
  // parsed; the failure then follows as a signal.
  session_->signaling = SignalingState::HaveLocalOffer;
  if (!offer) {
    // Posted rather than emitted directly, so the caller does not receive failed() in the middle
    // of its own call. The generation is checked again, because the session may be closed by then.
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
  // Stable from this moment; whether webrtcbin accepted the answer is told later by answerApplied
  // or failed.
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

// False means no session or a malformed line. True says only that the candidate was handed over,
// not that it led to a connection.
bool GstMediaPeer::addRemoteCandidate(const QString& candidate) {
  if (!session_ || !plausibleCandidate(candidate)) return false;
  // Index 0 is the first media section; under max-bundle its transport carries the audio too.
  g_signal_emit_by_name(session_->webrtc, "add-ice-candidate", 0u, candidate.toUtf8().constData());
  return true;
}

void GstMediaPeer::endRemoteCandidates() {
  // webrtcbin 1.22 has no end-of-candidates call that libnice would honour; the connectivity
  // checks end by their own timers.
}

// ---- incoming media ---------------------------------------------------------------------------

bool GstMediaPeer::buildIncoming(Session& session) {
  GstBin* bin = GST_BIN(session.pipeline.get());
  const ContextRef context = session.context;
  // Makes all the named elements or none, in order, so that the callers can address them by index.
  auto chainOf = [&](std::initializer_list<const char*> factories, QList<GstElement*>& chain) {
    for (const char* factory : factories) {
      GstElement* e = makeElement(factory);
      if (!e) {
        // The elements made so far still have a floating reference. Sinking it and then dropping
        // it destroys them, as no bin has taken them over yet.
        for (GstElement* made : chain) gst_object_unref(gst_object_ref_sink(made));
        chain.clear();
        return false;
      }
      chain << e;
    }
    return true;
  };
  // Adds first and links afterwards, because elements are linked within a common bin. If a link
  // fails, the added elements stay with the pipeline and go when it does.
  auto install = [&](const QList<GstElement*>& chain) {
    for (GstElement* e : chain) gst_bin_add(bin, e);
    for (int i = 0; i + 1 < chain.size(); ++i) {
      if (!gst_element_link(chain[i], chain[i + 1])) return false;
    }
    return true;
  };

  // Video: depayload, parse, decode, convert and scale to the widget's size, newest frame only.
  QList<GstElement*> video;
  const char* decoderName = haveFactories({"avdec_h264"}) ? "avdec_h264" : "openh264dec";
  if (!chainOf({"rtph264depay", "h264parse", decoderName, "videoconvert", "videoscale", "capsfilter", "appsink"},
               video)) {
    return false;
  }
  // After a loss the depayloader asks for a key frame and holds its output back until one comes,
  // so no damaged pictures are decoded.
  if (options_.keyFrameAfterLoss) g_object_set(video[0], "request-keyframe", TRUE, "wait-for-keyframe", TRUE, nullptr);
  GstElement* decoder = video[2];
  // avdec_h264 has this property and openh264dec does not, hence the test.
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(decoder), "thread-type")) {
    // Slices only: frame threading holds every picture back by a frame per thread.
    g_object_set(decoder, "thread-type", 2, "max-threads", 2, nullptr);
  }
  GstElement* scale = video[4];
  GstElement* size = video[5];
  GstElement* sink = video[6];
  g_object_set(size, "caps", videoCaps(frames_->targetSize()).get(), nullptr);
  // Pictures are shown on arrival and not at their timestamps. A queue of one that drops keeps
  // just the newest, and without the last sample the sink does not hold on to a buffer.
  g_object_set(sink, "sync", FALSE, "max-buffers", 1u, "drop", TRUE, "enable-last-sample", FALSE, nullptr);
  {
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = +[](GstAppSink* appsink, gpointer data) -> GstFlowReturn {
      auto& c = contextOf(data);
      GstSample* sample = gst_app_sink_pull_sample(appsink);
      // Null at the end of the stream or while stopping; returning OK keeps that from becoming a
      // flow error.
      if (!sample) return GST_FLOW_OK;
      const std::int64_t arrived = steadyNs();
      GstVideoInfo info;
      GstBuffer* buffer = gst_sample_get_buffer(sample);
      // On the heap, because the mapping must last beyond this function, for as long as the
      // picture is in use.
      GstMapInfo* map = new GstMapInfo;
      // Mapping is tried last, so when any of these tests fails there is nothing to unmap.
      if (!buffer || !gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) ||
          !gst_buffer_map(buffer, map, GST_MAP_READ)) {
        delete map;
        gst_sample_unref(sample);
        return GST_FLOW_OK;
      }
      struct Hold {
        GstSample* sample;
        GstMapInfo* map;
      };
      // The picture points into the decoder's buffer; it is released with the last copy.
      QImage image(
          map->data, GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info), GST_VIDEO_INFO_PLANE_STRIDE(&info, 0),
          QImage::Format_RGB32,
          [](void* p) {
            // Runs on whichever thread drops the last copy of the picture. The buffer belongs to
            // the sample, so it is unmapped before the sample is released.
            auto* h = static_cast<Hold*>(p);
            gst_buffer_unmap(gst_sample_get_buffer(h->sample), h->map);
            gst_sample_unref(h->sample);
            delete h->map;
            delete h;
          },
          new Hold{sample, map});
      c->frames->offer(c->generation, std::move(image), arrived);
      return GST_FLOW_OK;
    };
    // appsink copies the callback table, so the local variable may go out of scope.
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, new ContextRef(context),
                               [](gpointer data) { delete static_cast<ContextRef*>(data); });
  }
  // The stream's own size, before any scaling, for the widget's aspect ratio.
  {
    PadPtr scaleSink(gst_element_get_static_pad(scale, "sink"));
    // The caps event precedes the first buffer and comes again whenever the size changes, so the
    // buffers need not be inspected.
    gst_pad_add_probe(
        scaleSink.get(), GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM,
        [](GstPad*, GstPadProbeInfo* info, gpointer data) {
          GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
          if (GST_EVENT_TYPE(event) != GST_EVENT_CAPS) return GST_PAD_PROBE_OK;
          GstCaps* caps = nullptr;
          // The caps are borrowed from the event and must not be released here.
          gst_event_parse_caps(event, &caps);
          GstVideoInfo videoInfo;
          if (caps && gst_video_info_from_caps(&videoInfo, caps)) {
            auto& c = contextOf(data);
            c->frames->setNaturalSize(c->generation,
                                      QSize(GST_VIDEO_INFO_WIDTH(&videoInfo), GST_VIDEO_INFO_HEIGHT(&videoInfo)));
          }
          return GST_PAD_PROBE_OK;
        },
        new ContextRef(context), [](gpointer data) { delete static_cast<ContextRef*>(data); });
  }
  // The pads probed here exist as soon as the elements do, so the probes are in place before any
  // data flows.
  if (context->tap) tapVideo(video[0], video[2], video[4], context);
  if (!install(video)) return false;
  session.videoDepay = video[0];
  session.videoSize = size;
  context->videoIn.reset(gst_element_get_static_pad(video[0], "sink"));

  // The robot's audio: depayload, decode, 16 kHz mono for the speakers' pipeline.
  QList<GstElement*> audio;
  if (!chainOf({"rtppcmadepay", "alawdec", "audioconvert", "audioresample", "capsfilter", "appsink"}, audio)) {
    return false;
  }
  // RobotAudioOutput::push() and the audio tap both receive samples in exactly this form.
  CapsPtr pcm(gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "rate", G_TYPE_INT,
                                  RobotAudioOutput::kRate, "channels", G_TYPE_INT, 1, nullptr));
  g_object_set(audio[4], "caps", pcm.get(), nullptr);
  // Not synchronised here, since the timing is left to the speakers' pipeline. Unlike the video
  // sink this one drops nothing: the next picture replaces a lost one, but lost audio is a gap.
  g_object_set(audio[5], "sync", FALSE, "enable-last-sample", FALSE, nullptr);
  {
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = +[](GstAppSink* appsink, gpointer data) -> GstFlowReturn {
      SamplePtr sample(gst_app_sink_pull_sample(appsink));
      auto& c = contextOf(data);
      GstBuffer* buffer = sample ? gst_sample_get_buffer(sample.get()) : nullptr;
      if (!buffer) return GST_FLOW_OK;
      if (c->audioTap) {
        GstMapInfo map;
        if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
          // Two bytes per mono sample, so a buffer of 640 bytes is passed on as 320 samples.
          c->audioTap(reinterpret_cast<const std::int16_t*>(map.data), int(map.size / 2), steadyNs());
          gst_buffer_unmap(buffer, &map);
        }
      }
      // Loaded once into a local variable, so the test and the call use the same pointer even if
      // it is cleared in between.
      if (RobotAudioOutput* output = c->output.load()) output->push(buffer);
      return GST_FLOW_OK;
    };
    gst_app_sink_set_callbacks(GST_APP_SINK(audio[5]), &callbacks, new ContextRef(context),
                               [](gpointer data) { delete static_cast<ContextRef*>(data); });
  }
  if (context->tap) {
    // Ahead of the decoder, so the tap gets the audio as A-law, the way it was received.
    PadPtr decoderSink(gst_element_get_static_pad(audio[1], "sink"));
    gst_pad_add_probe(
        decoderSink.get(), GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad*, GstPadProbeInfo* info, gpointer data) {
          auto& c = contextOf(data);
          if (GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info)) c->tap->audio(c->tapSession, buffer);
          return GST_PAD_PROBE_OK;
        },
        new ContextRef(context), [](gpointer data) { delete static_cast<ContextRef*>(data); });
  }
  if (!install(audio)) return false;
  context->audioIn.reset(gst_element_get_static_pad(audio[0], "sink"));
  return true;
}

// Runs on the UI thread through toUi(), so session_ is set. It gives the blocked pad somewhere to
// send its data and then releases it.
void GstMediaPeer::linkUnexpected(void* padPointer, unsigned long probe) {
  auto* pad = static_cast<GstPad*>(padPointer);
  GstElement* sink = makeElement("fakesink");
  if (sink) {
    // With async off, adding the sink to a running pipeline does not make the pipeline wait for it
    // to preroll.
    g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
    gst_bin_add(GST_BIN(session_->pipeline.get()), sink);
    // Brought to the pipeline's state before linking, so that it is ready when the pad is
    // released.
    gst_element_sync_state_with_parent(sink);
    PadPtr sinkPad(gst_element_get_static_pad(sink, "sink"));
    gst_pad_link(pad, sinkPad.get());
  }
  // Last, since data moves as soon as the probe is gone. It is removed even if no sink could be
  // made.
  gst_pad_remove_probe(pad, probe);
  qCInfo(lcHub) << "[P4 AV] unexpected incoming stream goes to a sink";
}

void GstMediaPeer::applyTargetSize() {
  if (!session_ || !session_->videoSize) return;
  // New caps on the filter make the scaler renegotiate while the pipeline runs, so a resize needs
  // no rebuild.
  g_object_set(session_->videoSize, "caps", videoCaps(frames_->targetSize()).get(), nullptr);
}

// Sent on each call, without the one-second interval that the tap's requests keep.
void GstMediaPeer::requestKeyFrame() {
  if (!session_ || !session_->videoDepay) return;
  PadPtr sink(gst_element_get_static_pad(session_->videoDepay, "sink"));
  gst_pad_push_event(sink.get(), gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
}

// ---- robot audio, microphone and sounds ---------------------------------------------------------

void GstMediaPeer::setRobotAudioMuted(bool muted) {
  // Kept even without an output, but open() replaces it with the value from its setup.
  robotAudioMuted_ = muted;
  if (session_ && session_->output) session_->output->setMuted(muted);
}

// Starts nothing itself: open() has already started the output. It only reports whether that
// output exists and has not failed.
hub::MediaPeer::Playback GstMediaPeer::startPlayback() {
  if (!session_ || !session_->output || session_->output->hasFailed()) return Playback::Failed;
  return Playback::Started;
}

void GstMediaPeer::startMicrophone(const QString& deviceLabel) {
  if (!session_) return;
  const std::uint64_t generation = session_->generation;
  // A capture still running goes first, because its callback pushes into the mix whose input is
  // set up next.
  session_->microphone.reset();
  if (!session_->mix->addMicrophone()) {
    onMicrophoneFailed(core::Error::media(QStringLiteral("the mix has no input for it")));
    return;
  }
  AudioMix* mix = session_->mix.get();
  // Does for the microphone's callbacks what Context::toUi() does for GStreamer's: only values are
  // captured, and the generation is checked on the UI thread.
  auto toUi = [post = post_, self = this, generation](std::function<void(GstMediaPeer&)> work) {
    post->post([self, generation, work] {
      if (self->isCurrent(generation)) work(*self);
    });
  };
  MicrophoneCapture::Callbacks callbacks;
  // Called directly, without the UI thread. The raw pointer holds because each teardown resets the
  // microphone before it touches the mix.
  callbacks.audio = [mix](GstBuffer* buffer) { mix->pushMicrophone(buffer); };
  callbacks.started = [toUi, generation] {
    toUi([generation](GstMediaPeer& peer) {
      // The microphone may have been stopped between posting and running; then no start is
      // announced.
      if (!peer.session_->microphone) return;
      // Sound has arrived, so the start timeout no longer applies.
      peer.session_->microphoneTimer.reset();
      emit peer.microphoneStarted(generation);
    });
  };
  callbacks.failed = [toUi](const core::Error& error) {
    toUi([error](GstMediaPeer& peer) {
      // After a timeout has already removed the capture, a late failure finds null here and is not
      // reported twice.
      if (peer.session_->microphone) peer.onMicrophoneFailed(error);
    });
  };
  session_->microphone = std::make_unique<MicrophoneCapture>(options_.microphoneSource, deviceLabel,
                                                             session_->probeName, std::move(callbacks));
  session_->microphoneTimer = clock_.createTimer();
  // Covers a device that opens but delivers nothing: if no start is reported in time, it ends as a
  // microphone failure.
  session_->microphoneTimer->start(options_.microphoneStartTimeoutMs, false, [this] {
    onMicrophoneFailed(core::Error::timeout(QStringLiteral("no sound from the microphone")));
  });
  // Last, when the callbacks and the timer are in place to receive whatever it reports.
  session_->microphone->start(session_->clock.get(), session_->baseTime);
}

// Common end for a capture error, the timeout and a mix without an input. The capture goes before
// its mix input, and the signal comes last, so a receiver that starts again finds nothing left of
// the old capture.
void GstMediaPeer::onMicrophoneFailed(const core::Error& error) {
  if (!session_) return;
  session_->microphoneTimer.reset();
  session_->microphone.reset();
  session_->mix->removeMicrophone();
  emit microphoneFailed(session_->generation, error);
}

// The same teardown as after a failure, but with no signal, since the caller asked for it.
void GstMediaPeer::stopMicrophone() {
  if (!session_) return;
  session_->microphoneTimer.reset();
  session_->microphone.reset();
  session_->mix->removeMicrophone();
}

void GstMediaPeer::playSound(int soundId, const QByteArray& encoded) {
  if (!session_) return;
  // One sound at a time: this ends both the decoding and the playing of the previous one.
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
      // If sound 8 is requested while 7 is still decoding, the result for 7 finds 8 here and is
      // dropped. After stopSound() it finds 0.
      if (peer.session_->decodingSound != soundId) return;
      // Released from posted work and not from inside the decoder's own callback.
      peer.session_->decoder.reset();
      peer.session_->decodingSound = 0;
      // Can be called on any thread: the signal is emitted by posted work, and only if the session
      // is still current.
      auto ended = [post = peer.post_, self = &peer, generation, soundId] {
        post->post([self, generation, soundId] {
          if (self->isCurrent(generation)) emit self->soundEnded(generation, soundId);
        });
      };
      // Decoded, but refused by the mix: the sound counts as failed and soundStarted is not sent.
      if (!peer.session_->mix->playPcm(pcm, ended)) {
        emit peer.soundFailed(generation, soundId);
        return;
      }
      emit peer.soundStarted(generation, soundId);
    });
  };
  auto failedToDecode = [toUi, soundId, generation] {
    toUi([soundId, generation](GstMediaPeer& peer) {
      // The same test as for success: a failure of a sound that was replaced or stopped is of no
      // interest any more.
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
  // A sound is either still being decoded or already in the mix, so both places are cleared.
  // Results already posted by the old decoder are ignored, because the id is now 0.
  session_->decoder.reset();
  session_->decodingSound = 0;
  session_->mix->stopSound();
}

}  // namespace pelorin::media
