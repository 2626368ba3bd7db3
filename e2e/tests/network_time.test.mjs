import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startHost, startTimeStandIn } from '../host-launcher.mjs';

test('network_time answers through the loopback stand-in, in declared key order', async (t) => {
  const host = await startHost();
  t.after(async () => {
    await host.stop();
    host.cleanup();
  });
  const before = Date.now();
  const { status, body } = await host.call('network_time');
  const after = Date.now();

  assert.equal(status, 200);
  const time = body.ok;
  assert.deepEqual(Object.keys(time), ['realMs', 'skewMs', 'sources']);
  assert.equal(time.sources, 2);
  // The stand-in shares this machine's clock: the skew is the Date header's lost second and
  // half the round trip at most.
  assert.ok(time.skewMs > -3000 && time.skewMs <= 2000, `skewMs ${time.skewMs}`);
  assert.ok(time.realMs >= before + time.skewMs && time.realMs <= after + time.skewMs);
  // Two samples end the probe: the third address is never asked.
  assert.equal(host.timeStandIn.requests(), 2);
});

test('a site whose certificate the program does not trust gives null', async (t) => {
  const standIn = await startTimeStandIn();
  const { url } = standIn;
  // Without the test CA the stand-in's certificate chains to nothing in the system store.
  const host = await startHost({
    timeStandIn: false,
    settings: { networkTime: { sites: [url, url, url], timeoutMs: 2000 } },
  });
  t.after(async () => {
    await host.stop();
    host.cleanup();
    await standIn.close();
  });
  assert.equal(await host.invoke('network_time'), null);
  assert.equal(standIn.requests(), 0);
});
