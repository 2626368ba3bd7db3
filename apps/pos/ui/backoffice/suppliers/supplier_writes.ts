// Adding and changing suppliers. Names are unique among the store's live suppliers, letter case
// and outer spaces aside; that is checked by reading first, so two PCs adding the same name at
// one moment can both succeed. What the store owed a supplier before it used this app is kept
// as ledger entries of each change, never a stored figure.
import { and, eq, isNull, ne, sql } from 'drizzle-orm';

import {
  assertPermission,
  auditStep,
  contextAt,
  DomainError,
  DomainErrorCode,
  queryStep,
  runPlan,
  validateInput,
  type DomainContext,
  type PlanStep,
} from '../../data';
import { supplierLedger, suppliers } from '../../data/schema';
import { openingBalanceSteps } from '../../kit/ledger/opening_balance_steps';
import type { SessionUser } from '../../kit/store/session_user';
import { SupplierInput } from './supplier_input';
import { loadSupplier, openingBalanceOf, type Supplier } from './supplier_reads';

const NAME_TAKEN = 'A supplier with this name already exists';

/** CONFLICT when another live supplier of the store has this name, case and outer spaces aside. */
async function assertNameFree(ctx: DomainContext, name: string, exceptId: string | null): Promise<void> {
  const clash = await ctx.db
    .select({ id: suppliers.id })
    .from(suppliers)
    .where(
      and(
        eq(suppliers.storeId, ctx.storeId),
        isNull(suppliers.deletedAt),
        exceptId === null ? undefined : ne(suppliers.id, exceptId),
        // lower() on both sides, so the two names fold the same way.
        sql`lower(trim(${suppliers.name})) = lower(${name})`,
      ),
    )
    .get();
  if (clash !== undefined) {
    throw new DomainError(DomainErrorCode.CONFLICT, NAME_TAKEN, { fieldErrors: { name: [NAME_TAKEN] } });
  }
}

function openingBalanceChange(at: DomainContext, user: SessionUser, supplierId: string, previous: number, wanted: number | undefined): PlanStep[] {
  return openingBalanceSteps(at, {
    previous,
    wanted,
    entry: (amount) =>
      queryStep(
        at.db.insert(supplierLedger).values({
          id: at.ids.newId(),
          storeId: at.storeId,
          supplierId,
          amount,
          type: 'adjustment',
          refType: 'opening_balance',
          refId: null,
          createdAt: at.clock.now(),
        }),
      ),
    audit: { userId: user.id, action: 'purchasing.opening_balance_set', entity: 'suppliers', entityId: supplierId },
  });
}

export async function createSupplier(ctx: DomainContext, actor: SessionUser, raw: SupplierInput): Promise<Supplier> {
  assertPermission(actor, 'manage_purchases');
  const input = validateInput(SupplierInput, raw);
  await assertNameFree(ctx, input.name, null);

  const id = ctx.ids.newId();
  const at = contextAt(ctx, ctx.clock.now());
  const now = at.clock.now();
  await runPlan(ctx.driver, [
    queryStep(
      ctx.db.insert(suppliers).values({
        id,
        storeId: ctx.storeId,
        name: input.name,
        phone: input.phone,
        address: input.address,
        ntn: input.ntn,
        createdAt: now,
        updatedAt: now,
      }),
      1,
    ),
    auditStep(at, { userId: actor.id, action: 'purchasing.supplier_created', entity: 'suppliers', entityId: id, details: { name: input.name } }),
    ...openingBalanceChange(at, actor, id, 0, input.openingBalance),
  ]);
  return loadSupplier(ctx, id);
}

export async function updateSupplier(ctx: DomainContext, actor: SessionUser, supplierId: string, raw: SupplierInput): Promise<Supplier> {
  assertPermission(actor, 'manage_purchases');
  await loadSupplier(ctx, supplierId);
  const input = validateInput(SupplierInput, raw);
  const previous = input.openingBalance === undefined ? 0 : await openingBalanceOf(ctx, supplierId);
  await assertNameFree(ctx, input.name, supplierId);

  const at = contextAt(ctx, ctx.clock.now());
  await runPlan(ctx.driver, [
    queryStep(
      ctx.db
        .update(suppliers)
        .set({ name: input.name, phone: input.phone, address: input.address, ntn: input.ntn, updatedAt: at.clock.now() })
        .where(and(eq(suppliers.id, supplierId), eq(suppliers.storeId, ctx.storeId), isNull(suppliers.deletedAt))),
      1,
    ),
    auditStep(at, { userId: actor.id, action: 'purchasing.supplier_updated', entity: 'suppliers', entityId: supplierId }),
    ...openingBalanceChange(at, actor, supplierId, previous, input.openingBalance),
  ]);
  return loadSupplier(ctx, supplierId);
}
