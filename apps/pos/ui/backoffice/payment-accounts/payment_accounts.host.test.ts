// The payment-account lists and the writes that add, change and switch accounts off and on,
// against the real program in serve mode.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { sqlStep } from '../../data';
import type { SessionUser } from '../../kit/store/session_user';
import { addUser, auditRows, ensureStoreRows, openNewStore, runSteps, startFrameHost, testContext, type FrameHost } from '../../test_support/frame_host';
import { createPaymentAccount, setPaymentAccountActive, updatePaymentAccount } from './payment_account_writes';
import { activePaymentAccounts, listPaymentAccounts } from './payment_accounts';

const wallet = { name: 'Easypaisa', type: 'wallet' as const, accountTitle: ' Amna Raza ', accountNo: ' 0300-1234567 ' };

describe('payment accounts against the serve host', () => {
  let fh: FrameHost;
  let ctx: ReturnType<typeof testContext>;
  let owner: SessionUser;
  let cashier: SessionUser;

  const batches = () => fh.sent.filter((c) => c.command === 'db_batch').length;
  const names = async (includeInactive?: boolean) => (await listPaymentAccounts(ctx, { includeInactive })).map((a) => a.name);
  const activeNames = async (includeInactive?: boolean) => (await activePaymentAccounts(ctx, { includeInactive })).map((a) => a.name);

  beforeAll(async () => {
    fh = await startFrameHost();
    ctx = testContext(await openNewStore());
    await ensureStoreRows(ctx);
    owner = await addUser(ctx, { username: 'amna', role: 'owner', pin: '1111' });
    cashier = await addUser(ctx, { username: 'sara', role: 'cashier', pin: '2222' });
  });
  afterAll(async () => {
    await fh?.stop();
  });

  it('adds an account after the built-in cash, trimmed, with its audit row', async () => {
    const added = await createPaymentAccount(ctx, owner, { ...wallet, requireReference: true });
    const now = ctx.clock.now();
    expect(added).toEqual({
      id: added.id,
      name: 'Easypaisa',
      type: 'wallet',
      accountTitle: 'Amna Raza',
      accountNo: '0300-1234567',
      requireReference: true,
      showOnReceipt: false,
      isActive: true,
      sortOrder: 1,
      isSystem: false,
      createdAt: now,
      updatedAt: now,
    });
    const listed = await listPaymentAccounts(ctx);
    expect(listed.map((a) => [a.name, a.type, a.isSystem])).toEqual([
      ['Cash', 'cash', true],
      ['Easypaisa', 'wallet', false],
    ]);
    expect(listed[1]).toEqual(added);
    expect(await auditRows(ctx, 'payment_accounts.created')).toEqual([
      { userId: owner.id, approvedBy: null, entity: 'payment_accounts', entityId: added.id, details: { name: 'Easypaisa', type: 'wallet' } },
    ]);
  });

  it.each([
    // The built-in "Cash" holds its name in every letter case.
    ['"cash"', { name: 'cash', type: 'bank' }, 'CONFLICT', { name: ['An account with this name already exists'] }],
    ['"CASH"', { name: 'CASH', type: 'wallet' }, 'CONFLICT', { name: ['An account with this name already exists'] }],
    ['" Cash "', { name: ' Cash ', type: 'card' }, 'CONFLICT', { name: ['An account with this name already exists'] }],
    ['a taken name', { name: 'easypaisa', type: 'card' }, 'CONFLICT', { name: ['An account with this name already exists'] }],
    ['a one-letter name', { name: ' J ', type: 'wallet' }, 'VALIDATION', { name: ['Enter an account name'] }],
    ['a 41-letter name', { name: 'n'.repeat(41), type: 'wallet' }, 'VALIDATION', { name: ['Name is too long'] }],
    ['a 61-letter title', { name: 'Meezan', type: 'bank', accountTitle: 't'.repeat(61) }, 'VALIDATION', { accountTitle: ['Title is too long'] }],
    ['a 35-character number', { name: 'Meezan', type: 'bank', accountNo: '1'.repeat(35) }, 'VALIDATION', { accountNo: ['Account number is too long'] }],
    [
      'receipt details without a number',
      { name: 'Meezan', type: 'bank', accountNo: '   ', showOnReceipt: true },
      'VALIDATION',
      { accountNo: ['Add the account number to show it on receipts'] },
    ],
  ])('refuses %s at its field, writing nothing', async (_, input, code, fieldErrors) => {
    const before = batches();
    await expect(createPaymentAccount(ctx, owner, input as never)).rejects.toMatchObject({ code, details: { fieldErrors } });
    expect(batches()).toBe(before);
  });

  it('puts a new account after the largest display order, and accepts a 34-character number', async () => {
    const jazz = await createPaymentAccount(ctx, owner, { name: 'JazzCash', type: 'wallet' });
    await runSteps(ctx, [sqlStep('UPDATE payment_accounts SET sort_order = 5 WHERE id = ?', [jazz.id], 1)]);
    const bank = await createPaymentAccount(ctx, owner, { name: 'Meezan', type: 'bank', accountNo: 'P'.repeat(34), showOnReceipt: true });
    const { rows } = await ctx.driver.query('SELECT name, sort_order FROM payment_accounts ORDER BY sort_order', [], 'all');
    expect(rows).toEqual([
      ['Cash', 0],
      ['Easypaisa', 1],
      ['JazzCash', 5],
      ['Meezan', 6],
    ]);
    expect(bank).toMatchObject({ accountNo: 'P'.repeat(34), showOnReceipt: true });
  });

  it('changes an account, keeps its own name free to reuse, and audits without details', async () => {
    const [, easypaisa] = await listPaymentAccounts(ctx);
    ctx.clockMs.ms += 60_000;
    const changed = await updatePaymentAccount(ctx, owner, easypaisa.id, { name: 'EASYPAISA', type: 'bank', requireReference: false });
    expect(changed).toMatchObject({ id: easypaisa.id, name: 'EASYPAISA', type: 'bank', accountTitle: '', accountNo: '', requireReference: false });
    expect(changed).toMatchObject({ sortOrder: 1, createdAt: easypaisa.createdAt, updatedAt: ctx.clock.now() });
    expect((await listPaymentAccounts(ctx))[1]).toEqual(changed);
    expect(await auditRows(ctx, 'payment_accounts.updated')).toEqual([
      { userId: owner.id, approvedBy: null, entity: 'payment_accounts', entityId: easypaisa.id, details: {} },
    ]);
    await expect(updatePaymentAccount(ctx, owner, easypaisa.id, { name: 'jazzcash', type: 'wallet' })).rejects.toMatchObject({
      code: 'CONFLICT',
      details: { fieldErrors: { name: ['An account with this name already exists'] } },
    });
  });

  it('refuses the built-in account, an unknown one and a user without the right, writing nothing', async () => {
    const [cash, other] = await listPaymentAccounts(ctx);
    const builtIn = { code: 'VALIDATION', message: 'The Cash account is built in and cannot be changed' };
    const unknown = { code: 'NOT_FOUND', message: 'Payment account not found' };
    const forbidden = { code: 'FORBIDDEN', message: 'You do not have permission to do this', details: { permission: 'manage_payment_accounts' } };
    const drawer = { name: 'Drawer', type: 'wallet' as const };
    const before = batches();
    const refusals: [string, () => Promise<unknown>, object][] = [
      ['changing the built-in account', () => updatePaymentAccount(ctx, owner, cash.id, drawer), builtIn],
      ['switching the built-in account off', () => setPaymentAccountActive(ctx, owner, cash.id, false), builtIn],
      ['changing an unknown account', () => updatePaymentAccount(ctx, owner, 'no-such-id', drawer), unknown],
      ['switching an unknown account on', () => setPaymentAccountActive(ctx, owner, 'no-such-id', true), unknown],
      ['a cashier adding', () => createPaymentAccount(ctx, cashier, drawer), forbidden],
      ['a cashier changing', () => updatePaymentAccount(ctx, cashier, other.id, drawer), forbidden],
      ['a cashier switching off', () => setPaymentAccountActive(ctx, cashier, other.id, false), forbidden],
    ];
    for (const [name, write, failure] of refusals) await expect(write(), name).rejects.toMatchObject(failure);
    expect(batches()).toBe(before);
    expect((await listPaymentAccounts(ctx))[0]).toEqual(cash);
  });

  it('switches a wallet off and on: it leaves the payment choices but stays in the list, one audit row each', async () => {
    const [, easypaisa] = await listPaymentAccounts(ctx);
    ctx.clockMs.ms += 60_000;
    await setPaymentAccountActive(ctx, owner, easypaisa.id, false);
    expect(await activeNames()).toEqual(['Cash', 'JazzCash', 'Meezan']);
    expect(await activeNames(true)).toEqual(['Cash', 'EASYPAISA', 'JazzCash', 'Meezan']);
    expect(await names()).toEqual(['Cash', 'EASYPAISA', 'JazzCash', 'Meezan']);
    expect(await names(true)).toEqual(['Cash', 'EASYPAISA', 'JazzCash', 'Meezan']);
    expect(await names(false)).toEqual(['Cash', 'JazzCash', 'Meezan']);
    expect((await listPaymentAccounts(ctx))[1]).toEqual({ ...easypaisa, isActive: false, updatedAt: ctx.clock.now() });

    await setPaymentAccountActive(ctx, owner, easypaisa.id, true);
    expect(await activeNames()).toEqual(['Cash', 'EASYPAISA', 'JazzCash', 'Meezan']);
    const row = { userId: owner.id, approvedBy: null, entity: 'payment_accounts', entityId: easypaisa.id, details: {} };
    expect(await auditRows(ctx, 'payment_accounts.deactivated')).toEqual([row]);
    expect(await auditRows(ctx, 'payment_accounts.activated')).toEqual([row]);
  });

  it('orders accounts of the same display order by age, not by name', async () => {
    const [, easypaisa, jazz, meezan] = await listPaymentAccounts(ctx);
    await runSteps(ctx, [
      sqlStep('UPDATE payment_accounts SET sort_order = 2, created_at = ? WHERE id = ?', [easypaisa.createdAt + 2, easypaisa.id], 1),
      sqlStep('UPDATE payment_accounts SET sort_order = 2, created_at = ? WHERE id = ?', [easypaisa.createdAt + 1, jazz.id], 1),
      sqlStep('UPDATE payment_accounts SET sort_order = 2, created_at = ? WHERE id = ?', [easypaisa.createdAt - 1, meezan.id], 1),
    ]);
    expect(await names()).toEqual(['Cash', 'Meezan', 'JazzCash', 'EASYPAISA']);
  });

  it('leaves no account behind when the plan fails after its insert', async () => {
    // The audit row's id clashes with an existing audit row, so the plan's second step fails.
    const [taken] = (await ctx.driver.query('SELECT id FROM audit_log LIMIT 1', [], 'all')).rows as string[][];
    const ids = [ctx.ids.newId(), taken[0]];
    const failing = { ...ctx, ids: { newId: () => ids.shift() ?? ctx.ids.newId() } };
    const before = await names();
    await expect(createPaymentAccount(failing, owner, { name: 'HBL', type: 'bank' })).rejects.toThrow();
    expect(await names()).toEqual(before);
  });
});
