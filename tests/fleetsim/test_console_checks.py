"""What the simulator checks about a console: the command contract, whether a robot was left
moving at each disconnect, and the faults that test a console's recovery."""

import asyncio
import socket
import time

import pytest
import socketio

from conftest import run
from hubclient import HubClient


async def session(fleet, robot, transports=("websocket",), auth=True):
    client = await HubClient(fleet.ep["hub"], fleet.token(sub="op-mara-0001"), transports).connect()
    client.robot = robot
    if auth:
        await client.emit("auth_quellor", {"brontal_id": robot})
        await client.first("hardware_profiles")
    return client


def verdicts_of(fleet, robot, sid):
    """The robot's disconnect verdicts for connection `sid`, once one has been recorded. (A
    connection closed by an earlier test may be recorded after the reset: it is left out.)"""
    deadline = time.monotonic() + 8
    while True:
        found = [v for v in fleet.control("GET", "/robots/%s/verdicts" % robot) if v["sid"] == sid]
        if found or time.monotonic() > deadline:
            return found
        time.sleep(0.05)


async def settle(fleet, robot, count):
    """Waits until the robot's log holds `count` profile commands."""
    deadline = time.monotonic() + 8
    while len(fleet.events(robot, "profile_command")) < count:
        assert time.monotonic() < deadline, fleet.events(robot)
        await asyncio.sleep(0.05)


@pytest.mark.parametrize("command, rules", [
    ({"profile_id": "motion.forward", "enabled": True, "value": 60}, []),
    ({"profile_id": "motion.forward", "enabled": False}, []),
    ({"profile_id": "motion.forward", "enabled": True}, ["drive start without value"]),
    ({"profile_id": "motion.left", "enabled": True, "value": 10}, ["drive value outside 20-100"]),
    ({"profile_id": "motion.left", "enabled": True, "value": 101}, ["drive value outside 20-100"]),
    ({"profile_id": "motion.reverse", "value": 50}, ["profile_command without enabled"]),
    ({"profile_id": "beacon"}, ["profile_command without enabled"]),
    ({"profile_id": "servo.position_1"}, []),  # servo positions carry the id alone
    ({"profile_id": "servo.angle", "enabled": True, "value": 120}, []),
])
def test_profile_command_contract(fleet, command, rules):
    async def body():
        client = await session(fleet, "BR-0001")
        try:
            await client.emit("profile_command", command)
            await settle(fleet, "BR-0001", 1)
        finally:
            await client.close()

    run(body())
    found = fleet.control("GET", "/robots/BR-0001/violations")
    assert [v["rule"] for v in found] == rules
    assert all(v["data"] == command and v["event"] == "profile_command" for v in found)


def test_commands_before_auth_quellor_are_violations(fleet):
    async def body():
        client = await session(fleet, "BR-0001", auth=False)
        try:
            await client.emit("profile_command", {"profile_id": "motion.forward", "enabled": False})
            await client.emit("video:discover")
            await client.emit("auth_quellor", {"brontal_id": "BR-0001"})
            await client.emit("profile_command", {"profile_id": "motion.forward", "enabled": False})
            await settle(fleet, "BR-0001", 1)
        finally:
            await client.close()

    run(body())
    everything = fleet.control("GET", "/violations")
    assert [(v["rule"], v["event"]) for v in everything["_unbound"]] == [
        ("command before auth_quellor", "profile_command"), ("command before auth_quellor", "video:discover")]
    assert everything["BR-0001"] == []


@pytest.mark.parametrize("stop_first, moving", [(False, True), (True, False)])
def test_each_console_disconnect_records_whether_the_robot_was_left_moving(fleet, stop_first, moving):
    sids = []

    async def body():
        client = await session(fleet, "BR-0001")
        sids.append(client.sio.get_sid())
        try:
            await client.emit("profile_command", {"profile_id": "motion.forward", "enabled": True, "value": 70})
            if stop_first:
                await client.emit("profile_command", {"profile_id": "motion.forward", "enabled": False})
            await settle(fleet, "BR-0001", 2 if stop_first else 1)
        finally:
            await client.close()

    run(body())
    verdicts = verdicts_of(fleet, "BR-0001", sids[0])
    assert [(v["by"], v["moving"]) for v in verdicts] == [("console", moving)]
    assert verdicts[0]["held_motion"] == (["motion.forward"] if moving else [])
    disconnect = fleet.events("BR-0001", "disconnect")[-1]
    assert disconnect["data"]["moving"] is moving


def test_event_log_carries_monotonic_microseconds(fleet):
    async def body():
        before = time.monotonic_ns() // 1000
        client = await session(fleet, "BR-0001")
        try:
            for n in range(5):
                await client.emit("profile_command", {"profile_id": "beacon", "enabled": n % 2 == 0})
            await settle(fleet, "BR-0001", 5)
        finally:
            await client.close()
        return before

    before = run(body())
    stamps = [e["mono_us"] for e in fleet.events("BR-0001")]
    assert stamps == sorted(stamps) and stamps[0] >= before
    assert time.monotonic_ns() // 1000 >= stamps[-1]


