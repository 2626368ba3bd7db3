// Bringing the store's product list in line with a tax rule book: every live, active product
// takes the rate its deciding rule gives, in one plan with one audit row. A product whose rule
// leaves the rate alone, or whose rate is already right, is not written.
import { and, eq, isNull } from 'drizzle-orm';

import { assertPermission, auditStep, idChunks, queryStep, runPlan, sqlStep, type DomainContext, type PlanStep } from '../../data';
import { products } from '../../data/schema';
import type { SessionUser } from '../../kit/store/session_user';
import { productKey, taxBpsFromBook, type TaxRuleBook } from './tax_rule_book';
import { readSaltsByProduct } from '../product_salts';

/**
 * Catalogue kind per master id; empty when any read fails, as if no kind were known. The catalogue
 * holds more items than one statement can bind, so the ids go in parts, whose reads go out
 * together: none waits for another.
 */
async function catalogueKinds(ctx: DomainContext, masterIds: string[]): Promise<Map<string, string>> {
  const chunks = idChunks(masterIds);
  const kinds = new Map<string, string>();
  try {
    const answers = await Promise.all(
      chunks.map((chunk) =>
        ctx.driver.query(`SELECT id, kind FROM catalog.catalog_items WHERE id IN (${chunk.map(() => '?').join(', ')})`, chunk, 'all'),
      ),
    );
    for (const { rows } of answers) {
      for (const [id, kind] of rows as [string, string | null][]) {
        if (kind !== null) kinds.set(id, kind);
      }
    }
  } catch {
    return new Map();
  }
  return kinds;
}

/**
 * The update step of one product's rate. A book changes thousands of products with the same
 * statement: the query builder renders it once, and each product's step takes that text with its
 * own values, in the order the builder binds them (the rate, the time, the id, the store).
 */
function rateSteps(ctx: DomainContext, now: number): (productId: string, bps: number) => PlanStep {
  const render = (productId: string, bps: number) =>
    queryStep(
      ctx.db
        .update(products)
        .set({ taxBps: bps, updatedAt: now })
        .where(and(eq(products.id, productId), eq(products.storeId, ctx.storeId))),
      1,
    );
  let text: string | null = null;
  return (productId, bps) => {
    if (text !== null) return sqlStep(text, [bps, now, productId, ctx.storeId], 1);
    const step = render(productId, bps);
    // Only a rendering that binds exactly these values in this order is reused.
    const expected = [bps, now, productId, ctx.storeId];
    if (step.params.length === expected.length && step.params.every((value, i) => value === expected[i])) text = step.sql;
    return step;
  };
}

export async function applyTaxRuleBook(
  ctx: DomainContext,
  actor: SessionUser,
  book: TaxRuleBook,
): Promise<{ changed: number }> {
  assertPermission(actor, 'manage_products');
  // The products and their salts are read together; the kinds need the products' master ids.
  const liveRead = ctx.db
    .select({
      id: products.id,
      name: products.name,
      strength: products.strength,
      masterId: products.masterId,
      pctCode: products.pctCode,
      taxBps: products.taxBps,
    })
    .from(products)
    .where(and(eq(products.storeId, ctx.storeId), eq(products.isActive, true), isNull(products.deletedAt)))
    .all();
  const [live, salts] = await Promise.all([liveRead, readSaltsByProduct(ctx)]);
  const kinds = await catalogueKinds(ctx, [...new Set(live.map((p) => p.masterId ?? '').filter((id) => id !== ''))]);

  const now = ctx.clock.now();
  const rateStep = rateSteps(ctx, now);
  const steps: PlanStep[] = [];
  for (const product of live) {
    const bps = taxBpsFromBook(book, {
      productKey: productKey(product.masterId, product.name, product.strength),
      salts: salts.get(product.id) ?? [],
      pctCode: product.pctCode ?? '',
      kind: product.masterId ? (kinds.get(product.masterId) ?? null) : null,
    });
    if (bps === null || bps === product.taxBps) continue;
    steps.push(rateStep(product.id, bps));
  }
  const changed = steps.length;
  steps.push(
    auditStep(ctx, {
      userId: actor.id,
      action: 'fiscal.tax_rules_applied',
      entity: 'store',
      entityId: ctx.storeId,
      details: { version: book.version, changed },
    }),
  );
  await runPlan(ctx.driver, steps);
  return { changed };
}
