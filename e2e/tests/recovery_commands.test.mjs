// The key-recovery commands through the program in serve mode, with the test maker keys in its
// test settings: a maker's reset code for this PC and store gets its grant, the key-recovery
// key is configured and enrolled at the first opening, a backup starts a key-recovery request,
// and an issued recovery code verifies.
// Afterwards the log, stderr and the data folder hold no recovery code.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startHost } from '../host-launcher.mjs';
import { runSteps, uuidV7 } from '../support/store.mjs';
import { makerResetCode, testKeySettings } from '../support/test_maker.mjs';

let host;

before(async () => {
  host = await startHost({ settings: testKeySettings() });
});

after(async () => {
  await host?.stop();
  host?.cleanup();
});

async function refusal(command, args) {
  const { status, body } = await host.call(command, args);
  assert.equal(status, 200);
  assert.ok('err' in body, `${command} answered ${JSON.stringify(body)}`);
  return body.err;
}

function filesUnder(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? filesUnder(path) : [path];
  });
}

test('reset codes, key-recovery status and the recovery code answer for real', async () => {
  // Before a store is open the database-bound commands refuse without reading their input.
  assert.deepEqual(await refusal('verify_reset_code', { code: 'QSR1.x.y' }), {
    code: 'DATABASE_LOCKED',
    message: 'the database is not open yet',
  });
  assert.equal((await refusal('escrow_request', { path: '/nowhere/backup.qivbak' })).code, 'DATABASE_LOCKED');
  assert.equal((await refusal('issue_recovery_code', {})).code, 'DATABASE_LOCKED');

  assert.equal((await host.invoke('startup')).status, 'noStore');
  await runSteps(host, [{ sql: "INSERT INTO app_meta (key, value) VALUES ('store_id', ?)", params: [uuidV7()], expectChanges: 1 }]);
  const started = await host.invoke('startup');
  assert.equal(started.status, 'ready');
  const storeId = started.storeId;
  const { machineId } = await host.invoke('app_info');

  // The test-settings key governs both the enrolment at opening and the status.
  assert.deepEqual(await host.invoke('escrow_status'), { configured: true, enrolled: true });

  const expires = Date.now() + 3_600_000;
  const code = makerResetCode({ storeId, machineId, nonce: 'nonce-7', expires });
  // Pasted with a line break in it, it still reads.
  const pasted = `${code.slice(0, 60)}\n${code.slice(60)}`;
  assert.deepEqual(await host.invoke('verify_reset_code', { code: pasted }), { nonce: 'nonce-7', expiresAt: expires });
  assert.deepEqual(await refusal('verify_reset_code', { code: makerResetCode({ storeId: uuidV7(), machineId, nonce: 'n' }) }), {
    code: 'RESET_CODE_WRONG_STORE',
    message: 'this reset code is for another store',
  });
  assert.deepEqual(await refusal('verify_reset_code', { code: makerResetCode({ storeId, machineId, nonce: 'n', expires: Date.now() - 1 }) }), {
    code: 'RESET_CODE_EXPIRED',
    message: 'reset code: this code has expired',
  });
  assert.deepEqual(await refusal('verify_reset_code', { code: makerResetCode({ storeId, machineId, nonce: 'n', extra: ['--flip'] }) }), {
    code: 'RESET_CODE_INVALID',
    message: "reset code: the code's signature is invalid",
  });

  const recoveryCode = await host.invoke('issue_recovery_code');
  assert.match(recoveryCode, /^[0-9A-HJKMNP-TV-Z]{4}(-[0-9A-HJKMNP-TV-Z]{4}){5}$/);
  assert.equal(await host.invoke('verify_recovery_code', { code: recoveryCode.toLowerCase() }), true);
  assert.equal(await host.invoke('verify_recovery_code', { code: 'U'.repeat(24) }), false);
  assert.equal(await refusal('verify_recovery_code', { code: 5 }),
    'invalid args `code` for command `verify_recovery_code`: invalid type: integer `5`, expected a string');

  // A backup of this store, enrolled at opening, starts a key-recovery request for the maker;
  // a damaged copy of it does not.
  const backup = await host.invoke('create_backup');
  const request = await host.invoke('escrow_request', { path: backup.path });
  assert.match(request, /^QKE1\./);
  const damaged = join(host.dirs.data, 'damaged.qivbak');
  writeFileSync(damaged, Buffer.concat([readFileSync(backup.path), Buffer.from([0])]));
  assert.equal((await refusal('escrow_request', { path: damaged })).code, 'BACKUP_INVALID');

  // Neither host nor dispatcher writes a command's answer anywhere.
  await host.stop();
  const ungrouped = recoveryCode.replaceAll('-', '');
  const places = [['stderr', host.stderr()], ...filesUnder(host.dirs.data).map((f) => [f, readFileSync(f, 'latin1')])];
  assert.ok(places.some(([where]) => where.endsWith('app.log')), 'the program wrote its log');
  for (const [where, text] of places) {
    assert.ok(!text.includes(recoveryCode) && !text.includes(ungrouped), `the recovery code is in ${where}`);
  }
});
