// The stand-in for the hosted backend, the one every cloud, fiscal and transfer test talks to:
// HTTPS on 127.0.0.1 (a random port) with the loopback test CA's certificate, so the program
// trusts it only through a test build's `cloud.caFile`. Vitest and the browser tests use it
// in-process; native tests drive the same object in a process of its own
// (cloud_stand_in_main.mjs) through its control port.
//
// A request is answered by the first of: the `apikey` check (when a key is expected), the
// path's script queue, the path's model handler, and "no such endpoint" (404). Scripts make the
// faults (a status and body, exact bytes, a body of exactly N bytes, bytes that are not UTF-8, a
// captive portal's HTML page, a delay, a dropped connection, a hang until released); models make
// the endpoints behave. Every request is logged with its headers in arrival order and its exact
// body.
//
// An area of the backend is a model: a function in `models` below that registers its paths
// with `handle` and, for native tests, its control calls with `addCall`. A later area adds its
// model there; there is never a second backend.
import { createServer, validateHeaderName, validateHeaderValue } from 'node:http';
import { connect } from 'node:net';

import { startLoopbackHttps, timeStandInCaFile } from '../host-launcher.mjs';
import { accountsModel } from './cloud_accounts_model.mjs';
import { pushModel } from './cloud_push_model.mjs';
import { relayModel } from './cloud_relay_model.mjs';
import { restoreModel } from './cloud_restore_model.mjs';
import { transferModel } from './cloud_transfer_model.mjs';

/** The test CA that signed the stand-in's certificate for 127.0.0.1. */
export const cloudStandInCaFile = timeStandInCaFile;

/** The body `{ notUtf8: true }` answers: a JSON object whose string holds the bytes 0xFF 0xFE. */
export const notUtf8Body = Buffer.concat([Buffer.from('{"message":"'), Buffer.from([0xff, 0xfe]), Buffer.from('"}')]);

/** Where the echo model answers; the thread tests check each answer against its request. */
export const echoPath = '/echo';

// Hang guard for waitForRequests: generous, since it only bounds a test that would hang.
const defaultWaitMs = 60_000;

/**
 * The body `{ portalPage: true }` answers: the kind of HTML page a captive portal or a filtering
 * proxy sends in place of the backend's answer, with a success status and nothing stored.
 */
export const portalPageBody = Buffer.from(
  '<!DOCTYPE html>\n<html><head><title>Sign in to the network</title></head>\n' +
    '<body><form method="post" action="/login"><p>Accept the terms to go online.</p>' +
    '<button>Accept</button></form></body></html>\n',
);

const answerFields = new Set(['status', 'headers', 'json', 'text', 'hex', 'size', 'notUtf8', 'portalPage', 'delayMs', 'drop', 'hang', 'times']);
const bodyFields = ['json', 'text', 'hex', 'size', 'notUtf8', 'portalPage'];

function isWholeNumber(value, least) {
  return Number.isSafeInteger(value) && value >= least;
}

/** A JSON string literal of exactly `size` bytes, quotes included. */
function jsonStringOfSize(size) {
  const body = Buffer.alloc(size, 'x');
  body[0] = 0x22;
  body[size - 1] = 0x22;
  return body;
}

function answerBody(answer) {
  if (answer.json !== undefined) return { body: Buffer.from(JSON.stringify(answer.json)), contentType: 'application/json' };
  if (answer.text !== undefined) {
    if (typeof answer.text !== 'string') throw new TypeError('"text" is a text');
    return { body: Buffer.from(answer.text), contentType: null };
  }
  if (answer.hex !== undefined) {
    if (typeof answer.hex !== 'string' || !/^([0-9a-fA-F]{2})*$/.test(answer.hex)) throw new TypeError('"hex" holds two hex digits per byte');
    return { body: Buffer.from(answer.hex, 'hex'), contentType: null };
  }
  if (answer.size !== undefined) {
    if (!isWholeNumber(answer.size, 2)) throw new TypeError('"size" is a whole number of bytes, at least 2 (the quotes)');
    return { body: jsonStringOfSize(answer.size), contentType: 'application/json' };
  }
  if (answer.notUtf8) return { body: notUtf8Body, contentType: 'application/json' };
  if (answer.portalPage) return { body: portalPageBody, contentType: 'text/html; charset=utf-8' };
  return { body: Buffer.alloc(0), contentType: null };
}

/**
 * Checks an answer as a test wrote it and makes it ready to play: a mistake fails the call that
 * scripted it, not a request later.
 */
