// Bringing a shop's existing stock in: each good row becomes a batch with its opening movement,
// creating the product, its manufacturer and its units when the store lacks them, all in one
// plan with one audit row. A bad row is reported with its reason and leaves nothing behind, so
// the shop fixes it and uploads the same file again; rows already imported then come back as
// existing batches and are never added twice. Used by the wizard's stock step and the inventory.
import { and, asc, eq, isNotNull, isNull } from 'drizzle-orm';

import { assertPermission, auditStep, queryStep, runPlan, type DomainContext, type PlanStep } from '../../data';
import { batches, manufacturers, products, productUnits } from '../../data/schema';
import { readDefaultTaxBps } from '../../kit/store/store_settings';
import type { SessionUser } from '../../kit/store/session_user';
import { movementStep } from '../movement_step';
import { unitCostBase } from '../unit_cost';
import { checkOpeningStockRow, hasBox, isSingleStrip, stripSizeOf, type OpeningStockRow, type OpeningStockRowInput } from './opening_stock_row';

export interface OpeningStockResult {
  /** 1-based position in the rows given. */
  row: number;
  status: 'ok' | 'error';
  message?: string;
}

const NO_TRADE_PRICE = 'No trade price, so this stock is costed at Rs 0 and its profit will read too high';

interface UnitState {
  id: string;
  name: string;
  factor: number;
  isBase: boolean;
}

interface ProductState {
  id: string;
  manufacturerId: string | null;
  dosageForm: string;
  /** Live units by trimmed lower-cased name. */
  units: Map<string, UnitState>;
  /** Live batch numbers, trimmed and lower-cased. */
  batchNos: Set<string>;
}

interface MakerState {
  id: string;
  deleted: boolean;
}

const keyOf = (text: string) => text.trim().toLowerCase();

/** What the import knows: the store as read, and what its good rows added. Bad rows change none of it. */
interface ImportMemory {
  taxBps: number;
  live: { id: string; name: string; strength: string; manufacturerId: string | null; dosageForm: string }[];
  /** Products resolved by good rows, by product key. */
  products: Map<string, ProductState>;
  makers: Map<string, MakerState>;
}

/** A row's plan, and what the memory takes in once the row is known to be good. */
interface RowOutcome {
  steps: PlanStep[];
  commit: () => void;
  message?: string;
}

class RowError extends Error {}

async function readMemory(ctx: DomainContext): Promise<ImportMemory> {
  const taxBps = await readDefaultTaxBps(ctx);
  const live = await ctx.db
    .select({ id: products.id, name: products.name, strength: products.strength, manufacturerId: products.manufacturerId, dosageForm: products.dosageForm })
    .from(products)
    .where(and(eq(products.storeId, ctx.storeId), isNull(products.deletedAt)))
    .orderBy(asc(products.createdAt), asc(products.id))
    .all();
  const makerRows = await ctx.db
    .select({ id: manufacturers.id, name: manufacturers.name, deletedAt: manufacturers.deletedAt })
    .from(manufacturers)
    .where(eq(manufacturers.storeId, ctx.storeId))
    .all();
  const makers = new Map<string, MakerState>();
  for (const maker of makerRows) {
    const known = makers.get(keyOf(maker.name));
    // Two spellings of one name: the live one is the manufacturer.
    if (known === undefined || (known.deleted && maker.deletedAt === null)) {
      makers.set(keyOf(maker.name), { id: maker.id, deleted: maker.deletedAt !== null });
    }
  }
  return { taxBps, live, products: new Map(), makers };
}

/** A live product's units and batch numbers, as the store has them now. */
async function readProductState(ctx: DomainContext, product: ImportMemory['live'][number]): Promise<ProductState> {
  const units = await ctx.db
    .select({ id: productUnits.id, name: productUnits.name, factor: productUnits.factor, isBase: productUnits.isBase })
    .from(productUnits)
    .where(and(eq(productUnits.storeId, ctx.storeId), eq(productUnits.productId, product.id), isNull(productUnits.deletedAt)))
    .all();
  const batchNos = await ctx.db
    .select({ batchNo: batches.batchNo })
    .from(batches)
    .where(and(eq(batches.storeId, ctx.storeId), eq(batches.productId, product.id), isNull(batches.deletedAt)))
    .all();
  return {
    id: product.id,
    manufacturerId: product.manufacturerId,
    dosageForm: product.dosageForm,
    units: new Map(units.map((unit) => [keyOf(unit.name), unit])),
    batchNos: new Set(batchNos.map((batch) => keyOf(batch.batchNo))),
  };
}

