"""Nearby devices reached through a robot: BLE scans, cloud menus, executions,
payments and chat requests."""

import asyncio
import copy
import datetime as _dt
import json
import logging
import math
import secrets
import sys
import time

log = logging.getLogger("fleetsim.comms")

PRIVATE_ITEM_KEYS = ("result", "fail", "amountCents", "auto_settle")
MAX_INPUT = 256


def _iter_items(items, depth=0):
    if depth > 32 or not isinstance(items, list):
        return
    for item in items:
        if isinstance(item, dict):
            yield item
            yield from _iter_items(item.get("children"), depth + 1)


def _iso(ts):
    return _dt.datetime.fromtimestamp(ts, _dt.timezone.utc).isoformat(timespec="seconds").replace(
        "+00:00", "Z")


class DeviceState:
    def __init__(self, cfg):
        self.cfg = cfg
        self.toggles = {}
        self.inputs = {}
        self.version = 0
        self.replaced = False
        self.replacement = None   # a menu set at run time (any JSON value), until the next reset

    def source(self):
        return self.replacement if self.replaced else self.cfg.get("menu")

    def replace(self, menu):
        self.replaced = True
        self.replacement = menu
        self.version += 1

    def item(self, item_id):
        menu = self.source()
        if not isinstance(menu, dict):
            return None
        for item in _iter_items(menu.get("items")):
            if item.get("id") == item_id:
                return item
        return None

    def menu(self):
        """The menu as sent, with the current toggle states and without private members."""
        menu = copy.deepcopy(self.source())
        if not isinstance(menu, dict):
            return menu
        if self.version and isinstance(menu.get("menuVersion"), str):
            menu["menuVersion"] = "%s+%d" % (menu["menuVersion"], self.version)
        for item in _iter_items(menu.get("items")):
            for key in PRIVATE_ITEM_KEYS:
                item.pop(key, None)
            inter = item.get("interaction")
            if isinstance(inter, dict) and inter.get("kind") == "toggle" and item.get("id") in self.toggles:
                inter["currentValue"] = self.toggles[item["id"]]
        return menu


def check_input(field, value):
    """Gives an error text for a value that the input item does not accept, else ""."""
    field = field if isinstance(field, dict) else {}
    if field.get("mode") == "number":
        if not isinstance(value, (int, float)) or isinstance(value, bool) or not math.isfinite(value):
            return "NOT A NUMBER"
        lo, hi, step = field.get("minValue"), field.get("maxValue"), field.get("step")
        if isinstance(lo, (int, float)) and value < lo:
            return "BELOW MINIMUM"
        if isinstance(hi, (int, float)) and value > hi:
            return "ABOVE MAXIMUM"
        if isinstance(step, (int, float)) and step > 0:
            q = (value - (lo if isinstance(lo, (int, float)) else 0)) / step
            if abs(q - round(q)) > 1e-8:
                return "OFF STEP"
        return ""
    if not isinstance(value, str) or len(value) > MAX_INPUT:
        return "NOT A TEXT"
    min_len = max(1, int(field.get("minLength", 1)) if isinstance(field.get("minLength"), (int, float)) else 1)
    max_len = field.get("maxLength", 18)
    max_len = max(1, int(max_len)) if isinstance(max_len, (int, float)) else 18
    if len(value.strip()) < min_len:
        return "TOO SHORT"
    if len(value) > max_len:
        return "TOO LONG"
    return ""


PATTERN_TIMEOUT_S = 1.0
_PATTERN_CHILD = (
    "import json, re, sys\n"
    "d = json.load(sys.stdin)\n"
    "try:\n"
    "    print('match' if re.search(d['p'], d['v']) else 'mismatch')\n"
    "except re.error:\n"
    "    print('bad')\n")


async def check_pattern(field, value):
    """The allowedPattern part of check_input. Python's re backtracks: a hostile pattern could
    take minutes, and holding the GIL it would stall every connection of the hub. So the match
    runs in a child process that is killed after PATTERN_TIMEOUT_S."""
    field = field if isinstance(field, dict) else {}
    pattern = field.get("allowedPattern")
    if field.get("mode") == "number" or not isinstance(pattern, str):
        return ""
    proc = await asyncio.create_subprocess_exec(
        sys.executable, "-c", _PATTERN_CHILD, stdin=asyncio.subprocess.PIPE,
        stdout=asyncio.subprocess.PIPE, stderr=asyncio.subprocess.DEVNULL)
    try:
        out, _ = await asyncio.wait_for(proc.communicate(json.dumps({"p": pattern, "v": value}).encode()),
                                        PATTERN_TIMEOUT_S)
    except asyncio.TimeoutError:
        proc.kill()
        await proc.wait()
        return "PATTERN TIMEOUT"
    verdict = out.decode().strip()
    return {"match": "", "mismatch": "PATTERN MISMATCH"}.get(verdict, "BAD PATTERN")


