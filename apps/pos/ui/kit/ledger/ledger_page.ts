// Keyset paging over an account ledger (customers, suppliers): newest first by time, entries of
// one moment told apart by id, and each further page strictly older than the last entry shown,
// so an entry written meanwhile neither repeats nor pushes one off a page.
import { and, eq, lt, or, type SQL } from 'drizzle-orm';
import type { AnySQLiteColumn } from 'drizzle-orm/sqlite-core';

/** How many entries a statement loads at a time. */
export const LEDGER_PAGE_SIZE = 50;

/** Where the previous page ended: its oldest entry. */
export interface LedgerCursor {
  createdAt: number;
  id: string;
}

/** The entries strictly older than `before` (same time: smaller id); no condition without it. */
export function olderThan(createdAt: AnySQLiteColumn, id: AnySQLiteColumn, before: LedgerCursor | null | undefined): SQL | undefined {
  if (before == null) return undefined;
  return or(lt(createdAt, before.createdAt), and(eq(createdAt, before.createdAt), lt(id, before.id)));
}
