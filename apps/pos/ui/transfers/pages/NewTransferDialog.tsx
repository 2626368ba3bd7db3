// The new-transfer dialog, opened empty or on a draft: the branch while there is no draft yet,
// the medicines added to it, its lines and the send.
import { useState } from 'react';

import { errorMessage } from '../../data';
import { requireSignedIn } from '../../kit/forms/signed_in';
import { FormError } from '../../kit/forms/PageStates';
import { useAppStore } from '../../kit/store/app_store';
import { useLookup } from '../../kit/translate/use_lookup';
import { Button } from '../../kit/ui/Button';
import { DialogActions, DialogPanel } from '../../kit/ui/Dialog';
import type { Branch } from '../cached_branches';
import { loadTransferDetail, type TransferDetail } from '../drafts/transfer_detail';
import { removeTransferLine } from '../drafts/transfer_lines';
import { BranchPicker } from './BranchPicker';
import { DraftLines } from './DraftLines';
import { MedicineAdder } from './MedicineAdder';
import { SendConfirm } from './SendConfirm';
import { useBranchList } from './use_branch_list';

export function NewTransferDialog({ draft, onClose }: { draft: TransferDetail | null; onClose(): void }) {
  const t = useLookup();
  const ctx = useAppStore((s) => s.ctx);
  const [detail, setDetail] = useState<TransferDetail | null>(draft);
  const [branch, setBranch] = useState<Branch | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [sending, setSending] = useState(false);
  const branches = useBranchList(ctx, detail === null);
  const branchName = detail?.transfer.toStoreName || branch?.name || t('transfers.otherBranch');
  const lines = detail?.lines ?? [];
  const canSend = detail !== null && lines.length > 0 && lines.every((l) => l.line.qtyBase <= l.qtyOnHand);

  const remove = async (lineId: string) => {
    if (detail === null) return;
    setBusy(true);
    setError(null);
    const { ctx: c, user } = requireSignedIn();
    try {
      await removeTransferLine(c, user, detail.transfer.id, lineId);
    } catch (failure) {
      setError(errorMessage(failure, t));
    }
    setDetail(await loadTransferDetail(c, detail.transfer.id).catch(() => detail));
    setBusy(false);
  };

  return (
    <DialogPanel
      open
      onOpenChange={(open) => !open && onClose()}
      title={detail === null ? t('transfers.newDialog.title') : t('transfers.newDialog.titleTo', { branch: branchName })}
      className="max-w-[720px]"
    >
      {detail === null ? <BranchPicker list={branches} value={branch} onChange={setBranch} onRetry={branches.retry} /> : null}
      {detail !== null || branch !== null ? (
        <MedicineAdder
          detail={detail}
          branch={branch}
          onDetail={(next, failure) => {
            if (next !== null) setDetail(next);
            setError(failure);
          }}
        />
      ) : null}
      <DraftLines detail={detail} busy={busy} onRemove={(id) => void remove(id)} />
      <FormError text={error} />
      <DialogActions>
        <Button variant="secondary" onClick={onClose}>
          {t('transfers.newDialog.close')}
        </Button>
        <Button disabled={!canSend || busy} onClick={() => setSending(true)}>
          {t('transfers.newDialog.send')}
        </Button>
      </DialogActions>
      {sending && detail !== null ? (
        <SendConfirm detail={detail} branch={branchName} onSent={onClose} onReloaded={setDetail} onClose={() => setSending(false)} />
      ) : null}
    </DialogPanel>
  );
}
