// What the expiry screen does to a batch, each as the approving owner: open a return to its
// supplier, write its whole stock off, block or unblock it. A cancelled approval does nothing;
// other failures show as error toasts; the report is read again after every action.
import { useState } from 'react';
import { toast } from 'sonner';

import { isApprovalCancelled, useApprovalOrNull } from '../../auth';
import { loadSupplier } from '../../backoffice';
import { errorMessage } from '../../data';
import type { SessionUser } from '../../kit/store/session_user';
import { requireDomainContext } from '../../kit/store/require_domain_context';
import { useLookup } from '../../kit/translate/use_lookup';
import { setBatchStatus, writeOffBatch, type ExpiryReportRow } from '../../stock';

const STATUS_REASON = 'Expiry screen';

export interface SupplierReturnOpen {
  actor: SessionUser;
  supplier: { id: string; name: string };
  prefill: { batchId: string; qtyBase: number };
}

export function useExpiryActions(reload: () => void) {
  const t = useLookup();
  const approve = useApprovalOrNull();
  const [supplierReturn, setSupplierReturn] = useState<SupplierReturnOpen | null>(null);
  const [writingOff, setWritingOff] = useState<ExpiryReportRow | null>(null);

  const asOwner = async (action: string, details: Record<string, unknown>, run: (owner: SessionUser) => Promise<void>) => {
    try {
      const owner = await approve(action, details);
      if (owner !== null) await run(owner);
    } catch (failure) {
      if (!isApprovalCancelled(failure)) toast.error(errorMessage(failure, t));
    } finally {
      reload();
    }
  };

  const returnToSupplier = (row: ExpiryReportRow) =>
    asOwner('purchasing.return_created', { batchNo: row.batchNo }, async (owner) => {
      if (row.supplierId === null) return;
      const supplier = await loadSupplier(requireDomainContext(), row.supplierId);
      setSupplierReturn({ actor: owner, supplier: { id: supplier.id, name: supplier.name }, prefill: { batchId: row.batchId, qtyBase: row.qtyOnHand } });
    });

  const switchBlocked = (row: ExpiryReportRow) =>
    asOwner('inventory.batch_status_changed', { batchNo: row.batchNo }, async (owner) => {
      await setBatchStatus(requireDomainContext(), owner, row.batchId, row.status === 'active' ? 'blocked' : 'active', STATUS_REASON);
    });

  /** Runs inside the confirmation, which shows a refusal itself. */
  const writeOff = async (row: ExpiryReportRow) => {
    const owner = await approve('inventory.expiry_writeoff', { batchNo: row.batchNo });
    if (owner === null) return;
    try {
      // The whole stock as it stands now, which a sale since the report may have lowered.
      await writeOffBatch(requireDomainContext(), owner, row.batchId, {
        reason: row.bucket === 'expired' ? 'Expired' : 'Near expiry',
      });
    } finally {
      reload();
    }
    toast.success(t('expiry.writtenOff'));
  };

  return { supplierReturn, setSupplierReturn, writingOff, setWritingOff, returnToSupplier, switchBlocked, writeOff };
}
