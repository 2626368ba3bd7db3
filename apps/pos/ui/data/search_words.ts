// The words of a search box's text. Every word becomes its own condition in the query, and
// SQLite refuses an expression nested deeper than 1,000 levels, so a pasted page of text would
// answer with a database error. Only the first words are searched: no one types more than a few,
// and the answer for a long text is then still a search.

/** The most words a search uses; the rest of the text is ignored. */
export const SEARCH_WORD_LIMIT = 32;

/** The trimmed text split on runs of white space, at most `SEARCH_WORD_LIMIT` words; none for blank text. */
export function searchWords(text: string): string[] {
  const trimmed = text.trim();
  return trimmed === '' ? [] : trimmed.split(/\s+/, SEARCH_WORD_LIMIT);
}
