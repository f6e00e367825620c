"""Control API routes for the robots' media settings (see media.DEFAULT_SETTINGS)."""

from .webcommon import error, json_response, read_json


def _number(low, high):
    def check(value):
        return isinstance(value, (int, float)) and not isinstance(value, bool) and low <= value <= high
    return check


def _optional(check):
    return lambda value: value is None or check(value)


RULES = {
    "stamp": lambda v: isinstance(v, bool),
    "echo": lambda v: isinstance(v, bool),
    "fail_profile": _optional(lambda v: isinstance(v, str) and 0 < len(v) <= 32),
    "close_after_ms": _optional(_number(0, 600000)),
    "early_candidates": lambda v: isinstance(v, bool),
    "volume_percent_offset": lambda v: isinstance(v, int) and not isinstance(v, bool) and -100 <= v <= 100,
    "ice_fail": lambda v: isinstance(v, bool),
    "ice_fail_report_ms": _number(0, 60000),
    "freeze_video": lambda v: isinstance(v, bool),
    "fps": _optional(_number(1, 60)),
    "video_loss_percent": _number(0, 100),
    "video_kbps": _optional(_number(500, 3000)),
    "busy_picture": lambda v: isinstance(v, bool),
}


def add_media_routes(app, sim):
    """GET /media: the settings and every robot's sessions. POST /media: change settings."""

    def media():
        return sim.hub.media

    async def get(request):
        if media() is None:
            return error(503, "WebRTC media unavailable")
        return json_response({"settings": dict(media().settings),
                              "sessions": {rid: media().stats(rid) for rid in sim.robots}})

    async def post(request):
        if media() is None:
            return error(503, "WebRTC media unavailable")
        body = await read_json(request)
        if not isinstance(body, dict):
            return error(400, "body must be an object")
        for key, value in body.items():
            rule = RULES.get(key)
            if rule is None:
                return error(400, "%s is not a media setting" % key)
            if not rule(value):
                return error(400, "bad value for %s" % key)
        media().settings.update(body)
        return json_response({"settings": dict(media().settings)})

    app.router.add_get("/media", get)
    app.router.add_post("/media", post)
