// Held carts and the cart autosave against the real program: labels and payload limits, the
// holder rule, recalls that end a row exactly once (also when two counters race), one autosave
// row per cashier and PC (also on a PC without an id, which the main PC's registration adopts),
// the audit rows, and a completed sale ending its autosave row.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { GuardFailedError, type DomainContext } from '../../data';
import { registerDevice } from '../../devices';
import type { SessionUser } from '../../kit/store/session_user';
import { auditRows, startFrameHost, testContext, type FrameHost, type TestContext } from '../../test_support/frame_host';
import { seedBatch, seedProduct, seedStore, seedUser } from '../../test_support/seeds';
import { createBarrier } from '../../test_support/wrap_driver';
import { completeSale } from '../complete_sale';
import { openShift } from '../shifts/open_shift';
import { autosaveCart, loadAutosaveCart } from './autosave_cart';
import { countHeldCarts, discardHeldCart, holdCart, listHeldCarts, recallHeldCart } from './held_carts';

const rs = (rupees: number) => rupees * 100;

async function rowsOf(c: DomainContext, sql: string, params: unknown[] = []): Promise<unknown[][]> {
  return (await c.driver.query(sql, params, 'all')).rows as unknown[][];
}

/** A payload whose JSON text has exactly `chars` characters. */
const payloadOf = (chars: number) => 'x'.repeat(chars - 2);

