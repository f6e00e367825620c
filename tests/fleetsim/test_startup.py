"""Start-up, ready file, scenario errors and shutdown of the simulator process."""

import json
import os
import signal
import socket
import subprocess

import pytest

from conftest import RUN, read_log, run, start_fleet, stop_fleet
from hubclient import HubClient


def test_scenario_file_ready_file_and_sigint(tmp_path):
    scenario = tmp_path / "one-robot.json"
    scenario.write_text(json.dumps({
        "name": "tiny",
        "operators": [{"sub": "op-solo", "name": "Solo", "username": "solo"}],
        "robots": [{"id": "R1", "board_preset": "p4"}],
        "assignments": [{"operator": "op-solo", "robot": "R1"}],
        "devices": [],
    }))
    fleet = start_fleet(str(tmp_path), scenario=str(scenario), any_ports=True)
    try:
        assert fleet.ep["scenario"] == "tiny"
        assert len(set(fleet.ep["ports"].values())) == 6
        robots = fleet.control("GET", "/robots")
        assert [(r["id"], r["board"]) for r in robots] == [("R1", "p4")]
        token = fleet.token(sub="op-solo")
        status, _, body = fleet.get("account", "/v1/me/devices", token=token)
        assert status == 200 and json.loads(body)["devices"][0]["brontal_id"] == "R1"
    finally:
        fleet.proc.send_signal(signal.SIGINT)
        assert fleet.proc.wait(timeout=10) == 0
    ready = [p for p in os.listdir(tmp_path) if p.startswith("ready-")]
    assert ready == []  # removed on a clean exit
    assert "Traceback" not in read_log(fleet.log_path)


@pytest.mark.parametrize("content, message", [
    ("{not json", "cannot read scenario"),
    ("[]", "must be a JSON object"),
    ('{"robots": [{"id": "R1", "telemetry": {"style": "morse"}}]}', "unknown telemetry style"),
    ('{"assignments": [{"operator": "nobody", "robot": "BR-0001"}]}', "unknown operator or robot"),
])
def test_bad_scenario_is_refused_with_a_message(tmp_path, content, message):
    path = tmp_path / "bad.json"
    path.write_text(content)
    proc = subprocess.run([RUN, "--port", "0", "--scenario", str(path)], capture_output=True, timeout=20)
    assert proc.returncode == 2
    assert message in proc.stderr.decode()


def test_unwritable_ready_file_is_reported(tmp_path):
    ready = tmp_path / "missing-folder" / "ready.json"
    proc = subprocess.run([RUN, "--port", "0", "--ready-file", str(ready)], capture_output=True, timeout=20)
    assert proc.returncode == 2
    assert "cannot write the ready file" in proc.stderr.decode()


def test_busy_port_is_reported(tmp_path):
    blocker = socket.socket()
    blocker.bind(("127.0.0.1", 0))
    blocker.listen()
    port = blocker.getsockname()[1]
    try:
        # the blocked port is BASE+4 (the hub)
        proc = subprocess.run([RUN, "--port", str(port - 4)], capture_output=True, timeout=20)
    finally:
        blocker.close()
    assert proc.returncode == 2
    assert "cannot listen" in proc.stderr.decode()


def test_edge_case_scenario(tmp_path):
    scenario = os.path.join(os.path.dirname(RUN), "scenarios", "edge-cases.json")
    fleet = start_fleet(str(tmp_path), scenario=scenario)
    try:
        deep = fleet.token(sub="op-deep-0001")
        status, _, body = fleet.get("account", "/v1/auth/profile", token=deep)
        assert status == 200 and "user" in json.loads(body)["data"]["data"]["data"]
        assert fleet.get("signin", "/api/user/profile", token=deep)[0] == 500
        assert "devices" in json.loads(fleet.get("account", "/v1/me/devices", token=deep)[2])
        assert fleet.get("account", "/v1/me/devices", token=fleet.token(sub="op-refused-0003"))[0] == 403
        assert fleet.get("account", "/v1/auth/profile", token=fleet.token(sub="op-suspended-0004"))[0] == 403
        rows = json.loads(fleet.get("account", "/v1/me/devices", token=fleet.token(sub="op-brontales-0002"))[2])
        assert {r["asset_id"] for r in rows["data"]["brontales"] if "asset_id" in r} >= {"EC-0001", "EC-0002", "42"}
        status, _, body = fleet.get("city", "/api/assets/EC-0001")
        assert status == 200 and json.loads(body)["data"]["asset"]["hardware_manifest"]["pin_automations"] == "not-a-list"
        assert json.loads(fleet.get("city", "/api/assets/42")[2])["hardware_manifest"]["board_preset"] == "s3"
        assert fleet.get("release", "/latest-standby.json")[0] == 204

        async def hailed():
            client = await HubClient(fleet.ep["hub"], fleet.token(sub="op-refused-0003")).connect()
            try:
                await client.emit("auth_quellor", {"brontal_id": "42"})
                msg = await client.next("vostrel:request.incoming")
                assert msg["sender_device_id"] == "VST-EMPTY" and msg["kind"] == "chat"
            finally:
                await client.close()

        run(hailed())
    finally:
        stop_fleet(fleet)
