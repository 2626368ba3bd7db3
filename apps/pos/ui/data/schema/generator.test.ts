import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { describe, expect, it } from 'vitest';

import { declaredTables, generatedFiles, syncTriggersMigration } from './generator';
import { MIGRATIONS } from './history';
import { SYNCED_TABLES } from './index';

const repoRoot = fileURLToPath(new URL('../../../../../', import.meta.url));

describe('generated schema files', () => {
  it('are committed exactly as the generator writes them (run `make schema` after a schema change)', () => {
    const files = generatedFiles();
    expect(files.map((f) => f.path).filter((p) => p.endsWith('_sync_triggers.sql'))).toHaveLength(20);
    for (const file of files) {
      expect(readFileSync(join(repoRoot, file.path), 'utf8'), file.path).toBe(file.text);
    }
  });

  it('migrations/ holds exactly the migrations of the history, in order', () => {
    const onDisk = readdirSync(join(repoRoot, 'migrations'))
      .filter((f) => f.endsWith('.sql'))
      .map((f) => f.slice(0, -'.sql'.length))
      .sort();
    expect(onDisk).toEqual([...MIGRATIONS]);
  });

  it('name only the tables synced and the columns existing at each migration', () => {
    const tables = declaredTables();
    const at = (m: (typeof MIGRATIONS)[number]) => syncTriggersMigration(m, tables);
    const first = at('0001_sync_triggers');
    expect(first.split('\n')[0]).toMatch(/^-- Generated .*do not edit\.$/);
    expect(first).toContain("'allow_quick_receive', NEW.allow_quick_receive");
    expect(first).not.toContain('printer_name');
    expect(at('0009_sync_triggers')).toContain("'printer_name', NEW.printer_name");
    expect(at('0026_sync_triggers')).toContain('trg_audit_log_outbox_insert');
    expect(at('0030_sync_triggers')).not.toContain('audit_log');
    expect(at('0039_sync_triggers')).not.toContain('strip_first');
    expect(at('0047_sync_triggers').match(/^CREATE TRIGGER /gm)).toHaveLength(80);
  });

  it('synced list keeps 38 tables, four of them append-only', () => {
    expect(SYNCED_TABLES).toHaveLength(38);
    expect(SYNCED_TABLES.filter((t) => t.appendOnly).map((t) => t.table)).toEqual([
      'stock_movements',
      'supplier_ledger',
      'customer_ledger',
      'cash_entries',
    ]);
  });
});
