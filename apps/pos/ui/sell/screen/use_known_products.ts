// The sellable record of every product in the cart: the search and the scans hand theirs in,
// any other (a restored or recalled cart) is fetched once. Rows use it for names and units.
import { useCallback, useEffect, useState } from 'react';

import { requireDomainContext } from '../../kit/store/require_domain_context';
import { sellableProducts, type SellableProduct } from '../sellable/sellable_products';
import type { Cart } from './cart';

export interface KnownProducts {
  products: ReadonlyMap<string, SellableProduct>;
  keep(product: SellableProduct): void;
  forget(productId: string): void;
}

export function useKnownProducts(cart: Cart): KnownProducts {
  const [products, setProducts] = useState<ReadonlyMap<string, SellableProduct>>(new Map());
  const keep = useCallback((product: SellableProduct) => setProducts((known) => new Map(known).set(product.productId, product)), []);
  const forget = useCallback(
    (productId: string) =>
      setProducts((known) => {
        const next = new Map(known);
        next.delete(productId);
        return next;
      }),
    [],
  );

  const missing = cart.lines.map((line) => line.productId).filter((id) => !products.has(id));
  const missingKey = [...new Set(missing)].sort().join(',');
  useEffect(() => {
    if (missingKey === '') return;
    let current = true;
    sellableProducts(requireDomainContext(), missingKey.split(',')).then(
      (found) => {
        if (current) setProducts((known) => new Map([...known, ...found.map((p) => [p.productId, p] as const)]));
      },
      // The row still shows what the quote says; the next change asks again.
      () => undefined,
    );
    return () => {
      current = false;
    };
  }, [missingKey]);

  return { products, keep, forget };
}
