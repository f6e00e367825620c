// Event round trip with a bare Node WebSocket client (the `ws` package) that writes pre-encoded
// Socket.IO frames: the server's and Node's own share of the round trip, without any Socket.IO
// client library work.
//   node bare_ws.js URL RTT_COUNT BYTES
"use strict";
const WebSocket = require("ws");
const [url, count, bytes] = [process.argv[2], Number(process.argv[3] || 5000), Number(process.argv[4] || 1024)];
const o = { seq: 0, kind: "bench" };
o.data = "x".repeat(Math.max(0, bytes - (JSON.stringify(o).length + 10)));
const frame = "42" + JSON.stringify(["echo", o]);
const ws = new WebSocket(url.replace(/^http/, "ws") + "/socket.io/?EIO=4&transport=websocket");
let n = 0, t0 = 0n;
const samples = [];
function send() { t0 = process.hrtime.bigint(); ws.send(frame); }
ws.on("message", (data, isBinary) => {
  const s = data.toString();
  if (s[0] === "0") return ws.send("40");
  if (s === "2") return ws.send("3");
  if (s.startsWith("40")) return send();
  if (!s.startsWith("42[\"echo\"")) return;
  if (n++ >= 200) samples.push(Number(process.hrtime.bigint() - t0) / 1000);
  if (samples.length < count) return send();
  samples.sort((a, b) => a - b);
  const pct = (q) => samples[Math.min(samples.length - 1, Math.floor(q * samples.length))];
  console.log(JSON.stringify({ client: "node-bare-ws", rtt_count: count, rtt_p50_us: pct(0.5), rtt_p99_us: pct(0.99) }));
  process.exit(0);
});