export function normaliseAnswer(answer) {
  if (answer === null || typeof answer !== 'object' || Array.isArray(answer)) throw new TypeError('an answer is an object');
  for (const key of Object.keys(answer)) {
    if (!answerFields.has(key)) throw new TypeError(`an answer has no field "${key}"`);
  }
  const kinds = bodyFields.filter((k) => answer[k] !== undefined && answer[k] !== false);
  if (kinds.length > 1) throw new TypeError(`an answer has one body, not ${kinds.join(' and ')}`);
  if (answer.drop && kinds.length > 0) throw new TypeError('a dropped connection has no body');
  const status = answer.status ?? 200;
  if (!Number.isInteger(status) || status < 200 || status > 599) throw new TypeError(`"status" ${status} is not an HTTP status`);
  const times = answer.times ?? 1;
  if (!isWholeNumber(times, 1)) throw new TypeError('"times" is a whole number, at least 1');
  const delayMs = answer.delayMs ?? 0;
  if (!isWholeNumber(delayMs, 0)) throw new TypeError('"delayMs" is a whole number of milliseconds');
  const headers = answer.headers ?? {};
  if (headers === null || typeof headers !== 'object' || Array.isArray(headers)) throw new TypeError('"headers" maps names to texts');
  for (const [name, value] of Object.entries(headers)) {
    if (typeof value !== 'string') throw new TypeError(`header ${name} is not a text`);
    validateHeaderName(name);
    validateHeaderValue(name, value);
  }
  return { status, headers, ...answerBody(answer), delayMs, drop: Boolean(answer.drop), hang: Boolean(answer.hang), times };
}

const notFound = normaliseAnswer({ status: 404, json: { message: 'no such endpoint' } });
const wrongKey = normaliseAnswer({ status: 401, json: { message: 'wrong or missing apikey' } });

function splitTarget(url) {
  const q = url.indexOf('?');
  return q < 0 ? { path: url, query: '' } : { path: url.slice(0, q), query: url.slice(q + 1) };
}

/** Pairs of the flat `rawHeaders` list, names as the client wrote them. */
function headerPairs(raw) {
  const pairs = [];
  for (let i = 0; i + 1 < raw.length; i += 2) pairs.push([raw[i], raw[i + 1]]);
  return pairs;
}

// The echo model: answers the id the request carries (in its JSON body, else its query), so
// that many threads sharing connections can each check they got their own answer.
function echoModel(standIn) {
  standIn.handle(echoPath, (request) => {
    let id = request.queryParams.get('id');
    try {
      const body = JSON.parse(request.body);
      if (body !== null && typeof body === 'object' && 'id' in body) id = body.id;
    } catch {
      // no JSON body: the query's id
    }
    if (id === null || id === undefined) return { status: 400, json: { message: 'echo needs an id' } };
    return { json: { id, method: request.method } };
  });
}

/** The backend's areas, each adding its paths and calls at start. */
const models = [echoModel, accountsModel, pushModel, relayModel, restoreModel, transferModel];

/**
 * A CONNECT proxy on 127.0.0.1 (random port) that tunnels to 127.0.0.1 only and records each
 * target as the client asked for it. Any other request gets 405.
 */
async function startConnectProxy() {
  const targets = [];
  const sockets = new Set();
  const track = (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
    socket.on('error', () => socket.destroy());
  };
  const server = createServer((req, res) => {
    res.writeHead(405, { 'Content-Length': '0' });
    res.end();
  });
  server.on('connect', (req, client, head) => {
    track(client);
    targets.push(req.url);
    const loopback = /^127\.0\.0\.1:(\d{1,5})$/.exec(req.url);
    if (!loopback) {
      client.end('HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n');
      return;
    }
    const upstream = connect(Number(loopback[1]), '127.0.0.1');
    track(upstream);
    upstream.once('error', () => {
      if (client.writable) client.end('HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n');
    });
    upstream.once('connect', () => {
      client.write('HTTP/1.1 200 Connection Established\r\n\r\n');
      if (head.length > 0) upstream.write(head);
      upstream.pipe(client);
      client.pipe(upstream);
      upstream.on('close', () => client.destroy());
      client.on('close', () => upstream.destroy());
    });
  });
  await new Promise((res, rej) => {
    server.once('error', rej);
    server.listen(0, '127.0.0.1', res);
  });
  server.unref();
  return {
    port: server.address().port,
    targets: () => [...targets],
    forget: () => targets.splice(0),
    close: () =>
      new Promise((res) => {
        for (const s of sockets) s.destroy();
        server.close(() => res());
        server.closeAllConnections();
      }),
  };
}

