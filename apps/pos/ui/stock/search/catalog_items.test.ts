import { describe, expect, it } from 'vitest';

import { CATALOG_HIT_COLUMNS, catalogItemOfRow, readCatalogRows } from './catalog_items';
import { catalogHitOfRow } from './search_catalog';

const columns = [...CATALOG_HIT_COLUMNS];
const asArray = (row: Record<string, unknown>) => columns.map((column) => row[column]);

const row = (over: Record<string, unknown> = {}) => ({
  id: 'cat_0123456789abcdef0123',
  brand_name: 'Fexofenadine',
  strength: '120mg',
  dosage_form: 'Tablet',
  manufacturer: 'Tallowbrook Pharmaceuticals (Pvt) Ltd',
  kind: 'medicine',
  base_unit: 'tablet',
  pack_unit: 'strip',
  pack_size: 10,
  box_unit: '',
  box_size: 2,
  net_quantity: '',
  generic_name: 'Fexofenadine',
  ...over,
});

describe('catalogue rows', () => {
  it('reads a row as an array in column order or as an object, alike', () => {
    const [fromArray, fromObject] = readCatalogRows([asArray(row()), row()]);
    expect(fromArray).toEqual(fromObject);
    expect(catalogHitOfRow(fromArray)).toEqual({
      source: 'master',
      id: 'cat_0123456789abcdef0123',
      name: 'Fexofenadine (Tallowbrook)',
      strength: '120mg',
      dosageForm: 'Tablet',
      manufacturer: 'Tallowbrook Pharmaceuticals (Pvt) Ltd',
      kind: 'medicine',
      pack: { baseUnit: 'tablet', packUnit: 'strip', packSize: 10, boxUnit: 'box', boxSize: 2, netQuantity: '' },
    });
  });

  it('makes the counts of a hit usable and leaves out an empty kind', () => {
    const cases: [Record<string, unknown>, { packSize: number; boxSize: number; boxUnit: string }][] = [
      [{ pack_size: 2.7, box_size: 3.9 }, { packSize: 2, boxSize: 3, boxUnit: 'box' }],
      [{ pack_size: 0, box_size: -1 }, { packSize: 1, boxSize: 0, boxUnit: '' }],
      [{ pack_size: null, box_size: 'x' }, { packSize: 1, boxSize: 0, boxUnit: '' }],
      [{ pack_size: '6', box_size: '4', box_unit: 'carton' }, { packSize: 6, boxSize: 4, boxUnit: 'carton' }],
    ];
    for (const [over, want] of cases) {
      expect(catalogHitOfRow(readCatalogRows([row(over)])[0]).pack, JSON.stringify(over)).toMatchObject(want);
    }
    for (const kind of ['', null]) expect(catalogHitOfRow(readCatalogRows([row({ kind })])[0])).not.toHaveProperty('kind');
  });

  it('normalises an item for materialisation', () => {
    const item = catalogItemOfRow({
      ...row(),
      brand_name: ' Fexofenadine ',
      strength: null,
      manufacturer: ' Tallowbrook ',
      generic_name: ' Fexofenadine ',
      pack_size: -4,
      pack_unit: ' Strip ',
      barcode: ' 2200047382154 ',
      kind: null,
      base_unit: ' Tablet ',
      box_unit: ' BOX ',
      box_size: 'n/a',
      net_quantity: ' 100ml ',
      rx_required: 1,
      controlled: '1',
    });
    expect(item).toEqual({
      id: 'cat_0123456789abcdef0123',
      brandName: ' Fexofenadine ',
      strength: '',
      dosageForm: 'Tablet',
      manufacturer: 'Tallowbrook',
      genericName: 'Fexofenadine',
      packSize: 1,
      packUnit: 'strip',
      barcode: '2200047382154',
      kind: 'medicine',
      baseUnit: 'tablet',
      boxUnit: 'box',
      boxSize: 0,
      netQuantity: '100ml',
      rxRequired: true,
      controlled: false,
    });
  });
});
