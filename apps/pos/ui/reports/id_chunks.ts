// Id lists bound as placeholders, a few hundred at a time, so that no statement comes near
// SQLite's limit on bound values and no id ever becomes SQL text.

export const ID_CHUNK = 400;

/** The ids in slices of at most `size`. */
export function chunked<T>(ids: readonly T[], size: number = ID_CHUNK): T[][] {
  const slices: T[][] = [];
  for (let i = 0; i < ids.length; i += size) slices.push(ids.slice(i, i + size));
  return slices;
}

/** "?, ?, ?" for `count` bound values. */
export function placeholders(count: number): string {
  return Array.from({ length: count }, () => '?').join(', ');
}
