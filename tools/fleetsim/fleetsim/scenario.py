"""Scenario: operators, robots, assignments, nearby devices and the release.

A scenario is a JSON object. Every member is optional; what is missing comes
from the built-in default below. Strings may contain ${signin}, ${account},
${city}, ${release}, ${hub} and ${control}; they are replaced by the origin of
that listener (for example "http://127.0.0.1:47800") when served.
"""

import copy
import datetime as _dt
import json
import re

BOARD_P4 = re.compile(r"p4|brontal_v05", re.IGNORECASE)


def board_kind(preset):
    """Board kind named by a board preset: "p4" or "s3"."""
    return "p4" if BOARD_P4.search(preset or "") else "s3"


def _motion(pid, label, target, pin):
    return {"id": pid, "label": label, "mode": "axis", "pin": pin, "target": target}


# Hardware profiles a robot publishes unless the scenario gives its own list.
DEFAULT_PROFILES = [
    _motion("motion.forward", "FORWARD", "drive.forward", 12),
    _motion("motion.reverse", "REVERSE", "drive.reverse", 13),
    _motion("motion.left", "TURN LEFT", "drive.left", 14),
    _motion("motion.right", "TURN RIGHT", "drive.right", 15),
    {"id": "motion.brake", "label": "BRAKE", "mode": "digital", "pin": 16, "target": "brake"},
    {"id": "servo.position_1", "label": "MAST UP", "mode": "servo", "servo_mode": "pulse",
     "duration_ms": 400, "angle": 30, "pin": 18, "target": "servo"},
    {"id": "servo.position_2", "label": "MAST DOWN", "mode": "servo", "servo_mode": "pulse",
     "duration_ms": 400, "angle": 150, "pin": 18, "target": "servo"},
    {"id": "servo.angle", "label": "MAST ANGLE", "mode": "servo", "servo_mode": "hold",
     "pin": 18, "target": "servo"},
] + [
    {"id": "headlight_%d.%d" % (n, level), "label": "HEADLIGHT %d %d%%" % (n, level),
     "mode": "pwm", "pin": 20 + n, "level": level, "target": "headlight.%d" % n}
    for n in (1, 2) for level in (25, 50, 75, 100)
] + [
    {"id": "auxlight_1", "label": "LED STRIP 1", "mode": "digital", "pin": 25, "target": "aux.1"},
    {"id": "auxlight_2", "label": "LED STRIP 2", "mode": "rgb", "pin": 26, "target": "aux.2"},
    {"id": "horn", "label": "HORN", "mode": "digital", "pin": 27, "duration_ms": 300},
    {"id": "beacon", "label": "ROOF BEACON", "mode": "digital", "pin": 28},
]


def _cafe_menu():
    return {
        "protocolVersion": 1,
        "menuVersion": "2026.12.1",
        "device": {"id": "VST-CAFE-01", "name": "KAFFEEBAR NORD"},
        "items": [
            {"id": "order", "label": "ORDER ESPRESSO", "rowLabel": "EXECUTION",
             "interaction": {"kind": "action"},
             "result": ["[OK] ORDER PLACED", "PICKUP // COUNTER 2"]},
            {"id": "status", "label": "MACHINE STATUS", "rowLabel": "INFO",
             "interaction": {"kind": "info"},
             "result": ["BOILER // 93 C", "QUEUE // 3 ORDERS"]},
            {"id": "hours", "label": "OPENING HOURS", "rowLabel": "INFO",
             "details": "MON-FRI // 07:00-19:00\nSAT // 08:00-14:00"},
            {"id": "pay_espresso", "label": "PAY 2 ESPRESSO", "rowLabel": "PAYMENT",
             "interaction": {"kind": "payment"}, "amountCents": 690},
            {"id": "hail", "label": "CHAT WITH BARISTA", "rowLabel": "REQUEST",
             "interaction": {"kind": "request", "requestKind": "chat"}},
            {"id": "settings", "label": "SETTINGS", "children": [
                {"id": "music", "label": "BACKGROUND MUSIC", "rowLabel": "TOGGLE",
                 "interaction": {"kind": "toggle", "currentValue": True}},
                {"id": "table", "label": "TABLE NUMBER",
                 "interaction": {"kind": "input", "input": {
                     "mode": "number", "minValue": 1, "maxValue": 40, "step": 1,
                     "prompt": ["ENTER TABLE NUMBER", "RANGE // 1-40"]}}},
                {"id": "cup_name", "label": "NAME ON CUP",
                 "interaction": {"kind": "input", "input": {
                     "mode": "text", "minLength": 2, "maxLength": 12,
                     "allowedPattern": "^[A-Za-z ]+$", "prompt": ["NAME FOR THE CUP"]}}},
                {"id": "sugar", "label": "SUGAR LEVEL",
                 "interaction": {"kind": "input", "input": {
                     "mode": "number", "minValue": 0, "maxValue": 3, "step": 0.5,
                     "prompt": ["SUGAR // 0-3"]}}},
            ]},
        ],
    }


