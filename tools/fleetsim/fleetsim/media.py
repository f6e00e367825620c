"""WebRTC side of "p4" robots: an aiortc peer that answers the console's offer,
sends an H.264 test pattern and a PCMA tone, and takes the console's audio.

Media settings (control API `/media`, see mediacontrol.py) change how the robots
behave for tests and benchmarks: a time stamp burned into every frame, an echo
of the console's audio, a profile that fails, a "closed" state, candidates ahead
of the answer, another percent in the volume answer, ICE that cannot succeed and
video that freezes."""

import asyncio
import fractions
import logging
import math
import random
import time

import av
from PIL import Image
from aiortc import (MediaStreamTrack, RTCConfiguration, RTCIceServer, RTCPeerConnection,
                    RTCSessionDescription)
from aiortc.mediastreams import MediaStreamError
from aiortc.rtcrtpsender import RTCRtpSender
from aiortc.sdp import candidate_from_sdp

from . import frames, stamp

log = logging.getLogger("fleetsim.media")
av.logging.set_level(av.logging.ERROR)  # keep the encoder's statistics out of the log


def _answer_keyframe_requests():
    """A robot answers a picture loss indication with a key frame. Debian's aiortc (1.4) passes the
    request to its H.264 encoder, which ignores it: the next picture after a request starts a new
    encoder, whose first picture is a key frame. The encoder runs on one executor thread per
    frame, so nothing else touches it meanwhile."""
    try:
        from aiortc.codecs import h264
        from aiortc.codecs.h264 import H264Encoder
    except ImportError:
        return
    plain = getattr(H264Encoder, "_encode_frame", None)
    if plain is None or getattr(plain, "answers_requests", False):
        return

    def encode_frame(self, frame, force_keyframe):
        wanted = _WANTED_BPS.pop(id(frame), None)
        if wanted:
            self.target_bitrate = wanted  # aiortc keeps it within 0.5-3 Mbit/s
        now = time.monotonic()
        if force_keyframe and now - getattr(self, "_last_key_request", -1.0) < KEYFRAME_REQUEST_INTERVAL_S:
            force_keyframe = False  # one key frame answers the requests of its interval, as in browsers
        if force_keyframe and getattr(self, "codec", None) is not None:
            self._last_key_request = now
            self.codec = None
            self.buffer_data = b""
            self.buffer_pts = None
        return plain(self, frame, force_keyframe)

    encode_frame.answers_requests = True
    H264Encoder._encode_frame = encode_frame

    # With a target set ("video_kbps"), the encoder also keeps to it frame by frame (a VBV buffer of
    # a quarter second), as a real-time encoder does: a key frame is not ten times a frame.
    plain_context = h264.create_encoder_context

    def create_encoder_context(codec_name, width, height, bitrate):
        if codec_name != "libx264" or not _WANTED_BPS.get("vbv"):
            return plain_context(codec_name, width, height, bitrate)
        codec = av.CodecContext.create(codec_name, "w")
        codec.width, codec.height, codec.bit_rate, codec.pix_fmt = width, height, bitrate, "yuv420p"
        codec.framerate = fractions.Fraction(h264.MAX_FRAME_RATE, 1)
        codec.time_base = fractions.Fraction(1, h264.MAX_FRAME_RATE)
        kbps = bitrate // 1000
        codec.options = {"profile": "baseline", "level": "31", "tune": "zerolatency",
                         "x264-params": "vbv-maxrate=%d:vbv-bufsize=%d" % (kbps, max(1, kbps // 4))}
        codec.open()
        return codec, False

    h264.create_encoder_context = create_encoder_context


# The encoder's target per frame (id of the frame -> bit/s) while "video_kbps" asks for one; the
# frame is encoded on an executor thread right after the track returns it.
_WANTED_BPS = {}
KEYFRAME_REQUEST_INTERVAL_S = 0.3

_answer_keyframe_requests()

# What /media can change; POST /reset brings these back.
DEFAULT_SETTINGS = {
    "stamp": False,               # burn a time stamp row into every frame (stamp.py)
    "echo": False,                # new sessions send back the audio they receive instead of the tone
    "fail_profile": None,         # sessions of this profile fail: video:state "failed: ..."
    "close_after_ms": None,       # video:state "closed" this long after a session connects
    "early_candidates": False,    # trickled candidates go out before the answer
    "volume_percent_offset": 0,   # the volume answer (and the robot's volume) differ by this much
    "ice_fail": False,            # the robot's candidates are unreachable and the console's ignored
    "ice_fail_report_ms": 8000,   # with ice_fail, the robot says "failed: ice" this long after answering
    "freeze_video": False,        # running and new video tracks stop sending frames
    "fps": None,                  # frame rate instead of the profile's
    "video_loss_percent": 0,      # this share of the video's outgoing RTP packets is dropped
    "video_kbps": None,           # the encoder's target at 720p30 (scaled by pixel rate), 500-3000
    "busy_picture": False,        # a band of fresh noise in every frame, so the encoder needs its target
}
UNREACHABLE_ADDRESS = "203.0.113.7"  # TEST-NET-3: nothing answers there

PROFILE_SIZES = {"544p25": (960, 544, 25), "720p30": (1280, 720, 30), "1080p30": (1920, 1080, 30)}
VIDEO_CLOCK = 90000
AUDIO_RATE = 8000
AUDIO_SAMPLES = 160  # 20 ms


class _LossyTransport:
    """The video sender's view of the bundled transport: while `video_loss_percent` asks for it,
    that share of the RTP packets it sends (retransmissions too, never RTCP) is dropped."""

    def __init__(self, transport, settings):
        self._transport, self._settings = transport, settings

    def __getattr__(self, name):
        return getattr(self._transport, name)

    async def _send_rtp(self, data):
        share = self._settings.get("video_loss_percent") or 0
        rtcp = len(data) > 1 and 192 <= data[1] <= 223
        if share and not rtcp and random.random() * 100 < share:
            return
        await self._transport._send_rtp(data)


class _LossySender(RTCRtpSender):
    """A video sender whose packets go through _LossyTransport (the class of the robot's video
    sender is swapped for this one; the transport it registered with stays the real one)."""

    @property
    def transport(self):
        real = super().transport
        if getattr(self, "_lossy", None) is None or self._lossy._transport is not real:
            self._lossy = _LossyTransport(real, self._loss_settings)
        return self._lossy


def _render(robot_id, counter, width, height, stamped, busy=False):
    img = frames.render_image(robot_id, counter, width, height)
    if busy:
        # Noise in the lower third: no two frames alike, as a camera's moving scene with grain.
        band = height // 3
        img.paste(Image.effect_noise((width, band), 64).convert("RGB"), (0, height - band))
    if stamped:
        # The pattern moves down by the stamp's band, so that its text stays readable.
        band = stamp.block_size(width) * 2
        img.paste(img.crop((0, 0, width, height - band)), (0, band))
        stamp.burn(img, int(time.monotonic() * 1000), counter)
    return img


class PatternTrack(MediaStreamTrack):
    kind = "video"

    def __init__(self, robot_id, width, height, fps, settings=None):
        super().__init__()
        self.robot_id, self.width, self.height, self.fps = robot_id, width, height, fps
        self.settings = settings if settings is not None else {}
        self.counter = 0
        self.start = None

    async def recv(self):
        if self.readyState != "live":
            raise MediaStreamError
        if self.start is None:
            self.start = time.monotonic()
        if self.settings.get("freeze_video"):
            while self.settings.get("freeze_video") and self.readyState == "live":
                await asyncio.sleep(0.05)
            self.start = time.monotonic() - self.counter / self.fps  # no burst after a freeze
            if self.readyState != "live":
                raise MediaStreamError
        self.counter += 1
        due = self.start + self.counter / self.fps
        delay = due - time.monotonic()
        if delay > 0:
            await asyncio.sleep(delay)
        loop = asyncio.get_running_loop()
        img = await loop.run_in_executor(None, _render, self.robot_id, self.counter,
                                         self.width, self.height, bool(self.settings.get("stamp")),
                                         bool(self.settings.get("busy_picture")))
        frame = av.VideoFrame.from_image(img)
        kbps = self.settings.get("video_kbps")
        if kbps:
            # The target is for 720p30; other sizes and rates get their share of the pixel rate.
            share = self.width * self.height * self.fps / (1280 * 720 * 30)
            _WANTED_BPS[id(frame)] = int(kbps * 1000 * share)
        _WANTED_BPS["vbv"] = bool(kbps)
        frame.pts = int(self.counter * VIDEO_CLOCK / self.fps)
        frame.time_base = fractions.Fraction(1, VIDEO_CLOCK)
        return frame


class PacedAudioTrack(MediaStreamTrack):
    """20 ms of 8 kHz mono audio per frame, paced in real time; `next_samples()` gives the bytes."""
    kind = "audio"

    def __init__(self):
        super().__init__()
        self.samples = 0
        self.start = None

    def next_samples(self):
        raise NotImplementedError

    async def recv(self):
        if self.readyState != "live":
            raise MediaStreamError
        if self.start is None:
            self.start = time.monotonic()
        due = self.start + self.samples / AUDIO_RATE
        delay = due - time.monotonic()
        if delay > 0:
            await asyncio.sleep(delay)
        frame = av.AudioFrame(format="s16", layout="mono", samples=AUDIO_SAMPLES)
        frame.planes[0].update(self.next_samples())
        frame.sample_rate = AUDIO_RATE
        frame.pts = self.samples
        frame.time_base = fractions.Fraction(1, AUDIO_RATE)
        self.samples += AUDIO_SAMPLES
        return frame


class ToneTrack(PacedAudioTrack):
    """The robot's microphone: a quiet 440 Hz tone with a beep each second."""

    def next_samples(self):
        data = bytearray()
        for i in range(AUDIO_SAMPLES):
            n = self.samples + i
            loud = (n % AUDIO_RATE) < AUDIO_RATE // 10
            value = int((6000 if loud else 1200) * math.sin(2 * math.pi * 440 * n / AUDIO_RATE))
            data += value.to_bytes(2, "little", signed=True)
        return bytes(data)


class EchoTrack(PacedAudioTrack):
    """The robot's speaker wired to its microphone: sends back what the console sent, 20 ms at a
    time (silence while nothing came), at most 200 ms behind."""

    def __init__(self):
        super().__init__()
        self.pending = bytearray()

    def feed(self, data):
        self.pending += data
        limit = AUDIO_RATE * 2 // 5  # 200 ms
        if len(self.pending) > limit:
            del self.pending[: len(self.pending) - limit]

    def next_samples(self):
        size = AUDIO_SAMPLES * 2
        data = bytes(self.pending[:size])
        del self.pending[:size]
        return data + bytes(size - len(data))


def _unreachable(line):
    """A candidate line with its address replaced by one nothing answers at."""
    parts = line.split(" ")
    if len(parts) > 5:
        parts[4] = UNREACHABLE_ADDRESS
    return " ".join(parts)


def _ice_servers(entries):
    servers = []
    for entry in entries if isinstance(entries, list) else []:
        if isinstance(entry, dict) and entry.get("urls"):
            servers.append(RTCIceServer(urls=entry["urls"], username=entry.get("username"),
                                        credential=entry.get("credential")))
    return servers


class Session:
    def __init__(self, sid, robot, session_id, profile):
        self.sid, self.robot, self.id, self.profile = sid, robot, session_id, profile
        self.pc = None
        self.early = []          # console candidates that came before the offer
        self.audio_frames = 0
        self.state = "new"
        self.tasks = set()
        self.answering = False
        self.got_candidate = asyncio.Event()
        self.echo = None             # EchoTrack when the session echoes
        self.keyframe_requests = 0   # picture loss indications from the console


class MediaAnswerer:
    def __init__(self, hub):
        self.hub = hub
        self.cfg = hub.cfg
        self.sessions = {}
        self.settings = dict(DEFAULT_SETTINGS)

    def reset_settings(self):
        self.settings.clear()
        self.settings.update(DEFAULT_SETTINGS)

    def volume_reply(self, robot, reply):
        """The answer to audio:volume, with the configured offset (the robot then keeps that)."""
        offset = self.settings.get("volume_percent_offset") or 0
        if offset and reply.get("success"):
            reply = dict(reply, percent=max(0, min(100, reply["percent"] + offset)))
            robot.speaker_volume = reply["percent"]
        return reply

    async def open(self, sid, robot, session_id, profile):
        self.sessions[session_id] = Session(sid, robot, session_id, profile)

    def stats(self, robot_id):
        return [{"session_id": s.id, "profile": s.profile, "state": s.state, "audio_frames_received": s.audio_frames,
                 "echo": s.echo is not None, "keyframe_requests": s.keyframe_requests}
                for s in self.sessions.values() if s.robot.id == robot_id]

    async def _send(self, sess, event, data):
        await self.hub.send(event, data, sess.sid, sess.robot.id)

    async def signal(self, sid, robot, session_id, kind, sdp):
        sess = self.sessions.get(session_id)
        if sess is None or sess.sid != sid:
            await self.hub.send("video:error", {"reason": "unknown session"}, sid, robot.id)
            return
        if kind == "candidate":
            if sess.pc is None or sess.pc.remoteDescription is None:
                if len(sess.early) < 64:
                    sess.early.append(sdp)
                return
            await self._add_candidate(sess, sdp)
            return
        if sess.pc is not None or sess.answering:
            log.info("second offer for %s ignored", session_id)
            return
        sess.answering = True
        if self.settings.get("fail_profile") == sess.profile:
            sess.state = "failed"
            await self._send(sess, "video:state", {"session_id": sess.id,
                                                   "state": "failed: %s unavailable" % sess.profile})
            await self.close(sess.id)
            return
        # Answer in a task of its own: the console's trickled candidates must
        # keep flowing in while the answer waits for the first of them.
        self.hub.spawn(self._answer_or_fail(sess, sdp))

    async def _answer_or_fail(self, sess, sdp):
        try:
            await self._answer(sess, sdp)
        except Exception as exc:
            if sess.id not in self.sessions:
                return
            log.warning("WebRTC answer for %s failed: %s", sess.id, exc)
            sess.state = "failed"
            await self._send(sess, "video:state", {"session_id": sess.id, "state": "failed: %s" % exc})
            await self.close(sess.id)

    async def _answer(self, sess, offer_sdp):
        pc = RTCPeerConnection(RTCConfiguration(iceServers=_ice_servers(self.cfg.get("ice_servers"))))
        sess.pc = pc
        width, height, fps = PROFILE_SIZES.get(sess.profile, PROFILE_SIZES["720p30"])
        fps = self.settings.get("fps") or fps
        scale = float(self.cfg.get("video_scale", 0.5))
        width, height = max(16, int(width * scale) // 16 * 16), max(16, int(height * scale) // 16 * 16)

        if self.settings.get("echo"):
            sess.echo = EchoTrack()

        @pc.on("track")
        def on_track(track):
            if track.kind == "audio":
                task = asyncio.create_task(self._drain(sess, track))
                sess.tasks.add(task)

        @pc.on("connectionstatechange")
        async def on_state():
            state = pc.connectionState
            sess.state = state
            log.info("session %s is %s", sess.id, state)
            if state == "connected":
                sess.robot.media_fps = fps
                await self._send(sess, "video:state", {"session_id": sess.id, "state": "connected"})
                after = self.settings.get("close_after_ms")
                if after is not None:
                    self.hub.spawn(self._close_later(sess, after / 1000.0))
            elif state == "failed":
                await self._send(sess, "video:state", {"session_id": sess.id, "state": "failed: ice"})

        # No RTP header extensions: aiortc keeps one extension map per bundled
        # transport, so an offer that gives an id different meanings for audio
        # and video would break its packet parsing.
        offer_sdp = "\r\n".join(line for line in offer_sdp.splitlines()
                                 if not line.startswith("a=extmap")) + "\r\n"
        if self.settings.get("ice_fail"):  # the console's own candidates lead nowhere either
            offer_sdp = "\r\n".join(_unreachable(line) if line.startswith("a=candidate:") else line
                                     for line in offer_sdp.splitlines()) + "\r\n"
        log.debug("offer of %s:\n%s", sess.id, offer_sdp)
        await pc.setRemoteDescription(RTCSessionDescription(sdp=offer_sdp, type="offer"))
        kinds = [t.kind for t in pc.getTransceivers()]
        if "video" not in kinds:
            raise ValueError("offer has no video")
        early, sess.early = sess.early, []
        for text in early:
            await self._add_candidate(sess, text)
        if "a=candidate:" not in offer_sdp and not sess.got_candidate.is_set():
            # aioice gives up at once when it starts checks without any remote
            # candidate, so with a trickling console wait for the first one.
            wait = float(self.cfg.get("remote_candidate_wait_ms", 3000)) / 1000.0
            try:
                await asyncio.wait_for(sess.got_candidate.wait(), wait)
            except asyncio.TimeoutError:
                log.info("no remote candidate for %s within %.1f s", sess.id, wait)
        if sess.id not in self.sessions:
            return
        video_sender = pc.addTrack(PatternTrack(sess.robot.id, width, height, fps, self.settings))
        self._count_keyframe_requests(sess, video_sender)
        video_sender._loss_settings = self.settings
        video_sender.__class__ = _LossySender
        if "audio" in kinds:
            pc.addTrack(sess.echo or ToneTrack())
        answer = await pc.createAnswer()
        await pc.setLocalDescription(answer)
        sdp = pc.localDescription.sdp
        log.debug("answer of %s:\n%s", sess.id, sdp)
        if self.settings.get("ice_fail"):
            sdp = "\r\n".join(_unreachable(line) if line.startswith("a=candidate:") else line
                               for line in sdp.splitlines()) + "\r\n"
        trickle = self.cfg.get("trickle_candidates", True)
        candidates = []
        if trickle:
            lines, section = [], -1
            for line in sdp.splitlines():
                if line.startswith("m="):
                    section += 1
                if line.startswith("a=candidate:"):
                    if section == 0:
                        candidates.append(line)
                    continue
                if line.startswith("a=end-of-candidates"):
                    continue
                lines.append(line)
            sdp = "\r\n".join(lines) + "\r\n"
        early = self.settings.get("early_candidates")
        if not early:
            await self._send(sess, "video:signal", {"session_id": sess.id, "type": "answer", "sdp": sdp})
        for i, line in enumerate(candidates):
            # alternate the two spellings the console must accept
            text = line if i % 2 else line[2:]
            await self._send(sess, "video:signal", {"session_id": sess.id, "type": "candidate", "sdp": text})
        if early:
            await self._send(sess, "video:signal", {"session_id": sess.id, "type": "answer", "sdp": sdp})
        if trickle:
            await self._send(sess, "video:signal", {"session_id": sess.id, "type": "candidate",
                                                    "sdp": "end-of-candidates"})
        if self.settings.get("ice_fail"):
            self.hub.spawn(self._fail_ice_later(sess))

    async def _add_candidate(self, sess, text):
        transceivers = sess.pc.getTransceivers()
        if not transceivers:
            return
        ice = transceivers[0].receiver.transport.transport
        sess.got_candidate.set()
        if self.settings.get("ice_fail"):
            return
        try:
            if text.strip() == "end-of-candidates":
                await ice.addRemoteCandidate(None)
                return
            line = text.strip()
            if line.startswith("a="):
                line = line[2:]
            if line.startswith("candidate:"):
                line = line[len("candidate:"):]
            candidate = candidate_from_sdp(line)
            candidate.sdpMLineIndex = 0
            await ice.addRemoteCandidate(candidate)
        except Exception as exc:
            log.info("remote candidate refused: %s", exc)

    async def _drain(self, sess, track):
        resampler = None
        try:
            while True:
                frame = await track.recv()
                sess.audio_frames += 1
                if sess.echo is None:
                    continue
                if (frame.format.name, frame.layout.name, frame.sample_rate) != ("s16", "mono", AUDIO_RATE):
                    resampler = resampler or av.AudioResampler(format="s16", layout="mono", rate=AUDIO_RATE)
                    converted = resampler.resample(frame)
                    frames_out = converted if isinstance(converted, list) else [converted]
                else:
                    frames_out = [frame]
                for f in frames_out:
                    sess.echo.feed(bytes(f.planes[0])[: f.samples * 2])
        except (MediaStreamError, asyncio.CancelledError):
            pass

    def _count_keyframe_requests(self, sess, sender):
        request = getattr(sender, "_send_keyframe", None)
        if request is None:
            return

        def counted():
            sess.keyframe_requests += 1
            request()

        sender._send_keyframe = counted

    async def _fail_ice_later(self, sess):
        await asyncio.sleep(self.settings.get("ice_fail_report_ms", 8000) / 1000)
        if self.sessions.get(sess.id) is not sess or sess.state == "connected":
            return
        sess.state = "failed"
        await self._send(sess, "video:state", {"session_id": sess.id, "state": "failed: ice"})
        await self.close(sess.id)

    async def _close_later(self, sess, seconds):
        await asyncio.sleep(seconds)
        if self.sessions.get(sess.id) is not sess:
            return
        sess.state = "closed"
        await self._send(sess, "video:state", {"session_id": sess.id, "state": "closed"})
        await self.close(sess.id)

    async def close(self, session_id):
        sess = self.sessions.pop(session_id, None)
        if sess is None:
            return
        if not any(s.robot is sess.robot for s in self.sessions.values()):
            sess.robot.media_fps = 0
        for task in sess.tasks:
            task.cancel()
        if sess.pc is not None:
            try:
                await sess.pc.close()
            except Exception as exc:
                log.info("closing peer of %s: %s", session_id, exc)

    async def close_for_sid(self, sid):
        for session_id in [s.id for s in self.sessions.values() if s.sid == sid]:
            await self.close(session_id)

    async def close_robot(self, robot_id, notify=True):
        for sess in [s for s in self.sessions.values() if s.robot.id == robot_id]:
            if notify:
                await self._send(sess, "video:close", {"session_id": sess.id})
            await self.close(sess.id)

    async def close_all(self):
        for session_id in list(self.sessions):
            await self.close(session_id)
