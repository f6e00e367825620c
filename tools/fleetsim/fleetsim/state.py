"""Shared state of one simulator run: scenario, robots, event logs and faults."""

import base64
import copy
import fnmatch
import logging
import math
import time

from . import scenario as scen
from .robot import Robot
from .tokens import TokenIssuer

log = logging.getLogger("fleetsim")

LOG_CAP = 20000
MAX_MEMBERS = 256
MAX_TEXT = 8192
UNBOUND = "_unbound"


def json_safe(value, depth=0):
    """A copy of a received payload that JSON can carry (bytes are summarised)."""
    if depth > 12:
        return "<too deep>"
    if isinstance(value, (bytes, bytearray)):
        return {"_bytes": len(value), "_head": base64.b64encode(bytes(value[:16])).decode()}
    # The log keeps thousands of entries: cut what a client could make huge.
    if isinstance(value, dict):
        items = list(value.items())
        out = {str(k)[:200]: json_safe(v, depth + 1) for k, v in items[:MAX_MEMBERS]}
        if len(items) > MAX_MEMBERS:
            out["_cut"] = len(items) - MAX_MEMBERS
        return out
    if isinstance(value, (list, tuple)):
        out = [json_safe(v, depth + 1) for v in value[:MAX_MEMBERS]]
        if len(value) > MAX_MEMBERS:
            out.append({"_cut": len(value) - MAX_MEMBERS})
        return out
    if isinstance(value, str) and len(value) > MAX_TEXT:
        return value[:MAX_TEXT] + "...(%d more)" % (len(value) - MAX_TEXT)
    if isinstance(value, float) and not math.isfinite(value):
        return repr(value)
    if value is None or isinstance(value, (bool, int, float, str)):
        return value
    return repr(value)


class EventLog:
    def __init__(self):
        self._seq = 0
        self._logs = {}

    def add(self, robot_id, kind, event, data, sid=None):
        self._seq += 1
        # mono_us: CLOCK_MONOTONIC in microseconds, the clock a local client's steady clock reads,
        # so a test or benchmark can compare its own send times with the arrival here.
        entry = {"seq": self._seq, "time": round(time.time(), 3), "mono_us": time.monotonic_ns() // 1000,
                 "kind": kind, "event": event, "data": json_safe(data), "sid": sid}
        log_ = self._logs.setdefault(robot_id or UNBOUND, [])
        log_.append(entry)
        if len(log_) > LOG_CAP:
            del log_[: len(log_) - LOG_CAP]
        return entry

    def get(self, robot_id, event=None, kind=None, since=0, sid=None):
        out = []
        for e in self._logs.get(robot_id, []):
            if e["seq"] <= since:
                continue
            if sid and e["sid"] != sid:
                continue
            if event and not fnmatch.fnmatchcase(e["event"], event):
                continue
            if kind and e["kind"] != kind:
                continue
            out.append(e)
        return out

    def all(self):
        return {k: list(v) for k, v in self._logs.items()}

    def clear(self, robot_id=None):
        if robot_id is None:
            self._logs.clear()
        else:
            self._logs.pop(robot_id, None)


class Faults:
    """Faults switched on through the control API."""

    def __init__(self):
        self.reset()

    def reset(self):
        self.answer_delay_ms = 0
        self.answer_drop = set()      # event names (or "*") the hub does not send
        self.answer_robot = None      # limit the two above to one robot
        self.http = []                # list of dicts: host, path, status, delay_ms, body, times

    def answer_rule(self, robot_id, event):
        """Gives (drop, delay seconds) for an answer event."""
        if self.answer_robot and robot_id != self.answer_robot:
            return False, 0.0
        drop = "*" in self.answer_drop or event in self.answer_drop
        return drop, self.answer_delay_ms / 1000.0

    def http_rule(self, host, path):
        for rule in self.http:
            if rule["host"] not in ("*", host):
                continue
            if not fnmatch.fnmatchcase(path, rule["path"]):
                continue
            if rule.get("times") is not None:
                if rule["times"] <= 0:
                    continue
                rule["times"] -= 1
            return rule
        return None


