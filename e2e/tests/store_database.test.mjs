// The store database through the real program in serve mode: first start, the embedded
// migrations and catalogue, the SQL bridge's answers and the store binding.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync, openSync, readSync, closeSync } from 'node:fs';
import { join } from 'node:path';
import { repoRoot, startHost } from '../host-launcher.mjs';

let host;

before(async () => {
  host = await startHost();
});

after(async () => {
  await host?.stop();
  host?.cleanup();
});

function firstBytes(path, n) {
  const fd = openSync(path, 'r');
  const buf = Buffer.alloc(n);
  readSync(fd, buf, 0, n, 0);
  closeSync(fd);
  return buf.toString('latin1');
}

test('a fresh data folder boots to noStore and carries exactly the embedded schema', async () => {
  assert.deepEqual(await host.invoke('startup'), { status: 'noStore' });
  const rows = await host.invoke('db_query', {
    sql: "SELECT type, name, tbl_name, sql FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' AND name <> '_migrations' ORDER BY type, name",
    params: [],
    method: 'all',
  });
  const snapshot = JSON.parse(readFileSync(join(repoRoot, 'migrations', 'meta', 'schema-snapshot.json'), 'utf8'));
  const expected = snapshot
    .filter((r) => !r.name.startsWith('sqlite_') && r.name !== '_migrations')
    .map((r) => [r.type, r.name, r.tbl_name, r.sql]);
  assert.deepEqual(rows, expected);
  const migrations = await host.invoke('db_query', { sql: 'SELECT count(*) FROM _migrations', params: [], method: 'values' });
  const files = readdirSync(join(repoRoot, 'migrations')).filter((f) => f.endsWith('.sql'));
  assert.deepEqual(migrations, [[files.length]]);
  assert.notEqual(firstBytes(join(host.dirs.data, 'pharmacy.db'), 16), 'SQLite format 3\0');
  assert.equal(firstBytes(join(host.dirs.data, 'catalog.db'), 16), 'SQLite format 3\0');
});

test('the catalogue answers full-text searches', async () => {
  const rows = await host.invoke('db_query', {
    sql: 'SELECT c.brand_name FROM catalog.catalog_items_fts f JOIN catalog.catalog_items c ON c.rowid = f.rowid WHERE catalog_items_fts MATCH ?1 LIMIT 5',
    params: ['para*'],
    method: 'all',
  });
  assert.ok(rows.length > 0);
});

test('a plan whose guard fails is refused whole', async () => {
  const failure = await host
    .invoke('db_batch', {
      steps: [
        { sql: "INSERT INTO app_meta (key, value) VALUES ('probe', 'x')", params: [] },
        { sql: "UPDATE app_meta SET value = 'y' WHERE key = 'missing'", params: [], expectChanges: 1 },
      ],
    })
    .catch((e) => e);
  assert.deepEqual(failure, { code: 'GUARD_FAILED', message: 'GUARD_FAILED:1:1:0' });
  assert.deepEqual(
    await host.invoke('db_query', { sql: "SELECT value FROM app_meta WHERE key = 'probe'", params: [], method: 'get' }),
    null,
  );
  await assert.rejects(host.invoke('db_query', { sql: 'SELECT 1', params: {}, method: 'all' }), (e) => {
    assert.equal(typeof e, 'string');
    assert.match(e, /^invalid args `params` for command `db_query`: /);
    return true;
  });
});

test('once a store id is written, startup answers ready with it', async () => {
  assert.deepEqual(
    await host.invoke('db_batch', {
      steps: [["INSERT INTO app_meta (key, value) VALUES ('store_id', ?1)", ['0193f0c2-7d1e-7a00-8000-000000000001'], 1]],
    }),
    [1],
  );
  assert.deepEqual(await host.invoke('startup'), { status: 'ready', storeId: '0193f0c2-7d1e-7a00-8000-000000000001' });
  const log = readFileSync(join(host.dirs.data, 'logs', 'app.log'), 'utf8');
  assert.match(log, /INFO  qiv::db: database opened \(0193f0c2-7d1e-7a00-8000-000000000001 v0\.2\.4\)/);
});
