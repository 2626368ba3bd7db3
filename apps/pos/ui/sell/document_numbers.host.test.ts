// Document numbers against the real program: the count per prefix and year, the local year at
// midnight of New Year's Eve, numbers past six digits, and a failed plan that takes none.
import { and, eq } from 'drizzle-orm';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { queryStep, sqlStep, type DomainContext } from '../data';
import { sequences, store } from '../data/schema';
import { runSteps, startFrameHost, type FrameHost, type TestContext } from '../test_support/frame_host';
import { saleSteps, seedSale } from '../test_support/sale_fixtures';
import { seedStore, seedUser } from '../test_support/seeds';
import { documentYear, previewInvoiceNumber } from './document_numbers';

async function counter(ctx: DomainContext, name: string, year: number): Promise<number | null> {
  const row = await ctx.db
    .select({ nextValue: sequences.nextValue })
    .from(sequences)
    .where(and(eq(sequences.name, name), eq(sequences.year, year)))
    .get();
  return row?.nextValue ?? null;
}

async function saleCount(ctx: DomainContext): Promise<number> {
  const { rows } = await ctx.driver.query('SELECT count(*) FROM sales', [], 'get');
  return Number((rows as unknown[])[0]);
}

describe('document numbers against the serve host', () => {
  let fh: FrameHost;
  let ctx: TestContext;
  let cashierId: string;
  const year = 2026;

  beforeAll(async () => {
    fh = await startFrameHost();
    ctx = await seedStore();
    cashierId = (await seedUser(ctx, { name: 'Sara Khan', username: 'sara', role: 'cashier', pin: '1234' })).id;
  });
  afterAll(async () => {
    await fh?.stop();
  });

  it('starts each prefix at 000001 in its own count, and previews the next invoice number', async () => {
    expect(documentYear(ctx.clock.now())).toBe(year);
    expect(await previewInvoiceNumber(ctx)).toBe('INV-2026-000001');
    const taken: string[] = [];
    for (const prefix of ['INV', 'INV', 'ABC', 'INV', 'ABC']) taken.push((await seedSale(ctx, { cashierId, prefix })).invoiceNo);
    expect(taken).toEqual(['INV-2026-000001', 'INV-2026-000002', 'ABC-2026-000001', 'INV-2026-000003', 'ABC-2026-000002']);
    expect([await counter(ctx, 'invoice:INV', year), await counter(ctx, 'invoice:ABC', year)]).toEqual([4, 3]);

    expect(await previewInvoiceNumber(ctx)).toBe('INV-2026-000004');
    await runSteps(ctx, [queryStep(ctx.db.update(store).set({ invoicePrefix: 'ABC' }))]);
    expect(await previewInvoiceNumber(ctx)).toBe('ABC-2026-000003');
    await runSteps(ctx, [queryStep(ctx.db.update(store).set({ invoicePrefix: 'QV' }))]);
    expect(await previewInvoiceNumber(ctx)).toBe('QV-2026-000001');
    await runSteps(ctx, [queryStep(ctx.db.update(store).set({ invoicePrefix: 'INV' }))]);
  });

  it('takes no number in a plan that fails, so the next document gets it', async () => {
    const sales = await saleCount(ctx);
    const failing = (prefix: string) => {
      const { steps } = saleSteps(ctx, { cashierId, prefix });
      // The sale row's total must equal subtotal less discount: the last step breaks that.
      return [...steps, sqlStep('UPDATE sales SET total = total + 100 WHERE invoice_no LIKE ?', [`${prefix}-%`])];
    };
    await expect(runSteps(ctx, failing('INV'))).rejects.toThrow(/sales_total_ck|CHECK/);
    await expect(runSteps(ctx, failing('NEW'))).rejects.toThrow(/sales_total_ck|CHECK/);
    expect(await counter(ctx, 'invoice:INV', year)).toBe(4);
    expect(await counter(ctx, 'invoice:NEW', year)).toBeNull();
    expect(await saleCount(ctx)).toBe(sales);

    expect((await seedSale(ctx, { cashierId, prefix: 'INV' })).invoiceNo).toBe('INV-2026-000004');
    expect((await seedSale(ctx, { cashierId, prefix: 'NEW' })).invoiceNo).toBe('NEW-2026-000001');
  });

  it("numbers by the local year of the document's time: a new count starts at midnight in Karachi", async () => {
    const lastSecond = Date.UTC(2026, 11, 31, 18, 59, 59); // 31 December 2026, 23:59:59 at UTC+5
    const newYear = Date.UTC(2026, 11, 31, 19, 0, 0); // 1 January 2027, 00:00:00 at UTC+5
    const numbered: { invoiceNo: string; createdAt: number }[] = [];
    for (const at of [lastSecond - 1_000, lastSecond, newYear, newYear + 1]) {
      ctx.clockMs.ms = at;
      const { id, invoiceNo } = await seedSale(ctx, { cashierId, prefix: 'YE' });
      const { rows } = await ctx.driver.query('SELECT created_at FROM sales WHERE id = ?', [id], 'get');
      numbered.push({ invoiceNo, createdAt: Number((rows as unknown[])[0]) });
    }
    expect(numbered.map((n) => n.invoiceNo)).toEqual(['YE-2026-000001', 'YE-2026-000002', 'YE-2027-000001', 'YE-2027-000002']);
    for (const { invoiceNo, createdAt } of numbered) expect(invoiceNo.split('-')[1]).toBe(String(new Date(createdAt).getFullYear()));
    expect(await previewInvoiceNumber(ctx)).toBe('INV-2027-000001');
    ctx.clockMs.ms = Date.UTC(2026, 11, 14, 8, 0, 0);
  });

  it('goes on past 999999 with more digits', async () => {
    await runSteps(ctx, [sqlStep('INSERT INTO sequences (name, year, next_value) VALUES (?, ?, ?)', ['invoice:BIG', year, 999_999])]);
    const taken = [(await seedSale(ctx, { cashierId, prefix: 'BIG' })).invoiceNo, (await seedSale(ctx, { cashierId, prefix: 'BIG' })).invoiceNo];
    expect(taken).toEqual(['BIG-2026-999999', 'BIG-2026-1000000']);
    expect(await counter(ctx, 'invoice:BIG', year)).toBe(1_000_001);
  });
});
