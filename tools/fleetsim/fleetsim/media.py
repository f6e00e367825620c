"""WebRTC side of "p4" robots: an aiortc peer that answers the console's offer,
sends an H.264 test pattern and a PCMA tone, and takes the console's audio."""

import asyncio
import fractions
import logging
import math
import time

import av
from aiortc import (MediaStreamTrack, RTCConfiguration, RTCIceServer, RTCPeerConnection,
                    RTCSessionDescription)
from aiortc.mediastreams import MediaStreamError
from aiortc.sdp import candidate_from_sdp

from . import frames

log = logging.getLogger("fleetsim.media")
av.logging.set_level(av.logging.ERROR)  # keep the encoder's statistics out of the log

PROFILE_SIZES = {"544p25": (960, 544, 25), "720p30": (1280, 720, 30), "1080p30": (1920, 1080, 30)}
VIDEO_CLOCK = 90000
AUDIO_RATE = 8000
AUDIO_SAMPLES = 160  # 20 ms


class PatternTrack(MediaStreamTrack):
    kind = "video"

    def __init__(self, robot_id, width, height, fps):
        super().__init__()
        self.robot_id, self.width, self.height, self.fps = robot_id, width, height, fps
        self.counter = 0
        self.start = None

    async def recv(self):
        if self.readyState != "live":
            raise MediaStreamError
        if self.start is None:
            self.start = time.monotonic()
        self.counter += 1
        due = self.start + self.counter / self.fps
        delay = due - time.monotonic()
        if delay > 0:
            await asyncio.sleep(delay)
        loop = asyncio.get_running_loop()
        img = await loop.run_in_executor(None, frames.render_image, self.robot_id, self.counter,
                                         self.width, self.height)
        frame = av.VideoFrame.from_image(img)
        frame.pts = int(self.counter * VIDEO_CLOCK / self.fps)
        frame.time_base = fractions.Fraction(1, VIDEO_CLOCK)
        return frame


class ToneTrack(MediaStreamTrack):
    """The robot's microphone: a quiet 440 Hz tone with a beep each second."""
    kind = "audio"

    def __init__(self):
        super().__init__()
        self.samples = 0
        self.start = None

    async def recv(self):
        if self.readyState != "live":
            raise MediaStreamError
        if self.start is None:
            self.start = time.monotonic()
        due = self.start + self.samples / AUDIO_RATE
        delay = due - time.monotonic()
        if delay > 0:
            await asyncio.sleep(delay)
        data = bytearray()
        for i in range(AUDIO_SAMPLES):
            n = self.samples + i
            loud = (n % AUDIO_RATE) < AUDIO_RATE // 10
            value = int((6000 if loud else 1200) * math.sin(2 * math.pi * 440 * n / AUDIO_RATE))
            data += value.to_bytes(2, "little", signed=True)
        frame = av.AudioFrame(format="s16", layout="mono", samples=AUDIO_SAMPLES)
        frame.planes[0].update(bytes(data))
        frame.sample_rate = AUDIO_RATE
        frame.pts = self.samples
        frame.time_base = fractions.Fraction(1, AUDIO_RATE)
        self.samples += AUDIO_SAMPLES
        return frame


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


class MediaAnswerer:
    def __init__(self, hub):
        self.hub = hub
        self.cfg = hub.cfg
        self.sessions = {}

    async def open(self, sid, robot, session_id, profile):
        self.sessions[session_id] = Session(sid, robot, session_id, profile)

    def stats(self, robot_id):
        return [{"session_id": s.id, "profile": s.profile, "state": s.state, "audio_frames_received": s.audio_frames}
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
        scale = float(self.cfg.get("video_scale", 0.5))
        width, height = max(16, int(width * scale) // 16 * 16), max(16, int(height * scale) // 16 * 16)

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
            elif state == "failed":
                await self._send(sess, "video:state", {"session_id": sess.id, "state": "failed: ice"})

        # No RTP header extensions: aiortc keeps one extension map per bundled
        # transport, so an offer that gives an id different meanings for audio
        # and video would break its packet parsing.
        offer_sdp = "\r\n".join(line for line in offer_sdp.splitlines()
                                 if not line.startswith("a=extmap")) + "\r\n"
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
        pc.addTrack(PatternTrack(sess.robot.id, width, height, fps))
        if "audio" in kinds:
            pc.addTrack(ToneTrack())
        answer = await pc.createAnswer()
        await pc.setLocalDescription(answer)
        sdp = pc.localDescription.sdp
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
        await self._send(sess, "video:signal", {"session_id": sess.id, "type": "answer", "sdp": sdp})
        for i, line in enumerate(candidates):
            # alternate the two spellings the console must accept
            text = line if i % 2 else line[2:]
            await self._send(sess, "video:signal", {"session_id": sess.id, "type": "candidate", "sdp": text})
        if trickle:
            await self._send(sess, "video:signal", {"session_id": sess.id, "type": "candidate",
                                                    "sdp": "end-of-candidates"})

    async def _add_candidate(self, sess, text):
        transceivers = sess.pc.getTransceivers()
        if not transceivers:
            return
        ice = transceivers[0].receiver.transport.transport
        sess.got_candidate.set()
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
        try:
            while True:
                await track.recv()
                sess.audio_frames += 1
        except (MediaStreamError, asyncio.CancelledError):
            pass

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
