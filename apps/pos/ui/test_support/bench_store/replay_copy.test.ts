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
      recorded: readFileSync(join(root, name, 'recorded.txt'), 'utf8').trim().split('\n'),
      database: readFileSync(join(root, name, 'data', 'pharmacy.db'), 'utf8'),
    }));
}

afterEach(() => rmSync(dir, { recursive: true, force: true }));

describe('copies of the store for the replay', () => {
  it('keeps each recording with the store as it found it, sharing a copy only between reads of an unchanged store', () => {
    const data = storeFolder();
    copyForReplay(dir, 'reads-a.json', false);
    copyForReplay(dir, 'reads-b.json', false);
    copyForReplay(dir, 'writes-c.json', true);
    copyForReplay(dir, 'reads-d.json', false);
    // A benchmark that writes changes the log: the next recording finds another store.
    writeFileSync(join(data, 'pharmacy.db-wal'), 'a sale');
    copyForReplay(dir, 'reads-e.json', false);
    expect(copies()).toEqual([
      { recorded: ['reads-a.json', 'reads-b.json'], database: 'pages as made' },
      { recorded: ['writes-c.json'], database: 'pages as made' },
      { recorded: ['reads-d.json'], database: 'pages as made' },
      { recorded: ['reads-e.json'], database: 'pages as made' },
    ]);
    const last = join(benchStorePaths(dir).replayCopies, '004', 'data');
    expect(readFileSync(join(last, 'pharmacy.db-wal'), 'utf8')).toBe('a sale');
  });

  it('copies the database, its log and keys, not the shared-memory index, logs or backups', () => {
    storeFolder();
    copyForReplay(dir, 'reads.json', false);
    const copied = join(benchStorePaths(dir).replayCopies, '001', 'data');
    expect(readdirSync(copied).sort()).toEqual(['keystore.json', 'pharmacy.db', 'pharmacy.db-wal']);
    expect(existsSync(join(copied, 'pharmacy.db-shm'))).toBe(false);
  });
});
