// A second try for a search that found nothing: words within a small edit distance of the
// beginning of a product's name (else of any stretch of it) count as matches. Short words and
// numbers never do, since "amx" or "500" would match half the shop.
//
// The distance is measured here, but only on the names the store's search index says may be
// near enough (and the few whose lower-casing the index may not share); without such a word
// every name is read, as the index cannot narrow it. A word of four to six characters (one
// edit) holds pieces of two characters that tens of thousands of names hold somewhere, so its
// names are first read only where they begin within that edit (oneEditBeginnings), and all of
// them only when none does.
import { and, asc, isNull, sql, type SQL } from 'drizzle-orm';

import { escapeLike, searchWords, storeFilter, type DomainContext } from '../../data';
import { products } from '../../data/schema';
import { IRREGULAR_NAME_PRODUCT_IDS, typoCandidateIds, typoIndexExpression, type TypoLookup } from './search_index';
import { normalizeSearchText, strippedColumn } from './search_text';

/** At most this many ids a word, so the retried query keeps a bounded IN list. */
export const TYPO_MATCH_LIMIT = 50;

/** Edits a normalised word may differ by: 2 from 7 characters, 1 from 4, else none. */
export function typoBudget(normalizedWord: string): number {
  const length = Array.from(normalizedWord).length;
  if (length >= 7) return 2;
  if (length >= 4) return 1;
  return 0;
}

/**
 * Levenshtein distance of `word` to the best-matching beginning of `name` (prefix mode) or to
 * the best-matching stretch anywhere in it. Stops early, answering a figure above `stopAbove`,
 * once every entry of a row is above it: later rows never go lower.
 */
export function fuzzyDistance(word: string, name: string, prefixMode: boolean, stopAbove = Infinity): number {
  return distance(Array.from(word), Array.from(name), prefixMode, stopAbove);
}

/** The same on characters split once. */
function distance(w: readonly string[], n: readonly string[], prefixMode: boolean, stopAbove: number): number {
  let row = new Int32Array(n.length + 1);
  let next = new Int32Array(n.length + 1);
  if (prefixMode) for (let j = 1; j <= n.length; j += 1) row[j] = j;
  for (let i = 1; i <= w.length; i += 1) {
    next[0] = i;
    let least = i;
    for (let j = 1; j <= n.length; j += 1) {
      const value = Math.min(row[j] + 1, next[j - 1] + 1, row[j - 1] + (w[i - 1] === n[j - 1] ? 0 : 1));
      next[j] = value;
      if (value < least) least = value;
    }
    if (least > stopAbove) return least;
    [row, next] = [next, row];
  }
  return Math.min(...row);
}

const DIGITS_ONLY = /^\d*$/;

function hasTypoBudget(word: string): boolean {
  return typoBudget(word) > 0 && !DIGITS_ONLY.test(word);
}

/**
 * The products whose names may lie within a word's budget, for every word that has one; none
 * (no narrowing) when the index cannot look up a word's pieces.
 */
function nearNameCandidates(words: readonly string[]): SQL | undefined {
  const lookups: TypoLookup[] = [];
  for (const word of words) {
    if (!hasTypoBudget(word)) continue;
    const lookup = typoIndexExpression(word, typoBudget(word));
    if (lookup === null) return undefined;
    lookups.push(lookup);
  }
  return sql`${products.id} in (${typoCandidateIds(lookups)} union all ${IRREGULAR_NAME_PRODUCT_IDS})`;
}

/** A name as the matchers read it: its characters, one per index (a string when none is astral). */
type NameChars = string | readonly string[];

const SURROGATE = /[\uD800-\uDFFF]/;

/** A stored name normalised as the typo test reads it. */
export function nameChars(name: string): NameChars {
  const normalized = normalizeSearchText(name);
  return SURROGATE.test(normalized) ? Array.from(normalized) : normalized;
}

/** Longest word the bit-parallel matcher takes: its characters are bits of one 32-bit integer. */
const BIT_PARALLEL_MAX = 30;

