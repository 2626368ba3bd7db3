import { describe, expect, it } from 'vitest';

import { idempotentIds } from '../../data';
import type { SaleDetailLine } from '../sale_detail';
import { mostInUnit, refundTotal, returnKey, returnRequest, rowState, type ReturnRow, type RowState } from './return_rows';

const rs = (rupees: number) => rupees * 100;

// Two strips of 10 sold for Rs 190, 5 tablets already returned for Rs 48.
const strips = { id: 'line-strips', qtyBase: 20, unitFactor: 10, lineTotal: rs(190), returnedQtyBase: 5, returnedAmount: rs(48), productName: 'Panadol' } as SaleDetailLine;
// One bottle, nothing returned.
const syrup = { id: 'line-syrup', qtyBase: 1, unitFactor: 1, lineTotal: rs(120), returnedQtyBase: 0, returnedAmount: 0, productName: 'Calpol' } as SaleDetailLine;
const row = (text: string, unit: ReturnRow['unit'] = 'sold', restock = true): ReturnRow => ({ text, unit, restock });

describe('return dialog rows', () => {
  it.each<[string, ReturnRow, RowState]>([
    ['nothing typed', row(''), { kind: 'empty' }],
    ['0', row('0'), { kind: 'empty' }],
    ['1 strip is 10 tablets', row('1'), { kind: 'valid', qtyBase: 10, refund: rs(95) }],
    ['2 strips are more than the 15 left', row('2'), { kind: 'invalid', left: 15 }],
    ['3 tablets, spaces around', row(' 3 ', 'base'), { kind: 'valid', qtyBase: 3, refund: rs(29) }],
    ['all 15 tablets left take what is left of the amount', row('15', 'base'), { kind: 'valid', qtyBase: 15, refund: rs(142) }],
    ['16 tablets', row('16', 'base'), { kind: 'invalid', left: 15 }],
    ['a fraction', row('1.5', 'base'), { kind: 'invalid', left: 15 }],
    ['a negative number', row('-1', 'base'), { kind: 'invalid', left: 15 }],
    ['words', row('two'), { kind: 'invalid', left: 15 }],
  ])('%s', (_name, typed, state) => {
    expect(rowState(strips, typed)).toEqual(state);
  });

  it('shows the most left in the chosen unit', () => {
    expect([mostInUnit(strips, 'sold'), mostInUnit(strips, 'base'), mostInUnit(syrup, 'sold')]).toEqual([1, 15, 1]);
  });

  it('refunds the valid rows and sends them, or names the first fault', () => {
    const lines = [strips, syrup];
    const typed = (a: ReturnRow, b: ReturnRow) => new Map([[strips.id, a], [syrup.id, b]]);
    expect(refundTotal(lines, typed(row('1'), row('1')))).toBe(rs(95 + 120));
    expect(refundTotal(lines, typed(row('2'), row('1')))).toBe(rs(120));
    expect(returnRequest(lines, typed(row('1'), row('1', 'sold', false)))).toEqual({
      lines: [
        { saleLineId: strips.id, qtyBase: 10, restock: true },
        { saleLineId: syrup.id, qtyBase: 1, restock: false },
      ],
    });
    expect(returnRequest(lines, typed(row('0'), row('')))).toEqual({ problem: { kind: 'noRows' } });
    expect(returnRequest(lines, new Map())).toEqual({ problem: { kind: 'noRows' } });
    expect(returnRequest(lines, typed(row(''), row('2')))).toEqual({ problem: { kind: 'tooMuch', line: syrup, left: 1 } });
  });

  it('keeps the return id while the sale, rows, refund target and reason stay the same', () => {
    let made = 0;
    const ids = idempotentIds(() => `id-${++made}`);
    const lines = [{ saleLineId: strips.id, qtyBase: 10, restock: true }];
    const first = ids.idFor(returnKey('sale-1', lines, 'cash', 'Wrong strength'));
    expect(ids.idFor(returnKey('sale-1', [{ ...lines[0] }], 'cash', 'Wrong strength'))).toBe(first);
    expect(ids.idFor(returnKey('sale-1', lines, 'cash', 'Wrong strength, opened'))).not.toBe(first);
  });
});
