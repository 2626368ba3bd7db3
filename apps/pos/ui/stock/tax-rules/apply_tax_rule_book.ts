// Bringing the store's product list in line with a tax rule book: every live, active product
// takes the rate its deciding rule gives, in one plan with one audit row. A product whose rule
// leaves the rate alone, or whose rate is already right, is not written.
import { and, eq, isNull } from 'drizzle-orm';

import { assertPermission, auditStep, queryStep, runPlan, type DomainContext, type PlanStep } from '../../data';
import { products } from '../../data/schema';
import type { SessionUser } from '../../kit/store/session_user';
import { productKey, taxBpsFromBook, type TaxRuleBook } from './tax_rule_book';
import { readSaltsByProduct } from '../product_salts';

// SQLite takes at most 32,766 bound parameters in one statement and the catalogue holds more
// items than that, so its kinds are read a bounded chunk of ids at a time.
const KIND_CHUNK = 500;

/** Catalogue kind per master id; empty when any read fails, as if no kind were known. */
async function catalogueKinds(ctx: DomainContext, masterIds: string[]): Promise<Map<string, string>> {
  const kinds = new Map<string, string>();
  try {
    for (let at = 0; at < masterIds.length; at += KIND_CHUNK) {
      const chunk = masterIds.slice(at, at + KIND_CHUNK);
      const { rows } = await ctx.driver.query(
        `SELECT id, kind FROM catalog.catalog_items WHERE id IN (${chunk.map(() => '?').join(', ')})`,
        chunk,
        'all',
      );
      for (const [id, kind] of rows as [string, string | null][]) {
        if (kind !== null) kinds.set(id, kind);
      }
    }
  } catch {
    return new Map();
  }
  return kinds;
}

export async function applyTaxRuleBook(
  ctx: DomainContext,
  actor: SessionUser,
  book: TaxRuleBook,
): Promise<{ changed: number }> {
  assertPermission(actor, 'manage_products');
  const live = await ctx.db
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
  const salts = await readSaltsByProduct(ctx);
  const kinds = await catalogueKinds(ctx, [...new Set(live.map((p) => p.masterId ?? '').filter((id) => id !== ''))]);

  const now = ctx.clock.now();
  const steps: PlanStep[] = [];
  for (const product of live) {
    const bps = taxBpsFromBook(book, {
      productKey: productKey(product.masterId, product.name, product.strength),
      salts: salts.get(product.id) ?? [],
      pctCode: product.pctCode ?? '',
      kind: product.masterId ? (kinds.get(product.masterId) ?? null) : null,
    });
    if (bps === null || bps === product.taxBps) continue;
    steps.push(
      queryStep(
        ctx.db
          .update(products)
          .set({ taxBps: bps, updatedAt: now })
          .where(and(eq(products.id, product.id), eq(products.storeId, ctx.storeId))),
        1,
      ),
    );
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