class Sim:
    def __init__(self, scenario, host="127.0.0.1"):
        self.host = host
        self.scenario = scenario
        self.tokens = TokenIssuer()
        self.events = EventLog()
        self.faults = Faults()
        self.ports = {}
        self.robots = {r["id"]: Robot(r) for r in scenario["robots"]}
        self.operators = {o["sub"]: o for o in scenario["operators"]}
        self.devices = {d["id"]: d for d in scenario["devices"]}
        self.hub = None       # set by the hub module
        self.release = None   # set by the release module
        self.started = time.time()
        self.hub_defaults = copy.deepcopy(scenario["hub"])
        self.requests = []
        self._request_seq = 0
        self.unbound_violations = []  # contract violations of connections not bound to a robot

    # -- request log -----------------------------------------------------------------
    def record_request(self, host, request):
        """Keeps what tests need to check about a request; never a credential itself."""
        auth = request.headers.get("Authorization")
        entry = {
            "seq": self._request_seq + 1, "time": round(time.time(), 3), "host": host,
            "method": request.method, "path": request.path, "query": dict(request.query),
            "authorization": None if auth is None else (
                "bearer" if auth[:7].lower() == "bearer " else "other"),
            "cookies": sorted(request.cookies.keys()),
            "headers": {k.lower(): request.headers[k] for k in
                        ("rid", "st-auth-mode", "User-Agent", "Accept", "Origin", "Range", "If-Range",
                         "Accept-Encoding")
                        if k in request.headers},
        }
        if "token" in entry["query"]:
            entry["query"]["token"] = "<redacted>"
        self._request_seq += 1
        self.requests.append(entry)
        if len(self.requests) > LOG_CAP:
            del self.requests[: len(self.requests) - LOG_CAP]

    # -- console checks ----------------------------------------------------------------
    def add_violation(self, robot, rule, event, data, sid):
        """Records a breach of the console's command contract (see README, Console checks)."""
        entry = {"rule": rule, "event": event, "data": json_safe(data), "sid": sid,
                 "time": round(time.time(), 3), "mono_us": time.monotonic_ns() // 1000}
        target = robot.violations if robot is not None else self.unbound_violations
        target.append(entry)
        if len(target) > LOG_CAP:
            del target[: len(target) - LOG_CAP]
        log.info("contract violation (%s): %s %s", robot.id if robot else UNBOUND, rule, event)

    def violations(self):
        out = {rid: list(r.violations) for rid, r in self.robots.items()}
        out[UNBOUND] = list(self.unbound_violations)
        return out

    # -- endpoints ---------------------------------------------------------------
    def origin(self, name):
        return "http://%s:%d" % (self.host, self.ports[name])

    def endpoints(self):
        names = ("signin", "account", "city", "release", "hub", "control")
        out = {name: self.origin(name) for name in names if name in self.ports}
        if "release" in self.ports:
            out["release_feed"] = self.origin("release") + "/latest-standby.json"
        if "signin" in self.ports:
            out["signin_page"] = self.origin("signin") + "/"
        out["ports"] = dict(self.ports)
        return out

    def expand(self, value):
        """Replaces ${signin}, ${account}, ... in scenario strings (recursively)."""
        if isinstance(value, str) and "${" in value:
            for name in self.ports:
                value = value.replace("${%s}" % name, self.origin(name))
            return value
        if isinstance(value, dict):
            return {k: self.expand(v) for k, v in value.items()}
        if isinstance(value, list):
            return [self.expand(v) for v in value]
        return value

    # -- assignments ---------------------------------------------------------------
    def assignments_of(self, sub):
        return [a for a in self.scenario["assignments"] if a["operator"] == sub]

    def assignment(self, sub, robot_id):
        for a in self.scenario["assignments"]:
            if a["operator"] == sub and a["robot"] == robot_id:
                return a
        return None

    @staticmethod
    def assignment_expired(asg, now=None):
        exp = asg.get("expires_at")
        if not exp:
            return False
        ts = scen.parse_iso(exp)
        return ts is not None and ts <= (now or time.time())

    def reset(self):
        """Back to the scenario's start state (robots, logs, faults)."""
        for robot in self.robots.values():
            robot.reset()
        self.unbound_violations.clear()
        self.events.clear()
        self.requests.clear()
        self.faults.reset()
        self.scenario["hub"].clear()
        self.scenario["hub"].update(copy.deepcopy(self.hub_defaults))
        if self.release is not None:
            self.release.reset(self.scenario["release"])
