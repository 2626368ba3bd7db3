// The hosted backend's stand-in that every cloud test talks to: its script queue plays each
// kind of answer and fault in order, per path; its log keeps what arrived exactly (header order
// and case, bytes that are not UTF-8); its key check, echo and connection count; its CONNECT
// proxy tunnels to it and records the targets; and the same stand-in as a process, driven
// through its control port, as native tests drive it.
import { after, before, beforeEach, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { Agent, request } from 'node:https';
import { connect as netConnect } from 'node:net';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { connect as tlsConnect } from 'node:tls';
import { fileURLToPath } from 'node:url';

import { cloudStandInCaFile, echoPath, notUtf8Body, portalPageBody, startCloudStandIn } from '../support/cloud_stand_in.mjs';

const ca = readFileSync(cloudStandInCaFile);
const mainEntry = join(dirname(fileURLToPath(import.meta.url)), '..', 'support', 'cloud_stand_in_main.mjs');

/** One HTTPS exchange with the stand-in at `port`; a new connection unless `agent` keeps one. */
function exchange(port, { method = 'POST', path, headers = {}, body = '', agent = false }) {
  return new Promise((resolve, reject) => {
    const req = request({ host: '127.0.0.1', port, method, path, headers, ca, agent }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('error', reject);
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks) }));
    });
    req.on('error', reject);
    req.end(body);
  });
}

/** Reads everything the other end sends until it closes. */
function readToEnd(socket) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    socket.on('data', (c) => chunks.push(c));
    socket.on('error', reject);
    socket.on('end', () => resolve(Buffer.concat(chunks)));
  });
}

/** Sends `bytes` as they stand over TLS (on `socket` when given, e.g. a proxy's tunnel); answers the raw reply. */
async function rawTls(port, bytes, socket) {
  const s = tlsConnect({ host: '127.0.0.1', port, ca, socket });
  await new Promise((res, rej) => s.once('secureConnect', res).once('error', rej));
  s.end(bytes);
  return readToEnd(s);
}

/** Waits until `condition()` holds; fails after a minute (a bound on a hang, not a timing). */
async function until(condition, what) {
  for (let i = 0; i < 6000 && !condition(); i += 1) await new Promise((res) => setTimeout(res, 10));
  assert.ok(condition(), what);
}

const statusOf = (raw) => Number(/^HTTP\/1\.1 (\d{3})/.exec(raw.toString('latin1'))?.[1]);
const bodyOf = (raw) => raw.subarray(raw.indexOf('\r\n\r\n') + 4);

/** Opens a tunnel through the CONNECT proxy at `proxyPort` to `target`; answers its status line and the socket. */
async function openTunnel(proxyPort, target) {
  const socket = netConnect(proxyPort, '127.0.0.1');
  await new Promise((res, rej) => socket.once('connect', res).once('error', rej));
  socket.write(`CONNECT ${target} HTTP/1.1\r\nHost: ${target}\r\n\r\n`);
  // The proxy's answer ends at the blank line; nothing follows it until TLS starts.
  const head = await new Promise((resolve, reject) => {
    let got = Buffer.alloc(0);
    const done = () => {
      socket.off('data', onData);
      socket.off('error', reject);
      socket.off('end', done);
      resolve(got);
    };
    const onData = (chunk) => {
      got = Buffer.concat([got, chunk]);
      if (got.includes('\r\n\r\n')) done();
    };
    socket.on('data', onData);
    socket.once('error', reject);
    socket.once('end', done);
  });
  return { statusLine: head.toString('latin1').split('\r\n')[0], socket };
}