function findLive(memory: ImportMemory, key: string) {
  return (
    memory.live.find((product) => keyOf(product.name) === key) ??
    memory.live.find((product) => keyOf(`${product.name.trim()} ${product.strength.trim()}`) === key)
  );
}

/** The manufacturer named by a row: its id, the step the plan needs first, and how the memory changes. */
function resolveMaker(ctx: DomainContext, memory: ImportMemory, name: string, now: number) {
  if (name === '') return { id: null, steps: [], commit: () => {} };
  const key = keyOf(name);
  const known = memory.makers.get(key);
  if (known !== undefined && !known.deleted) return { id: known.id, steps: [], commit: () => {} };
  const id = known?.id ?? ctx.ids.newId();
  const step =
    known === undefined
      ? queryStep(ctx.db.insert(manufacturers).values({ id, storeId: ctx.storeId, name, createdAt: now, updatedAt: now }))
      : queryStep(
          ctx.db
            .update(manufacturers)
            .set({ name, deletedAt: null, updatedAt: now })
            .where(and(eq(manufacturers.id, id), eq(manufacturers.storeId, ctx.storeId), isNotNull(manufacturers.deletedAt))),
          1,
        );
  return { id, steps: [step], commit: () => memory.makers.set(key, { id, deleted: false }) };
}

/** The units a row needs, created where missing, and the unit its quantity counts; throws RowError. */
function resolveUnits(ctx: DomainContext, row: OpeningStockRow, units: ReadonlyMap<string, UnitState>) {
  const product = row.productName;
  const single = isSingleStrip(row);
  const stripSize = stripSizeOf(row);
  const box = hasBox(row);
  const created: UnitState[] = [];
  const make = (name: string, factor: number, isBase: boolean): UnitState => {
    const unit = { id: ctx.ids.newId(), name, factor, isBase };
    created.push(unit);
    return unit;
  };

  if (box && single) throw new RowError(`Enter the strip and how many it holds before the box for ${product}`);
  if (box && (keyOf(row.boxUnitName) === keyOf(row.baseUnitName) || keyOf(row.boxUnitName) === keyOf(row.packUnitName))) {
    throw new RowError(`The box for ${product} needs a different name from the base unit and the strip`);
  }

  let base = units.get(keyOf(row.baseUnitName));
  if (base !== undefined && !base.isBase) throw new RowError(`"${row.baseUnitName}" is already the strip or box of ${product}, not its base unit`);
  if (base === undefined) {
    const other = [...units.values()].find((unit) => unit.isBase);
    if (other !== undefined) throw new RowError(`${product} already has a base unit "${other.name}" in Inventory, not "${row.baseUnitName}"`);
    base = make(row.baseUnitName, 1, true);
  }

  // A strip that is the base unit is counted as the base unit.
  let strip = base;
  if (!single) {
    const found = units.get(keyOf(row.packUnitName));
    if (found !== undefined && found.factor !== stripSize) throw new RowError(`${found.name} holds ${found.factor} in Inventory but the file says ${stripSize}`);
    strip = found ?? make(row.packUnitName, stripSize, false);
  }

  let boxUnit: UnitState | null = null;
  if (box) {
    const factor = stripSize * row.boxSize;
    const found = units.get(keyOf(row.boxUnitName));
    if (found !== undefined && found.factor !== factor) throw new RowError(`${found.name} is ${found.factor} per box in Inventory but the file says ${factor}`);
    boxUnit = found ?? make(row.boxUnitName, factor, false);
  }

  const countedName = row.unitName === '' ? row.packUnitName : row.unitName;
  const countedKey = keyOf(countedName);
  const counted =
    countedKey === keyOf(row.baseUnitName)
      ? base
      : countedKey === keyOf(row.packUnitName)
        ? strip
        : boxUnit !== null && countedKey === keyOf(row.boxUnitName)
          ? boxUnit
          : null;
  if (counted === null) throw new RowError(`"${countedName}" is not the base unit, strip or box of ${product}`);
  return { created, counted };
}

