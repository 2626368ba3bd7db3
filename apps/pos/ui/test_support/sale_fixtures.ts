// Fixture rows of the selling side for host-backed tests of the reads: sales with their lines
// and payments, returns, customers, ledger entries and fiscal submissions, each written by a
// plan at the context's time. A sale and a return take their number the way the page does,
// inside the plan that stores them; stock is not moved, since no read here looks at it.
import {
  queryStep,
  runPlan,
  type DomainContext,
  type PlanStep,
} from '../data';
import {
  customerLedger,
  customers,
  fiscalSubmissions,
  saleLines,
  salePayments,
  saleReturnLines,
  saleReturns,
  sales,
  type CUSTOMER_LEDGER_TYPES,
  type FISCAL_STATUSES,
} from '../data/schema';
import { allocateDocumentNumber, documentYear, invoiceSequenceName } from '../sell';

export interface SaleLineSeed {
  id?: string;
  lineGroup: number;
  productId: string;
  batchId: string;
  unitId: string;
  qty?: number;
  qtyBase: number;
  packPrice?: number;
  /** Paisa, whole rupees. */
  amount: number;
  discount?: number;
  tax?: number;
  taxBps?: number | null;
  unitCostBase?: number;
}

export interface SalePaymentSeed {
  id?: string;
  /** null: the part put on the customer's account. */
  accountId: string | null;
  amount: number;
  received?: number;
  change?: number;
  referenceNo?: string;
}

export interface SaleSeed {
  id?: string;
  cashierId: string;
  /** Default "INV". */
  prefix?: string;
  customerId?: string | null;
  shiftId?: string | null;
  deviceId?: string | null;
  /** Without lines: the sale's subtotal (default Rs 100). */
  subtotal?: number;
  lines?: SaleLineSeed[];
  payments?: SalePaymentSeed[];
  deleted?: boolean;
}

export interface SeededSale {
  id: string;
  invoiceNo: string;
  lineIds: string[];
}

/** The plan of one sale: its number, the sale row, its lines and payments. */
export function saleSteps(ctx: DomainContext, seed: SaleSeed): { id: string; lineIds: string[]; steps: PlanStep[] } {
  const now = ctx.clock.now();
  const id = seed.id ?? ctx.ids.newId();
  const prefix = seed.prefix ?? 'INV';
  const number = allocateDocumentNumber(invoiceSequenceName(prefix), documentYear(now), prefix);
  const lines = (seed.lines ?? []).map((line) => ({ ...line, id: line.id ?? ctx.ids.newId() }));
  const subtotal = lines.length > 0 ? lines.reduce((sum, line) => sum + line.amount, 0) : (seed.subtotal ?? 10_000);
  const discount = lines.reduce((sum, line) => sum + (line.discount ?? 0), 0);
  const times = { createdAt: now, updatedAt: now };
  const steps: PlanStep[] = [
    ...number.steps,
    queryStep(
      ctx.db.insert(sales).values({
        id,
        storeId: ctx.storeId,
        invoiceNo: number.numberSql,
        customerId: seed.customerId ?? null,
        cashierId: seed.cashierId,
        shiftId: seed.shiftId ?? null,
        subtotal,
        discount,
        tax: lines.reduce((sum, line) => sum + (line.tax ?? 0), 0),
        total: subtotal - discount,
        deviceId: seed.deviceId ?? null,
        ...times,
        deletedAt: seed.deleted ? now : null,
      }),
    ),
    ...lines.map((line) =>
      queryStep(
        ctx.db.insert(saleLines).values({
          id: line.id,
          storeId: ctx.storeId,
          saleId: id,
          lineGroup: line.lineGroup,
          productId: line.productId,
          batchId: line.batchId,
          unitId: line.unitId,
          qty: line.qty ?? line.qtyBase,
          qtyBase: line.qtyBase,
          packPrice: line.packPrice ?? line.amount,
          amount: line.amount,
          discount: line.discount ?? 0,
          tax: line.tax ?? 0,
          taxBps: line.taxBps ?? null,
          lineTotal: line.amount - (line.discount ?? 0),
          unitCostBase: line.unitCostBase ?? 0,
          ...times,
        }),
      ),
    ),
    ...(seed.payments ?? []).map((payment) =>
      queryStep(
        ctx.db.insert(salePayments).values({
          id: payment.id ?? ctx.ids.newId(),
          storeId: ctx.storeId,
          saleId: id,
          paymentAccountId: payment.accountId,
          amount: payment.amount,
          received: payment.received ?? (payment.accountId === null ? 0 : payment.amount),
          change: payment.change ?? 0,
          referenceNo: payment.referenceNo ?? '',
          ...times,
        }),
      ),
    ),
  ];
  return { id, lineIds: lines.map((line) => line.id), steps };
}

