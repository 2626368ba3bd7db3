import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';

import { benchStorePaths } from './bench_store_options';
import { copyForReplay } from './replay_copy';

let dir: string;

function storeFolder(): string {
  dir = mkdtempSync(join(tmpdir(), 'qiv-replay-copy-'));
  const data = join(benchStorePaths(dir).sandbox, 'data');
  mkdirSync(join(data, 'backups'), { recursive: true });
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

  it('copies the database, its log and keys, not the shared-memory index, logs or backups', () => {
    storeFolder();
    copyForReplay(dir, 'reads.json', false);
    const copied = join(benchStorePaths(dir).replayCopies, '001', 'data');
    expect(readdirSync(copied).sort()).toEqual(['keystore.json', 'pharmacy.db', 'pharmacy.db-wal']);
    expect(existsSync(join(copied, 'pharmacy.db-shm'))).toBe(false);
  });
});
