import { describe, expect, it } from 'vitest';

import { groupBySupplier, reorderMessage, reorderMessageMany } from './reorder_messages';
import { inBuyUnits, orderQuantityText, suggestedOrder, type ReorderRow } from './reorder_row';

const box = { name: 'Box', factor: 30 };

function row(over: Partial<ReorderRow> = {}): ReorderRow {
  return {
    productId: 'p',
    name: 'Panadol',
    strength: '500mg',
    manufacturer: '',
    baseUnitName: 'Tablet',
    qtyOnHand: 20,
    reorderLevel: 50,
    sold30: 50,
    missed30: 0,
    suggested: 80,
    supplier: null,
    buyUnit: null,
    ...over,
  };
}

describe('buying units', () => {
  it('turns base units into buying units and whole units to order', () => {
    const cases: [string, Partial<ReorderRow>, { in20: number; order: number; text: string }][] = [
      // Level 50, 20 on hand, 60 sold less 10 restocked: 80 tablets, ceil(2.67) = 3 boxes.
      ['boxes of 30', { buyUnit: box }, { in20: 0.7, order: 3, text: '3 Boxes' }],
      ['no buying unit', {}, { in20: 20, order: 80, text: '80 Tablets' }],
      ['a little suggested is still one box', { buyUnit: box, suggested: 1 }, { in20: 0.7, order: 1, text: '1 Box' }],
      ['nothing suggested', { buyUnit: box, suggested: 0 }, { in20: 0.7, order: 0, text: '1 Box' }],
      ['an exact number of boxes', { buyUnit: box, suggested: 60 }, { in20: 0.7, order: 2, text: '2 Boxes' }],
    ];
    for (const [name, over, want] of cases) {
      const r = row(over);
      expect({ in20: inBuyUnits(20, r), order: suggestedOrder(r), text: orderQuantityText(r) }, name).toEqual(want);
    }
    expect(inBuyUnits(45, row({ buyUnit: box }))).toBe(1.5);
  });
});

describe('order messages', () => {
  const signature = { owner: 'Amna Khan', store: 'Shifa Pharmacy', address: 'Shop 4, Main Road' };

  it('writes one item in seven lines, the address on a line of its own when set', () => {
    expect(reorderMessage(row({ buyUnit: box }), signature).split('\n')).toEqual([
      'Assalam o Alaikum,',
      'Please send:',
      'Panadol 500mg: 3 Boxes',
      '',
      'Thank you,',
      'Amna Khan',
      'Shifa Pharmacy',
      'Shop 4, Main Road',
    ]);
    expect(reorderMessage(row(), { ...signature, address: '  ' }).split('\n')).toEqual([
      'Assalam o Alaikum,',
      'Please send:',
      'Panadol 500mg: 80 Tablets',
      '',
      'Thank you,',
      'Amna Khan',
      'Shifa Pharmacy',
    ]);
  });

  it('lists every item of a supplier on a line of its own', () => {
    const rows = [row({ buyUnit: box }), row({ name: 'Brufen', strength: '', suggested: 12 })];
    expect(reorderMessageMany(rows, { ...signature, address: '' }).split('\n')).toEqual([
      'Assalam o Alaikum,',
      'Please send:',
      '- Panadol 500mg: 3 Boxes',
      '- Brufen: 12 Tablets',
      '',
      'Thank you,',
      'Amna Khan',
      'Shifa Pharmacy',
    ]);
  });

  it('groups rows by supplier name, those without a supplier last', () => {
    const zafar = { id: 's1', name: 'Zafar Traders', phone: null };
    const ali = { id: 's2', name: 'Ali Medicos', phone: '03001234567' };
    const rows = [
      row({ productId: 'a', supplier: null }),
      row({ productId: 'b', supplier: zafar }),
      row({ productId: 'c', supplier: ali }),
      row({ productId: 'd', supplier: zafar }),
    ];
    expect(groupBySupplier(rows).map((g) => [g.supplier?.name ?? null, g.rows.map((r) => r.productId)])).toEqual([
      ['Ali Medicos', ['c']],
      ['Zafar Traders', ['b', 'd']],
      [null, ['a']],
    ]);
  });
});
