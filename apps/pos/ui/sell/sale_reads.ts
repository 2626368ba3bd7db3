// A saved sale by its id or by its invoice number. The id lookup sees deleted rows too: it
// answers whether an id is taken, which is how a retried or forwarded sale learns that it was
// already saved.
import { and, eq, isNull } from 'drizzle-orm';

import { DomainError, DomainErrorCode, type DomainContext } from '../data';
import { sales } from '../data/schema';

export type Sale = typeof sales.$inferSelect;

/** This store's sale with that id, deleted or not, or null. */
export async function findSaleById(ctx: DomainContext, id: string): Promise<Sale | null> {
  const row = await ctx.db
    .select()
    .from(sales)
    .where(and(eq(sales.id, id), eq(sales.storeId, ctx.storeId)))
    .get();
  return row ?? null;
}

/** SALE_ALREADY_SAVED with the saved number when a sale with this id exists. */
export async function assertSaleNotSaved(ctx: DomainContext, id: string): Promise<void> {
  const saved = await findSaleById(ctx, id);
  if (saved !== null) {
    throw new DomainError(DomainErrorCode.SALE_ALREADY_SAVED, `This sale was already saved as ${saved.invoiceNo}`, {
      saleId: id,
      invoiceNo: saved.invoiceNo,
    });
  }
}

/** The live sale whose number is the text as typed or scanned (spaces and case ignored), or null. */
export async function findSaleByInvoice(ctx: DomainContext, text: string): Promise<Sale | null> {
  const invoiceNo = text.trim().toUpperCase();
  if (invoiceNo === '') return null;
  const row = await ctx.db
    .select()
    .from(sales)
    .where(and(eq(sales.storeId, ctx.storeId), eq(sales.invoiceNo, invoiceNo), isNull(sales.deletedAt)))
    .get();
  return row ?? null;
}