def _gate_menu():
    return {
        "protocolVersion": 1,
        "menuVersion": "7",
        "device": {"id": "VST-GATE-07", "name": "GATE 7 TERMINAL"},
        "items": [
            {"id": "open", "label": "OPEN GATE", "rowLabel": "EXECUTION",
             "interaction": {"kind": "action"}, "fail": True,
             "result": ["[ERR] ACCESS DENIED", "PAY PARKING FIRST"]},
            {"id": "lights", "label": "YARD LIGHTS", "rowLabel": "TOGGLE",
             "interaction": {"kind": "toggle"}},
            {"id": "parking", "label": "PARKING 1H", "rowLabel": "PAYMENT",
             "interaction": {"kind": "payment"}, "amountCents": 250, "auto_settle": True},
            {"id": "hail", "label": "CALL ATTENDANT", "rowLabel": "REQUEST",
             "interaction": {"kind": "request"}},
        ],
    }


def _deep_menu():
    item = {"id": "leaf", "label": "LEAF", "interaction": {"kind": "action"}}
    for depth in range(9, 0, -1):
        item = {"id": "level_%d" % depth, "label": "LEVEL %d" % depth, "children": [item]}
    return {"protocolVersion": 1, "menuVersion": "1",
            "device": {"id": "VST-BCN-03", "name": "OLD BEACON"}, "items": [item]}


