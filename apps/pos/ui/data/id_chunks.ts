// Lists of ids bound into one statement go in parts, so that a long list stays well within the
// statement's parameter limit (SQLite takes at most 32,766). Each id goes into one part only:
// an id listed twice would otherwise come back twice when its copies fall in different parts.
export const ID_CHUNK = 500;

export function idChunks<T>(items: readonly T[], size = ID_CHUNK): T[][] {
  const unique = [...new Set(items)];
  const out: T[][] = [];
  for (let i = 0; i < unique.length; i += size) out.push(unique.slice(i, i + size));
  return out;
}