/**
 * Whether a name lies within `budget` edits of the word (fuzzyDistance's test, same answers):
 * from its beginning in prefix mode, else anywhere in it. Words of up to BIT_PARALLEL_MAX
 * characters are measured a name character at a time on all of the word's at once (Myers'
 * bit-vector form of the same table), and a beginning is looked for only within the word's
 * length plus the budget, as a longer one is further off; a typo retry measures tens of
 * thousands of names.
 */
export function typoMatcher(word: readonly string[], budget: number): (name: NameChars, prefixMode: boolean) => boolean {
  const m = word.length;
  if (m > BIT_PARALLEL_MAX) {
    return (name, prefixMode) => distance(word, typeof name === 'string' ? Array.from(name) : name, prefixMode, budget) <= budget;
  }
  const equal = new Map<string, number>();
  word.forEach((c, i) => equal.set(c, (equal.get(c) ?? 0) | (1 << i)));
  const all = (1 << m) - 1;
  const last = 1 << (m - 1);
  return (name, prefixMode) => {
    // Column j of the table holds the word's edits to the name's first j characters (prefix
    // mode) or to its stretches ending there; pv and mv mark where it rises and falls down the
    // column, score is its last entry.
    let pv = all;
    let mv = 0;
    let score = m;
    if (score <= budget) return true;
    const end = prefixMode ? Math.min(name.length, m + budget) : name.length;
    for (let j = 0; j < end; j += 1) {
      const eq = equal.get(name[j]) ?? 0;
      const xv = eq | mv;
      const xh = (((eq & pv) + pv) ^ pv) | eq;
      let ph = mv | ~(xh | pv);
      let mh = pv & xh;
      if (ph & last) score += 1;
      else if (mh & last) score -= 1;
      // The first row rises by one a character from the beginning; anywhere, it stays 0.
      ph = prefixMode ? (ph << 1) | 1 : ph << 1;
      mh <<= 1;
      pv = (mh | ~(xv | ph)) & all;
      mv = ph & xv & all;
      if (score <= budget) return true;
    }
    return false;
  };
}

/** The first `limit` of `items` that pass `test`, in their order. */
function firstPassing<T>(items: readonly T[], test: (item: T) => boolean, limit: number): T[] {
  const found: T[] = [];
  for (const item of items) {
    if (found.length === limit) break;
    if (test(item)) found.push(item);
  }
  return found;
}

/**
 * LIKE patterns, on a name stripped of the search's ignored characters, for the names that begin
 * within one edit of the word: the word with one character replaced by any other, dropped, or
 * one added, each followed by anything. A name matches one exactly when typoMatcher finds it
 * within a budget of 1 in prefix mode, for the names whose folding SQL shares (the irregular
 * ones are read whatever their beginning).
 */
export function oneEditBeginnings(word: readonly string[]): string[] {
  const chars = word.map(escapeLike);
  const patterns = new Set<string>();
  for (let i = 0; i <= chars.length; i += 1) {
    const head = chars.slice(0, i).join('');
    patterns.add(`${head}_${chars.slice(i).join('')}%`); // one added before character i
    if (i === chars.length) continue;
    const tail = chars.slice(i + 1).join('');
    patterns.add(`${head}_${tail}%`); // character i replaced
    patterns.add(`${head}${tail}%`); // character i dropped
  }
  return [...patterns];
}

/**
 * The live products of the store whose names may lie within a word's budget: nearNames reads
 * them all, nearBeginnings those beginning within the edit, so the second is a part of the first.
 */
function liveNearNames(ctx: DomainContext, words: readonly string[]): SQL | undefined {
  return and(storeFilter(products.storeId, ctx.storeId), isNull(products.deletedAt), nearNameCandidates(words));
}

/** A live product's id and its name as the matchers read it. */
interface NearName {
  id: string;
  chars: NameChars;
}

/**
 * The live products whose names may lie within a word's budget, for every word of `words`, in
 * the order which 50 a word keeps depends on: the store's name order.
 */
