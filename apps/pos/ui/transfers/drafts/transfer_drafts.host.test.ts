// Drafts and sending against the real program: the allocation by earliest expiry, lines that
// replace each other, the refusals of drafts, lines and batches, a send with its number, cost,
// movements and frozen snapshots, sends that are refused and leave everything as it was, the
// discard, and the detail read of a transfer whose product or batch has gone.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { queryStep, sqlStep } from '../../data';
import { generics, manufacturers, productBarcodes, productGenerics } from '../../data/schema';
import type { SessionUser } from '../../kit/store/session_user';
import { completeSale, openShift } from '../../sell';
import { expiryOfMonth } from '../../stock';
import { auditRows, rowsOf, runSteps, startFrameHost, tableCounts, testContext, type FrameHost, type TestContext } from '../../test_support/frame_host';
import { seedBatch, seedProduct, seedStore, seedUser, type SeededBatch, type SeededProduct } from '../../test_support/seeds';
import { addMedicineToTransfer } from './add_medicine';
import { createTransferDraft } from './create_draft';
import { discardTransferDraft } from './discard_draft';
import { sendTransfer } from './send_transfer';
import { suggestTransferBatches } from './suggest_batches';
import { loadTransferDetail } from './transfer_detail';
import { removeTransferLine, setTransferLine } from './transfer_lines';

const LAHORE = { storeId: 'store-lahore', name: 'Lahore branch' };

