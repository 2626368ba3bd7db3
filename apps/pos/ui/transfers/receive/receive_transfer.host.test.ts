// Booking received transfers against the real program: batches topped up or made, new medicines
// with their makers, salts and barcodes, the refusals in their order, two PCs booking the same
// transfer, and a plan that fails half-way leaving nothing behind.
import { eq } from 'drizzle-orm';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { queryStep, sqlStep, type PlanStep } from '../../data';
import { generics, manufacturers, productBarcodes, store } from '../../data/schema';
import type { SessionUser } from '../../kit/store/session_user';
import { auditRows, rowsOf, runSteps, startFrameHost, tableCounts, testContext, type FrameHost, type TestContext } from '../../test_support/frame_host';
import { seedBatch, seedProduct, seedStore, seedUser, type SeededProduct } from '../../test_support/seeds';
import { incomingPayload, lineSnapshot, type PayloadLineSeed } from '../../test_support/transfer_payloads';
import { createBarrier } from '../../test_support/wrap_driver';
import type { IncomingPayload, LineDecision } from './incoming_payload';
import { receiveTransfer } from './receive_transfer';

const UNITS = [
  { name: 'Tablet', factor: 1 },
  { name: 'Strip', factor: 10 },
  { name: 'Box', factor: 100 },
];