async function importRow(ctx: DomainContext, actor: SessionUser, memory: ImportMemory, row: OpeningStockRow, now: number): Promise<RowOutcome> {
  const key = keyOf(row.productName);
  let state = memory.products.get(key);
  let isNew = false;
  if (state === undefined) {
    const live = findLive(memory, key);
    isNew = live === undefined;
    state =
      live !== undefined
        ? await readProductState(ctx, live)
        : { id: ctx.ids.newId(), manufacturerId: null, dosageForm: row.dosageForm, units: new Map(), batchNos: new Set() };
  }
  const maker = resolveMaker(ctx, memory, row.manufacturerName, now);
  const steps: PlanStep[] = [];
  let update: { manufacturerId: string | null; dosageForm: string } | null = null;

  if (isNew) {
    steps.push(
      queryStep(
        ctx.db.insert(products).values({
          id: state.id,
          storeId: ctx.storeId,
          name: row.productName,
          strength: '',
          dosageForm: row.dosageForm,
          manufacturerId: maker.id,
          categoryId: null,
          taxBps: memory.taxBps,
          rxRequired: false,
          controlled: false,
          reorderLevel: 0,
          rackLocation: '',
          source: 'custom',
          isActive: true,
          createdAt: now,
          updatedAt: now,
        }),
      ),
    );
  } else {
    const manufacturerId = maker.id ?? state.manufacturerId;
    const dosageForm = row.dosageForm === '' ? state.dosageForm : row.dosageForm;
    if (manufacturerId !== state.manufacturerId || dosageForm !== state.dosageForm) {
      update = { manufacturerId, dosageForm };
      steps.push(
        queryStep(
          ctx.db
            .update(products)
            .set({ manufacturerId, dosageForm, updatedAt: now })
            .where(and(eq(products.id, state.id), eq(products.storeId, ctx.storeId), isNull(products.deletedAt))),
          1,
        ),
      );
    }
  }
  steps.push(...maker.steps);

  const { created, counted } = resolveUnits(ctx, row, state.units);
  if (state.batchNos.has(keyOf(row.batchNo))) throw new RowError(`Batch "${row.batchNo}" already exists for ${row.productName}`);

  for (const unit of created) {
    steps.push(
      queryStep(
        ctx.db.insert(productUnits).values({
          id: unit.id,
          storeId: ctx.storeId,
          productId: state.id,
          name: unit.name,
          factor: unit.factor,
          isBase: unit.isBase,
          canSell: true,
          canBuy: true,
          createdAt: now,
          updatedAt: now,
        }),
      ),
    );
  }

  const batchId = ctx.ids.newId();
  const tradePrice = row.tradePricePerPack;
  steps.push(
    queryStep(
      ctx.db.insert(batches).values({
        id: batchId,
        storeId: ctx.storeId,
        productId: state.id,
        batchNo: row.batchNo,
        expiry: row.expiry,
        packUnitId: counted.id,
        mrpPerPack: row.mrpPerPack,
        tradePricePerPack: tradePrice ?? 0,
        unitCostBase:
          tradePrice === null ? 0 : unitCostBase({ qty: 1, bonusQty: 0, packFactor: counted.factor, tradePrice, discountBps: 0, tax: 0 }),
        status: 'active',
        createdAt: now,
        updatedAt: now,
      }),
    ),
    movementStep(ctx, { id: ctx.ids.newId(), batchId, productId: state.id, qtyBase: row.qty * counted.factor, type: 'opening', userId: actor.id }),
  );

  return {
    steps,
    message: tradePrice === null ? NO_TRADE_PRICE : undefined,
    commit: () => {
      maker.commit();
      if (isNew) state.manufacturerId = maker.id;
      if (update !== null) Object.assign(state, update);
      for (const unit of created) state.units.set(keyOf(unit.name), unit);
      state.batchNos.add(keyOf(row.batchNo));
      memory.products.set(key, state);
    },
  };
}

/** Imports the rows: one result per row, in order. Writes one plan when any row is good, else nothing. */
export async function importOpeningStock(
  ctx: DomainContext,
  actor: SessionUser,
  rows: readonly OpeningStockRowInput[],
): Promise<OpeningStockResult[]> {
  assertPermission(actor, 'manage_products');
  const now = ctx.clock.now();
  const memory = await readMemory(ctx);
  const results: OpeningStockResult[] = [];
  const steps: PlanStep[] = [];

  for (const [i, raw] of rows.entries()) {
    const position = i + 1;
    const checked = checkOpeningStockRow(raw);
    if (!checked.ok) {
      results.push({ row: position, status: 'error', message: checked.message });
      continue;
    }
    try {
      const outcome = await importRow(ctx, actor, memory, checked.row, now);
      outcome.commit();
      steps.push(...outcome.steps);
      results.push(outcome.message === undefined ? { row: position, status: 'ok' } : { row: position, status: 'ok', message: outcome.message });
    } catch (error) {
      if (!(error instanceof RowError)) throw error;
      results.push({ row: position, status: 'error', message: error.message });
    }
  }

  const good = results.filter((result) => result.status === 'ok').length;
  if (good > 0) {
    steps.push(auditStep(ctx, { userId: actor.id, action: 'inventory.opening_stock_imported', entity: 'batches', details: { rowCount: good } }));
    await runPlan(ctx.driver, steps);
  }
  return results;
}
