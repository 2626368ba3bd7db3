// The cash book against the real program in serve mode: one scripted week of a shop without
// shifts, whose balances, day rows and entries are checked to the paisa, the refusals of its
// writes, two PCs starting the same account at once, and the day rows' workbook in LibreOffice.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { xlsxInLibreOffice } from '../../../../../e2e/support/spreadsheet_check.mjs';

import { queryStep, sqlStep } from '../../data';
import { customerPayments, expenses, supplierPayments } from '../../data/schema';
import { translate } from '../../i18n/i18n';
import type { SessionUser } from '../../kit/store/session_user';
import {
  addUser,
  auditRows,
  ensureStoreRows,
  openNewStore,
  rowsOf,
  runSteps,
  startFrameHost,
  tableCounts,
  testClock,
  testContext,
  type FrameHost,
  type TestContext,
} from '../../test_support/frame_host';
import { seedPaymentAccount } from '../../test_support/seeds';
import { seedCustomer, seedSale, seedSaleReturn } from '../../test_support/sale_fixtures';
import { createBarrier } from '../../test_support/wrap_driver';
import { emptyMoves, type CashBookKind } from './cash_book_kinds';
import { cashBookDays, cashBookEntries, cashBookSummary } from './cash_book_reads';
import { countCash, moveCash, recordOwnerCash, setCashOpening, SHIFTS_IN_USE } from './cash_book_writes';
import { dayColumns } from './day_columns';
import { exportWorkbook } from '../export/export_workbook';

/** A local time in Asia/Karachi (UTC+5, no summer time) in December 2026: the 7th is a Monday. */
const pk = (day: number, hour: number, minute = 0) => Date.UTC(2026, 11, day, hour - 5, minute);
const WEEK = { from: pk(7, 0), to: pk(14, 0) };

const moves = (some: Partial<Record<CashBookKind, number>>) => ({ ...emptyMoves(), ...some });

