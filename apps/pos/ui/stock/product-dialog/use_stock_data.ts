// The stock section's reads: the product's batches and its newest 50 movements, together.
import { useCallback, useEffect, useState } from 'react';

import { requireDomainContext } from '../../kit/store/require_domain_context';
import { productBatches, type BatchWithStock } from '../batch_reads';
import { movementHistory, type MovementHistoryRow } from '../movement_history';

export const MOVEMENT_ROWS = 50;

export interface StockData {
  batches: BatchWithStock[];
  movements: MovementHistoryRow[];
}

export function useStockData(productId: string): { data: StockData | null; failure: unknown; reload(): void } {
  const [data, setData] = useState<StockData | null>(null);
  const [failure, setFailure] = useState<unknown>(null);
  const [round, setRound] = useState(0);

  useEffect(() => {
    let live = true;
    const ctx = requireDomainContext();
    Promise.all([productBatches(ctx, productId), movementHistory(ctx, productId, MOVEMENT_ROWS)]).then(
      ([batches, movements]) => {
        if (!live) return;
        setFailure(null);
        setData({ batches, movements });
      },
      (error: unknown) => live && setFailure(error),
    );
    return () => {
      live = false;
    };
  }, [productId, round]);

  return { data, failure, reload: useCallback(() => setRound((n) => n + 1), []) };
}