describe('transfer drafts and sending against the serve host', () => {
  let fh: FrameHost;
  let ctx: TestContext;
  let owner: SessionUser;
  let cash: string;

  const draft = async (note = '') => (await createTransferDraft(ctx, owner, { toStoreId: LAHORE.storeId, toStoreName: LAHORE.name, note })).id;
  const lineOf = (transferId: string, batch: SeededBatch, qtyBase: number) => setTransferLine(ctx, owner, transferId, { batchId: batch.id, qtyBase });
  const tablet = (name: string) => seedProduct(ctx, { name, units: [{ name: 'Tablet', factor: 1 }, { name: 'Strip', factor: 10 }] });
  const balanceOf = async (batchId: string) => (await rowsOf(ctx, 'SELECT qty_on_hand FROM batch_balances WHERE batch_id = ?', [batchId]))[0]?.[0] ?? 0;
  const liveLinesOf = (transferId: string) =>
    rowsOf(ctx, 'SELECT batch_id, qty_base FROM stock_transfer_lines WHERE transfer_id = ? AND deleted_at IS NULL ORDER BY created_at, id', [transferId]);
  const sequenceOf = async (name: string) => (await rowsOf(ctx, 'SELECT next_value FROM sequences WHERE name = ? AND year = 2026', [name]))[0]?.[0] ?? null;

  /** Everything a refused write must leave as it was. */
  const state = async () => ({
    counts: await tableCounts(ctx),
    transfers: await rowsOf(ctx, 'SELECT id, status, transfer_no, total_cost, sent_at, updated_at, deleted_at FROM stock_transfers ORDER BY id'),
    lines: await rowsOf(ctx, 'SELECT id, qty_base, unit_cost_base, snapshot_json, updated_at, deleted_at FROM stock_transfer_lines ORDER BY id'),
    balances: await rowsOf(ctx, 'SELECT batch_id, qty_on_hand FROM batch_balances ORDER BY batch_id'),
    sequences: await rowsOf(ctx, 'SELECT name, year, next_value FROM sequences ORDER BY name, year'),
  });

  beforeAll(async () => {
    fh = await startFrameHost();
    ctx = await seedStore();
    owner = await seedUser(ctx, { username: 'amna', role: 'owner', pin: '1111' });
    cash = String((await rowsOf(ctx, "SELECT id FROM payment_accounts WHERE type = 'cash'"))[0][0]);
    await openShift(ctx, owner, { openingCash: 0 });
  });
  afterAll(async () => {
    await fh?.stop();
  });

  it('sends a draft: its first TRF number of the year, per-line rounded cost, the stock out and a snapshot on every line', async () => {
    // Receipts number on a counter of their own.
    await runSteps(ctx, [sqlStep("INSERT INTO sequences (name, year, next_value) VALUES ('transfer_receipt', 2026, 8)")]);
    const product = await tablet('Brufen');
    const dear = await seedBatch(ctx, { product, qty: 20, unitCostBase: 1_666_667 });
    const halfA = await seedBatch(ctx, { product, qty: 5, unitCostBase: 5_000 });
    const halfB = await seedBatch(ctx, { product, qty: 5, unitCostBase: 5_000 });
    const id = await draft('  <script>alert(1)</script> ');
    await lineOf(id, dear, 3);
    await lineOf(id, halfA, 1);
    await lineOf(id, halfB, 1);
    ctx.clockMs.ms += 60_000;
    const sentAt = ctx.clockMs.ms;

    const sent = await sendTransfer(ctx, owner, id);

    // 3 × 1,666,667 is 500.0001 paisa: 500; each half paisa rounds up to 1; the rounded sum would be 501.
    expect(sent).toMatchObject({ status: 'sent', cloudStatus: 'local', transferNo: 'TRF-2026-000001', totalCost: 502, sentAt, updatedAt: sentAt });
    expect(sent.note).toBe('<script>alert(1)</script>');
    expect(await sequenceOf('transfer_receipt')).toBe(8);
    expect([await balanceOf(dear.id), await balanceOf(halfA.id), await balanceOf(halfB.id)]).toEqual([17, 4, 4]);
    expect(await rowsOf(ctx, 'SELECT batch_id, qty_base, type, ref_type, ref_id, user_id, created_at FROM stock_movements WHERE ref_id = ? ORDER BY batch_id', [id])).toEqual(
      [dear, halfA, halfB].map((b) => [b.id, b === dear ? -3 : -1, 'transfer_out', 'stock_transfer', id, owner.id, sentAt]).sort((a, b) => String(a[0]).localeCompare(String(b[0]))),
    );
    const lines = await rowsOf(ctx, 'SELECT unit_cost_base, snapshot_json IS NOT NULL, updated_at FROM stock_transfer_lines WHERE transfer_id = ? ORDER BY created_at, id', [id]);
    expect(lines).toEqual([[1_666_667, 1, sentAt], [5_000, 1, sentAt], [5_000, 1, sentAt]]);
    expect((await auditRows(ctx, 'transfers.sent')).at(-1)).toMatchObject({ userId: owner.id, entity: 'stock_transfers', entityId: id, details: { toStoreId: LAHORE.storeId, lineCount: 3, totalCost: 502 } });

    // The same draft sent again takes no second number.
    const before = await state();
    await expect(sendTransfer(ctx, owner, id)).rejects.toMatchObject({ code: 'VALIDATION', message: 'This transfer has already been sent' });
    expect(await state()).toEqual(before);
    expect(await sequenceOf('transfer')).toBe(2);
  });

  it('allocates by earliest expiry, then the older batch, skipping expired batches and batches that never held stock', async () => {
    const product = await tablet('Augmentin');
    await seedBatch(ctx, { product, qty: 40, expiry: expiryOfMonth(11, 2026), batchNo: 'EXPIRED' });
    await seedBatch(ctx, { product, qty: 0, expiry: expiryOfMonth(1, 2027), batchNo: 'NO-STOCK' });
    await seedBatch(ctx, { product, qty: 10, expiry: expiryOfMonth(3, 2027), batchNo: 'MAR-A' });
    ctx.clockMs.ms += 1;
    await seedBatch(ctx, { product, qty: 50, expiry: expiryOfMonth(6, 2027), batchNo: 'JUN' });
    ctx.clockMs.ms += 1;
    await seedBatch(ctx, { product, qty: 10, expiry: expiryOfMonth(3, 2027), batchNo: 'MAR-B' });
    const numbers = (list: { batchNo: string; suggestedQtyBase: number }[]) => list.map((s) => [s.batchNo, s.suggestedQtyBase]);

    expect(numbers(await suggestTransferBatches(ctx, product.id, 30))).toEqual([['MAR-A', 10], ['MAR-B', 10], ['JUN', 10]]);
    // Short: everything there is, and the caller sees the sum falls short.
    expect(numbers(await suggestTransferBatches(ctx, product.id, 500))).toEqual([['MAR-A', 10], ['MAR-B', 10], ['JUN', 50]]);
    const [first] = await suggestTransferBatches(ctx, product.id, 3);
    expect(first).toMatchObject({ batchNo: 'MAR-A', qtyOnHand: 10, suggestedQtyBase: 3, unitCostBase: 700_000, costValue: 210 });

    const add = (transferId: string | null, qty: number, unitFactor = 1) =>
      addMedicineToTransfer(ctx, owner, { transferId, branch: LAHORE, productId: product.id, qty, unitFactor });
    const lineNumbers = async (transferId: string) => (await loadTransferDetail(ctx, transferId)).lines.map((l) => [l.batchNo, l.line.qtyBase]);

    const added = await add(null, 3, 10);
    if (added.kind !== 'added') throw new Error(`not added: ${JSON.stringify(added)}`);
    const id = added.detail.transfer.id;
    expect(added.detail.transfer).toMatchObject({ status: 'draft', toStoreId: LAHORE.storeId, toStoreName: LAHORE.name });
    expect(await lineNumbers(id)).toEqual([['MAR-A', 10], ['MAR-B', 10], ['JUN', 10]]);
    expect((await add(id, 5)).kind).toBe('added');
    expect(await lineNumbers(id)).toEqual([['MAR-A', 10], ['MAR-B', 10], ['JUN', 15]]);

    // 70 in stock, 35 on the transfer: 36 more is short by one and writes nothing.
    const before = await state();
    expect(await add(id, 36)).toEqual({ kind: 'short', availableQtyBase: 35 });
    expect(await state()).toEqual(before);
  });

  it('reallocates the product when it is added again, removing lines of batches it no longer takes from', async () => {
    const product = await tablet('Flagyl');
    const late = await seedBatch(ctx, { product, qty: 10, expiry: expiryOfMonth(9, 2027), batchNo: 'SEP' });
    const id = await draft();
    await lineOf(id, late, 4);
    await seedBatch(ctx, { product, qty: 10, expiry: expiryOfMonth(2, 2027), batchNo: 'FEB' });

    const outcome = await addMedicineToTransfer(ctx, owner, { transferId: id, branch: null, productId: product.id, qty: 2, unitFactor: 1 });
    expect(outcome.kind === 'added' && outcome.detail.lines.map((l) => [l.batchNo, l.line.qtyBase])).toEqual([['FEB', 6]]);
    expect((await auditRows(ctx, 'transfers.line_removed')).at(-1)?.details).toEqual({ transferId: id, batchId: late.id });
  });

  it.each([
    ['no medicine', { productId: null, qty: 1 }, 'Choose a medicine'],
    ['a quantity of 0', { qty: 0 }, 'Enter a whole quantity of at least 1'],
    ['a fraction', { qty: 1.5 }, 'Enter a whole quantity of at least 1'],
    ['no branch and no draft', { branch: null }, 'Choose a branch'],
  ])('adding a medicine refuses %s before writing anything', async (_name, given, message) => {
    const product = await tablet('Calpol');
    const before = await state();
    await expect(
      addMedicineToTransfer(ctx, owner, { transferId: null, branch: LAHORE, productId: product.id, qty: 1, unitFactor: 1, ...given }),
    ).rejects.toMatchObject({ code: 'VALIDATION', message });
    expect(await state()).toEqual(before);
  });

  it.each([0, 2.5, 2 ** 53])('refuses to suggest batches for %s', async (wanted) => {
    await expect(suggestTransferBatches(ctx, 'any', wanted)).rejects.toMatchObject({ code: 'VALIDATION', message: 'Enter a quantity to suggest batches for' });
  });

  it('replaces the line of a batch already on the draft, at the batch cost of now', async () => {
    const product = await tablet('Disprin');
    const batch = await seedBatch(ctx, { product, qty: 30, unitCostBase: 1_000 });
    const id = await draft();
    const first = await lineOf(id, batch, 5);
    await runSteps(ctx, [sqlStep('UPDATE batches SET unit_cost_base = 2000 WHERE id = ?', [batch.id], 1)]);
    const second = await lineOf(id, batch, 30);
    expect(second).toMatchObject({ id: first.id, qtyBase: 30, unitCostBase: 2_000, snapshotJson: null });
    expect(await liveLinesOf(id)).toEqual([[batch.id, 30]]);
    expect((await auditRows(ctx, 'transfers.line_set')).slice(-2).map((r) => [r.entityId, r.details])).toEqual([
      [first.id, { transferId: id, batchId: batch.id, qtyBase: 5 }],
      [first.id, { transferId: id, batchId: batch.id, qtyBase: 30 }],
    ]);
  });

  it('refuses lines of batches that cannot leave, and lines on transfers that are no longer drafts', async () => {
    const product = await tablet('Ponstan');
    const blocked = await seedBatch(ctx, { product, qty: 5, status: 'blocked', batchNo: 'BLK-1' });
    const expired = await seedBatch(ctx, { product, qty: 5, expiry: expiryOfMonth(11, 2026), batchNo: 'OLD-1' });
    const good = await seedBatch(ctx, { product, qty: 5, batchNo: 'OK-1' });
    const open = await draft();
    const sent = await draft();
    await lineOf(sent, good, 1);
    await sendTransfer(ctx, owner, sent);
    const discarded = await draft();
    await discardTransferDraft(ctx, owner, discarded);
    const cancelled = await draft();
    await runSteps(ctx, [sqlStep("UPDATE stock_transfers SET status = 'cancelled' WHERE id = ?", [cancelled], 1)]);

    const cases: [string, string, string, number, Record<string, unknown>][] = [
      ['a blocked batch', open, blocked.id, 1, { code: 'VALIDATION', message: 'Batch BLK-1 is blocked and cannot be transferred', details: { batchId: blocked.id } }],
      ['an expired batch', open, expired.id, 1, { code: 'VALIDATION', message: 'Batch OLD-1 expired on 11/26 and cannot be transferred', details: { batchId: expired.id } }],
      ['more than the batch holds', open, good.id, 5, { code: 'INSUFFICIENT_STOCK', message: 'Only 4 in stock in batch OK-1', details: { batchId: good.id, available: 4 } }],
      ['an unknown batch', open, 'no-such-batch', 1, { code: 'NOT_FOUND', message: 'Batch not found' }],
      ['a sent transfer', sent, good.id, 1, { code: 'VALIDATION', message: 'This transfer has already been sent' }],
      ['a cancelled transfer', cancelled, good.id, 1, { code: 'VALIDATION', message: 'This transfer was cancelled' }],
      ['a discarded draft', discarded, good.id, 1, { code: 'NOT_FOUND', message: 'Transfer not found' }],
      ['an unknown transfer', 'no-such-transfer', good.id, 1, { code: 'NOT_FOUND', message: 'Transfer not found' }],
      // The checks' reads go out together: where two checks fail, the first check's refusal stands.
      ['a sent transfer and an unknown batch', sent, 'no-such-batch', 1, { code: 'VALIDATION', message: 'This transfer has already been sent' }],
      ['a discarded draft and an expired batch', discarded, expired.id, 1, { code: 'NOT_FOUND', message: 'Transfer not found' }],
      ['an expired batch asked for more than it holds', open, expired.id, 99, { code: 'VALIDATION', message: 'Batch OLD-1 expired on 11/26 and cannot be transferred', details: { batchId: expired.id } }],
    ];
    const before = await state();
    for (const [name, transferId, batchId, qtyBase, want] of cases) {
      await expect(setTransferLine(ctx, owner, transferId, { batchId, qtyBase }), name).rejects.toMatchObject(want);
    }
    await expect(removeTransferLine(ctx, owner, open, 'no-such-line')).rejects.toMatchObject({ code: 'NOT_FOUND', message: 'Transfer line not found' });
    await expect(removeTransferLine(ctx, owner, sent, 'no-such-line')).rejects.toMatchObject({ code: 'VALIDATION', message: 'This transfer has already been sent' });
    expect(await state()).toEqual(before);
  });

  it('explains a draft plan that failed because the transfer was cancelled meanwhile', async () => {
    const product = await tablet('Ativan');
    const batch = await seedBatch(ctx, { product, qty: 5 });
    const id = await draft();
    const racing = testContext(ctx.storeId, {
      clock: ctx.clockMs,
      wrap: { inject: [{ batch: 1, when: 'before', plan: [sqlStep("UPDATE stock_transfers SET status = 'cancelled' WHERE id = ?", [id], 1)] }] },
    });
    await expect(setTransferLine(racing, owner, id, { batchId: batch.id, qtyBase: 1 })).rejects.toMatchObject({ code: 'VALIDATION', message: 'This transfer was cancelled' });
    expect(await liveLinesOf(id)).toEqual([]);
  });

  it('refuses an empty send and a send of a batch sold down meanwhile, saving nothing', async () => {
    const product = await tablet('Panadol');
    const batch = await seedBatch(ctx, { product, qty: 10, batchNo: 'PAN-7', mrpPerPack: 1_000 });
    const empty = await draft();
    await expect(sendTransfer(ctx, owner, empty)).rejects.toMatchObject({ code: 'VALIDATION', message: 'Add at least one line before sending' });

    const id = await draft();
    await lineOf(id, batch, 10);
    await completeSale(ctx, owner, { cart: { lines: [{ productId: product.id, unitId: product.units[0].id, qty: 4 }] }, payments: [{ accountId: cash, amount: 4_000 }] }, null);
    const before = await state();
    await expect(sendTransfer(ctx, owner, id)).rejects.toMatchObject({
      code: 'INSUFFICIENT_STOCK',
      message: 'Only 6 left in batch PAN-7',
      details: { batchId: batch.id, available: 6 },
    });
    expect(await state()).toEqual(before);
  });

  it('discards a draft without touching its lines or any stock', async () => {
    const product = await tablet('Loprin');
    const a = await seedBatch(ctx, { product, qty: 5 });
    const b = await seedBatch(ctx, { product, qty: 5 });
    const id = await draft();
    await lineOf(id, a, 2);
    await lineOf(id, b, 3);
    const lines = await rowsOf(ctx, 'SELECT * FROM stock_transfer_lines WHERE transfer_id = ? ORDER BY id', [id]);
    ctx.clockMs.ms += 1_000;

    await discardTransferDraft(ctx, owner, id);

    expect(await rowsOf(ctx, 'SELECT deleted_at, updated_at FROM stock_transfers WHERE id = ?', [id])).toEqual([[ctx.clockMs.ms, ctx.clockMs.ms]]);
    expect(await rowsOf(ctx, 'SELECT * FROM stock_transfer_lines WHERE transfer_id = ? ORDER BY id', [id])).toEqual(lines);
    expect([await balanceOf(a.id), await balanceOf(b.id)]).toEqual([5, 5]);
    expect((await auditRows(ctx, 'transfers.draft_discarded')).at(-1)).toMatchObject({
      entity: 'stock_transfers',
      entityId: id,
      details: { toStoreId: LAHORE.storeId, toStoreName: LAHORE.name, lineCount: 2 },
    });
    await expect(discardTransferDraft(ctx, owner, id)).rejects.toMatchObject({ code: 'NOT_FOUND', message: 'Transfer not found' });
  });

  it('reads a transfer whose product and batch have gone with empty names and no pack unit', async () => {
    const kept = await seedProduct(ctx, { name: 'Rigix', strength: '10mg', units: [{ name: 'Tablet', factor: 1 }, { name: 'Box', factor: 30 }] });
    const keptBatch = await seedBatch(ctx, { product: kept, packUnit: kept.units[1], qty: 60, batchNo: 'RGX-1' });
    const gone = await tablet('Gone');
    const goneBatch = await seedBatch(ctx, { product: gone, qty: 9 });
    const id = await draft();
    await lineOf(id, keptBatch, 30);
    await lineOf(id, goneBatch, 2);
    const now = ctx.clock.now();
    await runSteps(ctx, [
      sqlStep('UPDATE products SET deleted_at = ? WHERE id = ?', [now, gone.id], 1),
      sqlStep('UPDATE batches SET deleted_at = ? WHERE id = ?', [now, goneBatch.id], 1),
    ]);

    const detail = await loadTransferDetail(ctx, id);
    expect(detail.transfer.id).toBe(id);
    expect(detail.lines.map(({ line, ...shown }) => ({ batchId: line.batchId, ...shown }))).toEqual([
      { batchId: keptBatch.id, productName: 'Rigix', productStrength: '10mg', batchNo: 'RGX-1', expiry: keptBatch.expiry, baseUnitName: 'Tablet', packUnit: { name: 'Box', factor: 30 }, qtyOnHand: 60 },
      { batchId: goneBatch.id, productName: '', productStrength: '', batchNo: '', expiry: 0, baseUnitName: 'Tablet', packUnit: null, qtyOnHand: 9 },
    ]);
  });

  it('freezes the snapshot of a line byte for byte', async () => {
    const now = ctx.clock.now();
    const makerId = ctx.ids.newId();
    const product: SeededProduct = await seedProduct(ctx, {
      name: 'Panadol Extra',
      strength: '500mg',
      manufacturerId: makerId,
      units: [
        { name: 'Tablet', factor: 1 },
        { name: 'Box', factor: 100 },
        { name: 'Strip', factor: 10 },
        { name: 'Pack', factor: 20, deleted: true },
      ],
    });
    const [tabletUnit, box, , pack] = product.units;
    const salt = (name: string, strength: string, deleted = false) => {
      const genericId = ctx.ids.newId();
      return [
        queryStep(ctx.db.insert(generics).values({ id: genericId, storeId: ctx.storeId, name, createdAt: now, updatedAt: now, deletedAt: deleted ? now : null })),
        queryStep(ctx.db.insert(productGenerics).values({ id: ctx.ids.newId(), storeId: ctx.storeId, productId: product.id, genericId, strength, createdAt: now, updatedAt: now })),
      ];
    };
    const barcode = (code: string, unitId: string) =>
      queryStep(ctx.db.insert(productBarcodes).values({ id: ctx.ids.newId(), storeId: ctx.storeId, productId: product.id, unitId, code, createdAt: now, updatedAt: now }));
    await runSteps(ctx, [
      queryStep(ctx.db.insert(manufacturers).values({ id: makerId, storeId: ctx.storeId, name: 'GSK "Pakistan"', createdAt: now, updatedAt: now })),
      sqlStep("UPDATE products SET dosage_form = 'Tablet', master_id = 'M-4471' WHERE id = ?", [product.id], 1),
      ...salt('Paracetamol', '500mg'),
      ...salt('Caffeine', '65mg'),
      ...salt('Retired salt', '1mg', true),
      barcode('8964000123457', box.id),
      barcode('1200', pack.id),
      barcode('5000', tabletUnit.id),
    ]);
    const batch = await seedBatch(ctx, { product, packUnit: box, qty: 500, batchNo: 'PX-09', expiry: expiryOfMonth(6, 2027), mrpPerPack: 45_000, tradePricePerPack: 38_000, unitCostBase: 3_800_000 });
    const id = await draft();
    await lineOf(id, batch, 200);
    await sendTransfer(ctx, owner, id);

    const [[snapshot]] = await rowsOf(ctx, 'SELECT snapshot_json FROM stock_transfer_lines WHERE transfer_id = ?', [id]);
    const units = [tabletUnit, product.units[2], box].map((u) => `{"name":"${u.name}","factor":${u.factor},"isBase":${u.factor === 1}}`).join(',');
    expect(snapshot).toBe(
      '{"productName":"Panadol Extra","strength":"500mg","dosageForm":"Tablet","manufacturerName":"GSK \\"Pakistan\\"","masterId":"M-4471",' +
        '"generics":[{"name":"Caffeine","strength":"65mg"},{"name":"Paracetamol","strength":"500mg"}],' +
        '"barcodes":[{"code":"1200","unitName":"","unitFactor":1},{"code":"5000","unitName":"Tablet","unitFactor":1},{"code":"8964000123457","unitName":"Box","unitFactor":100}],' +
        `"units":[${units}],"packUnit":{"name":"Box","factor":100},` +
        `"batchNo":"PX-09","expiry":${expiryOfMonth(6, 2027)},"mrpPerPack":45000,"tradePricePerPack":38000,"unitCostBase":3800000}`,
    );
  });

  it('lets a cashier work with transfers only while the users row still allows it', async () => {
    const cashier = await seedUser(ctx, { username: `sara-${ctx.ids.newId()}`, role: 'cashier', pin: '2222' });
    const forbidden = { code: 'FORBIDDEN', message: 'You do not have permission to do this', details: { permission: 'manage_transfers' } };
    const setRow = (allowed: boolean) => runSteps(ctx, [sqlStep('UPDATE users SET can_transfers = ? WHERE id = ?', [allowed ? 1 : 0, cashier.id], 1)]);
    const before = await state();
    // The session says allowed, the row no longer does.
    await expect(createTransferDraft(ctx, { ...cashier, canTransfers: true }, { toStoreId: LAHORE.storeId })).rejects.toMatchObject(forbidden);
    await setRow(true);
    // The row allows it but the session was signed in without it.
    await expect(createTransferDraft(ctx, cashier, { toStoreId: LAHORE.storeId })).rejects.toMatchObject(forbidden);
    expect((await state()).transfers).toEqual(before.transfers);
    const made = await createTransferDraft(ctx, { ...cashier, canTransfers: true }, { toStoreId: LAHORE.storeId });
    expect(made).toMatchObject({ status: 'draft', createdBy: cashier.id, transferNo: null, cloudStatus: 'local' });
  });
});
