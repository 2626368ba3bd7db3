// Adding and changing customers, and switching them off and on. Anyone who sells may add a
// customer from the counter; a credit limit is the owner's decision, and so is what a customer
// owed before the shop used this app, which is kept as ledger entries (never a stored figure),
// so the statement shows every change of it. Names and phones are unique among the store's
// live customers; that is checked by reading first, so two PCs adding the same name at one
// moment can both succeed.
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
import { customerLedger, customers } from '../../data/schema';
import { openingBalanceSteps } from '../../kit/ledger/opening_balance_steps';
import type { SessionUser } from '../../kit/store/session_user';
import { CustomerInput, type ValidCustomerInput } from './customer_input';
import { customerOpeningBalance, getCustomer, type Customer } from './customer_reads';

const NAME_TAKEN = 'A customer with this name already exists';

/** CONFLICT when another live customer has this name (case and outer spaces aside) or this phone. */
async function assertUnique(ctx: DomainContext, input: ValidCustomerInput, exceptId: string | null): Promise<void> {
  const others = and(
    eq(customers.storeId, ctx.storeId),
    isNull(customers.deletedAt),
    exceptId === null ? undefined : ne(customers.id, exceptId),
  );
  // lower() on both sides, so the two names fold the same way whatever the PC's language.
  const sameName = await ctx.db
    .select({ id: customers.id })
    .from(customers)
    .where(and(others, sql`lower(trim(${customers.name})) = lower(${input.name})`))
    .get();
  if (sameName !== undefined) {
    throw new DomainError(DomainErrorCode.CONFLICT, NAME_TAKEN, { fieldErrors: { name: [NAME_TAKEN] } });
  }
  if (input.phone === '') return;
  const samePhone = await ctx.db
    .select({ id: customers.id })
    .from(customers)
    .where(and(others, sql`trim(${customers.phone}) = ${input.phone}`))
    .get();
  if (samePhone !== undefined) {
    throw new DomainError(DomainErrorCode.CONFLICT, 'A customer with this phone already exists', {
      fieldErrors: { phone: ['This phone is already saved for another customer'] },
    });
  }
}

/** The ledger entry and audit row that move the opening balance from `previous` to `wanted`; none without a change. */
function openingBalanceChange(
  ctx: DomainContext,
  user: SessionUser,
  customerId: string,
  previous: number,
  wanted: number | undefined,
): PlanStep[] {
  return openingBalanceSteps(ctx, {
    previous,
    wanted,
    entry: (amount) =>
      queryStep(
        ctx.db.insert(customerLedger).values({
          id: ctx.ids.newId(),
          storeId: ctx.storeId,
          customerId,
          amount,
          type: 'adjustment',
          refType: 'opening_balance',
          refId: null,
          userId: user.id,
          createdAt: ctx.clock.now(),
        }),
      ),
    audit: { userId: user.id, action: 'customers.opening_balance_set', entity: 'customers', entityId: customerId },
  });
}

export async function createCustomer(ctx: DomainContext, user: SessionUser, raw: CustomerInput): Promise<Customer> {
  assertPermission(user, 'sell');
  const input = validateInput(CustomerInput, raw);
  if (input.creditLimit > 0) assertPermission(user, 'manage_settings');
  if ((input.openingBalance ?? 0) !== 0) assertPermission(user, 'manage_customers');
  await assertUnique(ctx, input, null);

  const id = ctx.ids.newId();
  const now = ctx.clock.now();
  const at = contextAt(ctx, now);
  await runPlan(ctx.driver, [
    queryStep(
      ctx.db.insert(customers).values({
        id,
        storeId: ctx.storeId,
        name: input.name,
        phone: input.phone,
        creditLimit: input.creditLimit,
        notes: input.notes,
        isActive: true,
        createdAt: now,
        updatedAt: now,
      }),
      1,
    ),
    auditStep(at, { userId: user.id, action: 'customers.created', entity: 'customers', entityId: id, details: { name: input.name } }),
    ...openingBalanceChange(at, user, id, 0, input.openingBalance),
  ]);
  return getCustomer(ctx, id);
}

export async function updateCustomer(ctx: DomainContext, user: SessionUser, id: string, raw: CustomerInput): Promise<Customer> {
  assertPermission(user, 'sell');
  const current = await getCustomer(ctx, id);
  const input = validateInput(CustomerInput, raw);
  if (input.creditLimit !== current.creditLimit) assertPermission(user, 'manage_settings');
  const previous = input.openingBalance === undefined ? 0 : await customerOpeningBalance(ctx, id);
  if (input.openingBalance !== undefined && input.openingBalance !== previous) assertPermission(user, 'manage_customers');
  await assertUnique(ctx, input, id);

  const at = contextAt(ctx, ctx.clock.now());
  await runPlan(ctx.driver, [
    queryStep(
      ctx.db
        .update(customers)
        .set({ name: input.name, phone: input.phone, creditLimit: input.creditLimit, notes: input.notes, updatedAt: at.clock.now() })
        .where(and(eq(customers.id, id), eq(customers.storeId, ctx.storeId), isNull(customers.deletedAt))),
      1,
    ),
    auditStep(at, {
      userId: user.id,
      action: 'customers.updated',
      entity: 'customers',
      entityId: id,
      details: { creditLimit: input.creditLimit },
    }),
    ...openingBalanceChange(at, user, id, previous, input.openingBalance),
  ]);
  return getCustomer(ctx, id);
}

export async function setCustomerActive(ctx: DomainContext, user: SessionUser, id: string, active: boolean): Promise<void> {
  assertPermission(user, 'manage_settings');
  await getCustomer(ctx, id);
  await runPlan(ctx.driver, [
    queryStep(
      ctx.db
        .update(customers)
        .set({ isActive: active, updatedAt: ctx.clock.now() })
        .where(and(eq(customers.id, id), eq(customers.storeId, ctx.storeId), isNull(customers.deletedAt))),
      1,
    ),
    auditStep(ctx, {
      userId: user.id,
      action: active ? 'customers.activated' : 'customers.deactivated',
      entity: 'customers',
      entityId: id,
    }),
  ]);
}
