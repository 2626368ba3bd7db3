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
  isSystem: boolean;
  isActive: boolean;
  accountTitle: string;
  accountNo: string;
  requireReference: boolean;
  showOnReceipt: boolean;
}

type PaymentAccountRow = typeof paymentAccounts.$inferSelect;

export function toPaymentAccount(row: PaymentAccountRow): PaymentAccount {
  return {
    id: row.id,
    name: row.name,
    type: row.type,
    isSystem: row.isSystem,
    isActive: row.isActive,
    accountTitle: row.accountTitle,
    accountNo: row.accountNo,
    requireReference: row.requireReference,
    showOnReceipt: row.showOnReceipt,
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
 * accounts are listed unless `includeInactive` is false (settings and the wizard show them all;
 * payment screens offer only active ones).
 */
export async function listPaymentAccounts(
  ctx: DomainContext,
  options: { includeInactive?: boolean } = {},
): Promise<PaymentAccount[]> {
  const rows = await readLiveAccountRows(ctx);
  const includeInactive = options.includeInactive ?? true;
  return rows.filter((row) => includeInactive || row.isActive).map(toPaymentAccount);
}
