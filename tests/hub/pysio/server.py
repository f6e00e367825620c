"""A small python-socketio (aiohttp) server for the hub client tests.

Prints "LISTENING <port>" once it accepts connections; ends when its stdin closes.
Run with Debian's interpreter: /usr/bin/python3 server.py [--port N]
"""
import argparse
import asyncio
import os
import sys

import socketio
from aiohttp import web


def build_app():
    debug = bool(os.environ.get("PYSIO_DEBUG"))
    sio = socketio.AsyncServer(async_mode="aiohttp", ping_interval=1, ping_timeout=20, max_http_buffer_size=1_000_000,
                               logger=debug, engineio_logger=debug)
    app = web.Application()
    sio.attach(app)

    @sio.event
    async def connect(sid, environ, auth):
        if isinstance(auth, dict) and auth.get("accessToken") == "refuse":
            raise socketio.exceptions.ConnectionRefusedError("auth refused")
        await sio.emit("auth", auth or {}, to=sid)

    @sio.on("echo")
    async def echo(sid, *args):
        await sio.emit("echo", args if len(args) != 1 else args[0], to=sid)

    @sio.on("ack")
    async def ack(sid, *args):
        return args

    recorded = []

    @sio.on("record")
    async def record(sid, value):
        recorded.append(value)

    @sio.on("recorded")
    async def get_recorded(sid, *args):
        return recorded

    @sio.on("disconnect-me")
    async def disconnect_me(sid, *args):
        await sio.disconnect(sid)

    return app


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    opts = parser.parse_args()
    runner = web.AppRunner(build_app())
    await runner.setup()
    site = web.TCPSite(runner, "127.0.0.1", opts.port)
    await site.start()
    port = site._server.sockets[0].getsockname()[1]
    print(f"LISTENING {port}", flush=True)
    loop = asyncio.get_running_loop()
    # Stop with the parent: its pipe to our stdin closes.
    await loop.run_in_executor(None, sys.stdin.read)
    await runner.cleanup()


if __name__ == "__main__":
    asyncio.run(main())
