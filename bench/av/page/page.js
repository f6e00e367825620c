// The Chromium reference receiver of bench/av: the console's offer shape (receive-only H.264,
// send-and-receive PCMA/8000, max-bundle, trickled candidates) over the npm socket.io client.
// Each presented frame (requestVideoFrameCallback) has its burned-in stamp read from a copy of the
// stamp rows only (VideoFrame.copyTo with a rect): stamp -> presented. Figures go back to the
// driver (chromium_receiver.py) by POST; it measures CPU and memory from outside.
'use strict';
const q = new URLSearchParams(location.search);
const robot = q.get('robot') || 'BR-0001';
const profile = q.get('profile') || '720p30';
const seconds = Number(q.get('seconds') || 10);
let clicks = Number(q.get('clicks') || 5);
const BLOCKS = 72;

const post = (path, body) => fetch(path, {method: 'POST', body: JSON.stringify(body)});
const log = (line) => post('/log', {line: String(line)});
window.onerror = (m) => log('error: ' + m);
window.onunhandledrejection = (e) => log('rejection: ' + (e.reason && e.reason.stack || e.reason));

// CLOCK_MONOTONIC ms = performance.now() + offset, from the driver's clock over loopback (the
// sample with the shortest round trip).
let offset = 0;
async function syncClock() {
  let best = null;
  for (let i = 0; i < 20; i++) {
    const t0 = performance.now();
    const mono = Number(await (await fetch('/mono', {cache: 'no-store'})).text());
    const t1 = performance.now();
    if (!best || t1 - t0 < best.rtt) best = {rtt: t1 - t0, offset: mono - (t0 + t1) / 2};
  }
  offset = best.offset;
  return best.rtt;
}

function decodeStamp(bits) {
  if (bits[0] !== 1 || bits[1] !== 0 || bits[2] !== 1 || bits[3] !== 0) return null;
  let ms = 0, counter = 0, check = 0;
  for (let i = 4; i < 44; i++) ms = ms * 2 + bits[i];
  for (let i = 44; i < 68; i++) counter = counter * 2 + bits[i];
  for (let i = 68; i < 72; i++) check = check * 2 + bits[i];
  let sum = 0, data = BigInt(ms) * (1n << 24n) + BigInt(counter);
  for (let i = 0; i < 16; i++) sum += Number((data >> BigInt(4 * i)) & 15n);
  return (sum & 15) === check ? ms : null;
}

// The stamp of the element's current frame: only the rows of the stamp are copied.
async function readStamp(video) {
  const frame = new VideoFrame(video);
  try {
    const width = frame.visibleRect.width;
    const size = Math.max(8, Math.floor(width / 80 / 2) * 2);
    const rect = {x: 0, y: 0, width, height: size};
    const buffer = new Uint8Array(frame.allocationSize({rect}));
    const layout = await frame.copyTo(buffer, {rect});
    const rgb = /^(RGB|BGR)/.test(frame.format);
    const pixel = rgb ? 4 : 1;  // I420 and NV12: the luma plane comes first
    const base = layout[0].offset + (size / 2) * layout[0].stride + (rgb ? 1 : 0);
    const bits = [];
    for (let i = 0; i < BLOCKS; i++) bits.push(buffer[base + (i * size + size / 2) * pixel] > 128 ? 1 : 0);
    return decodeStamp(bits);
  } finally {
    frame.close();
  }
}

const out = {};
let sessionId = null, pc = null, offerAt = 0, firstAt = 0, early = [];
let measuring = false, windowStart = 0, presentedAtStart = 0, presented = 0;
const latencies = [], toExpected = [], audioTrips = [];
let clickAt = 0, gain = null, audioContext = null;

const video = document.getElementById('video');
const frames = [];  // [CLOCK_MONOTONIC ms, stamp ms or -1] of every presented frame (bench/net)
function onFrame(now, md) {
  if (!firstAt) {
    firstAt = md.presentationTime || now;
    out.first_frame_ms = firstAt - offerAt;
    post('/first', {at: firstAt + offset});
    setTimeout(startWindow, 2000);  // two seconds to settle, as for the others
  }
  presented = md.presentedFrames;
  const entry = [(md.presentationTime || now) + offset, -1];
  frames.push(entry);
  if (measuring) {
    const at = md.presentationTime || now, expected = md.expectedDisplayTime;
    readStamp(video).then((ms) => {
      if (ms === null || !measuring) return;
      entry[1] = ms;
      latencies.push(at + offset - ms);
      if (expected) toExpected.push(expected + offset - ms);
    },
                          (e) => { out.stamp_error = String(e); });
  }
  video.requestVideoFrameCallback(onFrame);
}
video.requestVideoFrameCallback(onFrame);

async function startWindow() {
  await post('/window', {});
  measuring = true;
  windowStart = performance.now();
  presentedAtStart = presented;
  const tick = setInterval(() => {
    if (clicks > 0 && gain) {
      clicks--;
      clickAt = performance.now();
      gain.gain.setValueAtTime(0.5, audioContext.currentTime);
      gain.gain.setValueAtTime(0, audioContext.currentTime + 0.05);
    }
  }, 1500);
  setTimeout(() => { clearInterval(tick); finish(); }, seconds * 1000);
}

function median(v) {
  if (!v.length) return -1;
  const s = [...v].sort((a, b) => a - b), m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
}

