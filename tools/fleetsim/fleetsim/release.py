"""Release feed: "/latest-standby.json" and the packages it names, signed with
Debian's minisign and the test key in tools/fleetsim/keys."""

import base64
import hashlib
import logging
import os
import shutil
import subprocess
import tempfile

from aiohttp import web

from .webcommon import error, json_response, make_app

log = logging.getLogger("fleetsim.release")

KEY_DIR = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "keys")
SECRET_KEY = os.path.join(KEY_DIR, "test-release.key")
PUBLIC_KEY = os.path.join(KEY_DIR, "test-release.pub")


class SigningError(RuntimeError):
    pass


def sign(path, legacy=False, key=SECRET_KEY, trusted_comment=None):
    """Signs `path` with minisign; gives the signature file's text."""
    sig_path = path + (".legacy" if legacy else "") + ".minisig"
    cmd = ["minisign", "-S", "-s", key, "-m", path, "-x", sig_path]
    if legacy:
        cmd.insert(2, "-l")
    if trusted_comment:
        cmd += ["-t", trusted_comment]
    try:
        proc = subprocess.run(cmd, stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
    except (OSError, subprocess.TimeoutExpired) as exc:
        raise SigningError("minisign could not run: %s" % exc) from None
    if proc.returncode != 0:
        raise SigningError("minisign failed: %s" % proc.stderr.decode(errors="replace").strip())
    with open(sig_path, "r", encoding="utf-8") as fh:
        return fh.read()


def _package_name(version, platform):
    if platform.startswith("windows"):
        return "PELORIN_%s_x64-setup.exe" % version
    if platform.startswith("darwin"):
        return "PELORIN_%s_universal.app.tar.gz" % version
    return "pelorin_%s_amd64.AppImage" % version


class Release:
    def __init__(self, sim, cfg):
        self.sim = sim
        self.cfg = dict(cfg)
        self.dir = tempfile.mkdtemp(prefix="fleetsim-release-")
        self.packages = {}     # file name -> {"path", "sig_prehashed", "sig_legacy", "size"}
        self.corrupt = False
        self.build()

    def close(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def build(self):
        """Writes one package per platform for the announced version and signs it both ways."""
        version = self.cfg["version"]
        size = int(self.cfg.get("package_size", 65536))
        size = max(64, min(size, 64 * 1024 * 1024))
        for platform in self.cfg["platforms"]:
            name = _package_name(version, platform)
            if name in self.packages:
                continue
            path = os.path.join(self.dir, name)
            seed = hashlib.sha256(("%s/%s" % (version, name)).encode()).digest()
            with open(path, "wb") as fh:
                header = ("PELORIN TEST PACKAGE %s %s\n" % (version, platform)).encode()
                fh.write(header)
                block = seed * 64
                left = size - len(header)
                while left > 0:
                    fh.write(block[:left])
                    left -= len(block)
            self.packages[name] = {
                "path": path, "size": os.path.getsize(path),
                "sig_prehashed": sign(path, legacy=False,
                                      trusted_comment="timestamp:0\tfile:%s\thashed" % name),
                "sig_legacy": sign(path, legacy=True,
                                   trusted_comment="timestamp:0\tfile:%s" % name),
            }

    def configure(self, changes):
        for key in ("version", "notes", "pub_date", "available", "signature", "platforms",
                    "content_length", "top_level", "package_size"):
            if key in changes:
                self.cfg[key] = changes[key]
        if "corrupt_signature" in changes:
            self.corrupt = bool(changes["corrupt_signature"])
        self.build()

    def signature(self, name):
        pkg = self.packages[name]
        text = pkg["sig_legacy"] if self.cfg.get("signature") == "legacy" else pkg["sig_prehashed"]
        if self.corrupt:
            lines = text.split("\n")
            raw = bytearray(base64.b64decode(lines[1]))
            raw[-1] ^= 0x01  # flip one bit of the signature itself
            lines[1] = base64.b64encode(bytes(raw)).decode()
            text = "\n".join(lines)
        # The feed carries the whole signature file as Base64 text.
        return base64.b64encode(text.encode()).decode()

    def feed(self):
        version = self.cfg["version"]
        base = self.sim.origin("release") + "/packages/"
        platforms = {}
        for platform in self.cfg["platforms"]:
            name = _package_name(version, platform)
            platforms[platform] = {"url": base + name, "signature": self.signature(name)}
        body = {"version": version, "notes": self.cfg.get("notes"),
                "pub_date": self.cfg.get("pub_date")}
        if self.cfg.get("top_level"):
            first = self.cfg["platforms"][0]
            body.update(platforms[first])
        else:
            body["platforms"] = platforms
        return {k: v for k, v in body.items() if v is not None}

    def state(self):
        return {"config": self.cfg, "corrupt_signature": self.corrupt,
                "packages": {n: {"size": p["size"]} for n, p in self.packages.items()},
                "public_key": PUBLIC_KEY}


def release_app(sim):
    app = make_app(sim, "release")

    async def latest(request):
        rel = sim.release
        if not rel.cfg.get("available", True):
            return web.Response(status=204)
        return json_response(rel.feed())

    async def package(request):
        rel = sim.release
        name = request.match_info["name"]
        pkg = rel.packages.get(name)
        if pkg is None:
            return error(404, "no such package")
        if name.endswith(".minisig"):
            raise web.HTTPNotFound()
        if rel.cfg.get("content_length", True):
            return web.FileResponse(pkg["path"], headers={"Content-Type": "application/octet-stream"})
        # Chunked, without a length: the client cannot know the total.
        resp = web.StreamResponse(headers={"Content-Type": "application/octet-stream"})
        resp.enable_chunked_encoding()
        await resp.prepare(request)
        with open(pkg["path"], "rb") as fh:
            while True:
                chunk = fh.read(16384)
                if not chunk:
                    break
                await resp.write(chunk)
        await resp.write_eof()
        return resp

    async def signature_file(request):
        rel = sim.release
        name = request.match_info["name"]
        if name not in rel.packages:
            return error(404, "no such package")
        return web.Response(text=base64.b64decode(rel.signature(name)).decode(),
                            content_type="text/plain")

    app.router.add_get("/latest-standby.json", latest)
    app.router.add_get("/packages/{name}.minisig", signature_file)
    app.router.add_get("/packages/{name}", package)
    return app
