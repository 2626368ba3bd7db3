// The selling screen's quote that keeps what it read, against the real program: over runs of
// carts as a cashier builds them (scans, quantities past the batches read, a second unit of a
// product, discounts, a line taken out and scanned again, the day an expiry passes), every
// quote equals a full quoteCart of the same cart on the same rows, and reads only the products
// the change needs, none where a scan's product was read ahead and its facts answer.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { sqlStep } from '../data';
import { DAY_MS, expiryOfMonth } from '../stock';
import { ensureStoreRows, openNewStore, runSteps, startFrameHost, testClock, testContext, type FrameHost, type TestContext } from '../test_support/frame_host';
import { seedBatch, seedProduct, type SeededProduct } from '../test_support/seeds';
import type { WrappedDriver } from '../test_support/wrap_driver';
import type { CartInput, CartLineInput, Discount } from './cart_input';
import { quoteCart } from './quote_cart';
import { readFactsAhead, requoteCart, type FactsAhead, type KeptQuoteFacts } from './requote_cart';

const rs = (rupees: number) => rupees * 100;
/** The test clock's day: 14 December 2026, 08:00 UTC. */
const TODAY = Date.UTC(2026, 11, 14);
const NOW = TODAY + 8 * 3_600_000;

type Name = 'augmentin' | 'calpol' | 'unsold' | 'brufen' | 'panadol';

/**
 * One line as the test writes it: product, unit (its place among the product's units, or among
 * another product's), quantity, discount.
 */
type Line = [Name, number | [Name, number], number, Discount?];

interface Step {
  lines: Line[];
  cart?: Omit<CartInput, 'lines'>;
  /** Ms the clock moved since the step before. */
  later?: number;
  /** The products the step reads; none when the kept facts answer for all. */
  reads: Name[];
  /** Pricing the cart is refused with this message, fresh or kept alike. */
  refused?: string;
  /** A scan's product (and the scanned unit) read ahead of the step, or a read ahead that failed. */
  ahead?: [Name, number] | 'failed';
}

