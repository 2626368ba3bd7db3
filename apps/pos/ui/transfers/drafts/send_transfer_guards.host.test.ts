// A send's guards against the real program: a sale that takes the stock between the send's reads
// and its plan, a plan that fails on its last movement, and the line limit of one transfer.
// Each refused send must leave the draft, the numbers and the stock exactly as they were.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { createQueryBuilder, GuardFailedError, queryStep, sqlStep, type PlanStep } from '../../data';
import { stockTransferLines } from '../../data/schema';
import type { SessionUser } from '../../kit/store/session_user';
import { completeSale, openShift } from '../../sell';
import { rowsOf, runSteps, startFrameHost, tableCounts, testContext, type FrameHost, type TestContext } from '../../test_support/frame_host';
import { batchSeedSteps, seedBatch, seedProduct, seedStore, seedUser, type SeededProduct } from '../../test_support/seeds';
import { createTransferDraft } from './create_draft';
import { sendTransfer } from './send_transfer';
import { removeTransferLine, setTransferLine } from './transfer_lines';

describe('the guards of a send against the serve host', () => {
  let fh: FrameHost;
  let ctx: TestContext;
  let owner: SessionUser;
  let cash: string;
  let product: SeededProduct;

  const draft = async () => (await createTransferDraft(ctx, owner, { toStoreId: 'store-lahore', toStoreName: 'Lahore' })).id;
  const state = async () => ({
    counts: await tableCounts(ctx),
    transfers: await rowsOf(ctx, 'SELECT id, status, transfer_no, total_cost, sent_at, updated_at FROM stock_transfers ORDER BY id'),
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
    product = await seedProduct(ctx, { name: 'Panadol' });
  });
  afterAll(async () => {
    await fh?.stop();
  });

  it('reports the batch a sale emptied between the reads and the plan, and saves nothing of the send', async () => {
    const batch = await seedBatch(ctx, { product, qty: 10, mrpPerPack: 1_000 });
    const id = await draft();
    await setTransferLine(ctx, owner, id, { batchId: batch.id, qtyBase: 10 });
    // The sale's own plan, as completeSale sends it, held back so it can land inside the send.
    const held = testContext(ctx.storeId, { clock: ctx.clockMs, wrap: { inject: [{ batch: 1, when: 'before', fail: new Error('held back') }] } });
    const sale = { cart: { lines: [{ productId: product.id, unitId: product.units[0].id, qty: 4 }] }, payments: [{ accountId: cash, amount: 4_000 }] };
    await expect(completeSale(held, owner, sale, null)).rejects.toThrow('held back');
    const salePlan = held.driver.calls.find((c) => c.kind === 'batch');
    if (salePlan?.kind !== 'batch') throw new Error('the sale sent no plan');
    const before = await state();

    const racing = testContext(ctx.storeId, { clock: ctx.clockMs, wrap: { inject: [{ batch: 1, when: 'before', plan: salePlan.steps }] } });
    await expect(sendTransfer(racing, owner, id)).rejects.toMatchObject({
      code: 'INSUFFICIENT_STOCK',
      message: 'Only 6 left in this batch',
      details: { batchId: batch.id, available: 6 },
    });

    const after = await state();
    expect(after.transfers).toEqual(before.transfers);
    expect(after.lines).toEqual(before.lines);
    expect(after.sequences.filter(([name]) => name === 'transfer')).toEqual(before.sequences.filter(([name]) => name === 'transfer'));
    expect(await rowsOf(ctx, "SELECT type, qty_base FROM stock_movements WHERE batch_id = ? AND type <> 'opening'", [batch.id])).toEqual([['sale', -4]]);
    expect(await rowsOf(ctx, 'SELECT qty_on_hand FROM batch_balances WHERE batch_id = ?', [batch.id])).toEqual([[6]]);
  });

  it.each([
    ['a line added', (id: string, lineId: string, batchId: string) =>
      queryStep(
        ctx.db.insert(stockTransferLines).values({
          id: `added-${lineId}`,
          storeId: ctx.storeId,
          transferId: id,
          productId: product.id,
          batchId,
          qtyBase: 1,
          unitCostBase: 0,
          createdAt: 1,
          updatedAt: 1,
        }),
      )],
    ['a line removed', (_id: string, lineId: string) => sqlStep('UPDATE stock_transfer_lines SET deleted_at = 1 WHERE id = ?', [lineId], 1)],
    ['a quantity changed', (_id: string, lineId: string) => sqlStep('UPDATE stock_transfer_lines SET qty_base = 2 WHERE id = ?', [lineId], 1)],
  ])('fails whole on the guards when %s between the reads and the plan', async (_name, change) => {
    const batches = [await seedBatch(ctx, { product, qty: 5 }), await seedBatch(ctx, { product, qty: 5 })];
    const id = await draft();
    const line = await setTransferLine(ctx, owner, id, { batchId: batches[0].id, qtyBase: 3 });
    await setTransferLine(ctx, owner, id, { batchId: batches[1].id, qtyBase: 3 });
    const racing = testContext(ctx.storeId, { clock: ctx.clockMs, wrap: { inject: [{ batch: 1, when: 'before', plan: [change(id, line.id, batches[1].id)] }] } });
    const before = await state();

    await expect(sendTransfer(racing, owner, id)).rejects.toBeInstanceOf(GuardFailedError);

    const after = await state();
    expect([after.transfers, after.balances, after.sequences]).toEqual([before.transfers, before.balances, before.sequences]);
  });

  it('leaves the draft, the numbers and the stock as they were when the last movement fails', async () => {
    const batches = [await seedBatch(ctx, { product, qty: 5 }), await seedBatch(ctx, { product, qty: 5 })];
    const id = await draft();
    for (const batch of batches) await setTransferLine(ctx, owner, id, { batchId: batch.id, qtyBase: 5 });
    const [[takenId]] = await rowsOf(ctx, 'SELECT id FROM stock_movements WHERE batch_id = ?', [batches[0].id]);
    // The last movement reuses an id already stored, so the database refuses it at the very end.
    const failing = testContext(ctx.storeId, { clock: ctx.clockMs });
    const real = failing.driver;
    const lastMovement = (steps: readonly PlanStep[]) => steps.map((s) => /^insert into "stock_movements"/.test(s.sql)).lastIndexOf(true);
    failing.driver = {
      query: (sql, params, method) => real.query(sql, params, method),
      batch: (steps) => real.batch(steps.map((s, i) => (i === lastMovement(steps) ? { ...s, params: [takenId as string, ...s.params.slice(1)] } : s))),
    };
    failing.db = createQueryBuilder(failing.driver);
    const before = await state();

    await expect(sendTransfer(failing, owner, id)).rejects.toMatchObject({ code: 'DB_ERROR' });

    expect(await state()).toEqual(before);
    // The same draft then sends whole.
    expect(await sendTransfer(ctx, owner, id)).toMatchObject({ status: 'sent', transferNo: 'TRF-2026-000001' });
  });

  it('refuses a transfer of 1,001 lines without writing anything, and sends 1,000', async () => {
    const seeded = Array.from({ length: 1_001 }, () => batchSeedSteps(ctx, { product, qty: 2, unitCostBase: 15_000 }));
    await runSteps(ctx, seeded.flatMap((s) => s.steps));
    const id = await draft();
    const now = ctx.clock.now();
    const lineIds = seeded.map(() => ctx.ids.newId());
    const lines: PlanStep[] = seeded.map(({ batch }, i) =>
      queryStep(
        ctx.db.insert(stockTransferLines).values({
          id: lineIds[i],
          storeId: ctx.storeId,
          transferId: id,
          productId: product.id,
          batchId: batch.id,
          qtyBase: 2,
          unitCostBase: 15_000,
          createdAt: now,
          updatedAt: now,
        }),
      ),
    );
    await runSteps(ctx, lines);
    const before = await state();

    await expect(sendTransfer(ctx, owner, id)).rejects.toMatchObject({
      code: 'VALIDATION',
      message: 'A transfer can carry at most 1,000 lines. Send the rest in another transfer.',
    });
    expect(await state()).toEqual(before);

    await removeTransferLine(ctx, owner, id, lineIds[1_000]);
    const sent = await sendTransfer(ctx, owner, id);
    // 2 × 15,000 is 3 paisa a line.
    expect(sent).toMatchObject({ status: 'sent', totalCost: 3_000 });
    expect(await rowsOf(ctx, "SELECT count(*), sum(qty_base) FROM stock_movements WHERE ref_id = ? AND type = 'transfer_out'", [id])).toEqual([[1_000, -2_000]]);
    expect(await rowsOf(ctx, 'SELECT count(*) FROM stock_transfer_lines WHERE transfer_id = ? AND deleted_at IS NULL AND snapshot_json IS NOT NULL', [id])).toEqual([[1_000]]);
  });
});
