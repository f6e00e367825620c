// Reference Socket.IO server for the hub client tests and benchmarks.
// Configured as the official protocol test suite does (pingInterval 300, pingTimeout 200,
// maxPayload 1e6, connectTimeout 1000) unless told otherwise. Prints "LISTENING <port>" once it
// accepts connections.
//
//   node server.js [--port N] [--transports websocket,polling] [--ping-interval MS]
//                  [--ping-timeout MS] [--exit-with-stdin]
"use strict";

const http = require("http");
const { Server } = require("socket.io");

const args = process.argv.slice(2);
const opt = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 && i + 1 < args.length ? args[i + 1] : fallback;
};
const port = Number(opt("--port", "0"));
const transports = opt("--transports", "polling,websocket").split(",");

const httpServer = http.createServer();
const io = new Server(httpServer, {
  pingInterval: Number(opt("--ping-interval", "300")),
  pingTimeout: Number(opt("--ping-timeout", "200")),
  maxHttpBufferSize: 1e6,
  connectTimeout: 1000,
  transports,
});

// Cookie headers seen on each Engine.IO session's HTTP requests (polling and WebSocket handshake).
const cookiesBySid = new Map();
io.engine.on("initial_headers", (headers) => {
  headers["Set-Cookie"] = [].concat(headers["Set-Cookie"] || [], "srv_cookie=from-server; Path=/");
});
io.engine.on("headers", (headers, req) => {
  const sid = req._query && req._query.sid;
  if (!sid) return;
  if (!cookiesBySid.has(sid)) cookiesBySid.set(sid, []);
  cookiesBySid.get(sid).push({ transport: req._query.transport, cookie: req.headers.cookie || "" });
});

io.use((socket, next) => {
  const token = socket.handshake.auth && socket.handshake.auth.accessToken;
  if (token === "refuse") {
    const err = new Error("auth refused");
    err.data = { code: "BAD_TOKEN" };
    return next(err);
  }
  next();
});

// Why each socket left, in order (e.g. "client namespace disconnect").
const disconnectReasons = [];
// The first argument of every "record" event, in the order received, across sockets.
const recorded = [];

io.on("connection", (socket) => {
  socket.emit("auth", socket.handshake.auth);
  socket.on("disconnect", (reason) => disconnectReasons.push(reason));
  socket.on("disconnect-reasons", (ack) => ack(disconnectReasons));
  socket.on("record", (value) => recorded.push(value));
  socket.on("recorded", (ack) => ack(recorded));
  socket.on("echo", (...a) => {
    if (typeof a[a.length - 1] === "function") a.pop();
    socket.emit("echo", ...a);
  });
  socket.on("ack", (...a) => {
    const ack = a.pop();
    if (typeof ack === "function") ack(...a);
  });
  // The server asks the client for an acknowledgement and reports what came back.
  socket.on("ask", (...a) => {
    socket.emit("question", ...a, (...answer) => socket.emit("answer", ...answer));
  });
  socket.on("disconnect-me", () => socket.disconnect(true));
  socket.on("close-transport", () => socket.conn.close());
  socket.on("cookies", (ack) => {
    ack({ engine: cookiesBySid.get(socket.conn.id) || [], handshake: socket.handshake.headers.cookie || "" });
  });
  socket.on("transport", (ack) => ack(socket.conn.transport.name));
  // Raw Socket.IO packets written as Engine.IO messages, and raw Engine.IO frames.
  socket.on("raw", (frames, ack) => {
    for (const f of Array.isArray(frames) ? frames : []) {
      if (f.binary) socket.conn.write(Buffer.from(f.binary, "base64"));
      else if (f.engine !== undefined) rawEngineFrame(socket.conn, f.engine);
      else socket.conn.write(f.text);
    }
    if (typeof ack === "function") ack();
  });
  socket.on("big", (size, ack) => {
    socket.emit("big", "y".repeat(size));
    if (typeof ack === "function") ack();
  });
});

function rawEngineFrame(conn, text) {
  const t = conn.transport;
  if (t.name === "websocket" && t.socket) t.socket.send(text);
}

httpServer.listen(port, "127.0.0.1", () => {
  console.log(`LISTENING ${httpServer.address().port}`);
});
process.on("SIGTERM", () => process.exit(0));
// Under a test runner: end with the parent (its pipe to our stdin closes).
if (args.includes("--exit-with-stdin")) {
  process.stdin.on("end", () => process.exit(0));
  process.stdin.on("error", () => process.exit(0));
  process.stdin.resume();
}
