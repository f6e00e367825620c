#!/usr/bin/python3
"""Reference receiver for bench/av: a plain GStreamer webrtcbin from Python GObject bindings,
with the console's offer shape (receive-only H.264, send-and-receive PCMA, max-bundle) and no
display: stamp -> decoded frame. Prints one JSON object (same keys as the console where they
mean the same)."""

import argparse
import asyncio
import json
import os
import resource
import statistics
import sys
import threading
import time

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstWebRTC", "1.0")
gi.require_version("GstSdp", "1.0")
from gi.repository import GLib, Gst, GstSdp, GstWebRTC  # noqa: E402

import socketio  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools", "fleetsim"))
from fleetsim import stamp  # noqa: E402


def cpu_seconds():
    u = resource.getrusage(resource.RUSAGE_SELF)
    return u.ru_utime + u.ru_stime


def pss_mb(pid="self"):
    try:
        with open("/proc/%s/smaps_rollup" % pid) as fh:
            for line in fh:
                if line.startswith("Pss:"):
                    return int(line.split()[1]) / 1024.0
    except OSError:
        pass
    return -1


class Receiver:
    def __init__(self, args, loop):
        self.args, self.loop = args, loop
        self.sio = socketio.AsyncClient(reconnection=False)
        self.session_id = None
        self.offer_at = None
        self.first_frame_at = None
        self.frames = []          # (decoded monotonic s, stamp ms or None)
        self.click_at = None
        self.audio_rtts = []
        self.lock = threading.Lock()
        self.pipe = self.webrtc = self.tone = None
        self.frames_out = open(args.frames, "w") if args.frames else None

    # -- signalling -----------------------------------------------------------------------
    def send(self, event, data):
        asyncio.run_coroutine_threadsafe(self.sio.emit(event, data), self.loop)

    async def run(self):
        done = asyncio.Event()
        self.done = done

        @self.sio.on("connect")
        async def on_connect():
            await self.sio.emit("auth_quellor", {"brontal_id": self.args.robot})

        @self.sio.on("brontal_status")
        async def on_status(data):
            if data.get("status") == "online" and self.session_id is None:
                await self.sio.emit("video:open", {"protocol": "webrtc-av-v2", "profile": self.args.profile})

        @self.sio.on("video:session")
        async def on_session(data):
            if self.session_id is None and data.get("profile") == self.args.profile:
                self.session_id = data["session_id"]
                self.build()

        @self.sio.on("video:signal")
        async def on_signal(data):
            if data.get("session_id") != self.session_id:
                return
            if data["type"] == "answer":
                res, sdp = GstSdp.SDPMessage.new_from_text(data["sdp"])
                answer = GstWebRTC.WebRTCSessionDescription.new(GstWebRTC.WebRTCSDPType.ANSWER, sdp)
                GLib.idle_add(lambda: self.webrtc.emit("set-remote-description", answer, Gst.Promise.new()) and False)
            elif data["sdp"] != "end-of-candidates":
                line = data["sdp"][2:] if data["sdp"].startswith("a=") else data["sdp"]
                GLib.idle_add(lambda: self.webrtc.emit("add-ice-candidate", 0, line) and False)

        await self.sio.connect(self.args.hub, auth={"accessToken": self.args.token}, transports=["websocket"])
        try:
            await asyncio.wait_for(done.wait(), 90)
        finally:
            if self.session_id:
                await self.sio.emit("video:close", {"session_id": self.session_id})
            await asyncio.sleep(0.2)
            await self.sio.disconnect()
            if self.pipe:
                self.pipe.set_state(Gst.State.NULL)

    # -- media --------------------------------------------------------------------------
    def build(self):
        self.pipe = Gst.Pipeline.new("reference")
        webrtc = Gst.ElementFactory.make("webrtcbin", "webrtc")
        webrtc.set_property("bundle-policy", GstWebRTC.WebRTCBundlePolicy.MAX_BUNDLE)
        self.webrtc = webrtc
        self.pipe.add(webrtc)
        caps = Gst.Caps.from_string("application/x-rtp,media=video,encoding-name=H264,payload=96,clock-rate=90000,"
                                    "packetization-mode=(string)1,profile-level-id=(string)42e01f")
        webrtc.emit("add-transceiver", GstWebRTC.WebRTCRTPTransceiverDirection.RECVONLY, caps)
        desc = ("audiotestsrc name=tone is-live=true wave=silence samplesperbuffer=160 volume=0.5 ! "
                "audio/x-raw,rate=8000,channels=1 ! alawenc ! rtppcmapay pt=8 ! capsfilter "
                "caps=application/x-rtp,media=audio,encoding-name=PCMA,payload=8,clock-rate=8000")
        audio = Gst.parse_bin_from_description(desc, True)
        self.pipe.add(audio)
        self.tone = audio.get_by_name("tone")
        sink = webrtc.request_pad_simple("sink_%u")
        audio.get_static_pad("src").link(sink)
        transceiver = sink.get_property("transceiver")
        transceiver.set_property("codec-preferences", Gst.Caps.from_string(
            "application/x-rtp,media=audio,encoding-name=PCMA,payload=8,clock-rate=8000"))
        transceiver.set_property("direction", GstWebRTC.WebRTCRTPTransceiverDirection.SENDRECV)
        webrtc.connect("on-negotiation-needed", self.on_negotiation_needed)
        webrtc.connect("on-ice-candidate", lambda _w, _m, c: self.send(
            "video:signal", {"session_id": self.session_id, "type": "candidate", "sdp": c}))
        webrtc.connect("notify::ice-gathering-state", self.on_gathering)
        webrtc.connect("pad-added", self.on_pad)
        self.pipe.set_state(Gst.State.PLAYING)

    def on_negotiation_needed(self, webrtc):
        GLib.idle_add(self.offer, webrtc)

    def offer(self, webrtc):
        promise = Gst.Promise.new()
        webrtc.emit("create-offer", None, promise)
        promise.wait()
        # Each object is held in a name of its own: a temporary in the chain takes the SDP with it.
        reply = promise.get_reply()
        offer = reply.get_value("offer")
        sdp = offer.sdp
        text = sdp.as_text()
        self.offer_at = time.monotonic()
        self.send("video:signal", {"session_id": self.session_id, "type": "offer", "sdp": text})
        webrtc.emit("set-local-description", offer, Gst.Promise.new())
        return False

    def on_gathering(self, webrtc, _pspec):
        if webrtc.get_property("ice-gathering-state") == GstWebRTC.WebRTCICEGatheringState.COMPLETE:
            self.send("video:signal", {"session_id": self.session_id, "type": "candidate", "sdp": "end-of-candidates"})

    def on_pad(self, webrtc, pad):
        if pad.direction != Gst.PadDirection.SRC:
            return
        s = pad.get_current_caps().get_structure(0)
        if s.get_string("media") == "video":
            desc = "rtph264depay ! h264parse ! avdec_h264 ! appsink name=out sync=false emit-signals=true"
            handler = self.on_video
        else:
            desc = ("rtppcmadepay ! alawdec ! audioconvert ! audio/x-raw,format=S16LE ! "
                    "appsink name=out sync=false emit-signals=true")
            handler = self.on_audio
        branch = Gst.parse_bin_from_description(desc, True)
        self.pipe.add(branch)
        branch.get_by_name("out").connect("new-sample", handler)
        branch.sync_state_with_parent()
        pad.link(branch.get_static_pad("sink"))

    def on_video(self, sink):
        sample = sink.emit("pull-sample")
        now = time.monotonic()
        buf = sample.get_buffer()
        s = sample.get_caps().get_structure(0)
        width = s.get_value("width")
        ok, info = buf.map(Gst.MapFlags.READ)
        found = None
        if ok:
            size = stamp.block_size(width)
            row = (size // 2) * width  # I420: the luma plane comes first, its stride the width (1280)
            found = stamp.decode([info.data[row + i * size + size // 2] for i in range(stamp.BLOCKS)])
            buf.unmap(info)
        with self.lock:
            if self.first_frame_at is None:
                self.first_frame_at = now
            self.frames.append((now, found[0] if found else None))
            if self.frames_out:
                self.frames_out.write("%.2f %d\n" % (now * 1000, found[0] if found else -1))
                self.frames_out.flush()
        return Gst.FlowReturn.OK

    def on_audio(self, sink):
        sample = sink.emit("pull-sample")
        now = time.monotonic()
        buf = sample.get_buffer()
        ok, info = buf.map(Gst.MapFlags.READ)
        if ok:
            data = info.data
            loud = any(abs(int.from_bytes(data[i:i + 2], "little", signed=True)) > 4000
                       for i in range(0, len(data) - 1, 2))
            buf.unmap(info)
            with self.lock:
                if loud and self.click_at is not None:
                    self.audio_rtts.append((now - self.click_at) * 1000)
                    self.click_at = None
        return Gst.FlowReturn.OK

    def click(self):
        with self.lock:
            self.click_at = time.monotonic()
        self.tone.set_property("wave", 0)  # sine
        GLib.timeout_add(50, lambda: self.tone.set_property("wave", 4) or False)


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--hub", required=True)
    parser.add_argument("--token", required=True)
    parser.add_argument("--robot", default="BR-0001")
    parser.add_argument("--profile", default="720p30")
    parser.add_argument("--seconds", type=float, default=10)
    parser.add_argument("--clicks", type=int, default=5)
    parser.add_argument("--frames", help="write each decoded frame here: CLOCK_MONOTONIC ms and stamp ms (-1: none)")
    args = parser.parse_args()
    Gst.init(None)
    glib = GLib.MainLoop()
    threading.Thread(target=glib.run, daemon=True).start()
    loop = asyncio.get_running_loop()
    r = Receiver(args, loop)
    out = {}

    async def measure():
        while r.first_frame_at is None:
            await asyncio.sleep(0.02)
        await asyncio.sleep(2)
        start, cpu0 = time.monotonic(), cpu_seconds()
        clicks = args.clicks
        next_click = start + 1
        while time.monotonic() - start < args.seconds:
            if clicks and time.monotonic() >= next_click:
                GLib.idle_add(lambda: r.click() or False)
                clicks -= 1
                next_click += 1.5
            await asyncio.sleep(0.02)
        end, cpu1 = time.monotonic(), cpu_seconds()
        with r.lock:
            window = [f for f in r.frames if start <= f[0] <= end]
            lat = [(t * 1000 - ms) for t, ms in window if ms is not None]
            out.update({
                "first_frame_ms": (r.first_frame_at - r.offer_at) * 1000,
                "fps": len(window) / (end - start),
                "stamp_to_decoded_p50_ms": statistics.median(lat) if lat else -1,
                "stamped_frames": len(lat),
                "cpu_pct": 100 * (cpu1 - cpu0) / (end - start),
                "pss_mb": pss_mb(),
                "audio_rtt_p50_ms": statistics.median(r.audio_rtts) if r.audio_rtts else -1,
                "audio_rtt_count": len(r.audio_rtts),
            })
        r.done.set()

    task = asyncio.create_task(measure())
    try:
        await r.run()
    finally:
        task.cancel()
        glib.quit()
    print(json.dumps(out), flush=True)


if __name__ == "__main__":
    asyncio.run(main())
