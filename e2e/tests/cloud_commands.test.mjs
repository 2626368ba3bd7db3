// The six cloud commands through the real program in serve mode, against the hosted backend's
// stand-in over real TLS: linking (and what it does to a push that waits), the status before and
// after the store opens, "sync now", the manual backup's spacing, the release of parked rows, a
// push whose answer a kill lost, a push answered 200 by something that is not the backend, and
// the same commands from counters: the main PC's status and backup through its hub, the
// main-PC-only ones refused before anything is sent.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

import { startHost } from '../host-launcher.mjs';
import { enrolPath, signInPath } from '../support/cloud_accounts_model.mjs';
import { pushPath } from '../support/cloud_push_model.mjs';
import { startCloudStandIn } from '../support/cloud_stand_in.mjs';
import { fakeCounterRequest, pairFakeCounter } from '../support/fake_counter.mjs';
import { startLanHosts } from '../support/lan_hosts.mjs';
import { eventually } from '../support/settled.mjs';
import { auditRows, queryRows, runSteps, uuidV7 } from '../support/store.mjs';

const STATUS_KEYS = ['configured', 'linked', 'state', 'pending', 'parked', 'lastPushAt', 'lastError', 'syncIntervalSecs', 'nextManualAt'];
const TOO_SOON = {
  code: 'CLOUD_BACKUP_TOO_SOON',
  message: 'a manual backup was already made in this period; try again when the next one is allowed',
};
const MAIN_PC_ONLY = { code: 'MAIN_PC_ONLY', message: 'This is done on the main PC' };

const failureOf = (promise) => promise.then((v) => assert.fail(`the command answered ${JSON.stringify(v)}`), (e) => e);
const pushes = (cloud) => cloud.requests().filter((r) => r.path === pushPath);
const enrolments = (cloud) => cloud.requests().filter((r) => r.path === enrolPath);

async function openNewStore(host) {
  assert.equal((await host.invoke('startup')).status, 'noStore');
  const storeId = uuidV7();
  await runSteps(host, [{ sql: "INSERT INTO app_meta (key, value) VALUES ('store_id', ?)", params: [storeId], expectChanges: 1 }]);
  assert.equal((await host.invoke('startup')).status, 'ready');
  return storeId;
}

/** Expense categories written as the page writes them; their triggers add outbox rows. */
function categorySteps(storeId, names) {
  return names.map((name) => ({
    sql: 'INSERT INTO expense_categories (id, store_id, name, created_at, updated_at) VALUES (?, ?, ?, 1, 1)',
    params: [name, storeId, name],
    expectChanges: 1,
  }));
}

/** Waits for the worker to have sent everything: nothing pending or parked, state "ok". */
function settledStatus(host) {
  return eventually(async () => {
    const status = await host.invoke('cloud_status');
    assert.deepEqual([status.pending, status.parked, status.state], [0, 0, 'ok'], JSON.stringify(status));
    return status;
  });
}

describe('a PC without cloud settings', () => {
  let host;
  before(async () => {
    host = await startHost();
  });
  after(async () => {
    await host?.stop();
    host?.cleanup();
  });

  test('reports the cloud as not configured and refuses to link', async () => {
    await openNewStore(host);
    const status = await host.invoke('cloud_status');
    assert.equal(status.configured, false);
    assert.equal(status.linked, false);
    assert.deepEqual(await failureOf(host.invoke('cloud_link')), {
      code: 'CLOUD_NOT_CONFIGURED',
      message: 'cloud backup is not set up in this build of the app',
    });
  });

  test('refuses a restore from the cloud before anything is prepared', async () => {
    const failure = await failureOf(host.invoke('cloud_restore', { approvedBy: null, requestedBy: null }));
    assert.equal(failure.code, 'CLOUD_NOT_CONFIGURED');
  });
});

