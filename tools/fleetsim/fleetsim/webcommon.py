"""Pieces shared by the HTTP listeners: fault injection, CORS for loopback pages,
JSON helpers and a guard that turns any handler error into a 500."""

import asyncio
import json
import logging
import secrets
from urllib.parse import urlsplit

from aiohttp import web

log = logging.getLogger("fleetsim.http")

LOOPBACK_HOSTS = ("127.0.0.1", "localhost", "::1")
AFFINITY_COOKIE = "fleetsim_affinity"


def is_loopback_origin(origin):
    try:
        parts = urlsplit(origin)
        return parts.scheme in ("http", "https") and parts.hostname in LOOPBACK_HOSTS
    except ValueError:
        return False


PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def json_response(data, status=200, headers=None):
    return web.Response(text=json.dumps(data), status=status, content_type="application/json",
                        headers=headers)


def error(status, message):
    return json_response({"error": message}, status=status)


async def read_json(request, default=None):
    """The request's JSON body; an empty body gives `default`; bad JSON raises 400."""
    body = await request.read()
    if not body.strip():
        return {} if default is None else default
    try:
        return json.loads(body)
    except ValueError:
        raise web.HTTPBadRequest(text=json.dumps({"error": "body is not JSON"}),
                                 content_type="application/json") from None


def make_app(sim, host_name, cors=True):
    """An aiohttp application for one listener, with the common middlewares."""

    @web.middleware
    async def guard(request, handler):
        try:
            return await handler(request)
        except web.HTTPException:
            raise
        except asyncio.CancelledError:
            raise
        except Exception:  # never let a handler error take the listener down
            log.exception("%s %s %s failed", host_name, request.method, request.path)
            return error(500, "internal error")

    @web.middleware
    async def record(request, handler):
        sim.record_request(host_name, request)
        resp = await handler(request)
        # A harmless cookie, so that a client's cookie jar can be seen at work
        # (the request log lists the cookie names that come back).
        if AFFINITY_COOKIE not in request.cookies and isinstance(resp, web.StreamResponse) \
                and not resp.prepared:
            resp.set_cookie(AFFINITY_COOKIE, secrets.token_hex(8), path="/", httponly=True, samesite="Lax")
        return resp

    @web.middleware
    async def faults(request, handler):
        rule = sim.faults.http_rule(host_name, request.path)
        if rule is None:
            return await handler(request)
        if rule.get("delay_ms"):
            await asyncio.sleep(rule["delay_ms"] / 1000.0)
        if rule.get("body_bytes") is not None:
            # A picture's opening and then nothing but zeros, as large as asked: for size caps.
            size = rule["body_bytes"]
            return web.Response(body=(PNG_SIGNATURE + bytes(max(0, size - len(PNG_SIGNATURE))))[:size],
                                status=rule.get("status") or 200, content_type="image/png")
        if rule.get("status"):
            body = rule.get("body")
            if body is None:
                return error(rule["status"], "injected fault")
            if isinstance(body, str):
                return web.Response(text=body, status=rule["status"], content_type="application/json")
            return json_response(body, status=rule["status"])
        if rule.get("reset"):
            if request.transport is not None:
                request.transport.abort()
            raise web.HTTPServiceUnavailable()
        return await handler(request)

    @web.middleware
    async def cors_mw(request, handler):
        origin = request.headers.get("Origin")
        allowed = origin and is_loopback_origin(origin)
        if request.method == "OPTIONS" and allowed:
            resp = web.Response(status=204)
        else:
            resp = await handler(request)
        if allowed:
            resp.headers["Access-Control-Allow-Origin"] = origin
            resp.headers["Access-Control-Allow-Credentials"] = "true"
            resp.headers["Access-Control-Allow-Headers"] = "Authorization, rid, st-auth-mode, Content-Type"
            resp.headers["Access-Control-Allow-Methods"] = "GET, POST, OPTIONS"
            resp.headers["Vary"] = "Origin"
        return resp

    middlewares = [guard, faults] if host_name in ("control", "hub") else [guard, record, faults]
    if cors:
        middlewares.append(cors_mw)
    app = web.Application(middlewares=middlewares, client_max_size=4 * 1024 * 1024)
    app["sim"] = sim
    return app
