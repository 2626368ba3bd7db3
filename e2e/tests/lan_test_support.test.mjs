// The LAN test support against the real program: each sandbox is a PC of its own (its machine
// code differs from another sandbox's and survives a restart), and the fault proxy stands in
// front of a main PC's hub as that PC (a counter's pin holds through it), closes and opens its
// port, drops or delays answers, and follows the hub to the new port it serves on after a restart.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';

import { copySandbox, startHost } from '../host-launcher.mjs';
import { startFaultProxy } from '../support/fault_proxy.mjs';
import { fakeCounterRequest, migrationsFingerprint, pairFakeCounter, shortFingerprint } from '../support/fake_counter.mjs';
import { startMainHost } from '../support/lan_hosts.mjs';

let main;
let proxy;

before(async () => {
  main = await startMainHost();
  proxy = await startFaultProxy({ main: main.host, upstreamPort: main.lanPort });
});

after(async () => {
  await proxy?.stop();
  await main?.close();
});

const hello = (counter) => fakeCounterRequest(counter, '/v1/hello', { appVersion: '0.2.4', migrationsSha256: migrationsFingerprint() });

test('two programs on one machine are two PCs, a restart keeps each one its machine code, and so does a copy of its folders', async () => {
  const other = await startHost();
  try {
    const mainCode = (await main.host.invoke('app_info')).machineId;
    const otherCode = (await other.invoke('app_info')).machineId;
    assert.match(mainCode, /^M1(-[0-9a-f]{16}){3}$/);
    assert.match(otherCode, /^M1(-[0-9a-f]{16}){3}$/);
    assert.notEqual(otherCode, mainCode);

    await other.stop();
    const again = await startHost({ dirs: other.dirs });
    try {
      assert.equal((await again.invoke('app_info')).machineId, otherCode);
    } finally {
      await again.stop();
    }
    // A bench's copy of a kept store starts as the PC that made it.
    const copy = await startHost({ dirs: copySandbox(other.dirs.root) });
    try {
      assert.equal((await copy.invoke('app_info')).machineId, otherCode);
    } finally {
      await copy.stop();
      copy.cleanup();
    }
  } finally {
    await other.stop();
    other.cleanup();
  }
});

test('the fault proxy passes as the main PC, refuses new connections, drops and delays answers, passes again, and follows the hub to its new port', async () => {
  const code = await main.host.invoke('lan_pairing_code');
  const paired = await pairFakeCounter({ port: proxy.port, code: code.code, name: 'Till 1' });
  // The proxy presents the main PC's own certificate: what the owner reads is what the counter pinned.
  assert.equal(shortFingerprint(paired.serverCertSha256), code.fingerprint);
  const counter = { port: proxy.port, pin: paired.serverCertSha256, deviceId: paired.deviceId, deviceSecret: paired.deviceSecret };
  assert.equal((await hello(counter)).status, 200);

  await proxy.refuse();
  await assert.rejects(hello(counter), { code: 'ECONNREFUSED' });
  await proxy.pass();
  assert.equal((await hello(counter)).status, 200);
  // The hub answers, the counter never hears it; then a late answer still arrives.
  await proxy.dropAnswersOver(1);
  await assert.rejects(hello(counter));
  await proxy.pass();
  await proxy.delay(20);
  assert.equal((await hello(counter)).status, 200);
  await proxy.pass();

  // The main PC comes back on another port; the proxy, re-pointed, keeps the counter's address.
  const oldPort = main.lanPort;
  await main.restart();
  assert.notEqual(main.lanPort, oldPort);
  await assert.rejects(hello(counter));
  await proxy.repoint(main.lanPort);
  const answer = await hello(counter);
  assert.equal(answer.status, 200);
  assert.equal(answer.body.deviceId, paired.deviceId);
  assert.deepEqual(await proxy.stats(), { accepted: 7, forwarded: 6 });
});
