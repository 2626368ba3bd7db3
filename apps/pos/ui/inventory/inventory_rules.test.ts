// The inventory screens' pure rules: bulk rows (units, checks, prices per unit, the import row)
// and the expiry screen's groups and custom days.
import { describe, expect, it } from 'vitest';

import { expiryOfMonth } from '../stock';
import { countedUnit, emptyBulkRow, pricesPerOtherUnit, rowProblems, rowUnits, toImportRow, typedExpiry, type BulkRow } from './list/bulk_rows';
import { customDaysOf, EXPIRY_GROUPS, inExpiryGroup, reportWindow } from './expiry/expiry_groups';

const row = (change: Partial<BulkRow>): BulkRow => ({ ...emptyBulkRow(), ...change });
const filled = (change: Partial<BulkRow> = {}): BulkRow =>
  row({ productText: 'Panadol 500mg', stripSize: '10', boxSize: '20', batchNo: 'b-1', month: '2', year: '27', qty: '3', mrp: '35.5', ...change });

describe('bulk rows', () => {
  it('builds a row\'s units from the names and sizes typed', () => {
    const cases: [string, Partial<BulkRow>, [string, number][]][] = [
      ['tablet, strip 10, box 20', { stripSize: '10', boxSize: '20' }, [['tablet', 1], ['strip', 10], ['box', 200]]],
      ['strip named like the base: single', { stripUnit: 'Tablet', stripSize: '10', boxSize: '2' }, [['tablet', 1]]],
      ['strip of 1: no strip, so no box', { stripSize: '1', boxSize: '5' }, [['tablet', 1]]],
      ['box named like the strip', { stripSize: '10', boxUnit: 'strip', boxSize: '3' }, [['tablet', 1], ['strip', 10]]],
      ['strip without a box size', { stripSize: '10' }, [['tablet', 1], ['strip', 10]]],
    ];
    for (const [name, change, units] of cases) {
      expect([name, rowUnits(row(change)).map((u) => [u.name, u.factor])]).toEqual([name, units]);
    }
    expect(countedUnit(filled())).toEqual({ name: 'box', factor: 200 });
    expect(countedUnit(filled({ countedUnit: 'strip' }))).toEqual({ name: 'strip', factor: 10 });
    expect(countedUnit(filled({ countedUnit: 'vial' }))).toBeNull();
  });

  it('reports empty fields only after a save was tried, and wrong values at once', () => {
    const fresh = row({ stripUnit: '', boxUnit: '' });
    expect(rowProblems(fresh, false)).toEqual({});
    expect(rowProblems(fresh, true)).toEqual({
      productText: 'inventory.bulk.enterProduct',
      batchNo: 'inventory.bulk.enterBatch',
      month: 'inventory.bulk.validExpiry',
      qty: 'inventory.bulk.wholeQty',
      mrp: 'inventory.bulk.validAmount',
    });
    const cases: [string, Partial<BulkRow>, Record<string, string>][] = [
      ['a good row', {}, {}],
      ['box without strip', { stripUnit: '', boxSize: '3' }, { boxUnit: 'inventory.bulk.boxNeedsStrip' }],
      ['strip size not whole', { stripSize: '2.5' }, { stripSize: 'inventory.bulk.enterStripSize' }],
      ['box size 0', { boxSize: '0' }, { boxSize: 'inventory.bulk.enterBoxSize' }],
      ['month 13', { month: '13' }, { month: 'inventory.bulk.validExpiry' }],
      ['year 2101', { year: '2101' }, { month: 'inventory.bulk.validExpiry' }],
      ['year 1999', { year: '1999' }, { month: 'inventory.bulk.validExpiry' }],
      ['month without year', { year: '' }, { month: 'inventory.bulk.validExpiry' }],
      ['quantity 0', { qty: '0' }, { qty: 'inventory.bulk.wholeQty' }],
      ['quantity 1.5', { qty: '1.5' }, { qty: 'inventory.bulk.wholeQty' }],
      ['negative MRP', { mrp: '-1' }, { mrp: 'inventory.bulk.validAmount' }],
      ['trade price text', { tradePrice: 'abc' }, { tradePrice: 'inventory.bulk.validAmount' }],
      ['a unit no longer there', { countedUnit: 'vial' }, { countedUnit: 'inventory.bulk.chooseUnit' }],
    ];
    for (const [name, change, problems] of cases) {
      expect([name, rowProblems(filled(change), false)]).toEqual([name, problems]);
    }
  });

  it('reads two-digit years as 20xx and stores the end of the month', () => {
    expect(typedExpiry('2', '27')).toBe(expiryOfMonth(2, 2027));
    expect(new Date(typedExpiry('2', '27')!).toISOString()).toBe('2027-02-28T00:00:00.000Z');
    expect(typedExpiry('12', '2100')).toBe(expiryOfMonth(12, 2100));
    expect(typedExpiry('0', '27')).toBeNull();
  });

  it('shows a price typed per the counted unit per each other unit', () => {
    // Rs 35.50 a box of 20 strips of 10 tablets.
    expect(pricesPerOtherUnit(filled(), 3_550)).toEqual([
      { unit: 'tablet', paisa: 18 },
      { unit: 'strip', paisa: 178 },
    ]);
    expect(pricesPerOtherUnit(filled({ countedUnit: 'strip' }), 3_550)).toEqual([
      { unit: 'tablet', paisa: 355 },
      { unit: 'box', paisa: 71_000 },
    ]);
  });

  it('becomes the opening-stock row the import expects', () => {
    expect(toImportRow(filled({ batchNo: ' b-1 ', manufacturerName: ' GSK ', dosageForm: 'Tablet', tradePrice: '' }))).toEqual({
      productName: 'Panadol 500mg',
      baseUnitName: 'tablet',
      packUnitName: 'strip',
      packSize: 10,
      boxUnitName: 'box',
      boxSize: 20,
      unitName: 'box',
      dosageForm: 'Tablet',
      manufacturerName: 'GSK',
      batchNo: 'B-1',
      expiry: expiryOfMonth(2, 2027),
      qty: 3,
      mrpPerPack: 3_550,
      tradePricePerPack: null,
    });
    expect(toImportRow(filled({ stripUnit: 'tablet', tradePrice: '0' }))).toMatchObject({
      packUnitName: 'tablet',
      packSize: 1,
      boxUnitName: '',
      boxSize: 0,
      unitName: 'tablet',
      tradePricePerPack: 0,
    });
  });
});

