// The cloud stand-in (cloud_stand_in.mjs) as a process, for native tests
// (libs/test_support/cloud_stand_in.h). It prints one ready line on standard output, a JSON
// object: {"url","port","proxyUrl","proxyPort","controlPort","caFile","token"}. Its control
// port (plain HTTP on 127.0.0.1) takes POST /call with the header X-Stand-In-Token and the
// body {"call": name, "args": [...]}: the stand-in's own calls (script, requests, …) and its
// models'. The answer is {"ok": result} or, with a status of 400 or more, {"err": text}.
// It runs until its standard input closes (its parent ended) or it gets SIGTERM or SIGINT.
import { randomBytes, timingSafeEqual } from 'node:crypto';
import { createServer } from 'node:http';

import { startCloudStandIn } from './cloud_stand_in.mjs';

const tokenHeader = 'x-stand-in-token';
const token = randomBytes(32).toString('hex');

function tokenMatches(given) {
  if (typeof given !== 'string') return false;
  const a = Buffer.from(given);
  const b = Buffer.from(token);
  return a.length === b.length && timingSafeEqual(a, b);
}

function send(res, status, value) {
  const text = JSON.stringify(value);
  res.writeHead(status, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(text) });
  res.end(text);
}

async function answerCall(standIn, req, bytes, res) {
  if (!tokenMatches(req.headers[tokenHeader])) return send(res, 401, { err: 'wrong or missing control token' });
  if (req.method !== 'POST' || req.url !== '/call') return send(res, 404, { err: 'the control port answers POST /call' });
  let call;
  try {
    call = JSON.parse(bytes.toString('utf8'));
  } catch {
    return send(res, 400, { err: 'the body is not JSON' });
  }
  if (typeof call?.call !== 'string' || !Array.isArray(call.args ?? [])) {
    return send(res, 400, { err: 'the body is {"call": name, "args": [...]}' });
  }
  try {
    const result = await standIn.call(call.call, ...(call.args ?? []));
    return send(res, 200, { ok: result ?? null });
  } catch (e) {
    return send(res, 400, { err: String(e?.message ?? e) });
  }
}

const standIn = await startCloudStandIn();
const control = createServer((req, res) => {
  const chunks = [];
  req.on('data', (c) => chunks.push(c));
  req.on('error', () => {});
  req.on('end', () => {
    answerCall(standIn, req, Buffer.concat(chunks), res).catch((e) => {
      console.error('cloud stand-in control:', e);
      res.destroy();
    });
  });
});
await new Promise((res, rej) => {
  control.once('error', rej);
  control.listen(0, '127.0.0.1', res);
});

let stopping = null;
function stop() {
  stopping ??= (async () => {
    control.close();
    control.closeAllConnections();
    await standIn.close();
    process.exit(0);
  })();
}
process.stdin.on('end', stop);
process.stdin.on('error', stop);
process.stdin.resume();
process.on('SIGTERM', stop);
process.on('SIGINT', stop);

process.stdout.write(
  `${JSON.stringify({
    url: standIn.url,
    port: standIn.port,
    proxyUrl: standIn.proxyUrl,
    proxyPort: standIn.proxyPort,
    controlPort: control.address().port,
    caFile: standIn.caFile,
    token,
  })}\n`,
);
