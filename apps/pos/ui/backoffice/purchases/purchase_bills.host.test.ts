// Purchase bills before posting, against the real program: who may change them, what a draft
// and its lines accept, totals kept with the lines, posted and discarded bills refusing edits,
// the reads and look-ups of the bill screens, the warnings, and the export's row cap.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { sqlStep } from '../../data';
import type { SessionUser } from '../../kit/store/session_user';
import { DAY_MS, expiryOfMonth } from '../../stock';
import {
  auditRows,
  rowsOf,
  runSteps,
  startFrameHost,
  testClock,
  testContext,
  type FrameHost,
  type TestContext,
} from '../../test_support/frame_host';
import { seedBatch, seedProduct, seedStore, seedSupplier, seedUser, type SeededProduct } from '../../test_support/seeds';
import type { PurchaseLineInput } from './purchase_input';
import { knownBatchExpiry, lastPurchasePrice } from './purchase_lookups';
import { postPurchase } from './purchase_post';
import {
  countPurchases,
  exportPurchases,
  findInvoiceDuplicates,
  listPurchases,
  loadPurchase,
  loadPurchaseForEdit,
} from './purchase_reads';
import { EXPIRY_SOON_MS, purchaseWarnings } from './purchase_warnings';
import { addPurchaseLine, createPurchaseDraft, discardPurchaseDraft, removePurchaseLine } from './purchase_writes';

const rs = (rupees: number) => rupees * 100;
const EXPIRY = expiryOfMonth(12, 2027);