describe('requoteCart against the serve host', () => {
  let fh: FrameHost;
  let c: TestContext;
  const products = {} as Record<Name, SeededProduct>;

  beforeAll(async () => {
    fh = await startFrameHost();
    c = testContext(await openNewStore(), { clock: testClock(NOW) });
    await ensureStoreRows(c);
    await runSteps(c, [sqlStep('UPDATE store SET round_totals = 1 WHERE store_id = ?', [c.storeId], 1)]);
    const tabletStripBox = [
      { name: 'Tablet', factor: 1 },
      { name: 'Strip', factor: 10 },
      { name: 'Box', factor: 100 },
    ];
    products.augmentin = await seedProduct(c, { name: 'Augmentin', taxBps: 1_700, units: tabletStripBox });
    products.calpol = await seedProduct(c, { name: 'Calpol', units: [{ name: 'Bottle', factor: 1 }] });
    products.unsold = await seedProduct(c, { name: 'Unsold' });
    products.brufen = await seedProduct(c, { name: 'Brufen', units: tabletStripBox });
    products.panadol = await seedProduct(c, { name: 'Panadol', units: [{ name: 'Tablet', factor: 1 }, { name: 'Strip', factor: 10 }] });
    const { augmentin, calpol, unsold, brufen, panadol } = products;
    const [, strip, box] = augmentin.units;
    // Augmentin: a blocked batch and an expired one before everything sellable, a batch on its
    // last day, a strip batch near expiry, then boxes.
    await seedBatch(c, { product: augmentin, packUnit: strip, mrpPerPack: rs(90), qty: 40, expiry: TODAY - 30 * DAY_MS, status: 'blocked' });
    await seedBatch(c, { product: augmentin, packUnit: strip, mrpPerPack: rs(90), qty: 40, expiry: TODAY - 2 * DAY_MS });
    await seedBatch(c, { product: augmentin, packUnit: strip, mrpPerPack: rs(95), qty: 6, expiry: TODAY });
    await seedBatch(c, { product: augmentin, packUnit: strip, mrpPerPack: rs(100), qty: 12, expiry: TODAY + 40 * DAY_MS });
    await seedBatch(c, { product: augmentin, packUnit: box, mrpPerPack: rs(1_050), qty: 250, expiry: expiryOfMonth(9, 2028) });
    await seedBatch(c, { product: calpol, mrpPerPack: rs(185), qty: 3 });
    await seedBatch(c, { product: unsold, qty: 50, status: 'recalled' });
    // Brufen: ten batches of ten tablets, two a month, so that a small need reads few of them.
    for (let month = 1; month <= 5; month += 1) {
      for (const mrp of [40, 45]) await seedBatch(c, { product: brufen, packUnit: brufen.units[1], mrpPerPack: rs(mrp), qty: 10, expiry: expiryOfMonth(month, 2028) });
    }
    await seedBatch(c, { product: panadol, packUnit: panadol.units[1], mrpPerPack: rs(25), qty: 500 });
  });
  afterAll(async () => {
    await fh?.stop();
  });

  const cartOf = (step: Step): CartInput => ({
    lines: step.lines.map(([name, unit, qty, discount]): CartLineInput => ({
      productId: products[name].id,
      unitId: typeof unit === 'number' ? products[name].units[unit].id : products[unit[0]].units[unit[1]].id,
      qty,
      discount: discount ?? null,
    })),
    ...step.cart,
  });

  /** The products whose FEFO lists a run of reads asked for. */
  function productsRead(driver: WrappedDriver): Name[] {
    const fefo = driver.calls.filter((call) => call.kind === 'query' && call.sql.startsWith('WITH need('));
    const ids = fefo.flatMap((call) => (call.kind === 'query' ? (JSON.parse(String(call.params[2])) as string[]) : []));
    return ids.map((id) => (Object.keys(products) as Name[]).find((name) => products[name].id === id)!);
  }

  const scans: Step[] = [
    { lines: [['augmentin', 0, 5]], reads: ['augmentin'] },
    { lines: [['augmentin', 0, 5], ['calpol', 0, 1]], reads: ['calpol'] },
    { lines: [['augmentin', 0, 5], ['calpol', 0, 1], ['unsold', 0, 2]], reads: ['unsold'] },
    { lines: [['augmentin', 0, 5], ['calpol', 0, 1], ['unsold', 0, 2], ['brufen', 0, 3]], reads: ['brufen'] },
    // A second line of a product takes what the first left, from the same batches.
    { lines: [['augmentin', 0, 5], ['calpol', 0, 1], ['unsold', 0, 2], ['brufen', 0, 3], ['augmentin', 1, 1]], reads: ['augmentin'] },
    { lines: [['augmentin', 0, 5], ['calpol', 0, 1], ['unsold', 0, 2], ['brufen', 0, 3], ['augmentin', 1, 1], ['panadol', 1, 2]], reads: ['panadol'] },
  ];
  const last = scans[scans.length - 1].lines;

  it.each<[string, Step[]]>([
    ['scans building a cart, a second unit of a product among them', scans],
    [
      'quantities that grow within and past the batches read, and short stock',
      [
        { lines: [['brufen', 0, 3], ['calpol', 0, 1]], reads: ['brufen', 'calpol'] },
        { lines: [['brufen', 0, 9], ['calpol', 0, 1]], reads: [] },
        { lines: [['brufen', 0, 25], ['calpol', 0, 1]], reads: ['brufen'] },
        { lines: [['brufen', 0, 25], ['calpol', 0, 3]], reads: [] },
        { lines: [['brufen', 0, 25], ['calpol', 0, 4]], reads: [] },
        { lines: [['brufen', 2, 2], ['calpol', 0, 4]], reads: ['brufen'] },
        { lines: [['brufen', 0, 3], ['calpol', 0, 4]], reads: [] },
      ],
    ],
    [
      'discounts, a customer, the doctor and round down, which read nothing',
      [
        { lines: last, reads: ['augmentin', 'calpol', 'unsold', 'brufen', 'panadol'] },
        { lines: last.map((line, i) => (i === 1 ? ['calpol', 0, 1, { kind: 'amount', value: rs(20) }] : line)), reads: [] },
        { lines: last, cart: { invoiceDiscount: { kind: 'percent', value: 750 } }, reads: [] },
        { lines: last, cart: { customerId: 'someone', doctorName: 'Dr. Khan' }, reads: [] },
        { lines: last, cart: { roundDown: true }, reads: [] },
      ],
    ],
    [
      'a line taken out and its product scanned again',
      [
        { lines: [['augmentin', 0, 2], ['panadol', 0, 2]], reads: ['augmentin', 'panadol'] },
        { lines: [['panadol', 0, 2]], reads: [] },
        { lines: [['panadol', 0, 2], ['augmentin', 0, 2]], reads: ['augmentin'] },
      ],
    ],
    [
      'the day a batch of the cart expires, and the clock set back',
      [
        { lines: [['augmentin', 0, 8], ['panadol', 0, 1]], reads: ['augmentin', 'panadol'] },
        { lines: [['augmentin', 0, 8], ['panadol', 0, 2]], later: 15 * 3_600_000, reads: [] },
        { lines: [['augmentin', 0, 8], ['panadol', 0, 3]], later: 1 * 3_600_000, reads: ['augmentin'] },
        // Before Augmentin's last read, not before Panadol's.
        { lines: [['augmentin', 0, 8], ['panadol', 0, 4]], later: -2 * 3_600_000, reads: ['augmentin'] },
      ],
    ],
    [
      'scans whose products were read ahead beside their rows, and reads ahead that do not answer',
      [
        { ahead: ['augmentin', 0], lines: [['augmentin', 0, 1]], reads: [] },
        { ahead: ['calpol', 0], lines: [['augmentin', 0, 1], ['calpol', 0, 1]], reads: [] },
        // The line asks more than the batches read ahead for one tablet hold.
        { ahead: ['brufen', 1], lines: [['augmentin', 0, 1], ['calpol', 0, 1], ['brufen', 0, 25]], reads: ['brufen'] },
        { ahead: 'failed', lines: [['augmentin', 0, 1], ['calpol', 0, 1], ['brufen', 0, 25], ['panadol', 0, 1]], reads: ['panadol'] },
      ],
    ],
    [
      'a unit of another product, refused as a full read refuses it, and the read after it',
      [
        { lines: [['augmentin', 0, 1], ['panadol', 0, 1]], reads: ['augmentin', 'panadol'] },
        { lines: [['augmentin', ['panadol', 0], 1], ['panadol', 0, 1]], reads: ['augmentin'], refused: 'Choose a unit of Augmentin' },
        { lines: [['augmentin', 0, 2], ['panadol', 0, 1]], reads: ['augmentin', 'panadol'] },
      ],
    ],
  ])('%s', async (_name, steps) => {
    const clock = testClock(NOW);
    const watched = testContext(c.storeId, { clock, wrap: {} });
    const full = testContext(c.storeId, { clock });
    let kept: KeptQuoteFacts | null = null;
    let before: Line[] = [];
    for (const [i, step] of steps.entries()) {
      clock.ms += step.later ?? 0;
      const cart = cartOf(step);
      const where = `step ${i}`;
      let ahead: Promise<FactsAhead> | null = null;
      if (step.ahead === 'failed') ahead = Promise.reject(new Error('the link dropped'));
      else if (step.ahead !== undefined) {
        const [name, unit] = step.ahead;
        // As the screen asks it: the product's lines in the cart, and one of the scanned unit.
        const needs = [...cartOf({ lines: before.filter(([n]) => n === name), reads: [] }).lines, { unitId: products[name].units[unit].id, qty: 1 }];
        ahead = readFactsAhead(watched, products[name].id, needs, kept === null);
        await ahead;
      }
      before = step.lines;
      watched.driver.clear();
      // The store's settings come with the first read of a cart only (or with its read ahead).
      const settingsRead = kept === null && (step.ahead === undefined || step.ahead === 'failed');
      const queries = settingsRead ? 4 : step.reads.length === 0 ? 0 : 3;
      if (step.refused !== undefined) {
        await expect(quoteCart(full, cart), where).rejects.toMatchObject({ message: step.refused });
        await expect(requoteCart(watched, cart, kept, ahead), where).rejects.toMatchObject({ message: step.refused });
        kept = null;
      } else {
        const answer = await requoteCart(watched, cart, kept, ahead);
        expect(answer.quote, where).toEqual(await quoteCart(full, cart));
        kept = answer.kept;
      }
      expect(productsRead(watched.driver).sort(), where).toEqual([...step.reads].sort());
      expect(watched.driver.counts, where).toEqual({ query: queries, batch: 0 });
    }
  });
});
