// A customer's balance: nothing is stored, it is the sum of the customer's ledger entries, so
// it can never disagree with them. Above 0 the customer owes the shop.
import { and, eq, sql } from 'drizzle-orm';

import type { DomainContext } from '../data';
import { customerLedger } from '../data/schema';

/** Paisa; 0 for a customer without entries. */
export async function customerBalance(ctx: DomainContext, customerId: string): Promise<number> {
  const row = await ctx.db
    .select({ balance: sql<number>`coalesce(sum(${customerLedger.amount}), 0)` })
    .from(customerLedger)
    .where(and(eq(customerLedger.storeId, ctx.storeId), eq(customerLedger.customerId, customerId)))
    .get();
  return row?.balance ?? 0;
}