@pytest.mark.parametrize("reset, forward", [(False, 80), (True, 0)])
def test_going_offline_keeps_or_resets_the_outputs(fleet, reset, forward):
    async def body():
        client = await session(fleet, "BR-0001")
        try:
            fleet.control("POST", "/robots/BR-0001/state", {"reset_outputs_on_offline": reset})
            await client.emit("profile_command", {"profile_id": "motion.forward", "enabled": True, "value": 80})
            await client.emit("profile_command", {"profile_id": "headlight_1.50", "enabled": True})
            await settle(fleet, "BR-0001", 2)
            fleet.control("POST", "/robots/BR-0001/state", {"online": False})
            await client.next("brontal_status", where=lambda d: d["status"] == "offline")
        finally:
            await client.close()

    run(body())
    state = fleet.control("GET", "/robots/BR-0001")["state"]
    assert state["drive"]["forward"] == forward and state["moving"] is (forward > 0)
    assert state["headlights"]["1"] == (0 if reset else 50)


@pytest.mark.parametrize("transports", [("websocket",), ("polling",)])
def test_silent_fault_keeps_the_socket_open_and_lets_nothing_through(fleet, transports):
    async def body():
        client = await session(fleet, "BR-0001", transports)
        try:
            await client.next("brontal_telemetry")
            assert fleet.control("POST", "/faults/silent")["silenced"] == 1
            assert fleet.control("GET", "/faults")["silenced"] == 1
            heard = len(client.received)
            await client.emit("profile_command", {"profile_id": "beacon", "enabled": True})
            await asyncio.sleep(1.5)  # telemetry runs at 2 Hz: three messages would have come
            assert len(client.received) == heard and client.disconnects == 0
            assert fleet.events("BR-0001", "profile_command") == []
            other = await session(fleet, "BR-0001")  # a new connection is served
            await other.close()
        finally:
            await client.close()

    run(body())


def test_connect_timeout_fault_holds_connections_unanswered_then_serves_again(fleet):
    port = int(fleet.ep["hub"].rsplit(":", 1)[1])
    sids = []

    async def body():
        client = await session(fleet, "BR-0001")
        sids.append(client.sio.get_sid())
        assert fleet.control("POST", "/faults/connect-timeout", {"seconds": 1.5})["dropped"] >= 1
        await client.until(lambda: client.disconnects == 1)
        assert fleet.control("GET", "/faults")["hub"] == "black-hole"
        with socket.create_connection(("127.0.0.1", port), timeout=2) as raw:
            raw.sendall(b"GET /socket.io/?EIO=4&transport=polling HTTP/1.1\r\nHost: x\r\n\r\n")
            raw.settimeout(0.5)
            with pytest.raises(socket.timeout):
                raw.recv(1)
        refused = HubClient(fleet.ep["hub"], fleet.token())
        with pytest.raises(socketio.exceptions.ConnectionError):
            await refused.connect(wait_timeout=0.3)
        await refused.close()
        await client.close()
        deadline = time.monotonic() + 10
        while fleet.control("GET", "/faults")["hub"] != "serving":
            assert time.monotonic() < deadline
            await asyncio.sleep(0.1)
        again = await session(fleet, "BR-0001")
        await again.close()

    run(body(), timeout=30)
    assert [v["by"] for v in verdicts_of(fleet, "BR-0001", sids[0])] == ["hub"]


def test_event_log_keeps_each_connection_apart(fleet):
    """`sid` picks one connection's entries out of the robot's log, in the order they came: what a
    console sent on a reconnection can be told from what it sent before."""
    sids = []

    async def body():
        for enabled in (True, False):
            client = await session(fleet, "BR-0001")
            sids.append(client.sio.get_sid())
            await client.emit("profile_command", {"profile_id": "beacon", "enabled": enabled})
            await settle(fleet, "BR-0001", len(sids))
            await client.close()
            verdicts_of(fleet, "BR-0001", sids[-1])

    run(body())
    assert sids[0] != sids[1]
    for sid, enabled in zip(sids, (True, False)):
        entries = fleet.control("GET", "/robots/BR-0001/events?sid=" + sid)
        assert [(e["event"], e["sid"]) for e in entries] == [
            ("auth_quellor", sid), ("profile_command", sid), ("disconnect", sid)]
        assert entries[1]["data"]["enabled"] is enabled
        assert [e["seq"] for e in entries] == sorted(e["seq"] for e in entries)
    assert fleet.control("GET", "/robots/BR-0001/events?sid=no-such-connection") == []
    both = fleet.control("GET", "/robots/BR-0001/events?event=profile_command")
    assert [e["sid"] for e in both] == sids
