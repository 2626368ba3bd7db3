// How typed search text meets stored names. Cashiers type "para-cetamol", "panadol 500" or
// "co-amoxiclav" with or without the punctuation that names and strengths carry, so both sides
// drop the same eight characters before they are compared. The words stay bound values: no
// typed character ever becomes SQL text.
import { sql, type SQL, type SQLWrapper } from 'drizzle-orm';

import { escapeLike, likeContains } from '../../data';

/** Removed from both the typed word and the column before they are compared, in this order. */
export const SEARCH_IGNORED_CHARACTERS = ['-', ' ', '.', '/', '(', ')', "'", ','] as const;

const IGNORED = new RegExp(`[${SEARCH_IGNORED_CHARACTERS.map((c) => `\\${c}`).join('')}]`, 'g');

/** Lower-cased, with the ignored characters removed. */
export function normalizeSearchText(text: string): string {
  return text.toLowerCase().replace(IGNORED, '');
}

/** The column with the ignored characters removed, as nested SQL replace calls. */
export function strippedColumn(column: SQLWrapper): SQL {
  let expression = sql`${column}`;
  for (const c of SEARCH_IGNORED_CHARACTERS) {
    expression = sql`replace(${expression}, ${sql.raw(`'${c.replace(/'/g, "''")}'`)}, '')`;
  }
  return expression;
}

/**
 * True where the column, stripped of the ignored characters, contains the normalised word. A
 * word that normalises to nothing (a lone "-") is looked for as typed instead.
 *
 * The stripped comparison runs a chain of replace calls on every row, so a cheap test on the raw
 * column goes first: the word's characters in order with anything between them. Stripping only
 * deletes characters, so every row the full test accepts passes this one too; the answers are
 * the same, only fewer rows pay for the replace chain.
 */
export function normalizedLike(column: SQLWrapper, word: string): SQL {
  const normalized = normalizeSearchText(word);
  if (normalized === '') return likeContains(column, word);
  const spread = `%${Array.from(normalized, escapeLike).join('%')}%`;
  return sql`(${column} like ${spread} escape '\\' and ${strippedColumn(column)} like ${`%${escapeLike(normalized)}%`} escape '\\')`;
}
