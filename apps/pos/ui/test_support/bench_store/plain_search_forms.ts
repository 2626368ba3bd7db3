// For the search benchmark: the statements the product search sent before they were shaped
// for the planner, and the check that the shaped ones answer exactly the same on the catalogue
// bench store for every text of the query list. The shapes are only worth keeping if they
// change how fast an answer comes, never the answer. The search index's host test holds the
// typo matches against the plain ones too.
import { deepStrictEqual } from 'node:assert/strict';
import { and, asc, eq, inArray, isNull, or, sql, type SQL } from 'drizzle-orm';

import { createQueryBuilder, likeContains, searchWords, storeFilter, type DomainContext, type NativeDriver } from '../../data';
import { generics, manufacturers, productGenerics, products } from '../../data/schema';
import { findByBarcode, searchSellable } from '../../sell';
import {
  findTypoMatches,
  normalizedLike,
  normalizeSearchText,
  productSearchWhere,
  searchCatalog,
  TYPO_MATCH_LIMIT,
  typoBudget,
} from '../../stock';
import { withNameWalkRows } from '../name_walk_rows';
import { withoutSearchIndex } from '../search_index_off';

/** The search condition as it was: every product's maker joined and salts scanned. */
function plainProductSearchWhere(ctx: DomainContext, text: string, typoIds: readonly (readonly string[])[] = []): SQL | undefined {
  const words = searchWords(text);
  if (words.length === 0) return undefined;
  return and(
    ...words.map((word, i) => {
      const bySalt = ctx.db
        .select({ productId: productGenerics.productId })
        .from(productGenerics)
        .innerJoin(generics, eq(generics.id, productGenerics.genericId))
        .where(and(eq(productGenerics.storeId, ctx.storeId), isNull(productGenerics.deletedAt), normalizedLike(generics.name, word)));
      const ids = typoIds[i] ?? [];
      return or(
        normalizedLike(products.name, word),
        normalizedLike(products.strength, word),
        likeContains(products.dosageForm, word),
        normalizedLike(manufacturers.name, word),
        inArray(products.id, bySalt),
        ids.length > 0 ? inArray(products.id, [...ids]) : undefined,
      );
    }),
  );
}

/** The typo distance as it was: both texts split and a fresh row made for every name. */
function plainFuzzyDistance(word: string, name: string, prefixMode: boolean, stopAbove: number): number {
  const w = Array.from(word);
  const n = Array.from(name);
  let row = n.map((_, j) => (prefixMode ? j + 1 : 0));
  row.unshift(0);
  for (let i = 1; i <= w.length; i += 1) {
    const next = [i];
    let least = i;
    for (let j = 1; j <= n.length; j += 1) {
      const value = Math.min(row[j] + 1, next[j - 1] + 1, row[j - 1] + (w[i - 1] === n[j - 1] ? 0 : 1));
      next.push(value);
      if (value < least) least = value;
    }
    if (least > stopAbove) return least;
    row = next;
  }
  return Math.min(...row);
}

/** Every live name of the store, normalised, in the order the typo retry keeps its matches. */
type PlainNames = readonly { id: string; name: string }[];

/**
 * Every live name read once, as the typo retry first read them for each search. The read keeps
 * its explicit name order: the first statement had none and took the order of the store's name
 * index, which later indexes on products would no longer give it, and which 50 names a word
 * keeps depends on that order.
 */
export async function plainNames(ctx: DomainContext): Promise<PlainNames> {
  const rows = await ctx.db
    .select({ id: products.id, name: products.name })
    .from(products)
    .where(and(storeFilter(products.storeId, ctx.storeId), isNull(products.deletedAt)))
    .orderBy(asc(products.name), sql`${products}.rowid`);
  return rows.map((row) => ({ id: row.id, name: normalizeSearchText(row.name) }));
}

/** The typo matches as they were found: every live name measured. */
export function plainTypoMatches(names: PlainNames, text: string): string[][] {
  const words = searchWords(text).map(normalizeSearchText);
  const hasBudget = (word: string) => typoBudget(word) > 0 && !/^\d*$/.test(word);
  return words.map((word) => {
    if (!hasBudget(word)) return [];
    const budget = typoBudget(word);
    const within = (prefixMode: boolean) =>
      names.filter((p) => plainFuzzyDistance(word, p.name, prefixMode, budget) <= budget).map((p) => p.id);
    const byPrefix = within(true);
    return (byPrefix.length > 0 ? byPrefix : within(false)).slice(0, TYPO_MATCH_LIMIT);
  });
}

const STANDING_READ = 'select "id", "master_id", "name", "strength", "dosage_form" from "products" where ';

/**
 * Each rewrite takes a shaped statement back to the one sent before: every live product read as
 * a candidate to stand for an item, the store condition an indexed equality again, every product
 * a candidate where the search index narrows them, and no walk of the name order before the
 * full read. A whole read keeps its explicit name order (see plainTypoMatches): the statement
 * before had none and took the name index's order, which on a larger store the planner no longer
 * gives it, so without the order the typo retry would keep another 50 of many equally close
 * names than the name order does.
 */
