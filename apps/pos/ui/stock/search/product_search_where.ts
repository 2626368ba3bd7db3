// The one free-text condition over the store's products that every product search uses: each
// typed word must be found in the name, the strength, the dosage form, the maker's name or one
// of the product's salts, or be one of the typo matches found for that word.
//
// Each word the search index can serve also narrows the products to those the index names for
// it, besides those of the named makers and salts and the typo matches; several such words narrow
// together, to the products whose entry holds them all besides those others: a condition the full
// one implies, which lets the store read only the products that can match rather than every one.
import { and, eq, exists, inArray, isNull, or, sql, type SQL } from 'drizzle-orm';

import { likeContains, searchWords, type DomainContext } from '../../data';
import { generics, manufacturers, productGenerics, products } from '../../data/schema';
import { COMMON_WORD_ENTRIES, WALK_ON_ENTRIES, indexedProductIds, indexedReferenceIds, someIndexedProductIds, wordIndexExpression, type ReferenceKind } from './search_index';
import { normalizedLike } from './search_text';

export interface ProductSearchOptions {
  /** Per word of the text, extra product ids that count as a match for that word. */
  typoIds?: readonly (readonly string[])[];
  /**
   * Per word, whether the search index narrows the products by it (narrowingWords); every word
   * it can serve when not given.
   */
  narrowing?: readonly boolean[];
  /**
   * Each product tested looks up its own salts (a read that tests few products, as a walk of the
   * name order does), rather than the products of every named salt being gathered first.
   */
  eachSalt?: boolean;
}

/** The condition for a query over `products`; undefined for blank text (no condition). */
export function productSearchWhere(ctx: DomainContext, text: string, options: ProductSearchOptions = {}): SQL | undefined {
  const words = searchWords(text);
  if (words.length === 0) return undefined;
  const parts = words.map((word, i) => wordParts(ctx, word, options.typoIds?.[i] ?? [], options.narrowing?.[i] ?? true, options.eachSalt ?? false));
  return and(candidates(parts), ...parts.map((part) => part.matches));
}

/** The makers and salts a word names, as the search condition looks them up. */
function namedReferences(ctx: DomainContext, word: string) {
  // Makers and generics are short lists: the ones the word names are found once, and a
  // product's maker and its own few salts are only looked up in them, rather than every maker
  // and salt of every product tested. The names the makers' and salts' index gives for the
  // word are the only ones compared. `bySalt` gathers the products of every named salt,
  // `hasNamedSalt` looks up one product's own.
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
  const live = and(eq(productGenerics.storeId, ctx.storeId), isNull(productGenerics.deletedAt));
  const bySalt = ctx.db
    .select({ productId: productGenerics.productId })
    .from(productGenerics)
    .where(and(live, inArray(productGenerics.genericId, namedGenerics)));
  // A common salt word (of two characters, or a salt half the store holds) names tens of
  // thousands of salt rows: gathering them all first costs more than the few products a walk
  // of the name order tests, while a read of every product tests each one faster in the
  // gathered list. Each product's salts are found by its id alone (the salt's index kept out
  // of the choice, so as not to read every row of the named salts per product).
  const hasNamedSalt = exists(
    ctx.db
      .select({ one: sql`1` })
      .from(productGenerics)
      .where(and(eq(productGenerics.productId, products.id), live, sql`+${productGenerics.genericId} in ${namedGenerics}`)),
  );
  return { namedMakers, bySalt, hasNamedSalt };
}

/** One word's full test, and when it narrows, what names its candidates. */
interface WordParts {
  matches: SQL | undefined;
  /** The index expression of a word that narrows; null for one that does not. */
  indexed: string | null;
  /** The word's products besides those the index names: of its makers and salts, and its typo matches. */
  besides: (SQL | undefined)[];
}

function wordParts(ctx: DomainContext, word: string, typoIds: readonly string[], narrowing: boolean, eachSalt: boolean): WordParts {
  const { namedMakers, bySalt, hasNamedSalt } = namedReferences(ctx, word);
  const byTypo = typoIds.length > 0 ? inArray(products.id, [...typoIds]) : undefined;
  const matches = or(
    normalizedLike(products.name, word),
    normalizedLike(products.strength, word),
    likeContains(products.dosageForm, word),
    inArray(products.manufacturerId, namedMakers),
    eachSalt ? hasNamedSalt : inArray(products.id, bySalt),
    byTypo,
  );
  const indexed = narrowing ? wordIndexExpression(word) : null;
  return { matches, indexed, besides: [inArray(products.manufacturerId, namedMakers), inArray(products.id, bySalt), byTypo] };
}

