// The one free-text condition over the store's products that every product search uses: each
// typed word must be found in the name, the strength, the dosage form, the maker's name or one
// of the product's salts, or be one of the typo matches found for that word.
//
// Each word the search index can serve also narrows the products to those the index names for
// it, besides those of the named makers and salts and the typo matches: a condition the full
// one implies, which lets the store read only the products that can match rather than every one.
import { and, eq, inArray, isNull, or, sql, type SQL } from 'drizzle-orm';

import { likeContains, searchWords, type DomainContext } from '../../data';
import { generics, manufacturers, productGenerics, products } from '../../data/schema';
import { COMMON_WORD_ENTRIES, indexedProductIds, indexedReferenceIds, someIndexedProductIds, wordIndexExpression, type ReferenceKind } from './search_index';
import { normalizedLike } from './search_text';

export interface ProductSearchOptions {
  /** Per word of the text, extra product ids that count as a match for that word. */
  typoIds?: readonly (readonly string[])[];
  /**
   * Per word, whether the search index narrows the products by it (narrowingWords); every word
   * it can serve when not given.
   */
  narrowing?: readonly boolean[];
}

/** The condition for a query over `products`; undefined for blank text (no condition). */
export function productSearchWhere(ctx: DomainContext, text: string, options: ProductSearchOptions = {}): SQL | undefined {
  const words = searchWords(text);
  if (words.length === 0) return undefined;
  return and(...words.map((word, i) => wordMatches(ctx, word, options.typoIds?.[i] ?? [], options.narrowing?.[i] ?? true)));
}

/** The makers and salts a word names, as the search condition looks them up. */
function namedReferences(ctx: DomainContext, word: string) {
  // Makers and generics are short lists: the ones the word names are found once, and each
  // product is only looked up in them, rather than every product's maker and salts tested.
  // The names the makers' and salts' index gives for the word are the only ones compared.
  const indexed = (column: typeof manufacturers.id | typeof generics.id, kind: ReferenceKind) => {
    const ids = indexedReferenceIds(word, kind);
    return ids === null ? undefined : sql`${column} in (${ids})`;
  };
  const namedMakers = ctx.db
    .select({ id: manufacturers.id })
    .from(manufacturers)
    .where(and(indexed(manufacturers.id, 'maker'), normalizedLike(manufacturers.name, word)));
  const namedGenerics = ctx.db
    .select({ id: generics.id })
    .from(generics)
    .where(and(indexed(generics.id, 'salt'), normalizedLike(generics.name, word)));
  const bySalt = ctx.db
    .select({ productId: productGenerics.productId })
    .from(productGenerics)
    .where(
      and(eq(productGenerics.storeId, ctx.storeId), isNull(productGenerics.deletedAt), inArray(productGenerics.genericId, namedGenerics)),
    );
  return { namedMakers, bySalt };
}

function wordMatches(ctx: DomainContext, word: string, typoIds: readonly string[], narrowing: boolean): SQL | undefined {
  const { namedMakers, bySalt } = namedReferences(ctx, word);
  const byTypo = typoIds.length > 0 ? inArray(products.id, [...typoIds]) : undefined;
  const matches = or(
    normalizedLike(products.name, word),
    normalizedLike(products.strength, word),
    likeContains(products.dosageForm, word),
    inArray(products.manufacturerId, namedMakers),
    inArray(products.id, bySalt),
    byTypo,
  );
  const indexed = narrowing ? wordIndexExpression(word) : null;
  if (indexed === null) return matches;
  const candidates = or(
    sql`${products.id} in (${indexedProductIds(indexed)})`,
    inArray(products.manufacturerId, namedMakers),
    inArray(products.id, bySalt),
    byTypo,
  );
  return and(candidates, matches);
}

/** How a search by text reads: which words narrow the products, and whether it walks first. */
export interface SearchNarrowing {
  /** Per word, whether the search index narrows the products by it (see narrowingWords). */
  narrowing: boolean[];
  /**
   * No word narrows by itself: every word is common or one the index cannot serve. Such a
   * search looks at a stretch of the name order first (name_order_walk.ts).
   */
  walkFirst: boolean;
}

/**
 * Per word of the text, whether the search index should narrow the products by it: it can serve
 * the word, and the products the word may name through the index, its makers and its salts are
 * fewer than COMMON_WORD_ENTRIES (or it is one of several words the index serves, all common).
 * One read, each word's count stopping at that bound, the index's entries read no further than
 * it; none when no word can be served.
 */
export async function searchNarrowing(ctx: DomainContext, text: string): Promise<SearchNarrowing> {
  const words = searchWords(text);
  const expressions = words.map(wordIndexExpression);
  const counts: SQL[] = [];
  words.forEach((word, i) => {
    const expression = expressions[i];
    if (expression === null) return;
    const { namedMakers, bySalt } = namedReferences(ctx, word);
    const byMaker = ctx.db.select({ id: products.id }).from(products).where(inArray(products.manufacturerId, namedMakers));
    counts.push(
      sql`(select count(*) from (select 1 from (${someIndexedProductIds(expression, COMMON_WORD_ENTRIES)}) union all select 1 from ${byMaker} union all select 1 from ${bySalt} limit ${COMMON_WORD_ENTRIES}))`,
    );
  });
  const walkFirst = words.length > 0;
  if (counts.length === 0) return { narrowing: words.map(() => false), walkFirst };
  const [found] = await ctx.db.values<number[]>(sql`select ${sql.join(counts, sql`, `)}`);
  let at = 0;
  const narrowing = expressions.map((expression) => expression !== null && found[at++] < COMMON_WORD_ENTRIES);
  if (narrowing.some(Boolean)) return { narrowing, walkFirst: false };
  // Common words seldom stay common together: when the walk finds no page for two of them,
  // walking on in name order may pass most of the store, while each word's products are read
  // once. Only a single common word walks on.
  if (counts.length >= 2) return { narrowing: expressions.map((expression) => expression !== null), walkFirst };
  return { narrowing, walkFirst };
}

/** Per word of the text, whether the search index narrows the products by it (searchNarrowing). */
export async function narrowingWords(ctx: DomainContext, text: string): Promise<boolean[]> {
  return (await searchNarrowing(ctx, text)).narrowing;
}