class Comms:
    def __init__(self, hub):
        self.hub = hub
        self.sim = hub.sim
        self.devices = {d["id"]: DeviceState(d) for d in self.sim.scenario["devices"]}
        self.payments = {}    # intent id -> record
        self.incoming = {}    # request id -> record of a chat request to a robot
        self.outgoing = {}    # request id -> record of a chat request from a robot

    def handlers(self):
        return {
            "control_command": self.h_control_command,
            "vostrel:menu.get": self.h_menu_get,
            "vostrel:exec": self.h_exec,
            "vostrel:payment.init": self.h_payment_init,
            "vostrel:payment.claim": self.h_payment_claim,
            "vostrel:request": self.h_request,
            "vostrel:request.respond": self.h_request_respond,
        }

    def reset(self):
        self.__init__(self.hub)

    async def send(self, event, data, sid, sess):
        delays = self.sim.scenario["hub"].get("event_delays_ms") or {}
        delay = delays.get(event, delays.get("*", 0))
        if delay:
            self.hub.spawn(self._send_later(delay / 1000.0, event, data, sid, sess))
            return
        await self.hub.send(event, data, sid, sess.get("robot"))

    async def _send_later(self, delay, event, data, sid, sess):
        await asyncio.sleep(delay)
        if sid in self.hub.sessions:
            await self.hub.send(event, data, sid, sess.get("robot"))

    # -- scan -------------------------------------------------------------------------
    async def h_control_command(self, sid, sess, data):
        robot = self.hub.bound_robot(sess, "control_command")
        if robot is None:
            return
        if not isinstance(data, dict) or data.get("type") != "system":
            await self.send("ble_action_result", {"success": False, "message": "UNSUPPORTED COMMAND"}, sid, sess)
            return
        if data.get("action") != "ble_scan":
            await self.send("ble_action_result", {"success": False, "message": "UNSUPPORTED ACTION"}, sid, sess)
            return
        if not robot.online or robot.maintenance:
            return
        self.hub.spawn(self._scan(sid, sess, robot))

    async def _scan(self, sid, sess, robot):
        await asyncio.sleep(self.sim.scenario["hub"].get("ble_scan_delay_ms", 1200) / 1000.0)
        if sid not in self.hub.sessions:
            return
        roster = []
        for dev in self.sim.scenario["devices"]:
            if dev.get("hidden"):
                continue
            entry = {"id": dev["id"]}
            if dev.get("name"):
                entry["name"] = dev["name"]
            fixed = self.sim.scenario["hub"].get("ble_rssi_fixed")
            if isinstance(fixed, (int, float)) and not isinstance(fixed, bool):
                entry["rssi"] = fixed
            elif isinstance(dev.get("rssi"), (int, float)):
                entry["rssi"] = int(dev["rssi"]) + robot.rng.randint(-2, 2)
            roster.append(entry)
        await self.send("ble_roster", roster, sid, sess)

    # -- menus and executions -------------------------------------------------------------
    def _device(self, target):
        return self.devices.get(target) if isinstance(target, str) else None

    async def _error(self, sid, sess, target, code):
        await self.send("vostrel:error", {"target_id": target if isinstance(target, str) else None,
                                          "code": code}, sid, sess)

    async def h_menu_get(self, sid, sess, data):
        if self.hub.bound_robot(sess, "vostrel:menu.get") is None:
            return
        target = data.get("target_id") if isinstance(data, dict) else None
        dev = self._device(target)
        if dev is None:
            await self._error(sid, sess, target, "DEVICE_NOT_FOUND")
        elif not dev.replaced and not isinstance(dev.cfg.get("menu"), dict):
            await self._error(sid, sess, target, "NO_MENU")
        else:
            await self.send("vostrel:menu", {"target_id": target, "menu": dev.menu()}, sid, sess)

    async def menu_updated(self, device_id):
        dev = self._device(device_id)
        if dev is None:
            return 0
        dev.version += 1
        count = 0
        for sid, sess in list(self.hub.sessions.items()):
            if sess.get("robot"):
                await self.send("vostrel:menu.updated", {"target_id": device_id, "menu": dev.menu()}, sid, sess)
                count += 1
        return count

    async def h_exec(self, sid, sess, data):
        if self.hub.bound_robot(sess, "vostrel:exec") is None:
            return
        if not isinstance(data, dict):
            return
        target, item_id = data.get("target_id"), data.get("item_id")
        dev = self._device(target)
        if dev is None:
            await self._error(sid, sess, target, "DEVICE_NOT_FOUND")
            return
        item = dev.item(item_id) if isinstance(item_id, str) else None
        if item is None:
            await self._error(sid, sess, target, "ITEM_NOT_FOUND")
            return
        inter = item.get("interaction") if isinstance(item.get("interaction"), dict) else {}
        kind = inter.get("kind")
        label = str(item.get("label", item_id))
        value = data.get("value")
        success, lines = True, []
        if kind == "action":
            success = not item.get("fail")
            lines = list(item.get("result") or [])
        elif kind == "info":
            lines = list(item.get("result") or str(item.get("details", "")).splitlines())
        elif kind == "toggle":
            if not isinstance(value, bool):
                success, lines = False, ["[ERR] INVALID VALUE"]
            else:
                dev.toggles[item_id] = value
                dev.version += 1
                lines = ["[OK] %s // %s" % (label, "ON" if value else "OFF")]
        elif kind == "input":
            problem = check_input(inter.get("input"), value)
            field = inter.get("input") if isinstance(inter.get("input"), dict) else {}
            if not problem and isinstance(field.get("allowedPattern"), str) and field.get("mode") != "number":
                # Answered when the out-of-process match is done; the connection's other events
                # go on meanwhile.
                self.hub.spawn(self._exec_pattern(sid, sess, dev, target, item_id, label, field, value))
                return
            if problem:
                success, lines = False, ["[ERR] %s" % problem]
            else:
                dev.inputs[item_id] = value
                lines = ["[OK] %s // %s" % (label, value)]
        else:
            await self._error(sid, sess, target, "UNSUPPORTED_ITEM")
            return
        await self.send("vostrel:result", {"target_id": target, "item_id": item_id, "success": success,
                                           "lines": [str(x) for x in lines]}, sid, sess)

    async def _exec_pattern(self, sid, sess, dev, target, item_id, label, field, value):
        problem = await check_pattern(field, value)
        if problem:
            success, lines = False, ["[ERR] %s" % problem]
        else:
            dev.inputs[item_id] = value
            success, lines = True, ["[OK] %s // %s" % (label, value)]
        if sid in self.hub.sessions:
            await self.send("vostrel:result", {"target_id": target, "item_id": item_id, "success": success,
                                               "lines": lines}, sid, sess)

    # -- payments ---------------------------------------------------------------------------
    async def h_payment_init(self, sid, sess, data):
        if self.hub.bound_robot(sess, "vostrel:payment.init") is None or not isinstance(data, dict):
            return
        target, item_id = data.get("target_id"), data.get("item_id")
        dev = self._device(target)
        if dev is None:
            await self._error(sid, sess, target, "DEVICE_NOT_FOUND")
            return
        item = dev.item(item_id) if isinstance(item_id, str) else None
        if item is None or item.get("rowLabel") != "PAYMENT":
            await self._error(sid, sess, target, "ITEM_NOT_FOUND" if item is None else "NOT_A_PAYMENT")
            return
        intent_id = "pi_" + secrets.token_hex(8)
        cents = int(item.get("amountCents", 100))
        expires = time.time() + float(item.get("expires_in_s", 900))
        self.payments[intent_id] = {"id": intent_id, "target_id": target, "item_id": item_id,
                                    "amountCents": cents, "expires": expires, "state": "pending",
                                    "auto_settle": bool(item.get("auto_settle")), "robot": sess.get("robot")}
        intent = {"id": intent_id, "amountCents": cents,
                  "qrPayload": "https://pay.ostelmar.test/i/%s?amount=%d&merchant=%s" % (intent_id, cents, target),
                  "expiresAt": _iso(expires)}
        apply_payment_fault(intent, self.sim.scenario["hub"].get("payment_fault"))
        await self.send("vostrel:payment.ready", {"target_id": target, "item_id": item_id,
                                                  "payment_intent": intent}, sid, sess)

    def settle(self, intent_id):
        pay = self.payments.get(intent_id)
        if pay is None:
            return False
        pay["state"] = "settled"
        return True

    async def h_payment_claim(self, sid, sess, data):
        if self.hub.bound_robot(sess, "vostrel:payment.claim") is None or not isinstance(data, dict):
            return
        intent_id = data.get("payment_intent_id")
        pay = self.payments.get(intent_id) if isinstance(intent_id, str) else None
        if pay is None:
            reply = {"payment_intent_id": intent_id, "success": False, "state": "unknown"}
        elif pay["state"] == "claimed":
            reply = {"payment_intent_id": intent_id, "success": True, "state": "claimed"}
        elif pay["expires"] <= time.time():
            pay["state"] = "expired"
            reply = {"payment_intent_id": intent_id, "success": False, "state": "expired"}
        elif pay["state"] == "settled" or pay["auto_settle"]:
            pay["state"] = "claimed"
            reply = {"payment_intent_id": intent_id, "success": True, "state": "claimed"}
        else:
            reply = {"payment_intent_id": intent_id, "success": False, "state": "pending"}
        await self.send("vostrel:payment.claimed", reply, sid, sess)

    # -- chat requests -------------------------------------------------------------------------
    async def h_request(self, sid, sess, data):
        if self.hub.bound_robot(sess, "vostrel:request") is None or not isinstance(data, dict):
            return
        target = data.get("target_device_id")
        kind = data.get("kind", "chat")
        dev = self._device(target)
        if dev is None:
            await self._error(sid, sess, target, "DEVICE_NOT_FOUND")
            return
        if kind != "chat":
            await self._error(sid, sess, target, "UNSUPPORTED_KIND")
            return
        request_id = "rq_" + secrets.token_hex(6)
        self.outgoing[request_id] = {"id": request_id, "target": target, "robot": sess.get("robot"),
                                     "state": "sent"}
        await self.send("vostrel:request.sent", {"target_device_id": target, "request_id": request_id}, sid, sess)
        policy = dev.cfg.get("chat_policy", "accept")
        if policy in ("accept", "decline"):
            self.hub.spawn(self._resolve_later(sid, sess, request_id, policy == "accept"))

    async def _resolve_later(self, sid, sess, request_id, accepted):
        await asyncio.sleep(self.sim.scenario["hub"].get("chat_answer_delay_ms", 1500) / 1000.0)
        self.outgoing[request_id]["state"] = "accepted" if accepted else "declined"
        if sid in self.hub.sessions:
            await self.send("vostrel:request.resolved", {"request_id": request_id, "accepted": accepted}, sid, sess)

    async def incoming_request(self, robot_id, sender, kind="chat"):
        request_id = "rq_" + secrets.token_hex(6)
        self.incoming[request_id] = {"id": request_id, "robot": robot_id, "sender_device_id": sender,
                                     "kind": kind, "state": "pending"}
        msg = {"request_id": request_id, "sender_device_id": sender, "kind": kind}
        await self.hub.send("vostrel:request.incoming", msg, self.hub.room(robot_id), robot_id, answer=False)
        return request_id, len(self.hub.subscribers(robot_id))

    async def h_request_respond(self, sid, sess, data):
        if self.hub.bound_robot(sess, "vostrel:request.respond") is None or not isinstance(data, dict):
            return
        request_id, accepted = data.get("request_id"), data.get("accepted")
        req = self.incoming.get(request_id) if isinstance(request_id, str) else None
        if req is None or req["robot"] != sess.get("robot"):
            await self._error(sid, sess, None, "REQUEST_NOT_FOUND")
            return
        if not isinstance(accepted, bool):
            await self._error(sid, sess, None, "INVALID_PAYLOAD")
            return
        if req["state"] != "pending":
            await self._error(sid, sess, None, "REQUEST_CLOSED")
            return
        req["state"] = "accepted" if accepted else "declined"
        await self.send("vostrel:request.ack", {"request_id": request_id, "status": req["state"]}, sid, sess)


