// The search box's pure rules: the unit a product is added in, what Enter does, and how one
// result reads.
import { describe, expect, it } from 'vitest';

import { translate } from '../../i18n/i18n';
import { expiryOfMonth } from '../../stock';
import { decideEnter, type EnterAction } from './enter_decision';
import { pickDefaultUnit } from './pick_default_unit';
import { resultLine } from './result_line';
import type { SellableProduct, SellableUnit } from './sellable_products';

const unit = (name: string, factor: number, price: number | null = null, isBase = factor === 1): SellableUnit => ({
  id: name.toLowerCase(),
  name,
  factor,
  isBase,
  price,
});

function product(over: Partial<SellableProduct> = {}): SellableProduct {
  return {
    productId: 'p1',
    name: 'Panadol',
    strength: '500mg',
    manufacturer: '',
    rxRequired: false,
    controlled: false,
    qtyOnHand: 0,
    baseUnitName: 'Tablet',
    units: [unit('Box', 100), unit('Strip', 10), unit('Tablet', 1)],
    defaultUnitId: 'strip',
    nearestExpiry: null,
    ...over,
  };
}

describe('pickDefaultUnit', () => {
  const tabletStripBox = [unit('Tablet', 1), unit('Strip', 10), unit('Box', 100)];
  it.each([
    ['tablet, strip 10, box 100 with 500 on hand', tabletStripBox, 500, 'Strip'],
    ['the same with 5 on hand', tabletStripBox, 5, 'Tablet'],
    ['tablet, strip 10, box 30: close packs keep the box', [unit('Tablet', 1), unit('Strip', 10), unit('Box', 30)], 0, 'Box'],
    ['millilitre and bottle 100', [unit('ml', 1), unit('Bottle', 100)], 0, 'Bottle'],
    ['no base unit: strip 10 and box 100 with nothing on hand', [unit('Strip', 10, null, false), unit('Box', 100)], 0, 'Strip'],
    ['less on hand than the smallest unit', [unit('Strip', 10, null, false), unit('Box', 100)], 4, 'Strip'],
  ])('%s', (_name, units, onHand, want) => {
    expect(pickDefaultUnit(units, onHand)?.name).toBe(want);
  });

  it('has none without units', () => {
    expect(pickDefaultUnit([], 10)).toBeNull();
  });
});

describe('decideEnter', () => {
  const found = product();
  const other = product({ productId: 'p2', defaultUnitId: 'tablet' });
  const noUnit = product({ productId: 'p3', defaultUnitId: null });
  const add = (p: SellableProduct, unitId: string): EnterAction => ({ kind: 'add', product: p, unitId });
  it.each<[string, Parameters<typeof decideEnter>[0], EnterAction]>([
    ['empty text', { text: '', barcodeMatch: found, results: [found], selected: 0 }, { kind: 'none' }],
    ['a barcode match before the list', { text: '8964000000011', barcodeMatch: found, results: [other], selected: 0 }, add(found, 'strip')],
    ['digits only, not a barcode', { text: '123456', barcodeMatch: null, results: [other], selected: 0 }, { kind: 'unknownCode', code: '123456' }],
    ['five digits search as text', { text: '12345', barcodeMatch: null, results: [other], selected: 0 }, add(other, 'tablet')],
    ['the selected result', { text: 'pan', barcodeMatch: null, results: [found, other], selected: 1 }, add(other, 'tablet')],
    ['a selection past the list takes the first', { text: 'pan', barcodeMatch: null, results: [found], selected: 3 }, add(found, 'strip')],
    ['a result without a default unit', { text: 'pan', barcodeMatch: null, results: [noUnit], selected: 0 }, { kind: 'none' }],
    ['nothing found, a code-like text', { text: 'AB12CD', barcodeMatch: null, results: [], selected: 0 }, { kind: 'unknownCode', code: 'AB12CD' }],
    ['nothing found, a code with a space', { text: 'AB 12CD', barcodeMatch: null, results: [], selected: 0 }, { kind: 'none' }],
    ['nothing found, no digit', { text: 'abcdefg', barcodeMatch: null, results: [], selected: 0 }, { kind: 'none' }],
    ['nothing found, too short', { text: 'AB12C', barcodeMatch: null, results: [], selected: 0 }, { kind: 'none' }],
  ])('%s', (_name, state, want) => {
    expect(decideEnter(state)).toEqual(want);
  });
});

describe('resultLine', () => {
  const t = (key: string, args?: Record<string, unknown>) => translate(key, args);
  const expiry = expiryOfMonth(6, 2027);
  it.each<[string, Partial<SellableProduct>, ReturnType<typeof resultLine>]>([
    [
      'in stock, strip by default: maker, Rx and expiry; box price then strip price',
      {
        manufacturer: 'GSK',
        rxRequired: true,
        qtyOnHand: 234,
        nearestExpiry: expiry,
        units: [unit('Box', 100, 120_000), unit('Strip', 10, 12_000), unit('Tablet', 1, 1_200)],
      },
      { title: 'Panadol 500mg · Rx · GSK · Exp 06/27', stock: '2 Boxes + 34 Tablets', outOfStock: false, prices: ['Rs 1,200/Box', 'Rs 120/Strip'] },
    ],
    [
      'the largest pack is the default: one price',
      { qtyOnHand: 100, defaultUnitId: 'box', units: [unit('Box', 100, 120_000), unit('Tablet', 1, 1_200)] },
      { title: 'Panadol 500mg', stock: '1 Box', outOfStock: false, prices: ['Rs 1,200/Box'] },
    ],
    [
      'only a base unit, the strength already in the name',
      { name: 'Calpol 120mg syrup', strength: '120mg', qtyOnHand: 3, baseUnitName: 'Bottle', defaultUnitId: 'bottle', units: [unit('Bottle', 1, 25_000)] },
      { title: 'Calpol 120mg syrup', stock: '3 Bottles', outOfStock: false, prices: ['Rs 250/Bottle'] },
    ],
    [
      'out of stock: no prices',
      {},
      { title: 'Panadol 500mg', stock: 'Out of stock', outOfStock: true, prices: [] },
    ],
  ])('%s', (_name, over, want) => {
    expect(resultLine(product(over), t)).toEqual(want);
  });
});
