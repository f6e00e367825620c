"""The simulator's hub, driven by the python-socketio client."""

import asyncio
import io
import json
import time

import pytest
import socketio
from PIL import Image

from conftest import http, run
from hubclient import HubClient


async def session(fleet, robot, sub="op-mara-0001", transports=("websocket",), reconnection=False):
    client = await HubClient(fleet.ep["hub"], fleet.token(sub=sub), transports, reconnection).connect()
    client.robot = robot
    await client.emit("auth_quellor", {"brontal_id": robot})
    return client


@pytest.mark.parametrize("transports", [("websocket",), ("polling",)])
def test_s3_robot_comes_online_with_telemetry_profiles_and_jpeg_frames(fleet, transports):
    async def body():
        client = await session(fleet, "BR-0002", transports=transports)
        try:
            status = await client.first("brontal_status")
            assert status["brontal_id"] == "BR-0002" and status["status"] == "online"
            profiles = await client.first("hardware_profiles")
            assert profiles["board_preset"] == "esp32_s3_cam"
            assert {"motion.forward", "servo.angle", "headlight_1.50"} <= {r["id"] for r in profiles["rules"]}

            # BR-0002 sends "telemetry" in the nested spelling, with a rising seq
            first = await client.next("telemetry")
            second = await client.next("telemetry")
            assert first["robot_id"] == "BR-0002" and second["seq"] > first["seq"]
            assert {"temp", "power", "battery", "system", "wifi"} <= set(second["telemetry"])

            for name, value in (("camera:stream", "1"), ("camera:fps", "30"),
                                ("camera:framesize", "7"), ("camera:quality", "18")):
                await client.emit("quellor_command", {"brontal_id": "BR-0002", "event": name, "payload": value})
            frame = await client.next("deck:video", where=lambda d: isinstance(d, bytes)
                                      and Image.open(io.BytesIO(d)).size == (480, 320), count=2)
            img = Image.open(io.BytesIO(frame))
            assert img.format == "JPEG"
            await client.emit("quellor_command", {"brontal_id": "BR-0002", "event": "camera:fps", "payload": "10"})
            await asyncio.sleep(0.3)
            start = len(client.of("deck:video"))
            await asyncio.sleep(1.5)
            assert 9 <= len(client.of("deck:video")) - start <= 20  # 10 per second

            await client.emit("quellor_command", {"brontal_id": "BR-0002", "event": "camera:stream", "payload": "0"})
            await asyncio.sleep(0.3)
            count = len(client.of("deck:video"))
            await asyncio.sleep(0.4)
            assert len(client.of("deck:video")) == count
        finally:
            await client.close()
        sessions_seen = [e for e in fleet.events("_unbound") if e["event"] == "connect"]
        assert sessions_seen

    run(body())


def test_polling_handshake_sets_the_affinity_cookie_and_sees_it_returned(fleet):
    """Raw Engine.IO long-polling, as a client that keeps cookies speaks it."""
    base = fleet.ep["hub"] + "/socket.io/?EIO=4&transport=polling"
    status, headers, body = http("GET", base)
    assert status == 200 and body.startswith(b"0{")
    sid = json.loads(body[1:])["sid"]
    cookie = headers["Set-Cookie"]
    assert cookie.startswith("io=" + sid + ";") and "Path=/" in cookie
    url = base + "&sid=" + sid
    packet = "40" + json.dumps({"accessToken": fleet.token()})
    req_headers = {"Cookie": "io=" + sid, "Content-Type": "text/plain;charset=UTF-8"}
    status, _, _ = http("POST", url, body=None, headers=req_headers, raw=packet.encode())
    assert status == 200
    status, _, body = http("GET", url, headers={"Cookie": "io=" + sid})
    assert status == 200 and body.startswith(b"40{")
    sessions = fleet.control("GET", "/sessions")
    assert [s["cookie_echoed"] for s in sessions if s["eio_sid"] == sid] == [True]
    http("POST", url, headers=req_headers, raw=b"1")  # engine.io close


@pytest.mark.parametrize("auth, message", [
    (None, "unauthorized"),
    ({"accessToken": "garbage"}, "unauthorized"),
    ({"token": "wrong-field"}, "unauthorized"),
    ("expired", "token expired"),
    ("bad_signature", "unauthorized"),
])
def test_hub_refuses_bad_handshake_tokens(fleet, auth, message):
    if auth == "expired":
        auth = {"accessToken": fleet.token(iat=int(time.time()) - 3600, ttl=10)}
    elif auth == "bad_signature":
        auth = {"accessToken": fleet.token(bad_signature=True)}

    async def body():
        client = HubClient(fleet.ep["hub"], None)
        with pytest.raises(socketio.exceptions.ConnectionError):
            await client.connect(auth=auth, wait_timeout=0.3)
        await client.close()
        assert client.connect_errors == [{"message": message}]

    run(body())
    refused = [e for e in fleet.events("_unbound") if e["event"] == "connect_refused"]
    assert refused