/**
 * Starts the stand-in. `anonKey`: the `apikey` every request must carry (401 otherwise); none
 * checked when null.
 */
export async function startCloudStandIn({ anonKey = null } = {}) {
  const scripts = new Map(); // path → [{ answer, left }]
  const routes = new Map(); // path → handler
  const calls = new Map(); // name → function, for the control port
  const log = [];
  const waiters = new Set();
  const held = new Set(); // { path, res, resolve }
  const pauses = new Set(); // { timer, resolve }
  let expectedKey = anonKey;
  let connections = 0;
  let nextConnectionId = 0;
  const connectionIds = new WeakMap();
  let closed = false;

  const https = await startLoopbackHttps((req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('error', () => {});
    req.on('end', () => {
      dispatch(req, res, Buffer.concat(chunks)).catch((e) => {
        console.error('cloud stand-in:', e);
        res.socket?.destroy();
      });
    });
  });
  // Threads that pause between exchanges must find their connections still open.
  https.server.keepAliveTimeout = 60_000;
  https.server.on('secureConnection', (socket) => {
    connections += 1;
    nextConnectionId += 1;
    connectionIds.set(socket, nextConnectionId);
  });
  const proxy = await startConnectProxy();

  function takeScript(path) {
    const queue = scripts.get(path);
    if (!queue || queue.length === 0) return null;
    const next = queue[0];
    next.left -= 1;
    if (next.left === 0) queue.shift();
    if (queue.length === 0) scripts.delete(path);
    return next.answer;
  }

  function record(req, bytes) {
    const { path } = splitTarget(req.url);
    return Object.freeze({
      method: req.method,
      url: req.url,
      path,
      headers: headerPairs(req.rawHeaders),
      body: bytes.toString('utf8'),
      bodyHex: bytes.toString('hex'),
      connection: connectionIds.get(req.socket) ?? 0,
    });
  }

  async function dispatch(req, res, bytes) {
    const entry = record(req, bytes);
    // The key is checked before anything else, as the backend's gateway does; a refused
    // request leaves the path's script for the next one.
    const keyRefused = expectedKey !== null && req.headers.apikey !== expectedKey;
    const scripted = keyRefused ? wrongKey : takeScript(entry.path);
    log.push(entry);
    for (const w of waiters) w.check();
    if (scripted) return play(res, entry.path, scripted);
    const handler = routes.get(entry.path);
    if (!handler) return play(res, entry.path, notFound);
    let answer;
    try {
      const request = { ...entry, queryParams: new URLSearchParams(splitTarget(req.url).query), bytes };
      const given = await handler(request);
      answer = given === undefined ? notFound : normaliseAnswer(given);
    } catch (e) {
      // A model's fault shows in the answer the test reads.
      answer = normaliseAnswer({ status: 500, json: { message: String(e?.message ?? e) } });
    }
    return play(res, entry.path, answer);
  }

  // Resolves true when released, false when the stand-in closes or forgets it first.
  function hold(path, res) {
    return new Promise((resolve) => {
      if (res.socket === null || res.socket.destroyed) {
        resolve(false);
        return;
      }
      const entry = { path, res, resolve };
      held.add(entry);
      // A client that gave up is no longer held.
      res.on('close', () => {
        if (held.delete(entry)) resolve(false);
      });
    });
  }

  function pause(ms) {
    return new Promise((resolve) => {
      const entry = { resolve, timer: null };
      entry.timer = setTimeout(() => {
        pauses.delete(entry);
        resolve(true);
      }, ms);
      pauses.add(entry);
    });
  }

  async function play(res, path, answer) {
    if (answer.hang && !(await hold(path, res))) return;
    if (answer.delayMs > 0 && !(await pause(answer.delayMs))) return;
    if (res.destroyed || closed) return;
    if (answer.drop) {
      res.socket?.destroy();
      return;
    }
    const headers = { 'Content-Length': String(answer.body.length) };
    if (answer.contentType) headers['Content-Type'] = answer.contentType;
    res.writeHead(answer.status, { ...headers, ...answer.headers });
    res.end(answer.body);
  }

  function forgetHeld(entries) {
    for (const h of entries) {
      held.delete(h);
      h.res.socket?.destroy();
      h.resolve(false);
    }
  }

  const standIn = {
    /** The base address, e.g. "https://127.0.0.1:40123" (no trailing "/"). */
    url: https.origin,
    port: Number(new URL(https.origin).port),
    caFile: cloudStandInCaFile,
    proxyPort: proxy.port,
    /** The CONNECT proxy's address, e.g. "http://127.0.0.1:40124". */
    proxyUrl: `http://127.0.0.1:${proxy.port}`,

    /**
     * What `startHost` needs to point a test build here: the address and `anonKey` (the
     * expected key, else a test one) in its environment, and the CA in its test settings.
     */
    hostOptions({ anonKey = expectedKey ?? 'test-anon-key' } = {}) {
      return { env: { QIV_CLOUD_URL: https.origin, QIV_CLOUD_ANON_KEY: anonKey }, settings: { cloud: { caFile: cloudStandInCaFile } } };
    },

    /** The next requests to `path` (without the query) get these answers, in order, after any already queued. */
    script(path, ...answers) {
      if (typeof path !== 'string' || !path.startsWith('/')) throw new TypeError('a path starts with "/"');
      const ready = answers.map(normaliseAnswer).map((answer) => ({ answer, left: answer.times }));
      if (ready.length === 0) return;
      scripts.set(path, [...(scripts.get(path) ?? []), ...ready]);
    },
    /** Scripted answers not yet given, by path. */
    pendingScripts() {
      return Object.fromEntries([...scripts].map(([p, q]) => [p, q.reduce((n, s) => n + s.left, 0)]));
    },
    /** Lets the hanging requests (of `path`, or all) go on to their answers; answers how many. */
    release(path = null) {
      const chosen = [...held].filter((h) => path === null || h.path === path);
      for (const h of chosen) {
        held.delete(h);
        h.resolve(true);
      }
      return chosen.length;
    },
    /** Requests hanging now. */
    hanging() {
      return held.size;
    },
    /** Every request so far: method, url (path and query), path, headers, body, bodyHex, connection. */
    requests() {
      return [...log];
    },
    /** Resolves with the requests (to `path`, or all) once there are at least `count`. */
    waitForRequests(count, { path = null, timeoutMs = defaultWaitMs } = {}) {
      const matching = () => log.filter((r) => path === null || r.path === path);
      return new Promise((resolve, reject) => {
        const waiter = {
          check() {
            const found = matching();
            if (found.length < count) return;
            waiters.delete(waiter);
            clearTimeout(timer);
            resolve(found);
          },
        };
        const timer = setTimeout(() => {
          waiters.delete(waiter);
          reject(new Error(`${count} requests${path ? ` to ${path}` : ''} were awaited, ${matching().length} came`));
        }, timeoutMs);
        timer.unref();
        waiters.add(waiter);
        waiter.check();
      });
    },
    /** Connections whose TLS handshake completed. */
    connections() {
      return connections;
    },
    /** Each CONNECT target asked of the proxy, e.g. "127.0.0.1:40123". */
    connectTargets() {
      return proxy.targets();
    },
    /** The `apikey` every request must carry from now on; null: none checked. */
    expectAnonKey(key) {
      if (key !== null && typeof key !== 'string') throw new TypeError('the key is a text or null');
      expectedKey = key;
    },
    /**
     * Forgets the scripts, the hanging requests (their connections dropped), the log, the
     * connection count and the CONNECT targets. The expected key and the models stay.
     */
    reset() {
      scripts.clear();
      forgetHeld([...held]);
      log.splice(0);
      connections = 0;
      proxy.forget();
    },

    /** Makes `handler(request)` answer `path` when no script does; it returns an answer, or undefined for 404. */
    handle(path, handler) {
      if (routes.has(path)) throw new Error(`${path} is handled already`);
      routes.set(path, handler);
    },
    /** Makes a model's function callable through the control port as `name`. */
    addCall(name, fn) {
      if (calls.has(name)) throw new Error(`the call ${name} exists already`);
      calls.set(name, fn);
    },
    /** Runs the call `name` (a framework or model call) with `args`, as the control port does. */
    async call(name, ...args) {
      const fn = calls.get(name);
      if (!fn) throw new Error(`no call named "${name}"`);
      return fn(...args);
    },

    /** Stops both servers, dropping every connection; safe to call twice. */
    async close() {
      closed = true;
      forgetHeld([...held]);
      for (const p of pauses) {
        clearTimeout(p.timer);
        p.resolve(false);
      }
      pauses.clear();
      await Promise.all([https.close(), proxy.close()]);
    },
  };

  for (const name of ['script', 'pendingScripts', 'release', 'hanging', 'requests', 'waitForRequests', 'connections', 'connectTargets', 'expectAnonKey', 'reset']) {
    calls.set(name, standIn[name]);
  }
  for (const install of models) install(standIn);
  return standIn;
}
