// The seven fiscal commands through the real program in serve mode: each answer byte for byte
// and each refusal's code, before and after the store opens; the connection test against the
// stand-in relay's status profile over real TLS (and with the relay gone); a PC without cloud
// settings; and a counter, which reads its main PC's fiscal record and is refused the rest.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { startHost } from '../host-launcher.mjs';
import { relayPath } from '../support/cloud_relay_model.mjs';
import { startCloudStandIn } from '../support/cloud_stand_in.mjs';
import { startLanHosts } from '../support/lan_hosts.mjs';
import { auditRows, queryRows, runSteps, uuidV7 } from '../support/store.mjs';

const DEFAULT_RECORD = '{"stage":"not_started","sandbox":false,"needsKelvo":false,"rulebookVersion":0,"softwareRegistrationNo":null}';
const MAIN_PC_ONLY = { code: 'MAIN_PC_ONLY', message: 'This is done on the main PC' };
const LIVE_DETAILS_SAVED = 'Live details saved. The first real sale will confirm them';

const failureOf = (promise) => promise.then((v) => assert.fail(`the command answered ${JSON.stringify(v)}`), (e) => e);
/** The answer as the compact text the channel sent (the launcher parses it keeping key order). */
const answerText = async (host, command, args = {}) => JSON.stringify(await host.invoke(command, args));

function writeStatusFile(host, text) {
  mkdirSync(host.dirs.data, { recursive: true });
  writeFileSync(join(host.dirs.data, 'fiscal-status.json'), text);
}

async function openNewStore(host) {
  assert.equal((await host.invoke('startup')).status, 'noStore');
  const storeId = uuidV7();
  await runSteps(host, [
    { sql: "INSERT INTO app_meta (key, value) VALUES ('store_id', ?)", params: [storeId], expectChanges: 1 },
    { sql: 'INSERT INTO store (id, store_id, created_at, updated_at) VALUES (?1, ?1, 1, 1)', params: [storeId], expectChanges: 1 },
  ]);
  assert.equal((await host.invoke('startup')).status, 'ready');
  return storeId;
}

/** Submission rows of a store that does not report (so no worker sends them): two to check, one test answer. */
function submissionSteps(storeId) {
  const row = (id, status, testMode) => ({
    sql:
      'INSERT INTO fiscal_submissions (id, store_id, authority, doc_type, doc_id, status, test_mode, created_at, updated_at) ' +
      "VALUES (?, ?, 'fbr', 'sale', ?, ?, ?, 1, 1)",
    params: [`sale:${id}`, storeId, id, status, testMode],
    expectChanges: 1,
  });
  return [row('s1', 'needs_check', 0), row('s2', 'needs_check', 0), row('s3', 'accepted', 1)];
}

const submission = async (host, id) =>
  (await queryRows(host, 'SELECT status, fiscal_invoice_no, test_mode FROM fiscal_submissions WHERE id = ?', [id]))[0];