async function finish() {
  const elapsed = (performance.now() - windowStart) / 1000;
  measuring = false;
  out.fps = (presented - presentedAtStart) / elapsed;
  out.stamp_to_presented_p50_ms = median(latencies);
  out.stamp_to_expected_display_p50_ms = median(toExpected);
  out.stamped_frames = latencies.length;
  out.audio_rtt_p50_ms = median(audioTrips);
  out.audio_rtt_count = audioTrips.length;
  out.frames = frames;
  if (sessionId) socket.emit('video:close', {session_id: sessionId});
  await post('/result', out);
}

// The outgoing audio: an oscillator behind a gain that a click opens for 50 ms. The robot's audio
// (echoed in the simulator's echo mode) is watched for the first loud buffer after each click.
function outgoingAudio() {
  audioContext = new AudioContext();
  const osc = audioContext.createOscillator();
  osc.frequency.value = 1000;
  gain = audioContext.createGain();
  gain.gain.value = 0;
  const dest = audioContext.createMediaStreamDestination();
  osc.connect(gain).connect(dest);
  osc.start();
  return dest.stream.getAudioTracks()[0];
}
function watchRobotAudio(track) {
  const stream = new MediaStream([track]);
  document.getElementById('audio').srcObject = stream;  // remote audio flows only while played
  const source = audioContext.createMediaStreamSource(stream);
  const tap = audioContext.createScriptProcessor(256, 1, 1);
  tap.onaudioprocess = (e) => {
    if (!clickAt) return;
    const data = e.inputBuffer.getChannelData(0);
    for (let i = 0; i < data.length; i++) {
      if (Math.abs(data[i]) > 4000 / 32768) {
        audioTrips.push(performance.now() - clickAt);
        clickAt = 0;
        return;
      }
    }
  };
  source.connect(tap).connect(audioContext.destination);
}

const socket = io(q.get('hub'), {auth: {accessToken: q.get('token')}, transports: ['websocket'], reconnection: false, autoConnect: false});
const signal = (type, sdp) => socket.emit('video:signal', {session_id: sessionId, type, sdp});
socket.on('connect', () => socket.emit('auth_quellor', {brontal_id: robot}));
socket.on('connect_error', (e) => log('connect_error ' + e.message));
socket.on('brontal_status', (m) => {
  if (m && m.brontal_id === robot && m.status === 'online' && !sessionId && !offerAt) {
    offerAt = -1;
    socket.emit('video:open', {protocol: 'webrtc-av-v2', profile});
  }
});
socket.on('video:session', async (m) => {
  if (sessionId || !m || m.profile !== profile) return;
  sessionId = m.session_id;
  pc = new RTCPeerConnection({iceServers: Array.isArray(m.ice_servers) ? m.ice_servers : [], bundlePolicy: 'max-bundle'});
  const v = pc.addTransceiver('video', {direction: 'recvonly'});
  v.setCodecPreferences(RTCRtpReceiver.getCapabilities('video').codecs.filter((c) => /h264/i.test(c.mimeType)));
  const a = pc.addTransceiver(outgoingAudio(), {direction: 'sendrecv'});
  a.setCodecPreferences(RTCRtpReceiver.getCapabilities('audio').codecs.filter(
      (c) => /pcma/i.test(c.mimeType) && c.clockRate === 8000 && (c.channels || 1) === 1));
  pc.ontrack = (e) => {
    if (e.track.kind === 'video') video.srcObject = new MediaStream([e.track]);
    else watchRobotAudio(e.track);
  };
  pc.onicecandidate = (e) => signal('candidate', e.candidate && e.candidate.candidate ? e.candidate.candidate : 'end-of-candidates');
  pc.onconnectionstatechange = () => log('connection ' + pc.connectionState + ' at ' + (performance.now() - offerAt).toFixed(1) + ' ms');
  // For the log: when the first audio and video packets were counted (polled every 10 ms).
  const firstPackets = {};
  const poll = setInterval(async () => {
    if (!offerAt || offerAt < 0) return;
    (await pc.getStats()).forEach((r) => {
      if (r.type === 'inbound-rtp' && r.packetsReceived > 0 && !firstPackets[r.kind]) {
        firstPackets[r.kind] = true;
        log('first ' + r.kind + ' packets by ' + (performance.now() - offerAt).toFixed(1) + ' ms');
      }
    });
    if (firstPackets.audio && firstPackets.video) clearInterval(poll);
  }, 10);
  await pc.setLocalDescription(await pc.createOffer());
  offerAt = performance.now();
  signal('offer', pc.localDescription.sdp);
});
socket.on('video:signal', async (m) => {
  if (!pc || !m || m.session_id !== sessionId) return;
  const add = (sdp) => pc.addIceCandidate({candidate: sdp.replace(/^a=/, ''), sdpMLineIndex: 0})
      .catch((e) => log('candidate ' + e));
  if (m.type === 'answer') {
    await pc.setRemoteDescription({type: 'answer', sdp: m.sdp});
    early.forEach(add);
    early = null;
  } else if (m.sdp && m.sdp !== 'end-of-candidates') {
    if (early) early.push(m.sdp); else add(m.sdp);
  }
});

syncClock().then((rtt) => { out.clock_sync_rtt_ms = rtt; socket.connect(); });
