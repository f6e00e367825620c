"""Release feed: "/latest-standby.json" and the packages it names, signed with
Debian's minisign and the test key in tools/fleetsim/keys."""

import asyncio
import base64
import hashlib
import json
import logging
import os
import shutil
import struct
import subprocess
import tempfile
import urllib.parse

from aiohttp import web

from .webcommon import error, json_response, make_app

log = logging.getLogger("fleetsim.release")

KEY_DIR = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "keys")
SECRET_KEY = os.path.join(KEY_DIR, "test-release.key")
PUBLIC_KEY = os.path.join(KEY_DIR, "test-release.pub")

MAX_PACKAGE_SIZE = 1024 * 1024 * 1024
# A hung feed answers at the latest after this long (or at reset, or when the simulator stops).
HANG_LIMIT_S = 120
# Where the package folders go: FLEETSIM_RELEASE_DIR (e.g. a build folder) or the system's.
RELEASE_DIR_ENV = "FLEETSIM_RELEASE_DIR"
CUT_GRACE_S = 0.3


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


def fake_appimage_head(size):
    """The head of a `size`-byte file shaped as an AppImage, as the console's installer checks
    it: a 64-bit x86-64 ELF header whose program ends after its 64 bytes (a section header table
    of no entries there), then a SquashFS superblock that uses the rest of the file. Nothing of
    it runs; it only passes for an AppImage. Files under 160 bytes get the ELF magic only."""
    if size < 160:
        return b"\x7fELF"
    elf = (b"\x7fELF" + bytes([2, 1, 1]) + bytes(9)
           + struct.pack("<HHIQQQIHHHHHH", 2, 62, 1, 0, 0, 64, 0, 64, 56, 0, 64, 0, 0))
    superblock = bytearray(96)
    superblock[0:4] = b"hsqs"
    struct.pack_into("<Q", superblock, 40, size - 64)
    return elf + bytes(superblock)


def _package_name(version, platform):
    if platform.startswith("windows"):
        return "PELORIN_%s_x64-setup.exe" % version
    if platform.startswith("darwin"):
        return "PELORIN_%s_universal.app.tar.gz" % version
    return "pelorin_%s_amd64.AppImage" % version


def _etag(path):
    """The validator aiohttp's file responses send, so a cut answer and the range request
    that follows it name the same file."""
    st = os.stat(path)
    return '"%x-%x"' % (st.st_mtime_ns, st.st_size)


class Release:
    def __init__(self, sim, cfg):
        self.sim = sim
        self.cfg = dict(cfg)
        parent = os.environ.get(RELEASE_DIR_ENV) or None
        if parent:
            os.makedirs(parent, exist_ok=True)
        self.dir = tempfile.mkdtemp(prefix="fleetsim-release-", dir=parent)
        self.packages = {}     # file name -> {"path", "sig_prehashed", "sig_legacy", "size"}
        self.corrupt = False
        self.interruptions_left = 0
        self._unhang = None    # asyncio.Event of the hung feed requests, made on first use
        self.external = None   # the feed entry of a real package (`feed_file`), or None
        self._apply_faults()
        self.build()
        self._load_external()

    def _apply_faults(self):
        self.interruptions_left = int(self.cfg.get("interruptions", 1)) if self.cfg.get("interrupt_after") else 0

    def reset(self, cfg):
        self.cfg = dict(cfg)
        self.corrupt = False
        self._apply_faults()
        self.wake()
        self.build()
        self._load_external()

    def _load_external(self):
        """`feed_file`: a feed entry that scripts/package wrote beside its package. The feed then
        announces that release, its packages are served from the entry's folder and keep the
        signatures the entry carries."""
        for name in [n for n, p in self.packages.items() if p.get("external")]:
            del self.packages[name]
        self.external = None
        path = self.cfg.get("feed_file")
        if not path:
            return
        with open(path, "r", encoding="utf-8") as fh:
            entry = json.load(fh)
        folder = os.path.dirname(os.path.abspath(path))
        names = {}
        for platform, item in entry.get("platforms", {}).items():
            name = os.path.basename(urllib.parse.urlparse(item["url"]).path)
            file = os.path.join(folder, name)
            if not os.path.isfile(file):
                raise SigningError("the feed entry names %s, which is not beside it" % name)
            self.packages[name] = {"path": file, "size": os.path.getsize(file), "external": True,
                                   "sig_prehashed": base64.b64decode(item["signature"]).decode(),
                                   "sig_legacy": base64.b64decode(item["signature"]).decode()}
            names[platform] = name
        self.external = {"entry": entry, "names": names}

    def wake(self):
        """Ends every hung feed request (on the event loop's thread)."""
        if self._unhang is not None:
            self._unhang.set()
            self._unhang = None

    async def hang(self):
        if self._unhang is None:
            self._unhang = asyncio.Event()
        event = self._unhang
        try:
            await asyncio.wait_for(event.wait(), HANG_LIMIT_S)
        except asyncio.TimeoutError:
            pass

    def close(self):
        self.wake()
        shutil.rmtree(self.dir, ignore_errors=True)

    def build(self):
        """Writes one package per platform for the announced version and signs it both ways.
        Linux packages are shaped as an AppImage (fake_appimage_head)."""
        version = self.cfg["version"]
        size = int(self.cfg.get("package_size", 65536))
        size = max(64, min(size, MAX_PACKAGE_SIZE))
        for platform in self.cfg["platforms"]:
            name = _package_name(version, platform)
            if name in self.packages and self.packages[name]["size"] == size:
                continue
            path = os.path.join(self.dir, name)
            seed = hashlib.sha256(("%s/%s" % (version, name)).encode()).digest()
            with open(path, "wb") as fh:
                header = ("PELORIN TEST PACKAGE %s %s\n" % (version, platform)).encode()
                if platform.startswith("linux"):
                    header = fake_appimage_head(size) + header
                fh.write(header[:size])
                block = seed * 2048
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
                    "content_length", "top_level", "package_size", "interrupt_after", "interruptions",
                    "hang_feed", "feed_file"):
            if key in changes:
                self.cfg[key] = changes[key]
        if "corrupt_signature" in changes:
            self.corrupt = bool(changes["corrupt_signature"])
        if "interrupt_after" in changes or "interruptions" in changes:
            self._apply_faults()
        self.build()
        if "feed_file" in changes:
            self._load_external()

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
        base = self.sim.origin("release") + "/packages/"
        if self.external:
            body = dict(self.external["entry"])
            body["platforms"] = {platform: {"url": base + name, "signature": self.signature(name)}
                                 for platform, name in self.external["names"].items()}
            return body
        version = self.cfg["version"]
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
                "interruptions_left": self.interruptions_left,
                "packages": {n: {"size": p["size"]} for n, p in self.packages.items()},
                "public_key": PUBLIC_KEY}