describe('in-process', () => {
  let cloud;
  before(async () => {
    cloud = await startCloudStandIn();
  });
  after(() => cloud?.close());
  beforeEach(() => {
    cloud.expectAnonKey(null);
    cloud.reset();
  });
  const post = (path, options = {}) => exchange(cloud.port, { path, ...options });

  test('a path plays its scripted answers in order, then answers 404 "no such endpoint"', async () => {
    const rows = [
      { name: 'status and JSON', answer: { status: 201, json: { a: [1, 'b'] } }, status: 201, body: Buffer.from('{"a":[1,"b"]}'), type: 'application/json' },
      { name: 'text as it stands', answer: { status: 200, text: ' {}x' }, status: 200, body: Buffer.from(' {}x'), type: undefined },
      { name: 'exact bytes', answer: { status: 502, hex: '00fffe7b' }, status: 502, body: Buffer.from([0, 0xff, 0xfe, 0x7b]), type: undefined },
      { name: 'a body of exactly N bytes', answer: { size: 7 }, status: 200, body: Buffer.from('"xxxxx"'), type: 'application/json' },
      { name: 'bytes that are not UTF-8', answer: { notUtf8: true }, status: 200, body: notUtf8Body, type: 'application/json' },
      { name: "a captive portal's page", answer: { portalPage: true }, status: 200, body: portalPageBody, type: 'text/html; charset=utf-8' },
      { name: 'no body', answer: { status: 204 }, status: 204, body: Buffer.alloc(0), type: undefined },
      { name: 'a redirect', answer: { status: 302, headers: { Location: '/elsewhere' } }, status: 302, body: Buffer.alloc(0), type: undefined, location: '/elsewhere' },
      { name: 'late', answer: { delayMs: 30, json: 'late' }, status: 200, body: Buffer.from('"late"'), type: 'application/json' },
    ];
    cloud.script('/functions/v1/scripted_only', ...rows.map((r) => r.answer));
    assert.deepEqual(cloud.pendingScripts(), { '/functions/v1/scripted_only': rows.length });
    for (const row of rows) {
      const got = await post('/functions/v1/scripted_only?grant=1');
      assert.equal(got.status, row.status, row.name);
      assert.deepEqual(got.body, row.body, row.name);
      assert.equal(got.headers['content-type'], row.type, row.name);
      assert.equal(got.headers['content-length'], String(row.body.length), row.name);
      assert.equal(got.headers.location, row.location, row.name);
    }
    const after = await post('/functions/v1/scripted_only');
    assert.equal(after.status, 404);
    assert.deepEqual(JSON.parse(after.body), { message: 'no such endpoint' });
    assert.deepEqual(cloud.pendingScripts(), {});
  });

  test('a body of 10 MiB arrives whole, and "times" repeats an answer; paths keep separate queues', async () => {
    const size = 10 * 1024 * 1024;
    cloud.script('/a', { size: size + 1 }, { json: 'again', times: 2 });
    cloud.script('/b', { status: 409 });
    assert.equal((await post('/b')).status, 409);
    const big = await post('/a');
    assert.equal(big.body.length, size + 1);
    assert.equal(big.body[0], 0x22);
    assert.equal(big.body[size], 0x22);
    assert.deepEqual(cloud.pendingScripts(), { '/a': 2 });
    assert.equal((await post('/a')).body.toString(), '"again"');
    assert.equal((await post('/a')).body.toString(), '"again"');
    assert.equal((await post('/a')).status, 404);
    assert.equal((await post('/b')).status, 404);
  });

  test('a dropped connection gives no answer; a hang holds until released, or until the client gives up', async () => {
    cloud.script('/drop', { drop: true });
    await assert.rejects(post('/drop'), (e) => ['ECONNRESET', 'EPIPE'].includes(e.code) || /socket hang up/.test(e.message));
    assert.equal(cloud.requests().length, 1, 'the dropped request was received whole');

    cloud.script('/hang', { hang: true, status: 201, json: { late: true } }, { hang: true });
    const held = post('/hang');
    await cloud.waitForRequests(1, { path: '/hang' });
    assert.equal(cloud.hanging(), 1);
    assert.equal(cloud.release('/other'), 0);
    assert.equal(cloud.release('/hang'), 1);
    const answer = await held;
    assert.equal(answer.status, 201);
    assert.deepEqual(JSON.parse(answer.body), { late: true });

    // The client leaves: nothing is held any longer.
    const gone = request({ host: '127.0.0.1', port: cloud.port, method: 'POST', path: '/hang', ca, agent: false });
    gone.on('error', () => {});
    gone.end();
    await cloud.waitForRequests(2, { path: '/hang' });
    const closed = new Promise((res) => gone.on('close', res));
    gone.destroy();
    await closed;
    await until(() => cloud.hanging() === 0, 'the request whose client left is still held');
    assert.equal(cloud.release(), 0);
  });

  test('a mistaken script fails the call that made it and queues nothing', () => {
    const mistakes = [
      ['an unknown field', { stauts: 200 }, /no field "stauts"/],
      ['two bodies', { json: {}, text: '' }, /one body/],
      ['a body on a drop', { drop: true, json: {} }, /no body/],
      ['no status', { status: 99 }, /not an HTTP status/],
      ['a size below the quotes', { size: 1 }, /at least 2/],
      ['odd hex', { hex: 'abc' }, /two hex digits/],
      ['times zero', { times: 0 }, /at least 1/],
      ['not an object', 'ok', /an object/],
      ['a header name that is no token', { headers: { 'a b': 'x' } }, /valid HTTP token/],
    ];
    for (const [name, answer, message] of mistakes) {
      assert.throws(() => cloud.script('/x', { status: 200 }, answer), message, name);
    }
    assert.throws(() => cloud.script('x', {}), /starts with "\/"/);
    assert.deepEqual(cloud.pendingScripts(), {});
  });

  test('a model answers its path when no script does; what it lacks is 404 and what it throws is 500', async () => {
    let fail = false;
    cloud.handle('/rest/v1/rpc/model_test', (r) => {
      if (fail) throw new Error('the model broke');
      if (r.queryParams.get('known') !== '1') return undefined;
      return { json: { seen: JSON.parse(r.body), method: r.method, bytes: r.bytes.length } };
    });
    assert.throws(() => cloud.handle('/rest/v1/rpc/model_test', () => undefined), /handled already/);
    cloud.addCall('modelBreaks', () => {
      fail = true;
      return 'broken';
    });
    assert.throws(() => cloud.addCall('requests', () => 0), /exists already/);

    const known = await post('/rest/v1/rpc/model_test?known=1', { body: '{"a":1}' });
    assert.deepEqual(JSON.parse(known.body), { seen: { a: 1 }, method: 'POST', bytes: 7 });
    assert.equal((await post('/rest/v1/rpc/model_test')).status, 404);
    cloud.script('/rest/v1/rpc/model_test', { status: 503 });
    assert.equal((await post('/rest/v1/rpc/model_test?known=1', { body: '{}' })).status, 503);
    assert.equal(await cloud.call('modelBreaks'), 'broken');
    const broken = await post('/rest/v1/rpc/model_test?known=1', { body: '{}' });
    assert.equal(broken.status, 500);
    assert.deepEqual(JSON.parse(broken.body), { message: 'the model broke' });
  });

  test('the log keeps each request as it arrived: method, path and query, headers in order and case, exact body', async () => {
    const body = Buffer.concat([Buffer.from('{"b":"'), Buffer.from([0xff]), Buffer.from('"}')]);
    const head =
      'POST /functions/v1/log_only?view=full HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Zeta: 1\r\napikey: anon\r\n' +
      `Authorization: Bearer a\r\nX-Zeta: 2\r\nContent-Length: ${body.length}\r\nConnection: close\r\n\r\n`;
    const raw = await rawTls(cloud.port, Buffer.concat([Buffer.from(head), body]));
    assert.equal(statusOf(raw), 404);
    const [entry] = cloud.requests();
    assert.equal(entry.method, 'POST');
    assert.equal(entry.url, '/functions/v1/log_only?view=full');
    assert.equal(entry.path, '/functions/v1/log_only');
    assert.deepEqual(entry.headers, [
      ['Host', '127.0.0.1'],
      ['X-Zeta', '1'],
      ['apikey', 'anon'],
      ['Authorization', 'Bearer a'],
      ['X-Zeta', '2'],
      ['Content-Length', String(body.length)],
      ['Connection', 'close'],
    ]);
    assert.equal(entry.body, '{"b":"\uFFFD"}');
    assert.equal(entry.bodyHex, body.toString('hex'));
    assert.ok(Number.isInteger(entry.connection) && entry.connection > 0);
  });

  test('with an expected key, a request without it gets 401 and leaves the script for the next', async () => {
    cloud.expectAnonKey('anon-key');
    cloud.script('/functions/v1/tax_rules', { json: { rules: [] } });
    for (const headers of [{}, { apikey: 'other' }, { apikey: 'anon-key, anon-key' }]) {
      const refused = await post('/functions/v1/tax_rules', { headers });
      assert.equal(refused.status, 401, JSON.stringify(headers));
    }
    const ok = await post('/functions/v1/tax_rules', { headers: { apikey: 'anon-key' } });
    assert.deepEqual(JSON.parse(ok.body), { rules: [] });
    assert.equal(cloud.requests().length, 4);
  });

  test('echo answers each request its own id over shared connections, counted once each', async () => {
    const agent = new Agent({ keepAlive: true, maxSockets: 4 });
    try {
      const ids = Array.from({ length: 40 }, (_, i) => `t${i % 4}-${i}`);
      const answers = await Promise.all(
        ids.map((id, i) =>
          i % 2 === 0
            ? exchange(cloud.port, { path: echoPath, body: JSON.stringify({ id }), agent })
            : exchange(cloud.port, { method: 'GET', path: `${echoPath}?id=${id}`, agent }),
        ),
      );
      answers.forEach((a, i) => assert.deepEqual(JSON.parse(a.body), { id: ids[i], method: i % 2 === 0 ? 'POST' : 'GET' }));
      assert.ok(cloud.connections() >= 1 && cloud.connections() <= 4, `${cloud.connections()} connections`);
      const used = new Set(cloud.requests().map((r) => r.connection));
      assert.equal(used.size, cloud.connections());
      assert.equal((await exchange(cloud.port, { path: echoPath, body: '{}' })).status, 400);
    } finally {
      agent.destroy();
    }
  });

  test('the CONNECT proxy tunnels to the stand-in and records each target; it tunnels nowhere but 127.0.0.1', async () => {
    const target = `127.0.0.1:${cloud.port}`;
    cloud.script('/functions/v1/restore_pull', { json: { rows: [] } });
    const tunnel = await openTunnel(cloud.proxyPort, target);
    assert.match(tunnel.statusLine, /^HTTP\/1\.1 200/);
    const raw = await rawTls(cloud.port, 'POST /functions/v1/restore_pull HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\nConnection: close\r\n\r\n', tunnel.socket);
    assert.equal(statusOf(raw), 200);
    assert.deepEqual(JSON.parse(bodyOf(raw)), { rows: [] });
    assert.equal(cloud.connections(), 1);

    const elsewhere = await openTunnel(cloud.proxyPort, 'example.com:443');
    assert.match(elsewhere.statusLine, /^HTTP\/1\.1 403/);
    elsewhere.socket.destroy();
    assert.deepEqual(cloud.connectTargets(), [target, 'example.com:443']);
    cloud.reset();
    assert.deepEqual(cloud.connectTargets(), []);
  });
});