describe('a PC with cloud settings', () => {
  let cloud;
  let host;
  let hostOptions;
  let storeId;
  before(async () => {
    cloud = await startCloudStandIn();
    hostOptions = cloud.hostOptions();
    host = await startHost(hostOptions);
  });
  after(async () => {
    await host?.stop();
    host?.cleanup();
    await cloud?.close();
  });

  test('before the store opens the status is hidden, and linking and the writes are refused', async () => {
    const status = await host.invoke('cloud_status');
    assert.deepEqual(Object.keys(status), [...STATUS_KEYS].sort());
    assert.deepEqual(status, {
      configured: true,
      lastError: null,
      lastPushAt: null,
      linked: false,
      nextManualAt: null,
      parked: 0,
      pending: 0,
      state: 'hidden',
      syncIntervalSecs: 300,
    });
    for (const command of ['cloud_link', 'cloud_backup_now', 'cloud_retry_parked']) {
      assert.equal((await failureOf(host.invoke(command))).code, 'DATABASE_LOCKED', command);
    }
    assert.equal(await host.invoke('cloud_sync_now'), null);
    assert.deepEqual(cloud.requests(), []);
  });

  test('cloud_link links this PC: its status, the sealed login, the audit entry, a push at once', async () => {
    storeId = await openNewStore(host);
    const linked = await host.invoke('cloud_link');
    assert.deepEqual(Object.keys(linked), STATUS_KEYS);
    assert.equal(linked.configured, true);
    assert.equal(linked.linked, true);
    assert.deepEqual(
      enrolments(cloud).map((r) => r.body),
      [JSON.stringify({ storeId })],
    );
    const envelope = JSON.parse(readFileSync(join(host.dirs.data, 'cloud.json'), 'utf8'));
    assert.deepEqual(Object.keys(envelope), ['version', 'sealed']);
    assert.equal(envelope.version, 1);
    assert.match(envelope.sealed, /^([0-9a-f]{2})+$/);
    assert.deepEqual(await auditRows(host, 'backup.linked'), [
      { userId: null, approvedBy: null, entity: null, entityId: null, details: {} },
    ]);
    // The worker was woken: what opening the store wrote reaches the cloud without a command.
    await cloud.waitForRequests(1, { path: pushPath });
    await settledStatus(host);
  });

  test('a failed enrolment keeps the old login byte for byte', async () => {
    const file = join(host.dirs.data, 'cloud.json');
    const before = readFileSync(file);
    const cases = [
      [{ drop: true }, 'CLOUD_OFFLINE'],
      [{ status: 403, json: { error: 'DEVICE_INACTIVE' } }, 'CLOUD_DEVICE_INACTIVE'],
      [{ status: 401, json: { message: 'no' } }, 'CLOUD_UNAUTHORIZED'],
      [{ status: 422, json: { message: 'bad store' } }, 'CLOUD_BAD_ROWS'],
      [{ status: 500, json: { message: 'down' } }, 'CLOUD_SERVER'],
    ];
    for (const [answer, code] of cases) {
      cloud.script(enrolPath, answer);
      assert.equal((await failureOf(host.invoke('cloud_link'))).code, code);
      assert.deepEqual(readFileSync(file), before, code);
    }
    assert.equal((await host.invoke('cloud_status')).linked, true);
    assert.equal((await auditRows(host, 'backup.linked')).length, 1);
  });

  test("another PC's enrolment stops this one's pushes; linking again takes the link back at once", async () => {
    await cloud.call('addLogin', { storeId, email: 'other-pc@stand-in.test', password: 'other-pc-secret' });
    await runSteps(host, categorySteps(storeId, ['Rent']));
    const sent = pushes(cloud).length;
    assert.equal(await host.invoke('cloud_sync_now'), null);
    await cloud.waitForRequests(sent + 1, { path: pushPath });
    const refused = await eventually(async () => {
      const status = await host.invoke('cloud_status');
      assert.equal(status.lastError, 'DEVICE_INACTIVE');
      return status;
    });
    assert.equal(refused.state, 'attention');

    // A refused device waits ten minutes before it pushes again; the new link starts over now.
    const relinked = await host.invoke('cloud_link');
    assert.equal(relinked.lastError, null);
    assert.notEqual(relinked.state, 'attention');
    await cloud.waitForRequests(sent + 2, { path: pushPath });
    await settledStatus(host);
    assert.ok((await cloud.call('storeRows', storeId)).some((r) => r.table_name === 'expense_categories' && r.id === 'Rent'));
    assert.equal((await auditRows(host, 'backup.linked')).length, 2);
  });

  test('cloud_backup_now is spaced by the push interval, never more than an hour', async () => {
    const stamp = async () => {
      const rows = await queryRows(host, "SELECT value FROM app_meta WHERE key = 'cloud_last_manual_backup_at'");
      return rows.length === 0 ? null : Number(rows[0][0]);
    };
    for (const [intervalSecs, spacingSecs] of [[30, 30], [300, 300], [3600, 3600], [86400, 3600]]) {
      await cloud.call('setSyncInterval', intervalSecs);
      await host.invoke('cloud_sync_now');
      await eventually(async () => assert.equal((await host.invoke('cloud_status')).syncIntervalSecs, intervalSecs));
      await runSteps(host, [{ sql: "DELETE FROM app_meta WHERE key = 'cloud_last_manual_backup_at'" }]);

      const sent = pushes(cloud).length;
      assert.equal(await host.invoke('cloud_backup_now'), null, `${intervalSecs}`);
      const at = await stamp();
      assert.equal((await host.invoke('cloud_status')).nextManualAt, at + spacingSecs * 1000, `${intervalSecs}`);
      await cloud.waitForRequests(sent + 1, { path: pushPath }); // the backup is the next push, made at once

      assert.deepEqual(await failureOf(host.invoke('cloud_backup_now')), TOO_SOON);
      assert.equal(await stamp(), at);
    }
  });

  test('cloud_retry_parked answers 0 with none, and releases parked rows, which are then pushed', async () => {
    await settledStatus(host);
    let sent = pushes(cloud).length;
    assert.equal(await host.invoke('cloud_retry_parked'), 0);
    await cloud.waitForRequests(sent + 1, { path: pushPath }); // the worker was woken all the same

    // Rows written and parked in one plan, so the worker never sees them unparked.
    const names = ['Fuel', 'Tea', 'Water'];
    await runSteps(host, [
      ...categorySteps(storeId, names),
      { sql: 'UPDATE outbox SET parked = 1, attempts = 10 WHERE synced_at IS NULL' },
    ]);
    const parked = await host.invoke('cloud_status');
    assert.deepEqual([parked.pending, parked.parked, parked.state], [0, 3, 'attention']);

    sent = pushes(cloud).length;
    assert.equal(await host.invoke('cloud_retry_parked'), 3);
    await cloud.waitForRequests(sent + 1, { path: pushPath });
    await settledStatus(host);
    const copied = (await cloud.call('storeRows', storeId)).filter((r) => names.includes(r.id)).map((r) => r.id);
    assert.deepEqual(copied.sort(), names);
  });

  test('a push whose answer a kill lost is sent again after the restart, and the cloud keeps each row once', async () => {
    await settledStatus(host);
    await cloud.call('holdNextPushAnswers', 1);
    await runSteps(host, categorySteps(storeId, ['Ice', 'Salt']));
    const sent = pushes(cloud).length;
    await host.invoke('cloud_sync_now');
    const [held] = (await cloud.waitForRequests(sent + 1, { path: pushPath })).slice(sent);
    const heldSeqs = JSON.parse(held.body).rows.map((r) => r.seq);
    assert.equal(heldSeqs.length, 2);
    await eventually(() => assert.equal(cloud.hanging(), 1));
    await host.stop('SIGKILL');

    host = await startHost({ ...hostOptions, dirs: host.dirs });
    assert.equal((await host.invoke('startup')).status, 'ready');
    const [again] = (await cloud.waitForRequests(sent + 2, { path: pushPath })).slice(sent + 1);
    const resent = JSON.parse(again.body).rows.map((r) => r.seq);
    assert.ok(heldSeqs.every((seq) => resent.includes(seq)), `${heldSeqs} in ${resent}`);
    await settledStatus(host);
    const copies = (await cloud.call('storeRows', storeId)).filter((r) => ['Ice', 'Salt'].includes(r.id));
    assert.equal(copies.length, 2);
    assert.deepEqual(await queryRows(host, 'SELECT count(*) FROM outbox WHERE synced_at IS NULL'), [[0]]);
  });

  test("a push answered 200 by a portal's page or with nothing keeps its rows until the cloud itself answers", async () => {
    await settledStatus(host);
    const names = ['Soap', 'Milk', 'Bread'];
    const unsynced = async () => (await queryRows(host, 'SELECT count(*) FROM outbox WHERE synced_at IS NULL'))[0][0];
    const copied = async () => (await cloud.call('storeRows', storeId)).filter((r) => names.includes(r.id)).map((r) => r.id);
    // What a captive portal or a filtering proxy does: a success status, and nothing stored.
    cloud.script(pushPath, { portalPage: true });
    cloud.script(pushPath, { status: 200 });
    await runSteps(host, categorySteps(storeId, names));
    const sent = pushes(cloud).length;

    for (const [round, count] of [[1, sent + 1], [2, sent + 2]]) {
      assert.equal(await host.invoke('cloud_sync_now'), null);
      const [bad] = (await cloud.waitForRequests(count, { path: pushPath })).slice(count - 1);
      assert.deepEqual(JSON.parse(bad.body).rows.map((r) => r.id).sort(), [...names].sort(), `round ${round}`);
      const status = await eventually(async () => {
        const now = await host.invoke('cloud_status');
        assert.equal(now.lastError, 'SERVER', `round ${round}`);
        return now;
      });
      assert.deepEqual([status.state, status.pending], ['offline', 3], `round ${round}`);
      assert.equal(await unsynced(), 3, `round ${round}`);
      assert.deepEqual(await copied(), [], `round ${round}`);
    }
    await eventually(() =>
      assert.match(readFileSync(join(host.dirs.data, 'logs', 'app.log'), 'utf8'), /push failed \(2 in a row\): cloud error: the push answer is not an object/),
    );

    // The cloud answers again: the same rows go out, and every one arrives.
    assert.equal(await host.invoke('cloud_sync_now'), null);
    await settledStatus(host);
    assert.deepEqual((await copied()).sort(), [...names].sort());
    assert.equal(await unsynced(), 0);
  });
});

