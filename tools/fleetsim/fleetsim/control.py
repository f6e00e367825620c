"""Control API (loopback HTTP + JSON) for tests and demos."""

import asyncio
import fnmatch
import json
import logging
import math
import os
import time

from aiohttp import web

from .comms import MENU_PRESETS, PAYMENT_FAULTS, preset_menu
from .mediacontrol import add_media_routes
from .scenario import TELEMETRY_STYLES
from .webcommon import error, json_response, make_app, read_json

log = logging.getLogger("fleetsim.control")

HUB_EVENTS = (
    "brontal_status", "brontal_telemetry", "telemetry", "hardware_profiles", "hardware_profile_result",
    "deck:video", "ble_roster", "ble_action_result", "vostrel:menu", "vostrel:menu.updated",
    "vostrel:result", "vostrel:payment.ready", "vostrel:payment.claimed", "vostrel:request.incoming",
    "vostrel:request.sent", "vostrel:request.resolved", "vostrel:request.ack", "vostrel:error",
    "video:capabilities", "video:session", "video:signal", "video:state", "video:close", "video:error",
    "audio:volume_state",
)


def malformed_payloads(event, robot_id):
    """Broken payloads for one event: wrong top-level types, then plausible
    objects whose members have the wrong types or absurd values."""
    base = ["not an object", 12345, (None,), [], {}, [1, "two", None], True]
    rid = robot_id
    specific = {
        "brontal_status": [{"brontal_id": rid, "status": 7}, {"brontal_id": rid, "status": None},
                           {"brontal_id": [rid], "status": "online"}],
        "brontal_telemetry": [{"brontal_id": rid, "seq": "x", "temperature_c": "hot", "voltage_v": -5,
                               "battery_percent": 1e308, "wifi_rssi_dbm": "NaN"},
                              {"brontal_id": rid, "seq": 1.5, "telemetry": {"telemetry": {"data": []}},
                               "battery": {"segments": -4}, "network": "up"},
                              {"brontal_id": rid, "seq": 2 ** 70, "current_a": -1e9}],
        "hardware_profiles": [{"brontal_id": rid, "board_preset": 5, "rules": "none"},
                              {"brontal_id": rid, "board_preset": "", "rules": [1, None, {"id": 7}, {"label": "x"}]},
                              {"brontal_id": rid, "rules": [{"id": "x" * 5000}]}],
        "hardware_profile_result": [{"profile_id": None, "success": "yes"}, {"profile_id": 3, "error": []},
                                    {"profile_id": "motion.forward", "success": False, "error": ""}],
        "deck:video": [b"not a jpeg at all", b"\xff\xd8\xff\xe0truncated", {"data": "abc"},
                       {"data": [300, -1, "x"]}, {"data": None}],
        "ble_roster": [[{"name": "no id"}, {"id": 5}, {"id": None, "rssi": "strong"}, "text"],
                       {"devices": []}, [{"id": "X" * 300, "rssi": 1e9}]],
        "ble_action_result": [{"success": "maybe", "message": 5}],
        "vostrel:menu": [{"target_id": "VST-CAFE-01", "menu": "menu"},
                         {"target_id": "VST-CAFE-01", "menu": {"protocolVersion": 2, "items": []}},
                         {"target_id": "VST-CAFE-01", "menu": {"protocolVersion": 1, "menuVersion": "1",
                                                               "device": {"id": "OTHER", "name": "X"},
                                                               "items": [{"id": "", "label": 4}]}}],
        "vostrel:result": [{"target_id": 1, "item_id": None, "success": "yes", "lines": "text"},
                           {"target_id": "VST-CAFE-01", "item_id": "order", "lines": [1, None, {}]}],
        "vostrel:payment.ready": [{"target_id": "VST-CAFE-01", "item_id": "pay_espresso",
                                   "payment_intent": {"id": 5, "amountCents": "ten"}},
                                  {"target_id": "VST-CAFE-01", "item_id": "pay_espresso", "payment_intent": None}],
        "vostrel:payment.claimed": [{"payment_intent_id": 5, "success": "true", "state": 1}],
        "vostrel:request.incoming": [{"request_id": 5, "sender_device_id": None, "kind": "chat"},
                                     {"request_id": "rq_x", "sender_device_id": "VST-CAFE-01", "kind": "video"}],
        "vostrel:request.sent": [{"target_device_id": None, "request_id": []}],
        "vostrel:request.resolved": [{"request_id": None, "accepted": "yes"}],
        "vostrel:request.ack": [{"request_id": 1, "status": None}],
        "vostrel:error": [{"target_id": [], "code": {}}],
        "video:capabilities": [{"brontal_id": rid, "protocol": "webrtc-av-v2", "profiles": "all",
                                "audio": {"codec": "pcma", "sample_rate": "8000"}}],
        "video:session": [{"brontal_id": rid, "protocol": "webrtc-av-v2", "profile": "720p30",
                           "session_id": 5, "ice_servers": "none"}],
        "video:signal": [{"session_id": None, "type": "answer", "sdp": 5},
                         {"session_id": "x", "type": "candidate", "sdp": "garbage"}],
        "video:state": [{"session_id": 1, "state": None}],
        "video:close": [{"session_id": []}],
        "video:error": [{"reason": {}}],
        "audio:volume_state": [{"session_id": None, "success": "yes", "percent": 300}],
    }
    specific["telemetry"] = specific["brontal_telemetry"]
    return base + specific.get(event, [])


