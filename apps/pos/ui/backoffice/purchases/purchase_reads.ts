// Reads of the store's purchase bills: one bill, one bill with its supplier and lines for the
// editor, the list and its count (one filter, so a pager's total matches its pages), the
// export, and the bills of a supplier that carry the same invoice number. Discarded drafts are
// gone from all of them.
import { and, asc, desc, eq, isNull, sql, type SQL } from 'drizzle-orm';

import { DomainError, DomainErrorCode, type DomainContext } from '../../data';
import { products, productUnits, purchaseLines, purchases, suppliers } from '../../data/schema';
import { readForExport } from '../export/read_for_export';

export type Purchase = typeof purchases.$inferSelect;
export type PurchaseLine = typeof purchaseLines.$inferSelect;
export type PurchaseSupplier = typeof suppliers.$inferSelect;
export type PurchaseStatus = Purchase['status'];

/** A line as the bill editor shows it. */
export interface PurchaseLineView extends PurchaseLine {
  productName: string;
  productStrength: string;
  unitName: string;
  unitFactor: number;
}

export interface PurchaseForEdit {
  purchase: Purchase;
  supplier: PurchaseSupplier;
  lines: PurchaseLineView[];
}

export interface PurchaseFilter {
  status?: PurchaseStatus;
  supplierId?: string;
}

export interface PurchasePage extends PurchaseFilter {
  limit?: number;
  offset?: number;
}

export interface InvoiceDuplicate {
  id: string;
  invoiceDate: number;
  status: PurchaseStatus;
}

export const PURCHASE_NOT_FOUND = 'Purchase not found';

function liveOfStore(ctx: DomainContext): SQL | undefined {
  return and(eq(purchases.storeId, ctx.storeId), isNull(purchases.deletedAt));
}

/** The live bill of this store, else NOT_FOUND "Purchase not found". */
export async function loadPurchase(ctx: DomainContext, purchaseId: string): Promise<Purchase> {
  const row = await ctx.db
    .select()
    .from(purchases)
    .where(and(eq(purchases.id, purchaseId), liveOfStore(ctx)))
    .get();
  if (row === undefined) throw new DomainError(DomainErrorCode.NOT_FOUND, PURCHASE_NOT_FOUND);
  return row;
}

/** The live lines of a bill in the order they were entered, with their product's and unit's names. */
export async function purchaseLineViews(ctx: DomainContext, purchaseId: string): Promise<PurchaseLineView[]> {
  // Left joins: a line stays on its bill even if its product or unit is missing.
  const rows = await ctx.db
    .select({
      line: purchaseLines,
      productName: sql<string>`coalesce(${products.name}, '')`,
      productStrength: sql<string>`coalesce(${products.strength}, '')`,
      unitName: sql<string>`coalesce(${productUnits.name}, '')`,
      unitFactor: sql<number>`coalesce(${productUnits.factor}, 1)`,
    })
    .from(purchaseLines)
    .leftJoin(products, eq(products.id, purchaseLines.productId))
    .leftJoin(productUnits, eq(productUnits.id, purchaseLines.unitId))
    .where(
      and(eq(purchaseLines.purchaseId, purchaseId), eq(purchaseLines.storeId, ctx.storeId), isNull(purchaseLines.deletedAt)),
    )
    .orderBy(asc(purchaseLines.createdAt), asc(purchaseLines.id))
    .all();
  return rows.map(({ line, ...names }) => ({ ...line, ...names }));
}

/** The bill, its supplier (a retired one too) and its live lines; NOT_FOUND when either row is gone. */
export async function loadPurchaseForEdit(ctx: DomainContext, purchaseId: string): Promise<PurchaseForEdit> {
  const purchase = await loadPurchase(ctx, purchaseId);
  const [supplier, lines] = await Promise.all([
    ctx.db
      .select()
      .from(suppliers)
      .where(and(eq(suppliers.id, purchase.supplierId), eq(suppliers.storeId, ctx.storeId)))
      .get(),
    purchaseLineViews(ctx, purchaseId),
  ]);
  if (supplier === undefined) throw new DomainError(DomainErrorCode.NOT_FOUND, 'Supplier not found');
  return { purchase, supplier, lines };
}

function matching(ctx: DomainContext, filter: PurchaseFilter): SQL | undefined {
  return and(
    liveOfStore(ctx),
    filter.status === undefined ? undefined : eq(purchases.status, filter.status),
    filter.supplierId === undefined ? undefined : eq(purchases.supplierId, filter.supplierId),
  );
}

/** Live bills, newest first. */
export async function listPurchases(ctx: DomainContext, page: PurchasePage = {}): Promise<Purchase[]> {
  return ctx.db
    .select()
    .from(purchases)
    .where(matching(ctx, page))
    .orderBy(desc(purchases.createdAt), desc(purchases.id))
    .limit(page.limit ?? 100)
    .offset(page.offset ?? 0)
    .all();
}

export async function countPurchases(ctx: DomainContext, filter: PurchaseFilter = {}): Promise<number> {
  const row = await ctx.db.select({ count: sql<number>`count(*)` }).from(purchases).where(matching(ctx, filter)).get();
  return row?.count ?? 0;
}

/** Every matching bill, refused with the count when there are too many to export. */
export function exportPurchases(ctx: DomainContext, filter: PurchaseFilter = {}): Promise<Purchase[]> {
  const { status, supplierId } = filter;
  return readForExport({
    count: () => countPurchases(ctx, { status, supplierId }),
    read: (limit, offset) => listPurchases(ctx, { status, supplierId, limit, offset }),
  });
}

/**
 * Live bills (drafts too) of the supplier whose invoice number matches, case and outer spaces
 * aside; newest invoice first. [] without a supplier or a number.
 */
export async function findInvoiceDuplicates(
  ctx: DomainContext,
  supplierId: string,
  invoiceNo: string,
): Promise<InvoiceDuplicate[]> {
  const number = invoiceNo.trim();
  if (supplierId === '' || number === '') return [];
  // lower() on both sides, so the two numbers fold the same way whatever the PC's language.
  return ctx.db
    .select({ id: purchases.id, invoiceDate: purchases.invoiceDate, status: purchases.status })
    .from(purchases)
    .where(
      and(
        liveOfStore(ctx),
        eq(purchases.supplierId, supplierId),
        sql`lower(trim(${purchases.supplierInvoiceNo})) = lower(${number})`,
      ),
    )
    .orderBy(desc(purchases.invoiceDate), desc(purchases.createdAt), desc(purchases.id))
    .all();
}
