"""A python-socketio client that records everything the hub sends."""

import asyncio

import socketio


class HubClient:
    def __init__(self, url, token, transports=("websocket",), reconnection=False):
        self.url = url
        self.token = token
        self.transports = list(transports)
        self.sio = socketio.AsyncClient(reconnection=reconnection, reconnection_delay=0.2,
                                        reconnection_delay_max=0.5, randomization_factor=0)
        self.received = []
        self.robot = None
        self.connects = 0
        self.disconnects = 0
        self._changed = asyncio.Event()
        self.sio.on("*", self._on_any)
        self.sio.on("connect", self._on_connect)
        self.sio.on("disconnect", self._on_disconnect)
        self.connect_errors = []
        self.sio.on("connect_error", self._on_connect_error)

    async def _on_any(self, event, *args):
        self.received.append((event, args[0] if len(args) == 1 else list(args)))
        self._changed.set()

    async def _on_connect(self):
        self.connects += 1
        if self.robot and self.connects > 1:  # re-identify after a reconnection, as the console does
            self.sio.start_background_task(self.sio.emit, "auth_quellor", {"brontal_id": self.robot})
        self._changed.set()

    async def _on_connect_error(self, data=None):
        self.connect_errors.append(data)
        self._changed.set()

    async def _on_disconnect(self):
        self.disconnects += 1
        self._changed.set()

    async def connect(self, auth="default", wait_timeout=5):
        auth = {"accessToken": self.token} if auth == "default" else auth
        await self.sio.connect(self.url, auth=auth, transports=self.transports, wait_timeout=wait_timeout)
        return self

    async def close(self):
        await self.sio.disconnect()
        http_session = getattr(self.sio.eio, "http", None)
        if http_session is not None and not http_session.closed:
            await http_session.close()

    async def emit(self, event, data=None):
        if data is None:
            await self.sio.emit(event)
        else:
            await self.sio.emit(event, data)

    def of(self, event):
        return [d for e, d in self.received if e == event]

    async def until(self, predicate, timeout=8.0):
        """Waits until predicate() is true; gives its value."""
        loop = asyncio.get_running_loop()
        deadline = loop.time() + timeout
        while True:
            value = predicate()
            if value:
                return value
            left = deadline - loop.time()
            if left <= 0:
                raise AssertionError("timed out; received: %s" % [e for e, _ in self.received][-30:])
            self._changed.clear()
            try:
                await asyncio.wait_for(self._changed.wait(), min(left, 0.25))
            except asyncio.TimeoutError:
                pass

    async def next(self, event, where=lambda d: True, count=1, timeout=8.0):
        """Waits for `count` messages of `event` (matching `where`) and gives the last."""
        start = len(self.received)
        await self.until(lambda: len([d for e, d in self.received[start:] if e == event and where(d)]) >= count,
                         timeout)
        return [d for e, d in self.received[start:] if e == event and where(d)][count - 1]

    async def first(self, event, where=lambda d: True, timeout=8.0):
        """The first message of `event` received so far or next."""
        await self.until(lambda: any(where(d) for d in self.of(event)), timeout)
        return [d for d in self.of(event) if where(d)][0]
