#!/usr/bin/python3
"""Reference receiver for bench/av: headless Chromium running page/ (the npm socket.io client,
RTCPeerConnection, requestVideoFrameCallback + VideoFrame.copyTo of the stamp rows). Serves the
page on loopback, gives it CLOCK_MONOTONIC, and measures the CPU and PSS of Chromium's whole
process tree over the page's measuring window. Prints one JSON object."""

import argparse
import asyncio
import json
import os
import shutil
import signal
import sys
import tempfile
import time

from aiohttp import web

HERE = os.path.dirname(os.path.abspath(__file__))
TICK = os.sysconf("SC_CLK_TCK")


def tree(root):
    """root and all its descendants."""
    children = {}
    for name in os.listdir("/proc"):
        if name.isdigit():
            try:
                with open("/proc/%s/stat" % name) as fh:
                    ppid = int(fh.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(ppid, []).append(int(name))
            except (OSError, ValueError, IndexError):
                pass
    out, todo = [], [root]
    while todo:
        pid = todo.pop()
        out.append(pid)
        todo += children.get(pid, [])
    return out


def cpu_seconds(pids):
    total = 0
    for pid in pids:
        try:
            with open("/proc/%d/stat" % pid) as fh:
                f = fh.read().rsplit(")", 1)[1].split()
            total += int(f[11]) + int(f[12])  # utime, stime
        except (OSError, ValueError, IndexError):
            pass
    return total / TICK


def pss_mb(pids):
    total = 0
    for pid in pids:
        try:
            with open("/proc/%d/smaps_rollup" % pid) as fh:
                for line in fh:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total / 1024.0


async def main():
    p = argparse.ArgumentParser()
    p.add_argument("--hub", required=True)
    p.add_argument("--token", required=True)
    p.add_argument("--robot", default="BR-0001")
    p.add_argument("--profile", default="720p30")
    p.add_argument("--seconds", type=float, default=10)
    p.add_argument("--clicks", type=int, default=5)
    p.add_argument("--modules", required=True, help="node_modules with socket.io-client")
    p.add_argument("--chromium", default="chromium")
    p.add_argument("--timeout", type=float, default=90)
    p.add_argument("--frames", help="write every presented frame here: CLOCK_MONOTONIC ms and stamp ms (-1: none)")
    args = p.parse_args()

    result = asyncio.get_running_loop().create_future()
    state = {"proc": None, "window": None}

    async def page(request):
        return web.FileResponse(os.path.join(HERE, "page", "index.html"))

    async def script(request):
        return web.FileResponse(os.path.join(HERE, "page", "page.js"))

    async def client(request):
        return web.FileResponse(os.path.join(args.modules, "socket.io-client", "dist", "socket.io.min.js"))

    async def mono(request):
        return web.Response(text=repr(time.monotonic() * 1000), headers={"Cache-Control": "no-store"})

    async def log(request):
        print("page:", (await request.json()).get("line"), file=sys.stderr, flush=True)
        return web.Response(text="ok")

    async def window(request):
        pids = tree(state["proc"].pid)
        state["window"] = (time.monotonic(), cpu_seconds(pids))
        return web.Response(text="ok")

    async def first(request):
        if args.frames:  # the first frame at once, for a driver that waits for it
            with open(args.frames, "w") as fh:
                fh.write("%.2f -1\n" % (await request.json())["at"])
        return web.Response(text="ok")

    async def done(request):
        figures = await request.json()
        frames = figures.pop("frames", [])
        if args.frames:
            with open(args.frames, "w") as fh:
                fh.writelines("%.2f %d\n" % (at, ms) for at, ms in frames)
        pids = tree(state["proc"].pid)
        if state["window"]:
            start, cpu0 = state["window"]
            figures["cpu_pct"] = 100 * (cpu_seconds(pids) - cpu0) / (time.monotonic() - start)
        figures["pss_mb"] = pss_mb(pids)
        figures["processes"] = len(pids)
        if not result.done():
            result.set_result(figures)
        return web.Response(text="ok")

    app = web.Application()
    app.router.add_get("/", page)
    app.router.add_get("/page.js", script)
    app.router.add_get("/socket.io.min.js", client)
    app.router.add_get("/mono", mono)
    app.router.add_post("/log", log)
    app.router.add_post("/window", window)
    app.router.add_post("/first", first)
    app.router.add_post("/result", done)
    runner = web.AppRunner(app, access_log=None)
    await runner.setup()
    site = web.TCPSite(runner, "127.0.0.1", 0)
    await site.start()
    port = site._server.sockets[0].getsockname()[1]

    from urllib.parse import urlencode
    query = urlencode({"hub": args.hub, "token": args.token, "robot": args.robot, "profile": args.profile,
                       "seconds": args.seconds, "clicks": args.clicks})
    profile_dir = tempfile.mkdtemp(prefix="bench-av-chromium-")
    flags = [
        "--headless=new", "--no-sandbox", "--no-first-run", "--no-default-browser-check",
        "--user-data-dir=" + profile_dir, "--autoplay-policy=no-user-gesture-required",
        # Host candidates as addresses, not mDNS names the robot cannot resolve.
        "--disable-features=WebRtcHideLocalIpsWithMdns",
        "--use-fake-ui-for-media-stream", "--disable-background-timer-throttling",
        "--window-size=1280,720", "http://127.0.0.1:%d/?%s" % (port, query),
    ]
    proc = await asyncio.create_subprocess_exec(args.chromium, *flags, stdout=asyncio.subprocess.DEVNULL,
                                                stderr=asyncio.subprocess.DEVNULL, start_new_session=True)
    state["proc"] = proc
    try:
        figures = await asyncio.wait_for(result, args.timeout)
    except asyncio.TimeoutError:
        figures = {"error": "no result within %d s" % args.timeout}
    finally:
        await asyncio.sleep(0.3)  # the page's video:close
        try:
            os.killpg(proc.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            await asyncio.wait_for(proc.wait(), 10)
        except asyncio.TimeoutError:
            os.killpg(proc.pid, signal.SIGKILL)
        await runner.cleanup()
        shutil.rmtree(profile_dir, ignore_errors=True)
    print(json.dumps(figures), flush=True)
    return 0 if "error" not in figures else 1


if __name__ == "__main__":
    sys.exit(asyncio.run(main()))
