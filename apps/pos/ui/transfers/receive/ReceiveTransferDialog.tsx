// The receive dialog: the claimed transfer's lines matched with this branch's medicines, what
// arrived of each, the totals, and the booking. It cannot be closed while the receipt is booked.
import { useEffect, useState } from 'react';

import { errorMessage } from '../../data';
import { formatRupees as formatMoney } from '../../kit/format/money';
import { requireSignedIn } from '../../kit/forms/signed_in';
import { FormError, LoadingLine } from '../../kit/forms/PageStates';
import { useLookup } from '../../kit/translate/use_lookup';
import { Button } from '../../kit/ui/Button';
import { ConfirmDialog } from '../../kit/ui/ConfirmDialog';
import { DialogActions, DialogPanel } from '../../kit/ui/Dialog';
import type { IncomingPayload } from './incoming_payload';
import { matchIncomingLines, matchManualProduct } from './match_lines';
import { ReceiveLineRow } from './ReceiveLineRow';
import { anyDraft, decisionsOf, initialLineStates, receiveBlocker, receiveTotals, type LineState } from './receive_lines_state';
import { receiveTransfer, type TransferReceipt } from './receive_transfer';
import { ReceiveTotalsLine } from './ReceiveTotalsLine';

export interface ReceiveTransferDialogProps {
  payload: IncomingPayload;
  onClose(): void;
  /** The receipt is booked; the dialog closes and the completion follows. */
  onReceived(receipt: TransferReceipt): void;
}

export function ReceiveTransferDialog({ payload, onClose, onReceived }: ReceiveTransferDialogProps) {
  const t = useLookup();
  const [lines, setLines] = useState<LineState[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [confirming, setConfirming] = useState<'nothing' | 'loss' | null>(null);

  useEffect(() => {
    let live = true;
    const { ctx } = requireSignedIn();
    matchIncomingLines(ctx, payload).then(
      (proposals) => live && setLines(initialLineStates(payload, proposals)),
      (failure: unknown) => live && setError(errorMessage(failure, t)),
    );
    return () => {
      live = false;
    };
  }, [payload, t]);

  const totals = lines === null ? null : receiveTotals(lines);
  const blocker = lines === null ? null : receiveBlocker(lines);
  const ready = lines !== null && totals !== null && totals.received !== null && blocker === null && !anyDraft(lines) && !busy;
  const words = { number: payload.transferNo, branch: payload.fromStoreName };

  const book = async () => {
    if (lines === null) return;
    setBusy(true);
    setError(null);
    try {
      const { ctx, user } = requireSignedIn();
      const { decisions, received } = decisionsOf(lines);
      onReceived(await receiveTransfer(ctx, user, payload, decisions, received));
    } catch (failure) {
      setError(errorMessage(failure, t));
      setBusy(false);
    }
  };
  const submit = () => {
    if (!ready) return;
    if (totals.receivedBase === 0) setConfirming('nothing');
    else if ((totals.loss ?? 0) > 0) setConfirming('loss');
    else void book();
  };

  return (
    <DialogPanel
      open
      onOpenChange={(open) => !open && !busy && onClose()}
      title={t('transfers.receive.title', words)}
      description={t('transfers.receive.from', words)}
      className="max-w-[760px]"
    >
      {lines === null && error === null ? <LoadingLine /> : null}
      {lines === null && error === null ? <p className="text-muted">{t('transfers.receive.matching')}</p> : null}
      {lines !== null ? (
        <ul className="flex flex-col">
          {lines.map((state, i) => (
            <ReceiveLineRow
              key={state.line.id}
              state={state}
              disabled={busy}
              onChange={(next) => setLines((all) => all && all.map((s, j) => (j === i ? next : s)))}
              pickProduct={(productId) => matchManualProduct(requireSignedIn().ctx, state.line, productId)}
            />
          ))}
        </ul>
      ) : null}
      {totals !== null ? <ReceiveTotalsLine totals={totals} /> : null}
      <FormError text={error} />
      <DialogActions>
        {blocker !== null ? (
          <span className="mr-auto text-muted">
            {t(blocker.kind === 'choose' ? 'transfers.receive.chooseFirst' : 'transfers.receive.chooseMatching', { count: blocker.count })}
          </span>
        ) : null}
        <Button variant="secondary" disabled={busy} onClick={onClose}>
          {t('common.cancel')}
        </Button>
        <Button disabled={!ready} loading={busy} onClick={submit}>
          {t('transfers.receive.submit')}
        </Button>
      </DialogActions>
      {confirming !== null && totals !== null ? (
        <ConfirmDialog
          title={t(confirming === 'nothing' ? 'transfers.receive.nothingTitle' : 'transfers.receive.lossTitle', words)}
          description={t(confirming === 'nothing' ? 'transfers.receive.nothingText' : 'transfers.receive.lossText', {
            ...words,
            sent: formatMoney(totals.sent),
            received: formatMoney(totals.received ?? 0),
            loss: formatMoney(totals.loss ?? 0),
          })}
          confirmLabel={t('transfers.receive.submit')}
          variant="danger"
          onConfirm={() => {
            setConfirming(null);
            return book();
          }}
          onOpenChange={(open) => !open && setConfirming(null)}
        />
      ) : null}
    </DialogPanel>
  );
}
