// The opening-stock row check: the first problem of a row in field order, its defaults, and the
// rule on how much stock one row may bring.
import { describe, expect, it } from 'vitest';

import { expiryOfMonth } from '../expiry';
import { checkOpeningStockRow, type OpeningStockRowInput } from './opening_stock_row';

const good: OpeningStockRowInput = {
  productName: ' Panadol ',
  baseUnitName: 'tablet',
  packUnitName: 'strip',
  packSize: 10,
  batchNo: ' b12a ',
  expiry: expiryOfMonth(3, 2027),
  qty: 5,
  mrpPerPack: 15_000,
  tradePricePerPack: 12_000,
};

describe('checkOpeningStockRow', () => {
  it('trims, upper-cases the batch and fills the defaults', () => {
    expect(checkOpeningStockRow(good)).toEqual({
      ok: true,
      row: {
        ...good,
        productName: 'Panadol',
        batchNo: 'B12A',
        boxUnitName: '',
        boxSize: 0,
        unitName: '',
        dosageForm: '',
        manufacturerName: '',
      },
    });
    expect(checkOpeningStockRow({ ...good, tradePricePerPack: undefined })).toMatchObject({ ok: true, row: { tradePricePerPack: null } });
  });

  const x = (n: number) => 'x'.repeat(n);
  it.each<[Partial<OpeningStockRowInput>, string]>([
    // Several problems at once: the first field in order is told.
    [{ productName: '  ', baseUnitName: '', qty: 0 }, 'Enter a product name'],
    [{ baseUnitName: ' ', packUnitName: '' }, 'Enter a base unit name'],
    [{ packUnitName: '', packSize: Number.NaN }, 'Enter the strip or box name'],
    [{ packSize: Number.NaN, batchNo: '' }, 'Enter how many are in one strip or box, as a whole number'],
    [{ packSize: 2.5 }, 'How many are in one strip or box must be a whole number'],
    [{ packSize: 0 }, 'A strip or box holds at least 1'],
    [{ packSize: 10_001 }, 'A strip or box holds at most 10,000'],
    [{ boxUnitName: x(61), boxSize: -1 }, 'Box name is too long'],
    [{ boxSize: Number.NaN }, 'Enter the box size as a whole number'],
    [{ boxSize: 1.5 }, 'Box size must be a whole number'],
    [{ boxSize: -1 }, 'Box size must be at least 0'],
    [{ boxSize: 10_001 }, 'Box size must be at most 10,000'],
    [{ unitName: x(61) }, 'Unit name is too long'],
    [{ dosageForm: x(121) }, 'Dosage form is too long'],
    [{ manufacturerName: x(121) }, 'Manufacturer name is too long'],
    [{ batchNo: '   ', expiry: Number.NaN }, 'Enter a batch number'],
    [{ expiry: Number.NaN }, 'Enter the expiry as MM/YYYY, e.g. 03/2027'],
    [{ expiry: expiryOfMonth(3, 2027) + 0.5 }, 'Enter a valid expiry date'],
    [{ expiry: Date.UTC(2027, 2, 15) }, 'Expiry must be the last day of a month'],
    [{ qty: Number.NaN }, 'Enter the quantity as a whole number'],
    [{ qty: 1.5 }, 'Quantity must be a whole number'],
    [{ qty: 0 }, 'Quantity must be at least 1'],
    [{ qty: 1_000_001 }, 'Quantity must be at most 1,000,000 units'],
    [{ mrpPerPack: Number.NaN }, 'Enter a valid MRP'],
    [{ mrpPerPack: -1 }, 'Enter a valid MRP'],
    [{ mrpPerPack: 10.5 }, 'Enter a valid MRP'],
    [{ mrpPerPack: 1_000_000_001 }, 'MRP must be at most Rs 10,000,000'],
    [{ tradePricePerPack: Number.NaN }, 'Enter a valid trade price'],
    [{ tradePricePerPack: -1 }, 'Enter a valid trade price'],
    [{ tradePricePerPack: 1_000_000_001 }, 'Trade price must be at most Rs 10,000,000'],
  ])('%j → %s', (change, message) => {
    expect(checkOpeningStockRow({ ...good, ...change })).toEqual({ ok: false, message });
  });

  it.each<[string, Partial<OpeningStockRowInput>, boolean]>([
    ['a million strips of 1,000', { qty: 1_000_000, packSize: 1_000 }, false],
    ['a million strips of 100, exactly the limit', { qty: 1_000_000, packSize: 100 }, true],
    ['a million counted in the base unit', { qty: 1_000_000, packSize: 1_000, unitName: 'Tablet' }, true],
    ['a million strips named like the base unit, whatever the size says', { qty: 1_000_000, packUnitName: 'TABLET', packSize: 1_000 }, true],
    ['10,000 boxes of 10 strips of 1,000', { qty: 10_000, packSize: 1_000, boxUnitName: 'box', boxSize: 10, unitName: 'box' }, true],
    ['10,001 boxes of 10 strips of 1,000', { qty: 10_001, packSize: 1_000, boxUnitName: 'box', boxSize: 10, unitName: 'Box' }, false],
    ['a box named but holding none, so counted in strips', { qty: 100_000, packSize: 1_000, boxUnitName: 'box', boxSize: 0, unitName: 'box' }, true],
  ])('%s', (_case, change, ok) => {
    const check = checkOpeningStockRow({ ...good, ...change });
    expect(check).toEqual(ok ? expect.objectContaining({ ok: true }) : { ok: false, message: 'Quantity × unit size is more stock than the app can handle in one row' });
  });
});
