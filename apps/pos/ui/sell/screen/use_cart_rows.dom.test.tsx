// @vitest-environment jsdom
// The cart's row views stay the same objects while their line, product record and quote line
// do, so a scan hands the table a new view for the new row alone; a changed quantity, a new
// quote line or a line that moved makes that row's view anew.
import { renderHook } from '@testing-library/react';
import { describe, expect, it } from 'vitest';

import type { QuoteLine } from '../quote';
import type { SellableProduct } from '../sellable/sellable_products';
import type { CartLine } from './cart';
import { useCartRows } from './use_cart_rows';

const line = (key: string, qty = 1): CartLine => ({ key, productId: `p-${key}`, unitId: `u-${key}`, qty, discount: null });
const product = (key: string): SellableProduct => ({
  productId: `p-${key}`,
  name: `Product ${key}`,
  strength: '',
  manufacturer: '',
  rxRequired: false,
  controlled: false,
  qtyOnHand: 10,
  baseUnitName: 'Tablet',
  units: [{ id: `u-${key}`, name: 'Tablet', factor: 1 }],
  defaultUnitId: `u-${key}`,
  nearestExpiry: null,
} as SellableProduct);
const quoted = (of: CartLine, index: number) => ({ index, productId: of.productId, unitId: of.unitId, amount: 100 * of.qty }) as QuoteLine;

describe('useCartRows', () => {
  it('makes a view anew only for a line whose line, product or quote line changed', () => {
    const [a, b, c] = [line('a'), line('b'), line('c')];
    const products = new Map(['a', 'b', 'c', 'd'].map((key) => [`p-${key}`, product(key)]));
    const quote = [quoted(a, 0), quoted(b, 1), quoted(c, 2)];
    const { result, rerender } = renderHook(({ lines, quoteLines }) => useCartRows(lines, products, quoteLines), {
      initialProps: { lines: [a, b, c], quoteLines: quote },
    });
    const first = result.current;
    expect(first.map((row) => row.quoted)).toEqual(quote);

    // A scan: the new row only, its quote line still to come.
    const d = line('d');
    rerender({ lines: [a, b, c, d], quoteLines: quote });
    expect(result.current.slice(0, 3).every((row, i) => row === first[i])).toBe(true);
    expect(result.current[3]).toMatchObject({ line: d, name: 'Product d', quoted: null });

    // Its quote comes, and b's quantity grows: b and d are new, a and c are not.
    const b2 = line('b', 2);
    const later = result.current;
    rerender({ lines: [a, b2, c, d], quoteLines: [quote[0], quoted(b2, 1), quote[2], quoted(d, 3)] });
    expect(result.current.map((row, i) => row === later[i])).toEqual([true, false, true, false]);

    // a taken out: b moves to a's place, where a's quote line still stands until the next quote.
    rerender({ lines: [b2, c, d], quoteLines: [quote[0], quoted(b2, 1), quote[2], quoted(d, 3)] });
    expect(result.current.map((row) => row.quoted)).toEqual([null, null, null]);
  });
});
