"""Start-up: listeners, ready file, shutdown on SIGTERM/SIGINT."""

import argparse
import asyncio
import json
import logging
import os
import signal
import sys

from aiohttp import web

from . import scenario as scen
from .account import account_app, city_app, signin_app
from .control import control_app
from .hub import Hub
from .release import Release, SigningError, release_app
from .state import Sim

log = logging.getLogger("fleetsim")

OFFSETS = {"signin": 0, "account": 1, "city": 2, "release": 3, "hub": 4, "control": 5}


class StartError(RuntimeError):
    pass


class Runner:
    def __init__(self, sim, base_port):
        self.sim = sim
        self.base = base_port
        self.runners = {}
        self.sites = {}
        self.hub_restart = None
        self.hub_state = "serving"  # "stopped" (hub-stop) or "black-hole" (connect-timeout)
        self.black_hole = None
        self.held = []              # connections the black hole holds open

    async def start_site(self, name, port):
        site = web.TCPSite(self.runners[name], self.sim.host, port, reuse_address=True)
        try:
            await site.start()
        except OSError as exc:
            raise StartError("cannot listen on %s:%d for %s: %s" % (self.sim.host, port, name, exc)) from None
        self.sites[name] = site
        sock = site._server.sockets[0]  # the real port when 0 was asked for
        self.sim.ports[name] = sock.getsockname()[1]

    async def start(self, apps):
        for name, app in apps.items():
            runner = web.AppRunner(app, access_log=None, handle_signals=False)
            await runner.setup()
            self.runners[name] = runner
        for name in OFFSETS:
            port = 0 if self.base == 0 else self.base + OFFSETS[name]
            await self.start_site(name, port)

    async def _take_hub_down(self):
        if self.hub_restart and not self.hub_restart.done():
            self.hub_restart.cancel()
        self._close_black_hole()
        site = self.sites.pop("hub", None)
        if site is not None:
            # Close only the listening socket: TCPSite.stop() would also wait
            # for every open connection to finish, which is what we cut next.
            site._server.close()
            self.runners["hub"]._unreg_site(site)
        return await self.sim.hub.drop_all("abort")

    async def stop_hub_for(self, seconds):
        """Closes the hub's listener and every hub connection; listens again after `seconds`."""
        dropped = await self._take_hub_down()
        self.hub_state = "stopped"
        self.hub_restart = asyncio.create_task(self._restart_hub(seconds))
        return dropped

    async def black_hole_for(self, seconds):
        """Ends every hub connection and, for `seconds`, accepts new TCP connections on the hub
        port without ever answering them: a client's connection attempt can only time out.
        Then the hub listens again."""
        dropped = await self._take_hub_down()

        async def hold(reader, writer):
            self.held.append(writer)

        self.black_hole = await asyncio.start_server(hold, self.sim.host, self.sim.ports["hub"],
                                                     reuse_address=True)
        self.hub_state = "black-hole"
        self.hub_restart = asyncio.create_task(self._restart_hub(seconds))
        return dropped

    def _close_black_hole(self):
        if self.black_hole is not None:
            self.black_hole.close()
            self.black_hole = None
        for writer in self.held:
            writer.transport.abort()
        self.held = []

    async def _restart_hub(self, seconds):
        await asyncio.sleep(seconds)
        self._close_black_hole()
        try:
            await self.start_site("hub", self.sim.ports["hub"])
            self.hub_state = "serving"
            log.info("hub listening again")
        except StartError as exc:
            log.error("%s", exc)

    async def close(self):
        if self.hub_restart:
            self.hub_restart.cancel()
        self._close_black_hole()
        for runner in self.runners.values():
            try:
                await runner.cleanup()
            except Exception:
                log.exception("listener cleanup failed")


def write_ready(path, data):
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as fh:
        json.dump(data, fh, indent=2)
    os.replace(tmp, path)


async def serve(args):
    try:
        scenario = scen.load(args.scenario)
    except scen.ScenarioError as exc:
        raise StartError(str(exc)) from None
    sim = Sim(scenario, host=args.host)
    try:
        sim.release = Release(sim, scenario["release"])
    except SigningError as exc:
        raise StartError("cannot sign release packages: %s" % exc) from None
    sim.hub = Hub(sim)
    runner = Runner(sim, args.port)
    apps = {"signin": signin_app(sim), "account": account_app(sim), "city": city_app(sim),
            "release": release_app(sim), "hub": sim.hub.app(), "control": control_app(sim, runner)}
    stop = asyncio.Event()
    loop = asyncio.get_running_loop()
    for sig in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(sig, stop.set)
    try:
        await runner.start(apps)
        sim.hub.start()
        endpoints = dict(sim.endpoints(), pid=os.getpid(), scenario=scenario.get("name"),
                         public_key=os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "keys",
                                                                 "test-release.pub")))
        for name in OFFSETS:
            print("fleetsim: %-8s %s" % (name, sim.origin(name)), flush=True)
        print("fleetsim: feed     %s" % endpoints["release_feed"], flush=True)
        if args.ready_file:
            try:
                write_ready(args.ready_file, endpoints)
            except OSError as exc:
                raise StartError("cannot write the ready file: %s" % exc) from None
        print("fleetsim: ready", flush=True)
        await stop.wait()
        log.info("stopping")
    finally:
        sim.release.wake()  # hung feed requests end now, not at the listeners' shutdown limit
        await sim.hub.close()
        await runner.close()
        sim.release.close()
        if args.ready_file:
            try:
                os.remove(args.ready_file)
            except OSError:
                pass


def main(argv=None):
    parser = argparse.ArgumentParser(prog="fleetsim", description="PELORIN local fleet simulator")
    parser.add_argument("--port", type=int, default=47800,
                        help="base port (default 47800); listeners use BASE+0..BASE+5; 0 picks free ports")
    parser.add_argument("--host", default="127.0.0.1",
                        help="address to listen on (default 127.0.0.1; bench/net gives its test network's)")
    parser.add_argument("--ready-file", help="write the endpoints as JSON here once every listener is up")
    parser.add_argument("--scenario", help="scenario JSON file (default: the built-in scenario)")
    parser.add_argument("--log-level", default=os.environ.get("FLEETSIM_LOG", "INFO"))
    args = parser.parse_args(argv)
    if args.port != 0 and not 1 <= args.port <= 65535 - 5:
        parser.error("--port must be 0 or 1..65530")
    logging.basicConfig(level=getattr(logging, str(args.log_level).upper(), logging.INFO),
                        format="%(asctime)s %(name)s %(levelname)s %(message)s", stream=sys.stderr)
    logging.getLogger("aiohttp.access").setLevel(logging.WARNING)
    try:
        asyncio.run(serve(args))
    except StartError as exc:
        print("fleetsim: %s" % exc, file=sys.stderr, flush=True)
        return 2
    except KeyboardInterrupt:
        pass
    return 0
