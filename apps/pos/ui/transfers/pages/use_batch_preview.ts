// The new-transfer dialog's preview of which batches a medicine would leave from: the draft's
// quantity of it plus what is being added, allocated by earliest expiry. Only the newest ask
// shows.
import { useEffect, useState } from 'react';

import type { DomainContext } from '../../data';
import { suggestTransferBatches, type BatchSuggestion } from '../drafts/suggest_batches';

export type BatchPreview = { kind: 'none' } | { kind: 'batches'; batches: BatchSuggestion[] } | { kind: 'short'; available: number };

export function useBatchPreview(ctx: DomainContext | null, productId: string | null, held: number, adding: number | null): BatchPreview {
  const [preview, setPreview] = useState<BatchPreview>({ kind: 'none' });
  useEffect(() => {
    if (ctx === null || productId === null || adding === null || adding < 1) {
      setPreview({ kind: 'none' });
      return;
    }
    let live = true;
    const wanted = held + adding;
    suggestTransferBatches(ctx, productId, wanted).then(
      (batches) => {
        if (!live) return;
        const covered = batches.reduce((sum, b) => sum + b.suggestedQtyBase, 0);
        setPreview(covered < wanted ? { kind: 'short', available: Math.max(0, covered - held) } : { kind: 'batches', batches });
      },
      () => live && setPreview({ kind: 'none' }),
    );
    return () => {
      live = false;
    };
  }, [ctx, productId, held, adding]);
  return preview;
}
