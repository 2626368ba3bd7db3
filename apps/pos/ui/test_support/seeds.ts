// Seed builders for host-backed tests: the rows a test starts from, written through plans the
// way the page writes them, so every trigger runs (stock arrives as a movement, never as a
// balance). Each builder answers what later calls need of the rows it made; the step builders
// give the same rows as plan steps, for seeds that send thousands of rows in one plan.
import { queryStep, runPlan, type DomainContext, type PlanStep } from '../data';
import {
  batches,
  paymentAccounts,
  products,
  productUnits,
  purchaseLines,
  purchases,
  supplierLedger,
  suppliers,
  type PAYMENT_ACCOUNT_TYPES,
} from '../data/schema';
import { ensureStoreRows } from '../boot';
import { expiryOfMonth, movementStep } from '../stock';
import { openNewStore, testContext, type TestContext, type TestContextOptions } from './frame_host';

export { addUser as seedUser } from './frame_host';

/** Opens the host's store and makes its store row and built-in "Cash" account; answers a context on it. */
export async function seedStore(options: TestContextOptions = {}): Promise<TestContext> {
  const ctx = testContext(await openNewStore(), options);
  await ensureStoreRows(ctx);
  return ctx;
}

export interface SeededUnit {
  id: string;
  name: string;
  factor: number;
  isBase: boolean;
}

export interface SeededProduct {
  id: string;
  name: string;
  strength: string;
  units: SeededUnit[];
}

export interface ProductSeed {
  name?: string;
  strength?: string;
  manufacturerId?: string | null;
  reorderLevel?: number;
  isActive?: boolean;
  taxBps?: number;
  /** A unit of factor 1 is a base unit unless said otherwise. Default: one "Tablet". */
  units?: { name: string; factor: number; isBase?: boolean; canSell?: boolean; canBuy?: boolean; deleted?: boolean }[];
}

let seq = 0;
const next = (prefix: string) => `${prefix}-${++seq}`;

/** The plan steps that make a product and its units; seedProduct sends them, larger seeds gather many. */
export function productSeedSteps(ctx: DomainContext, seed: ProductSeed = {}): { product: SeededProduct; steps: PlanStep[] } {
  const now = ctx.clock.now();
  const id = ctx.ids.newId();
  const name = seed.name ?? next('Product');
  const strength = seed.strength ?? '';
  const units = (seed.units ?? [{ name: 'Tablet', factor: 1 }]).map((unit) => ({
    id: ctx.ids.newId(),
    name: unit.name,
    factor: unit.factor,
    isBase: unit.isBase ?? unit.factor === 1,
    canSell: unit.canSell ?? true,
    canBuy: unit.canBuy ?? true,
    deleted: unit.deleted ?? false,
  }));
  const steps = [
    queryStep(
      ctx.db.insert(products).values({
        id,
        storeId: ctx.storeId,
        name,
        strength,
        manufacturerId: seed.manufacturerId ?? null,
        reorderLevel: seed.reorderLevel ?? 0,
        isActive: seed.isActive ?? true,
        taxBps: seed.taxBps ?? 0,
        createdAt: now,
        updatedAt: now,
      }),
    ),
    ...units.map((unit) =>
      queryStep(
        ctx.db.insert(productUnits).values({
          id: unit.id,
          storeId: ctx.storeId,
          productId: id,
          name: unit.name,
          factor: unit.factor,
          isBase: unit.isBase,
          canSell: unit.canSell,
          canBuy: unit.canBuy,
          createdAt: now,
          updatedAt: now,
          deletedAt: unit.deleted ? now : null,
        }),
      ),
    ),
  ];
  return { product: { id, name, strength, units: units.map(({ deleted: _deleted, canSell: _canSell, canBuy: _canBuy, ...unit }) => unit) }, steps };
}

export async function seedProduct(ctx: DomainContext, seed: ProductSeed = {}): Promise<SeededProduct> {
  const { product, steps } = productSeedSteps(ctx, seed);
  await runPlan(ctx.driver, steps);
  return product;
}

