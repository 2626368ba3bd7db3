// The store's own search indexes over product texts (`product_search`) and names (`name_search`),
// trigram indexes the schema's triggers keep in step with `products`, `manufacturers` and
// `generics`, used only to narrow which rows a search looks at. Every expression made here
// matches at least every row the search's own rules accept, so a search that also applies those
// rules answers exactly as it would without them; a word an index cannot serve that way gets no
// expression and the search reads as before.
//
// What the product index holds for a product: `name`, `strength` and `dosage_form` with the
// search's ignored characters removed (the tokenizer folds case), and `pairs`, the three
// lower-cased and joined, with a bar after every character of PAIRED_CHARACTERS, so that the
// trigram "a|b" stands for the two characters "ab", which a trigram index cannot look up by
// itself. The names' index holds a maker's name in `maker`, a salt's in `salt` (both as `name`
// is held), and a product's name alone in `pairs`, marked the same way.
import { sql, type SQL, type SQLWrapper } from 'drizzle-orm';

import { storeFilter } from '../../data';
import { normalizeSearchText } from './search_text';

/** The characters the index's `pairs` column marks; the migration's replace list is the same. */
export const PAIRED_CHARACTERS = '!"#$%&*+0123456789:;<=>?@[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~';

const PAIRED = new Set(PAIRED_CHARACTERS);

/** The one read of the index: the keys of the entries that match an FTS5 expression. */
export const SEARCH_INDEX_READ = 'select rowid from product_search where product_search match ';

/** The ids of the products whose entries match the expression. */
export function indexedProductIds(expression: string): SQL {
  return sql`select "product_id" from "product_search_rows" where "rid" in (${sql.raw(SEARCH_INDEX_READ)}${expression})`;
}

/**
 * The ids of the products whose entries are among the first `bound` that match the expression:
 * as many as match, up to the bound. A common word's entries are then never all read to count
 * them.
 */
export function someIndexedProductIds(expression: string, bound: number): SQL {
  return sql`select "product_id" from "product_search_rows" where "rid" in (${sql.raw(SEARCH_INDEX_READ)}${expression} limit ${bound})`;
}

/**
 * The one read of the names' index (`name_search`, kept by the schema's triggers in step with
 * `manufacturers`, `generics` and `products`): the keys of the entries that match.
 */
export const NAME_INDEX_READ = 'select rowid from name_search where name_search match ';

/** Which column of the names' index holds a kind of name. */
export type ReferenceKind = 'maker' | 'salt';

/** The ids of the rows whose names' index entries match the expression. */
function indexedNameIds(expression: string): SQL {
  return sql`select "ref_id" from "name_search_rows" where "rid" in (${sql.raw(NAME_INDEX_READ)}${expression})`;
}

/**
 * The ids of the makers (or salts) whose normalised names may hold the word: those the index
 * names for it, or null when it cannot serve the word (fewer than three characters once
 * normalised), and every name is then compared.
 */
export function indexedReferenceIds(word: string, kind: ReferenceKind): SQL | null {
  const normalized = Array.from(normalizeSearchText(word));
  if (normalized.length < 3) return null;
  return indexedNameIds(`${kind} : ${phrase(normalized.join(''))}`);
}

/**
 * Products whose names hold characters outside printable ASCII, or spaces at an end or two
 * together. The page's lower-casing and compacting of those can differ from the index's folding
 * and from SQL's lower(), so a search that compares such forms in the page (the typo matches,
 * the products standing for catalogue items) always looks at them.
 */
export const IRREGULAR_NAME_PRODUCT_IDS = sql`select "product_id" from "product_search_rows" where "wide" = 1`;

function phrase(text: string): string {
  return `"${text.replaceAll('"', '""')}"`;
}

/**
 * The expression for entries holding the normalised text `piece` in `columns` (a column filter
 * of the trigram columns); null when the index cannot find it: a piece of one character, or of
 * two with a character the `pairs` column leaves unmarked.
 */
function pieceExpression(piece: readonly string[], columns: string): string | null {
  if (piece.length >= 3) return `${columns} : ${phrase(piece.join(''))}`;
  if (piece.length === 2 && piece.every((c) => PAIRED.has(c))) return `pairs : ${phrase(piece.join('|'))}`;
  return null;
}

/**
 * For one typed word of a product search: entries whose name, strength or dosage form hold the
 * normalised word, or null when the index cannot serve it (the word then narrows nothing).
 * Whatever the dosage form's test finds with the word as typed, this finds with it normalised:
 * removing characters from both sides keeps a match.
 */
export function wordIndexExpression(word: string): string | null {
  const normalized = normalizeSearchText(word);
  return pieceExpression(Array.from(normalized), '{name strength dosage_form}');
}

/**
 * Disjoint stretches of a word such that every text within `budget` edits of it holds at least
 * `need` of them unchanged: each edit breaks at most one stretch. Budget + 2 stretches (two must
 * survive, which narrows far more) when each can have two characters, else budget + 1.
 */
export function typoPieces(chars: readonly string[], budget: number): { pieces: string[][]; need: number } {
  const count = chars.length >= 2 * (budget + 2) ? budget + 2 : budget + 1;
  const pieces: string[][] = [];
  const base = Math.floor(chars.length / count);
  const longer = chars.length % count;
  let at = 0;
  for (let i = 0; i < count; i += 1) {
    const size = base + (i >= count - longer ? 1 : 0);
    pieces.push(chars.slice(at, at + size));
    at += size;
  }
  return { pieces, need: count - budget };
}

/** A stretch of a word: its characters and where it starts in the word. */
interface Stretch {
  at: number;
  chars: readonly string[];
}