const PLAIN_REWRITES: readonly [string, (sql: string, params: readonly unknown[]) => [string, readonly unknown[]]][] = [
  [
    'every product a candidate',
    (sql, params) =>
      sql.startsWith(STANDING_READ) ? [`${STANDING_READ}("products"."store_id" = ? and "products"."deleted_at" is null)`, params.slice(0, 1)] : [sql, params],
  ],
  ['store filter', (sql, params) => [sql.replace(/\+("\w+"\."store_id" = \?)/g, '$1'), params]],
  ['name order of a limited read', (sql, params) => [sql.replace(/, "products"\.rowid( limit \?)$/, '$1'), params]],
  ['search index', (sql, params) => [withoutSearchIndex(sql), params]],
  ['name walk', (sql, params) => [withNameWalkRows(sql, 0), params]],
];

/** A context whose reads are sent as they were before, counting the rewrites made. */
function plainContext(ctx: DomainContext, fired: Map<string, number>): DomainContext {
  const driver: NativeDriver = {
    ...ctx.driver,
    query(sql, params, method) {
      let plain: [string, readonly unknown[]] = [sql, params];
      for (const [name, rewrite] of PLAIN_REWRITES) {
        const next = rewrite(...plain);
        if (next[0] !== plain[0]) fired.set(name, (fired.get(name) ?? 0) + 1);
        plain = next;
      }
      return ctx.driver.query(plain[0], plain[1], method);
    },
    batch: (steps) => ctx.driver.batch(steps),
  };
  return { ...ctx, driver, db: createQueryBuilder(driver) };
}

/** Every product of the store (deleted and inactive too) that the condition accepts, by id. */
async function acceptedIds(ctx: DomainContext, where: SQL | undefined): Promise<string[]> {
  const rows = await ctx.db
    .select({ id: products.id })
    .from(products)
    .leftJoin(manufacturers, eq(manufacturers.id, products.manufacturerId))
    .where(and(storeFilter(products.storeId, ctx.storeId), where))
    .orderBy(asc(products.id))
    .all();
  return rows.map((row) => row.id);
}

/** Texts checked at once: the program answers reads on several connections. */
const CHECKED_AT_ONCE = 4;

/**
 * Throws on the first answer that differs between the shaped and the plain statements: the
 * search condition alone (with each text's typo matches as well), then every search the
 * benchmark times, over all the texts. Logs what it compared.
 */
export async function assertSameSearchAnswers(ctx: DomainContext, texts: readonly string[], barcodes: readonly string[]): Promise<void> {
  const began = performance.now();
  const fired = new Map<string, number>();
  const plain = plainContext(ctx, fired);
  // Nothing writes to the store while the check runs, so the names are read once for all the
  // texts, and several texts are checked at once: the plain reads scan the whole store, and on
  // 200,000 products one text at a time took the best part of half an hour.
  const names = await plainNames(ctx);
  let accepted = 0;
  const checkText = async (text: string) => {
    const typoIds = plainTypoMatches(names, text);
    deepStrictEqual(await findTypoMatches(ctx, text), typoIds, `typo matches of "${text}"`);
    for (const ids of [[], typoIds]) {
      const fast = await acceptedIds(ctx, productSearchWhere(ctx, text, { typoIds: ids }));
      deepStrictEqual(fast, await acceptedIds(ctx, plainProductSearchWhere(ctx, text, ids)), `products accepted for "${text}"`);
      accepted += fast.length;
    }
    deepStrictEqual(await searchSellable(ctx, text, 12), await searchSellable(plain, text, 12), `searchSellable("${text}")`);
    for (const options of [{}, { masterOnly: true }, { includeInactive: true }]) {
      deepStrictEqual(await searchCatalog(ctx, text, options), await searchCatalog(plain, text, options), `searchCatalog("${text}")`);
    }
  };
  const waiting = [...texts];
  const checker = async () => {
    for (let text = waiting.shift(); text !== undefined; text = waiting.shift()) await checkText(text);
  };
  await Promise.all(Array.from({ length: CHECKED_AT_ONCE }, checker));
  for (const code of barcodes) deepStrictEqual(await findByBarcode(ctx, code), await findByBarcode(plain, code), `findByBarcode("${code}")`);
  for (const [name] of PLAIN_REWRITES) {
    if ((fired.get(name) ?? 0) === 0) throw new Error(`plain search forms: the rewrite "${name}" never applied; the check compared nothing`);
  }
  console.log(
    `product search: same answers, shaped and plain, for ${texts.length} texts and ${barcodes.length} barcodes ` +
      `(${accepted} products accepted in all; rewrites ${[...fired].map(([name, n]) => `${name} ${n}`).join(', ')}; ` +
      `${((performance.now() - began) / 1000).toFixed(0)} s)`,
  );
}
