import { describe, expect, it } from 'vitest';

import { translate } from '../../i18n/i18n';
import { packFromUnits, unitsPlanFromCatalog, type CatalogPack, type PackedItem } from './catalog_pack';
import { catalogKindLabel } from './catalog_kinds';
import { describePack } from './pack_text';

const unit = (name: string, factor: number, isBase = false) => ({ name, factor, isBase });

describe('packs', () => {
  it('describes a product by its units: the smallest other unit is the pack, the largest of two or more the box', () => {
    const none = { baseUnit: '', packUnit: '', packSize: 1, boxUnit: '', boxSize: 0, netQuantity: '' };
    const cases: [string, ReturnType<typeof unit>[], CatalogPack][] = [
      ['no units', [], none],
      ['base only', [unit('bottle', 1, true)], { ...none, baseUnit: 'bottle', packUnit: 'bottle' }],
      ['first unit as base', [unit('strip', 10), unit('tablet', 1)], { ...none, baseUnit: 'strip', packUnit: 'tablet' }],
      [
        'base, strip and box, in any order',
        [unit('box', 30), unit('tablet', 1, true), unit('strip', 10)],
        { ...none, baseUnit: 'tablet', packUnit: 'strip', packSize: 10, boxUnit: 'box', boxSize: 3 },
      ],
      ['box factor not a whole number of strips', [unit('tablet', 1, true), unit('strip', 10), unit('box', 25)], {
        ...none,
        baseUnit: 'tablet',
        packUnit: 'strip',
        packSize: 10,
        boxUnit: 'box',
        boxSize: 3,
      }],
      ['two others of one factor', [unit('tablet', 1, true), unit('strip', 10), unit('card', 10)], {
        ...none,
        baseUnit: 'tablet',
        packUnit: 'strip',
        packSize: 10,
      }],
    ];
    for (const [label, units, want] of cases) expect(packFromUnits(units), label).toEqual(want);
  });

  it('plans the units of a new product from the item', () => {
    const item = (over: Partial<PackedItem>): PackedItem => ({
      dosageForm: 'Tablet',
      baseUnit: 'tablet',
      packUnit: 'strip',
      packSize: 10,
      boxUnit: 'box',
      boxSize: 3,
      ...over,
    });
    const cases: [string, PackedItem, ReturnType<typeof unitsPlanFromCatalog>][] = [
      ['tablet, strip of 10, box of 3', item({}), { base: 'tablet', pack: { name: 'strip', factor: 10 }, box: { name: 'box', factor: 30 } }],
      ['pack unit is the base unit', item({ packUnit: 'tablet', boxUnit: '', boxSize: 0 }), { base: 'tablet' }],
      ['box without a pack', item({ packSize: 1, boxUnit: '', boxSize: 12 }), { base: 'tablet', box: { name: 'box', factor: 12 } }],
      ['unnamed pack', item({ packUnit: '', boxSize: 0 }), { base: 'tablet', pack: { name: 'box', factor: 10 } }],
      ['no base unit: the form gives it', item({ baseUnit: '', boxSize: 5 }), { base: 'tablet', pack: { name: 'strip', factor: 10 } }],
      ['no base unit, a single piece', item({ baseUnit: '', packUnit: 'bottle', packSize: 1, dosageForm: 'Syrup' }), { base: 'bottle' }],
      ['no base unit, an unlisted form', item({ baseUnit: '', packUnit: 'pack', dosageForm: 'Other' }), { base: 'pack' }],
      ['no base unit, form unit is the pack', item({ baseUnit: '', packUnit: 'sachet', dosageForm: ' Sachet ' }), { base: 'sachet' }],
    ];
    for (const [label, given, want] of cases) expect(unitsPlanFromCatalog(given), label).toEqual(want);
  });

  it('shows the net quantity, else the strip and box counts, else the unit', () => {
    const pack = (over: Partial<CatalogPack>): CatalogPack => ({
      baseUnit: 'tablet',
      packUnit: 'strip',
      packSize: 10,
      boxUnit: 'box',
      boxSize: 3,
      netQuantity: '',
      ...over,
    });
    const cases: [CatalogPack, string][] = [
      [pack({ netQuantity: ' 100ml ' }), '100ml'],
      [pack({}), 'Strip of 10 · Box of 3'],
      [pack({ boxSize: 0 }), 'Strip of 10'],
      [pack({ packUnit: 'Pack', boxUnit: '' }), 'Box of 10 · Box of 3'],
      [pack({ packUnit: 'blister', boxUnit: 'carton' }), 'Blister · Carton'],
      [pack({ packSize: 1, boxSize: 0 }), 'Tablet'],
      [pack({ baseUnit: '', packUnit: 'bottle', packSize: 1, boxSize: 0 }), 'Bottle'],
      [pack({ packUnit: '', boxSize: 0 }), 'Tablet'],
    ];
    for (const [given, want] of cases) expect(describePack(translate, given), JSON.stringify(given)).toBe(want);
  });

  it('badges every kind but medicines and unknown ones', () => {
    const cases: [string | null, string | null][] = [
      ['supplement', 'Supplement'],
      ['herbal', 'Herbal'],
      ['baby', 'Baby care'],
      ['medical', 'Medical'],
      ['personal_care', 'Personal care'],
      ['medicine', null],
      ['cosmetic', null],
      [null, null],
    ];
    for (const [kind, want] of cases) expect(catalogKindLabel(translate, kind), String(kind)).toBe(want);
  });
});