/**
 * The products that may match every narrowing word: a product matches a word through its index
 * entry, or through the word's makers, salts or typo matches. One that matches every word
 * through its entry is found by one read of the index for all of them together (its one entry
 * holds them all), which for two common words names the few products holding both rather
 * than the many holding either; any other is among some word's other products.
 */
function candidates(parts: readonly WordParts[]): SQL | undefined {
  const narrowing = parts.filter((part) => part.indexed !== null);
  if (narrowing.length === 0) return undefined;
  const together = narrowing.length === 1 ? narrowing[0].indexed! : narrowing.map((part) => `(${part.indexed})`).join(' AND ');
  return or(sql`${products.id} in (${indexedProductIds(together)})`, ...narrowing.flatMap((part) => part.besides));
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
  /**
   * A word the index serves names no product, maker or salt at all: the text matches nothing
   * but through typo matches, and its first read can be skipped.
   */
  unmatched: boolean;
}

/**
 * Per word of the text, whether the search index should narrow the products by it: it can serve
 * the word, and the products the word may name through the index, its makers and its salts are
 * fewer than COMMON_WORD_ENTRIES. When every word the index serves is common, the search walks
 * first, and the read after the walk narrows by each of them, unless a single one names
 * WALK_ON_ENTRIES products or more; but common words that seldom stand together in one entry
 * (a form and a strength, say) narrow at once, without the walk, when the entries holding them
 * all and their words' makers and salts are fewer than COMMON_WORD_ENTRIES. One read, each
 * count stopping at WALK_ON_ENTRIES, the index's entries read no further than it; none when no
 * word can be served.
 */
export async function searchNarrowing(ctx: DomainContext, text: string): Promise<SearchNarrowing> {
  const words = searchWords(text);
  const expressions = words.map(wordIndexExpression);
  const counts: SQL[] = [];
  const others: SQL[] = [];
  words.forEach((word, i) => {
    const expression = expressions[i];
    if (expression === null) return;
    const { namedMakers, bySalt } = namedReferences(ctx, word);
    const byMaker = ctx.db.select({ id: products.id }).from(products).where(inArray(products.manufacturerId, namedMakers));
    counts.push(
      sql`(select count(*) from (select 1 from (${someIndexedProductIds(expression, WALK_ON_ENTRIES)}) union all select 1 from ${byMaker} union all select 1 from ${bySalt} limit ${WALK_ON_ENTRIES}))`,
    );
    others.push(sql`select 1 from ${byMaker} union all select 1 from ${bySalt}`);
  });
  const walkFirst = words.length > 0;
  if (counts.length === 0) return { narrowing: words.map(() => false), walkFirst, unmatched: false };
  const served = expressions.filter((expression) => expression !== null);
  const together = served.length >= 2 ? served.map((expression) => `(${expression})`).join(' AND ') : null;
  if (together !== null) {
    counts.push(
      sql`(select count(*) from (select 1 from (${someIndexedProductIds(together, WALK_ON_ENTRIES)}) union all ${sql.join(others, sql` union all `)} limit ${WALK_ON_ENTRIES}))`,
    );
  }
  const [found] = await ctx.db.values<number[]>(sql`select ${sql.join(counts, sql`, `)}`);
  let at = 0;
  const narrowing = expressions.map((expression) => expression !== null && found[at++] < COMMON_WORD_ENTRIES);
  if (narrowing.some(Boolean)) return { narrowing, walkFirst: false, unmatched: found.slice(0, served.length).some((count) => count === 0) };
  const all = expressions.map((expression) => expression !== null);
  if (together !== null && found[served.length] < COMMON_WORD_ENTRIES) return { narrowing: all, walkFirst: false, unmatched: false };
  // When the walk finds no page, the words' matches lie further on in name order: a common
  // word that is a name's beginning gathers its names in one stretch of the order, and common
  // words seldom stay common together. Walking on may then pass most of the store, while the
  // products the index names for the words are read once; only a single word naming very many
  // walks on.
  const narrowAfterWalk = served.length >= 2 || found[0] < WALK_ON_ENTRIES;
  return { narrowing: all.map((isServed) => narrowAfterWalk && isServed), walkFirst, unmatched: false };
}

/** Per word of the text, whether the search index narrows the products by it (searchNarrowing). */
export async function narrowingWords(ctx: DomainContext, text: string): Promise<boolean[]> {
  return (await searchNarrowing(ctx, text)).narrowing;
}
