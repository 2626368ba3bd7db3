// Adding, changing and removing a product's units. A product has one base unit, of factor 1;
// names are unique per product whatever their letter case. A unit that bills, batches or sales
// count in keeps its factor and stays: the owner switches it off and adds a new one instead.
import { and, eq, isNull } from 'drizzle-orm';

import {
  assertPermission,
  auditStep,
  DomainError,
  DomainErrorCode,
  queryStep,
  runPlan,
  validateInput,
  type DomainContext,
} from '../../data';
import { productBarcodes, productUnits } from '../../data/schema';
import type { SessionUser } from '../../kit/store/session_user';
import { unitAddInput, unitUpdateInput, type UnitAddInput, type UnitUpdateInput } from './product_inputs';
import { getProduct } from './product_reads';
import { unitsInUse } from './product_use';
import { getUnit, liveUnits, type ProductUnit } from './unit_reads';

export const UNIT_IN_USE =
  "This unit is already on bills or batches, so it can't be changed or removed. Untick Can buy and Can sell, then add a new unit with the right count.";

function baseFactorProblem(): DomainError {
  return new DomainError(DomainErrorCode.VALIDATION, 'The base unit is the smallest unit, so its factor is 1', {
    fieldErrors: { factor: ['The base unit has factor 1'] },
  });
}

/** CONFLICT when another live unit of the product has the name, whatever its case. */
function assertNameFree(units: readonly ProductUnit[], name: string, exceptId: string | null): void {
  const wanted = name.toLowerCase();
  if (units.some((unit) => unit.id !== exceptId && unit.name.toLowerCase() === wanted)) {
    throw new DomainError(DomainErrorCode.CONFLICT, `This product already has a unit called ${name}`, {
      fieldErrors: { name: ['A unit with this name already exists'] },
    });
  }
}

const liveUnit = (ctx: DomainContext, unitId: string) =>
  and(eq(productUnits.id, unitId), eq(productUnits.storeId, ctx.storeId), isNull(productUnits.deletedAt));

export async function addUnit(ctx: DomainContext, actor: SessionUser, productId: string, raw: UnitAddInput): Promise<ProductUnit> {
  assertPermission(actor, 'manage_products');
  const input = validateInput(unitAddInput, raw);
  const product = await getProduct(ctx, productId);
  const units = await liveUnits(ctx, product.id);
  if (input.isBase && units.some((unit) => unit.isBase)) {
    throw new DomainError(DomainErrorCode.VALIDATION, 'This product already has a base unit');
  }
  if (input.isBase && input.factor !== 1) throw baseFactorProblem();
  assertNameFree(units, input.name, null);
  const now = ctx.clock.now();
  const id = ctx.ids.newId();
  await runPlan(ctx.driver, [
    queryStep(
      ctx.db.insert(productUnits).values({ id, storeId: ctx.storeId, productId: product.id, ...input, createdAt: now, updatedAt: now }),
    ),
    auditStep(ctx, {
      userId: actor.id,
      action: 'catalog.unit_added',
      entity: 'product_units',
      entityId: id,
      details: { productId: product.id, name: input.name, factor: input.factor },
    }),
  ]);
  return getUnit(ctx, id);
}

/** Renames a unit, sets what it may be used for, and changes its factor while nothing counts in it. */
export async function updateUnit(ctx: DomainContext, actor: SessionUser, unitId: string, raw: UnitUpdateInput): Promise<ProductUnit> {
  assertPermission(actor, 'manage_products');
  const input = validateInput(unitUpdateInput, raw);
  const unit = await getUnit(ctx, unitId);
  assertNameFree(await liveUnits(ctx, unit.productId), input.name, unit.id);
  if (input.factor !== undefined && input.factor !== unit.factor) {
    if (unit.isBase) throw baseFactorProblem();
    if (input.factor < 2) {
      throw new DomainError(DomainErrorCode.VALIDATION, 'A strip or box holds at least 2 pieces', {
        fieldErrors: { factor: ['Enter 2 or more'] },
      });
    }
    if ((await unitsInUse(ctx, unit.productId, [unit.id])).has(unit.id)) {
      throw new DomainError(DomainErrorCode.CONFLICT, UNIT_IN_USE, { fieldErrors: { factor: [UNIT_IN_USE] } });
    }
  }
  await runPlan(ctx.driver, [
    queryStep(ctx.db.update(productUnits).set({ ...input, updatedAt: ctx.clock.now() }).where(liveUnit(ctx, unit.id)), 1),
    auditStep(ctx, {
      userId: actor.id,
      action: 'catalog.unit_updated',
      entity: 'product_units',
      entityId: unit.id,
      details: { ...input, previousFactor: unit.factor },
    }),
  ]);
  return getUnit(ctx, unit.id);
}

/** Retires a unit nothing counts in, with its barcodes; never the base unit. */
export async function removeUnit(ctx: DomainContext, actor: SessionUser, unitId: string): Promise<void> {
  assertPermission(actor, 'manage_products');
  const unit = await getUnit(ctx, unitId);
  if (unit.isBase) throw new DomainError(DomainErrorCode.VALIDATION, "The base unit can't be removed");
  if ((await unitsInUse(ctx, unit.productId, [unit.id])).has(unit.id)) throw new DomainError(DomainErrorCode.CONFLICT, UNIT_IN_USE);
  const now = ctx.clock.now();
  await runPlan(ctx.driver, [
    queryStep(
      ctx.db
        .update(productBarcodes)
        .set({ deletedAt: now, updatedAt: now })
        .where(and(eq(productBarcodes.unitId, unit.id), eq(productBarcodes.storeId, ctx.storeId), isNull(productBarcodes.deletedAt))),
    ),
    queryStep(ctx.db.update(productUnits).set({ deletedAt: now, updatedAt: now }).where(liveUnit(ctx, unit.id)), 1),
    auditStep(ctx, {
      userId: actor.id,
      action: 'catalog.unit_removed',
      entity: 'product_units',
      entityId: unit.id,
      details: { productId: unit.productId, name: unit.name, factor: unit.factor },
    }),
  ]);
}
