"""The robots' media settings (control API /media): stamped frames, echo, a failing profile, a
"closed" state, early candidates, another volume percent, ICE that fails and frozen video,
driven by an aiortc peer as the console."""

import asyncio
import time

import pytest
from aiortc import RTCPeerConnection, RTCSessionDescription
from aiortc.sdp import candidate_from_sdp

from conftest import http, run
from test_hub import session
from test_media import prefer

import fleetsim_path  # noqa: F401  (puts tools/fleetsim on sys.path)
from fleetsim import stamp  # noqa: E402
from fleetsim.media import ToneTrack  # noqa: E402


class Console:
    """A hub client with an aiortc peer that offers like the console (candidates in the offer)."""

    def __init__(self, fleet, robot="BR-0001"):
        self.fleet, self.robot = fleet, robot
        self.pc = RTCPeerConnection()
        self.tracks = {}
        self.client = None
        self.sid = None
        self.sent_audio = ToneTrack()

    async def open(self, profile="720p30"):
        self.client = await session(self.fleet, self.robot)
        await self.client.first("brontal_status")
        await self.client.emit("video:open", {"protocol": "webrtc-av-v2", "profile": profile})
        self.sid = (await self.client.next("video:session"))["session_id"]
        self.pc.on("track", lambda track: self.tracks.setdefault(track.kind, track))
        prefer(self.pc.addTransceiver("video", direction="recvonly"), "video", "video/h264")
        prefer(self.pc.addTransceiver(self.sent_audio, direction="sendrecv"), "audio", "audio/pcma", clockRate=8000)
        await self.pc.setLocalDescription(await self.pc.createOffer())
        await self.client.emit("video:signal", {"session_id": self.sid, "type": "offer",
                                                "sdp": self.pc.localDescription.sdp})

    def signals(self):
        return [d for d in self.client.of("video:signal") if d["session_id"] == self.sid]

    async def connect(self):
        answer = await self.client.first("video:signal", where=lambda d: d["type"] == "answer", timeout=15)
        await self.pc.setRemoteDescription(RTCSessionDescription(sdp=answer["sdp"], type="answer"))
        await self.client.until(lambda: any(d["sdp"] == "end-of-candidates" for d in self.signals()))
        ice = self.pc.getTransceivers()[0].receiver.transport.transport
        for d in self.signals():
            if d["type"] != "candidate":
                continue
            if d["sdp"] == "end-of-candidates":
                await ice.addRemoteCandidate(None)
            else:
                cand = candidate_from_sdp(d["sdp"].split("candidate:", 1)[1])
                cand.sdpMLineIndex = 0
                await ice.addRemoteCandidate(cand)

    async def close(self):
        await self.pc.close()
        if self.client:
            await self.client.close()


def with_console(fleet, body, timeout=40, **settings):
    if settings:
        fleet.control("POST", "/media", settings)

    async def main():
        console = Console(fleet)
        try:
            await body(console)
        finally:
            await console.close()

    run(main(), timeout=timeout)


def test_settings_are_checked_and_reset(fleet):
    assert fleet.control("GET", "/media")["settings"]["stamp"] is False
    fleet.control("POST", "/media", {"stamp": True, "fail_profile": "1080p30", "fps": 15})
    for bad in ({"stamp": 1}, {"fps": 0}, {"volume_percent_offset": 1.5}, {"nonsense": True}):
        status, _, _ = http("POST", fleet.url("control", "/media"), body=bad)
        assert status == 400, bad
    fleet.control("POST", "/reset")
    assert fleet.control("GET", "/media")["settings"]["fail_profile"] is None


def test_stamp_survives_h264(fleet):
    fleet.control("POST", "/hub", {"video_scale": 1.0})

    async def body(console):
        await console.open("544p25")
        await console.connect()
        await console.client.until(lambda: "video" in console.tracks, timeout=15)
        counters = []
        for _ in range(5):
            frame = await asyncio.wait_for(console.tracks["video"].recv(), 10)
            now = int(time.monotonic() * 1000)
            plane = frame.planes[0]
            found = stamp.read_luma(bytes(plane), plane.line_size, frame.width)
            assert found is not None, "stamp not readable"
            ms, counter = found
            assert 0 <= now - ms < 5000
            counters.append(counter)
        assert counters == sorted(counters) and len(set(counters)) == len(counters)

    with_console(fleet, body, stamp=True)


