// A saved return by its id. The lookup sees deleted rows too: it answers whether an id is
// taken, which is how a retried return learns that it was already saved.
import { and, eq } from 'drizzle-orm';

import { DomainError, DomainErrorCode, type DomainContext } from '../../data';
import { saleReturns } from '../../data/schema';

export type SaleReturn = typeof saleReturns.$inferSelect;

/** This store's return with that id, or null. */
export async function findReturnById(ctx: DomainContext, id: string): Promise<SaleReturn | null> {
  const row = await ctx.db
    .select()
    .from(saleReturns)
    .where(and(eq(saleReturns.id, id), eq(saleReturns.storeId, ctx.storeId)))
    .get();
  return row ?? null;
}

/** RETURN_ALREADY_SAVED with the saved number when a return with this id exists. */
export async function assertReturnNotSaved(ctx: DomainContext, id: string): Promise<void> {
  const saved = await findReturnById(ctx, id);
  if (saved !== null) {
    throw new DomainError(DomainErrorCode.RETURN_ALREADY_SAVED, `This return was already saved as ${saved.returnNo}`, {
      returnId: id,
      returnNo: saved.returnNo,
    });
  }
}
