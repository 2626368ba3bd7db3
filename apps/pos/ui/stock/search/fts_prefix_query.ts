// The full-text query for what a user typed: every word must begin a token of the item. Each
// word is quoted, so FTS operators, brackets and column filters in the text are plain text; a
// word of punctuation only is an empty phrase, which never fails the query.
import { searchWords } from '../../data';

/** `pan 500` → `"pan"* "500"*`; a double quote inside a word is doubled. */
export function ftsPrefixQuery(text: string): string {
  return searchWords(text)
    .map((word) => `"${word.replaceAll('"', '""')}"*`)
    .join(' ');
}
