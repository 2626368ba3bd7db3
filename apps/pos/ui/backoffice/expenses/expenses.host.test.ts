// Expenses against the real program in serve mode: seeding the categories, recording and its
// refusals, the shift a cash expense joins, cancelling (also after another PC did), the
// summary and the lists, and the export's row cap.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { sqlStep } from '../../data';
import type { SessionUser } from '../../kit/store/session_user';
import { addUser, auditRows, rowsOf, runSteps, startFrameHost, tableCounts, testContext, type FrameHost, type TestContext } from '../../test_support/frame_host';
import { seedPaymentAccount, seedStore } from '../../test_support/seeds';
import { activePaymentAccounts } from '../payment-accounts/payment_accounts';
import { addExpenseCategory, listExpenseCategories, removeExpenseCategory, seedExpenseCategories } from './expense_categories';
import { DEFAULT_EXPENSE_CATEGORIES, localNoon, type ExpenseInput } from './expense_input';
import { countExpenses, expenseSummary, exportExpenses, listExpenses } from './expense_reads';
import { cancelExpense, recordExpense } from './expense_writes';

const DAY = 86_400_000;
// The test clock stands at 13:00 on 14 Dec 2026 in Karachi.
const today = localNoon(2026, 12, 14);
const dayOf = (d: number) => ({ from: new Date(2026, 11, d).getTime(), to: new Date(2026, 11, d + 1).getTime() });