PAYMENT_FAULTS = ("none", "empty_payload", "nul_payload", "oversized_payload", "fractional_amount",
                  "negative_amount", "huge_amount", "text_amount", "bad_expiry", "no_expiry", "naive_expiry")


def apply_payment_fault(intent, fault):
    """Breaks one member of an outgoing payment intent, as a faulty device would."""
    if fault == "empty_payload":
        intent["qrPayload"] = ""
    elif fault == "nul_payload":
        intent["qrPayload"] = "PAY\u0000" + intent["id"]
    elif fault == "oversized_payload":
        intent["qrPayload"] = "https://pay.ostelmar.test/" + "x" * 3000
    elif fault == "fractional_amount":
        intent["amountCents"] = intent["amountCents"] + 0.5
    elif fault == "negative_amount":
        intent["amountCents"] = -intent["amountCents"]
    elif fault == "huge_amount":
        intent["amountCents"] = 2 ** 70
    elif fault == "text_amount":
        intent["amountCents"] = str(intent["amountCents"])
    elif fault == "bad_expiry":
        intent["expiresAt"] = "soon"
    elif fault == "no_expiry":
        del intent["expiresAt"]
    elif fault == "naive_expiry":
        intent["expiresAt"] = intent["expiresAt"].rstrip("Z")


