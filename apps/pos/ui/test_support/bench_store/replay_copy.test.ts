import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';

import { benchStorePaths } from './bench_store_options';
import { copyForReplay, replayerFor, replayOnCopy } from './replay_copy';

let dir: string;

function storeFolder(): string {
  dir = mkdtempSync(join(tmpdir(), 'qiv-replay-copy-'));
  const data = join(benchStorePaths(dir).sandbox, 'data');
  mkdirSync(join(data, 'backups'), { recursive: true });
  writeFileSync(join(data, 'backups', 'daily-2026-12-15.qivbak'), 'a whole store');
  mkdirSync(join(data, 'logs'), { recursive: true });
  writeFileSync(join(data, 'pharmacy.db'), 'pages as made');
  writeFileSync(join(data, 'pharmacy.db-wal'), '');
  writeFileSync(join(data, 'pharmacy.db-shm'), 'index');
  writeFileSync(join(data, 'keystore.json'), '{}');
  return data;
}

/** Each copy: the recordings it holds and its database's contents. */
function copies(): { recorded: string[]; database: string }[] {
  const root = benchStorePaths(dir).replayCopies;
  return readdirSync(root)
    .filter((name) => /^\d+$/.test(name))
    .sort()
    .map((name) => ({
      recorded: readFileSync(join(root, name, 'replay.txt'), 'utf8').trim().split('\n'),
      database: readFileSync(join(root, name, 'data', 'pharmacy.db'), 'utf8'),
    }));
}

afterEach(() => rmSync(dir, { recursive: true, force: true }));

describe('copies of the store for the replay', () => {
  it('keeps each recording with the store as it found it, the plans of a shared copy replayed after its reads', () => {
    const data = storeFolder();
    copyForReplay(dir, 'reads-a.json', false);
    copyForReplay(dir, 'writes-b.json', true);
    copyForReplay(dir, 'reads-c.json', false);
    // The file that writes changes the log with its first timed run: the next recording finds another store.
    writeFileSync(join(data, 'pharmacy.db-wal'), 'a sale');
    copyForReplay(dir, 'reads-d.json', false);
    expect(copies()).toEqual([
      { recorded: ['reads-a.json', 'reads-c.json', 'writes-b.json'], database: 'pages as made' },
      { recorded: ['reads-d.json'], database: 'pages as made' },
    ]);
    const last = join(benchStorePaths(dir).replayCopies, '002', 'data');
    expect(readFileSync(join(last, 'pharmacy.db-wal'), 'utf8')).toBe('a sale');
    // Two files that write never find the same store: their plans would meet in one copy.
    expect(() => copyForReplay(dir, 'writes-e.json', true)).not.toThrow();
    expect(() => copyForReplay(dir, 'writes-f.json', true)).toThrow(/a second recording with plans/);
  });

  it('copies the database, its log and keys, links the backups, and leaves the shared-memory index and logs', () => {
    const data = storeFolder();
    copyForReplay(dir, 'reads.json', false);
    const copied = join(benchStorePaths(dir).replayCopies, '001', 'data');
    expect(readdirSync(copied).sort()).toEqual(['backups', 'keystore.json', 'pharmacy.db', 'pharmacy.db-wal']);
    expect(existsSync(join(copied, 'pharmacy.db-shm'))).toBe(false);
    // The same file, not a second one: the copy's first open finds today's backup and takes none.
    const backup = 'daily-2026-12-15.qivbak';
    expect(statSync(join(copied, 'backups', backup)).ino).toBe(statSync(join(data, 'backups', backup)).ino);
  });
});

/** A stand-in for the statement replay: what it found, as its figures; or a failure. */
function fakeReplay(fails: boolean): string {
  const script = join(dir, fails ? 'failing-replay.sh' : 'replay.sh');
  writeFileSync(
    script,
    fails
      ? '#!/bin/sh\necho "the page got 3 rows, the replay read 4" >&2\nexit 1\n'
      : [
          '#!/bin/sh',
          // The copies that hold a store while this one is replayed, this one included.
          'copies=$(ls -d "$1"/../../*/data | wc -l)',
          'printf \'{"database":"%s","log":"%s","key":"%s","file":"%s","copies":%s}\' "$(cat "$1/pharmacy.db")" "$(cat "$1/pharmacy.db-wal")" "$2" "$3" "$copies" > "${4#--json=}"',
          '',
        ].join('\n'),
  );
  chmodSync(script, 0o755);
  return script;
}

describe('replaying each recording as soon as it is made', () => {
  it('replays it on a copy of the store as it stands, then removes the copy; one copy at a time', () => {
    const data = storeFolder();
    const replay = fakeReplay(false);
    replayOnCopy(dir, 'reads-a.json', replay);
    writeFileSync(join(data, 'pharmacy.db-wal'), 'a sale');
    replayOnCopy(dir, 'writes-b.json', replay);
    const root = benchStorePaths(dir).replayCopies;
    const key = join(benchStorePaths(dir).sandbox, 'state', 'machine.key');
    expect(readdirSync(root).sort()).toEqual(['001', '002']);
    const figures = ['001', '002'].map((copy) => JSON.parse(readFileSync(join(root, copy, 'replay.json'), 'utf8')) as unknown);
    expect(figures).toEqual([
      { database: 'pages as made', log: '', key, file: 'reads-a.json', copies: 1 },
      { database: 'pages as made', log: 'a sale', key, file: 'writes-b.json', copies: 1 },
    ]);
    for (const copy of ['001', '002']) {
      expect(readdirSync(join(root, copy)).sort()).toEqual(['replay.json', 'replay.txt']);
    }
    expect(readFileSync(join(root, '002', 'replay.txt'), 'utf8')).toBe('writes-b.json\n');
  });

  it('notes a failed replay for the bench script and goes on', () => {
    storeFolder();
    expect(() => replayOnCopy(dir, 'reads-a.json', fakeReplay(true))).not.toThrow();
    const copy = join(benchStorePaths(dir).replayCopies, '001');
    expect(readdirSync(copy).sort()).toEqual(['replay-failed.txt', 'replay.txt']);
    expect(readFileSync(join(copy, 'replay-failed.txt'), 'utf8')).toContain('the page got 3 rows, the replay read 4');
  });

  it('takes the replay the run names for the store, none for a recording whose copy is kept', () => {
    storeFolder();
    const names = { QIV_BENCH_REPLAY: '/bench/statement_replay', QIV_BENCH_CATALOGUE_REPLAY: '/catalogue/statement_replay', QIV_BENCH_CATALOGUE_STORE: dir, QIV_BENCH_REPLAY_KEEP: 'cart_and_sale' };
    const before = Object.fromEntries(Object.keys(names).map((name) => [name, process.env[name]]));
    Object.assign(process.env, names);
    try {
      expect(replayerFor(dir, '/r/search.json')).toBe('/catalogue/statement_replay');
      expect(replayerFor(join(dir, 'other'), '/r/reports.json')).toBe('/bench/statement_replay');
      expect(replayerFor(join(dir, 'other'), '/r/cart_and_sale.json')).toBeUndefined();
      delete process.env.QIV_BENCH_REPLAY;
      expect(replayerFor(join(dir, 'other'), '/r/reports.json')).toBeUndefined();
    } finally {
      for (const [name, value] of Object.entries(before)) {
        if (value === undefined) delete process.env[name];
        else process.env[name] = value;
      }
    }
  });
});