describe('counters of a linked main PC', () => {
  let cloud;
  let shop;
  let fake;
  before(async () => {
    cloud = await startCloudStandIn();
    shop = await startLanHosts({ counters: ['Till 1'], hostOptions: cloud.hostOptions() });
    await shop.main.host.invoke('cloud_link');
    await settledStatus(shop.main.host);
    const { code } = await shop.main.host.invoke('lan_pairing_code');
    const paired = await pairFakeCounter({ port: shop.main.lanPort, code, name: 'Till 9' });
    fake = { port: shop.main.lanPort, pin: paired.serverCertSha256, ...paired };
  });
  after(async () => {
    await shop?.close();
    await cloud?.close();
  });

  const fakeCall = (command) => fakeCounterRequest(fake, '/v1/call', { command, args: null });

  test("a counter's cloud_status is the main PC's", async () => {
    const own = await shop.main.host.invoke('cloud_status');
    assert.equal(own.linked, true);
    const called = await fakeCall('cloud_status');
    assert.equal(called.status, 200);
    assert.deepEqual(called.body, own);
    assert.deepEqual(await shop.counters[0].host.invoke('cloud_status'), own);
  });

  test("a counter's cloud_backup_now stamps the main PC, wakes its worker, and is spaced", async () => {
    const sent = pushes(cloud).length;
    const accepted = await fakeCall('cloud_backup_now');
    assert.deepEqual([accepted.status, accepted.body], [200, null]);
    await cloud.waitForRequests(sent + 1, { path: pushPath });
    const stamped = await queryRows(shop.main.host, "SELECT value FROM app_meta WHERE key = 'cloud_last_manual_backup_at'");
    assert.equal(stamped.length, 1);
    assert.equal((await shop.main.host.invoke('cloud_status')).nextManualAt, Number(stamped[0][0]) + 300_000);

    const refused = await fakeCall('cloud_backup_now');
    assert.ok(refused.status >= 400, String(refused.status));
    assert.deepEqual(refused.body, TOO_SOON);
    // The paired counter program gets the same refusal through its link.
    assert.deepEqual(await failureOf(shop.counters[0].host.invoke('cloud_backup_now')), TOO_SOON);

    const sync = await fakeCall('cloud_sync_now');
    assert.deepEqual([sync.status, sync.body], [200, null]);
  });

  test('the main-PC-only cloud commands are refused on a counter before anything is sent', async () => {
    // Only the worker's pushes may reach the cloud meanwhile.
    const others = () => cloud.requests().filter((r) => r.path !== pushPath && r.path !== signInPath);
    const before = others().length;
    const counter = shop.counters[0].host;
    for (const [command, args] of [['cloud_link', {}], ['cloud_retry_parked', {}], ['cloud_restore', { approvedBy: null, requestedBy: null }]]) {
      assert.deepEqual(await failureOf(counter.invoke(command, args)), MAIN_PC_ONLY, command);
      const called = await fakeCall(command);
      assert.deepEqual([called.status >= 400, called.body], [true, MAIN_PC_ONLY], command);
    }
    assert.equal(others().length, before);
  });
});