def release_app(sim):
    app = make_app(sim, "release")

    async def latest(request):
        rel = sim.release
        if rel.cfg.get("hang_feed"):
            # Accepts the request and says nothing until woken (reset, the fault switched off,
            # the simulator stopping) or the limit passes.
            await rel.hang()
            return error(503, "the feed was hung")
        if not rel.cfg.get("available", True):
            return web.Response(status=204)
        return json_response(rel.feed())

    async def cut_short(request, pkg, keep, with_length):
        """An answer whose connection drops after `keep` bytes: announced with its length and
        range support (a 206 from where a "bytes=N-" range asks), or chunked without either."""
        start = 0
        if with_length:
            try:
                start = request.http_range.start or 0
            except ValueError:
                start = 0
            start = max(0, min(start, pkg["size"] - 1))
            resp = web.StreamResponse(status=206 if start else 200,
                                      headers={"Content-Type": "application/octet-stream",
                                               "Accept-Ranges": "bytes", "ETag": _etag(pkg["path"])})
            if start:
                resp.headers["Content-Range"] = "bytes %d-%d/%d" % (start, pkg["size"] - 1, pkg["size"])
            resp.content_length = pkg["size"] - start
        else:
            resp = web.StreamResponse(headers={"Content-Type": "application/octet-stream"})
            resp.enable_chunked_encoding()
        await resp.prepare(request)
        with open(pkg["path"], "rb") as fh:
            fh.seek(start)
            left = min(keep, pkg["size"] - start - 1)
            while left > 0:
                chunk = fh.read(min(65536, left))
                if not chunk:
                    break
                await resp.write(chunk)
                left -= len(chunk)
        await resp.drain()
        # A graceful close once the client has had time to read what was sent: a client that
        # meets the end before any answer (an abort drops unread bytes; a close at once can
        # race its reading) sends the same request again by itself.
        await asyncio.sleep(CUT_GRACE_S)
        if request.transport is not None:
            request.transport.close()
        return resp

    async def package(request):
        rel = sim.release
        name = request.match_info["name"]
        pkg = rel.packages.get(name)
        if pkg is None:
            return error(404, "no such package")
        if name.endswith(".minisig"):
            raise web.HTTPNotFound()
        keep = rel.cfg.get("interrupt_after")
        if keep and rel.interruptions_left > 0:
            rel.interruptions_left -= 1
            return await cut_short(request, pkg, int(keep), rel.cfg.get("content_length", True))
        if rel.cfg.get("content_length", True):
            # Range and If-Range are answered as aiohttp does (206 with Content-Range).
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
