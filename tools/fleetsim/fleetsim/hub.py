"""The relay hub: a python-socketio server with simulated robots behind it."""

import asyncio
import logging
import math
import secrets
import time

import socketio
from aiohttp import web

from . import frames
from .comms import Comms
from .tokens import TokenError
from .webcommon import is_loopback_origin, make_app

log = logging.getLogger("fleetsim.hub")

AV_PROTOCOL = "webrtc-av-v2"
AV_PROFILES = ("544p25", "720p30", "1080p30")


def origin_allowed(origin):
    """Web pages from other machines may not open the hub; the console itself
    (no Origin, or a non-web scheme) and loopback pages may."""
    if not origin or origin == "null":
        return True
    if origin.startswith(("http://", "https://")):
        return is_loopback_origin(origin)
    return True


def _is_number(v):
    return isinstance(v, (int, float)) and not isinstance(v, bool) and math.isfinite(v)


class Hub:
    def __init__(self, sim):
        self.sim = sim
        cfg = sim.scenario["hub"]
        self.cfg = cfg
        self.sio = socketio.AsyncServer(
            async_mode="aiohttp", cors_allowed_origins=origin_allowed, cors_credentials=True,
            cookie={"name": "io", "Path": "/", "SameSite": "Lax", "HttpOnly": True},
            ping_interval=cfg.get("ping_interval", 25), ping_timeout=cfg.get("ping_timeout", 20),
            async_handlers=False, max_http_buffer_size=8 * 1024 * 1024,
            logger=False, engineio_logger=False)
        self.sessions = {}          # sid -> session record
        self.cookie_seen = {}       # engine.io sid -> whether polling requests echoed the io cookie
        self.transports = set()     # live TCP transports of hub requests
        self.tasks = set()
        self.frame_tasks = {}
        self.telemetry_tasks = {}
        self.media = None           # WebRTC answerer, when aiortc is usable
        self.comms = Comms(self)
        self.emitted = {}
        self.stopped_until = None
        self.sio.on("connect", self._on_connect)
        self.sio.on("disconnect", self._on_disconnect)
        self.sio.on("*", self._on_event)
        self.handlers = {
            "auth_quellor": self.h_auth_quellor,
            "profile_command": self.h_profile_command,
            "quellor_command": self.h_quellor_command,
            "video:discover": self.h_video_discover,
            "video:open": self.h_video_open,
            "video:signal": self.h_video_signal,
            "video:close": self.h_video_close,
            "audio:volume": self.h_audio_volume,
        }
        self.handlers.update(self.comms.handlers())

    # -- wiring ----------------------------------------------------------------------
    def app(self):
        app = make_app(self.sim, "hub", cors=False)

        @web.middleware
        async def track(request, handler):
            transport = request.transport
            if transport is not None:
                self.transports.add(transport)
            if request.path.startswith("/socket.io"):
                eio_sid = request.query.get("sid")
                if eio_sid and request.query.get("transport") == "polling":
                    self.cookie_seen[eio_sid] = request.cookies.get("io") == eio_sid
            try:
                return await handler(request)
            except (ValueError, KeyError, TypeError, IndexError) as exc:
                # engine.io gives up on some malformed frames (an empty WebSocket
                # message, for one) by raising out of its connection handler:
                # end that one connection and carry on.
                log.warning("hub connection ended by a malformed frame: %s", exc)
                if transport is not None:
                    transport.abort()
                return web.Response(status=400)
            finally:
                self.transports.discard(transport)

        app.middlewares.append(track)
        self.sio.attach(app)
        return app

    def start(self):
        for robot in self.sim.robots.values():
            self.telemetry_tasks[robot.id] = asyncio.create_task(self._telemetry_loop(robot))
        try:
            from .media import MediaAnswerer
            self.media = MediaAnswerer(self)
        except Exception as exc:  # aiortc missing or broken: signalling still answers
            log.warning("WebRTC media unavailable: %s", exc)
            self.media = None

    async def close(self):
        for task in list(self.telemetry_tasks.values()) + list(self.frame_tasks.values()) + list(self.tasks):
            task.cancel()
        if self.media:
            await self.media.close_all()
        await self.drop_all("abort")

    def spawn(self, coro):
        task = asyncio.create_task(self._guarded(coro))
        self.tasks.add(task)
        task.add_done_callback(self.tasks.discard)
        return task

    @staticmethod
    async def _guarded(coro):
        try:
            await coro
        except asyncio.CancelledError:
            raise
        except Exception:
            log.exception("hub task failed")

    # -- sending -----------------------------------------------------------------------
    def room(self, robot_id):
        return "robot:" + robot_id

    def subscribers(self, robot_id):
        return [sid for sid, s in self.sessions.items() if s.get("robot") == robot_id]

    async def send(self, event, data, to, robot_id=None, answer=True):
        """Sends one event, honouring the drop and delay faults."""
        drop, delay = self.sim.faults.answer_rule(robot_id, event)
        if drop:
            log.info("dropped %s (fault)", event)
            return
        if delay and answer:
            self.spawn(self._send_later(delay, event, data, to))
            return
        await self._emit(event, data, to)

    async def _send_later(self, delay, event, data, to):
        await asyncio.sleep(delay)
        await self._emit(event, data, to)

    async def _emit(self, event, data, to):
        try:
            await self.sio.emit(event, data, to=to)
            self.emitted[event] = self.emitted.get(event, 0) + 1
        except Exception:
            log.exception("emit of %s failed", event)

    # -- connection --------------------------------------------------------------------
    async def _on_connect(self, sid, environ, auth=None):
        token = auth.get("accessToken") if isinstance(auth, dict) else None
        try:
            claims = self.sim.tokens.verify(token)
        except TokenError as exc:
            self.sim.events.add(None, "conn", "connect_refused", {"reason": str(exc)}, sid)
            log.info("hub refused a connection: %s", exc)
            raise socketio.exceptions.ConnectionRefusedError(
                "token expired" if "expired" in str(exc) else "unauthorized")
        query = environ.get("QUERY_STRING", "")
        self.sessions[sid] = {
            "sid": sid, "sub": claims["sub"].strip(), "robot": None, "connected_at": time.time(),
            "transport": "websocket" if "transport=websocket" in query else "polling",
            "origin": environ.get("HTTP_ORIGIN"), "events": 0,
            "auth_sent": False,    # the connection has sent auth_quellor
            "dropped_by": None,    # "hub" when a fault ended or silenced the connection
        }
        self.sim.events.add(None, "conn", "connect", {"sub": claims["sub"]}, sid)
        log.info("hub connection %s for %s", sid, claims["sub"])
        return True

    async def _on_disconnect(self, sid):
        sess = self.sessions.pop(sid, None)
        robot_id = sess.get("robot") if sess else None
        robot = self.sim.robots.get(robot_id or "")
        verdict = robot.verdict(sid, (sess or {}).get("dropped_by") or "console") if robot else {}
        self.sim.events.add(robot_id, "conn", "disconnect", verdict, sid)
        if self.media:
            await self.media.close_for_sid(sid)
        log.info("hub connection %s closed", sid)

    async def _on_event(self, event, sid, *args):
        sess = self.sessions.get(sid)
        data = args[0] if len(args) == 1 else (list(args) if args else None)
        robot_id = sess.get("robot") if sess else None
        if event == "auth_quellor" and isinstance(data, dict) and isinstance(data.get("brontal_id"), str) \
                and data["brontal_id"] in self.sim.robots:
            robot_id = data["brontal_id"]
        self.sim.events.add(robot_id, "event", event, data, sid)
        if sess is None:
            return
        sess["events"] += 1
        if event == "auth_quellor":
            sess["auth_sent"] = True
        elif not sess["auth_sent"]:
            self.sim.add_violation(self.sim.robots.get(robot_id or ""), "command before auth_quellor",
                                   event, data, sid)
        handler = self.handlers.get(event)
        if handler is None:
            log.info("ignored unknown event %r from %s", event, sid)
            return
        try:
            await handler(sid, sess, data)
        except Exception:
            log.exception("handling %s from %s failed", event, sid)

    def bound_robot(self, sess, event):
        robot = self.sim.robots.get(sess.get("robot") or "")
        if robot is None:
            log.info("%s before auth_quellor ignored", event)
        return robot

    # -- robot binding and status ----------------------------------------------------------
    async def h_auth_quellor(self, sid, sess, data):
        robot_id = data.get("brontal_id") if isinstance(data, dict) else None
        if not isinstance(robot_id, str) or not robot_id:
            log.info("auth_quellor without brontal_id from %s", sid)
            return
        robot = self.sim.robots.get(robot_id)
        status = None
        if robot is None:
            status = "unknown"
        elif self.cfg.get("enforce_assignment", True):
            asg = self.sim.assignment(sess["sub"], robot_id)
            if asg is None:
                status = "unauthorized"
            elif self.sim.assignment_expired(asg):
                status = "access_expired"
        old = sess.get("robot")
        if old and old != robot_id:
            self.sio.leave_room(sid, self.room(old))
            sess["robot"] = None
        if status:
            await self.send("brontal_status", {"brontal_id": robot_id, "status": status}, sid, robot_id)
            return
        sess["robot"] = robot_id
        self.sio.enter_room(sid, self.room(robot_id))
        await self.send("brontal_status", robot.status_message(), sid, robot_id)
        await self.send("hardware_profiles", self.profiles_message(robot), sid, robot_id)
        if robot.online and not robot.maintenance:
            self.ensure_frames(robot)  # a camera left streaming resumes for the new viewer
        after = robot.cfg.get("incoming_chat_after_s")
        if _is_number(after) and after >= 0 and not sess.get("chat_scheduled"):
            sess["chat_scheduled"] = True
            self.spawn(self._incoming_chat_later(sid, robot, after))

    async def _incoming_chat_later(self, sid, robot, after):
        await asyncio.sleep(after)
        sess = self.sessions.get(sid)
        if sess is None or sess.get("robot") != robot.id:
            return
        sender = robot.cfg.get("incoming_chat_sender") or next(iter(self.sim.devices), "VST-UNKNOWN")
        await self.comms.incoming_request(robot.id, sender)

    def profiles_message(self, robot):
        return {"brontal_id": robot.id, "board_preset": robot.board_preset, "rules": list(robot.profiles)}

    async def broadcast_status(self, robot):
        await self.send("brontal_status", robot.status_message(), self.room(robot.id), robot.id, answer=False)
        if robot.online and not robot.maintenance:
            self.ensure_frames(robot)
        elif self.media:
            await self.media.close_robot(robot.id)

    # -- commands ---------------------------------------------------------------------------
    async def h_profile_command(self, sid, sess, data):
        robot = self.bound_robot(sess, "profile_command")
        if robot is None:
            return
        pid = data.get("profile_id") if isinstance(data, dict) else None
        enabled = data.get("enabled") if isinstance(data, dict) else None
        value = data.get("value") if isinstance(data, dict) else None
        err = ""
        if not isinstance(pid, str) or not pid:
            log.info("profile_command without profile_id ignored")
            return
        for rule in robot.contract_breaches(pid, enabled, value, enabled is not None, value is not None):
            self.sim.add_violation(robot, rule, "profile_command", data, sid)
        if enabled is not None and not isinstance(enabled, bool):
            err = "INVALID COMMAND"
        elif value is not None and not _is_number(value):
            err = "INVALID COMMAND"
        elif not robot.online or robot.maintenance:
            err = "ROBOT OFFLINE"
        ok = False
        if not err:
            ok, err, pulse = robot.apply_profile(pid, enabled, value)
            if pulse:
                self.spawn(self._release_later(*pulse))
        mode = self.cfg.get("profile_results", "errors")
        if (not ok and mode != "none") or mode == "all":
            await self.send("hardware_profile_result",
                            {"brontal_id": robot.id, "profile_id": pid, "success": ok, "error": err},
                            sid, robot.id)

    @staticmethod
    async def _release_later(seconds, callback):
        await asyncio.sleep(seconds)
        callback()

    async def h_quellor_command(self, sid, sess, data):
        robot = self.bound_robot(sess, "quellor_command")
        if robot is None or not isinstance(data, dict):
            return
        if data.get("brontal_id") not in (None, robot.id):
            log.info("quellor_command for another robot ignored")
            return
        name, payload = data.get("event"), data.get("payload")
        if not isinstance(name, str) or not isinstance(payload, str):
            log.info("quellor_command with a non-text event or payload ignored")
            return
        if robot.board != "s3":
            log.info("camera command for a p4 board ignored")
            return
        err = robot.apply_camera(name, payload)
        if err:
            log.info("camera command %s=%s refused: %s", name, payload, err)
            return
        self.ensure_frames(robot)

    # -- JPEG frames ---------------------------------------------------------------------------
    def ensure_frames(self, robot):
        task = self.frame_tasks.get(robot.id)
        if robot.camera["stream"] and (task is None or task.done()):
            self.frame_tasks[robot.id] = asyncio.create_task(self._guarded(self._frame_loop(robot)))

    async def _frame_loop(self, robot):
        loop = asyncio.get_running_loop()
        counter = 0
        window_start, window_frames = time.monotonic(), 0
        next_at = time.monotonic()
        while robot.camera["stream"]:
            if not (robot.online and not robot.maintenance and self.subscribers(robot.id)):
                robot.fps_measured = 0.0
                return
            width, height = robot.frame_size()
            counter += 1
            jpeg = await loop.run_in_executor(None, frames.render, robot.id, counter, width, height,
                                              robot.camera["quality"])
            if self.cfg.get("frame_encoding") == "array":
                payload = {"brontal_id": robot.id, "data": list(jpeg)}
            else:
                payload = jpeg
            await self.send("deck:video", payload, self.room(robot.id), robot.id, answer=False)
            robot.frames_sent += 1
            window_frames += 1
            now = time.monotonic()
            if now - window_start >= 1.0:
                robot.fps_measured = window_frames / (now - window_start)
                window_start, window_frames = now, 0
            next_at += 1.0 / max(1, robot.camera["fps"])
            delay = next_at - time.monotonic()
            if delay < -0.5:  # fell behind: do not try to catch up
                next_at = time.monotonic()
                delay = 0
            await asyncio.sleep(max(0.0, delay))
        robot.fps_measured = 0.0

    # -- telemetry --------------------------------------------------------------------------
    async def _telemetry_loop(self, robot):
        while True:
            rate = robot.telemetry_rate
            await asyncio.sleep(1.0 / rate if rate > 0 else 0.5)
            if rate <= 0 or not robot.online or robot.maintenance or not self.subscribers(robot.id):
                continue
            try:
                await self.send(robot.telemetry_event, robot.telemetry(), self.room(robot.id), robot.id,
                                answer=False)
            except Exception:
                log.exception("telemetry of %s failed", robot.id)

    async def push_telemetry(self, robot, sample, event=None):
        await self.send(event or robot.telemetry_event, sample, self.room(robot.id), robot.id, answer=False)
        return len(self.subscribers(robot.id))

    # -- media signalling ------------------------------------------------------------------
    def capabilities(self, robot):
        supported = robot.cfg.get("av_profiles", list(AV_PROFILES))
        return {"brontal_id": robot.id, "protocol": AV_PROTOCOL,
                "profiles": [{"id": p, "supported": p in supported} for p in AV_PROFILES],
                "audio": {"codec": "pcma", "sample_rate": 8000, "channels": 1, "send": True,
                          "receive": True, "supported": True, "reason": ""}}

    async def h_video_discover(self, sid, sess, data):
        robot = self.bound_robot(sess, "video:discover")
        if robot is None or robot.board != "p4" or not robot.online or robot.maintenance:
            return
        await self.send("video:capabilities", self.capabilities(robot), sid, robot.id)

    async def h_video_open(self, sid, sess, data):
        robot = self.bound_robot(sess, "video:open")
        if robot is None or robot.board != "p4":
            return
        if not isinstance(data, dict) or data.get("protocol") != AV_PROTOCOL:
            await self.send("video:error", {"reason": "unsupported protocol"}, sid, robot.id)
            return
        profile = data.get("profile")
        supported = robot.cfg.get("av_profiles", list(AV_PROFILES))
        if profile not in supported:
            await self.send("video:error", {"reason": "profile unavailable"}, sid, robot.id)
            return
        if not robot.online or robot.maintenance:
            await self.send("video:error", {"reason": "robot offline"}, sid, robot.id)
            return
        session_id = "av-%s-%s" % (robot.id, secrets.token_hex(6))
        if self.media:
            # one media session per connection: a new open replaces the old one
            for old in [s.id for s in self.media.sessions.values() if s.sid == sid]:
                await self.media.close(old)
            await self.media.open(sid, robot, session_id, profile)
        await self.send("video:session", {"brontal_id": robot.id, "protocol": AV_PROTOCOL,
                                          "profile": profile, "session_id": session_id,
                                          "ice_servers": self.cfg.get("ice_servers", [])}, sid, robot.id)

    async def h_video_signal(self, sid, sess, data):
        robot = self.bound_robot(sess, "video:signal")
        if robot is None or not isinstance(data, dict):
            return
        session_id, kind, sdp = data.get("session_id"), data.get("type"), data.get("sdp")
        if not isinstance(session_id, str) or kind not in ("offer", "candidate") or not isinstance(sdp, str):
            log.info("malformed video:signal ignored")
            return
        if self.media is None:
            if kind == "offer":
                await self.send("video:state", {"session_id": session_id,
                                                "state": "failed: media unavailable"}, sid, robot.id)
            return
        await self.media.signal(sid, robot, session_id, kind, sdp)

    async def h_video_close(self, sid, sess, data):
        session_id = data.get("session_id") if isinstance(data, dict) else None
        if self.media and isinstance(session_id, str):
            await self.media.close(session_id)

    async def h_audio_volume(self, sid, sess, data):
        robot = self.bound_robot(sess, "audio:volume")
        if robot is None or not isinstance(data, dict):
            return
        session_id, percent = data.get("session_id"), data.get("percent")
        if isinstance(percent, int) and not isinstance(percent, bool) and 0 <= percent <= 100:
            robot.speaker_volume = percent
            reply = {"session_id": session_id, "success": True, "percent": percent, "reason": ""}
        else:
            reply = {"session_id": session_id, "success": False, "percent": robot.speaker_volume,
                     "reason": "invalid volume"}
        if self.media:
            reply = self.media.volume_reply(robot, reply)
        await self.send("audio:volume_state", reply, sid, robot.id)

    # -- faults ------------------------------------------------------------------------------
    async def send_prepared(self, robot_id, event, payload_text):
        """Sends one event whose JSON payload is already text to every connection bound to the
        robot, straight through Engine.IO: a payload of many megabytes costs the hub no JSON
        encoding on its event loop, so the hub keeps reading what consoles send meanwhile."""
        packet = '2["%s",%s]' % (event, payload_text)
        sent = 0
        for sid in self.subscribers(robot_id):
            try:
                eio_sid = self.sio.manager.eio_sid_from_sid(sid, "/")
                if eio_sid is None:
                    continue
                await self.sio.eio.send(eio_sid, packet)
                self.emitted[event] = self.emitted.get(event, 0) + 1
                sent += 1
            except Exception:
                log.exception("prepared %s to %s failed", event, sid)
        return sent

    async def drop_all(self, mode="abort"):
        """Ends every hub connection: "abort" cuts the TCP connections (clients
        reconnect), "disconnect" sends a Socket.IO disconnect (clients do not)."""
        count = len(self.sessions)
        for sess in self.sessions.values():
            sess["dropped_by"] = "hub"
        if mode == "disconnect":
            for sid in list(self.sessions):
                try:
                    await self.sio.disconnect(sid)
                except Exception:
                    log.exception("disconnect of %s failed", sid)
            return count
        for transport in list(self.transports):
            transport.abort()
        self.transports.clear()
        for sock in list(self.sio.eio.sockets.values()):
            try:
                await sock.close(wait=False, abort=True)
            except Exception:
                log.exception("closing an engine.io socket failed")
        self.sio.eio.sockets.clear()
        return count

    def silence_all(self):
        """Every open hub connection goes silent: the socket stays open, but nothing is sent
        on it any more (no events, no pings) and whatever arrives on it is dropped unseen.
        The console has to notice by its own heartbeat. New connections are served as usual."""
        count = 0
        for sock in list(self.sio.eio.sockets.values()):
            if getattr(sock, "_fleetsim_silent", False):
                continue

            async def drop(*_args, **_kwargs):
                return None

            async def alive():
                return True

            sock._fleetsim_silent = True
            sock.send = drop
            sock.receive = drop
            sock.check_ping_timeout = alive
            sock.schedule_ping = lambda: None
            sock.last_ping = None
            count += 1
        for sess in self.sessions.values():
            sess["dropped_by"] = "hub"
            sess["silenced"] = True
        return count

    async def end_silence(self):
        """Closes the silenced connections (the console may have left them long ago)."""
        for sock in list(self.sio.eio.sockets.values()):
            if getattr(sock, "_fleetsim_silent", False):
                try:
                    await sock.close(wait=False, abort=True)
                except Exception:
                    log.exception("closing a silenced connection failed")

    def silenced_count(self):
        return sum(1 for s in self.sessions.values() if s.get("silenced"))

    def session_list(self):
        out = []
        for sid, s in self.sessions.items():
            try:
                eio_sid = self.sio.manager.eio_sid_from_sid(sid, "/")
            except Exception:
                eio_sid = None
            out.append(dict(s, eio_sid=eio_sid, cookie_echoed=self.cookie_seen.get(eio_sid)))
        return out
