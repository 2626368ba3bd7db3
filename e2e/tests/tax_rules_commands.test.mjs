// The tax rule book's commands through the program in serve mode: the stored state as the file
// holds it, the applied mark written back, and the sync's refusals without a hosted backend or
// without this PC's cloud login. Cloud settings point at a closed port on 127.0.0.1 only.
import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { join } from 'node:path';
import { makeSandbox, startHost } from '../host-launcher.mjs';

const hosts = [];

after(async () => {
  for (const host of hosts) {
    await host.stop();
    host.cleanup();
  }
});

async function start(options = {}) {
  const host = await startHost({ timeStandIn: false, ...options });
  hosts.push(host);
  return host;
}

async function refusal(host, command, args = {}) {
  const { status, body } = await host.call(command, args);
  assert.equal(status, 200);
  assert.ok('err' in body, `${command} answered ${JSON.stringify(body)}`);
  return body.err;
}

// A port on 127.0.0.1 where nothing listens any more.
async function closedPort() {
  const server = createServer();
  await new Promise((res) => server.listen(0, '127.0.0.1', res));
  const { port } = server.address();
  await new Promise((res) => server.close(res));
  return port;
}

// The maker's members in their own order, not sorted.
const book = { version: 2, zone: 'pk', rules: [{ on: 'default', values: [], rate: 18 }], alpha: { b: 1, a: 2 } };
const stateText = (applied) => JSON.stringify({ version: 2, rules: book, appliedVersion: applied });

test('get answers the stored state as the file holds it, and mark writes it back', async () => {
  const dirs = makeSandbox();
  const host = await start({ dirs });
  const file = join(dirs.data, 'tax-rules.json');
  assert.equal(await host.invoke('tax_rules_get'), null);
  assert.deepEqual(await refusal(host, 'tax_rules_mark_applied', { version: 1 }), {
    code: 'TAX_RULES_MISSING',
    message: 'this computer has no tax rulebook yet',
  });

  writeFileSync(file, stateText(1), { mode: 0o600 });
  const state = await host.invoke('tax_rules_get');
  assert.equal(JSON.stringify(state), stateText(1));

  assert.equal(await host.invoke('tax_rules_mark_applied', { version: 2 }), null);
  assert.equal(readFileSync(file, 'utf8'), stateText(2));
  assert.equal((await refusal(host, 'tax_rules_mark_applied', { version: 3 })).code, 'TAX_RULES_INVALID');
  assert.match(await refusal(host, 'tax_rules_mark_applied', { version: '2' }),
    /^invalid args `version` for command `tax_rules_mark_applied`: /);
  assert.equal(readFileSync(file, 'utf8'), stateText(2));

  // A damaged file is no book, never a failure.
  writeFileSync(file, stateText(2).slice(0, -1));
  assert.equal(await host.invoke('tax_rules_get'), null);
});

test('sync needs the hosted backend and then this PC cloud login', async () => {
  const bare = await start();
  assert.deepEqual(await refusal(bare, 'tax_rules_sync'), {
    code: 'CLOUD_NOT_CONFIGURED',
    message: 'cloud backup is not set up in this build of the app',
  });

  const port = await closedPort();
  const configured = await start({
    env: { QIV_CLOUD_URL: `https://127.0.0.1:${port}`, QIV_CLOUD_ANON_KEY: 'test-anon-key' },
  });
  assert.deepEqual(await refusal(configured, 'tax_rules_sync'), {
    code: 'CLOUD_NOT_LINKED',
    message: 'this computer is not linked to cloud backup',
  });
  assert.equal(await configured.invoke('tax_rules_get'), null);
});