describe('the cash book against the serve host', () => {
  let fh: FrameHost;
  let ctx: TestContext;
  let owner: SessionUser;
  let cashier: SessionUser;
  let cash: string;
  let bank: string;
  let wallet: string;
  let card: string;
  let customer: string;

  const at = (ms: number) => {
    ctx.clockMs.ms = ms;
  };
  const setShifts = (on: boolean) => runSteps(ctx, [sqlStep('UPDATE store SET use_shifts = ? WHERE store_id = ?', [on ? 1 : 0, ctx.storeId], 1)]);
  const sale = (payments: { accountId: string | null; amount: number }[]) =>
    seedSale(ctx, { cashierId: owner.id, subtotal: payments.reduce((sum, p) => sum + p.amount, 0), payments });
  const supplierPayment = (accountId: string, amount: number) =>
    runSteps(ctx, [
      queryStep(
        ctx.db.insert(supplierPayments).values({
          id: ctx.ids.newId(),
          storeId: ctx.storeId,
          supplierId: 'supplier-1',
          paymentAccountId: accountId,
          amount,
          createdAt: ctx.clock.now(),
          updatedAt: ctx.clock.now(),
        }),
      ),
    ]);
  const expense = async (amount: number, expenseDate: number) => {
    const id = ctx.ids.newId();
    await runSteps(ctx, [
      queryStep(
        ctx.db.insert(expenses).values({
          id,
          storeId: ctx.storeId,
          expenseDate,
          categoryId: 'category-1',
          categoryName: 'Rent',
          amount,
          paymentAccountId: cash,
          userId: owner.id,
          createdAt: ctx.clock.now(),
          updatedAt: ctx.clock.now(),
        }),
      ),
    ]);
    return id;
  };
  const totals = async () => (await cashBookSummary(ctx)).totals;

  beforeAll(async () => {
    fh = await startFrameHost();
    ctx = testContext(await openNewStore(), { clock: testClock(pk(7, 9)) });
    await ensureStoreRows(ctx);
    owner = await addUser(ctx, { username: 'amna', role: 'owner', pin: '1111' });
    cashier = await addUser(ctx, { username: 'sara', role: 'cashier', pin: '2222' });
    [[cash]] = (await rowsOf(ctx, "SELECT id FROM payment_accounts WHERE type = 'cash'")) as string[][];
    bank = await seedPaymentAccount(ctx, { name: 'Meezan Bank', type: 'bank', sortOrder: 2 });
    wallet = await seedPaymentAccount(ctx, { name: 'Easypaisa', type: 'wallet', sortOrder: 1 });
    card = await seedPaymentAccount(ctx, { name: 'Card machine', type: 'card', sortOrder: 3 });
    await seedPaymentAccount(ctx, { name: 'Old wallet', type: 'wallet', sortOrder: 4, isActive: false });
    customer = await seedCustomer(ctx, { name: 'Bilal' });
  });
  afterAll(async () => {
    await fh?.stop();
  });

  it('refuses every write while the store uses shifts, and a cashier always', async () => {
    expect((await cashBookSummary(ctx)).useShifts).toBe(true);
    const before = await tableCounts(ctx);
    const writes: [string, (user: SessionUser) => Promise<unknown>][] = [
      ['opening', (u) => setCashOpening(ctx, u, { balances: [{ accountId: cash, counted: 0 }] })],
      ['owner', (u) => recordOwnerCash(ctx, u, { type: 'owner_in', accountId: cash, amount: 100 })],
      ['move', (u) => moveCash(ctx, u, { fromAccountId: cash, toAccountId: bank, amount: 100 })],
      ['count', (u) => countCash(ctx, u, { accountId: cash, counted: 0 })],
    ];
    for (const [what, write] of writes) {
      await expect(write(owner), what).rejects.toMatchObject({ code: 'VALIDATION', message: SHIFTS_IN_USE });
      await expect(write(cashier), what).rejects.toMatchObject({ code: 'FORBIDDEN' });
    }
    expect(await tableCounts(ctx)).toEqual(before);
    await setShifts(false);
  });

  it('starts only with the drawer, each account once, in whole rupees', async () => {
    const before = await tableCounts(ctx);
    const refused: [string, unknown, object][] = [
      ['no balance', { balances: [] }, { code: 'VALIDATION', details: { fieldErrors: { balances: ['Enter at least one balance'] } } }],
      ['paisa', { balances: [{ accountId: cash, counted: 150 }] }, { details: { fieldErrors: { balances: ['Use whole rupees'] } } }],
      ['negative', { balances: [{ accountId: cash, counted: -100 }] }, { details: { fieldErrors: { balances: ['Enter the balance, 0 or more'] } } }],
      ['too large', { balances: [{ accountId: cash, counted: 10_000_000_100 }] }, { details: { fieldErrors: { balances: ['Amount is too large'] } } }],
      ['long note', { balances: [{ accountId: cash, counted: 0 }], note: 'n'.repeat(201) }, { details: { fieldErrors: { note: ['Note is too long'] } } }],
      ['no drawer', { balances: [{ accountId: bank, counted: 100 }] }, { code: 'VALIDATION', message: 'Enter the cash in the drawer to start the cash book' }],
      ['twice', { balances: [{ accountId: cash, counted: 0 }, { accountId: cash, counted: 0 }] }, { code: 'VALIDATION', message: 'Choose each payment account once' }],
      ['unknown', { balances: [{ accountId: cash, counted: 0 }, { accountId: 'nope', counted: 0 }] }, { code: 'VALIDATION', message: 'Choose each payment account once' }],
    ];
    for (const [what, input, failure] of refused) {
      await expect(setCashOpening(ctx, owner, input as never), what).rejects.toMatchObject(failure);
    }
    expect(await tableCounts(ctx)).toEqual(before);
    const summary = await cashBookSummary(ctx);
    expect(summary).toMatchObject({ useShifts: false, startedAt: null, totals: { cash: 0, online: 0, card: 0, total: 0 } });
    // Inactive accounts without an opening are left out; groups first, then the display order.
    expect(summary.accounts.map((a) => [a.name, a.group, a.startedAt])).toEqual([
      ['Cash', 'cash', null],
      ['Easypaisa', 'online', null],
      ['Meezan Bank', 'online', null],
      ['Card machine', 'card', null],
    ]);
  });

  it('keeps a scripted week to the paisa', async () => {
    at(pk(7, 12));
    await sale([{ accountId: cash, amount: 99_900 }]); // before the book starts: never counted

    at(pk(8, 9));
    await setCashOpening(ctx, owner, {
      balances: [
        { accountId: cash, counted: 500_000 },
        { accountId: bank, counted: 2_000_000 },
        { accountId: card, counted: 0 },
      ],
      note: ' from the app ',
    });
    const openings = await rowsOf(ctx, "SELECT id, account_id, amount, counted, note, created_at FROM cash_entries WHERE type = 'opening' ORDER BY amount");
    expect(openings.map(([, account, amount, counted, note, created]) => [account, amount, counted, note, created])).toEqual([
      [card, 0, 0, 'from the app', pk(8, 9)],
      [cash, 500_000, 500_000, 'from the app', pk(8, 9)],
      [bank, 2_000_000, 2_000_000, 'from the app', pk(8, 9)],
    ]);
    expect(await auditRows(ctx, 'cash.opening_set')).toEqual(
      [cash, bank, card].map((accountId) => {
        const [id, , counted] = openings.find(([, account]) => account === accountId) ?? [];
        return { userId: owner.id, approvedBy: null, entity: 'cash_entries', entityId: id, details: { accountId, counted } };
      }),
    );
    await expect(setCashOpening(ctx, owner, { balances: [{ accountId: cash, counted: 100 }] })).rejects.toMatchObject({
      code: 'CONFLICT',
      message: 'Cash already has its opening balance. Check its balance to correct it.',
    });

    // A card sale raises the card money, which stays outside the total until the bank pays it.
    at(pk(8, 10));
    await sale([{ accountId: card, amount: 50_000 }]);
    expect(await totals()).toEqual({ cash: 500_000, online: 2_000_000, card: 50_000, total: 2_500_000 });

    // Sales a minute either side of midnight land on their own days.
    at(pk(8, 23, 59));
    await sale([{ accountId: cash, amount: 30_000 }]);
    at(pk(9, 0, 1));
    await sale([{ accountId: cash, amount: 20_000 }]);

    // A split sale counts only its paid part; a cash refund lowers the drawer, a credit refund nothing.
    at(pk(9, 11));
    const split = await sale([
      { accountId: cash, amount: 60_000 },
      { accountId: null, amount: 40_000 },
    ]);
    at(pk(9, 12));
    await seedSaleReturn(ctx, { saleId: split.id, userId: owner.id, approvedBy: owner.id, refundAccountId: cash, amount: 10_000 });
    await seedSaleReturn(ctx, { saleId: split.id, userId: owner.id, approvedBy: owner.id, customerId: customer, amount: 5_000 });

    at(pk(9, 13));
    await runSteps(ctx, [
      queryStep(
        ctx.db.insert(customerPayments).values({
          id: ctx.ids.newId(),
          storeId: ctx.storeId,
          customerId: customer,
          paymentAccountId: bank,
          amount: 25_000,
          userId: owner.id,
          createdAt: ctx.clock.now(),
          updatedAt: ctx.clock.now(),
        }),
      ),
    ]);

    // Money a supplier pays back (a negative payment) raises the account; a payment in paisa lowers the drawer.
    at(pk(9, 14));
    await supplierPayment(bank, -70_000);
    await supplierPayment(cash, 7_950);

    // The bank pays the card money: the total grows by it.
    at(pk(9, 15));
    await moveCash(ctx, owner, { fromAccountId: card, toAccountId: bank, amount: 50_000 });
    expect(await totals()).toEqual({ cash: 592_050, online: 2_145_000, card: 0, total: 2_737_050 });

    // An expense recorded later and then cancelled leaves no trace in any day.
    at(pk(9, 16));
    const cancelled = await expense(15_000, pk(9, 12));
    at(pk(10, 8));
    await runSteps(ctx, [
      sqlStep('UPDATE expenses SET cancelled_at = ?, cancelled_by = ?, cancel_reason = ?, updated_at = ? WHERE id = ?', [ctx.clock.now(), owner.id, 'typo', ctx.clock.now(), cancelled], 1),
    ]);
    // An expense dated last week but recorded today counts today.
    at(pk(10, 9));
    await expense(40_000, pk(1, 12));

    // A move between the drawer and the bank leaves the total as it was.
    at(pk(10, 11));
    await moveCash(ctx, owner, { fromAccountId: cash, toAccountId: bank, amount: 200_000, note: 'deposited' });
    expect((await totals()).total).toBe(2_697_050);

    at(pk(10, 12));
    const out = await recordOwnerCash(ctx, owner, { type: 'owner_out', accountId: cash, amount: 280_000, note: ' taken home ' });
    expect(out).toMatchObject({ type: 'owner_out', accountId: cash, amount: -280_000, counted: null, refId: null, note: 'taken home', createdAt: pk(10, 12) });
    await recordOwnerCash(ctx, owner, { type: 'owner_in', accountId: cash, amount: 30_000 });

    // Rs 1,000 counted against Rs 1,020.50 expected: Rs 1,021 after rounding, Rs 21 short.
    at(pk(10, 20));
    const count = await countCash(ctx, owner, { accountId: cash, counted: 100_000, note: 'closing count' });
    expect(count).toMatchObject({ type: 'count', amount: -2_100, counted: 100_000, note: 'closing count' });
    expect((await auditRows(ctx, 'cash.counted')).map((r) => r.details)).toEqual([
      { accountId: cash, counted: 100_000, expected: 102_050, difference: -2_100 },
    ]);

    const summary = await cashBookSummary(ctx);
    expect(summary).toMatchObject({ useShifts: false, startedAt: pk(8, 9), totals: { cash: 99_950, online: 2_345_000, card: 0, total: 2_444_950 } });
    expect(summary.accounts.map((a) => [a.name, a.isActive, a.startedAt, a.balance, a.lastCheck])).toEqual([
      ['Cash', true, pk(8, 9), 99_950, { at: pk(10, 20), counted: 100_000, difference: -2_100 }],
      ['Easypaisa', true, null, 0, null],
      ['Meezan Bank', true, pk(8, 9), 2_345_000, null],
      ['Card machine', true, pk(8, 9), 0, null],
    ]);

    // Days of the cash and online accounts: the card's own movements stay out, the bank's side of its move counts.
    expect(await cashBookDays(ctx, WEEK)).toEqual([
      {
        day: '2026-12-10',
        opening: 2_737_050,
        moves: moves({ expenses: -40_000, owner_out: -280_000, owner_in: 30_000, count: -2_100 }),
        closing: 2_444_950,
      },
      {
        day: '2026-12-09',
        opening: 2_530_000,
        moves: moves({ sales: 80_000, collections: 25_000, refunds: -10_000, supplierPayments: 62_050, move: 50_000 }),
        closing: 2_737_050,
      },
      { day: '2026-12-08', opening: 0, moves: moves({ opening: 2_500_000, sales: 30_000 }), closing: 2_530_000 },
    ]);
    // A later period opens with the balance before it; the bank alone sees only the incoming side of a move.
    expect((await cashBookDays(ctx, { from: pk(10, 0), to: pk(11, 0) })).map((d) => [d.day, d.opening, d.closing])).toEqual([
      ['2026-12-10', 2_737_050, 2_444_950],
    ]);
    expect(await cashBookDays(ctx, WEEK, bank)).toEqual([
      { day: '2026-12-10', opening: 2_145_000, moves: moves({ move: 200_000 }), closing: 2_345_000 },
      { day: '2026-12-09', opening: 2_000_000, moves: moves({ collections: 25_000, supplierPayments: 70_000, move: 50_000 }), closing: 2_145_000 },
      { day: '2026-12-08', opening: 0, moves: moves({ opening: 2_000_000 }), closing: 2_000_000 },
    ]);
    expect(await cashBookDays(ctx, WEEK, card)).toEqual([
      { day: '2026-12-09', opening: 50_000, moves: moves({ move: -50_000 }), closing: 0 },
      { day: '2026-12-08', opening: 0, moves: moves({ sales: 50_000 }), closing: 50_000 },
    ]);

    // The owner's entries, newest first, the two legs of a move sharing one id that is neither row's.
    const entries = await cashBookEntries(ctx, WEEK);
    expect(entries.map((e) => [e.type, e.accountName, e.amount, e.createdAt])).toEqual([
      ['count', 'Cash', -2_100, pk(10, 20)],
      ['owner_in', 'Cash', 30_000, pk(10, 12)],
      ['owner_out', 'Cash', -280_000, pk(10, 12)],
      ['move', 'Meezan Bank', 200_000, pk(10, 11)],
      ['move', 'Cash', -200_000, pk(10, 11)],
      ['move', 'Meezan Bank', 50_000, pk(9, 15)],
      ['move', 'Card machine', -50_000, pk(9, 15)],
      ...entries.slice(7).map((e) => ['opening', e.accountName, e.amount, pk(8, 9)]),
    ]);
    expect(entries).toHaveLength(10);
    const [deposit, withdrawal] = [entries[3], entries[4]];
    expect(deposit.refId).toBe(withdrawal.refId);
    expect([deposit.id, withdrawal.id]).not.toContain(deposit.refId);
    expect(deposit.note).toBe('deposited');
    expect((await auditRows(ctx, 'cash.moved')).at(-1)).toEqual({
      userId: owner.id,
      approvedBy: null,
      entity: 'cash_entries',
      entityId: deposit.refId,
      details: { fromAccountId: cash, toAccountId: bank, amount: 200_000 },
    });
    expect((await auditRows(ctx, 'cash.owner_out')).map((r) => [r.entityId, r.details])).toEqual([[out.id, { accountId: cash, amount: 280_000 }]]);
    expect(await cashBookEntries(ctx, { from: pk(10, 12), to: pk(10, 20) })).toHaveLength(2);
  });

  it('takes the latest check of an account, the larger id on a tie', async () => {
    at(pk(11, 21));
    await countCash(ctx, owner, { accountId: bank, counted: 2_344_000 });
    await countCash(ctx, owner, { accountId: bank, counted: 2_344_000 });
    const meezan = (await cashBookSummary(ctx)).accounts.find((a) => a.accountId === bank);
    expect(meezan).toMatchObject({ balance: 2_344_000, lastCheck: { at: pk(11, 21), counted: 2_344_000, difference: 0 } });
  });

  it('refuses entries for accounts outside the book, and moves within one account', async () => {
    const before = await tableCounts(ctx);
    const refused: [string, () => Promise<unknown>, object][] = [
      ['unstarted', () => recordOwnerCash(ctx, owner, { type: 'owner_in', accountId: wallet, amount: 100 }), { accountId: ['Enter the opening balance of Easypaisa first'] }],
      ['unstarted target', () => moveCash(ctx, owner, { fromAccountId: cash, toAccountId: wallet, amount: 100 }), { toAccountId: ['Enter the opening balance of Easypaisa first'] }],
      ['unstarted source', () => moveCash(ctx, owner, { fromAccountId: wallet, toAccountId: cash, amount: 100 }), { fromAccountId: ['Enter the opening balance of Easypaisa first'] }],
      ['unknown', () => countCash(ctx, owner, { accountId: 'nope', counted: 0 }), { accountId: ['Choose a payment account'] }],
      ['same account', () => moveCash(ctx, owner, { fromAccountId: cash, toAccountId: cash, amount: 100 }), { toAccountId: ['Choose two different accounts'] }],
      ['zero', () => recordOwnerCash(ctx, owner, { type: 'owner_out', accountId: cash, amount: 0 }), { amount: ['Enter an amount above 0'] }],
      ['paisa', () => moveCash(ctx, owner, { fromAccountId: cash, toAccountId: bank, amount: 150 }), { amount: ['Use whole rupees'] }],
      ['too large', () => recordOwnerCash(ctx, owner, { type: 'owner_in', accountId: cash, amount: 10_000_000_100 }), { amount: ['Amount is too large'] }],
      ['negative count', () => countCash(ctx, owner, { accountId: cash, counted: -100 }), { counted: ['Enter the amount, 0 or more'] }],
    ];
    for (const [what, write, fieldErrors] of refused) {
      await expect(write(), what).rejects.toMatchObject({ code: 'VALIDATION', details: { fieldErrors } });
    }
    expect(await tableCounts(ctx)).toEqual(before);
  });

  it('lets one of two PCs that both read no opening start an account', async () => {
    const barrier = createBarrier(2);
    const startsRead = (call: { kind: string; sql?: string }) => call.kind === 'query' && /type = 'opening' GROUP BY account_id$/.test(call.sql ?? '');
    const pc = () => testContext(ctx.storeId, { clock: testClock(pk(12, 10)), wrap: { hold: { barrier, calls: startsRead } } });
    const results = await Promise.allSettled([
      setCashOpening(pc(), owner, { balances: [{ accountId: wallet, counted: 10_000 }] }),
      setCashOpening(pc(), owner, { balances: [{ accountId: wallet, counted: 20_000 }] }),
    ]);
    expect(barrier.arrived).toBeGreaterThanOrEqual(2);
    expect(results.map((r) => r.status).sort()).toEqual(['fulfilled', 'rejected']);
    expect(results.find((r) => r.status === 'rejected')).toMatchObject({
      reason: { code: 'CONFLICT', message: 'Easypaisa already has its opening balance. Check its balance to correct it.' },
    });
    expect(await rowsOf(ctx, "SELECT count(*) FROM cash_entries WHERE account_id = ? AND type = 'opening'", [wallet])).toEqual([[1]]);
  });

  it('exports the day rows as a workbook that LibreOffice opens, in whole rupees', async () => {
    const days = await cashBookDays(ctx, { from: pk(8, 0), to: pk(11, 0) });
    const path = await exportWorkbook(translate('cashBook.title'), translate('cashBook.title'), dayColumns((key) => translate(key)), days);
    expect(path).toBe(`${fh.host.dirs.downloads}/Cash book.xlsx`);
    const opened = await xlsxInLibreOffice([path!]);
    expect(opened[path!]).toEqual({
      'Cash book': [
        'Day,Opening,Sales,Udhaar collected,Refunds,Expenses,Paid to suppliers,Moved,Owner in / out,Check difference,Closing',
        '10-Dec-2026,"27,371",0,0,0,-400,0,0,"-2,500",-21,"24,450"',
        '09-Dec-2026,"25,300",800,250,-100,0,621,500,0,0,"27,371"',
        '08-Dec-2026,"25,000",300,0,0,0,0,0,0,0,"25,300"',
        '',
      ].join('\n'),
    });
  });
});