describe('held carts against the serve host', () => {
  let fh: FrameHost;
  let ctx: TestContext;
  let owner: SessionUser;
  let ali: SessionUser;
  let sara: SessionUser;

  const on = (deviceId: string) => testContext(ctx.storeId, { clock: ctx.clockMs, deviceId });
  const liveAutosaves = (cashierId: string) =>
    rowsOf(ctx, 'SELECT device_id, payload, label FROM held_carts WHERE cashier_id = ? AND is_autosave = 1 AND deleted_at IS NULL ORDER BY device_id', [cashierId]);
  const auditCount = async () => (await rowsOf(ctx, 'SELECT count(*) FROM audit_log'))[0][0];

  beforeAll(async () => {
    fh = await startFrameHost();
    ctx = await seedStore();
    owner = await seedUser(ctx, { username: 'amna', name: 'Amna', role: 'owner', pin: '1111' });
    ali = await seedUser(ctx, { username: 'ali', name: 'Ali', role: 'cashier', pin: '2222' });
    sara = await seedUser(ctx, { username: 'sara', name: 'Sara', role: 'cashier', pin: '3333' });
  });
  afterAll(async () => {
    await fh?.stop();
  });

  it('keeps the first 60 code points of a trimmed label, never half a pair, and audits the hold', async () => {
    const counter = on('pc-counter-1');
    const label = `  ${'a'.repeat(59)}😀${'b'.repeat(10)}  `;
    const payload = { lines: [{ productId: 'p-1', qty: 2 }], customerId: null };
    ctx.clockMs.ms += 1_000;
    const held = await holdCart(counter, ali, label, payload);
    expect(held).toMatchObject({ cashierId: ali.id, label: `${'a'.repeat(59)}😀`, payload, deviceId: 'pc-counter-1', createdAt: ctx.clockMs.ms });
    expect(await auditRows(ctx, 'sales.cart_held')).toEqual([
      { userId: ali.id, approvedBy: null, entity: 'held_carts', entityId: held.id, details: { label: `${'a'.repeat(59)}😀` } },
    ]);
    await discardHeldCart(ctx, ali, held.id);

    const plain = await holdCart(ctx, ali, 'L'.repeat(70), {});
    expect([plain.label.length, plain.deviceId]).toEqual([60, null]);
    await discardHeldCart(ctx, ali, plain.id);
  });

  it('refuses a payload over 200,000 characters for hold and autosave, writing nothing', async () => {
    const before = await rowsOf(ctx, 'SELECT count(*) FROM held_carts');
    const audits = await auditCount();
    const tooLarge = { code: 'VALIDATION', message: 'This cart is too large to hold' };
    await expect(holdCart(ctx, ali, 'Big', payloadOf(200_001))).rejects.toMatchObject(tooLarge);
    await expect(autosaveCart(on('pc-counter-1'), ali, payloadOf(200_001))).rejects.toMatchObject(tooLarge);
    await expect(autosaveCart(ctx, ali, payloadOf(200_001))).rejects.toMatchObject(tooLarge);
    expect(await rowsOf(ctx, 'SELECT count(*) FROM held_carts')).toEqual(before);
    expect(await auditCount()).toBe(audits);

    const atLimit = await holdCart(ctx, ali, 'Big', payloadOf(200_000));
    expect(atLimit.payload).toBe(payloadOf(200_000));
    await discardHeldCart(ctx, owner, atLimit.id);
  });

  it('lists every cashier’s held carts newest first, lets only the holder or an owner end them, and ends each once', async () => {
    ctx.clockMs.ms += 1_000;
    const alis = await holdCart(ctx, ali, 'Mr Khan', { lines: [1] });
    ctx.clockMs.ms += 1_000;
    const saras = await holdCart(ctx, sara, 'Held sale 3:05 PM', { lines: [1, 2] });
    await autosaveCart(ctx, sara, { lines: [3] });
    expect((await listHeldCarts(ctx)).map((c) => c.id)).toEqual([saras.id, alis.id]);
    expect(await countHeldCarts(ctx)).toBe(2);

    const notHolder = { code: 'FORBIDDEN', message: 'Only the cashier who held this sale, or the owner, can open or discard it' };
    await expect(recallHeldCart(ctx, sara, alis.id)).rejects.toMatchObject(notHolder);
    await expect(discardHeldCart(ctx, sara, alis.id)).rejects.toMatchObject(notHolder);
    ctx.clockMs.ms += 1_000;
    expect(await recallHeldCart(ctx, owner, alis.id)).toEqual({ lines: [1] });
    expect(await rowsOf(ctx, 'SELECT deleted_at, updated_at FROM held_carts WHERE id = ?', [alis.id])).toEqual([[ctx.clockMs.ms, ctx.clockMs.ms]]);
    await expect(recallHeldCart(ctx, ali, alis.id)).rejects.toMatchObject({ code: 'NOT_FOUND', message: 'This held sale was already recalled' });
    await expect(discardHeldCart(ctx, ali, alis.id)).rejects.toMatchObject({ code: 'NOT_FOUND', message: 'This held sale is no longer there' });

    expect(await recallHeldCart(ctx, sara, saras.id)).toEqual({ lines: [1, 2] });
    expect(await countHeldCarts(ctx)).toBe(0);
    const ended = (action: string) => auditRows(ctx, action).then((rows) => rows.filter((r) => r.entityId === alis.id || r.entityId === saras.id));
    expect(await ended('sales.cart_recalled')).toEqual([
      { userId: owner.id, approvedBy: null, entity: 'held_carts', entityId: alis.id, details: { label: 'Mr Khan' } },
      { userId: sara.id, approvedBy: null, entity: 'held_carts', entityId: saras.id, details: { label: 'Held sale 3:05 PM' } },
    ]);
    expect(await ended('sales.cart_discarded')).toEqual([]);
    await autosaveCart(ctx, sara, null);
  });

  it('lets one of two racing recalls end the row; the other fails the guard', async () => {
    const held = await holdCart(ctx, ali, 'Race', { lines: [7] });
    const barrier = createBarrier(2);
    const racer = (deviceId: string) =>
      testContext(ctx.storeId, { clock: ctx.clockMs, deviceId, wrap: { hold: { barrier, calls: 'batch' } } });
    const results = await Promise.allSettled([recallHeldCart(racer('pc-1'), ali, held.id), recallHeldCart(racer('pc-2'), ali, held.id)]);
    expect(results.map((r) => r.status).sort()).toEqual(['fulfilled', 'rejected']);
    const failure = results.find((r) => r.status === 'rejected') as PromiseRejectedResult;
    expect(failure.reason).toBeInstanceOf(GuardFailedError);
    expect((await auditRows(ctx, 'sales.cart_recalled')).filter((r) => r.entityId === held.id)).toHaveLength(1);
  });

  it('keeps one autosave row per cashier and PC with the migration’s conflict target, ends it on null, and audits nothing', async () => {
    const audits = await auditCount();
    const first = testContext(ctx.storeId, { clock: ctx.clockMs, deviceId: 'pc-a', wrap: {} });
    const second = on('pc-b');
    for (let i = 1; i <= 50; i += 1) {
      ctx.clockMs.ms += 1;
      await autosaveCart(first, ali, { lines: [i] });
    }
    await autosaveCart(second, ali, { lines: ['other PC'] });
    expect(await liveAutosaves(ali.id)).toEqual([
      ['pc-a', '{"lines":[50]}', 'autosave'],
      ['pc-b', '{"lines":["other PC"]}', 'autosave'],
    ]);
    expect(await loadAutosaveCart(first, ali.id)).toMatchObject({ payload: { lines: [50] }, updatedAt: ctx.clockMs.ms });

    // The conflict target repeats the partial unique index's WHERE as the migration writes it.
    const migration = readFileSync(join(__dirname, '../../../../../migrations/0012_devices.sql'), 'utf8');
    const indexWhere = /CREATE UNIQUE INDEX held_carts_one_autosave_uq ON held_carts \(store_id, cashier_id, device_id\) (WHERE [^;]+);/.exec(migration)![1];
    const sent = first.driver.calls.flatMap((call) => (call.kind === 'batch' ? call.steps.map((s) => s.sql) : []));
    expect(sent).toHaveLength(50);
    expect(sent.every((sql) => sql.includes(`ON CONFLICT (store_id, cashier_id, device_id) ${indexWhere} DO UPDATE`))).toBe(true);

    await autosaveCart(first, ali, null);
    expect(await liveAutosaves(ali.id)).toEqual([['pc-b', '{"lines":["other PC"]}', 'autosave']]);
    expect(await loadAutosaveCart(first, ali.id)).toBeNull();
    await autosaveCart(second, ali, null);
    expect(await auditCount()).toBe(audits);
  });

  it('ends the autosave row in the plan of the sale that used it', async () => {
    await openShift(ctx, sara, { openingCash: 0 });
    const product = await seedProduct(ctx, { name: 'Panadol' });
    await seedBatch(ctx, { product, mrpPerPack: rs(10), qty: 5 });
    const cash = String((await rowsOf(ctx, "SELECT id FROM payment_accounts WHERE type = 'cash'"))[0][0]);
    await autosaveCart(ctx, sara, { lines: [{ productId: product.id, qty: 1 }] });
    const autosave = await loadAutosaveCart(ctx, sara.id);

    await completeSale(ctx, sara, {
      cart: { lines: [{ productId: product.id, unitId: product.units[0].id, qty: 1 }] },
      payments: [{ accountId: cash, amount: rs(10), received: null }],
      heldCartId: autosave!.id,
    }, null);
    expect(await loadAutosaveCart(ctx, sara.id)).toBeNull();
  });

  it('keeps one live autosave row on a PC without an id, which the main PC’s first registration adopts', async () => {
    for (let i = 1; i <= 3; i += 1) {
      ctx.clockMs.ms += 1;
      await autosaveCart(ctx, ali, { lines: [i] });
    }
    expect(await liveAutosaves(ali.id)).toEqual([[null, '{"lines":[3]}', 'autosave']]);
    const saved = await loadAutosaveCart(ctx, ali.id);
    expect(saved?.payload).toEqual({ lines: [3] });

    const main = await registerDevice(ctx, { kind: 'main', machineId: 'M1-aaa', appVersion: '0.2.4' });
    expect(await rowsOf(ctx, 'SELECT id, device_id FROM held_carts WHERE cashier_id = ? AND is_autosave = 1 AND deleted_at IS NULL', [ali.id])).toEqual([
      [saved!.id, main.id],
    ]);
    expect(await loadAutosaveCart(on(main.id), ali.id)).toMatchObject({ id: saved!.id, payload: { lines: [3] } });
  });
});
