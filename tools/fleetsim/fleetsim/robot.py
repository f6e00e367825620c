"""A simple robot: drive outputs, brake, lights, servo, camera and its telemetry."""

import math
import random
import time

from . import scenario as scen

FRAME_SIZES = {"5": (320, 240), "7": (480, 320), "8": (640, 480)}
DRIVE_DIRECTIONS = ("forward", "reverse", "left", "right")


class Robot:
    def __init__(self, cfg):
        self.cfg = cfg
        self.id = cfg["id"]
        self.started = time.monotonic()
        self.rng = random.Random(self.id)
        self.reset()

    # -- configuration and state -------------------------------------------------
    def reset(self):
        cfg = self.cfg
        self.name = cfg["name"]
        self.board_preset = cfg["board_preset"]
        self.online = bool(cfg["online"])
        self.maintenance = bool(cfg["maintenance"])
        self.profiles = [p for p in cfg["profiles"] if isinstance(p, dict)]
        tel = cfg["telemetry"]
        self.telemetry_event = tel["event"]
        self.telemetry_style = tel["style"]
        self.telemetry_rate = float(tel["rate_hz"])
        self.seq = 0
        self.drive = {d: 0 for d in DRIVE_DIRECTIONS}
        self.brake = False
        self.headlights = {"1": 0, "2": 0}
        self.aux = {"1": False, "2": False}
        self.servo_angle = 90
        self.custom = {}
        self.camera = {"stream": False, "fps": 30, "framesize": "5", "quality": 18}
        self.frames_sent = 0
        self.fps_measured = 0.0
        self.speaker_volume = 20
        self.media_fps = 0
        self.held = []  # profiles switched on and not yet switched off, oldest first
        self.battery_pct = 87.0
        self.pushed = None  # one telemetry sample pushed through the control API
        # When true, going offline (or into maintenance) switches every output off, as a robot
        # with its own link watchdog would. Off by default: the robot keeps its last outputs.
        self.reset_outputs_on_offline = bool(cfg.get("reset_outputs_on_offline", False))
        self.violations = []  # breaches of the console's command contract
        self.verdicts = []    # one per console disconnect: was the robot left moving?

    @property
    def board(self):
        return scen.board_kind(self.board_preset)

    @property
    def status(self):
        if self.maintenance:
            return "maintenance"
        return "online" if self.online else "offline"

    def profile(self, pid):
        for p in self.profiles:
            if p.get("id") == pid:
                return p
        return None

    def frame_size(self):
        return FRAME_SIZES.get(str(self.camera["framesize"]), FRAME_SIZES["5"])

    def summary(self):
        return {
            "id": self.id, "name": self.name, "board_preset": self.board_preset,
            "board": self.board, "online": self.online, "maintenance": self.maintenance,
            "status": self.status, "telemetry_event": self.telemetry_event,
            "telemetry_style": self.telemetry_style, "telemetry_rate_hz": self.telemetry_rate,
            "seq": self.seq, "state": self.state(),
        }

    def moving(self):
        """Whether any drive output is on."""
        return any(v > 0 for v in self.drive.values())

    def held_motion(self):
        return [p for p in self.held if self._target_of(p).startswith("drive.")]

    def _target_of(self, pid):
        prof = self.profile(pid)
        if prof is None and pid.startswith("motion."):
            return {"motion.forward": "drive.forward", "motion.reverse": "drive.reverse",
                    "motion.left": "drive.left", "motion.right": "drive.right",
                    "motion.brake": "brake"}.get(pid, "")
        return (prof or {}).get("target") or ""

    def contract_breaches(self, pid, enabled, value, has_enabled, has_value):
        """The rules of the console's profile_command contract that a command breaks."""
        prof = self.profile(pid)
        target = self._target_of(pid)
        out = []
        if not has_enabled and (prof or {}).get("mode") != "servo":
            out.append("profile_command without enabled")
        if target.startswith("drive.") and enabled is True:
            if not has_value:
                out.append("drive start without value")
            elif isinstance(value, bool) or not isinstance(value, (int, float)) or not 20 <= value <= 100:
                out.append("drive value outside 20-100")
        return out

    def reset_outputs(self):
        """Every output off: drives, brake, lights, custom profiles, held profiles."""
        for d in self.drive:
            self.drive[d] = 0
        self.brake = False
        self.headlights = {"1": 0, "2": 0}
        self.aux = {"1": False, "2": False}
        self.custom = {}
        self.held = []

    def verdict(self, sid, by):
        """What a console left behind when its connection ended."""
        entry = {"sid": sid, "by": by, "moving": self.moving(), "drive": dict(self.drive),
                 "brake": self.brake, "held_motion": self.held_motion(),
                 "time": round(time.time(), 3), "mono_us": time.monotonic_ns() // 1000}
        self.verdicts.append(entry)
        if len(self.verdicts) > 1000:
            del self.verdicts[: len(self.verdicts) - 1000]
        return entry

    def state(self):
        return {
            "moving": self.moving(), "reset_outputs_on_offline": self.reset_outputs_on_offline,
            "drive": dict(self.drive), "brake": self.brake,
            "headlights": dict(self.headlights), "aux": dict(self.aux),
            "servo_angle": self.servo_angle, "custom": dict(self.custom),
            "camera": dict(self.camera), "frames_sent": self.frames_sent,
            "speaker_volume": self.speaker_volume, "held_profiles": list(self.held),
        }

    # -- commands -----------------------------------------------------------------
    def apply_profile(self, pid, enabled, value):
        """Applies a profile command. Gives (ok, error, pulse) where pulse is a
        (seconds, callback) pair for a timed profile that must be released."""
        prof = self.profile(pid)
        if prof is None:
            # Motion bindings are fired even when the robot does not list them.
            if pid.startswith("motion."):
                prof = {"id": pid, "target": {"motion.forward": "drive.forward",
                                              "motion.reverse": "drive.reverse",
                                              "motion.left": "drive.left",
                                              "motion.right": "drive.right",
                                              "motion.brake": "brake"}.get(pid)}
                if prof["target"] is None:
                    return False, "UNKNOWN PROFILE", None
            else:
                return False, "UNKNOWN PROFILE", None
        target = prof.get("target") or ""
        on = bool(enabled) if enabled is not None else True
        duration = prof.get("duration_ms")
        timed = prof.get("servo_mode") == "pulse" or (isinstance(duration, (int, float)) and duration > 0)
        if enabled is True and not timed and pid not in self.held:
            self.held.append(pid)
        elif enabled is False and pid in self.held:
            self.held.remove(pid)
        pulse = None
        if target.startswith("drive."):
            direction = target[6:]
            if direction not in self.drive:
                return False, "BAD TARGET", None
            power = 60 if value is None else value
            self.drive[direction] = max(0, min(100, int(round(power)))) if on else 0
        elif target == "brake":
            self.brake = on
            if on:
                for d in self.drive:
                    self.drive[d] = 0
        elif target.startswith("headlight."):
            lamp = target.split(".", 1)[1]
            level = prof.get("level", 100)
            self.headlights[lamp] = int(level) if on else 0
        elif target.startswith("aux."):
            self.aux[target.split(".", 1)[1]] = prof.get("preset", True) if on else False
        elif target == "servo":
            if value is not None:
                self.servo_angle = max(0, min(180, int(round(value))))
            elif on and isinstance(prof.get("angle"), (int, float)):
                self.servo_angle = int(prof["angle"])
                duration = prof.get("duration_ms")
                if prof.get("servo_mode") == "pulse" and isinstance(duration, (int, float)) and duration > 0:
                    pulse = (duration / 1000.0, self._servo_rest)
        else:
            self.custom[pid] = value if value is not None else on
            duration = prof.get("duration_ms")
            if on and isinstance(duration, (int, float)) and duration > 0:
                pulse = (duration / 1000.0, lambda: self.custom.__setitem__(pid, False))
        return True, "", pulse

    def _servo_rest(self):
        self.servo_angle = 90

    def apply_camera(self, name, payload):
        """Applies a camera command; gives an error text or ""."""
        key = name.split(":", 1)[1] if name.startswith("camera:") else None
        if key == "stream":
            if payload not in ("0", "1"):
                return "BAD VALUE"
            self.camera["stream"] = payload == "1"
        elif key == "fps":
            try:
                fps = int(payload)
            except ValueError:
                return "BAD VALUE"
            if not 1 <= fps <= 60:
                return "BAD VALUE"
            self.camera["fps"] = fps
        elif key == "framesize":
            if payload not in FRAME_SIZES:
                return "BAD VALUE"
            self.camera["framesize"] = payload
        elif key == "quality":
            try:
                q = int(payload)
            except ValueError:
                return "BAD VALUE"
            if not 4 <= q <= 63:
                return "BAD VALUE"
            self.camera["quality"] = q
        else:
            return "UNKNOWN COMMAND"
        return ""

    # -- telemetry ----------------------------------------------------------------
    def _readings(self):
        t = time.monotonic() - self.started
        load = sum(self.drive.values()) / 100.0
        lights = sum(self.headlights.values()) / 100.0 + sum(1 for v in self.aux.values() if v) * 0.2
        current = 0.35 + load * 2.4 + lights * 0.6 + (0.15 if self.camera["stream"] else 0.0)
        self.battery_pct = max(0.0, self.battery_pct - current * 0.0005)
        voltage = 10.6 + 2.0 * self.battery_pct / 100.0 - current * 0.05
        temperature = 31.0 + current * 2.2 + math.sin(t / 17.0) * 0.8
        rssi = -55 + int(round(math.sin(t / 7.0) * 6)) + self.rng.randint(-2, 2)
        return {
            "temperature": round(temperature, 1), "current": round(current, 2),
            "voltage": round(voltage, 2), "uptime_ms": int(t * 1000), "rssi": rssi,
            "battery_pct": round(self.battery_pct, 1), "connected": True,
        }

    def _extras(self):
        return {
            "drive": dict(self.drive), "brake": self.brake,
            "lights": {"headlight_1": self.headlights["1"], "headlight_2": self.headlights["2"],
                       "auxlight_1": self.aux["1"], "auxlight_2": self.aux["2"]},
            "servo": {"angle": self.servo_angle},
            "camera": {"stream_fps": int(round(self.fps_measured)) if self.camera["stream"] else self.media_fps,
                       "framesize": self.camera["framesize"]},
            "audio": {"speaker_output_volume_percent": self.speaker_volume},
        }

    def telemetry(self):
        """The next telemetry message, in this robot's field spelling."""
        self.seq += 1
        r = self._readings()
        style = self.telemetry_style
        if style == "flat":
            msg = {"brontal_id": self.id, "seq": self.seq, "temperature_c": r["temperature"],
                   "current_a": r["current"], "voltage_v": r["voltage"], "uptime_ms": r["uptime_ms"],
                   "network_connected": r["connected"], "wifi_rssi_dbm": r["rssi"],
                   "battery_percent": r["battery_pct"]}
        elif style == "nested":
            msg = {"robot_id": self.id, "seq": self.seq, "telemetry": {
                "temp": r["temperature"], "power": {"current_a": r["current"]},
                "battery": {"voltage": r["voltage"], "percent": r["battery_pct"]},
                "system": {"uptime_ms": r["uptime_ms"]},
                "wifi": {"connected": r["connected"], "rssi": r["rssi"]}}}
        elif style == "camel":
            msg = {"brontalId": self.id, "seq": self.seq, "metrics": {
                "bodyTemperature": r["temperature"], "currentAmps": r["current"],
                "vbat": r["voltage"], "uptimeMs": r["uptime_ms"], "wifiConnected": r["connected"],
                "wifiRssiDbm": r["rssi"], "batteryLevel": r["battery_pct"]}}
        else:  # segments: numbers as strings, segment count instead of a percentage
            msg = {"robotId": self.id, "seq": self.seq, "data": {
                "core_temperature": str(r["temperature"]), "amps": str(r["current"]),
                "battery": {"voltage_v": r["voltage"],
                            "segments": int(math.ceil(r["battery_pct"] / 10.0))},
                "system": {"uptimeMs": r["uptime_ms"]},
                "network": {"connected": "1", "rssi_dbm": r["rssi"]}}}
        msg.update(self._extras())
        return msg

    def status_message(self):
        msg = {"brontal_id": self.id, "status": self.status}
        if self.online and not self.maintenance:
            r = self._readings()
            msg.update({"temperature_c": r["temperature"], "voltage_v": r["voltage"],
                        "current_a": r["current"], "uptime_ms": r["uptime_ms"],
                        "battery_percent": r["battery_pct"]})
        return msg