DEFAULT_SCENARIO = {
    "name": "default",
    "operators": [
        {"sub": "op-mara-0001", "name": "Mara Quellon", "username": "mquellon",
         "email": "mara.quellon@ostelmar.test", "avatar_url": "${signin}/avatars/op-mara-0001.png",
         "profile_shape": "data", "key_style": "snake",
         "devices_shape": "devices", "device_style": "snake", "include_foreign": True},
        {"sub": "op-tobin-0002", "name": "Tobin Arkwright", "username": "TArkwright",
         "email": "tobin@ostelmar.test", "avatar_url": "${signin}/avatars/op-tobin-0002.png",
         "profile_shape": "data.result.user", "key_style": "alt",
         "devices_shape": "data.assets", "device_style": "camel", "include_foreign": True},
        {"sub": "op-ilse-0003", "name": "Ilse Varga", "username": "ivarga",
         "email": "ilse@ostelmar.test", "avatar_url": "${signin}/avatars/op-ilse-0003.png",
         "profile_shape": "user", "key_style": "camel",
         "devices_shape": "array", "device_style": "alt", "include_foreign": False,
         "account_profile_status": 401},
    ],
    "robots": [
        {"id": "BR-0001", "name": "Kestrel", "unit_class": "field brontal",
         "board_preset": "brontal_v05_p4", "online": True,
         "access_detail": "city operator verified",
         "telemetry": {"event": "brontal_telemetry", "style": "flat", "rate_hz": 2},
         "asset_source": "account", "asset_shape": "data.asset"},
        {"id": "BR-0002", "name": "Marlin", "unit_class": "harbour scout",
         "board_preset": "esp32_s3_cam", "online": True,
         "telemetry": {"event": "telemetry", "style": "nested", "rate_hz": 2},
         "asset_source": "city", "asset_shape": "asset"},
        {"id": "BR-0003", "name": "Osprey", "unit_class": "survey drone",
         "board_preset": "s3_mini", "online": False, "maintenance": True,
         "telemetry": {"event": "brontal_telemetry", "style": "camel", "rate_hz": 1},
         "asset_source": "both", "asset_shape": "top"},
        {"id": "BR-0004", "name": "Heron", "unit_class": "courier",
         "board_preset": "p4_devkit", "online": True,
         "telemetry": {"event": "telemetry", "style": "segments", "rate_hz": 2},
         "asset_source": "none"},
        # The city map's robot, stationed at the atelier; the console's parts catalogue holds its
        # verified workshop configuration.
        {"id": "BRT-1851", "name": "Atelier Unit", "unit_class": "park brontal",
         "board_preset": "esp32_s3_cam", "online": True,
         "access_detail": "atelier // park district",
         "telemetry": {"event": "brontal_telemetry", "style": "flat", "rate_hz": 2},
         "asset_source": "account", "asset_shape": "data.asset"},
    ],
    "assignments": [
        {"operator": "op-mara-0001", "robot": "BR-0001"},
        {"operator": "op-mara-0001", "robot": "BR-0002", "expires_in_s": 7 * 86400,
         "access_detail": "rental // harbour district"},
        {"operator": "op-mara-0001", "robot": "BR-0004", "expires_in_s": -7200,
         "access_detail": "rental // expired"},
        {"operator": "op-mara-0001", "robot": "BRT-1851"},
        {"operator": "op-tobin-0002", "robot": "BR-0002"},
        {"operator": "op-tobin-0002", "robot": "BR-0003"},
        {"operator": "op-ilse-0003", "robot": "BR-0001"},
        {"operator": "op-ilse-0003", "robot": "BR-0003", "expires_in_s": 3600},
    ],
    "devices": [
        {"id": "VST-CAFE-01", "name": "KAFFEEBAR NORD", "rssi": -52, "chat_policy": "accept",
         "menu": _cafe_menu()},
        {"id": "VST-GATE-07", "name": "GATE 7 TERMINAL", "rssi": -71, "chat_policy": "decline",
         "menu": _gate_menu()},
        {"id": "VST-BCN-03", "rssi": -88, "chat_policy": "ignore", "menu": _deep_menu()},
    ],
    "release": {
        "version": "0.1.11",
        "available": True,
        "notes": "Fleet simulator release.\n- Faster deck start\n- Fixed telemetry gaps",
        "platforms": ["windows-x86_64", "windows-x86_64-nsis", "linux-x86_64"],
        "signature": "prehashed",
        "package_size": 65536,
        "content_length": True,
        "top_level": False,
        "interrupt_after": None,
        "interruptions": 1,
        "hang_feed": False,
    },
    "hub": {
        "enforce_assignment": True,
        "ping_interval": 25,
        "ping_timeout": 20,
        "ble_scan_delay_ms": 1200,
        "chat_answer_delay_ms": 1500,
        "profile_results": "errors",
        "ice_servers": [],
        "frame_encoding": "binary",
    },
}

PROFILE_SHAPES = ("plain", "data", "user", "result", "profile", "data.result.user",
                  "data.data.data.user")
KEY_STYLES = ("snake", "alt", "camel")
DEVICES_SHAPES = ("array", "devices", "assets", "brontales", "data.devices", "data.assets",
                  "data.brontales", "invalid")
DEVICE_STYLES = ("snake", "camel", "alt")
TELEMETRY_STYLES = ("flat", "nested", "camel", "segments")
ASSET_SOURCES = ("account", "city", "both", "none", "bad-manifest")
ASSET_SHAPES = ("data.asset", "asset", "top")


class ScenarioError(ValueError):
    pass


def _require(cond, message):
    if not cond:
        raise ScenarioError(message)


def _merge(base, override):
    out = copy.deepcopy(base)
    for key, value in override.items():
        if isinstance(value, dict) and isinstance(out.get(key), dict):
            out[key] = _merge(out[key], value)
        else:
            out[key] = copy.deepcopy(value)
    return out


def iso_utc(ts):
    return _dt.datetime.fromtimestamp(ts, _dt.timezone.utc).isoformat(timespec="seconds").replace(
        "+00:00", "Z")


def load(path=None, now=None):
    """Reads, completes and checks a scenario; raises ScenarioError on bad input."""
    data = {}
    if path:
        try:
            with open(path, "r", encoding="utf-8") as fh:
                data = json.load(fh)
        except (OSError, ValueError) as exc:
            raise ScenarioError("cannot read scenario %s: %s" % (path, exc)) from None
        _require(isinstance(data, dict), "scenario must be a JSON object")
    return complete(data, now)


