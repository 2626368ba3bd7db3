// The dialog that sends stock back to a supplier: the reason, the supplier's batches on hand with
// what goes back of each and the credit asked, and the total credit. Opened from the suppliers
// list, or pre-filled with one batch from the expiry screen. While a return is being saved, or
// checked after a lost answer, the dialog stays open and its buttons are off.
import { useEffect, useState } from 'react';

import { errorMessage } from '../../data';
import { formatPaisa, productLabel } from '../../kit/format';
import { LoadingLine } from '../../kit/forms/PageStates';
import type { SessionUser } from '../../kit/store/session_user';
import { requireDomainContext } from '../../kit/store/require_domain_context';
import { useLookup } from '../../kit/translate/use_lookup';
import { Button } from '../../kit/ui/Button';
import { DialogActions, DialogPanel } from '../../kit/ui/Dialog';
import { Spinner } from '../../kit/ui/Spinner';
import { ReturnReasonFields } from './ReturnReasonFields';
import type { SupplierReturnReason } from './supplier_return_input';
import { returnableBatches, type ReturnableBatch } from './supplier_return_reads';
import { prefilledRow, returnRequest, totalCredit, type ReturnRow } from './supplier_return_rows';
import { SupplierReturnTable } from './SupplierReturnTable';
import { useSupplierReturnFlow } from './use_supplier_return_flow';

export interface SupplierReturnDialogProps {
  /** Who returns: the signed-in user, or the owner who approved it. */
  actor: SessionUser;
  supplier: { id: string; name: string };
  /** One batch to start with, and its quantity in base units. */
  prefill?: { batchId: string; qtyBase: number };
  onOpenChange(open: boolean): void;
  /** After a return was recorded: the opener reloads. */
  onSaved(): void;
}

export function SupplierReturnDialog({ actor, supplier, prefill, onOpenChange, onSaved }: SupplierReturnDialogProps) {
  const t = useLookup();
  const [batches, setBatches] = useState<ReturnableBatch[] | null>(null);
  const [rows, setRows] = useState<ReadonlyMap<string, ReturnRow>>(new Map());
  const [reason, setReason] = useState<SupplierReturnReason>('expiry_claim');
  const [note, setNote] = useState('');
  const flow = useSupplierReturnFlow(actor, () => {
    onSaved();
    onOpenChange(false);
  });
  const locked = flow.saving || flow.checking;

  useEffect(() => {
    returnableBatches(requireDomainContext(), supplier.id).then(
      (list) => {
        setBatches(list);
        if (prefill !== undefined) setRows(new Map([[prefill.batchId, prefilledRow(prefill.qtyBase)]]));
      },
      (error: unknown) => flow.say(errorMessage(error, t)),
    );
    // Once, when the dialog opens.
  }, []);

  const submit = () => {
    if (batches === null) return;
    const request = returnRequest(batches, rows);
    if ('problem' in request) {
      flow.say(
        request.problem === 'noRows'
          ? t('purchases.supplierReturn.noRows')
          : t('purchases.supplierReturn.checkRow', { product: productLabel(request.batch.productName, request.batch.strength), batch: request.batch.batchNo }),
      );
      return;
    }
    void flow.send({ supplierId: supplier.id, reason, note: note.trim(), lines: request.lines });
  };

  return (
    <DialogPanel
      open
      onOpenChange={(open) => {
        if (!locked) onOpenChange(open);
      }}
      title={t('purchases.supplierReturn.title', { name: supplier.name })}
      description={t('purchases.supplierReturn.text')}
      className="max-w-[860px]"
    >
      <ReturnReasonFields reason={reason} onReason={setReason} note={note} onNote={setNote} disabled={locked} />
      {batches === null ? (
        flow.message === null ? <LoadingLine /> : null
      ) : batches.length === 0 ? (
        <p className="text-muted">{t('purchases.supplierReturn.none')}</p>
      ) : (
        <>
          <SupplierReturnTable batches={batches} rows={rows} disabled={locked} onChange={(id, row) => setRows((was) => new Map(was).set(id, row))} />
          <p className="flex justify-end gap-3 font-medium">
            <span>{t('purchases.supplierReturn.totalCredit')}</span>
            <span className="tabular-nums">{formatPaisa(totalCredit(batches, rows))}</span>
          </p>
        </>
      )}
      {flow.checking ? (
        <p role="status" className="flex items-center gap-2 text-muted">
          <Spinner />
          {t('purchases.supplierReturn.checking')}
        </p>
      ) : null}
      {flow.message !== null ? (
        <p role="alert" className="text-danger">
          {flow.message}
        </p>
      ) : null}
      <DialogActions>
        <Button variant="secondary" disabled={locked} onClick={() => onOpenChange(false)}>
          {t('common.cancel')}
        </Button>
        <Button loading={flow.saving} disabled={locked || batches === null || batches.length === 0} onClick={submit}>
          {t('purchases.supplierReturn.submit')}
        </Button>
      </DialogActions>
    </DialogPanel>
  );
}
