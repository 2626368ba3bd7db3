// PCT code suggestions for the store's own products, and the bulk fill of missing codes. A
// product with salts is classified from them; one without is looked up in the embedded
// catalogue by its brand name (or, failing that, as a salt name); anything left, and every
// product filed under a non-medicine category, is classified by its name. A catalogue lookup
// never fails a suggestion: a failing query counts as no rows.
import { and, eq, inArray, isNull } from 'drizzle-orm';

import { assertPermission, auditStep, idChunks, queryStep, runPlan, type DomainContext, type PlanStep } from '../../data';
import { categories, products } from '../../data/schema';
import type { SessionUser } from '../../kit/store/session_user';
import { pctCodeFromName, suggestPctCode } from './pct_classifier';
import { isNonMedicineCategory } from './pct_codes';
import { readSaltsByProduct } from '../product_salts';

export interface PctSuggestion {
  code: string;
  /** The salt text the code came from; empty for a name rule. */
  salts: string;
  from: 'salts' | 'catalogue' | 'name';
}

export interface PctProduct {
  id: string;
  name: string;
  strength: string;
  dosageForm: string;
  categoryName: string | null;
  salts: string[];
}

interface CatalogueRow {
  brand: string;
  generic: string;
  genericName: string;
  kind: string | null;
  dosageForm: string | null;
}

/** Distinct candidates per batch, each bound twice (brand and generic). */
export const CATALOGUE_BATCH = 400;

const STRENGTH = /\d+(?:\.\d+)?\s?(?:mcg|µg|mg|gm|g|ml|iu|%|units?)(?:\/\d*(?:\.\d+)?\s?(?:ml|g|tab|cap))?(?![a-z])/g;
const FORM_WORDS =
  /\b(?:tablets?|tabs?|capsules?|caps?|syrup|suspension|susp|injection|inj|drops?|cream|ointment|oint|gel|sachets?|infusion|inhaler|spray|lotion|solution|ds|forte)\b/g;

/** The name as a brand might be listed: as written, and without brackets, strengths, form words and numbers. */
export function brandCandidates(name: string): string[] {
  const collapse = (text: string) => text.replace(/\s+/g, ' ').trim();
  const prepared = collapse(name.toLowerCase());
  const stripped = collapse(
    prepared
      .replace(/\([^)]*\)|\[[^\]]*\]/g, ' ')
      .replace(STRENGTH, ' ')
      .replace(FORM_WORDS, ' ')
      .replace(/\d+(?:\.\d+)?/g, ' '),
  );
  return [...new Set([prepared, stripped])].filter((candidate) => candidate.length >= 3);
}

async function catalogueRows(ctx: DomainContext, candidates: string[]): Promise<CatalogueRow[]> {
  const rows: CatalogueRow[] = [];
  for (let at = 0; at < candidates.length; at += CATALOGUE_BATCH) {
    const batch = candidates.slice(at, at + CATALOGUE_BATCH);
    const marks = batch.map(() => '?').join(', ');
    try {
      const { rows: found } = await ctx.driver.query(
        'SELECT lower(brand_name), lower(generic_name), generic_name, kind, dosage_form FROM catalog.catalog_items ' +
          `WHERE generic_name IS NOT NULL AND generic_name <> '' AND (lower(brand_name) IN (${marks}) OR lower(generic_name) IN (${marks}))`,
        [...batch, ...batch],
        'all',
      );
      for (const [brand, generic, genericName, kind, dosageForm] of found as [string, string, string, string | null, string | null][]) {
        rows.push({ brand, generic, genericName, kind, dosageForm });
      }
    } catch {
      // No rows from this batch; the products it served fall back to their names.
    }
  }
  return rows;
}

function push(index: Map<string, CatalogueRow[]>, key: string, row: CatalogueRow): void {
  const list = index.get(key);
  if (list) list.push(row);
  else index.set(key, [row]);
}

/** One code when every row gives the same result; "" is an agreed "no code". */
function agreedCode(rows: CatalogueRow[], product: PctProduct): string | null {
  const codes = new Set(
    rows.map((row) =>
      suggestPctCode({
        kind: row.kind,
        genericName: row.genericName,
        dosageForm: product.dosageForm || row.dosageForm,
        name: product.name,
      }),
    ),
  );
  return codes.size === 1 ? [...codes][0] : null;
}

function fromCatalogue(rows: CatalogueRow[], product: PctProduct): PctSuggestion | null {
  const form = product.dosageForm.toLowerCase();
  const sameForm = form ? rows.filter((row) => (row.dosageForm ?? '').toLowerCase() === form) : [];
  let used = sameForm.length > 0 ? sameForm : rows;
  let code = agreedCode(used, product);
  if (code === null && used !== rows) {
    used = rows;
    code = agreedCode(rows, product);
  }
  return code ? { code, salts: used[0].genericName, from: 'catalogue' } : null;
}

