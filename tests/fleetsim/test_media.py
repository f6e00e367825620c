"""WebRTC for "p4" robots: capabilities, session, offer/answer with trickled
candidates, H.264 video and PCMA audio, driven by an aiortc peer as the console."""

import asyncio

import pytest
from aiortc import RTCPeerConnection, RTCRtpSender, RTCSessionDescription
from aiortc.sdp import candidate_from_sdp

from conftest import run
from test_hub import session

import fleetsim_path  # noqa: F401  (puts tools/fleetsim on sys.path)
from fleetsim.media import ToneTrack  # noqa: E402


def prefer(transceiver, kind, mime, **match):
    codecs = [c for c in RTCRtpSender.getCapabilities(kind).codecs
              if c.mimeType.lower() == mime and all(getattr(c, k) == v for k, v in match.items())]
    transceiver.setCodecPreferences(codecs)


def split_candidates(sdp):
    """The offer without its candidates, and the first section's candidate lines."""
    kept, found, section = [], [], -1
    for line in sdp.splitlines():
        if line.startswith("m="):
            section += 1
        if line.startswith("a=candidate:"):
            if section == 0:
                found.append(line[2:])
        elif not line.startswith("a=end-of-candidates"):
            kept.append(line)
    return "\r\n".join(kept) + "\r\n", found


# trickle: the robot sends its candidates apart from the answer, and the console
# sends an offer without candidates and trickles them after it
@pytest.mark.parametrize("trickle", [True, False])
def test_p4_robot_streams_h264_and_pcma(fleet, trickle):
    fleet.control("POST", "/hub", {"trickle_candidates": trickle})

    async def body():
        client = await session(fleet, "BR-0001")
        pc = RTCPeerConnection()
        try:
            await client.first("brontal_status")
            await client.emit("video:discover")
            caps = await client.next("video:capabilities")
            assert caps["brontal_id"] == "BR-0001" and caps["protocol"] == "webrtc-av-v2"
            assert caps["audio"] == {"codec": "pcma", "sample_rate": 8000, "channels": 1, "send": True,
                                     "receive": True, "supported": True, "reason": ""}
            assert [p["id"] for p in caps["profiles"] if p["supported"]] == ["544p25", "720p30", "1080p30"]

            await client.emit("video:open", {"protocol": "webrtc-av-v2", "profile": "720p30"})
            sess = await client.next("video:session")
            assert sess["profile"] == "720p30" and isinstance(sess["ice_servers"], list)
            sid = sess["session_id"]

            tracks = {}
            pc.on("track", lambda track: tracks.setdefault(track.kind, track))
            prefer(pc.addTransceiver("video", direction="recvonly"), "video", "video/h264")
            audio = pc.addTransceiver(ToneTrack(), direction="sendrecv")
            prefer(audio, "audio", "audio/pcma", clockRate=8000)
            await pc.setLocalDescription(await pc.createOffer())
            offer, own = split_candidates(pc.localDescription.sdp)
            if not trickle:
                offer, own = pc.localDescription.sdp, []
            await client.emit("video:signal", {"session_id": sid, "type": "offer", "sdp": offer})
            await asyncio.sleep(0.5)  # the robot has to wait for them
            for line in own + (["end-of-candidates"] if trickle else []):
                await client.emit("video:signal", {"session_id": sid, "type": "candidate", "sdp": line})

            answer = await client.first("video:signal", where=lambda d: d["type"] == "answer")
            assert ("a=candidate" in answer["sdp"]) is not trickle
            assert "H264/90000" in answer["sdp"] and "PCMA/8000" in answer["sdp"]
            await pc.setRemoteDescription(RTCSessionDescription(sdp=answer["sdp"], type="answer"))
            lines = []
            if trickle:
                await client.until(lambda: any(d["sdp"] == "end-of-candidates" for d in client.of("video:signal")))
                lines = [d["sdp"] for d in client.of("video:signal") if d["type"] == "candidate"]
                assert any(line.startswith("a=candidate:") for line in lines)
                assert any(line.startswith("candidate:") for line in lines)
            ice = pc.getTransceivers()[0].receiver.transport.transport
            for line in lines:
                if line == "end-of-candidates":
                    await ice.addRemoteCandidate(None)
                else:
                    cand = candidate_from_sdp(line.split("candidate:", 1)[1])
                    cand.sdpMLineIndex = 0
                    await ice.addRemoteCandidate(cand)

            state = await client.next("video:state", timeout=15)
            assert state == {"session_id": sid, "state": "connected"}
            await client.until(lambda: "video" in tracks and "audio" in tracks)
            frame = await asyncio.wait_for(tracks["video"].recv(), 10)
            assert (frame.width, frame.height) == (640, 352)
            sound = await asyncio.wait_for(tracks["audio"].recv(), 10)
            assert sound.sample_rate in (8000, 48000)

            await client.emit("audio:volume", {"session_id": sid, "percent": 65})
            assert await client.next("audio:volume_state") == {"session_id": sid, "success": True,
                                                                "percent": 65, "reason": ""}
            await client.until(lambda: fleet.control("GET", "/robots/BR-0001")["media"][0]
                               ["audio_frames_received"] > 5)
            media_fps = await client.next("brontal_telemetry")
            assert media_fps["camera"]["stream_fps"] == 30

            # the robot going offline ends the session from the hub's side
            fleet.control("POST", "/robots/BR-0001/state", {"online": False})
            assert await client.next("video:close") == {"session_id": sid}
            assert fleet.control("GET", "/robots/BR-0001")["media"] == []
        finally:
            await pc.close()
            await client.close()

    run(body(), timeout=40)


def test_media_requests_that_cannot_be_served(fleet):
    async def body():
        s3 = await session(fleet, "BR-0002")
        p4 = await session(fleet, "BR-0001")
        try:
            await s3.first("brontal_status")
            await p4.first("brontal_status")
            await s3.emit("video:discover")
            await p4.emit("video:open", {"protocol": "webrtc-av-v1", "profile": "720p30"})
            assert (await p4.next("video:error"))["reason"] == "unsupported protocol"
            await p4.emit("video:open", {"protocol": "webrtc-av-v2", "profile": "4k"})
            assert (await p4.next("video:error"))["reason"] == "profile unavailable"
            await p4.emit("video:signal", {"session_id": "av-unknown", "type": "offer", "sdp": "v=0"})
            assert (await p4.next("video:error"))["reason"] == "unknown session"
            await p4.emit("video:open", {"protocol": "webrtc-av-v2", "profile": "544p25"})
            sid = (await p4.next("video:session"))["session_id"]
            await p4.emit("video:signal", {"session_id": sid, "type": "offer", "sdp": "not an sdp"})
            failed = await p4.next("video:state")
            assert failed["session_id"] == sid and failed["state"].startswith("failed")
            assert not s3.of("video:capabilities")
        finally:
            await s3.close()
            await p4.close()

    run(body())
