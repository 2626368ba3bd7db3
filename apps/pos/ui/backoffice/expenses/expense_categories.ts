// The store's expense categories: a short list the shop edits, seeded once with the defaults.
// A removed category is only marked removed, and saved expenses keep the name they were saved
// with, so removing one never changes a past total.
import {
  assertPermission,
  auditStep,
  DomainError,
  DomainErrorCode,
  GuardFailedError,
  runPlan,
  sqlStep,
  validateInput,
  type DomainContext,
  type PermissionHolder,
  type PlanStep,
} from '../../data';
import { queryRows } from '../periods/query_rows';
import { DEFAULT_EXPENSE_CATEGORIES, expenseCategoryInput, type ExpenseCategoryInput } from './expense_input';

export interface ExpenseCategory {
  id: string;
  name: string;
}

const SEEDED_KEY = 'expense_categories_seeded';
export const CATEGORY_EXISTS = 'That category already exists';

/**
 * Adds the default categories the first time anyone opens the expenses screen or a category
 * dialog; never again after that, so a removed default stays removed. Needs no permission.
 */
export async function seedExpenseCategories(ctx: DomainContext): Promise<void> {
  const seeded = await queryRows(ctx, 'SELECT 1 FROM app_meta WHERE key = ?', [SEEDED_KEY], ['one']);
  if (seeded.length > 0) return;
  const now = ctx.clock.now();
  // An untargeted DO NOTHING also covers the partial unique index on (store, lower(name)): a
  // live category of the same name, or a second PC seeding at the same moment, keeps its row.
  const steps: PlanStep[] = DEFAULT_EXPENSE_CATEGORIES.map((name) =>
    sqlStep(
      'INSERT INTO expense_categories (id, store_id, name, created_at, updated_at) VALUES (?, ?, ?, ?, ?) ON CONFLICT DO NOTHING',
      [ctx.ids.newId(), ctx.storeId, name, now, now],
    ),
  );
  steps.push(
    sqlStep('INSERT INTO app_meta (key, value) VALUES (?, ?) ON CONFLICT(key) DO NOTHING', [SEEDED_KEY, String(now)]),
    auditStep(ctx, {
      userId: null,
      action: 'expenses.categories_seeded',
      entity: 'expense_categories',
      entityId: null,
      details: { count: DEFAULT_EXPENSE_CATEGORIES.length },
    }),
  );
  await runPlan(ctx.driver, steps);
}

/** The live categories, by name. */
export async function listExpenseCategories(ctx: DomainContext): Promise<ExpenseCategory[]> {
  const rows = await queryRows(
    ctx,
    'SELECT id, name FROM expense_categories WHERE store_id = ? AND deleted_at IS NULL ORDER BY name COLLATE NOCASE, name, id',
    [ctx.storeId],
    ['id', 'name'],
  );
  return rows.map((r) => ({ id: String(r.id), name: String(r.name) }));
}

/** The live category of this store with the id, or null. */
export async function readLiveCategory(ctx: DomainContext, categoryId: string): Promise<ExpenseCategory | null> {
  const [row] = await queryRows(
    ctx,
    'SELECT id, name FROM expense_categories WHERE id = ? AND store_id = ? AND deleted_at IS NULL',
    [categoryId, ctx.storeId],
    ['id', 'name'],
  );
  return row === undefined ? null : { id: String(row.id), name: String(row.name) };
}

async function nameTaken(ctx: DomainContext, name: string): Promise<boolean> {
  // lower() as the unique index compares names, so the check and the index agree.
  const rows = await queryRows(
    ctx,
    'SELECT 1 FROM expense_categories WHERE store_id = ? AND deleted_at IS NULL AND lower(name) = lower(?)',
    [ctx.storeId, name],
    ['one'],
  );
  return rows.length > 0;
}

const categoryExists = () => new DomainError(DomainErrorCode.CONFLICT, CATEGORY_EXISTS, { fieldErrors: { name: [CATEGORY_EXISTS] } });

export async function addExpenseCategory(
  ctx: DomainContext,
  actor: PermissionHolder & { id: string },
  raw: ExpenseCategoryInput,
): Promise<ExpenseCategory> {
  assertPermission(actor, 'manage_expenses');
  const { name } = validateInput(expenseCategoryInput, raw);
  if (await nameTaken(ctx, name)) throw categoryExists();
  const id = ctx.ids.newId();
  const now = ctx.clock.now();
  try {
    await runPlan(ctx.driver, [
      sqlStep('INSERT INTO expense_categories (id, store_id, name, created_at, updated_at) VALUES (?, ?, ?, ?, ?)', [
        id,
        ctx.storeId,
        name,
        now,
        now,
      ]),
      auditStep(ctx, { userId: actor.id, action: 'expenses.category_added', entity: 'expense_categories', entityId: id, details: { name } }),
    ]);
  } catch (failure) {
    // Another PC added the same name between the check and the insert; the index refused ours.
    if (await nameTaken(ctx, name)) throw categoryExists();
    throw failure;
  }
  return { id, name };
}

export async function removeExpenseCategory(ctx: DomainContext, actor: PermissionHolder & { id: string }, categoryId: string): Promise<void> {
  assertPermission(actor, 'manage_expenses');
  const notFound = () => new DomainError(DomainErrorCode.NOT_FOUND, 'Category not found');
  const category = await readLiveCategory(ctx, categoryId);
  if (category === null) throw notFound();
  const now = ctx.clock.now();
  try {
    await runPlan(ctx.driver, [
      sqlStep(
        'UPDATE expense_categories SET deleted_at = ?, updated_at = ? WHERE id = ? AND store_id = ? AND deleted_at IS NULL',
        [now, now, category.id, ctx.storeId],
        1,
      ),
      auditStep(ctx, {
        userId: actor.id,
        action: 'expenses.category_removed',
        entity: 'expense_categories',
        entityId: category.id,
        details: { name: category.name },
      }),
    ]);
  } catch (failure) {
    if (failure instanceof GuardFailedError) throw notFound();
    throw failure;
  }
}