/** Writes one sale; answers its id, the number it took and its line ids in the order given. */
export async function seedSale(ctx: DomainContext, seed: SaleSeed): Promise<SeededSale> {
  const { id, lineIds, steps } = saleSteps(ctx, seed);
  await runPlan(ctx.driver, steps);
  const { rows } = await ctx.driver.query('SELECT invoice_no FROM sales WHERE id = ?', [id], 'get');
  return { id, invoiceNo: String((rows as unknown[])[0]), lineIds };
}

export interface SaleReturnSeed {
  saleId: string;
  userId: string;
  approvedBy: string;
  customerId?: string | null;
  refundAccountId?: string | null;
  /** Default: the sum of the lines' amounts. */
  amount?: number;
  /** Lines are restocked unless `restock` is false. */
  lines?: { saleLineId: string; batchId: string; qtyBase: number; amount: number; restock?: boolean }[];
  deleted?: boolean;
}

/** A return of a sale, numbered "RET-…", with its lines; a deleted return's lines are deleted too. */
export async function seedSaleReturn(ctx: DomainContext, seed: SaleReturnSeed): Promise<string> {
  const now = ctx.clock.now();
  const id = ctx.ids.newId();
  const number = allocateDocumentNumber('return', documentYear(now), 'RET');
  const lines = seed.lines ?? [];
  const life = { createdAt: now, updatedAt: now, deletedAt: seed.deleted ? now : null };
  await runPlan(ctx.driver, [
    ...number.steps,
    queryStep(
      ctx.db.insert(saleReturns).values({
        id,
        storeId: ctx.storeId,
        returnNo: number.numberSql,
        saleId: seed.saleId,
        customerId: seed.customerId ?? null,
        refundAccountId: seed.refundAccountId ?? null,
        amount: seed.amount ?? lines.reduce((sum, line) => sum + line.amount, 0),
        userId: seed.userId,
        approvedBy: seed.approvedBy,
        ...life,
      }),
    ),
    ...lines.map((line) =>
      queryStep(
        ctx.db.insert(saleReturnLines).values({ id: ctx.ids.newId(), storeId: ctx.storeId, saleReturnId: id, ...line, ...life }),
      ),
    ),
  ]);
  return id;
}

/** A customer row as the customer form leaves it; answers its id. */
export async function seedCustomer(
  ctx: DomainContext,
  seed: { name: string; phone?: string; isActive?: boolean; creditLimit?: number },
): Promise<string> {
  const now = ctx.clock.now();
  const id = ctx.ids.newId();
  await runPlan(ctx.driver, [
    queryStep(
      ctx.db.insert(customers).values({
        id,
        storeId: ctx.storeId,
        name: seed.name,
        phone: seed.phone ?? '',
        creditLimit: seed.creditLimit ?? 0,
        isActive: seed.isActive ?? true,
        createdAt: now,
        updatedAt: now,
      }),
    ),
  ]);
  return id;
}

export async function seedLedgerEntry(
  ctx: DomainContext,
  seed: { customerId: string; amount: number; type?: (typeof CUSTOMER_LEDGER_TYPES)[number]; refType?: string; refId?: string },
): Promise<void> {
  await runPlan(ctx.driver, [
    queryStep(
      ctx.db.insert(customerLedger).values({
        id: ctx.ids.newId(),
        storeId: ctx.storeId,
        customerId: seed.customerId,
        amount: seed.amount,
        type: seed.type ?? 'adjustment',
        refType: seed.refType ?? null,
        refId: seed.refId ?? null,
        createdAt: ctx.clock.now(),
      }),
    ),
  ]);
}

/** A sale's submission row as the fiscal worker would have left it, for stores whose triggers made none. */
export async function seedFiscalSubmission(
  ctx: DomainContext,
  seed: { saleId: string; status: (typeof FISCAL_STATUSES)[number]; testMode?: boolean; fiscalInvoiceNo?: string; qrPayload?: string },
): Promise<void> {
  const now = ctx.clock.now();
  await runPlan(ctx.driver, [
    queryStep(
      ctx.db.insert(fiscalSubmissions).values({
        id: `sale:${seed.saleId}`,
        storeId: ctx.storeId,
        authority: 'fbr',
        docType: 'sale',
        docId: seed.saleId,
        status: seed.status,
        fiscalInvoiceNo: seed.fiscalInvoiceNo ?? null,
        qrPayload: seed.qrPayload ?? null,
        testMode: seed.testMode ? 1 : 0,
        createdAt: now,
        updatedAt: now,
      }),
    ),
  ]);
}