describe('expenses against the serve host', () => {
  let fh: FrameHost;
  let ctx: TestContext;
  let owner: SessionUser;
  let cashier: SessionUser;
  let cashId: string;
  let bankId: string;
  let walletId: string;
  let offId: string;
  const category = async (name: string) => (await listExpenseCategories(ctx)).find((c) => c.name === name)!.id;
  const expense = (over: Partial<ExpenseInput> = {}): ExpenseInput => ({
    expenseDate: today,
    categoryId: '',
    amount: 50_000,
    paymentAccountId: bankId,
    ...over,
  });

  beforeAll(async () => {
    fh = await startFrameHost();
    ctx = await seedStore();
    owner = await addUser(ctx, { username: 'amna', role: 'owner', pin: '1111' });
    cashier = await addUser(ctx, { username: 'sara', role: 'cashier', pin: '2222' });
    cashId = (await activePaymentAccounts(ctx)).find((a) => a.type === 'cash')!.id;
    bankId = await seedPaymentAccount(ctx, { name: 'Meezan', type: 'bank' });
    walletId = await seedPaymentAccount(ctx, { name: 'JazzCash', type: 'wallet', requireReference: true });
    offId = await seedPaymentAccount(ctx, { name: 'Old card', type: 'card', isActive: false });
  });
  afterAll(async () => {
    await fh?.stop();
  });

  it('seeds the defaults once, keeping a live category of the same name and never bringing back a removed one', async () => {
    const now = ctx.clock.now();
    await runSteps(ctx, [
      sqlStep('INSERT INTO expense_categories (id, store_id, name, created_at, updated_at) VALUES (?, ?, ?, ?, ?)', ['own-rent', ctx.storeId, 'rent', now, now]),
    ]);
    await seedExpenseCategories(ctx);
    await seedExpenseCategories(ctx);
    const names = (await listExpenseCategories(ctx)).map((c) => c.name);
    expect(names).toEqual([...DEFAULT_EXPENSE_CATEGORIES.filter((n) => n !== 'Rent'), 'rent'].sort((a, b) => a.localeCompare(b, 'en', { sensitivity: 'base' })));
    expect(await rowsOf(ctx, "SELECT value FROM app_meta WHERE key = 'expense_categories_seeded'")).toEqual([[String(now)]]);
    expect(await auditRows(ctx, 'expenses.categories_seeded')).toEqual([
      { userId: null, approvedBy: null, entity: 'expense_categories', entityId: null, details: { count: 12 } },
    ]);

    await removeExpenseCategory(ctx, owner, 'own-rent');
    await seedExpenseCategories(ctx);
    expect((await listExpenseCategories(ctx)).map((c) => c.name.toLowerCase())).not.toContain('rent');
    expect(await auditRows(ctx, 'expenses.category_removed')).toEqual([expect.objectContaining({ userId: owner.id, entityId: 'own-rent', details: { name: 'rent' } })]);
  });

  it('refuses bad expenses at their fields and writes nothing', async () => {
    const gasId = await category('Gas');
    const goneId = (await addExpenseCategory(ctx, owner, { name: 'Tiles' })).id;
    await removeExpenseCategory(ctx, owner, goneId);
    const tomorrow = new Date(2026, 11, 15).getTime();
    const cases: [string, Partial<ExpenseInput>, string, string][] = [
      ['no amount', { amount: 0 }, 'amount', 'Enter a whole rupee amount above 0'],
      ['150 paisa', { amount: 150 }, 'amount', 'Enter a whole rupee amount above 0'],
      ['Rs 12.5', { amount: 1_250 }, 'amount', 'Enter a whole rupee amount above 0'],
      ['not a number', { amount: Number.NaN }, 'amount', 'Enter a whole rupee amount above 0'],
      ['above Rs 100,000,000', { amount: 10_000_000_100 }, 'amount', 'Amount is too large'],
      ['no date', { expenseDate: 1.5 }, 'expenseDate', 'Choose a date'],
      ['the next local day', { expenseDate: tomorrow }, 'expenseDate', "An expense can't be in the future"],
      ['no category', { categoryId: '  ' }, 'categoryId', 'Choose a category'],
      ['a removed category', { categoryId: goneId }, 'categoryId', 'Choose a category'],
      ['an inactive account', { paymentAccountId: offId }, 'paymentAccountId', 'Choose an active payment account'],
      ['an unknown account', { paymentAccountId: 'nope' }, 'paymentAccountId', 'Choose an active payment account'],
      ['a missing transaction ID', { paymentAccountId: walletId, referenceNo: '  ' }, 'referenceNo', 'This account needs a transaction ID'],
      ['a long reference', { referenceNo: 'r'.repeat(61) }, 'referenceNo', 'Reference is too long'],
      ['a long note', { note: 'n'.repeat(201) }, 'note', 'Note is too long'],
    ];
    const before = await tableCounts(ctx);
    for (const [name, over, field, message] of cases) {
      await expect(recordExpense(ctx, owner, expense({ categoryId: gasId, ...over })), name).rejects.toMatchObject({
        code: 'VALIDATION',
        details: { fieldErrors: { [field]: [message] } },
      });
    }
    await expect(recordExpense(ctx, cashier, expense({ categoryId: gasId }))).rejects.toMatchObject({ code: 'FORBIDDEN' });
    expect(await tableCounts(ctx)).toEqual(before);

    // Rs 1 is the least, and any hour of today is today.
    const late = new Date(2026, 11, 14, 23, 59, 59).getTime();
    const saved = await recordExpense(ctx, owner, expense({ categoryId: gasId, amount: 100, expenseDate: late, paymentAccountId: walletId, referenceNo: ' T-1 ', note: ' cylinder ' }));
    expect(saved).toMatchObject({ amount: 100, expenseDate: late, categoryName: 'Gas', paymentAccountName: 'JazzCash', referenceNo: 'T-1', note: 'cylinder', userName: 'amna', shiftId: null, cancelledByName: null });
    expect((await auditRows(ctx, 'expenses.recorded')).at(-1)).toEqual(
      expect.objectContaining({ userId: owner.id, entity: 'expenses', entityId: saved.id, details: { amount: 100, categoryName: 'Gas', accountId: walletId, shiftId: null } }),
    );
  });

  it("ties a cash expense to the user's open shift only when that shift is on this PC", async () => {
    const gasId = await category('Gas');
    const now = ctx.clock.now();
    await runSteps(ctx, [
      sqlStep('INSERT INTO shifts (id, store_id, user_id, opened_at, opening_cash, device_id, created_at, updated_at) VALUES (?, ?, ?, ?, 0, ?, ?, ?)', [
        'shift-1', ctx.storeId, owner.id, now, 'pc-main', now, now,
      ]),
    ]);
    const here = testContext(ctx.storeId, { clock: ctx.clockMs, deviceId: 'pc-main' });
    const counter = testContext(ctx.storeId, { clock: ctx.clockMs, deviceId: 'pc-counter' });
    const shiftOf = async (c: TestContext, accountId: string) =>
      (await recordExpense(c, owner, expense({ categoryId: gasId, paymentAccountId: accountId, referenceNo: 'x' }))).shiftId;

    expect(await shiftOf(here, cashId)).toBe('shift-1');
    expect(await shiftOf(counter, cashId)).toBeNull();
    expect(await shiftOf(here, bankId)).toBeNull();
    await runSteps(ctx, [sqlStep('UPDATE store SET use_shifts = 0 WHERE store_id = ?', [ctx.storeId])]);
    expect(await shiftOf(here, cashId)).toBe('shift-1');
    // A shift opened before the main PC registered itself has no PC, as has that PC's context.
    await runSteps(ctx, [sqlStep("UPDATE shifts SET device_id = NULL WHERE id = 'shift-1'")]);
    expect(await shiftOf(ctx, cashId)).toBe('shift-1');
    await runSteps(ctx, [sqlStep("UPDATE shifts SET closed_at = ? WHERE id = 'shift-1'", [now])]);
    expect(await shiftOf(here, cashId)).toBeNull();
  });

  it('cancels once, also when another PC cancelled between the read and the write', async () => {
    const lightId = await category('Electricity');
    const first = await recordExpense(ctx, owner, expense({ categoryId: lightId, amount: 120_000 }));
    await expect(cancelExpense(ctx, owner, first.id, { reason: '   ' })).rejects.toMatchObject({ details: { fieldErrors: { reason: ['Enter a reason'] } } });
    const cancelled = await cancelExpense(ctx, owner, first.id, { reason: ' Entered twice ' });
    expect(cancelled).toMatchObject({ cancelledAt: ctx.clock.now(), cancelledBy: owner.id, cancelledByName: 'amna', cancelReason: 'Entered twice' });
    expect((await auditRows(ctx, 'expenses.cancelled')).at(-1)).toEqual(
      expect.objectContaining({ entityId: first.id, details: { reason: 'Entered twice', amount: 120_000 } }),
    );
    await expect(cancelExpense(ctx, owner, first.id, { reason: 'again' })).rejects.toMatchObject({ code: 'CONFLICT', message: 'This expense is already cancelled' });
    await expect(cancelExpense(ctx, owner, 'no-such', { reason: 'x' })).rejects.toMatchObject({ code: 'NOT_FOUND', message: 'Expense not found' });
    await expect(cancelExpense(ctx, cashier, first.id, { reason: 'x' })).rejects.toMatchObject({ code: 'FORBIDDEN' });

    const second = await recordExpense(ctx, owner, expense({ categoryId: lightId, amount: 80_000 }));
    const raced = testContext(ctx.storeId, {
      clock: ctx.clockMs,
      wrap: {
        inject: [
          {
            batch: 1,
            when: 'before',
            plan: [
              sqlStep("UPDATE expenses SET cancelled_at = ?, cancelled_by = ?, cancel_reason = 'other PC', updated_at = ? WHERE id = ?", [
                ctx.clock.now(), owner.id, ctx.clock.now(), second.id,
              ]),
            ],
          },
        ],
      },
    });
    const audits = (await auditRows(ctx, 'expenses.cancelled')).length;
    await expect(cancelExpense(raced, owner, second.id, { reason: 'mine' })).rejects.toMatchObject({ code: 'CONFLICT', message: 'This expense is already cancelled' });
    expect(await rowsOf(ctx, 'SELECT cancel_reason FROM expenses WHERE id = ?', [second.id])).toEqual([['other PC']]);
    expect(await auditRows(ctx, 'expenses.cancelled')).toHaveLength(audits);
  });

  it('sums a period without cancelled expenses, lists them on request, and keeps a removed category grouping its expenses', async () => {
    const day = dayOf(3);
    const at = (h: number) => new Date(2026, 11, 3, h).getTime();
    const waterId = await category('Water');
    const cleanId = await category('Cleaning');
    const older = await recordExpense(ctx, owner, expense({ categoryId: waterId, amount: 30_000, expenseDate: at(12) }));
    ctx.clockMs.ms += 1_000;
    const newer = await recordExpense(ctx, owner, expense({ categoryId: waterId, amount: 20_000, expenseDate: at(12) }));
    ctx.clockMs.ms += 1_000;
    const clean = await recordExpense(ctx, owner, expense({ categoryId: cleanId, amount: 100_000, expenseDate: at(12) }));
    const dropped = await recordExpense(ctx, owner, expense({ categoryId: cleanId, amount: 900_000, expenseDate: at(12) }));
    await cancelExpense(ctx, owner, dropped.id, { reason: 'wrong shop' });
    await recordExpense(ctx, owner, expense({ categoryId: cleanId, amount: 700_000, expenseDate: today - 10 * DAY }));

    expect(await expenseSummary(ctx, day)).toEqual({
      total: 150_000,
      byCategory: [
        { categoryName: 'Cleaning', total: 100_000 },
        { categoryName: 'Water', total: 50_000 },
      ],
    });
    expect(await expenseSummary(ctx, { ...day, categoryId: waterId })).toEqual({ total: 50_000, byCategory: [{ categoryName: 'Water', total: 50_000 }] });
    // Same date: the one recorded last comes first.
    const listed = await listExpenses(ctx, day);
    expect(listed.map((e) => e.id)).toEqual([clean.id, newer.id, older.id]);
    expect((await listExpenses(ctx, { ...day, includeCancelled: true })).map((e) => e.id)).toContain(dropped.id);
    expect([await countExpenses(ctx, day), await countExpenses(ctx, { ...day, includeCancelled: true })]).toEqual([3, 4]);
    expect((await listExpenses(ctx, { ...day, limit: 2, offset: 2 })).map((e) => e.id)).toEqual([older.id]);

    await removeExpenseCategory(ctx, owner, waterId);
    expect((await expenseSummary(ctx, day)).byCategory).toContainEqual({ categoryName: 'Water', total: 50_000 });
    expect((await listExpenses(ctx, day)).filter((e) => e.categoryName === 'Water')).toHaveLength(2);
    await expect(removeExpenseCategory(ctx, owner, waterId)).rejects.toMatchObject({ code: 'NOT_FOUND', message: 'Category not found' });
    const again = await addExpenseCategory(ctx, owner, { name: ' water ' });
    expect(again.name).toBe('water');
    await expect(addExpenseCategory(ctx, owner, { name: 'WATER' })).rejects.toMatchObject({
      code: 'CONFLICT',
      details: { fieldErrors: { name: ['That category already exists'] } },
    });
    await expect(addExpenseCategory(ctx, owner, { name: 'W' })).rejects.toMatchObject({ details: { fieldErrors: { name: ['Enter a category name'] } } });
  });

  it('refuses an export above the cap with its count, before reading a row', async () => {
    const from = new Date(2026, 0, 1).getTime();
    const now = ctx.clock.now();
    await runSteps(ctx, [
      sqlStep(
        `INSERT INTO expenses (id, store_id, expense_date, category_id, category_name, amount, payment_account_id, user_id, created_at, updated_at)
         WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20001)
         SELECT 'bulk-' || i, ?, ?, 'c', 'Other', 100, ?, ?, ?, ? FROM n`,
        [ctx.storeId, from + DAY / 2, bankId, owner.id, now, now],
      ),
    ]);
    const watched = testContext(ctx.storeId, { clock: ctx.clockMs, wrap: {} });
    await expect(exportExpenses(watched, { from, to: from + DAY })).rejects.toMatchObject({
      code: 'VALIDATION',
      message: 'This export has 20001 rows, more than the 20000 the app can export at once. Narrow the filters and try again.',
    });
    expect(watched.driver.calls.map((c) => (c.kind === 'query' ? c.sql.split(' ')[0] + ' ' + c.sql.split(' ')[1] : c.kind))).toEqual(['SELECT count(*)']);
    expect(await exportExpenses(ctx, dayOf(14))).toHaveLength(await countExpenses(ctx, dayOf(14)));
  });
});
