import { describe, expect, it } from 'vitest';

import { buyableUnits, pricePrefill, unitLabel } from './bill_units';
import { EMPTY_LINE_FORM, type LineFormText, type LineUnit } from './line_form';
import { formatMargin, linePreview } from './line_form_preview';

const BOX: LineUnit = { id: 'box', name: 'Box', factor: 30 };
const TABLET: LineUnit = { id: 'tab', name: 'Tablet', factor: 1 };
/** 10 boxes and 2 free at Rs 450 less 5 %, MRP Rs 600. */
const BONUS_LINE: LineFormText = { ...EMPTY_LINE_FORM, qty: '10', bonusQty: '2', tradePrice: '450', discount: '5', mrp: '600' };

describe('the live preview', () => {
  it('spreads the paid price over every unit received, bonus included', () => {
    // Rs 4,275 for 12 boxes is Rs 356.25 a box; Rs 600 less that is 40.625 % of the MRP.
    expect(linePreview(BONUS_LINE, BOX)).toEqual({ lineTotal: 427_500, costPerUnit: 35_625, marginPct: 40.625 });
    expect(formatMargin(40.625)).toBe('40.6%');
  });

  it('is exact where floating point is not, and shows a loss as a negative margin', () => {
    // 999,999 at Rs 9,999,999.99 less 50 %: the cost of one unit is 499,999,999.5 paisa, half up.
    const huge = linePreview({ ...EMPTY_LINE_FORM, qty: '999999', tradePrice: '9,999,999.99', discount: '50', mrp: '5,000,000' }, TABLET);
    expect(huge).toMatchObject({ lineTotal: 499_999_499_500_000, costPerUnit: 500_000_000 });
    // Half a paisa under an MRP of Rs 5,000,000: 1e-7 %, not 0.
    expect(huge?.marginPct).toBeCloseTo(1e-7, 15);
    const loss = linePreview({ ...BONUS_LINE, mrp: '300' }, BOX);
    expect(loss?.marginPct).toBeCloseTo(-18.75, 10);
    expect(formatMargin(-18.75)).toBe('-18.8%');
    expect(formatMargin(-0.04)).toBe('0.0%');
  });

  it('shows no margin without an MRP, and nothing while a priced field does not read', () => {
    expect(linePreview({ ...BONUS_LINE, mrp: '' }, BOX)?.marginPct).toBeNull();
    expect(linePreview({ ...BONUS_LINE, mrp: '0' }, BOX)?.marginPct).toBeNull();
    const unread: [string, Partial<LineFormText>][] = [
      ['quantity 0', { qty: '0' }],
      ['blank trade price', { tradePrice: '' }],
      ['discount above 100 %', { discount: '101' }],
      ['negative tax', { tax: '-1' }],
      ['bonus in part', { bonusQty: '0.5' }],
    ];
    for (const [name, change] of unread) expect(linePreview({ ...BONUS_LINE, ...change }, BOX), name).toBeNull();
    expect(linePreview(BONUS_LINE, null)).toBeNull();
  });
});

describe('the units a line is bought in', () => {
  const units = [
    { id: 'tab', name: 'Tablet', factor: 1, canBuy: true, deletedAt: null },
    { id: 'strip', name: 'Strip', factor: 10, canBuy: true, deletedAt: null },
    { id: 'carton', name: 'Carton', factor: 1000, canBuy: false, deletedAt: null },
    { id: 'old', name: 'Old box', factor: 50, canBuy: true, deletedAt: 1 },
    { id: 'box', name: 'Box', factor: 100, canBuy: true, deletedAt: null },
  ];

  it('offers the live buyable units largest first, and fills the last bill only in a unit still offered', () => {
    const offered = buyableUnits(units);
    expect(offered.map(unitLabel)).toEqual(['Box (×100)', 'Strip (×10)', 'Tablet']);
    expect(pricePrefill(offered, { unitId: 'strip', tradePrice: 45_050, mrp: 60_000 })).toEqual({ unitId: 'strip', tradePrice: '450.50', mrp: '600' });
    expect(pricePrefill(offered, { unitId: 'carton', tradePrice: 45_050, mrp: 60_000 })).toEqual({ unitId: 'box' });
    expect(pricePrefill(offered, null)).toEqual({ unitId: 'box' });
    expect(pricePrefill([], null)).toBeNull();
  });
});
