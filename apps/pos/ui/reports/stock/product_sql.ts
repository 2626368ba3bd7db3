// SQL pieces the stock reports share: a product's base unit name and a list of ids as
// placeholders, so that no id ever becomes part of a statement's text.

/** The name of the product's first live base unit ("" when it has none); `p` is the products row. */
export const BASE_UNIT_NAME_SQL = `coalesce((SELECT u.name FROM product_units u
  WHERE u.product_id = p.id AND u.store_id = p.store_id AND u.is_base = 1 AND u.deleted_at IS NULL
  ORDER BY u.created_at, u.id LIMIT 1), '')`;

/** Ids are asked for in chunks of this many placeholders, far below SQLite's variable limit. */
export const ID_CHUNK = 400;

export function chunksOf<T>(items: readonly T[], size: number = ID_CHUNK): T[][] {
  const chunks: T[][] = [];
  for (let i = 0; i < items.length; i += size) chunks.push(items.slice(i, i + size));
  return chunks;
}

/** "?, ?, ?" for `n` values. */
export function placeholders(n: number): string {
  return Array.from({ length: n }, () => '?').join(', ');
}
