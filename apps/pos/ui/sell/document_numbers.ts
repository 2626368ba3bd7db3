// Document numbers: "PREFIX-YYYY-000123", counted per sequence name and calendar year. The
// number is taken inside the plan that stores the document: two steps move the counter and an
// SQL expression reads the value they took, so the counter and the document commit or fail
// together. Numbers therefore have no gaps, and a failed plan takes none. Sales, returns and
// transfers all number their documents through here.
import { and, eq } from 'drizzle-orm';

import { sql, sqlStep, type DomainContext, type PlanStep, type SqlFragment } from '../data';
import { sequences, store } from '../data/schema';

export const DEFAULT_INVOICE_PREFIX = 'INV';

export interface DocumentNumber {
  /** Create the year's counter at 1 when missing, then move it on by one (exactly one row). */
  steps: [PlanStep, PlanStep];
  /** The number the steps took, for a column value or an audit detail later in the same plan. */
  numberSql: SqlFragment;
}

/** The counter invoices of a prefix share: a new prefix starts its own count. */
export function invoiceSequenceName(prefix: string): string {
  return `invoice:${prefix}`;
}

/** The calendar year a document made at `ms` is numbered in: the PC's local year. */
export function documentYear(ms: number): number {
  return new Date(ms).getFullYear();
}

export function formatDocumentNumber(prefix: string, year: number, value: number): string {
  return `${prefix}-${year}-${String(value).padStart(6, '0')}`;
}

export function allocateDocumentNumber(name: string, year: number, prefix: string): DocumentNumber {
  return {
    steps: [
      sqlStep('INSERT INTO sequences (name, year, next_value) VALUES (?, ?, 1) ON CONFLICT(name, year) DO NOTHING', [name, year]),
      sqlStep('UPDATE sequences SET next_value = next_value + 1 WHERE name = ? AND year = ?', [name, year], 1),
    ],
    numberSql: sql`(select ${prefix} || '-' || ${sequences.year} || '-' || printf('%06d', ${sequences.nextValue} - 1) from ${sequences} where ${sequences.name} = ${name} and ${sequences.year} = ${year})`,
  };
}

/** The store's invoice prefix, "INV" when it has none. */
export async function readInvoicePrefix(ctx: DomainContext): Promise<string> {
  const row = await ctx.db.select({ prefix: store.invoicePrefix }).from(store).where(eq(store.id, ctx.storeId)).get();
  return row?.prefix || DEFAULT_INVOICE_PREFIX;
}

/** The number the next sale would get now: a hint for the screen, since another PC may take it first. */
export async function previewInvoiceNumber(ctx: DomainContext): Promise<string> {
  const prefix = await readInvoicePrefix(ctx);
  const year = documentYear(ctx.clock.now());
  const counter = await ctx.db
    .select({ nextValue: sequences.nextValue })
    .from(sequences)
    .where(and(eq(sequences.name, invoiceSequenceName(prefix)), eq(sequences.year, year)))
    .get();
  return formatDocumentNumber(prefix, year, counter?.nextValue ?? 1);
}
