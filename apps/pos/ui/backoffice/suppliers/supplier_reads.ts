// Reads of the store's suppliers: the lists (by name, with or without balances, and their count
// under the same filter so a pager's total always matches its pages), one supplier, its
// balance and opening balance, what the store owes all suppliers together, and the ledger page
// by page. A balance is the sum of the supplier's ledger entries: above 0 the store owes the
// supplier, below 0 the supplier owes the store.
import { and, asc, desc, eq, isNull, sql, type SQL } from 'drizzle-orm';

import { DomainError, DomainErrorCode, type DomainContext } from '../../data';
import { supplierLedger, suppliers } from '../../data/schema';
import { ledgerBalanceSql, ledgerSum, positiveBalancesTotal, type LedgerColumns } from '../../kit/ledger/ledger_balance';
import { LEDGER_PAGE_SIZE, olderThan, type LedgerCursor } from '../../kit/ledger/ledger_page';

export type Supplier = typeof suppliers.$inferSelect;
export type SupplierLedgerEntry = typeof supplierLedger.$inferSelect;

/** A supplier as the suppliers tab lists it, with what the store owes it now (paisa). */
export interface SupplierWithBalance extends Supplier {
  balance: number;
}

export interface SupplierFilter {
  /** Text the name must contain, case aside; "%" and "_" are plain characters. */
  search?: string;
}

const LEDGER: LedgerColumns = {
  table: supplierLedger,
  store: supplierLedger.storeId,
  owner: supplierLedger.supplierId,
  amount: supplierLedger.amount,
  refType: supplierLedger.refType,
};

const NOT_FOUND = 'Supplier not found';

function liveOfStore(ctx: DomainContext): SQL | undefined {
  return and(eq(suppliers.storeId, ctx.storeId), isNull(suppliers.deletedAt));
}

function matching(ctx: DomainContext, filter: SupplierFilter): SQL | undefined {
  const search = (filter.search ?? '').trim().toLowerCase();
  // instr() rather than LIKE: the typed text is bound as it is, so no character is a wildcard.
  return and(liveOfStore(ctx), search === '' ? undefined : sql`instr(lower(${suppliers.name}), ${search}) > 0`);
}

/** Every live supplier of the store, by name. */
export function listSuppliers(ctx: DomainContext): Promise<Supplier[]> {
  return ctx.db.select().from(suppliers).where(liveOfStore(ctx)).orderBy(asc(suppliers.name), asc(suppliers.id)).all();
}

/** The live supplier of this store; NOT_FOUND otherwise. */
export async function loadSupplier(ctx: DomainContext, supplierId: string): Promise<Supplier> {
  const row = await ctx.db
    .select()
    .from(suppliers)
    .where(and(eq(suppliers.id, supplierId), liveOfStore(ctx)))
    .get();
  if (row === undefined) throw new DomainError(DomainErrorCode.NOT_FOUND, NOT_FOUND);
  return row;
}

/** The matching live suppliers by name, each with its balance. */
export async function listSuppliersWithBalance(
  ctx: DomainContext,
  options: SupplierFilter & { limit?: number; offset?: number } = {},
): Promise<SupplierWithBalance[]> {
  const rows = await ctx.db
    .select({ supplier: suppliers, balance: ledgerBalanceSql(ctx, LEDGER, suppliers.id) })
    .from(suppliers)
    .where(matching(ctx, options))
    .orderBy(asc(suppliers.name), asc(suppliers.id))
    .limit(options.limit ?? 100)
    .offset(options.offset ?? 0)
    .all();
  return rows.map(({ supplier, balance }) => ({ ...supplier, balance }));
}

export async function countSuppliers(ctx: DomainContext, filter: SupplierFilter = {}): Promise<number> {
  const row = await ctx.db.select({ count: sql<number>`count(*)` }).from(suppliers).where(matching(ctx, filter)).get();
  return row?.count ?? 0;
}

/** What the store owes its live suppliers together; a supplier that owes the store counts 0, not less. */
export function totalPayable(ctx: DomainContext): Promise<number> {
  return positiveBalancesTotal(ctx, LEDGER, { table: suppliers, id: suppliers.id, where: liveOfStore(ctx) });
}

/** Σ of the supplier's ledger entries in this store (paisa; 0 without any). */
export function supplierBalance(ctx: DomainContext, supplierId: string): Promise<number> {
  return ledgerSum(ctx, LEDGER, supplierId);
}

/** What the store owed the supplier before it used this app: the sum of its opening-balance entries. */
export function openingBalanceOf(ctx: DomainContext, supplierId: string): Promise<number> {
  return ledgerSum(ctx, LEDGER, supplierId, 'opening_balance');
}

/** The supplier's entries newest first, only those strictly older than `before` when given. */
export function supplierLedgerPage(
  ctx: DomainContext,
  supplierId: string,
  options: { before?: LedgerCursor | null; limit?: number } = {},
): Promise<SupplierLedgerEntry[]> {
  return ctx.db
    .select()
    .from(supplierLedger)
    .where(
      and(
        eq(supplierLedger.storeId, ctx.storeId),
        eq(supplierLedger.supplierId, supplierId),
        olderThan(supplierLedger.createdAt, supplierLedger.id, options.before),
      ),
    )
    .orderBy(desc(supplierLedger.createdAt), desc(supplierLedger.id))
    .limit(options.limit ?? LEDGER_PAGE_SIZE)
    .all();
}