describe('expiry groups', () => {
  const groupsOf = (row: { bucket: 'expired' | 'd30' | 'd60' | 'd90' | 'later'; daysLeft: number }, customDays = 90) =>
    EXPIRY_GROUPS.filter((group) => inExpiryGroup(row, group, customDays));

  it('puts a row in the groups its days left reach', () => {
    expect(groupsOf({ bucket: 'expired', daysLeft: 0 })).toEqual(['expired', 'all']);
    expect(groupsOf({ bucket: 'd30', daysLeft: 25 })).toEqual(['d30', 'd60', 'd90', 'custom', 'all']);
    expect(groupsOf({ bucket: 'd90', daysLeft: 75 }, 60)).toEqual(['d90', 'all']);
    expect(groupsOf({ bucket: 'later', daysLeft: 120 }, 120)).toEqual(['custom', 'all']);
  });

  it('takes typed custom days only as a whole number from 30 to 365', () => {
    const cases: [string, number][] = [['400', 120], ['29', 120], ['abc', 120], ['', 120], ['45.5', 120], ['30', 30], [' 365 ', 365]];
    expect(cases.map(([typed]) => [typed, customDaysOf(typed, 120)])).toEqual(cases);
  });

  it('reads the report as far as the largest of 90, the store\'s days and the custom days', () => {
    expect(reportWindow(180, 60)).toBe(180);
    expect(reportWindow(30, 45)).toBe(90);
    expect(reportWindow(90, 200)).toBe(200);
  });
});
