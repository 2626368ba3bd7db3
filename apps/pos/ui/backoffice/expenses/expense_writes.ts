// Recording and cancelling expenses. An expense is never edited or deleted: a wrong one is
// cancelled with a reason and then counts nowhere. A cash expense made during the user's shift
// on this PC belongs to that shift, so the shift's expected cash drops by it.
import {
  assertPermission,
  auditStep,
  DomainError,
  DomainErrorCode,
  GuardFailedError,
  runPlan,
  sqlStep,
  validateInput,
  type DomainContext,
  type PermissionHolder,
} from '../../data';
import { fieldFailure } from '../../kit/forms/field_failure';
import { findOpenShift } from '../../kit/store/open_shift';
import { activePaymentAccounts } from '../payment-accounts/payment_accounts';
import { readLiveCategory } from './expense_categories';
import { cancelExpenseInput, expenseInput, isAfterLocalDay, type CancelExpenseInput, type ExpenseInput } from './expense_input';
import { loadExpense, type ExpenseRow } from './expense_reads';

type Actor = PermissionHolder & { id: string };

const ALREADY_CANCELLED = 'This expense is already cancelled';
const NOT_FOUND = 'Expense not found';

/** The shift a cash expense belongs to: the actor's open shift when it is on this PC. */
async function shiftOfExpense(ctx: DomainContext, actor: Actor, accountType: string): Promise<string | null> {
  if (accountType !== 'cash') return null;
  const shift = await findOpenShift(ctx, actor.id);
  if (shift === null) return null;
  // A main PC that has not registered itself yet has no id, and neither do shifts opened then.
  return (shift.deviceId ?? '') === ctx.deviceId ? shift.id : null;
}

export async function recordExpense(ctx: DomainContext, actor: Actor, raw: ExpenseInput): Promise<ExpenseRow> {
  assertPermission(actor, 'manage_expenses');
  const input = validateInput(expenseInput, raw);
  const now = ctx.clock.now();
  if (isAfterLocalDay(input.expenseDate, now)) throw fieldFailure('expenseDate', "An expense can't be in the future");
  const [category, accounts] = await Promise.all([readLiveCategory(ctx, input.categoryId), activePaymentAccounts(ctx)]);
  if (category === null) throw fieldFailure('categoryId', 'Choose a category');
  const account = accounts.find((a) => a.id === input.paymentAccountId);
  if (account === undefined) throw fieldFailure('paymentAccountId', 'Choose an active payment account');
  if (account.requireReference && input.referenceNo === '') throw fieldFailure('referenceNo', 'This account needs a transaction ID');
  const shiftId = await shiftOfExpense(ctx, actor, account.type);

  const id = ctx.ids.newId();
  const deviceId = ctx.deviceId === '' ? null : ctx.deviceId;
  await runPlan(ctx.driver, [
    sqlStep(
      `INSERT INTO expenses (id, store_id, expense_date, category_id, category_name, amount, payment_account_id,
        reference_no, note, shift_id, device_id, user_id, created_at, updated_at)
       VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`,
      [id, ctx.storeId, input.expenseDate, category.id, category.name, input.amount, account.id, input.referenceNo, input.note, shiftId, deviceId, actor.id, now, now],
    ),
    auditStep(ctx, {
      userId: actor.id,
      action: 'expenses.recorded',
      entity: 'expenses',
      entityId: id,
      details: { amount: input.amount, categoryName: category.name, accountId: account.id, shiftId },
    }),
  ]);
  const saved = await loadExpense(ctx, id);
  if (saved === null) throw new DomainError(DomainErrorCode.NOT_FOUND, NOT_FOUND);
  return saved;
}

export async function cancelExpense(ctx: DomainContext, actor: Actor, expenseId: string, raw: CancelExpenseInput): Promise<ExpenseRow> {
  assertPermission(actor, 'manage_expenses');
  const { reason } = validateInput(cancelExpenseInput, raw);
  const current = await loadExpense(ctx, expenseId);
  if (current === null) throw new DomainError(DomainErrorCode.NOT_FOUND, NOT_FOUND);
  if (current.cancelledAt !== null) throw new DomainError(DomainErrorCode.CONFLICT, ALREADY_CANCELLED);
  const now = ctx.clock.now();
  try {
    await runPlan(ctx.driver, [
      sqlStep(
        `UPDATE expenses SET cancelled_at = ?, cancelled_by = ?, cancel_reason = ?, updated_at = ?
         WHERE id = ? AND store_id = ? AND cancelled_at IS NULL`,
        [now, actor.id, reason, now, expenseId, ctx.storeId],
        1,
      ),
      auditStep(ctx, { userId: actor.id, action: 'expenses.cancelled', entity: 'expenses', entityId: expenseId, details: { reason, amount: current.amount } }),
    ]);
  } catch (failure) {
    if (!(failure instanceof GuardFailedError)) throw failure;
    // Another PC got there first: tell which way.
    const again = await loadExpense(ctx, expenseId);
    throw again === null
      ? new DomainError(DomainErrorCode.NOT_FOUND, NOT_FOUND)
      : new DomainError(DomainErrorCode.CONFLICT, ALREADY_CANCELLED);
  }
  const saved = await loadExpense(ctx, expenseId);
  if (saved === null) throw new DomainError(DomainErrorCode.NOT_FOUND, NOT_FOUND);
  return saved;
}
