// Substring search with SQL LIKE. The text a user typed is bound as part of the pattern and
// every LIKE wildcard in it is escaped, so "%", "_" and "\" match themselves and never widen a
// search. LIKE folds ASCII letters only; the column is compared as stored.
import { sql, type SQL, type SQLWrapper } from 'drizzle-orm';

/** The text with "\", "%" and "_" each preceded by "\", for a LIKE pattern with ESCAPE '\'. */
export function escapeLike(text: string): string {
  return text.replace(/[\\%_]/g, (c) => `\\${c}`);
}

/** True where `column` contains `text` literally. */
export function likeContains(column: SQLWrapper, text: string): SQL {
  return sql`${column} like ${`%${escapeLike(text)}%`} escape '\\'`;
}