test('the stand-in closes with a request hanging and a delay running', async () => {
  const cloud = await startCloudStandIn();
  cloud.script('/slow', { hang: true }, { delayMs: 600_000 });
  const first = exchange(cloud.port, { path: '/slow' }).catch((e) => e);
  const second = exchange(cloud.port, { path: '/slow' }).catch((e) => e);
  await cloud.waitForRequests(2);
  await cloud.close();
  assert.ok((await first) instanceof Error);
  assert.ok((await second) instanceof Error);
  await cloud.close();
});

describe('the fiscal relay model', () => {
  const relay = '/functions/v1/fiscal_submit';
  let cloud;
  let tokenA;
  const signIn = async (email, password) => {
    const headers = { apikey: 'relay-anon', Authorization: 'Bearer relay-anon' };
    const answer = await exchange(cloud.port, { path: '/auth/v1/token?grant_type=password', headers, body: JSON.stringify({ email, password }) });
    return JSON.parse(answer.body).access_token;
  };
  const ask = async (token, body) => {
    const answer = await exchange(cloud.port, { path: relay, headers: { Authorization: `Bearer ${token}` }, body: typeof body === 'string' ? body : JSON.stringify(body) });
    return { status: answer.status, json: answer.body.length > 0 ? JSON.parse(answer.body) : null };
  };
  const doc = (docType, docId) => ({ createdAt: 1, docId, docNo: `N-${docId}`, docType, lines: [] });
  before(async () => {
    cloud = await startCloudStandIn();
    await cloud.call('addLogin', { storeId: 'store-a', email: 'a@stand-in.test', password: 'pa' });
    await cloud.call('addLogin', { storeId: 'store-b', email: 'b@stand-in.test', password: 'pb' });
    tokenA = await signIn('a@stand-in.test', 'pa');
  });
  after(() => cloud?.close());
  beforeEach(() => cloud.reset());

  test('it answers signed-in, active logins only', async () => {
    assert.equal((await ask('not-a-token', { action: 'status' })).status, 401);
    const old = await signIn('a@stand-in.test', 'pa');
    await cloud.call('addLogin', { storeId: 'store-a', email: 'a2@stand-in.test', password: 'pa2' });
    assert.deepEqual(await ask(old, { action: 'status' }), {
      status: 403,
      json: { error: 'DEVICE_INACTIVE', message: 'another computer is linked to this store' },
    });
    await cloud.call('addLogin', { storeId: 'store-a', email: 'a@stand-in.test', password: 'pa' });
    assert.equal((await ask('x', '[1]')).status, 401);
    assert.equal((await ask(tokenA, '[1]')).status, 400);
    assert.equal((await ask(tokenA, { action: 'refund' })).status, 400);
    assert.equal((await ask(tokenA, { action: 'submit', document: doc('sale_return', 'R1') })).status, 422);
  });

  test('a document sent again gets its first number; lookup finds what its store sent; the raw body is logged', async () => {
    const first = await ask(tokenA, { action: 'submit', document: doc('sale', 'S1') });
    assert.equal(first.json.result.kind, 'accepted');
    assert.match(first.json.result.fbrInvoiceNo, /^FBR-\d{8}$/);
    const other = await ask(tokenA, { action: 'submit', document: doc('return', 'S1') });
    assert.notEqual(other.json.result.fbrInvoiceNo, first.json.result.fbrInvoiceNo);
    assert.deepEqual(await ask(tokenA, { action: 'submit', document: doc('sale', 'S1') }), first);

    const lookup = { action: 'lookup', docs: [{ docId: 'S1', docType: 'sale' }, { docId: 'S9', docType: 'sale' }] };
    assert.deepEqual((await ask(tokenA, lookup)).json, { found: [{ docId: 'S1', fbrInvoiceNo: first.json.result.fbrInvoiceNo }] });
    const tokenB = await signIn('b@stand-in.test', 'pb');
    assert.deepEqual((await ask(tokenB, lookup)).json, { found: [] });

    const sent = await cloud.call('relayDocuments', 'store-a');
    assert.deepEqual(sent.map((d) => [d.docType, d.docId, d.times]), [['sale', 'S1', 2], ['return', 'S1', 1]]);
    assert.deepEqual(sent[0].document, doc('sale', 'S1'));
    assert.equal(cloud.requests().filter((r) => r.path === relay)[0].body, JSON.stringify({ action: 'submit', document: doc('sale', 'S1') }));
  });

  test('status answers the profile as set; a lost answer keeps the document; scripts answer first', async () => {
    assert.deepEqual((await ask(tokenA, { action: 'status' })).json, { stage: 'not_started', sandbox: false, needsKelvo: false, rulebookVersion: 0 });
    await cloud.call('setFiscalProfile', { stage: 'sandbox', rulebookVersion: 3.5 });
    assert.deepEqual((await ask(tokenA, { action: 'status' })).json, { stage: 'sandbox', rulebookVersion: 3.5 });

    await cloud.call('loseNextRelayAnswers', 1);
    await assert.rejects(ask(tokenA, { action: 'submit', document: doc('sale', 'L1') }), (e) => ['ECONNRESET', 'EPIPE'].includes(e.code) || /socket hang up/.test(e.message));
    const found = await ask(tokenA, { action: 'lookup', docs: [{ docId: 'L1', docType: 'sale' }] });
    assert.equal(found.json.found.length, 1);
    const again = await ask(tokenA, { action: 'submit', document: doc('sale', 'L1') });
    assert.equal(again.json.result.fbrInvoiceNo, found.json.found[0].fbrInvoiceNo);

    cloud.script(relay, { json: { result: { kind: 'rejected', code: 'E1', message: 'no' } } });
    assert.deepEqual((await ask(tokenA, { action: 'submit', document: doc('sale', 'J1') })).json, { result: { kind: 'rejected', code: 'E1', message: 'no' } });
    assert.equal((await cloud.call('relayDocuments', 'store-a')).some((d) => d.docId === 'J1'), false);
  });
});

