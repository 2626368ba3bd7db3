// The three lists products point to: manufacturers, categories and generics. A name stays taken
// by its retired row (the unique index covers every row), so adding a name a retired row holds,
// in any letter case, brings that row back with the new spelling.
import { and, asc, eq, isNotNull, isNull } from 'drizzle-orm';

import {
  assertPermission,
  auditStep,
  DomainError,
  DomainErrorCode,
  queryStep,
  runPlan,
  validateInput,
  type DomainContext,
  type PlanStep,
} from '../../data';
import { categories, generics, manufacturers } from '../../data/schema';
import type { SessionUser } from '../../kit/store/session_user';
import { referenceNameInput, type ReferenceNameInput } from './product_inputs';

export type ReferenceRow = typeof manufacturers.$inferSelect;
export type Manufacturer = ReferenceRow;
export type Category = ReferenceRow;
export type Generic = ReferenceRow;

// The three tables have the same columns; only their names differ.
type ReferenceTable = typeof manufacturers;
const asReference = (table: typeof manufacturers | typeof categories | typeof generics) => table as ReferenceTable;

interface ReferenceList {
  table: ReferenceTable;
  entity: string;
  action: string;
  taken: string;
  notFound: string;
}

const MANUFACTURERS: ReferenceList = {
  table: manufacturers,
  entity: 'manufacturers',
  action: 'catalog.manufacturer_created',
  taken: 'Manufacturer already exists',
  notFound: 'Manufacturer not found',
};
const CATEGORIES: ReferenceList = {
  table: asReference(categories),
  entity: 'categories',
  action: 'catalog.category_created',
  taken: 'Category already exists',
  notFound: 'Category not found',
};
const GENERICS: ReferenceList = {
  table: asReference(generics),
  entity: 'generics',
  action: 'catalog.generic_created',
  taken: 'Generic already exists',
  notFound: 'Generic not found',
};

async function listLive(ctx: DomainContext, table: ReferenceTable): Promise<ReferenceRow[]> {
  return ctx.db
    .select()
    .from(table)
    .where(and(eq(table.storeId, ctx.storeId), isNull(table.deletedAt)))
    .orderBy(asc(table.name))
    .all();
}

export const listManufacturers = (ctx: DomainContext) => listLive(ctx, MANUFACTURERS.table);
export const listCategories = (ctx: DomainContext) => listLive(ctx, CATEGORIES.table);
export const listGenerics = (ctx: DomainContext) => listLive(ctx, GENERICS.table);

async function createReference(ctx: DomainContext, actor: SessionUser, list: ReferenceList, raw: ReferenceNameInput): Promise<ReferenceRow> {
  assertPermission(actor, 'manage_products');
  const { name } = validateInput(referenceNameInput, raw);
  const { table } = list;
  const wanted = name.toLowerCase();
  const rows = (await ctx.db.select().from(table).where(eq(table.storeId, ctx.storeId)).all()).filter(
    (row) => row.name.toLowerCase() === wanted,
  );
  if (rows.some((row) => row.deletedAt === null)) {
    throw new DomainError(DomainErrorCode.CONFLICT, list.taken, { fieldErrors: { name: [list.taken] } });
  }
  // A retired row spelt exactly so is the one to revive: renaming another onto it would clash.
  const retired = rows.find((row) => row.name === name) ?? rows[0];
  const now = ctx.clock.now();
  const id = retired?.id ?? ctx.ids.newId();
  const write: PlanStep =
    retired === undefined
      ? queryStep(ctx.db.insert(table).values({ id, storeId: ctx.storeId, name, createdAt: now, updatedAt: now }))
      : queryStep(
          ctx.db
            .update(table)
            .set({ name, deletedAt: null, updatedAt: now })
            .where(and(eq(table.id, id), eq(table.storeId, ctx.storeId), isNotNull(table.deletedAt))),
          1,
        );
  await runPlan(ctx.driver, [
    write,
    auditStep(ctx, { userId: actor.id, action: list.action, entity: list.entity, entityId: id, details: { name } }),
  ]);
  const row = await ctx.db.select().from(table).where(and(eq(table.id, id), eq(table.storeId, ctx.storeId))).get();
  if (row === undefined) throw new DomainError(DomainErrorCode.NOT_FOUND, list.notFound);
  return row;
}

export const createManufacturer = (ctx: DomainContext, actor: SessionUser, input: ReferenceNameInput) =>
  createReference(ctx, actor, MANUFACTURERS, input);
export const createCategory = (ctx: DomainContext, actor: SessionUser, input: ReferenceNameInput) =>
  createReference(ctx, actor, CATEGORIES, input);
export const createGeneric = (ctx: DomainContext, actor: SessionUser, input: ReferenceNameInput) =>
  createReference(ctx, actor, GENERICS, input);

/** Retires a category; products keep pointing at it. */
export async function deleteCategory(ctx: DomainContext, actor: SessionUser, id: string): Promise<void> {
  assertPermission(actor, 'manage_products');
  const live = and(eq(categories.id, id), eq(categories.storeId, ctx.storeId), isNull(categories.deletedAt));
  const category = await ctx.db.select({ name: categories.name }).from(categories).where(live).get();
  if (category === undefined) throw new DomainError(DomainErrorCode.NOT_FOUND, 'Category not found');
  const now = ctx.clock.now();
  await runPlan(ctx.driver, [
    queryStep(ctx.db.update(categories).set({ deletedAt: now, updatedAt: now }).where(live), 1),
    auditStep(ctx, { userId: actor.id, action: 'catalog.category_deleted', entity: 'categories', entityId: id, details: { name: category.name } }),
  ]);
}