describe('purchase bills against the serve host', () => {
  let fh: FrameHost;
  let ctx: TestContext;
  let owner: SessionUser;
  let cashier: SessionUser;
  let supplierId: string;
  let product: SeededProduct;

  const unitOf = (p: SeededProduct, name: string) => {
    const unit = p.units.find((u) => u.name === name);
    if (unit === undefined) throw new Error(`no unit ${name}`);
    return unit.id;
  };
  const freshProduct = () =>
    seedProduct(ctx, {
      units: [
        { name: 'Tablet', factor: 1 },
        { name: 'Strip', factor: 10 },
        { name: 'Box', factor: 100 },
        { name: 'Sachet', factor: 5, canBuy: false },
      ],
    });
  const lineOf = (over: Partial<PurchaseLineInput> & { unit?: string; of?: SeededProduct } = {}): PurchaseLineInput => {
    const { unit = 'Strip', of = product, ...rest } = over;
    return { productId: of.id, unitId: unitOf(of, unit), batchNo: 'B-1', expiry: EXPIRY, qty: 2, tradePrice: rs(400), mrp: rs(500), ...rest };
  };
  const draft = async (over: { supplierId?: string; supplierInvoiceNo?: string; invoiceDate?: number } = {}) =>
    (await createPurchaseDraft(ctx, owner, { supplierId, invoiceDate: ctx.clock.now(), ...over })).id;
  const batchesSent = () => fh.sent.filter((c) => c.command === 'db_batch').length;

  beforeAll(async () => {
    fh = await startFrameHost();
    ctx = await seedStore();
    owner = await seedUser(ctx, { username: 'amna', role: 'owner', pin: '1111' });
    cashier = await seedUser(ctx, { username: 'sara', role: 'cashier', pin: '2222' });
    supplierId = await seedSupplier(ctx, { name: 'Indus Distributors' });
    product = await freshProduct();
  });
  afterAll(async () => {
    await fh?.stop();
  });

  it('lets only a user with the purchases permission change bills, and checks that first', async () => {
    const id = await draft();
    const line = await addPurchaseLine(ctx, owner, id, lineOf());
    const sentBefore = batchesSent();
    const attempts: [string, () => Promise<unknown>][] = [
      ['create', () => createPurchaseDraft(ctx, cashier, { supplierId: '', invoiceDate: Number.NaN })],
      ['add', () => addPurchaseLine(ctx, cashier, 'no-such-bill', lineOf({ qty: 0 }))],
      ['remove', () => removePurchaseLine(ctx, cashier, id, line.id)],
      ['discard', () => discardPurchaseDraft(ctx, cashier, id)],
      ['post', () => postPurchase(ctx, cashier, id)],
    ];
    for (const [name, attempt] of attempts) {
      await expect(attempt(), name).rejects.toMatchObject({ code: 'FORBIDDEN', message: 'You do not have permission to do this' });
    }
    expect(batchesSent()).toBe(sentBefore);
  });

  describe('drafts and lines', () => {
    it('starts a draft with zero totals, its number trimmed and in capitals', async () => {
      const id = await draft({ supplierInvoiceNo: ' inv-7 ', invoiceDate: ctx.clock.now() + DAY_MS });
      expect(await loadPurchase(ctx, id)).toMatchObject({
        supplierId,
        supplierInvoiceNo: 'INV-7',
        invoiceDate: ctx.clock.now() + DAY_MS,
        status: 'draft',
        subtotal: 0,
        discount: 0,
        tax: 0,
        total: 0,
        paid: 0,
        createdAt: ctx.clock.now(),
      });
      expect((await auditRows(ctx, 'purchasing.draft_created')).filter((r) => r.entityId === id)).toEqual([
        { userId: owner.id, approvedBy: null, entity: 'purchases', entityId: id, details: { supplierId } },
      ]);
    });

    it('refuses a draft for no live supplier, a date past tomorrow or a long number', async () => {
      const retired = await seedSupplier(ctx, { deleted: true });
      const cases: [Record<string, unknown>, string, string][] = [
        [{ supplierId: '' }, 'supplierId', 'Choose a supplier'],
        [{ supplierId: 'no-such-supplier' }, 'supplierId', 'Choose a supplier'],
        [{ supplierId: retired }, 'supplierId', 'Choose a supplier'],
        [{ invoiceDate: ctx.clock.now() + DAY_MS + 1 }, 'invoiceDate', 'The invoice date cannot be in the future'],
        [{ supplierInvoiceNo: 'x'.repeat(41) }, 'supplierInvoiceNo', 'Invoice number is too long'],
      ];
      const sentBefore = batchesSent();
      for (const [over, field, text] of cases) {
        await expect(draft(over), text).rejects.toMatchObject({ code: 'VALIDATION', details: { fieldErrors: { [field]: [text] } } });
      }
      expect(batchesSent()).toBe(sentBefore);
    });

    it('refuses a line that does not fit, at its field, writing nothing', async () => {
      const id = await draft();
      const otherProduct = await freshProduct();
      type Case = [string, Partial<PurchaseLineInput> & { unit?: string }, string, string, string?];
      const cases: Case[] = [
        ['a unit of another product', { unitId: unitOf(otherProduct, 'Strip') }, 'unitId', 'Choose a unit of this product'],
        ['a unit that cannot be bought', { unit: 'Sachet' }, 'unitId', 'Sachet cannot be bought', 'Sachet cannot be bought. Choose another unit'],
        // (1,000,000 + 1) boxes of 100 tablets is past 100,000,000 base units.
        ['more stock than one line holds', { unit: 'Box', qty: 1_000_000, bonusQty: 1 }, 'qty', 'Quantity is too large', 'Quantity is more stock than the app can handle in one line'],
        ['a blank batch number', { batchNo: '   ' }, 'batchNo', 'Enter a batch number'],
        ['a long batch number', { batchNo: 'B'.repeat(41) }, 'batchNo', 'Batch number is too long'],
        ['an expiry that is no month end', { expiry: EXPIRY - DAY_MS }, 'expiry', 'Expiry must be the last day of a month'],
        ['no quantity', { qty: 0 }, 'qty', 'Quantity must be at least 1'],
        ['a fraction of a pack', { qty: 1.5 }, 'qty', 'Quantity must be a whole number'],
        ['a negative bonus', { bonusQty: -1 }, 'bonusQty', 'Bonus cannot be negative'],
        ['a price above Rs 10,000,000', { tradePrice: 1_000_000_001 }, 'tradePrice', 'Trade price must be at most Rs 10,000,000'],
        ['a discount above 100%', { discountBps: 10_001 }, 'discountBps', 'Discount cannot be more than 100%'],
        ['a tax above the bound', { tax: 100_000_000_001 }, 'tax', 'Tax is too large'],
        ['a negative MRP', { mrp: -1 }, 'mrp', 'MRP cannot be negative'],
      ];
      const sentBefore = batchesSent();
      for (const [name, over, field, fieldText, message] of cases) {
        await expect(addPurchaseLine(ctx, owner, id, lineOf(over)), name).rejects.toMatchObject({
          code: 'VALIDATION',
          ...(message === undefined ? {} : { message }),
          details: { fieldErrors: { [field]: [fieldText] } },
        });
      }
      expect(batchesSent()).toBe(sentBefore);
      expect((await loadPurchaseForEdit(ctx, id)).lines).toEqual([]);
    });

    it('keeps the totals with the live lines as lines come and go', async () => {
      const id = await draft();
      // 1,001 paisa at 12.5% off is 125.125, so 125 off; the tax comes on top.
      const first = await addPurchaseLine(ctx, owner, id, lineOf({ unit: 'Tablet', batchNo: ' b-9 ', qty: 1, tradePrice: 1_001, discountBps: 1_250, tax: 40 }));
      const second = await addPurchaseLine(ctx, owner, id, lineOf({ qty: 3, tradePrice: 1_000 }));
      expect(first).toMatchObject({ batchNo: 'B-9', lineTotal: 916, bonusQty: 0, batchId: null });
      expect(await loadPurchase(ctx, id)).toMatchObject({ subtotal: 4_001, discount: 125, tax: 40, total: 3_916 });

      await removePurchaseLine(ctx, owner, id, second.id);
      expect(await loadPurchase(ctx, id)).toMatchObject({ subtotal: 1_001, discount: 125, tax: 40, total: 916 });
      await removePurchaseLine(ctx, owner, id, first.id);
      expect(await loadPurchase(ctx, id)).toMatchObject({ subtotal: 0, discount: 0, tax: 0, total: 0 });

      const audited = async (action: string) => (await auditRows(ctx, action)).filter((r) => (r.details as { purchaseId?: string }).purchaseId === id);
      expect((await audited('purchasing.line_added')).map((r) => [r.entity, r.entityId])).toEqual([
        ['purchase_lines', first.id],
        ['purchase_lines', second.id],
      ]);
      expect((await audited('purchasing.line_removed')).map((r) => r.entityId)).toEqual([second.id, first.id]);
    });

    it('refuses every change of a posted bill, and answers a discarded one as not found', async () => {
      const posted = await draft();
      const postedLine = await addPurchaseLine(ctx, owner, posted, lineOf({ batchNo: 'P-1' }));
      await postPurchase(ctx, owner, posted);
      const discarded = await draft();
      const discardedLine = await addPurchaseLine(ctx, owner, discarded, lineOf({ batchNo: 'D-1' }));
      await discardPurchaseDraft(ctx, owner, discarded);

      const edits = (id: string, lineId: string): [string, () => Promise<unknown>][] => [
        ['add', () => addPurchaseLine(ctx, owner, id, lineOf())],
        ['remove', () => removePurchaseLine(ctx, owner, id, lineId)],
        ['discard', () => discardPurchaseDraft(ctx, owner, id)],
        ['post', () => postPurchase(ctx, owner, id)],
      ];
      const sentBefore = batchesSent();
      for (const [name, edit] of edits(posted, postedLine.id)) {
        await expect(edit(), name).rejects.toMatchObject({ code: 'VALIDATION', message: 'This purchase has already been posted' });
      }
      for (const [name, edit] of [
        ...edits(discarded, discardedLine.id),
        ['load', () => loadPurchase(ctx, discarded)],
        ['warnings', () => purchaseWarnings(ctx, discarded)],
      ] as [string, () => Promise<unknown>][]) {
        await expect(edit(), name).rejects.toMatchObject({ code: 'NOT_FOUND', message: 'Purchase not found' });
      }
      expect(batchesSent()).toBe(sentBefore);
      // The discarded draft's lines stay as they were.
      expect(await rowsOf(ctx, 'SELECT deleted_at FROM purchase_lines WHERE id = ?', [discardedLine.id])).toEqual([[null]]);
      expect((await auditRows(ctx, 'purchasing.draft_discarded')).filter((r) => r.entityId === discarded)).toEqual([
        { userId: owner.id, approvedBy: null, entity: 'purchases', entityId: discarded, details: {} },
      ]);
    });
  });

  describe('reads', () => {
    it('lists live bills newest first, filtered, with a count that matches', async () => {
      const supplier = await seedSupplier(ctx);
      const other = await seedSupplier(ctx);
      const at = (ms: number) => testContext(ctx.storeId, { clock: testClock(ms) });
      const start = ctx.clock.now();
      const make = async (ms: number, by = supplier) => (await createPurchaseDraft(at(ms), owner, { supplierId: by, invoiceDate: start })).id;
      const oldest = await make(start + 1);
      const posted = await make(start + 2);
      await addPurchaseLine(ctx, owner, posted, lineOf({ batchNo: 'L-1' }));
      await postPurchase(ctx, owner, posted);
      const newest = await make(start + 3);
      const gone = await make(start + 4);
      await discardPurchaseDraft(ctx, owner, gone);
      await make(start + 5, other);

      const ids = async (filter: Parameters<typeof listPurchases>[1]) => (await listPurchases(ctx, filter)).map((p) => p.id);
      expect(await ids({ supplierId: supplier })).toEqual([newest, posted, oldest]);
      expect(await ids({ supplierId: supplier, status: 'draft' })).toEqual([newest, oldest]);
      expect(await ids({ supplierId: supplier, status: 'posted' })).toEqual([posted]);
      expect(await ids({ supplierId: supplier, limit: 1, offset: 1 })).toEqual([posted]);
      expect(await countPurchases(ctx, { supplierId: supplier })).toBe(3);
      expect(await countPurchases(ctx, { supplierId: supplier, status: 'draft' })).toBe(2);
    });

    it('gives the editor the bill, its supplier and its lines in order, or NOT_FOUND without the supplier', async () => {
      const id = await draft();
      const box = await addPurchaseLine(ctx, owner, id, lineOf({ unit: 'Box', qty: 1, batchNo: 'E-1' }));
      const tablet = await addPurchaseLine(ctx, owner, id, lineOf({ unit: 'Tablet', batchNo: 'E-2' }));
      const forEdit = await loadPurchaseForEdit(ctx, id);
      expect(forEdit.supplier).toMatchObject({ id: supplierId, name: 'Indus Distributors' });
      expect(forEdit.lines.map((l) => [l.id, l.productName, l.unitName, l.unitFactor])).toEqual([
        [box.id, product.name, 'Box', 100],
        [tablet.id, product.name, 'Tablet', 1],
      ]);

      const orphan = await draft();
      await runSteps(ctx, [sqlStep('UPDATE purchases SET supplier_id = ? WHERE id = ?', ['no-such-supplier', orphan])]);
      await expect(loadPurchaseForEdit(ctx, orphan)).rejects.toMatchObject({ code: 'NOT_FOUND', message: 'Supplier not found' });
    });

    it('pre-fills from the latest posted line and the newest batch of a number', async () => {
      const p = await freshProduct();
      const billOn = async (invoiceDate: number, line: PurchaseLineInput, post = true) => {
        const id = await draft({ invoiceDate });
        await addPurchaseLine(ctx, owner, id, line);
        if (post) await postPurchase(ctx, owner, id);
      };
      expect(await lastPurchasePrice(ctx, p.id)).toBeNull();
      const day = ctx.clock.now() - 10 * DAY_MS;
      await billOn(day + DAY_MS, lineOf({ of: p, unit: 'Box', batchNo: 'K-1', tradePrice: rs(900), mrp: rs(1_000) }));
      // Entered later, but for an older invoice; a newer draft does not count.
      await billOn(day, lineOf({ of: p, unit: 'Strip', batchNo: 'K-2', tradePrice: rs(80), mrp: rs(100) }));
      await billOn(day + 2 * DAY_MS, lineOf({ of: p, unit: 'Tablet', batchNo: 'K-3', tradePrice: 1, mrp: 2 }), false);
      expect(await lastPurchasePrice(ctx, p.id)).toEqual({ unitId: unitOf(p, 'Box'), tradePrice: rs(900), mrp: rs(1_000) });

      const later = expiryOfMonth(6, 2028);
      await seedBatch(ctx, { product: p, batchNo: 'k-1 ', expiry: later });
      const cases: [string, number | null][] = [
        [' K-1 ', later],
        ['k-1', later],
        ['K-2', EXPIRY],
        ['K-3', null],
        ['  ', null],
      ];
      for (const [batchNo, want] of cases) expect(await knownBatchExpiry(ctx, p.id, batchNo), batchNo).toBe(want);
    });

    it('refuses to export more bills than the cap before reading any, and exports the cap', async () => {
      const bulk = await seedSupplier(ctx);
      const now = ctx.clock.now();
      await runSteps(ctx, [
        sqlStep(
          `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20001)
           INSERT INTO purchases (id, store_id, supplier_id, supplier_invoice_no, invoice_date, status, created_at, updated_at)
           SELECT 'bulk-' || i, ?, ?, '', ?, 'draft', ? + i, ? FROM n`,
          [ctx.storeId, bulk, now, now, now],
        ),
      ]);
      const watched = testContext(ctx.storeId, { clock: ctx.clockMs, wrap: {} });
      await expect(exportPurchases(watched, { supplierId: bulk })).rejects.toMatchObject({
        code: 'VALIDATION',
        message: 'This export has 20001 rows, more than the 20000 the app can export at once. Narrow the filters and try again.',
      });
      expect(watched.driver.counts.query).toBe(1);

      await runSteps(ctx, [sqlStep("UPDATE purchases SET deleted_at = ? WHERE id = 'bulk-1'", [now])]);
      const rows = await exportPurchases(ctx, { supplierId: bulk });
      expect(rows).toHaveLength(20_000);
      expect([rows[0].id, rows[19_999].id]).toEqual(['bulk-20001', 'bulk-2']);
      expect(await exportPurchases(ctx, { supplierId: bulk, status: 'posted' })).toEqual([]);
    });
  });

  describe('warnings', () => {
    const warningsAt = (id: string, ms: number) => purchaseWarnings(testContext(ctx.storeId, { clock: testClock(ms) }), id);

    it.each([
      ['a day before six months are left', EXPIRY - EXPIRY_SOON_MS - DAY_MS, []],
      ['exactly six months before', EXPIRY - EXPIRY_SOON_MS, []],
      ['one millisecond inside six months', EXPIRY - EXPIRY_SOON_MS + 1, [['expiry_soon', 'Batch X-1 expires 12/27, in under 6 months']]],
      ['on the expiry day, which still sells', EXPIRY + DAY_MS - 1, [['expiry_soon', 'Batch X-1 expires 12/27, in under 6 months']]],
      [
        'the day after',
        EXPIRY + DAY_MS,
        [['expired', 'Batch X-1 expired 12/27. It cannot be sold; receive it only to claim it from the supplier']],
      ],
    ])('warns about the expiry %s', async (_name, now, want) => {
      const id = await draft();
      const line = await addPurchaseLine(ctx, owner, id, lineOf({ of: await freshProduct(), batchNo: 'x-1' }));
      expect(await warningsAt(id, now)).toEqual(want.map(([code, message]) => ({ lineId: line.id, code, message })));
    });

    it('warns about an MRP per base unit below the newest batch, in the line unit', async () => {
      const p = await freshProduct();
      // The older batch is dearer; the newest sells at Rs 10.05 a box of 100, 10.05 paisa a tablet.
      await seedBatch(ctx, { product: p, packUnit: { id: unitOf(p, 'Box') }, mrpPerPack: rs(50) });
      await seedBatch(ctx, { product: p, packUnit: { id: unitOf(p, 'Box') }, mrpPerPack: 1_005 });
      // Its pack unit is looked up even after it was deleted.
      await runSteps(ctx, [sqlStep('UPDATE product_units SET deleted_at = ? WHERE id = ?', [ctx.clock.now(), unitOf(p, 'Box')])]);
      const id = await draft();
      const lines = [
        // Rs 1 a strip is 10 paisa a tablet: lower; 100.5 paisa a strip rounds up to Rs 1.01.
        await addPurchaseLine(ctx, owner, id, lineOf({ of: p, unit: 'Strip', batchNo: 'M-1', mrp: 100 })),
        // 11 paisa a tablet is not lower.
        await addPurchaseLine(ctx, owner, id, lineOf({ of: p, unit: 'Tablet', batchNo: 'M-2', mrp: 11 })),
        // 10 paisa a tablet against 10.05: lower, the previous price showing as Rs 0.10.
        await addPurchaseLine(ctx, owner, id, lineOf({ of: p, unit: 'Tablet', batchNo: 'M-3', mrp: 10 })),
      ];
      expect(await purchaseWarnings(ctx, id)).toEqual([
        { lineId: lines[0].id, code: 'lower_mrp', message: 'MRP Rs 1.00 per Strip is lower than the previous batch (Rs 1.01)' },
        { lineId: lines[2].id, code: 'lower_mrp', message: 'MRP Rs 0.10 per Tablet is lower than the previous batch (Rs 0.10)' },
      ]);
    });

    it('flags an invoice number already entered for the supplier, case and spaces aside', async () => {
      const supplier = await seedSupplier(ctx);
      const other = await seedSupplier(ctx);
      const first = await draft({ supplierId: supplier, supplierInvoiceNo: 'inv-7 ' });
      // Stored by another PC as typed, before numbers were kept in capitals.
      const second = await draft({ supplierId: supplier });
      await runSteps(ctx, [sqlStep("UPDATE purchases SET supplier_invoice_no = ' Inv-7', invoice_date = invoice_date + 1 WHERE id = ?", [second])]);
      const elsewhere = await draft({ supplierId: other, supplierInvoiceNo: 'INV-7' });
      const unnumbered = await draft({ supplierId: supplier });

      expect((await findInvoiceDuplicates(ctx, supplier, ' inv-7')).map((d) => d.id)).toEqual([second, first]);
      expect(await findInvoiceDuplicates(ctx, supplier, '  ')).toEqual([]);
      expect(await findInvoiceDuplicates(ctx, '', 'INV-7')).toEqual([]);
      expect(await purchaseWarnings(ctx, first)).toEqual([
        { lineId: '', code: 'duplicate_invoice', message: 'Invoice INV-7 has already been entered for this supplier' },
      ]);
      expect(await purchaseWarnings(ctx, elsewhere)).toEqual([]);
      expect(await purchaseWarnings(ctx, unnumbered)).toEqual([]);

      // A discarded bill no longer counts.
      await discardPurchaseDraft(ctx, owner, second);
      expect(await purchaseWarnings(ctx, first)).toEqual([]);
    });
  });
});