describe('a main PC with cloud settings', () => {
  let cloud;
  let host;
  let storeId;
  before(async () => {
    cloud = await startCloudStandIn();
    host = await startHost(cloud.hostOptions());
  });
  after(async () => {
    await host?.stop();
    host?.cleanup();
    await cloud?.close();
  });

  test('arguments of the wrong type are refused before anything runs', async () => {
    for (const [command, args, key] of [
      ['fiscal_set_token', { token: 't', sandbox: 'true' }, 'sandbox'],
      ['fiscal_resend', { id: 5 }, 'id'],
      ['fiscal_resend', { id: 'x', by: {} }, 'by'],
      ['fiscal_mark_accepted', { id: 'x' }, 'number'],
      ['fiscal_switch_to_live', { token: 't', choice: 'report', by: 7 }, 'by'],
      ['fiscal_test_connection', {}, 'deviceId'],
    ]) {
      const refusal = await failureOf(host.invoke(command, args));
      assert.equal(typeof refusal, 'string', command);
      assert.ok(refusal.startsWith(`invalid args \`${key}\` for command \`${command}\``), refusal);
    }
  });

  test('before the store opens the reads answer and the bodies that need it are refused', async () => {
    assert.equal(await answerText(host, 'fiscal_connection'), DEFAULT_RECORD);
    // A damaged record reads as none.
    writeStatusFile(host, '{"stage":"live","sandbox":"yes"}');
    assert.equal(await answerText(host, 'fiscal_connection'), DEFAULT_RECORD);
    assert.equal(await answerText(host, 'fiscal_token_status'), '{"pausedReason":null,"present":false,"sandbox":false}');
    const cases = [
      ['fiscal_switch_to_live', { token: 't', choice: 'Report' }, 'FISCAL_BAD_STATE'],
      ['fiscal_switch_to_live', { token: 't', choice: '' }, 'FISCAL_BAD_STATE'],
      ['fiscal_switch_to_live', { token: 't', choice: 'skip' }, 'DATABASE_LOCKED'],
      ['fiscal_resend', { id: 'sale:s1' }, 'DATABASE_LOCKED'],
      ['fiscal_mark_accepted', { id: 'sale:s1', number: 'N-1' }, 'DATABASE_LOCKED'],
      ['fiscal_set_token', { token: 't', sandbox: true }, 'DATABASE_LOCKED'],
      ['fiscal_test_connection', { deviceId: 'd' }, 'FISCAL_TOKEN_MISSING'],
    ];
    for (const [command, args, code] of cases) {
      assert.equal((await failureOf(host.invoke(command, args))).code, code, `${command} ${JSON.stringify(args)}`);
    }
  });

  test('on the open store each command answers its record, or its refusal', async () => {
    storeId = await openNewStore(host);
    await runSteps(host, submissionSteps(storeId));
    writeStatusFile(host, '{"softwareRegistrationNo":"REG-9","stage":"sandbox","sandbox":true,"rulebookVersion":4}');

    const cases = [
      ['fiscal_connection', {}, '{"stage":"sandbox","sandbox":true,"needsKelvo":false,"rulebookVersion":4,"softwareRegistrationNo":"REG-9"}'],
      ['fiscal_resend', { id: 'sale:s1', by: 'u-1' }, 'null'],
      ['fiscal_resend', { id: 'sale:s1' }, 'FISCAL_BAD_STATE'], // queued now
      ['fiscal_resend', { id: 'sale:none' }, 'FISCAL_NOT_FOUND'],
      ['fiscal_mark_accepted', { id: 'sale:s2', number: '  ' }, 'VALIDATION'],
      ['fiscal_mark_accepted', { id: 'sale:s1', number: 'N-1' }, 'FISCAL_BAD_STATE'],
      ['fiscal_mark_accepted', { id: 'sale:none', number: 'N-1' }, 'FISCAL_NOT_FOUND'],
      ['fiscal_mark_accepted', { id: 'sale:s2', number: 'FBR-77', by: null }, 'null'],
      ['fiscal_switch_to_live', { token: 'live-1', choice: 'report' }, 'FISCAL_BAD_STATE'], // no credential yet
      ['fiscal_set_token', { token: 'sandbox-token', sandbox: true }, '{"needsLiveChoice":false,"testRows":0}'],
      ['fiscal_token_status', {}, '{"pausedReason":null,"present":true,"sandbox":true}'],
      // A live token over the sandbox one while a test answer is on record: not saved.
      ['fiscal_set_token', { token: 'live-1', sandbox: false, by: 'owner-1' }, '{"needsLiveChoice":true,"testRows":1}'],
      ['fiscal_token_status', {}, '{"pausedReason":null,"present":true,"sandbox":true}'],
      ['fiscal_switch_to_live', { token: '   ', choice: 'report' }, 'FISCAL_BAD_STATE'],
      // Not linked: the shop's own token is no cloud login, which the relay needs.
      ['fiscal_test_connection', { deviceId: 'none' }, '{"message":"This computer is not linked to KELVO","ok":false}'],
      ['fiscal_switch_to_live', { token: 'live-1', choice: 'report', by: 'owner-1' }, '{"rows":1}'],
      ['fiscal_token_status', {}, '{"pausedReason":null,"present":true,"sandbox":false}'],
      ['fiscal_switch_to_live', { token: 'live-2', choice: 'skip' }, 'FISCAL_BAD_STATE'], // live already
    ];
    for (const [command, args, expected] of cases) {
      const label = `${command} ${JSON.stringify(args)}`;
      if (/^[A-Z_]+$/.test(expected)) {
        assert.equal((await failureOf(host.invoke(command, args))).code, expected, label);
      } else {
        assert.equal(await answerText(host, command, args), expected, label);
      }
    }

    assert.deepEqual(await submission(host, 'sale:s1'), ['queued', null, 0]);
    assert.deepEqual(await submission(host, 'sale:s2'), ['accepted', 'FBR-77', 0]);
    assert.deepEqual(await submission(host, 'sale:s3'), ['queued', null, 0]); // reported again, live
    // Who acted is recorded as the page gave it; no `by` is no user.
    assert.deepEqual((await auditRows(host, 'fiscal.token_set')).map((r) => [r.userId, r.details]), [[null, { sandbox: true }]]);
    assert.deepEqual((await auditRows(host, 'fiscal.resend')).map((r) => r.userId), ['u-1']);
    assert.deepEqual((await auditRows(host, 'fiscal.test_mode_resolved')).map((r) => r.userId), ['owner-1']);
    // The connection test asked the relay nothing: its own token never leaves the PC.
    assert.deepEqual(cloud.requests().filter((r) => r.path === relayPath), []);
  });

  test("once linked, the connection test reads the relay's status profile; with the relay gone it reports offline", async () => {
    await host.invoke('cloud_link');
    const cases = [
      [{ stage: 'sandbox', sandbox: true, needsKelvo: false, rulebookVersion: 1 }, { message: LIVE_DETAILS_SAVED, ok: true }],
      [{ stage: 'tests_passed', sandbox: true }, { message: LIVE_DETAILS_SAVED, ok: true }],
      [{ stage: 'not_started', sandbox: false }, { message: 'FBR reporting is not set up yet', ok: false }],
    ];
    for (const [profile, answer] of cases) {
      await cloud.call('setFiscalProfile', profile);
      const before = cloud.requests().filter((r) => r.path === relayPath).length;
      assert.equal(await answerText(host, 'fiscal_test_connection', { deviceId: 'none' }), JSON.stringify(answer), profile.stage);
      const asked = cloud.requests().filter((r) => r.path === relayPath).slice(before);
      assert.ok(asked.some((r) => JSON.parse(r.body).action === 'status'), profile.stage);
    }

    await cloud.close();
    cloud = null;
    const offline = await host.invoke('fiscal_test_connection', { deviceId: 'none' });
    assert.deepEqual(Object.keys(offline), ['message', 'ok']);
    assert.equal(offline.ok, false);
    assert.ok(offline.message.startsWith('offline: '), offline.message);
  });
});

