// Adding, changing and switching off and on the shop's own payment accounts. Names are unique
// among the store's live accounts whatever their letter case, the built-in "Cash" included, so a
// cashier never has to choose between two accounts that read alike. The built-in account itself
// never changes. An account in use may be switched off: past payments keep pointing at it.
import { and, eq, isNull } from 'drizzle-orm';

import {
  assertPermission,
  auditStep,
  DomainError,
  DomainErrorCode,
  queryStep,
  runPlan,
  validateInput,
  type DomainContext,
} from '../../data';
import { paymentAccounts } from '../../data/schema';
import type { SessionUser } from '../../kit/store/session_user';
import { paymentAccountInput, type PaymentAccountInput } from './payment_account_input';
import { readLiveAccountRows, toPaymentAccount, type PaymentAccount } from './payment_accounts';

export const ACCOUNT_NAME_TAKEN = 'An account with this name already exists';

type LiveRows = Awaited<ReturnType<typeof readLiveAccountRows>>;

function assertNameFree(rows: LiveRows, name: string, exceptId: string | null): void {
  // toLowerCase, not toLocaleLowerCase: the same two names must clash on every PC, whatever
  // language its system runs in.
  const wanted = name.toLowerCase();
  if (rows.some((row) => row.id !== exceptId && row.name.toLowerCase() === wanted)) {
    throw new DomainError(DomainErrorCode.CONFLICT, ACCOUNT_NAME_TAKEN, { fieldErrors: { name: [ACCOUNT_NAME_TAKEN] } });
  }
}

/** The live account of this store that `accountId` names, refused when it is unknown or built in. */
function changeableAccount(rows: LiveRows, accountId: string): LiveRows[number] {
  const current = rows.find((row) => row.id === accountId);
  if (current === undefined) throw new DomainError(DomainErrorCode.NOT_FOUND, 'Payment account not found');
  if (current.isSystem) {
    throw new DomainError(DomainErrorCode.VALIDATION, 'The Cash account is built in and cannot be changed');
  }
  return current;
}

/** The row a change may touch: this store's live account, never the built-in one. */
function changeableRow(ctx: DomainContext, accountId: string) {
  return and(
    eq(paymentAccounts.id, accountId),
    eq(paymentAccounts.storeId, ctx.storeId),
    eq(paymentAccounts.isSystem, false),
    isNull(paymentAccounts.deletedAt),
  );
}

/** One more than the largest display order, and never before the built-in account's 0. */
export function nextSortOrder(sortOrders: readonly number[]): number {
  return Math.max(0, ...sortOrders) + 1;
}

export async function createPaymentAccount(
  ctx: DomainContext,
  actor: SessionUser,
  raw: PaymentAccountInput,
): Promise<PaymentAccount> {
  assertPermission(actor, 'manage_payment_accounts');
  const input = validateInput(paymentAccountInput, raw);
  const rows = await readLiveAccountRows(ctx);
  assertNameFree(rows, input.name, null);
  const now = ctx.clock.now();
  const row = {
    id: ctx.ids.newId(),
    storeId: ctx.storeId,
    ...input,
    isActive: true,
    isSystem: false,
    sortOrder: nextSortOrder(rows.map((r) => r.sortOrder)),
    createdAt: now,
    updatedAt: now,
    deletedAt: null,
  };
  await runPlan(ctx.driver, [
    queryStep(ctx.db.insert(paymentAccounts).values(row), 1),
    auditStep(ctx, {
      userId: actor.id,
      action: 'payment_accounts.created',
      entity: 'payment_accounts',
      entityId: row.id,
      details: { name: row.name, type: row.type },
    }),
  ]);
  return toPaymentAccount(row);
}

export async function updatePaymentAccount(
  ctx: DomainContext,
  actor: SessionUser,
  accountId: string,
  raw: PaymentAccountInput,
): Promise<PaymentAccount> {
  assertPermission(actor, 'manage_payment_accounts');
  const rows = await readLiveAccountRows(ctx);
  const current = changeableAccount(rows, accountId);
  const input = validateInput(paymentAccountInput, raw);
  assertNameFree(rows, input.name, accountId);
  const updatedAt = ctx.clock.now();
  await runPlan(ctx.driver, [
    queryStep(ctx.db.update(paymentAccounts).set({ ...input, updatedAt }).where(changeableRow(ctx, accountId)), 1),
    auditStep(ctx, { userId: actor.id, action: 'payment_accounts.updated', entity: 'payment_accounts', entityId: accountId }),
  ]);
  return toPaymentAccount({ ...current, ...input, updatedAt });
}

export async function setPaymentAccountActive(
  ctx: DomainContext,
  actor: SessionUser,
  accountId: string,
  active: boolean,
): Promise<void> {
  assertPermission(actor, 'manage_payment_accounts');
  changeableAccount(await readLiveAccountRows(ctx), accountId);
  await runPlan(ctx.driver, [
    queryStep(ctx.db.update(paymentAccounts).set({ isActive: active, updatedAt: ctx.clock.now() }).where(changeableRow(ctx, accountId)), 1),
    auditStep(ctx, {
      userId: actor.id,
      action: active ? 'payment_accounts.activated' : 'payment_accounts.deactivated',
      entity: 'payment_accounts',
      entityId: accountId,
    }),
  ]);
}