@pytest.mark.parametrize("sub, robot, status", [
    ("op-mara-0001", "BR-0003", "unauthorized"),   # not assigned
    ("op-mara-0001", "BR-0004", "access_expired"),  # assignment expired
    ("op-mara-0001", "BR-7777", "unknown"),
    ("op-tobin-0002", "BR-0003", "maintenance"),
])
def test_auth_quellor_reports_status_for_unusable_robots(fleet, sub, robot, status):
    async def body():
        client = await session(fleet, robot, sub=sub)
        try:
            msg = await client.first("brontal_status")
            assert msg == {"brontal_id": robot, "status": status}
            await asyncio.sleep(0.7)
            assert not client.of("brontal_telemetry") and not client.of("telemetry")
        finally:
            await client.close()

    run(body())


def test_profile_commands_drive_the_robot_and_are_logged_in_order(fleet):
    async def body():
        client = await session(fleet, "BR-0001")
        try:
            await client.first("hardware_profiles")
            cmds = [
                {"profile_id": "motion.forward", "enabled": True, "value": 80},
                {"profile_id": "headlight_1.50", "enabled": True},
                {"profile_id": "servo.angle", "value": 120},
                {"profile_id": "motion.forward", "enabled": False},
                {"profile_id": "motion.brake", "enabled": True},
                {"profile_id": "no.such.profile", "enabled": True},
            ]
            await client.emit(*("profile_command", cmds[0]))
            live = await client.next("brontal_telemetry", where=lambda d: d["drive"]["forward"] == 80)
            assert live["current_a"] > 1.0
            for cmd in cmds[1:]:
                await client.emit("profile_command", cmd)
            result = await client.first("hardware_profile_result")
            assert result == {"brontal_id": "BR-0001", "profile_id": "no.such.profile", "success": False,
                              "error": "UNKNOWN PROFILE"}
            state = fleet.control("GET", "/robots/BR-0001")["state"]
            assert state["drive"]["forward"] == 0 and state["brake"] is True
            assert state["headlights"]["1"] == 50 and state["servo_angle"] == 120
            assert state["held_profiles"] == ["headlight_1.50", "motion.brake"]
        finally:
            await client.close()
        logged = [e["data"] for e in fleet.events("BR-0001", "profile_command")]
        assert logged == cmds
        all_events = [e["event"] for e in fleet.events("BR-0001")]
        assert all_events[0] == "auth_quellor" and all_events[-1] == "disconnect"

    run(body())


def test_control_api_switches_robots_and_pushes_samples(fleet):
    async def body():
        client = await session(fleet, "BR-0001")
        try:
            await client.first("brontal_status")
            fleet.control("POST", "/robots/BR-0001/state", {"online": False})
            off = await client.next("brontal_status")
            assert off == {"brontal_id": "BR-0001", "status": "offline"}
            fleet.control("POST", "/robots/BR-0001/state", {"online": True})
            assert (await client.next("brontal_status"))["status"] == "online"
            sample = {"brontal_id": "BR-0001", "seq": 999, "battery_segments": 12.4, "wifi_rssi": None}
            assert fleet.control("POST", "/robots/BR-0001/telemetry", {"sample": sample})["receivers"] == 1
            assert await client.next("brontal_telemetry", where=lambda d: d.get("seq") == 999) == sample
        finally:
            await client.close()

    run(body())


def test_hub_survives_bad_input(fleet):
    """Wrong types, unknown events and binary junk are logged and ignored."""
    async def body():
        client = await session(fleet, "BR-0002")
        try:
            await client.first("hardware_profiles")
            junk = [None, "text", 42, [1, 2], {"x": {"y": []}}, b"\x00\xff", True]
            for event in ("auth_quellor", "profile_command", "quellor_command", "control_command",
                          "vostrel:menu.get", "vostrel:exec", "vostrel:payment.init", "vostrel:payment.claim",
                          "vostrel:request", "vostrel:request.respond", "video:discover", "video:open",
                          "video:signal", "video:close", "audio:volume", "no:such:event"):
                for payload in junk:
                    await client.emit(event, payload)
            await client.emit("profile_command", {"profile_id": "motion.left", "enabled": "yes"})
            await client.emit("profile_command", {"profile_id": "servo.angle", "value": "90"})
            await client.emit("quellor_command", {"event": "camera:fps", "payload": 30})
            await client.emit("quellor_command", {"event": "camera:framesize", "payload": "99"})
            await client.emit("vostrel:exec", {"target_id": "VST-CAFE-01", "item_id": "table", "value": "7"})
            # still serving: a new telemetry message and a fresh menu arrive
            await client.next("telemetry")
            await client.emit("vostrel:menu.get", {"target_id": "VST-GATE-07"})
            await client.next("vostrel:menu")
            denied = [r for r in client.of("hardware_profile_result") if r["error"] == "INVALID COMMAND"]
            assert len(denied) == 2
            assert fleet.control("GET", "/robots/BR-0002")["state"]["camera"]["framesize"] == "5"
        finally:
            await client.close()
        assert fleet.control("GET", "/health")["ok"]

    run(body())


