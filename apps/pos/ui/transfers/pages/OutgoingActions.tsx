// The actions of one outgoing transfer: continue or discard a draft, print the note of a sent
// one, and cancel it when the cancel flow allows; one being received says it can't be cancelled.
import { useLookup } from '../../kit/translate/use_lookup';
import { Button } from '../../kit/ui/Button';
import { transferCancelDecision } from '../drafts/cancel_flow';
import type { TransferRow } from '../lists/transfer_lists';

export type OutgoingAction = 'continue' | 'discard' | 'print' | 'cancel';

export function OutgoingActions({ transfer, onAction }: { transfer: TransferRow; onAction(action: OutgoingAction): void }) {
  const t = useLookup();
  const button = (action: OutgoingAction, label: string, variant: 'secondary' | 'ghost' | 'danger' = 'ghost') => (
    <Button key={action} size="sm" variant={variant} onClick={() => onAction(action)}>
      {t(`transfers.outgoing.actions.${label}`)}
    </Button>
  );
  if (transfer.status === 'draft') return <div className="flex justify-end gap-1">{[button('continue', 'continue', 'secondary'), button('discard', 'discard')]}</div>;
  const decision = transferCancelDecision(transfer);
  return (
    <div className="flex items-center justify-end gap-1">
      {transfer.status === 'sent' ? button('print', 'printNote') : null}
      {decision.allowed ? button('cancel', 'cancel', 'danger') : null}
      {!decision.allowed && decision.reason === 'receiving' ? <span className="text-[12px] text-muted">{t('transfers.outgoing.actions.beingReceived')}</span> : null}
    </div>
  );
}
