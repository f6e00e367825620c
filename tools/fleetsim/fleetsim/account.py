"""Sign-in host, account API host and city service host."""

import hashlib
import html
import logging
import time
from urllib.parse import urlencode, urlsplit, urlunsplit

from aiohttp import web

from . import frames
from .tokens import TokenError, bearer
from .webcommon import LOOPBACK_HOSTS, error, json_response, make_app

log = logging.getLogger("fleetsim.account")

CALLBACK = "ostelmar-quellor://auth"


# -- redirect check ------------------------------------------------------------------
def redirect_allowed(target):
    """Only the console's scheme callback or a plain-HTTP loopback page may receive a token."""
    if not isinstance(target, str) or not target or len(target) > 2048:
        return False
    if target.rstrip("/") == CALLBACK:
        return True
    if any(ch in target for ch in "\r\n\t \\"):
        return False
    try:
        parts = urlsplit(target)
        port = parts.port  # raises on a bad port
    except ValueError:
        return False
    if parts.scheme != "http" or parts.fragment:
        return False
    if parts.username is not None or parts.password is not None or "@" in parts.netloc:
        return False
    if parts.hostname not in LOOPBACK_HOSTS:
        return False
    return port is None or 0 < port < 65536


def with_token(target, token):
    parts = urlsplit(target)
    query = parts.query + ("&" if parts.query else "") + urlencode({"token": token})
    if target.rstrip("/") == CALLBACK:
        return CALLBACK + "?" + query
    return urlunsplit((parts.scheme, parts.netloc, parts.path or "/", query, ""))


# -- authorisation -------------------------------------------------------------------
def authorise(sim, request):
    """Gives (operator, claims) or an error response (401 bad token, 403 not allowed)."""
    token = bearer(request)
    try:
        claims = sim.tokens.verify(token)
    except TokenError as exc:
        return None, error(exc.status, str(exc))
    op = sim.operators.get(claims["sub"].strip())
    if op is None:
        return None, error(403, "unknown operator")
    if op.get("suspended"):
        return None, error(403, "operator suspended")
    return (op, claims), None


# -- body shapes ---------------------------------------------------------------------
def user_object(sim, op):
    style = op.get("key_style", "snake")
    avatar = sim.expand(op.get("avatar_url"))
    if style == "snake":
        user = {"id": op["sub"], "user_id": "u-" + op["sub"], "name": op["name"],
                "username": op["username"], "email": op.get("email"), "avatar_url": avatar}
    elif style == "alt":
        user = {"supertokens_id": op["sub"], "display_name": op["name"], "handle": op["username"],
                "email": op.get("email"), "avatarUrl": avatar, "roles": ["operator"]}
    else:  # camel
        user = {"userId": op["sub"], "displayName": op["name"], "username": op["username"],
                "photo_url": avatar, "timeJoined": int(sim.started * 1000)}
    return {k: v for k, v in user.items() if v is not None}


def wrap(obj, shape):
    if shape == "plain":
        return obj
    for key in reversed(shape.split(".")):
        obj = {key: obj}
    return obj


def device_entry(sim, asg, style):
    robot = sim.robots[asg["robot"]]
    cfg = robot.cfg
    op = sim.operators[asg["operator"]]
    image = sim.expand(cfg.get("image_url"))
    detail = asg.get("access_detail", cfg.get("access_detail"))
    expires = asg.get("expires_at")
    if style == "snake":
        e = {"brontal_id": robot.id, "name": robot.name, "unit_class": cfg["unit_class"],
             "kind": "brontal", "operator_id": op["sub"], "image_url": image,
             "access_detail": detail, "expires_at": expires}
        if robot.maintenance:
            e["status"] = "maintenance"
        else:
            e["online"] = robot.online
    elif style == "camel":
        e = {"brontalId": robot.id, "displayName": robot.name, "unitClass": cfg["unit_class"],
             "kind": "Brontal", "operator": {"username": op["username"].upper()},
             "asset": {"thumbnailUrl": image}, "accessDetail": detail, "accessExpiresAt": expires}
        if robot.maintenance:
            e["operationalStatus"] = "under repair"
        else:
            e["isOnline"] = robot.online
    else:  # alt
        e = {"asset_id": robot.id, "designation": robot.name, "model": cfg["unit_class"],
             "operator_username": op["username"], "asset": "n/a", "brontal": {"picture": image},
             "rental_expires_at": expires,
             "status": "maintenance" if robot.maintenance else ("active" if robot.online else "inactive")}
    return {k: v for k, v in e.items() if v is not None}


def devices_body(sim, op):
    style = op.get("device_style", "snake")
    shape = op.get("devices_shape", "devices")
    rows = []
    for asg in sim.scenario["assignments"]:
        if asg["operator"] == op["sub"] or op.get("include_foreign"):
            rows.append(device_entry(sim, asg, style))
    if op.get("include_foreign"):
        rows.append({"id": "CHG-0001", "kind": "charger", "name": "DOCK CHARGER"})
    if shape == "invalid":
        return {"devices": {"count": len(rows)}}
    if shape == "array":
        return rows
    return wrap(rows, shape)


def asset_body(sim, robot, shape, bad_manifest=False):
    manifest = {"board_preset": robot.board_preset,
                "pin_automations": "not-a-list" if bad_manifest else list(robot.profiles)}
    asset = {"id": robot.id, "name": robot.name, "unit_class": robot.cfg["unit_class"],
             "hardware_manifest": manifest}
    if shape == "data.asset":
        return {"data": {"asset": asset}}
    if shape == "asset":
        return {"asset": asset}
    return asset


