// Saving a stock adjustment under the id kept for its batch, quantity and reason. An answer lost
// on the way back from the main PC is settled by looking the id up while the main PC is
// reachable: found, it was saved; not found, it was not, and the same id is offered again.
import { useState } from 'react';
import { toast } from 'sonner';

import { DomainErrorCode, isDomainError, isOutcomeUnknown } from '../../data';
import { placeFailure } from '../../kit/forms/form_failure';
import { requireDomainContext } from '../../kit/store/require_domain_context';
import { useIdempotentId } from '../../kit/store/use_idempotent_id';
import { useWatchPendingSale } from '../../kit/store/use_watch_pending_sale';
import { useLookup } from '../../kit/translate/use_lookup';
import { adjustStock } from '../adjust_stock';
import { getMovement, type StockMovement } from '../movement_reads';
import { useApproved } from './use_approved';

export interface AdjustFlow {
  saving: boolean;
  checking: boolean;
  fieldErrors: Record<string, string>;
  message: string | null;
  send(productId: string, input: { batchId: string; qtyBase: number; reason: string }): Promise<void>;
}

export function useAdjustFlow(onDone: () => void): AdjustFlow {
  const t = useLookup();
  const k = (key: string) => t(`inventory.product.stock.${key}`);
  const ids = useIdempotentId();
  const runApproved = useApproved();
  const [saving, setSaving] = useState(false);
  const [checking, setChecking] = useState<string | null>(null);
  const [fieldErrors, setFieldErrors] = useState<Record<string, string>>({});
  const [message, setMessage] = useState<string | null>(null);

  const finish = (text: string) => {
    toast.success(text);
    ids.reset();
    onDone();
  };

  useWatchPendingSale<string, StockMovement>(
    checking,
    (movementId) => getMovement(requireDomainContext(), movementId),
    () => {
      setChecking(null);
      finish(k('alreadySaved'));
    },
    () => {
      setChecking(null);
      toast.error(k('notSaved'));
    },
  );

  const send: AdjustFlow['send'] = async (productId, input) => {
    const movementId = ids.idFor(JSON.stringify(input));
    setSaving(true);
    setMessage(null);
    setFieldErrors({});
    try {
      const done = await runApproved('inventory.stock_adjusted', { productId, qtyBase: input.qtyBase }, (owner) =>
        adjustStock(requireDomainContext(), owner, { ...input, movementId }),
      );
      if (done !== null) finish(k('adjusted'));
    } catch (error) {
      if (isDomainError(error, DomainErrorCode.ADJUSTMENT_ALREADY_SAVED)) finish(k('alreadySaved'));
      else if (isOutcomeUnknown(error)) setChecking(movementId);
      else {
        const placed = placeFailure(error, ['batchId', 'qtyBase', 'reason'], t);
        const { qtyBase, ...rest } = placed.fieldErrors;
        setFieldErrors(qtyBase !== undefined ? { ...rest, qty: qtyBase } : rest);
        setMessage(placed.formError);
      }
    } finally {
      setSaving(false);
    }
  };

  return { saving, checking: checking !== null, fieldErrors, message, send };
}