async function nearNames(ctx: DomainContext, words: readonly string[]): Promise<NearName[]> {
  const rows = await ctx.db
    // Fields as SQL: the query builder takes a column only from a table it sees in the FROM.
    .select({ id: sql<string>`${products.id}`, name: sql<string>`${products.name}` })
    // Tens of thousands of candidates on a large catalogue: each found in the narrow index of
    // names by id rather than in the id index and then the wide table. The planner would take
    // the unique id index, which it counts as one row a look-up, whatever the table's width.
    .from(sql`${products} INDEXED BY idx_products_id_store_deleted_name`)
    .where(liveNearNames(ctx, words))
    // The order of the store's name index, without walking it (it reads the whole table
    // a row at a time): which 50 a word keeps depends on it.
    .orderBy(asc(products.name), sql`${products}.rowid`);
  return rows.map((row) => ({ id: row.id, chars: nameChars(row.name) }));
}

/**
 * Those of nearNames for words of one edit each whose names begin within it, and the irregular
 * ones: a subsequence of nearNames holding every name a word's prefix mode accepts. Each
 * candidate's stripped beginning is worked out once (a CTE kept whole, as the planner would
 * otherwise strip the name again for every pattern).
 */
async function nearBeginnings(ctx: DomainContext, words: readonly string[]): Promise<NearName[]> {
  const patterns = [...new Set(words.flatMap((word) => oneEditBeginnings(Array.from(word))))];
  const headLength = Math.max(...words.map((word) => Array.from(word).length + 1));
  const begins = sql.join(patterns.map((pattern) => sql`"head" like ${pattern} escape '\\'`), sql` or `);
  const rows = await ctx.db.values<[string, string]>(
    sql`with "near" as materialized (
          select ${products.id} as "id", ${products.name} as "name", ${products}.rowid as "at",
                 substr(${strippedColumn(products.name)}, 1, ${headLength}) as "head"
            from ${products} INDEXED BY idx_products_id_store_deleted_name where ${liveNearNames(ctx, words)})
        select "id", "name" from "near" where ${begins} or "id" in (${IRREGULAR_NAME_PRODUCT_IDS}) order by "name", "at"`,
  );
  return rows.map(([id, name]) => ({ id, chars: nameChars(name) }));
}

/**
 * The first TYPO_MATCH_LIMIT of `names` within the word's budget: from their beginning in prefix
 * mode, else anywhere in them.
 */
function nearAmong(names: readonly NearName[], word: string, prefixMode: boolean): string[] {
  const near = typoMatcher(Array.from(word), typoBudget(word));
  return firstPassing(names, (p) => near(p.chars, prefixMode), TYPO_MATCH_LIMIT).map((p) => p.id);
}

/**
 * One list of product ids per word of the text. Reads the live products' names that may be
 * near a word once (twice when every such word has one edit and one of them begins no name),
 * and nothing when no word may have typos.
 */
export async function findTypoMatches(ctx: DomainContext, text: string): Promise<string[][]> {
  const words = searchWords(text).map(normalizeSearchText);
  const typoWords = [...new Set(words.filter(hasTypoBudget))];
  if (typoWords.length === 0) return words.map(() => []);
  const found = new Map<string, string[]>();
  // A word's matches are those from a name's beginning, else those anywhere in a name.
  const beginningsRead = typoWords.every((word) => typoBudget(word) === 1);
  if (beginningsRead) {
    const beginning = await nearBeginnings(ctx, typoWords);
    for (const word of typoWords) {
      const ids = nearAmong(beginning, word, true);
      if (ids.length > 0) found.set(word, ids);
    }
  }
  const rest = typoWords.filter((word) => !found.has(word));
  if (rest.length > 0) {
    const names = await nearNames(ctx, rest);
    for (const word of rest) {
      // Where the beginnings were read, none of these words begins a name.
      const byPrefix = beginningsRead ? [] : nearAmong(names, word, true);
      found.set(word, byPrefix.length > 0 ? byPrefix : nearAmong(names, word, false));
    }
  }
  return words.map((word) => found.get(word) ?? []);
}
