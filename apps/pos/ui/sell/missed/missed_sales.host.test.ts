// Missed sales against the real program: what the row says for a product, a unit or a typed
// name; names grouped whatever their case; dismissing only what is not in the product list.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import type { SessionUser } from '../../kit/store/session_user';
import { auditRows, rowsOf, startFrameHost, type FrameHost, type TestContext } from '../../test_support/frame_host';
import { seedProduct, seedStore, seedUser, type SeededProduct } from '../../test_support/seeds';
import { dismissMissedSales } from './dismiss_missed_sales';
import type { MissedSaleInput } from './missed_sale_input';
import { listMissedSales, unlistedMissedSales } from './missed_sale_reads';
import { recordMissedSale } from './record_missed_sale';

describe('missed sales against the serve host', () => {
  let fh: FrameHost;
  let ctx: TestContext;
  let owner: SessionUser;
  let cashier: SessionUser;
  let tabex: SeededProduct;
  let other: SeededProduct;

  const rowOf = async (id: string) =>
    (await rowsOf(ctx, 'SELECT product_id, name, qty, unit_name, qty_base, note, user_id FROM missed_sales WHERE id = ?', [id]))[0];
  /** Records at the given time, so the reads' order and window can be seen. */
  async function recordAt(ms: number, input: MissedSaleInput): Promise<string> {
    ctx.clockMs.ms = ms;
    return recordMissedSale(ctx, cashier, input);
  }

  beforeAll(async () => {
    fh = await startFrameHost();
    ctx = await seedStore();
    owner = await seedUser(ctx, { username: 'amna', role: 'owner', pin: '1111' });
    cashier = await seedUser(ctx, { username: 'sara', role: 'cashier', pin: '2222' });
    tabex = await seedProduct(ctx, {
      name: 'Tabex',
      strength: '500mg',
      units: [
        { name: 'Tablet', factor: 1 },
        { name: 'Strip', factor: 10 },
      ],
    });
    other = await seedProduct(ctx, { name: 'Other', units: [{ name: 'Bottle', factor: 1 }] });
  });
  afterAll(async () => {
    await fh?.stop();
  });

  // Inputs and rows are made late: the products exist only once the host runs.
  it.each<[string, () => MissedSaleInput, () => unknown[]]>([
    [
      'a product without a unit: its base unit, qty_base = qty',
      () => ({ productId: tabex.id, qty: 3 }),
      () => [tabex.id, 'Tabex 500mg', 3, 'Tablet', 3, '', cashier.id],
    ],
    [
      'a product in strips: qty × factor',
      () => ({ productId: tabex.id, unitId: tabex.units[1].id, qty: 2, note: ' next week ' }),
      () => [tabex.id, 'Tabex 500mg', 2, 'Strip', 20, 'next week', cashier.id],
    ],
    ['a typed name, trimmed, no unit', () => ({ name: '  Xyzmed syrup ', qty: 1 }), () => [null, 'Xyzmed syrup', 1, '', 1, '', cashier.id]],
  ])('records %s', async (_name, input, want) => {
    const id = await recordMissedSale(ctx, cashier, input());
    const row = want();
    expect(await rowOf(id)).toEqual(row);
    const [, name, qty, unitName] = row;
    expect((await auditRows(ctx, 'sale.missed')).filter((r) => r.entityId === id)).toEqual([
      { userId: cashier.id, approvedBy: null, entity: 'missed_sales', entityId: id, details: { name, qty, unitName } },
    ]);
  });

  it('refuses what cannot be recorded, writing nothing', async () => {
    const [[before]] = await rowsOf(ctx, 'SELECT count(*) FROM missed_sales');
    const cases: [MissedSaleInput, Record<string, unknown>][] = [
      [{ name: 'x', qty: 1 }, { code: 'VALIDATION', details: { fieldErrors: { name: ['Type the medicine name'] } } }],
      [{ name: 'Xyzmed', qty: 10_000 }, { code: 'VALIDATION', details: { fieldErrors: { qty: ['That is too many'] } } }],
      [{ productId: 'no-such-product', qty: 1 }, { code: 'NOT_FOUND', message: 'Product not found' }],
      [{ productId: tabex.id, unitId: other.units[0].id, qty: 1 }, { code: 'VALIDATION', message: 'Choose a unit of this product' }],
    ];
    for (const [input, want] of cases) await expect(recordMissedSale(ctx, cashier, input)).rejects.toMatchObject(want);
    expect(await rowsOf(ctx, 'SELECT count(*) FROM missed_sales')).toEqual([[before]]);
  });

  it('groups names asked for whatever their case, under the newest spelling, within the window', async () => {
    const now = Date.UTC(2027, 2, 10, 9, 0, 0);
    await recordAt(now - 31 * 86_400_000, { name: 'Coldrex', qty: 1 }); // outside 30 days
    await recordAt(now - 3_000, { name: 'coldrex', qty: 1 });
    await recordAt(now - 2_000, { name: 'Zinc drops', qty: 1 });
    await recordAt(now - 1_000, { name: 'COLDREX', qty: 2 });
    await recordAt(now, { productId: tabex.id, qty: 1 });
    const listed = await listMissedSales(ctx);
    expect(listed.map((r) => [r.name, r.createdAt])).toEqual([
      ['Tabex 500mg', now],
      ['COLDREX', now - 1_000],
      ['Zinc drops', now - 2_000],
      ['coldrex', now - 3_000],
    ]);
    expect(await unlistedMissedSales(ctx)).toEqual([
      { name: 'COLDREX', times: 2 },
      { name: 'Zinc drops', times: 1 },
    ]);
  });

  it('dismisses only the product-less rows of a name, in any case, with one audit row', async () => {
    const now = Date.UTC(2027, 5, 1, 9, 0, 0);
    // Not ASCII: the case folding must be the page's, not SQLite's.
    const dropped = [await recordAt(now, { name: 'Épimed', qty: 1 }), await recordAt(now + 1, { name: 'ÉPIMED', qty: 1 })];
    await recordAt(now + 2, { name: 'Épimed forte', qty: 1 });
    const listed = await seedProduct(ctx, { name: 'Épimed' });
    await recordAt(now + 3, { productId: listed.id, qty: 1 });
    await expect(dismissMissedSales(ctx, cashier, 'épimed')).rejects.toMatchObject({ code: 'FORBIDDEN' });
    await dismissMissedSales(ctx, owner, '   ');
    expect(await auditRows(ctx, 'sale.missed_dismissed')).toEqual([]);

    ctx.clockMs.ms = now + 10;
    await dismissMissedSales(ctx, owner, ' épimed ');
    const live = await rowsOf(
      ctx,
      'SELECT name, product_id IS NULL FROM missed_sales WHERE deleted_at IS NULL AND created_at >= ? ORDER BY created_at',
      [now],
    );
    expect(live).toEqual([
      ['Épimed forte', 1],
      ['Épimed', 0],
    ]);
    expect(await rowsOf(ctx, `SELECT deleted_at, updated_at FROM missed_sales WHERE id IN (?, ?)`, dropped)).toEqual([
      [now + 10, now + 10],
      [now + 10, now + 10],
    ]);
    expect(await auditRows(ctx, 'sale.missed_dismissed')).toEqual([
      { userId: owner.id, approvedBy: null, entity: 'missed_sales', entityId: ctx.storeId, details: { name: ' épimed ' } },
    ]);
  });
});
