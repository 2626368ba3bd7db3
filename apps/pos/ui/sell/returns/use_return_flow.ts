// Sending a return from the dialog: the owner's approval, then processReturn under the id kept
// for this input. A return whose answer was lost (or that was already saved) becomes pending and
// is looked up by its id while the main PC is reachable; found, it finishes like a saved one,
// and the drawer opens for a cash refund on a PC with a cash drawer.
import { useState } from 'react';
import { toast } from 'sonner';

import type { PaymentAccount } from '../../backoffice';
import { isApprovalCancelled, useOwnerApproval } from '../../auth';
import { DomainErrorCode, errorMessage, fieldError, isDomainError, isOnlyFieldError, isOutcomeUnknown } from '../../data';
import { formatRupees } from '../../kit/format';
import { useAppStore } from '../../kit/store/app_store';
import { requireDomainContext } from '../../kit/store/require_domain_context';
import { useIdempotentId } from '../../kit/store/use_idempotent_id';
import { useWatchPendingSale } from '../../kit/store/use_watch_pending_sale';
import { useLookup } from '../../kit/translate/use_lookup';
import { drawerKickBytes } from '../receipt/escpos';
import { printRawDocument } from '../receipt/print_receipt';
import { processReturn } from './process_return';
import type { RequestedReturnLine } from './return_lines';
import { findReturnById, type SaleReturn } from './return_reads';
import { returnKey } from './return_rows';

export interface ReturnRequest {
  saleId: string;
  invoiceNo: string;
  lines: RequestedReturnLine[];
  refundAccountId: string | null;
  reason: string;
  /** The refund the dialog shows, for the approval prompt. */
  amount: number;
}

export interface ReturnFlow {
  busy: boolean;
  pending: boolean;
  /** Shown above the buttons. */
  message: string | null;
  /** Shown at the reason field. */
  reasonError: string | null;
  say(message: string | null): void;
  send(request: ReturnRequest): Promise<void>;
}

export function useReturnFlow(accounts: readonly PaymentAccount[], onDone: (saved: SaleReturn) => void): ReturnFlow {
  const t = useLookup();
  const requestApproval = useOwnerApproval();
  const ids = useIdempotentId();
  const settings = useAppStore((s) => s.store);
  const cashierId = useAppStore((s) => s.session?.id ?? null);
  const [busy, setBusy] = useState(false);
  const [pending, setPending] = useState<string | null>(null);
  const [message, setMessage] = useState<string | null>(null);
  const [reasonError, setReasonError] = useState<string | null>(null);

  const finish = async (saved: SaleReturn, savedBefore: boolean) => {
    const type = accounts.find((account) => account.id === saved.refundAccountId)?.type;
    if (settings?.cashDrawer === true && type === 'cash') {
      const kick = await printRawDocument(settings, 'Open drawer', drawerKickBytes());
      if (!kick.ok && kick.reason === 'failed') toast.error(t('sell.printFailed'));
    }
    const figures = { amount: formatRupees(saved.amount), number: saved.returnNo };
    toast.success(t(savedBefore ? 'returns.alreadySaved' : 'returns.returned', figures));
    onDone(saved);
  };

  useWatchPendingSale<string, SaleReturn>(
    pending,
    (id) => findReturnById(requireDomainContext(), id),
    (saved) => {
      setPending(null);
      void finish(saved, true);
    },
    () => {
      setPending(null);
      setMessage(t('returns.notSaved'));
    },
  );

  const send = async (request: ReturnRequest) => {
    const returnId = ids.idFor(returnKey(request.saleId, request.lines, request.refundAccountId, request.reason));
    setBusy(true);
    setMessage(null);
    setReasonError(null);
    try {
      const approver = await requestApproval({ action: 'sales.return', details: { invoiceNo: request.invoiceNo, amount: request.amount } });
      const saved = await processReturn(requireDomainContext(), approver, {
        saleId: request.saleId,
        lines: request.lines,
        refundAccountId: request.refundAccountId,
        reason: request.reason,
        cashierId,
        returnId,
      });
      await finish(saved, false);
    } catch (error) {
      if (isApprovalCancelled(error)) return;
      if (isDomainError(error, DomainErrorCode.RETURN_ALREADY_SAVED) || isOutcomeUnknown(error)) setPending(returnId);
      else if (isOnlyFieldError(error, 'reason')) setReasonError(fieldError(error, 'reason') ?? null);
      else setMessage(errorMessage(error, t));
    } finally {
      setBusy(false);
    }
  };

  return { busy, pending: pending !== null, message, reasonError, say: setMessage, send };
}