export interface SeededBatch {
  id: string;
  productId: string;
  batchNo: string;
  expiry: number;
  packUnitId: string;
  mrpPerPack: number;
  unitCostBase: number;
}

export interface BatchSeed {
  product: Pick<SeededProduct, 'id' | 'units'>;
  /** The unit the prices are per; default: the product's first unit. */
  packUnit?: Pick<SeededUnit, 'id'>;
  /** Default: the end of the same month a year after the context's now. */
  expiry?: number;
  mrpPerPack?: number;
  tradePricePerPack?: number;
  unitCostBase?: number;
  /** Base units brought in by an "opening" movement; 0 leaves the batch without one. */
  qty?: number;
  batchNo?: string;
  status?: 'active' | 'blocked' | 'recalled';
  supplierId?: string | null;
  userId?: string | null;
}

function aYearOn(now: number): number {
  const date = new Date(now);
  return expiryOfMonth(date.getUTCMonth() + 1, date.getUTCFullYear() + 1);
}

/** The plan steps that make a batch and its opening movement; seedBatch sends them. */
export function batchSeedSteps(ctx: DomainContext, seed: BatchSeed): { batch: SeededBatch; steps: PlanStep[] } {
  const now = ctx.clock.now();
  const packUnit = seed.packUnit ?? seed.product.units[0];
  if (packUnit === undefined) throw new Error('seedBatch: the product has no unit to price the batch by');
  const batch: SeededBatch = {
    id: ctx.ids.newId(),
    productId: seed.product.id,
    batchNo: seed.batchNo ?? next('B'),
    expiry: seed.expiry ?? aYearOn(now),
    packUnitId: packUnit.id,
    mrpPerPack: seed.mrpPerPack ?? 10_000,
    unitCostBase: seed.unitCostBase ?? 700_000,
  };
  const qty = seed.qty ?? 0;
  const steps = [
    queryStep(
      ctx.db.insert(batches).values({
        ...batch,
        storeId: ctx.storeId,
        tradePricePerPack: seed.tradePricePerPack ?? Math.round(batch.mrpPerPack * 0.8),
        supplierId: seed.supplierId ?? null,
        status: seed.status ?? 'active',
        createdAt: now,
        updatedAt: now,
      }),
    ),
    ...(qty === 0
      ? []
      : [
          movementStep(ctx, {
            id: ctx.ids.newId(),
            batchId: batch.id,
            productId: batch.productId,
            qtyBase: qty,
            type: 'opening',
            userId: seed.userId ?? null,
          }),
        ]),
  ];
  return { batch, steps };
}

export async function seedBatch(ctx: DomainContext, seed: BatchSeed): Promise<SeededBatch> {
  const { batch, steps } = batchSeedSteps(ctx, seed);
  await runPlan(ctx.driver, steps);
  return batch;
}

export interface PaymentAccountSeed {
  name: string;
  type?: (typeof PAYMENT_ACCOUNT_TYPES)[number];
  accountTitle?: string;
  accountNo?: string;
  requireReference?: boolean;
  showOnReceipt?: boolean;
  isActive?: boolean;
  sortOrder?: number;
}

/** A payment account row as the account form would leave it; answers its id. */
export async function seedPaymentAccount(ctx: DomainContext, seed: PaymentAccountSeed): Promise<string> {
  const now = ctx.clock.now();
  const id = ctx.ids.newId();
  await runPlan(ctx.driver, [
    queryStep(
      ctx.db.insert(paymentAccounts).values({
        id,
        storeId: ctx.storeId,
        name: seed.name,
        type: seed.type ?? 'wallet',
        accountTitle: seed.accountTitle ?? '',
        accountNo: seed.accountNo ?? '',
        requireReference: seed.requireReference ?? false,
        showOnReceipt: seed.showOnReceipt ?? false,
        isActive: seed.isActive ?? true,
        sortOrder: seed.sortOrder ?? 1,
        createdAt: now,
        updatedAt: now,
      }),
    ),
  ]);
  return id;
}