def test_echo_sends_back_the_consoles_audio(fleet):
    async def body(console):
        await console.open()
        await console.connect()
        await console.client.until(lambda: "audio" in console.tracks, timeout=15)
        loud = 0
        deadline = time.monotonic() + 10
        while loud < 5 and time.monotonic() < deadline:
            frame = await asyncio.wait_for(console.tracks["audio"].recv(), 10)
            data = bytes(frame.planes[0])
            peak = max(abs(int.from_bytes(data[i:i + 2], "little", signed=True)) for i in range(0, len(data), 2))
            loud += peak > 3000  # the console's tone beeps at 6000
        assert loud >= 5
        assert fleet.control("GET", "/media")["sessions"]["BR-0001"][0]["echo"] is True

    with_console(fleet, body, echo=True)


def test_failing_profile_and_closed_state(fleet):
    async def failing(console):
        await console.open("1080p30")
        state = await console.client.next("video:state", timeout=15)
        assert state == {"session_id": console.sid, "state": "failed: 1080p30 unavailable"}
        assert fleet.control("GET", "/media")["sessions"]["BR-0001"] == []

    with_console(fleet, failing, fail_profile="1080p30")

    async def closing(console):
        await console.open()
        await console.connect()
        assert (await console.client.next("video:state", timeout=15))["state"] == "connected"
        assert (await console.client.next("video:state", timeout=15)) == {"session_id": console.sid,
                                                                           "state": "closed"}

    with_console(fleet, closing, close_after_ms=300)


def test_early_candidates_come_before_the_answer(fleet):
    async def body(console):
        await console.open()
        await console.client.until(lambda: any(d["type"] == "answer" for d in console.signals()), timeout=15)
        kinds = [d["type"] for d in console.signals()]
        assert kinds.index("candidate") < kinds.index("answer")
        await console.connect()
        assert (await console.client.next("video:state", timeout=15))["state"] == "connected"

    with_console(fleet, body, early_candidates=True)


def test_volume_answer_with_another_percent(fleet):
    async def body(console):
        await console.open()
        await console.client.emit("audio:volume", {"session_id": console.sid, "percent": 60})
        assert (await console.client.next("audio:volume_state"))["percent"] == 50
        assert fleet.control("GET", "/robots/BR-0001")["state"]["speaker_volume"] == 50

    with_console(fleet, body, volume_percent_offset=-10)


def test_ice_failure(fleet):
    async def body(console):
        await console.open()
        answer = await console.client.first("video:signal", where=lambda d: d["type"] == "answer", timeout=15)
        await console.client.until(lambda: any(d["sdp"] == "end-of-candidates" for d in console.signals()))
        lines = [d["sdp"] for d in console.signals() if d["type"] == "candidate" and d["sdp"] != "end-of-candidates"]
        assert lines and all(" 203.0.113.7 " in line for line in lines)
        await console.pc.setRemoteDescription(RTCSessionDescription(sdp=answer["sdp"], type="answer"))
        state = await console.client.next("video:state", timeout=30)
        assert state == {"session_id": console.sid, "state": "failed: ice"}

    with_console(fleet, body, timeout=60, ice_fail=True)


def test_frozen_video_stops_frames(fleet):
    async def body(console):
        await console.open()
        await console.connect()
        await console.client.until(lambda: "video" in console.tracks, timeout=15)
        await asyncio.wait_for(console.tracks["video"].recv(), 10)
        fleet.control("POST", "/media", {"freeze_video": True})
        await asyncio.sleep(0.3)
        with pytest.raises(asyncio.TimeoutError):
            for _ in range(100):  # what was under way drains, then nothing comes
                await asyncio.wait_for(console.tracks["video"].recv(), 1.0)
        fleet.control("POST", "/media", {"freeze_video": False})
        await asyncio.wait_for(console.tracks["video"].recv(), 10)
        assert fleet.control("GET", "/media")["sessions"]["BR-0001"][0]["keyframe_requests"] == 0

    with_console(fleet, body)