MENU_PRESETS = ("huge", "hostile", "depth8", "depth9", "odd_inputs")


def preset_menu(preset, device_id, name):
    """A menu built to test a client's defences; "depth8" is valid, the others are valid in shape
    but hostile in content (or, for "depth9", nested one level too deep)."""
    def menu(items, device_name=name):
        return {"protocolVersion": 1, "menuVersion": "preset-" + preset,
                "device": {"id": device_id, "name": device_name}, "items": items}

    def nested(depth):
        item = {"id": "leaf", "label": "LEAF %d" % depth, "rowLabel": "EXECUTION",
                "interaction": {"kind": "action"}, "result": ["[OK] DEPTH %d" % depth]}
        for d in range(depth, 0, -1):
            item = {"id": "level-%d" % d, "label": "LEVEL %d" % d, "children": [item]}
        return item

    if preset == "huge":
        items = [{"id": "item-%d" % i, "label": "<b>ITEM %d</b>" % i, "rowLabel": "EXECUTION",
                  "interaction": {"kind": "action"}} for i in range(5000)]
        items.append({"id": "big-sub", "label": "BIG SUBMENU", "children": [
            {"id": "sub-%d" % i, "label": "SUB %d " % i + "W" * 300, "rowLabel": "INFO",
             "details": "\n".join("LINE %d" % k for k in range(20))} for i in range(2000)]})
        return menu(items)
    if preset == "hostile":
        return menu([
            {"id": "markup", "label": "<a href='https://evil.test'>CLICK</a><img src=x>", "rowLabel": "INFO",
             "details": "<script>alert(1)</script>\n<b>BOLD</b>"},
            {"id": "bidi", "label": "\u202eGNIRTS DESREVER\u202c OK", "rowLabel": "EXECUTION",
             "interaction": {"kind": "action"}, "result": ["\u202eDESREVER", "LINE\u2028SEPARATED"]},
            {"id": "newlines", "label": "ONE\nTWO\r\nTHREE\u0085FOUR", "interaction": {"kind": "info"},
             "result": ["A\u0000B", "\u0007BELL"]},
            {"id": "controls", "label": "TAB\tESC\u001b[31mRED", "rowLabel": "TOGGLE",
             "interaction": {"kind": "toggle"}},
            {"id": "long", "label": "L" * 20000, "interaction": {"kind": "action"}},
        ], device_name="<b>EVIL</b>\u202e KIOSK\n")
    if preset in ("depth8", "depth9"):
        return menu([nested(8 if preset == "depth8" else 9)])

    def input_item(item_id, rules):
        return {"id": item_id, "label": item_id.upper(), "interaction": {"kind": "input", "input": rules}}

    return menu([
        input_item("inverted", {"mode": "number", "minValue": 10, "maxValue": 1}),
        input_item("tiny-step", {"mode": "number", "minValue": 0, "maxValue": 1, "step": 1e-9}),
        input_item("negative-step", {"mode": "number", "step": -2}),
        input_item("zero-length", {"mode": "text", "maxLength": 0}),
        input_item("huge-length", {"mode": "text", "minLength": 1e300, "maxLength": 1e300}),
        input_item("long-prompt", {"mode": "text", "prompt": ["PROMPT %d" % i for i in range(500)]}),
        input_item("catastrophic", {"mode": "text", "allowedPattern": "^(a+)+$", "maxLength": 64}),
        input_item("catastrophic-2", {"mode": "text", "allowedPattern": "(x+x+)+y", "maxLength": 64}),
        input_item("backreference", {"mode": "text", "allowedPattern": "(a)\\1"}),
        input_item("unclosed", {"mode": "text", "allowedPattern": "("}),
        input_item("huge-repeat", {"mode": "text", "allowedPattern": "a{1000}{1000}"}),
    ])