export interface SupplierSeed {
  name?: string;
  phone?: string;
  deleted?: boolean;
}

/** A supplier row as the supplier form would leave it (no opening balance); answers its id. */
export async function seedSupplier(ctx: DomainContext, seed: SupplierSeed = {}): Promise<string> {
  const now = ctx.clock.now();
  const id = ctx.ids.newId();
  await runPlan(ctx.driver, [
    queryStep(
      ctx.db.insert(suppliers).values({
        id,
        storeId: ctx.storeId,
        name: seed.name ?? next('Supplier'),
        phone: seed.phone ?? '',
        createdAt: now,
        updatedAt: now,
        deletedAt: seed.deleted ? now : null,
      }),
    ),
  ]);
  return id;
}

export interface BillLineSeed {
  /** The batch the line received into. */
  batch: SeededBatch;
  /** Packs of the batch's pack unit. */
  qty: number;
  /** Base units in one pack. */
  factor: number;
  /** Paisa per pack; default the batch's MRP. */
  tradePrice?: number;
}

/**
 * A supplier's bill whose lines point at existing batches. Posted (the default), it is written as
 * posting leaves it: the stock arrives as purchase movements of its lines and the total goes to
 * the supplier's ledger. A draft only has its rows. Answers the bill's id.
 */
export async function seedBill(
  ctx: DomainContext,
  seed: { supplierId: string; lines: BillLineSeed[]; status?: 'draft' | 'posted'; deletedLines?: boolean },
): Promise<string> {
  const now = ctx.clock.now();
  const purchaseId = ctx.ids.newId();
  const posted = (seed.status ?? 'posted') === 'posted';
  const priced = seed.lines.map((line) => ({ ...line, id: ctx.ids.newId(), tradePrice: line.tradePrice ?? line.batch.mrpPerPack }));
  const total = priced.reduce((sum, line) => sum + line.qty * line.tradePrice, 0);
  const steps: PlanStep[] = [
    queryStep(
      ctx.db.insert(purchases).values({
        id: purchaseId,
        storeId: ctx.storeId,
        supplierId: seed.supplierId,
        invoiceDate: now,
        status: posted ? 'posted' : 'draft',
        subtotal: total,
        total,
        createdAt: now,
        updatedAt: now,
      }),
    ),
  ];
  for (const line of priced) {
    steps.push(
      queryStep(
        ctx.db.insert(purchaseLines).values({
          id: line.id,
          storeId: ctx.storeId,
          purchaseId,
          productId: line.batch.productId,
          unitId: line.batch.packUnitId,
          batchNo: line.batch.batchNo,
          expiry: line.batch.expiry,
          qty: line.qty,
          tradePrice: line.tradePrice,
          mrp: line.batch.mrpPerPack,
          lineTotal: line.qty * line.tradePrice,
          batchId: line.batch.id,
          createdAt: now,
          updatedAt: now,
          deletedAt: seed.deletedLines === true ? now : null,
        }),
      ),
    );
    if (posted) {
      steps.push(
        movementStep(ctx, {
          id: ctx.ids.newId(),
          batchId: line.batch.id,
          productId: line.batch.productId,
          qtyBase: line.qty * line.factor,
          type: 'purchase',
          refType: 'purchase_line',
          refId: line.id,
        }),
      );
    }
  }
  if (posted) {
    steps.push(
      queryStep(
        ctx.db.insert(supplierLedger).values({
          id: ctx.ids.newId(),
          storeId: ctx.storeId,
          supplierId: seed.supplierId,
          amount: total,
          type: 'purchase',
          refType: 'purchase',
          refId: purchaseId,
          createdAt: now,
        }),
      ),
    );
  }
  await runPlan(ctx.driver, steps);
  return purchaseId;
}