const medicineLike = (product: PctProduct) => !isNonMedicineCategory(product.categoryName);

/** One suggestion or null per product, in the order given. */
export async function suggestPctCodes(ctx: DomainContext, list: PctProduct[]): Promise<(PctSuggestion | null)[]> {
  const lookups = list.filter((product) => medicineLike(product) && product.salts.length === 0);
  const candidates = new Map(lookups.map((product) => [product.id, brandCandidates(product.name)]));
  const wanted = new Set([...candidates.values()].flat());
  const rows = wanted.size > 0 ? await catalogueRows(ctx, [...wanted]) : [];
  const byBrand = new Map<string, CatalogueRow[]>();
  const bySalt = new Map<string, CatalogueRow[]>();
  for (const row of rows) {
    if (wanted.has(row.brand)) push(byBrand, row.brand, row);
    if (row.kind === 'medicine' && wanted.has(row.generic)) push(bySalt, row.generic, row);
  }

  return list.map((product) => {
    let suggestion: PctSuggestion | null = null;
    if (medicineLike(product) && product.salts.length > 0) {
      const salts = product.salts.join(' + ');
      const code = suggestPctCode({ kind: 'medicine', genericName: salts, dosageForm: product.dosageForm, name: product.name });
      if (code) suggestion = { code, salts, from: 'salts' };
    } else if (medicineLike(product)) {
      const own = candidates.get(product.id) ?? [];
      // A brand found decides, even when its rows give nothing; only then a salt name.
      const brand = own.find((candidate) => byBrand.has(candidate));
      const salt = brand === undefined ? own.find((candidate) => bySalt.has(candidate)) : undefined;
      const found = brand !== undefined ? byBrand.get(brand) : salt !== undefined ? bySalt.get(salt) : undefined;
      if (found) suggestion = fromCatalogue(found, product);
    }
    if (suggestion) return suggestion;
    const code = pctCodeFromName(product.name);
    return code ? { code, salts: '', from: 'name' } : null;
  });
}

export async function suggestPctCodeFor(ctx: DomainContext, product: PctProduct): Promise<PctSuggestion | null> {
  const [suggestion] = await suggestPctCodes(ctx, [product]);
  return suggestion;
}

/** The store's live, active products without a PCT code; only the given ones when ids are given. */
export async function productsWithoutPct(ctx: DomainContext, productIds?: readonly string[]): Promise<PctProduct[]> {
  const read = (only: readonly string[] | null) =>
    ctx.db
      .select({
        id: products.id,
        name: products.name,
        strength: products.strength,
        dosageForm: products.dosageForm,
        categoryName: categories.name,
      })
      .from(products)
      .leftJoin(categories, and(eq(categories.id, products.categoryId), isNull(categories.deletedAt)))
      .where(
        and(
          eq(products.storeId, ctx.storeId),
          eq(products.isActive, true),
          isNull(products.deletedAt),
          eq(products.pctCode, ''),
          only === null ? undefined : inArray(products.id, [...only]),
        ),
      )
      .all();
  // Asked for a few, only their rows and salts are read, never the whole store's.
  const [rows, salts] =
    productIds === undefined
      ? await Promise.all([read(null), readSaltsByProduct(ctx)])
      : await Promise.all([Promise.all(idChunks(productIds).map(read)).then((parts) => parts.flat()), readSaltsByProduct(ctx, productIds)]);
  return rows.map((row) => ({
    ...row,
    categoryName: row.categoryName ?? null,
    // Joined and split again, so a salt written as "A + B" counts as two.
    salts: (salts.get(row.id) ?? []).join(' + ').split(' + ').filter((salt) => salt !== ''),
  }));
}

/** Gives every product without a code the suggested one; answers how many got one. */
export async function fillPctCodes(
  ctx: DomainContext,
  actor: SessionUser,
  { productIds }: { productIds?: readonly string[] } = {},
): Promise<number> {
  assertPermission(actor, 'manage_products');
  const list = await productsWithoutPct(ctx, productIds);
  const suggestions = await suggestPctCodes(ctx, list);
  const now = ctx.clock.now();
  const steps: PlanStep[] = [];
  const byCode: Record<string, number> = {};
  list.forEach((product, i) => {
    const suggestion = suggestions[i];
    if (!suggestion) return;
    byCode[suggestion.code] = (byCode[suggestion.code] ?? 0) + 1;
    steps.push(
      queryStep(
        ctx.db
          .update(products)
          .set({ pctCode: suggestion.code, updatedAt: now })
          .where(and(eq(products.id, product.id), eq(products.storeId, ctx.storeId))),
        1,
      ),
    );
  });
  if (steps.length === 0) return 0;
  steps.push(
    auditStep(ctx, {
      userId: actor.id,
      action: 'fiscal.pct_filled',
      entity: 'products',
      entityId: ctx.storeId,
      details: { count: steps.length, byCode },
    }),
  );
  await runPlan(ctx.driver, steps);
  return steps.length - 1;
}
