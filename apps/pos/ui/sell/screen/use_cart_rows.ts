// The cart table's rows, each view made again only when its line, its product's record or its
// quote line changed: a scan then hands the table the same objects for every row but the new
// one, and the rows that did not change are not drawn again (CartTable).
import { useRef } from 'react';

import type { QuoteLine } from '../quote';
import type { SellableProduct } from '../sellable/sellable_products';
import type { CartLine } from './cart';
import { cartRowView, quotedLineOf, type CartRowView } from './cart_row_view';

interface Made {
  line: CartLine;
  product: SellableProduct | undefined;
  quoted: QuoteLine | null;
  view: CartRowView;
}

export function useCartRows(
  lines: readonly CartLine[],
  products: ReadonlyMap<string, SellableProduct>,
  quoteLines: readonly QuoteLine[],
): CartRowView[] {
  const made = useRef(new Map<string, Made>());
  const next = new Map<string, Made>();
  const views = lines.map((line, index) => {
    const product = products.get(line.productId);
    const quoted = quotedLineOf(line, index, quoteLines);
    const before = made.current.get(line.key);
    const view =
      before !== undefined && before.line === line && before.product === product && before.quoted === quoted ? before.view : cartRowView(line, product, quoted);
    next.set(line.key, { line, product, quoted, view });
    return view;
  });
  // Only what this cart holds is kept: a removed line's view goes with it.
  made.current = next;
  return views;
}