def test_malformed_payload_fault_reaches_the_client(fleet):
    async def body():
        client = await session(fleet, "BR-0002")
        try:
            await client.first("hardware_profiles")
            sent = fleet.control("POST", "/faults/malformed", {"event": "*", "robot_id": "BR-0002"})["sent"]
            assert sent > 50
            await client.until(lambda: client.of("deck:video") and client.of("vostrel:error"))
            assert None in client.of("brontal_status") and "not an object" in client.of("ble_roster")
        finally:
            await client.close()

    run(body())


def test_answer_faults_delay_and_drop(fleet):
    async def body():
        client = await session(fleet, "BR-0001")
        try:
            await client.first("brontal_status")
            fleet.control("POST", "/faults/answers", {"drop": ["vostrel:menu"]})
            await client.emit("vostrel:menu.get", {"target_id": "VST-CAFE-01"})
            await asyncio.sleep(0.5)
            assert not client.of("vostrel:menu")
            fleet.control("POST", "/faults/answers", {"delay_ms": 600})
            started = time.monotonic()
            await client.emit("vostrel:menu.get", {"target_id": "VST-CAFE-01"})
            await client.next("vostrel:menu")
            assert time.monotonic() - started >= 0.55
        finally:
            fleet.control("DELETE", "/faults/answers")
            await client.close()

    run(body())


def test_dropped_connections_reconnect_and_a_stopped_hub_refuses(fleet):
    async def body():
        client = await session(fleet, "BR-0001", reconnection=True)
        try:
            await client.first("brontal_status")
            assert fleet.control("POST", "/faults/drop", {})["dropped"] >= 1
            await client.until(lambda: client.disconnects == 1 and client.connects == 2, timeout=10)
            await client.until(lambda: len(client.of("brontal_status")) == 2)

            fleet.control("POST", "/faults/hub-stop", {"seconds": 1.5})
            await client.until(lambda: client.disconnects == 2)
            other = HubClient(fleet.ep["hub"], fleet.token())
            with pytest.raises(socketio.exceptions.ConnectionError):
                await other.connect(wait_timeout=0.3)
            await other.close()
            await client.until(lambda: client.connects == 3, timeout=12)
        finally:
            await client.close()
        kinds = [e["event"] for e in fleet.events("BR-0001") if e["kind"] == "conn"]
        assert kinds.count("disconnect") >= 2

    run(body(), timeout=40)


def test_raw_protocol_garbage_does_not_take_the_hub_down(fleet):
    """Broken Engine.IO / Socket.IO frames on a WebSocket; the hub keeps serving."""
    import aiohttp

    async def body():
        url = fleet.ep["hub"] + "/socket.io/?EIO=4&transport=websocket"
        async with aiohttp.ClientSession() as http_session:
            async with http_session.ws_connect(url) as ws:
                opened = await ws.receive_str()
                assert opened.startswith("0{")
                await ws.send_str("40" + json.dumps({"accessToken": fleet.token()}))
                assert (await ws.receive_str()).startswith("40{")
                for frame in ("42not json", '42"text"', "42[]", "42[5,1]", "42{}", "4", "",
                              "9garbage", "451-[\"auth_quellor\",{\"_placeholder\":true,\"num\":0}]",
                              "42[\"auth_quellor\",{\"_placeholder\":true,\"num\":7}]", "3", "6"):
                    await ws.send_str(frame)
                await ws.send_bytes(b"\x00\x01\x02")
                await ws.send_str('42["auth_quellor",{"brontal_id":"BR-0001"}]')
                try:
                    while True:
                        msg = await asyncio.wait_for(ws.receive(), 3)
                        if msg.type != aiohttp.WSMsgType.TEXT or "brontal_status" in msg.data:
                            break
                except asyncio.TimeoutError:
                    pass
        # the same over long-polling
        base = fleet.ep["hub"] + "/socket.io/?EIO=4&transport=polling"
        sid = json.loads(http("GET", base)[2][1:])["sid"]
        for junk in (b"\xff\xfe", b"", b"40not json\x1e42[", b"4" * 70000):
            status, _, _ = http("POST", base + "&sid=" + sid, raw=junk)
            assert status in (200, 400)
        # whatever became of those connections, a well-behaved client is served
        client = await session(fleet, "BR-0001")
        try:
            assert (await client.first("brontal_status"))["status"] == "online"
        finally:
            await client.close()

    run(body())
