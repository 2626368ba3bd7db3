// A counter PC stood in by Node, for tests of the main PC's hub: it pairs on /v1/pair with the
// code the main PC shows, checks that the certificate it was served is the one the answer names,
// and then sends the authenticated routes over HTTPS, refusing any server whose certificate's
// SHA-256 is not the pinned one, as a real counter does. Loopback only.
import { createHash, randomUUID } from 'node:crypto';
import { readdirSync } from 'node:fs';
import { request } from 'node:http';
import { join } from 'node:path';
import { connect } from 'node:tls';

import { repoRoot } from '../host-launcher.mjs';

/** The migration set's fingerprint as a counter of this build sends it in its hello. */
export function migrationsFingerprint(dir = join(repoRoot, 'migrations')) {
  const names = readdirSync(dir)
    .filter((name) => name.endsWith('.sql'))
    .map((name) => name.slice(0, -'.sql'.length))
    .sort((a, b) => Buffer.compare(Buffer.from(a), Buffer.from(b)));
  return createHash('sha256')
    .update(names.map((name) => `${name}\n`).join(''))
    .digest('hex');
}

/** The short form people compare: the first 16 hex digits upper-cased, in groups of four. */
export function shortFingerprint(sha256) {
  return sha256.slice(0, 16).toUpperCase().match(/.{4}/g).join(' ');
}

// A TLS connection to the hub on 127.0.0.1 that trusts nothing by itself: the caller checks
// the certificate's hash.
function openTls(port) {
  return new Promise((resolve, reject) => {
    const socket = connect({ host: '127.0.0.1', port, rejectUnauthorized: false });
    socket.once('error', reject);
    socket.once('secureConnect', () => {
      socket.off('error', reject);
      resolve(socket);
    });
  });
}

function peerSha256(socket) {
  return createHash('sha256').update(socket.getPeerCertificate().raw).digest('hex');
}

// One POST over the connection, which the request closes; the body is read as JSON when it is.
function post(socket, port, path, body, headers) {
  const text = typeof body === 'string' ? body : JSON.stringify(body);
  return new Promise((resolve, reject) => {
    const req = request(
      {
        host: '127.0.0.1',
        port,
        method: 'POST',
        path,
        createConnection: () => socket,
        headers: { 'content-type': 'application/json', 'content-length': Buffer.byteLength(text), connection: 'close', ...headers },
      },
      (res) => {
        const chunks = [];
        res.on('data', (chunk) => chunks.push(chunk));
        res.on('error', reject);
        res.on('end', () => {
          const raw = Buffer.concat(chunks).toString('utf8');
          let parsed = raw;
          try {
            parsed = JSON.parse(raw);
          } catch {
            // not JSON: kept as text
          }
          socket.destroy();
          resolve({ status: res.statusCode, headers: res.headers, body: parsed });
        });
      },
    );
    req.on('error', (e) => {
      socket.destroy();
      reject(e);
    });
    req.end(text);
  });
}

/**
 * Pairs a new counter with the hub on `port`. Answers { deviceId, deviceSecret, serverCertSha256,
 * storeId, storeName, mainName }; throws the hub's error body ({ code, message }) when it refuses,
 * and an Error when the answer names another certificate than the one served.
 */
export async function pairFakeCounter({ port, code, name, machineId = randomUUID(), appVersion = '0.2.4' }) {
  const socket = await openTls(port);
  const served = peerSha256(socket);
  const { status, body } = await post(socket, port, '/v1/pair', { code, deviceName: name, machineId, appVersion }, {});
  if (status !== 200) throw body;
  if (body.serverCertSha256 !== served) {
    throw new Error(`the pairing answer names certificate ${body.serverCertSha256}, the hub served ${served}`);
  }
  const { deviceId, deviceSecret, serverCertSha256, storeId, storeName, mainName } = body;
  return { deviceId, deviceSecret, serverCertSha256, storeId, storeName, mainName };
}

/**
 * Sends `body` to `path` (e.g. "/v1/hello") as the paired counter, over a connection whose
 * certificate must hash to `pin` (else it is closed before anything is sent, and this throws).
 * Answers { status, headers, body }.
 */
export async function fakeCounterRequest({ port, pin, deviceId, deviceSecret }, path, body) {
  const socket = await openTls(port);
  const served = peerSha256(socket);
  if (served !== pin) {
    socket.destroy();
    throw new Error(`certificate pin mismatch: expected ${pin}, served ${served}`);
  }
  return post(socket, port, path, body, { authorization: `Device ${deviceId}:${deviceSecret}` });
}
