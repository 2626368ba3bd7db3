// Sending a supplier return from the dialog under the id kept for its payload. A return the main
// PC may or may not have saved (its answer was lost on the way back to a counter) is checked:
// looked up by its id while the main PC is reachable, until it is found, and finishes as one
// already recorded, or is known missing, and may be sent again.
import { useState } from 'react';
import { toast } from 'sonner';

import { DomainErrorCode, errorMessage, isDomainError, isOutcomeUnknown } from '../../data';
import type { SessionUser } from '../../kit/store/session_user';
import { requireDomainContext } from '../../kit/store/require_domain_context';
import { useIdempotentId } from '../../kit/store/use_idempotent_id';
import { useWatchPendingSale } from '../../kit/store/use_watch_pending_sale';
import { useLookup } from '../../kit/translate/use_lookup';
import { createSupplierReturn } from './create_supplier_return';
import type { SupplierReturnInput } from './supplier_return_input';
import { loadSupplierReturn, type SupplierReturn } from './supplier_return_reads';

export interface SupplierReturnFlow {
  saving: boolean;
  checking: boolean;
  /** Shown above the buttons. */
  message: string | null;
  say(message: string | null): void;
  send(payload: Omit<SupplierReturnInput, 'returnId'>): Promise<void>;
}

export function useSupplierReturnFlow(actor: SessionUser, onDone: () => void): SupplierReturnFlow {
  const t = useLookup();
  const ids = useIdempotentId();
  const [saving, setSaving] = useState(false);
  const [checking, setChecking] = useState<string | null>(null);
  const [message, setMessage] = useState<string | null>(null);

  const finish = (text: string) => {
    toast.success(text);
    ids.reset();
    onDone();
  };

  useWatchPendingSale<string, SupplierReturn>(
    checking,
    (returnId) => loadSupplierReturn(requireDomainContext(), returnId),
    () => {
      setChecking(null);
      finish(t('purchases.supplierReturn.alreadyRecorded'));
    },
    () => {
      setChecking(null);
      toast.error(t('purchases.supplierReturn.notRecorded'));
    },
  );

  const send = async (payload: Omit<SupplierReturnInput, 'returnId'>) => {
    const returnId = ids.idFor(JSON.stringify(payload));
    setSaving(true);
    setMessage(null);
    try {
      await createSupplierReturn(requireDomainContext(), actor, { ...payload, returnId });
      finish(t('purchases.supplierReturn.recorded'));
    } catch (error) {
      if (isDomainError(error, DomainErrorCode.RETURN_ALREADY_SAVED)) finish(t('purchases.supplierReturn.alreadyRecorded'));
      else if (isOutcomeUnknown(error)) setChecking(returnId);
      else setMessage(errorMessage(error, t));
    } finally {
      setSaving(false);
    }
  };

  return { saving, checking: checking !== null, message, say: setMessage, send };
}
