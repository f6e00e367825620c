// Round trip and throughput of 1 KB JSON events with the reference Node socket.io-client,
// measured exactly as `pelorin-sioprobe --bench-rtt` does (same warm-up, payload and window).
//   node node_bench.js URL RTT_COUNT TPUT_COUNT WINDOW BYTES
"use strict";
const { io } = require("socket.io-client");

const [url, rttCount, tputCount, windowSize, bytes] = [
  process.argv[2], Number(process.argv[3] || 5000), Number(process.argv[4] || 20000),
  Number(process.argv[5] || 100), Number(process.argv[6] || 1024),
];

function payload(seq) {
  const o = { seq, kind: "bench" };
  const overhead = JSON.stringify(o).length + 10; // ,"data":""
  o.data = "x".repeat(Math.max(0, bytes - overhead));
  return o;
}

const socket = io(url, { transports: ["websocket"], reconnection: false });
let phase = "warmup";
let sent = 0;
let received = 0;
let t0 = 0n;
let tput0 = 0n;
let cpu0 = null;
const samples = [];
const base = payload(0);

function sendOne() {
  const p = Object.assign({}, base, { seq: sent++ });
  t0 = process.hrtime.bigint();
  socket.emit("echo", p);
}

socket.on("echo", (msg) => {
  if (!msg || msg.kind !== "bench") return;
  if (phase === "warmup") {
    if (sent < 200) return sendOne();
    phase = "rtt";
    sent = 0;
    return sendOne();
  }
  if (phase === "rtt") {
    samples.push(Number(process.hrtime.bigint() - t0) / 1000);
    if (sent < rttCount) return sendOne();
    phase = "tput";
    sent = 0;
    received = 0;
    tput0 = process.hrtime.bigint();
    cpu0 = process.cpuUsage();
    for (let i = 0; i < windowSize && sent < tputCount; i++) sendOne();
    return;
  }
  if (phase === "tput") {
    if (++received >= tputCount) {
      const seconds = Number(process.hrtime.bigint() - tput0) / 1e9;
      const cpu = process.cpuUsage(cpu0);
      samples.sort((a, b) => a - b);
      const pct = (q) => samples[Math.min(samples.length - 1, Math.floor(q * samples.length))];
      console.log(JSON.stringify({
        client: "node-socket.io-client", transport: socket.io.engine.transport.name, payload_bytes: bytes,
        rtt_count: rttCount, rtt_p50_us: pct(0.5), rtt_p99_us: pct(0.99),
        tput_count: tputCount, tput_window: windowSize, tput_events_per_s: tputCount / seconds,
        tput_cpu_us_per_event: (cpu.user + cpu.system) / tputCount,
      }));
      phase = "done";
      socket.close();
      process.exit(0);
    }
    if (sent < tputCount) sendOne();
  }
});
socket.on("connect", () => { if (phase === "warmup" && sent === 0) sendOne(); });
socket.on("connect_error", (e) => { console.error("connect_error", e.message); process.exit(1); });
