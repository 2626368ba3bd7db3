// Two programs on one machine, a main PC and a counter, through the real LAN commands: pairing
// by the address and code a person reads, the counter mode kept across a restart, the counter
// losing its main PC and finding it again (at the same address, at a new one the user types,
// and by itself over mDNS), and unpairing. State changes are waited for by asking lan_status.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';

import { startHost } from '../host-launcher.mjs';
import { startFaultProxy } from '../support/fault_proxy.mjs';
import { startCounterHost, startMainHost } from '../support/lan_hosts.mjs';
import { mdnsFixtureUnavailable, startMdnsFixture } from '../support/mdns_fixture.mjs';

// Generous: a counter's hello back-off reaches 10 s, and its own search runs every third failure.
const settleWithinMs = 90_000;

/** Asks lan_status until `wanted` holds for it; answers that status, or fails with the last one. */
async function statusWhen(host, wanted, what) {
  const deadline = Date.now() + settleWithinMs;
  let status;
  for (;;) {
    status = await host.invoke('lan_status');
    if (wanted(status)) return status;
    if (Date.now() > deadline) assert.fail(`the counter never ${what}: ${JSON.stringify(status)}`);
    await new Promise((r) => setTimeout(r, 200));
  }
}

const connectedTo = (address) => (s) => s.mode === 'counter' && s.connected && s.mainAddress === address;
const unreachable = (s) => s.mode === 'counter' && !s.connected && s.error === 'LAN_UNREACHABLE';

/** Collects what a test started; stops it all, the last started first, once the test ends. */
function cleanup(t) {
  const closing = [];
  t.after(async () => {
    for (const close of closing.reverse()) await close();
  });
  return (close) => closing.push(close);
}

test('a counter pairs with its main PC, stays a counter across a restart, follows the main PC to a new port and unpairs', async (t) => {
  const closeLater = cleanup(t);
  const main = await startMainHost();
  closeLater(() => main.close());

  const counter = await startCounterHost(main, { deviceName: 'Till 1' });
  closeLater(() => counter.close());
  // What the counter sees at the typed address is what the owner reads on the main PC.
  const code = await main.host.invoke('lan_pairing_code');
  const identified = await counter.host.invoke('lan_identify', { address: `127.0.0.1:${main.lanPort}` });
  assert.equal(identified.fingerprint, code.fingerprint);
  assert.equal(counter.paired.connected, true);
  assert.equal(counter.paired.deviceName, 'Till 1');
  assert.equal(counter.paired.mainAddress, main.address);
  assert.equal(counter.paired.fingerprint, code.fingerprint);
  assert.equal(counter.paired.error, null);
  const counterFile = join(counter.host.dirs.data, 'counter.json');
  assert.ok(existsSync(counterFile));

  await counter.restart();
  const back = await statusWhen(counter.host, connectedTo(main.address), 'connected after its restart');
  assert.equal(back.deviceId, counter.paired.deviceId);

  await main.host.stop();
  const lost = await statusWhen(counter.host, unreachable, 'saw its main PC gone');
  assert.equal(typeof lost.retryAt, 'number');

  const oldAddress = main.address;
  await main.restart();
  assert.notEqual(main.address, oldAddress);
  const moved = await counter.host.invoke('lan_move_main', { address: main.address });
  assert.equal(moved.mainAddress, main.address);
  await statusWhen(counter.host, connectedTo(main.address), 'connected at the new address');

  assert.equal(await counter.host.invoke('lan_unpair'), null);
  assert.deepEqual(await counter.host.invoke('lan_status'), { mode: 'single' });
  assert.equal(existsSync(counterFile), false);
});

test('through a lossy network the counter shows its main PC unreachable, then connects again', async (t) => {
  const closeLater = cleanup(t);
  const main = await startMainHost();
  closeLater(() => main.close());
  const proxy = await startFaultProxy({ main: main.host, upstreamPort: main.lanPort });
  closeLater(() => proxy.stop());
  const counter = await startCounterHost(main, { deviceName: 'Till 2', address: proxy.address });
  closeLater(() => counter.close());
  assert.equal(counter.paired.connected, true);

  // No new connection gets through and the open ones are cut.
  await proxy.refuse();
  await proxy.reset();
  const lost = await statusWhen(counter.host, unreachable, 'saw the network fail');
  assert.equal(lost.mainAddress, proxy.address);
  assert.equal(typeof lost.retryAt, 'number');

  await proxy.pass();
  const back = await statusWhen(counter.host, connectedTo(proxy.address), 'connected once the network passed again');
  assert.equal(back.error, null);
  assert.equal(back.retryAt, null);
});

test('over mDNS the counter finds its main PC at a new port by itself, and a new PC lists the main PC', async (t) => {
  const closeLater = cleanup(t);
  const unavailable = mdnsFixtureUnavailable();
  assert.equal(unavailable, null, unavailable ?? '');
  const mdns = startMdnsFixture();
  closeLater(() => mdns.stop());
  const hostOptions = { env: mdns.env };

  const main = await startMainHost({ hostOptions });
  closeLater(() => main.close());
  const counter = await startCounterHost(main, { deviceName: 'Till 3', hostOptions });
  closeLater(() => counter.close());

  const oldAddress = main.address;
  await main.restart();
  assert.notEqual(main.address, oldAddress);
  await statusWhen(counter.host, connectedTo(main.address), 'found its main PC at the new port');

  const fresh = await startHost(hostOptions);
  closeLater(async () => {
    await fresh.stop();
    fresh.cleanup();
  });
  const found = await fresh.invoke('lan_discover');
  assert.deepEqual(
    found.filter((f) => f.storeId === main.storeId).map((f) => f.address),
    [main.address],
  );
});
