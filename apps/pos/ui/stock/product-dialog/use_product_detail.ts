// The product the dialog shows, read again after every change; a failed read keeps the last
// product and reports the failure.
import { useCallback, useEffect, useState } from 'react';

import { requireDomainContext } from '../../kit/store/require_domain_context';
import { productDetail, type ProductDetail } from '../products/product_detail';

export interface ProductDetailState {
  detail: ProductDetail | null;
  failure: unknown;
  reload(): void;
}

export function useProductDetail(productId: string | null): ProductDetailState {
  const [detail, setDetail] = useState<ProductDetail | null>(null);
  const [failure, setFailure] = useState<unknown>(null);
  const [round, setRound] = useState(0);

  useEffect(() => {
    if (productId === null) return undefined;
    let live = true;
    productDetail(requireDomainContext(), productId).then(
      (read) => {
        if (!live) return;
        setFailure(null);
        setDetail(read);
      },
      (error: unknown) => live && setFailure(error),
    );
    return () => {
      live = false;
    };
  }, [productId, round]);

  return { detail, failure, reload: useCallback(() => setRound((n) => n + 1), []) };
}