def control_app(sim, runner):
    app = make_app(sim, "control", cors=False)
    hub = sim.hub

    def robot_or_404(request):
        robot = sim.robots.get(request.match_info["id"])
        if robot is None:
            raise web.HTTPNotFound(text='{"error": "no such robot"}', content_type="application/json")
        return robot

    async def health(request):
        return json_response({"ok": True})

    async def endpoints(request):
        return json_response(sim.endpoints())

    async def scenario(request):
        return json_response(sim.expand(sim.scenario))

    async def robots(request):
        return json_response([r.summary() for r in sim.robots.values()])

    async def robot(request):
        r = robot_or_404(request)
        return json_response(dict(r.summary(), media=hub.media.stats(r.id) if hub.media else None))

    async def robot_state(request):
        r = robot_or_404(request)
        body = await read_json(request)
        if not isinstance(body, dict):
            return error(400, "body must be an object")
        changed = False
        for key in ("online", "maintenance"):
            if key in body:
                if not isinstance(body[key], bool):
                    return error(400, "%s must be a boolean" % key)
                changed |= getattr(r, key) != body[key]
                setattr(r, key, body[key])
        if "telemetry_rate_hz" in body:
            rate = body["telemetry_rate_hz"]
            if not isinstance(rate, (int, float)) or isinstance(rate, bool) or not 0 <= rate <= 50:
                return error(400, "telemetry_rate_hz must be 0..50")
            r.telemetry_rate = float(rate)
        if "telemetry_style" in body:
            if body["telemetry_style"] not in TELEMETRY_STYLES:
                return error(400, "telemetry_style must be one of %s" % ", ".join(TELEMETRY_STYLES))
            r.telemetry_style = body["telemetry_style"]
        if "reset_outputs_on_offline" in body:
            if not isinstance(body["reset_outputs_on_offline"], bool):
                return error(400, "reset_outputs_on_offline must be a boolean")
            r.reset_outputs_on_offline = body["reset_outputs_on_offline"]
        if "telemetry_event" in body:
            if body["telemetry_event"] not in ("brontal_telemetry", "telemetry"):
                return error(400, "telemetry_event must be brontal_telemetry or telemetry")
            r.telemetry_event = body["telemetry_event"]
        if "board_preset" in body:
            if not isinstance(body["board_preset"], str):
                return error(400, "board_preset must be text")
            r.board_preset = body["board_preset"]
        if "profiles" in body:
            if not isinstance(body["profiles"], list):
                return error(400, "profiles must be a list")
            r.profiles = [p for p in body["profiles"] if isinstance(p, dict)]
        if changed and (not r.online or r.maintenance) and r.reset_outputs_on_offline:
            r.reset_outputs()
        if changed or body.get("announce"):
            await hub.broadcast_status(r)
        return json_response(r.summary())

    async def push_telemetry(request):
        r = robot_or_404(request)
        body = await read_json(request)
        if not isinstance(body, dict):
            return error(400, "body must be an object")
        sample = body.get("sample", body)
        event = body.get("event")
        if event not in (None, "brontal_telemetry", "telemetry", "brontal_status"):
            return error(400, "event must be brontal_telemetry, telemetry or brontal_status")
        receivers = await hub.push_telemetry(r, sample, event)
        return json_response({"sent": True, "receivers": receivers})

    async def push_profiles(request):
        r = robot_or_404(request)
        receivers = hub.subscribers(r.id)
        for sid in receivers:
            await hub.send("hardware_profiles", hub.profiles_message(r), sid, r.id, answer=False)
        return json_response({"receivers": len(receivers)})

    async def events(request):
        rid = request.match_info["id"]
        if rid not in sim.robots and rid != "_unbound":
            return error(404, "no such robot")
        if request.method == "DELETE":
            sim.events.clear(rid)
            return json_response({"cleared": True})
        try:
            since = int(request.query.get("since", 0))
        except ValueError:
            return error(400, "since must be a whole number")
        return json_response(sim.events.get(rid, event=request.query.get("event"),
                                             kind=request.query.get("kind"), since=since,
                                             sid=request.query.get("sid")))

    async def all_events(request):
        if request.method == "DELETE":
            sim.events.clear()
            return json_response({"cleared": True})
        return json_response(sim.events.all())

    async def violations(request):
        return json_response(robot_or_404(request).violations)

    async def verdicts(request):
        return json_response(robot_or_404(request).verdicts)

    async def all_violations(request):
        return json_response(sim.violations())

    async def faults(request):
        return json_response({"hub": runner.hub_state, "silenced": hub.silenced_count(),
                              "held": len(runner.held)})

    async def fault_silent(request):
        return json_response({"silenced": hub.silence_all()})

    async def fault_connect_timeout(request):
        body = await read_json(request)
        seconds = body.get("seconds", 5) if isinstance(body, dict) else 5
        if not isinstance(seconds, (int, float)) or isinstance(seconds, bool) or not 0 < seconds <= 600:
            return error(400, "seconds must be 0..600")
        dropped = await runner.black_hole_for(seconds)
        return json_response({"dropped": dropped, "seconds": seconds})

    async def chat_request(request):
        r = robot_or_404(request)
        body = await read_json(request)
        if not isinstance(body, dict):
            return error(400, "body must be an object")
        sender = body.get("sender_device_id") or next(iter(sim.devices), "VST-UNKNOWN")
        if not isinstance(sender, str):
            return error(400, "sender_device_id must be text")
        kind = body.get("kind", "chat")
        request_id, receivers = await hub.comms.incoming_request(r.id, sender, kind)
        return json_response({"request_id": request_id, "receivers": receivers})

    async def chat_requests(request):
        return json_response({"incoming": list(hub.comms.incoming.values()),
                              "outgoing": list(hub.comms.outgoing.values())})

    async def payments(request):
        return json_response(list(hub.comms.payments.values()))

    async def settle(request):
        if not hub.comms.settle(request.match_info["id"]):
            return error(404, "no such payment intent")
        return json_response({"settled": True})

    async def menu_updated(request):
        if request.match_info["id"] not in sim.devices:
            return error(404, "no such device")
        return json_response({"receivers": await hub.comms.menu_updated(request.match_info["id"])})

    async def device_menu(request):
        """Replaces a device's menu until the next reset: {"menu": any JSON} or {"preset": name};
        "notify" (default true) also sends vostrel:menu.updated to every robot connection."""
        dev_id = request.match_info["id"]
        dev = hub.comms.devices.get(dev_id)
        if dev is None:
            return error(404, "no such device")
        body = await read_json(request)
        if not isinstance(body, dict) or ("menu" in body) == ("preset" in body):
            return error(400, "body must hold one of menu and preset")
        if "preset" in body:
            if body["preset"] not in MENU_PRESETS:
                return error(400, "preset must be one of " + ", ".join(MENU_PRESETS))
            menu = preset_menu(body["preset"], dev_id, dev.cfg.get("name") or dev_id)
        else:
            menu = body["menu"]
        dev.replace(menu)
        receivers = await hub.comms.menu_updated(dev_id) if body.get("notify", True) is True else 0
        return json_response({"replaced": True, "receivers": receivers})

    async def inject(request):
        """Sends any event with any payload: {"event", "data", "robot_id" (else every
        connection), "delay_ms"}."""
        body = await read_json(request)
        if not isinstance(body, dict) or not isinstance(body.get("event"), str) or not body["event"]:
            return error(400, "event must be a name")
        rid = body.get("robot_id")
        if rid is not None and rid not in sim.robots:
            return error(400, "no such robot")
        delay = body.get("delay_ms", 0)
        if not isinstance(delay, (int, float)) or isinstance(delay, bool) or not 0 <= delay <= 60000:
            return error(400, "delay_ms must be 0..60000")

        async def later():
            await asyncio.sleep(delay / 1000.0)
            await hub.send(body["event"], body.get("data"), hub.room(rid) if rid else None, rid, answer=False)

        if delay:
            hub.spawn(later())
        else:
            await later()
        return json_response({"sent": True})

    async def tokens(request):
        body = await read_json(request)
        if not isinstance(body, dict):
            return error(400, "body must be an object")
        sub = body.get("sub", sim.scenario["operators"][0]["sub"])
        if not isinstance(sub, str):
            return error(400, "sub must be text")
        op = sim.operators.get(sub)
        base = dict(op) if op else {"sub": sub, "name": body.get("name"), "username": body.get("username")}
        if op:
            base["avatar_url_resolved"] = sim.expand(op.get("avatar_url"))
        ttl = body.get("ttl", 3600)
        iat = body.get("iat")
        for name, v in (("ttl", ttl), ("iat", iat), ("exp", body.get("exp"))):
            if v is not None and (not isinstance(v, (int, float)) or isinstance(v, bool) or not math.isfinite(v)):
                return error(400, "%s must be a number or null" % name)
        extra = body.get("claims") if isinstance(body.get("claims"), dict) else {}
        if "exp" in body:
            extra["exp"] = body["exp"]
        if body.get("bad_signature"):
            claims = {"sub": sub, "iat": int(iat if iat is not None else time.time())}
            if ttl is not None:
                claims["exp"] = claims["iat"] + int(ttl)
            claims.update(extra)
            token = sim.tokens.mint(claims, bad_signature=True)
        else:
            token = sim.tokens.for_operator(base, ttl=None if ttl is None else int(ttl),
                                            iat=None if iat is None else int(iat), extra=extra)
        return json_response({"token": token})

    async def requests_log(request):
        if request.method == "DELETE":
            sim.requests.clear()
            return json_response({"cleared": True})
        host, path = request.query.get("host"), request.query.get("path")
        return json_response([e for e in sim.requests
                              if (not host or e["host"] == host) and (not path or fnmatch.fnmatchcase(e["path"], path))])

    async def sessions(request):
        return json_response(hub.session_list())

    async def fault_drop(request):
        body = await read_json(request)
        mode = body.get("mode", "abort") if isinstance(body, dict) else "abort"
        if mode not in ("abort", "disconnect"):
            return error(400, "mode must be abort or disconnect")
        return json_response({"dropped": await hub.drop_all(mode)})

    async def fault_hub_stop(request):
        body = await read_json(request)
        seconds = body.get("seconds", 5) if isinstance(body, dict) else 5
        if not isinstance(seconds, (int, float)) or isinstance(seconds, bool) or not 0 < seconds <= 600:
            return error(400, "seconds must be 0..600")
        dropped = await runner.stop_hub_for(seconds)
        return json_response({"dropped": dropped, "seconds": seconds})

    async def fault_answers(request):
        if request.method == "DELETE":
            sim.faults.answer_delay_ms = 0
            sim.faults.answer_drop = set()
            sim.faults.answer_robot = None
            return json_response({"cleared": True})
        body = await read_json(request)
        if not isinstance(body, dict):
            return error(400, "body must be an object")
        delay = body.get("delay_ms", 0)
        drop = body.get("drop", [])
        if not isinstance(delay, (int, float)) or isinstance(delay, bool) or not 0 <= delay <= 120000:
            return error(400, "delay_ms must be 0..120000")
        if drop == "*":
            drop = ["*"]
        if not isinstance(drop, list) or not all(isinstance(x, str) for x in drop):
            return error(400, "drop must be a list of event names or \"*\"")
        rid = body.get("robot_id")
        if rid is not None and rid not in sim.robots:
            return error(400, "no such robot")
        sim.faults.answer_delay_ms = delay
        sim.faults.answer_drop = set(drop)
        sim.faults.answer_robot = rid
        return json_response({"delay_ms": delay, "drop": sorted(drop), "robot_id": rid})

    async def fault_malformed(request):
        body = await read_json(request)
        if not isinstance(body, dict):
            return error(400, "body must be an object")
        event = body.get("event", "*")
        rid = body.get("robot_id")
        if rid is not None and rid not in sim.robots:
            return error(400, "no such robot")
        names = HUB_EVENTS if event == "*" else [event]
        if not all(isinstance(n, str) and n for n in names):
            return error(400, "event must be an event name or \"*\"")
        to = hub.room(rid) if rid else None
        sent = 0
        for name in names:
            for payload in malformed_payloads(name, rid or "BR-XXXX"):
                await hub.send(name, payload, to, rid, answer=False)
                sent += 1
        return json_response({"sent": sent})

    async def fault_hostile(request):
        """A hub that tries to freeze the console: {"payload": "profiles", "count"} sends a
        hardware_profiles list of that many entries; {"payload": "frame_array", "bytes"} sends one
        deck:video frame of that many bytes as a byte-value array. To the robot's connections,
        straight after the answer; the answer tells the payload's size in characters."""
        body = await read_json(request)
        if not isinstance(body, dict):
            return error(400, "body must be an object")
        rid = body.get("robot_id")
        if rid not in sim.robots:
            return error(400, "no such robot")
        kind = body.get("payload")
        if kind == "profiles":
            count = body.get("count", 100000)
            if not isinstance(count, int) or isinstance(count, bool) or not 0 <= count <= 2000000:
                return error(400, "count must be 0..2000000")
            robot = sim.robots[rid]
            entry = '{"id":"hostile.%07d","label":"HOSTILE PROFILE %07d","mode":"toggle","target":"aux.1"}'
            rules = ",".join(entry % (i, i) for i in range(count))
            text = '{"brontal_id":%s,"board_preset":%s,"rules":[%s]}' % (
                json.dumps(rid), json.dumps(robot.board_preset), rules)
            event = "hardware_profiles"
        elif kind == "frame_array":
            size = body.get("bytes", 22000000)
            if not isinstance(size, int) or isinstance(size, bool) or not 1 <= size <= 64000000:
                return error(400, "bytes must be 1..64000000")
            # A JPEG start, then every byte value in turn: built by repetition, not by encoding a
            # list of millions of numbers, so that the hub stays responsive while it is made.
            cycle = ",".join(str(b) for b in range(256))
            whole, rest = divmod(max(0, size - 2), 256)
            values = ["255,216"] + [cycle] * whole + ([",".join(str(b) for b in range(rest))] if rest else [])
            text = '{"brontal_id":%s,"data":[%s]}' % (json.dumps(rid), ",".join(values))
            event = "deck:video"
        else:
            return error(400, "payload must be profiles or frame_array")
        hub.spawn(hub.send_prepared(rid, event, text))
        return json_response({"event": event, "chars": len(text), "receivers": len(hub.subscribers(rid))})

    async def fault_http(request):
        if request.method == "DELETE":
            sim.faults.http = []
            return json_response({"cleared": True})
        body = await read_json(request)
        if not isinstance(body, dict):
            return error(400, "body must be an object")
        rule = {"host": body.get("host", "*"), "path": body.get("path", "*"),
                "status": body.get("status"), "delay_ms": body.get("delay_ms", 0),
                "body": body.get("body"), "body_bytes": body.get("body_bytes"), "times": body.get("times"),
                "reset": bool(body.get("reset"))}
        if rule["host"] not in ("*", "signin", "account", "city", "release"):
            return error(400, "host must be signin, account, city, release or *")
        if not isinstance(rule["path"], str):
            return error(400, "path must be text")
        if rule["status"] is not None and (not isinstance(rule["status"], int) or not 100 <= rule["status"] <= 599):
            return error(400, "status must be an HTTP status")
        if not isinstance(rule["delay_ms"], (int, float)) or not 0 <= rule["delay_ms"] <= 120000:
            return error(400, "delay_ms must be 0..120000")
        if rule["times"] is not None and not isinstance(rule["times"], int):
            return error(400, "times must be a whole number")
        if rule["body_bytes"] is not None and (not isinstance(rule["body_bytes"], int)
                                               or not 0 <= rule["body_bytes"] <= 64 * 1024 * 1024):
            return error(400, "body_bytes must be 0..67108864")
        sim.faults.http.append(rule)
        return json_response({"rules": sim.faults.http})

    async def release_get(request):
        return json_response(dict(sim.release.state(), feed=sim.release.feed()))

    async def release_set(request):
        body = await read_json(request)
        if not isinstance(body, dict):
            return error(400, "body must be an object")
        if "version" in body and not isinstance(body["version"], str):
            return error(400, "version must be text")
        if "signature" in body and body["signature"] not in ("prehashed", "legacy"):
            return error(400, "signature must be prehashed or legacy")
        if "platforms" in body and (not isinstance(body["platforms"], list) or not body["platforms"]
                                    or not all(isinstance(p, str) and p for p in body["platforms"])):
            return error(400, "platforms must be a list of texts")
        if "package_size" in body and (not isinstance(body["package_size"], int) or isinstance(body["package_size"], bool)
                                       or not 64 <= body["package_size"] <= 1024 ** 3):
            return error(400, "package_size must be 64..1073741824")
        if "interrupt_after" in body and body["interrupt_after"] is not None and (
                not isinstance(body["interrupt_after"], int) or isinstance(body["interrupt_after"], bool)
                or body["interrupt_after"] < 0):
            return error(400, "interrupt_after must be a byte count or null")
        if "interruptions" in body and (not isinstance(body["interruptions"], int)
                                        or isinstance(body["interruptions"], bool) or not 0 <= body["interruptions"] <= 100):
            return error(400, "interruptions must be 0..100")
        if "hang_feed" in body and not isinstance(body["hang_feed"], bool):
            return error(400, "hang_feed must be a boolean")
        if "feed_file" in body and body["feed_file"] is not None and (
                not isinstance(body["feed_file"], str) or not os.path.isfile(body["feed_file"])):
            return error(400, "feed_file must name a feed entry file or be null")
        loop = asyncio.get_running_loop()
        try:
            await loop.run_in_executor(None, sim.release.configure, body)
        except Exception as exc:
            return error(500, "release update failed: %s" % exc)
        if not sim.release.cfg.get("hang_feed"):
            sim.release.wake()
        return json_response(dict(sim.release.state(), feed=sim.release.feed()))

    hub_settings = {
        "enforce_assignment": bool, "profile_results": ("errors", "all", "none"),
        "ble_scan_delay_ms": (0, 60000), "chat_answer_delay_ms": (0, 60000),
        "frame_encoding": ("binary", "array"), "trickle_candidates": bool, "video_scale": (0.1, 1.0),
        "ice_servers": list, "payment_fault": PAYMENT_FAULTS,
    }

    def special_hub_setting(key, value):
        """Settings whose values are not one type or range: None when the key is not one of them,
        else whether the value is good."""
        if key == "ble_rssi_fixed":
            return value is None or (isinstance(value, (int, float)) and not isinstance(value, bool)
                                     and math.isfinite(value) and -127 <= value <= 20)
        if key == "event_delays_ms":
            return isinstance(value, dict) and all(
                isinstance(k, str) and isinstance(v, (int, float)) and not isinstance(v, bool) and 0 <= v <= 60000
                for k, v in value.items())
        return None

    async def hub_get(request):
        return json_response(sim.scenario["hub"])

    async def hub_set(request):
        body = await read_json(request)
        if not isinstance(body, dict):
            return error(400, "body must be an object")
        for key, value in body.items():
            special = special_hub_setting(key, value)
            if special is not None:
                if not special:
                    return error(400, "bad value for %s" % key)
                continue
            rule = hub_settings.get(key)
            if rule is None:
                return error(400, "%s cannot be changed at run time" % key)
            if rule in (bool, list):
                ok = isinstance(value, rule)
            elif isinstance(rule[0], str):
                ok = value in rule
            else:
                ok = isinstance(value, (int, float)) and not isinstance(value, bool) and rule[0] <= value <= rule[1]
            if not ok:
                return error(400, "bad value for %s" % key)
        sim.scenario["hub"].update(body)
        return json_response(sim.scenario["hub"])

    async def reset(request):
        await hub.end_silence()
        sim.reset()
        hub.comms.reset()
        if hub.media:
            hub.media.reset_settings()
        return json_response({"reset": True})

    r = app.router
    r.add_get("/health", health)
    r.add_get("/endpoints", endpoints)
    r.add_get("/scenario", scenario)
    r.add_get("/robots", robots)
    r.add_get("/robots/{id}", robot)
    r.add_post("/robots/{id}/state", robot_state)
    r.add_post("/robots/{id}/telemetry", push_telemetry)
    r.add_post("/robots/{id}/hardware-profiles", push_profiles)
    r.add_route("GET", "/robots/{id}/events", events)
    r.add_route("DELETE", "/robots/{id}/events", events)
    r.add_post("/robots/{id}/chat-request", chat_request)
    r.add_get("/robots/{id}/violations", violations)
    r.add_get("/robots/{id}/verdicts", verdicts)
    r.add_get("/violations", all_violations)
    r.add_get("/faults", faults)
    r.add_post("/faults/silent", fault_silent)
    r.add_post("/faults/connect-timeout", fault_connect_timeout)
    r.add_route("GET", "/events", all_events)
    r.add_route("DELETE", "/events", all_events)
    r.add_get("/chat-requests", chat_requests)
    r.add_get("/payments", payments)
    r.add_post("/payments/{id}/settle", settle)
    r.add_post("/devices/{id}/menu-updated", menu_updated)
    r.add_post("/devices/{id}/menu", device_menu)
    r.add_post("/inject", inject)
    r.add_post("/tokens", tokens)
    r.add_get("/sessions", sessions)
    r.add_route("GET", "/requests", requests_log)
    r.add_route("DELETE", "/requests", requests_log)
    r.add_post("/faults/drop", fault_drop)
    r.add_post("/faults/hub-stop", fault_hub_stop)
    r.add_route("POST", "/faults/answers", fault_answers)
    r.add_route("DELETE", "/faults/answers", fault_answers)
    r.add_post("/faults/malformed", fault_malformed)
    r.add_post("/faults/hostile", fault_hostile)
    r.add_route("POST", "/faults/http", fault_http)
    r.add_route("DELETE", "/faults/http", fault_http)
    r.add_get("/release", release_get)
    r.add_post("/release", release_set)
    r.add_get("/hub", hub_get)
    r.add_post("/hub", hub_set)
    r.add_post("/reset", reset)
    add_media_routes(app, sim)
    return app