# -- sign-in host ----------------------------------------------------------------------
PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>Ostelmar sign-in (fleet simulator)</title>
<style>body{{font-family:sans-serif;background:#10151c;color:#dfe7ef;margin:3em}}
label{{display:block;margin:.4em 0}}button{{margin-top:1em;padding:.5em 2em}}</style></head>
<body><h1>OSTELMAR // OPERATOR SIGN-IN</h1><p>Simulated account service. Pick an operator.</p>
<form method="post" action="/signin">
<input type="hidden" name="auth_redirect" value="{redirect}">
{choices}
<label>Token lifetime <select name="ttl">
<option value="3600">1 hour</option><option value="86400">1 day</option>
<option value="300">5 minutes</option><option value="30">30 seconds</option></select></label>
<button type="submit" id="signin">SIGN IN</button>
</form></body></html>
"""


def _page(sim, redirect):
    choices = []
    for i, op in enumerate(sim.scenario["operators"]):
        choices.append('<label><input type="radio" name="operator" value="%s"%s> %s (%s)</label>' % (
            html.escape(op["sub"], quote=True), " checked" if i == 0 else "",
            html.escape(str(op["name"])), html.escape(str(op["username"]))))
    return PAGE.format(redirect=html.escape(redirect, quote=True), choices="\n".join(choices))


def signin_app(sim):
    app = make_app(sim, "signin")

    async def page(request):
        target = request.query.get("auth_redirect", "")
        if not redirect_allowed(target):
            return web.Response(status=400, text="auth_redirect is missing or not allowed\n")
        return web.Response(text=_page(sim, target), content_type="text/html")

    async def signin(request):
        if request.method == "POST":
            form = await request.post()
        else:
            form = request.query
        target = form.get("auth_redirect", "")
        if not isinstance(target, str) or not redirect_allowed(target):
            return web.Response(status=400, text="auth_redirect is missing or not allowed\n")
        sub = form.get("operator") or sim.scenario["operators"][0]["sub"]
        op = sim.operators.get(sub) if isinstance(sub, str) else None
        if op is None:
            return web.Response(status=400, text="unknown operator\n")
        try:
            ttl = int(form.get("ttl", 3600))
        except (TypeError, ValueError):
            return web.Response(status=400, text="ttl must be a whole number\n")
        if not 1 <= ttl <= 30 * 86400:
            return web.Response(status=400, text="ttl out of range\n")
        op = dict(op, avatar_url_resolved=sim.expand(op.get("avatar_url")))
        token = sim.tokens.for_operator(op, ttl=ttl)
        log.info("signed in %s, redirecting to %s", sub, target)
        return web.Response(status=302, headers={"Location": with_token(target, token),
                                                 "Cache-Control": "no-store"})

    async def profile(request):
        result, err = authorise(sim, request)
        if err is not None:
            return err
        op, _ = result
        status = op.get("signin_profile_status")
        if status:
            return error(int(status), "forced by scenario")
        # The sign-in service answers with the user wrapped once in `user`.
        return json_response({"status": "OK", "user": user_object(sim, op)})

    async def avatar(request):
        sub = request.match_info["sub"]
        op = sim.operators.get(sub)
        if op is None:
            raise web.HTTPNotFound()
        digest = hashlib.sha1(sub.encode()).digest()
        png = frames.square_png("".join(w[0] for w in str(op["name"]).split()[:2]) or "?",
                                (digest[0] // 2 + 40, digest[1] // 2 + 40, digest[2] // 2 + 40))
        return web.Response(body=png, content_type="image/png")

    app.router.add_get("/", page)
    app.router.add_route("*", "/signin", signin)
    app.router.add_get("/api/user/profile", profile)
    app.router.add_get("/avatars/{sub}.png", avatar)
    return app


# -- account API host ------------------------------------------------------------------
def account_app(sim):
    app = make_app(sim, "account")

    async def profile(request):
        result, err = authorise(sim, request)
        if err is not None:
            return err
        op, _ = result
        status = op.get("account_profile_status")
        if status:
            return error(int(status), "forced by scenario")
        return json_response(wrap(user_object(sim, op), op.get("profile_shape", "plain")))

    async def devices(request):
        result, err = authorise(sim, request)
        if err is not None:
            return err
        op, _ = result
        status = op.get("devices_status")
        if status:
            return error(int(status), "forced by scenario")
        return json_response(devices_body(sim, op))

    async def asset(request):
        return _asset(sim, request, "account")

    async def image(request):
        robot = sim.robots.get(request.match_info["id"])
        if robot is None:
            raise web.HTTPNotFound()
        digest = hashlib.sha1(robot.id.encode()).digest()
        png = frames.square_png(robot.name[:2], (digest[0] // 3, digest[1] // 3 + 60, digest[2] // 3 + 80))
        return web.Response(body=png, content_type="image/png")

    app.router.add_get("/v1/auth/profile", profile)
    app.router.add_get("/v1/me/devices", devices)
    app.router.add_get("/v1/assets/{id}", asset)
    app.router.add_get("/images/{id}.png", image)
    return app


def _asset(sim, request, host):
    robot = sim.robots.get(request.match_info["id"])
    if robot is None:
        return error(404, "no such asset")
    source = robot.cfg.get("asset_source", "account")
    if source == "bad-manifest":
        return json_response(asset_body(sim, robot, robot.cfg.get("asset_shape"), bad_manifest=True))
    if source == "none" or (source != "both" and source != host):
        return error(404, "no asset record here")
    return json_response(asset_body(sim, robot, robot.cfg.get("asset_shape", "data.asset")))


def city_app(sim):
    app = make_app(sim, "city")

    async def asset(request):
        return _asset(sim, request, "city")

    async def health(request):
        return json_response({"ok": True, "time": time.time()})

    app.router.add_get("/api/assets/{id}", asset)
    app.router.add_get("/api/health", health)
    return app