describe('a PC without cloud settings', () => {
  let host;
  before(async () => {
    host = await startHost();
  });
  after(async () => {
    await host?.stop();
    host?.cleanup();
  });

  let storeId;

  test('refuses the connection test although a token is set up', async () => {
    storeId = await openNewStore(host);
    assert.equal(await answerText(host, 'fiscal_set_token', { token: 'own-token', sandbox: false }), '{"needsLiveChoice":false,"testRows":0}');
    assert.equal(await answerText(host, 'fiscal_token_status'), '{"pausedReason":null,"present":true,"sandbox":false}');
    assert.deepEqual(await failureOf(host.invoke('fiscal_test_connection', { deviceId: 'd' })), {
      code: 'FISCAL_NOT_ACTIVE',
      message: 'this shop does not report sales to a tax authority',
    });
  });

  // No worker runs here, so nothing can say whether an unanswered document reached the
  // authority: after a restore every row that was waiting or in flight is checked first.
  test('a restored backup puts its queued and sending rows aside for a check', async () => {
    const rows = [
      ['q1', 'queued'],
      ['x1', 'sending'],
      ['a1', 'accepted'],
      ['r1', 'rejected'],
    ];
    await runSteps(host, [
      ...rows.map(([id, status]) => ({
        sql:
          'INSERT INTO fiscal_submissions (id, store_id, authority, doc_type, doc_id, status, sent_at, created_at, updated_at) ' +
          "VALUES (?, ?, 'fbr', 'sale', ?, ?, CASE ? WHEN 'sending' THEN 2 END, 1, 1)",
        params: [`sale:${id}`, storeId, id, status, status],
        expectChanges: 1,
      })),
    ]);
    const entry = await host.invoke('create_backup');
    await host.invoke('restore_backup', { path: entry.path, recoveryCode: null, escrowRelease: null, approvedBy: null, requestedBy: null });
    const after = await queryRows(host, "SELECT doc_id, status FROM fiscal_submissions WHERE store_id = ? ORDER BY doc_id", [storeId]);
    assert.deepEqual(after, [
      ['a1', 'accepted'],
      ['q1', 'needs_check'],
      ['r1', 'rejected'],
      ['x1', 'needs_check'],
    ]);
  });
});

describe('a counter', () => {
  let shop;
  before(async () => {
    shop = await startLanHosts({ counters: ['Till 1'] });
  });
  after(async () => {
    await shop?.close();
  });

  test("reads the main PC's fiscal record byte for byte, the default one before there is any", async () => {
    const counter = shop.counters[0].host;
    const main = shop.main.host;
    assert.equal(await answerText(counter, 'fiscal_connection'), DEFAULT_RECORD);
    writeStatusFile(main, '{"stage":"sandbox","sandbox":true,"needsKelvo":true,"rulebookVersion":2,"softwareRegistrationNo":"REG-1"}');
    // The counter's own file counts for nothing.
    writeStatusFile(counter, '{"stage":"live"}');
    const own = await answerText(main, 'fiscal_connection');
    assert.equal(own, '{"stage":"sandbox","sandbox":true,"needsKelvo":true,"rulebookVersion":2,"softwareRegistrationNo":"REG-1"}');
    assert.equal(await answerText(counter, 'fiscal_connection'), own);
  });

  test('is refused the other six, even with arguments their own checks would refuse', async () => {
    const counter = shop.counters[0].host;
    const main = shop.main.host;
    const cases = [
      ['fiscal_resend', { id: 'sale:none' }],
      ['fiscal_mark_accepted', { id: 'sale:none', number: '  ' }],
      ['fiscal_test_connection', { deviceId: 'd' }],
      ['fiscal_token_status', {}],
      ['fiscal_switch_to_live', { token: 't', choice: 'Report' }],
      ['fiscal_set_token', { token: 'counter-token', sandbox: true }],
    ];
    for (const [command, args] of cases) {
      assert.deepEqual(await failureOf(counter.invoke(command, args)), MAIN_PC_ONLY, command);
    }
    // Nothing reached the main PC: no token was set there.
    assert.equal(await answerText(main, 'fiscal_token_status'), '{"pausedReason":null,"present":false,"sandbox":false}');
    assert.deepEqual(await auditRows(main, 'fiscal.token_set'), []);
  });
});