def complete(data, now=None):
    import time
    now = time.time() if now is None else now
    sc = _merge(DEFAULT_SCENARIO, {k: v for k, v in data.items()
                                   if k not in ("operators", "robots", "assignments", "devices")})
    for key in ("operators", "robots", "assignments", "devices"):
        if key in data:
            _require(isinstance(data[key], list), "%s must be a list" % key)
            sc[key] = copy.deepcopy(data[key])

    subs = set()
    for op in sc["operators"]:
        _require(isinstance(op, dict) and isinstance(op.get("sub"), str) and op["sub"].strip(),
                 "every operator needs a text sub")
        _require(op["sub"] not in subs, "duplicate operator %s" % op["sub"])
        subs.add(op["sub"])
        op.setdefault("name", op["sub"])
        op.setdefault("username", op["sub"])
        op.setdefault("profile_shape", "plain")
        op.setdefault("key_style", "snake")
        op.setdefault("devices_shape", "devices")
        op.setdefault("device_style", "snake")
        op.setdefault("include_foreign", False)
        _require(op["profile_shape"] in PROFILE_SHAPES, "unknown profile_shape %r" % op["profile_shape"])
        _require(op["key_style"] in KEY_STYLES, "unknown key_style %r" % op["key_style"])
        _require(op["devices_shape"] in DEVICES_SHAPES, "unknown devices_shape %r" % op["devices_shape"])
        _require(op["device_style"] in DEVICE_STYLES, "unknown device_style %r" % op["device_style"])

    ids = set()
    for robot in sc["robots"]:
        _require(isinstance(robot, dict) and isinstance(robot.get("id"), str) and robot["id"],
                 "every robot needs a text id")
        _require(robot["id"] not in ids, "duplicate robot %s" % robot["id"])
        ids.add(robot["id"])
        robot.setdefault("name", robot["id"])
        robot.setdefault("unit_class", "field brontal")
        robot.setdefault("board_preset", "esp32_s3")
        robot.setdefault("online", True)
        robot.setdefault("maintenance", False)
        robot.setdefault("image_url", "${account}/images/%s.png" % robot["id"])
        robot.setdefault("asset_source", "account")
        robot.setdefault("asset_shape", "data.asset")
        robot.setdefault("profiles", copy.deepcopy(DEFAULT_PROFILES))
        robot.setdefault("reset_outputs_on_offline", False)
        _require(isinstance(robot["reset_outputs_on_offline"], bool),
                 "reset_outputs_on_offline of %s must be a boolean" % robot["id"])
        tel = robot.setdefault("telemetry", {})
        _require(isinstance(tel, dict), "telemetry of %s must be an object" % robot["id"])
        tel.setdefault("event", "brontal_telemetry")
        tel.setdefault("style", "flat")
        tel.setdefault("rate_hz", 2)
        _require(tel["style"] in TELEMETRY_STYLES, "unknown telemetry style %r" % tel["style"])
        _require(isinstance(tel["rate_hz"], (int, float)) and 0 <= tel["rate_hz"] <= 50,
                 "telemetry rate_hz must be 0..50")
        _require(robot["asset_source"] in ASSET_SOURCES, "unknown asset_source %r" % robot["asset_source"])
        _require(robot["asset_shape"] in ASSET_SHAPES, "unknown asset_shape %r" % robot["asset_shape"])
        _require(isinstance(robot["profiles"], list), "profiles of %s must be a list" % robot["id"])

    for asg in sc["assignments"]:
        _require(isinstance(asg, dict) and asg.get("operator") in subs and asg.get("robot") in ids,
                 "assignment %r names an unknown operator or robot" % (asg,))
        if "expires_in_s" in asg and "expires_at" not in asg:
            asg["expires_at"] = iso_utc(now + float(asg["expires_in_s"]))

    dev_ids = set()
    for dev in sc["devices"]:
        _require(isinstance(dev, dict) and isinstance(dev.get("id"), str) and dev["id"],
                 "every device needs a text id")
        _require(dev["id"] not in dev_ids, "duplicate device %s" % dev["id"])
        dev_ids.add(dev["id"])
        dev.setdefault("chat_policy", "accept")
        dev.setdefault("menu", None)

    rel = sc["release"]
    _require(isinstance(rel.get("version"), str), "release version must be text")
    _require(rel.get("signature") in ("prehashed", "legacy"), "release signature must be prehashed or legacy")
    _require(isinstance(rel.get("platforms"), list) and rel["platforms"], "release platforms must be a list")
    rel.setdefault("pub_date", iso_utc(now))
    return sc


def parse_iso(text):
    try:
        return _dt.datetime.fromisoformat(str(text).replace("Z", "+00:00")).timestamp()
    except ValueError:
        return None
