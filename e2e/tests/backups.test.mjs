// Backups through the real program in serve mode: the four backup commands before and after
// the store opens, the daily and monthly files the opening makes, the diagnostics summary's
// list, and the close backup that SIGTERM (the window's close request) leaves behind.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { startHost } from '../host-launcher.mjs';
import { runSteps, uuidV7 } from '../support/store.mjs';

const HEADER = Buffer.from([0x51, 0x49, 0x56, 0x42, 0x41, 0x4b, 0x01, 0x0a]);

let host;
let outside;
let backups;

before(async () => {
  host = await startHost();
  outside = mkdtempSync(join(tmpdir(), 'qiv-backup-copies-'));
  backups = join(host.dirs.data, 'backups');
});

after(async () => {
  await host?.stop();
  host?.cleanup();
  rmSync(outside, { recursive: true, force: true });
});

const backupNames = () => readdirSync(backups).sort();
const failureOf = (promise) => promise.then(() => assert.fail('the command answered a value'), (e) => e);

test('before the store opens the list is empty and a backup is refused', async () => {
  assert.deepEqual((await host.call('list_backups')).body, { ok: [] });
  for (const command of ['create_backup', 'backup_before_update']) {
    const failure = await failureOf(host.invoke(command));
    assert.equal(failure.code, 'DATABASE_LOCKED', command);
  }
});

test('opening a store makes the daily and the monthly file', async () => {
  assert.deepEqual(await host.invoke('startup'), { status: 'noStore' });
  await runSteps(host, [{ sql: "INSERT INTO app_meta (key, value) VALUES ('store_id', ?)", params: [uuidV7()], expectChanges: 1 }]);
  assert.equal((await host.invoke('startup')).status, 'ready');

  const names = backupNames();
  assert.equal(names.length, 2, names.join());
  const [daily, monthly] = names;
  const day = /^daily-(\d{4}-\d{2})-\d{2}\.qivbak$/.exec(daily);
  assert.ok(day, daily);
  assert.equal(monthly, `monthly-${day[1]}.qivbak`);
  assert.deepEqual(readFileSync(join(backups, daily)), readFileSync(join(backups, monthly)));
  assert.deepEqual(readFileSync(join(backups, daily)).subarray(0, 8), HEADER);
});

test('create_backup answers the new entry, which list_backups shows first', async () => {
  const entry = await host.invoke('create_backup');
  assert.deepEqual(Object.keys(entry), ['createdAt', 'kind', 'name', 'path', 'size']);
  assert.equal(entry.kind, 'manual');
  assert.match(entry.name, /^manual-\d{8}-\d{6}\.qivbak$/);
  assert.equal(entry.path, join(backups, entry.name));
  assert.equal(entry.size, statSync(entry.path).size);
  const listed = await host.invoke('list_backups');
  assert.deepEqual(listed[0], entry);
  assert.deepEqual(
    listed.map((e) => e.kind).sort(),
    ['daily', 'manual', 'monthly'],
  );
});

test('backup_before_update answers the entry in its declared order', async () => {
  const entry = await host.invoke('backup_before_update');
  assert.deepEqual(Object.keys(entry), ['name', 'path', 'kind', 'createdAt', 'size']);
  assert.equal(entry.kind, 'pre_update');
  assert.match(entry.name, /^pre-update-\d{8}-\d{6}\.qivbak$/);
  assert.deepEqual(readFileSync(entry.path).subarray(0, 8), HEADER);
});

test('copy_backup copies a backup out and refuses what is not one', async () => {
  const [latest] = await host.invoke('list_backups');
  const dest = join(outside, 'usb', 'backups');
  const path = await host.invoke('copy_backup', { name: latest.name, destDir: dest });
  assert.equal(path, join(dest, latest.name));
  assert.deepEqual(readFileSync(path), readFileSync(latest.path));

  const refused = await failureOf(host.invoke('copy_backup', { name: '..\\keystore.json', destDir: dest }));
  assert.deepEqual(refused, { code: 'BACKUP_INVALID', message: 'this file is not a Quorvex backup, or it is damaged' });
  const undecoded = await host.call('copy_backup', { name: 3, destDir: '/x' });
  assert.equal(undecoded.status, 200);
  assert.equal(typeof undecoded.body.err, 'string');
  assert.match(undecoded.body.err, /^invalid args `name` for command `copy_backup`: /);
});

test('the diagnostics summary lists the backups', async () => {
  const listed = await host.invoke('list_backups');
  const archive = await host.invoke('create_diagnostics', { destDir: join(outside, 'support') });
  const summary = JSON.parse(execFileSync('unzip', ['-p', archive, 'summary.json']).toString('utf8'));
  assert.deepEqual(
    summary.backups,
    listed.map(({ createdAt, name, size }) => ({ createdAt, name, size })),
  );
});

test('closing the program leaves a close backup', async () => {
  const exit = await host.stop();
  assert.deepEqual(exit, { code: 0, signal: null });
  const closes = backupNames().filter((n) => n.startsWith('close-'));
  assert.equal(closes.length, 1, backupNames().join());
  assert.match(closes[0], /^close-\d{8}-\d{6}\.qivbak$/);
  assert.deepEqual(readFileSync(join(backups, closes[0])).subarray(0, 8), HEADER);
});
