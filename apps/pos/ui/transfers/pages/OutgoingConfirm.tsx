// The two confirmations of the outgoing list: discarding a draft, and cancelling a sent transfer
// (through the cloud first when it may already be there).
import { toast } from 'sonner';

import { requireSignedIn } from '../../kit/forms/signed_in';
import { useLookup } from '../../kit/translate/use_lookup';
import { ConfirmDialog } from '../../kit/ui/ConfirmDialog';
import { cancelSentTransfer, transferCancelDecision } from '../drafts/cancel_flow';
import { discardTransferDraft } from '../drafts/discard_draft';
import type { TransferRow } from '../lists/transfer_lists';

export interface OutgoingConfirmProps {
  kind: 'discard' | 'cancel';
  transfer: TransferRow;
  branch: string;
  onClose(): void;
}

export function OutgoingConfirm({ kind, transfer, branch, onClose }: OutgoingConfirmProps) {
  const t = useLookup();
  if (kind === 'discard') {
    return (
      <ConfirmDialog
        title={t('transfers.outgoing.discardTitle')}
        description={t('transfers.outgoing.discardText', { branch })}
        confirmLabel={t('transfers.outgoing.actions.discard')}
        variant="danger"
        onConfirm={async () => {
          const { ctx, user } = requireSignedIn();
          await discardTransferDraft(ctx, user, transfer.id);
          toast.success(t('transfers.outgoing.discarded'));
          onClose();
        }}
        onOpenChange={(open) => !open && onClose()}
      />
    );
  }
  const decision = transferCancelDecision(transfer);
  const viaCloud = decision.allowed && decision.step === 'cloud';
  return (
    <ConfirmDialog
      title={t('transfers.outgoing.cancelTitle', { number: transfer.transferNo ?? '' })}
      description={t(viaCloud ? 'transfers.outgoing.cancelCloudText' : 'transfers.outgoing.cancelLocalText', { branch })}
      confirmLabel={t('transfers.outgoing.actions.cancel')}
      variant="danger"
      onConfirm={async () => {
        const { ctx, user } = requireSignedIn();
        await cancelSentTransfer(ctx, user, transfer.id);
        toast.success(t('transfers.outgoing.cancelled'));
        onClose();
      }}
      onOpenChange={(open) => !open && onClose()}
    />
  );
}
