// The product search condition and its typo retry against the real program: what a cashier's
// words find, what they never widen to, and when the second, typo-tolerant read happens at all.
import { and, asc, eq } from 'drizzle-orm';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import type { DomainContext } from '../../data';
import { manufacturers, products } from '../../data/schema';
import { openNewStore, runSteps, startFrameHost, testContext, type FrameHost } from '../../test_support/frame_host';
import { catalogueSteps, type ProductSpec } from '../../test_support/search_shop';
import { productSearchWhere } from './product_search_where';
import { searchWithTypoRetry } from './typo_retry';

/** Names of the live products the text finds, by name; the typo ids as the retry passes them. */
function findNames(ctx: DomainContext, text: string) {
  return async (typoIds?: string[][]) => {
    // The condition is only the words; the caller limits the store.
    const rows = await ctx.db
      .select({ name: products.name, deletedAt: products.deletedAt })
      .from(products)
      .leftJoin(manufacturers, eq(manufacturers.id, products.manufacturerId))
      .where(and(eq(products.storeId, ctx.storeId), productSearchWhere(ctx, text, { typoIds })))
      .orderBy(asc(products.name));
    return rows.filter((row) => row.deletedAt === null && row.name !== '').map((row) => row.name);
  };
}

const SHOP: ProductSpec[] = [
  { name: 'Panadol', strength: '500mg', dosageForm: 'Tablet', maker: 'Northgate Remedies', salts: ['Paracetamol'] },
  { name: 'Panadol Extra', strength: '500mg/65mg', dosageForm: 'Tablet', maker: 'Northgate Remedies', salts: ['Paracetamol', 'Caffeine'] },
  { name: 'Paracetamol', strength: '120mg/5ml', dosageForm: 'Syrup', maker: 'Riverbend Labs' },
  { name: 'Brufen', strength: '400mg', dosageForm: 'Tablet', maker: 'Eastfield Pharma', salts: ['Ibuprofen'] },
  { name: 'Augmentin', strength: '625mg', dosageForm: 'Tablet', maker: 'Westwood (Pvt) Ltd', salts: ['Amoxicillin', 'Clavulanic Acid'] },
  { name: 'Zinc 50%', dosageForm: 'Ointment' },
  { name: 'Zinc 500', dosageForm: 'Tablet' },
  { name: 'A_B', dosageForm: 'Cream' },
  { name: 'AxB', dosageForm: 'Cream' },
  { name: 'Back\\Slash', dosageForm: 'Gel' },
  { name: 'Calpol', strength: '250mg', dosageForm: 'Syrup', maker: 'Riverbend Labs', removedSalts: ['Ibuprofen'] },
  { name: 'Amoxil', strength: '500mg', dosageForm: 'Capsule', salts: ['Amoxicillin'], deleted: true },
];

describe('product search against the serve host', () => {
  let fh: FrameHost;
  let ctx: DomainContext;

  beforeAll(async () => {
    fh = await startFrameHost();
    ctx = testContext(await openNewStore());
    await runSteps(ctx, catalogueSteps(ctx, SHOP));
    // Another store's product never shows.
    const other = testContext(`${ctx.storeId}-other`);
    await runSteps(other, catalogueSteps(other, [{ name: 'Panadol Other Store', salts: ['Ibuprofen'] }]));
  });
  afterAll(async () => {
    await fh?.stop();
  });

  it('finds by every word in name, strength, form, maker or salt, ignoring punctuation and case', async () => {
    const cases: [string, string[]][] = [
      ['pan 500', ['Panadol', 'Panadol Extra']],
      ['PANADOL extra', ['Panadol Extra']],
      ['para-cetamol', ['Panadol', 'Panadol Extra', 'Paracetamol']],
      ['120mg/5 ml', ['Paracetamol']],
      ['ibu', ['Brufen']],
      ['caff tablet', ['Panadol Extra']],
      ['riverbend syrup', ['Calpol', 'Paracetamol']],
      ['westwood pvt', ['Augmentin']],
      ['clavulanic', ['Augmentin']],
      ['ointment', ['Zinc 50%']],
    ];
    for (const [text, want] of cases) expect(await findNames(ctx, text)(), text).toEqual(want);
  });

  it('never lets %, _, \\, quotes or a lone "-" widen or break a search', async () => {
    const cases: [string, string[]][] = [
      ['50%', ['Zinc 50%']],
      ['a_b', ['A_B']],
      ['k\\s', ['Back\\Slash']],
      ['%', ['Zinc 50%']],
      ['_', ['A_B']],
      ["o'brien", []],
      ['"pan', []],
      ['-', []],
      ['pan -', []],
    ];
    for (const [text, want] of cases) expect(await findNames(ctx, text)(), text).toEqual(want);
  });

  it('finds a one-letter slip on the retry, and reads names for it only when a word may have typos', async () => {
    const cases: [string, string[], number][] = [
      ['augmentn', ['Augmentin'], 3],
      ['brufn', ['Brufen'], 3],
      ['amx', [], 1],
      ['500', ['Panadol', 'Panadol Extra', 'Zinc 500'], 1],
      ['12345678', [], 1],
      ['qqqqqqqq', [], 2],
      ['   ', ['A_B', 'Augmentin', 'AxB', 'Back\\Slash', 'Brufen', 'Calpol', 'Panadol', 'Panadol Extra', 'Paracetamol', 'Zinc 50%', 'Zinc 500'], 1],
    ];
    for (const [text, want, queries] of cases) {
      const counted = testContext(ctx.storeId, { wrap: {} });
      const found = await searchWithTypoRetry(counted, text, findNames(counted, text), (names) => names.length > 0);
      expect(found, text).toEqual(want);
      expect(counted.driver.counts.query, `${text}: reads`).toBe(queries);
    }
  });
});
