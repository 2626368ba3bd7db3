// The page a Pager shows and the rows it covers: the page is clamped to the valid range, and
// an empty list shows from 0.

export interface PagerRange {
  page: number;
  pageCount: number;
  from: number;
  to: number;
}

export function pagerRange(page: number, pageSize: number, total: number): PagerRange {
  const size = Math.max(1, Math.floor(pageSize));
  const pageCount = Math.max(1, Math.ceil(total / size));
  const clamped = Math.min(Math.max(1, Math.floor(page) || 1), pageCount);
  const from = total === 0 ? 0 : (clamped - 1) * size + 1;
  const to = Math.min(clamped * size, total);
  return { page: clamped, pageCount, from, to };
}