describe('receiving a transfer against the serve host', () => {
  let fh: FrameHost;
  let ctx: TestContext;
  let owner: SessionUser;
  let cashier: SessionUser;
  const now = () => ctx.clock.now();

  const one = async (sql: string, params: unknown[] = []) => (await rowsOf(ctx, sql, params))[0];
  const balance = async (batchId: string) => Number((await one('SELECT coalesce((SELECT qty_on_hand FROM batch_balances WHERE batch_id = ?), 0)', [batchId]))![0]);
  const unitOf = (p: SeededProduct, name: string) => p.units.find((u) => u.name === name)!;
  const existing = (p: SeededProduct, unit: string): LineDecision => ({ kind: 'existing-product', productId: p.id, unitId: unitOf(p, unit).id });
  const fresh: LineDecision = { kind: 'new-product' };
  const all = <T>(payload: IncomingPayload, value: T) => Object.fromEntries(payload.lines.map((l) => [l.id, value]));
  const sentQtys = (payload: IncomingPayload) => Object.fromEntries(payload.lines.map((l) => [l.id, l.qtyBase]));

  async function receiptLines(receiptId: string) {
    return (await rowsOf(ctx, 'SELECT transfer_line_id, product_id, batch_id, qty_sent_base, qty_received_base FROM stock_transfer_receipt_lines WHERE receipt_id = ? ORDER BY transfer_line_id', [receiptId])).map(
      ([lineId, productId, batchId, sent, received]) => ({ lineId, productId, batchId: String(batchId), sent, received }),
    );
  }

  beforeAll(async () => {
    fh = await startFrameHost();
    ctx = await seedStore();
    owner = await seedUser(ctx, { username: 'amna', role: 'owner', pin: '1111' });
    cashier = await seedUser(ctx, { username: 'sara', role: 'cashier', pin: '2222' });
    await runSteps(ctx, [queryStep(ctx.db.update(store).set({ defaultTaxBps: 1_700 }).where(eq(store.storeId, ctx.storeId)))]);
  });
  afterAll(async () => {
    await fh?.stop();
  });

  it('tops up a matching batch at the blended cost, and leaves it alone when nothing of it arrived', async () => {
    const p = await seedProduct(ctx, { name: 'Panadol', units: UNITS });
    const b = await seedBatch(ctx, { product: p, packUnit: unitOf(p, 'Box'), batchNo: 'B1', expiry: lineSnapshot().expiry, mrpPerPack: 25_000, unitCostBase: 10_000, qty: 50 });
    const cases: [string, number, number, number][] = [
      ['0 received: cost and stock unchanged', 0, 10_000, 50],
      ['100 at 20,000 into 50 at 10,000', 100, 16_667, 150],
    ];
    for (const [name, received, cost, stock] of cases) {
      const payload = incomingPayload([{ qtyBase: 100, unitCostBase: 20_000 }]);
      const receipt = await receiveTransfer(ctx, owner, payload, all(payload, existing(p, 'Box')), all(payload, received));
      expect(await one('SELECT unit_cost_base FROM batches WHERE id = ?', [b.id]), name).toEqual([cost]);
      expect(await balance(b.id), name).toBe(stock);
      expect(await receiptLines(receipt.id), name).toEqual([{ lineId: 'l-1', productId: p.id, batchId: b.id, sent: 100, received }]);
      expect(receipt, name).toMatchObject({ transferId: payload.id, fromStoreName: 'Gulberg', totalCostReceived: received * 2, totalCostLost: 200 - received * 2 });
      expect(receipt.receiptNo, name).toMatch(/^TRR-2026-\d{6}$/);
    }
  });

  it('makes a batch for a new batch number, priced for the unit that holds it, even with nothing received', async () => {
    const p = await seedProduct(ctx, { name: 'Disprin', units: [{ name: 'Tablet', factor: 1 }, { name: 'Pack', factor: 20 }] });
    const payload = incomingPayload([
      { qtyBase: 40, unitCostBase: 12_345, snapshot: { batchNo: 'N1', packUnit: { name: 'Strip', factor: 10 }, mrpPerPack: 25_000, tradePricePerPack: 20_001 } },
      { qtyBase: 20, unitCostBase: 30_000, snapshot: { batchNo: 'N1', packUnit: { name: 'Strip', factor: 10 }, mrpPerPack: 25_000, tradePricePerPack: 20_001 } },
      { qtyBase: 10, unitCostBase: 7_000, snapshot: { batchNo: 'N0' } },
    ]);
    const receipt = await receiveTransfer(ctx, owner, payload, all(payload, existing(p, 'Pack')), { 'l-1': 40, 'l-2': 20, 'l-3': 0 });
    const lines = await receiptLines(receipt.id);
    expect(lines[0]!.batchId, 'lines of one batch share it').toBe(lines[1]!.batchId);
    const batch = (id: string) => one('SELECT batch_no, pack_unit_id, mrp_per_pack, trade_price_per_pack, unit_cost_base FROM batches WHERE id = ?', [id]);
    // (40 × 12,345 + 20 × 30,000) ÷ 60 = 18,230 rounded half up.
    expect(await batch(lines[0]!.batchId)).toEqual(['N1', unitOf(p, 'Pack').id, 50_000, 40_002, 18_230]);
    expect(await balance(lines[0]!.batchId)).toBe(60);
    expect(await batch(lines[2]!.batchId), 'nothing received: the line cost').toEqual(['N0', unitOf(p, 'Pack').id, 25_000 * 20 / 100, 20_000 * 20 / 100, 7_000]);
    expect(await balance(lines[2]!.batchId)).toBe(0);
    expect(await rowsOf(ctx, "SELECT count(*) FROM stock_movements WHERE ref_type = 'stock_transfer' AND ref_id = ?", [payload.id])).toEqual([[2]]);
  });

  it('adds new medicines once, with one maker, revived makers and salts, and only free barcodes', async () => {
    const deleted = (table: typeof manufacturers | typeof generics, name: string) =>
      queryStep(ctx.db.insert(table).values({ id: ctx.ids.newId(), storeId: ctx.storeId, name, createdAt: now(), updatedAt: now(), deletedAt: now() }));
    const taken = await seedProduct(ctx, { name: 'Taken' });
    await runSteps(ctx, [
      deleted(manufacturers, 'Getz'),
      deleted(generics, 'Ibuprofen'),
      queryStep(ctx.db.insert(productBarcodes).values({ id: ctx.ids.newId(), storeId: ctx.storeId, productId: taken.id, unitId: taken.units[0]!.id, code: '5555', createdAt: now(), updatedAt: now() })),
    ]);
    const before = await tableCounts(ctx);
    const master = { masterId: 'cat-77', productName: 'Risek', strength: '20 mg', manufacturerName: 'NewMaker', generics: [{ name: 'Omeprazole', strength: '20 mg' }, { name: ' omeprazole ', strength: '' }] };
    const payload = incomingPayload([
      { snapshot: { ...master, batchNo: 'R1', barcodes: [{ code: '123', unitName: 'Box', unitFactor: 100 }, { code: ' 5555 ', unitName: 'Box', unitFactor: 100 }, { code: '77778888', unitName: 'strip', unitFactor: 10 }] } },
      { snapshot: { ...master, productName: 'Risek (renamed)', batchNo: 'R2', barcodes: [{ code: '77778888', unitName: 'Box', unitFactor: 100 }] } },
      { snapshot: { productName: 'Ponstan', strength: '250 mg', manufacturerName: ' newmaker ', batchNo: 'P1' } },
      { snapshot: { productName: 'Brufen', strength: '400 mg', manufacturerName: 'getz', batchNo: 'G1', generics: [{ name: 'IBUPROFEN', strength: '400 mg' }] } },
    ]);
    await receiveTransfer(ctx, owner, payload, all(payload, fresh), sentQtys(payload));
    const after = await tableCounts(ctx);
    expect(after.products! - before.products!, 'one product per master id or name').toBe(3);
    expect(after.manufacturers! - before.manufacturers!, 'NewMaker made once, Getz revived').toBe(1);
    expect(after.generics! - before.generics!, 'Omeprazole made once, Ibuprofen revived').toBe(1);
    expect(await rowsOf(ctx, 'SELECT name, deleted_at FROM manufacturers WHERE lower(name) IN (?, ?) ORDER BY name', ['getz', 'newmaker'])).toEqual([['Getz', null], ['NewMaker', null]]);
    expect(await rowsOf(ctx, "SELECT deleted_at FROM generics WHERE name = 'Ibuprofen'")).toEqual([[null]]);
    const risek = await rowsOf(
      ctx,
      `SELECT p.name, p.source, p.master_id, p.tax_bps, p.is_active, (SELECT count(*) FROM product_units u WHERE u.product_id = p.id AND u.can_sell = 1 AND u.can_buy = 1),
              (SELECT count(*) FROM product_generics g WHERE g.product_id = p.id),
              (SELECT group_concat(b.code || ':' || u.name) FROM product_barcodes b JOIN product_units u ON u.id = b.unit_id WHERE b.product_id = p.id)
       FROM products p WHERE p.master_id = 'cat-77'`,
    );
    expect(risek).toEqual([['Risek', 'master', 'cat-77', 1_700, 1, 3, 1, '77778888:Strip']]);
    expect(await rowsOf(ctx, "SELECT source, master_id FROM products WHERE name = 'Ponstan'")).toEqual([['custom', null]]);
  });

  it('adds the units and barcodes an existing product lacks', async () => {
    const p = await seedProduct(ctx, { name: 'Arinac', units: [{ name: 'Tablet', factor: 1 }, { name: 'box', factor: 100 }] });
    const payload = incomingPayload([{ snapshot: { barcodes: [{ code: '99990001', unitName: 'Strip', unitFactor: 10 }] } }]);
    await receiveTransfer(ctx, owner, payload, all(payload, existing(p, 'box')), sentQtys(payload));
    expect(await rowsOf(ctx, 'SELECT name, factor FROM product_units WHERE product_id = ? ORDER BY factor', [p.id])).toEqual([['Tablet', 1], ['Strip', 10], ['box', 100]]);
    expect(await rowsOf(ctx, 'SELECT u.name FROM product_barcodes b JOIN product_units u ON u.id = b.unit_id WHERE b.code = ?', ['99990001'])).toEqual([['Strip']]);
  });

  it('refuses in order, writing nothing', async () => {
    const p = await seedProduct(ctx, { name: 'Velosef', units: UNITS });
    const capsules = await seedProduct(ctx, { name: 'Amoxil', units: [{ name: 'Capsule', factor: 1 }] });
    const gone = await seedProduct(ctx, { name: 'Gone' });
    await runSteps(ctx, [sqlStep('UPDATE products SET deleted_at = 1 WHERE id = ?', [gone.id])]);
    const booked = incomingPayload([{}]);
    await receiveTransfer(ctx, owner, booked, all(booked, existing(p, 'Box')), sentQtys(booked));
    const bookedReceipt = (await one('SELECT id FROM stock_transfer_receipts WHERE transfer_id = ?', [booked.id]))![0];

    const base = incomingPayload([{ qtyBase: 30 }, { id: 'l-2', qtyBase: 5 }]);
    const ok = { 'l-1': existing(p, 'Box'), 'l-2': fresh };
    type Case = [string, { user?: SessionUser; payload?: unknown; decisions?: unknown; qtys?: unknown }, Record<string, unknown>];
    const cases: Case[] = [
      ['a cashier without the right', { user: cashier }, { code: 'FORBIDDEN', details: { permission: 'manage_transfers' } }],
      ['no lines', { payload: { ...base, lines: [] } }, { code: 'VALIDATION', message: 'Array must contain at least 1 element(s)' }],
      ['a cost beyond 2^53', { payload: { ...base, lines: [{ ...base.lines[0], unitCostBase: 2 ** 60 }] } }, { code: 'VALIDATION' }],
      ['a decision of no kind', { decisions: { 'l-1': { kind: 'other' } } }, { code: 'VALIDATION' }],
      ['a negative quantity', { qtys: { 'l-1': -1, 'l-2': 0 } }, { code: 'VALIDATION' }],
      ['already received', { payload: { ...booked } }, { code: 'CONFLICT', message: 'This transfer has already been received', details: { transferId: booked.id, receiptId: bookedReceipt } }],
      ['two lines of one id', { payload: { ...base, lines: [base.lines[0], base.lines[0]] } }, { code: 'VALIDATION', message: 'This transfer payload has duplicate lines' }],
      ['a line without a decision', { decisions: { 'l-1': ok['l-1'] } }, { message: 'Choose what to do with every line', details: { lineId: 'l-2' } }],
      ['a line without a quantity', { qtys: { 'l-1': 30 } }, { message: 'Enter the received quantity for every line', details: { lineId: 'l-2' } }],
      ['more than was sent', { qtys: { 'l-1': 31, 'l-2': 0 } }, { message: 'You cannot receive more than the 30 that were sent', details: { lineId: 'l-1', sentBase: 30, receivedBase: 31 } }],
      ['a product gone', { decisions: { ...ok, 'l-1': existing(gone, 'Tablet') } }, { message: 'The product chosen for a line no longer exists', details: { productId: gone.id } }],
      ['a unit of another product', { decisions: { ...ok, 'l-1': { ...ok['l-1'], unitId: capsules.units[0]!.id } } }, { message: 'Choose one of the product’s units' }],
      [
        'tablets into a product counted in capsules',
        { decisions: { ...ok, 'l-1': existing(capsules, 'Capsule') } },
        {
          message: 'Amoxil counts stock in "Capsule", but this transfer counts Panadol in "Tablet". Choose a medicine counted in "Tablet", or add it as a new product.',
          details: { lineId: 'l-1', productId: capsules.id, baseUnit: 'Capsule', sentBaseUnit: 'Tablet' },
        },
      ],
    ];
    const before = await tableCounts(ctx);
    for (const [name, over, want] of cases) {
      const failure = await receiveTransfer(ctx, over.user ?? owner, over.payload ?? base, over.decisions ?? ok, over.qtys ?? { 'l-1': 30, 'l-2': 5 }).then(
        () => null,
        (e: unknown) => e,
      );
      expect(failure, name).toMatchObject(want);
    }
    expect(await tableCounts(ctx)).toEqual(before);
  });

  it('books a transfer once when two PCs receive it together', async () => {
    const p = await seedProduct(ctx, { name: 'Ceclor', units: UNITS });
    const payload = incomingPayload([{ qtyBase: 10 }]);
    const barrier = createBarrier(2);
    const pcs = [0, 1].map(() => testContext(ctx.storeId, { wrap: { hold: { barrier, calls: 'batch' } } }));
    const results = await Promise.allSettled(pcs.map((pc) => receiveTransfer(pc, owner, payload, all(payload, existing(p, 'Strip')), sentQtys(payload))));
    expect(results.filter((r) => r.status === 'fulfilled')).toHaveLength(1);
    const refused = results.find((r) => r.status === 'rejected') as PromiseRejectedResult;
    expect(refused.reason).toMatchObject({ code: 'CONFLICT', message: 'This transfer has already been received', details: { transferId: payload.id } });
    expect(await rowsOf(ctx, 'SELECT count(*) FROM stock_transfer_receipts WHERE transfer_id = ?', [payload.id])).toEqual([[1]]);
    expect(await rowsOf(ctx, 'SELECT sum(qty_base) FROM stock_movements WHERE ref_id = ?', [payload.id])).toEqual([[10]]);
  });

  it('leaves no product, batch, receipt or number behind when the plan fails at its last movement', async () => {
    const lines: PayloadLineSeed[] = [{ snapshot: { productName: 'Brand new', masterId: 'cat-900', manufacturerName: 'Fresh Maker' } }, { snapshot: { productName: 'Also new', batchNo: 'Z9' } }];
    const payload = incomingPayload(lines);
    const failing = testContext(ctx.storeId);
    const real = failing.driver;
    let sent: PlanStep[] = [];
    failing.driver = {
      ...real,
      query: real.query.bind(real),
      batch: (steps) => {
        const last = steps.reduce((found, s, i) => (s.sql.startsWith('insert into "stock_movements"') ? i : found), -1);
        sent = steps.map((s, i) => (i === last ? { ...s, expectChanges: 2 } : s));
        return real.batch(sent);
      },
    };
    const before = await tableCounts(ctx);
    const sequences = await rowsOf(ctx, 'SELECT name, year, next_value FROM sequences ORDER BY name, year');
    await expect(receiveTransfer(failing, owner, payload, all(payload, fresh), sentQtys(payload))).rejects.toMatchObject({ name: 'GuardFailedError' });
    expect(sent.filter((s) => s.expectChanges === 2)).toHaveLength(1);
    expect(await tableCounts(ctx)).toEqual(before);
    expect(await rowsOf(ctx, 'SELECT name, year, next_value FROM sequences ORDER BY name, year')).toEqual(sequences);
  });

  it('writes the audit row with the totals', async () => {
    const p = await seedProduct(ctx, { name: 'Lipiget', units: UNITS });
    const payload = incomingPayload([{ qtyBase: 100, unitCostBase: 5_000 }]);
    const receipt = await receiveTransfer(ctx, owner, payload, all(payload, existing(p, 'Box')), all(payload, 60));
    const audit = (await auditRows(ctx, 'transfers.received')).find((r) => r.entityId === receipt.id);
    expect(audit).toMatchObject({
      userId: owner.id,
      entity: 'stock_transfer_receipts',
      details: { transferId: payload.id, fromStoreId: 'store-gulberg', lineCount: 1, totalCostReceived: 30, totalCostLost: 20 },
    });
  });
});
