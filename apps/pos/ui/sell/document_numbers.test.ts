// The numbering steps as sent: their fixed statements and the values they bind. Whatever the
// prefix holds, it reaches the database as a value, never as SQL text.
import { SQLiteSyncDialect } from 'drizzle-orm/sqlite-core';
import { describe, expect, it } from 'vitest';

import { allocateDocumentNumber, formatDocumentNumber } from './document_numbers';

describe('allocateDocumentNumber', () => {
  it('binds the sequence name, the year and the prefix in both steps and in the number', () => {
    const prefix = "X'); drop table sales; --";
    const { steps, numberSql } = allocateDocumentNumber('invoice:X', 2026, prefix);
    expect(steps).toEqual([
      {
        sql: 'INSERT INTO sequences (name, year, next_value) VALUES (?, ?, 1) ON CONFLICT(name, year) DO NOTHING',
        params: ['invoice:X', 2026],
      },
      {
        sql: 'UPDATE sequences SET next_value = next_value + 1 WHERE name = ? AND year = ?',
        params: ['invoice:X', 2026],
        expectChanges: 1,
      },
    ]);
    const rendered = new SQLiteSyncDialect().sqlToQuery(numberSql);
    expect(rendered.sql).not.toContain('drop table');
    expect(rendered.params).toEqual([prefix, 'invoice:X', 2026]);
  });

  it.each([
    [1, 'INV-2026-000001'],
    [1_000_000, 'INV-2026-1000000'],
  ])('formats %i as %s', (value, text) => {
    expect(formatDocumentNumber('INV', 2026, value)).toBe(text);
  });
});