function stretchesOf(pieces: readonly (readonly string[])[]): Stretch[] {
  let at = 0;
  return pieces.map((chars) => {
    const stretch = { at, chars };
    at += chars.length;
    return stretch;
  });
}

/**
 * Entries holding two stretches of the word unchanged no further apart than `budget` edits can
 * move them: in a text within the budget, the starts of two unchanged stretches lie at most the
 * budget further apart than in the word. NEAR counts the tokens between the end of one phrase
 * and the start of the other; a trigram index has one token a character, so a stretch of m
 * characters is m - 2 tokens in `name`, and 2m - 3 in `pairs`, where each character is followed
 * by its bar.
 */
function nearTerm(first: Stretch, second: Stretch, budget: number, column: 'name' | 'pairs'): string {
  const apart = second.at - first.at + budget;
  if (column === 'name') return `name : NEAR(${phrase(first.chars.join(''))} ${phrase(second.chars.join(''))}, ${apart - first.chars.length + 2})`;
  return `pairs : NEAR(${phrase(first.chars.join('|'))} ${phrase(second.chars.join('|'))}, ${2 * apart - 2 * first.chars.length + 3})`;
}

/** Entries holding at least two of the stretches, each pair near enough (see nearTerm). */
function twoNear(stretches: readonly Stretch[], budget: number, column: 'name' | 'pairs'): string {
  const terms = new Set<string>();
  for (let i = 0; i < stretches.length; i += 1) {
    for (let j = i + 1; j < stretches.length; j += 1) terms.add(`(${nearTerm(stretches[i], stretches[j], budget, column)})`);
  }
  return [...terms].join(' OR ');
}

/** A typo word's lookup: an expression over the product index, or over the names' index. */
export interface TypoLookup {
  index: 'products' | 'names';
  expression: string;
}

/**
 * Entries whose name may lie within `budget` edits of the normalised word, in part or from its
 * beginning: the names hold enough of the word's pieces unchanged, and two of them near each
 * other when two must survive. Pieces of three characters and more are looked up in the product
 * index's `name`; shorter ones in the names' index's `pairs`, which holds names alone (the
 * product index's `pairs` holds strengths and forms too, where a word such as "syrup" is found
 * in every syrup). A word with a single piece that must survive looks at its two-character
 * stretches instead (each edit breaks at most two of them, so length - 1 - 2 x budget survive),
 * two of them near each other when at least two survive, which few names hold by chance. Null
 * when a piece cannot be looked up.
 */
export function typoIndexExpression(word: string, budget: number): TypoLookup | null {
  const chars = Array.from(word);
  const { pieces, need } = typoPieces(chars, budget);
  if (pieces.every((piece) => piece.length >= 3)) {
    const expression =
      need >= 2 ? twoNear(stretchesOf(pieces), budget, 'name') : pieces.map((piece) => `(name : ${phrase(piece.join(''))})`).join(' OR ');
    return { index: 'products', expression };
  }
  if (chars.every((c) => PAIRED.has(c))) {
    if (need >= 2) return { index: 'names', expression: twoNear(stretchesOf(pieces), budget, 'pairs') };
    const twos = chars.slice(1).map((c, i) => ({ at: i, chars: [chars[i], c] }));
    if (twos.length - 2 * budget >= 2) return { index: 'names', expression: twoNear(twos, budget, 'pairs') };
    return { index: 'names', expression: pieces.map((piece) => `(pairs : ${phrase(piece.join('|'))})`).join(' OR ') };
  }
  const terms = pieces.map((piece) => pieceExpression(piece, 'name'));
  if (terms.some((term) => term === null)) return null;
  const found = terms as string[];
  if (need === 1) return { index: 'products', expression: found.map((term) => `(${term})`).join(' OR ') };
  const both: string[] = [];
  for (let i = 0; i < found.length; i += 1) {
    for (let j = i + 1; j < found.length; j += 1) both.push(`(${found[i]} AND ${found[j]})`);
  }
  return { index: 'products', expression: both.join(' OR ') };
}

/** The ids of the products that any of the lookups names, one read of each index at most. */
export function typoCandidateIds(lookups: readonly TypoLookup[]): SQL {
  const reads: SQL[] = [];
  for (const [index, read] of [
    ['products', indexedProductIds],
    ['names', indexedNameIds],
  ] as const) {
    const expressions = lookups.filter((lookup) => lookup.index === index).map((lookup) => `(${lookup.expression})`);
    if (expressions.length > 0) reads.push(read(expressions.join(' OR ')));
  }
  return sql.join(reads, sql` union all `);
}

/**
 * Entries from which a word is common: reading each product it names costs more than walking the
 * products in name order until a page of them matches. The two meet near the square root of
 * twelve times the products; this suits a shop of tens of thousands to a few hundred thousand.
 */
export const COMMON_WORD_ENTRIES = 500;

/**
 * Entries from which a single common word whose walk of the name order found no page walks on
 * rather than reading every product it names: its names then seldom sit all far on in the
 * order, while reading them costs a few milliseconds a thousand.
 */
export const WALK_ON_ENTRIES = 2_000;

/**
 * The store condition of a search by text over products in name order. When a word narrows the
 * products, the store is only filtered (through the store's name index the read would walk every
 * product); when none does, the words are common, and walking that index in name order reaches
 * a page of matches after a few rows.
 */
export function searchStoreFilter(column: SQLWrapper, storeId: string, narrowing: readonly boolean[]): SQL {
  return narrowing.some(Boolean) ? storeFilter(column, storeId) : sql`${column} = ${storeId}`;
}
