// Lists of ids bound into one statement go in parts, so that a long list stays well within the
// statement's parameter limit.
export const ID_CHUNK = 500;

export function idChunks<T>(items: readonly T[], size = ID_CHUNK): T[][] {
  const out: T[][] = [];
  for (let i = 0; i < items.length; i += size) out.push(items.slice(i, i + size));
  return out;
}
