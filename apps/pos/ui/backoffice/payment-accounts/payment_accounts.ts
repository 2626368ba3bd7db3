// The store's payment accounts as every payment screen and the settings list read them: the
// built-in cash drawer and the bank accounts, mobile wallets and card machines the shop added.
import { and, asc, eq, isNull } from 'drizzle-orm';

import type { DomainContext } from '../../data';
import { paymentAccounts } from '../../data/schema';

export type PaymentAccountType = (typeof paymentAccounts.$inferSelect)['type'];

export interface PaymentAccount {
  id: string;
  name: string;
  type: PaymentAccountType;
  accountTitle: string;
  accountNo: string;
  requireReference: boolean;
  showOnReceipt: boolean;
  isActive: boolean;
  sortOrder: number;
  isSystem: boolean;
  createdAt: number;
  updatedAt: number;
}

type PaymentAccountRow = typeof paymentAccounts.$inferSelect;

export function toPaymentAccount(row: PaymentAccountRow): PaymentAccount {
  return {
    id: row.id,
    name: row.name,
    type: row.type,
    accountTitle: row.accountTitle,
    accountNo: row.accountNo,
    requireReference: row.requireReference,
    showOnReceipt: row.showOnReceipt,
    isActive: row.isActive,
    sortOrder: row.sortOrder,
    isSystem: row.isSystem,
    createdAt: row.createdAt,
    updatedAt: row.updatedAt,
  };
}

/** The live rows of the store's accounts, by display order, then by age. */
export async function readLiveAccountRows(ctx: DomainContext): Promise<PaymentAccountRow[]> {
  return ctx.db
    .select()
    .from(paymentAccounts)
    .where(and(eq(paymentAccounts.storeId, ctx.storeId), isNull(paymentAccounts.deletedAt)))
    .orderBy(asc(paymentAccounts.sortOrder), asc(paymentAccounts.createdAt))
    .all();
}

/**
 * The store's live accounts, the built-in cash account among them, by display order. Inactive
 * accounts are listed unless `includeInactive` is false (settings and the wizard show them all).
 */
export async function listPaymentAccounts(
  ctx: DomainContext,
  options: { includeInactive?: boolean } = {},
): Promise<PaymentAccount[]> {
  const rows = await readLiveAccountRows(ctx);
  const includeInactive = options.includeInactive ?? true;
  return rows.filter((row) => includeInactive || row.isActive).map(toPaymentAccount);
}

/** The choices of every payment form: the active accounts, or every live one with `includeInactive`. */
export async function activePaymentAccounts(
  ctx: DomainContext,
  options: { includeInactive?: boolean } = {},
): Promise<PaymentAccount[]> {
  return listPaymentAccounts(ctx, { includeInactive: options.includeInactive ?? false });
}
