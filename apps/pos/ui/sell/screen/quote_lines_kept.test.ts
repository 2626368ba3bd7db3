// A new quote keeps the shown quote's line objects where a line came out the same at the same
// place, and only there: a line whose bill discount share, batches or place changed is new.
import { describe, expect, it } from 'vitest';

import type { BatchAllocation, Quote, QuoteLine } from '../quote';
import { keepUnchangedLines } from './quote_lines_kept';

const allocation = (batchId: string, amount: number): BatchAllocation => ({
  batchId,
  batchNo: batchId.toUpperCase(),
  expiry: 1_800_000_000_000,
  qtyBase: 1,
  packPrice: amount,
  packFactor: 1,
  unitCostBase: 1,
  amount,
  discount: 0,
  lineTotal: amount,
  tax: 0,
  nearExpiry: false,
});

function lineOf(index: number, productId: string, amount: number, changes: Partial<QuoteLine> = {}): QuoteLine {
  return {
    index,
    productId,
    productName: productId,
    strength: '',
    unitId: `${productId}-unit`,
    unitName: 'Tablet',
    unitFactor: 1,
    baseUnitName: 'Tablet',
    qty: 1,
    qtyBase: 1,
    unitPrice: amount,
    taxBps: 0,
    rxRequired: false,
    controlled: false,
    allocations: [allocation(`${productId}-b1`, amount)],
    shortBy: 0,
    available: 10,
    amount,
    lineDiscount: 0,
    invoiceDiscount: 0,
    discount: 0,
    lineTotal: amount,
    tax: 0,
    nearExpiry: false,
    ...changes,
  };
}

const quoteOf = (lines: QuoteLine[]) => ({ lines, total: lines.reduce((sum, line) => sum + line.lineTotal, 0) }) as Quote;

describe('keepUnchangedLines', () => {
  const shown = quoteOf([lineOf(0, 'a', 1_000), lineOf(1, 'b', 2_000), lineOf(2, 'c', 3_000)]);

  it.each<[string, QuoteLine[], boolean[]]>([
    ['a scanned line appended', [lineOf(0, 'a', 1_000), lineOf(1, 'b', 2_000), lineOf(2, 'c', 3_000), lineOf(3, 'd', 500)], [true, true, true, false]],
    ['a bill discount that changes every share', [lineOf(0, 'a', 1_000, { invoiceDiscount: 100, discount: 100, lineTotal: 900 }), lineOf(1, 'b', 2_000), lineOf(2, 'c', 3_000)], [false, true, true]],
    ['a line served from another batch', [lineOf(0, 'a', 1_000), { ...lineOf(1, 'b', 2_000), allocations: [allocation('b-b2', 2_000)] }, lineOf(2, 'c', 3_000)], [true, false, true]],
    ['the first line taken out', [lineOf(0, 'b', 2_000), lineOf(1, 'c', 3_000)], [false, false]],
  ])('%s', (_name, lines, kept) => {
    const next = keepUnchangedLines(shown, quoteOf(lines));
    expect(next.lines).toEqual(lines);
    expect(next.lines.map((line, i) => line === shown.lines[i])).toEqual(kept);
  });

  it('takes the new quote as it is when none was shown', () => {
    const next = quoteOf([lineOf(0, 'a', 1_000)]);
    expect(keepUnchangedLines(null, next)).toBe(next);
  });
});