describe('as a process, through its control port', () => {
  let child;
  let ready;
  let exited;
  const call = async (name, args = [], token = ready.token) => {
    const res = await fetch(`http://127.0.0.1:${ready.controlPort}/call`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Stand-In-Token': token },
      body: JSON.stringify({ call: name, args }),
    });
    return { status: res.status, body: await res.json() };
  };

  before(async () => {
    child = spawn(process.execPath, [mainEntry], { stdio: ['pipe', 'pipe', 'inherit'] });
    exited = new Promise((res) => child.on('exit', (code, signal) => res({ code, signal })));
    const [line] = await Promise.race([
      (async () => {
        for await (const l of createInterface({ input: child.stdout })) return [l];
      })(),
      exited.then((how) => {
        throw new Error(`the stand-in ended before its ready line: ${JSON.stringify(how)}`);
      }),
    ]);
    ready = JSON.parse(line);
  });
  after(() => child?.kill());

  test('its ready line names the ports, the CA file and a token', () => {
    assert.deepEqual(Object.keys(ready).sort(), ['caFile', 'controlPort', 'port', 'proxyPort', 'proxyUrl', 'token', 'url']);
    assert.equal(ready.url, `https://127.0.0.1:${ready.port}`);
    assert.equal(ready.proxyUrl, `http://127.0.0.1:${ready.proxyPort}`);
    assert.equal(ready.caFile, cloudStandInCaFile);
    assert.match(ready.token, /^[0-9a-f]{64}$/);
    assert.equal(new Set([ready.port, ready.proxyPort, ready.controlPort]).size, 3);
  });

  test('it refuses a call without the token, and answers a call it lacks or a mistaken script with the reason', async () => {
    for (const token of ['', ready.token.replace(/^./, (c) => (c === '0' ? '1' : '0')), `${ready.token}0`]) {
      const refused = await call('requests', [], token);
      assert.equal(refused.status, 401);
      assert.ok(refused.body.err);
    }
    const unknown = await call('noSuchCall');
    assert.equal(unknown.status, 400);
    assert.match(unknown.body.err, /no call named "noSuchCall"/);
    const mistaken = await call('script', ['/x', { stauts: 1 }]);
    assert.equal(mistaken.status, 400);
    assert.match(mistaken.body.err, /no field "stauts"/);
  });

  test('the calls script it, wait for and read back its requests, release hangs, set the key, and reset it', async () => {
    assert.equal((await call('script', ['/functions/v1/transfers', { status: 201, json: { ok: 1 } }, { hang: true }])).status, 200);
    const first = await exchange(ready.port, { path: '/functions/v1/transfers', body: '{"n":1}' });
    assert.equal(first.status, 201);
    const held = exchange(ready.port, { path: '/functions/v1/transfers' });
    const waited = await call('waitForRequests', [2, { path: '/functions/v1/transfers' }]);
    assert.equal(waited.body.ok.length, 2);
    assert.equal(waited.body.ok[0].bodyHex, Buffer.from('{"n":1}').toString('hex'));
    assert.deepEqual((await call('release')).body, { ok: 1 });
    assert.equal((await held).status, 200);
    assert.deepEqual((await call('connections')).body, { ok: 2 });

    await call('expectAnonKey', ['k']);
    assert.equal((await exchange(ready.port, { path: '/x' })).status, 401);
    await call('expectAnonKey', [null]);
    assert.equal((await call('requests')).body.ok.length, 3);
    assert.deepEqual((await call('reset')).body, { ok: null });
    assert.deepEqual((await call('requests')).body, { ok: [] });
  });

  test('it ends when its standard input closes', async () => {
    child.stdin.end();
    assert.deepEqual(await exited, { code: 0, signal: null });
  });
});
