// One bill: its header, the line form and Remove while it is a draft, the lines with their
// warnings, the totals, and posting or discarding it behind a confirmation. A posted bill is
// read-only. Every failure shows through errorMessage; nothing is retried on its own.
import { ArrowLeft } from 'lucide-react';
import { useState } from 'react';
import { toast } from 'sonner';

import { errorMessage } from '../../data';
import { formatDate, formatPaisa } from '../../kit/format';
import { FormError, LoadingLine } from '../../kit/forms/PageStates';
import type { SessionUser } from '../../kit/store/session_user';
import { requireDomainContext } from '../../kit/store/require_domain_context';
import { useLookup } from '../../kit/translate/use_lookup';
import { Badge } from '../../kit/ui/Badge';
import { Button } from '../../kit/ui/Button';
import { ConfirmDialog } from '../../kit/ui/ConfirmDialog';
import { BillLineForm } from './BillLineForm';
import { BillLines } from './BillLines';
import { BillTotals } from './BillTotals';
import { postPurchase } from './purchase_post';
import type { PurchaseForEdit } from './purchase_reads';
import { discardPurchaseDraft, removePurchaseLine } from './purchase_writes';
import { useBill } from './use_bill';

export interface BillEditorProps {
  purchaseId: string;
  actor: SessionUser;
  onClose(): void;
}

export function BillEditor({ purchaseId, actor, onClose }: BillEditorProps) {
  const t = useLookup();
  const loaded = useBill(purchaseId);
  const [formError, setFormError] = useState<string | null>(null);
  const [removing, setRemoving] = useState<string | null>(null);
  const [confirm, setConfirm] = useState<'post' | 'discard' | null>(null);

  const back = (
    <Button variant="ghost" size="sm" onClick={onClose}>
      <ArrowLeft size={16} aria-hidden="true" />
      {t('common.back')}
    </Button>
  );
  if (loaded.bill === null) {
    if (loaded.loadError === null) return <LoadingLine />;
    return (
      <div className="flex flex-col items-start gap-3">
        <FormError text={loaded.loadError} />
        {back}
      </div>
    );
  }

  const { purchase, supplier, lines } = loaded.bill;
  const draft = purchase.status === 'draft';
  const remove = async (lineId: string) => {
    setRemoving(lineId);
    setFormError(null);
    try {
      await removePurchaseLine(requireDomainContext(), actor, purchaseId, lineId);
    } catch (error) {
      setFormError(errorMessage(error, t));
    } finally {
      setRemoving(null);
    }
  };

  return (
    <div className="flex flex-col gap-5">
      <header className="flex flex-wrap items-center gap-3">
        {back}
        <h2 className="text-[17px] font-semibold tracking-tight">{supplier.name}</h2>
        <Badge variant={draft ? 'warn' : 'ok'}>{t(`purchases.bills.${purchase.status}`)}</Badge>
        <span className="text-muted">
          {t('purchases.editor.invoiceLine', {
            invoice: purchase.supplierInvoiceNo !== '' ? purchase.supplierInvoiceNo : t('purchases.bills.noInvoiceNo'),
            date: formatDate(purchase.invoiceDate),
          })}
        </span>
        {draft ? (
          <Button className="ml-auto" variant="secondary" onClick={() => setConfirm('discard')}>
            {t('purchases.editor.discard')}
          </Button>
        ) : null}
      </header>
      {draft ? <BillLineForm purchaseId={purchaseId} actor={actor} onFailure={setFormError} /> : null}
      <FormError text={formError ?? loaded.loadError} />
      <BillLines lines={lines} warnings={loaded.warnings} draft={draft} removing={removing} onRemove={(id) => void remove(id)} />
      <BillTotals purchase={purchase} />
      {draft ? (
        <div className="flex justify-end">
          <Button disabled={lines.length === 0} onClick={() => setConfirm('post')}>
            {t('purchases.editor.post')}
          </Button>
        </div>
      ) : null}
      <PostConfirm
        open={confirm === 'post'}
        bill={loaded.bill}
        warningCount={loaded.warnings.length}
        onOpenChange={(open) => !open && setConfirm(null)}
        onConfirm={async () => {
          await postPurchase(requireDomainContext(), actor, purchaseId);
          toast.success(t('purchases.editor.posted'));
        }}
      />
      <ConfirmDialog
        open={confirm === 'discard'}
        title={t('purchases.editor.discardTitle')}
        description={t('purchases.editor.discardText')}
        confirmLabel={t('purchases.editor.discard')}
        variant="danger"
        onOpenChange={(open) => !open && setConfirm(null)}
        onConfirm={async () => {
          await discardPurchaseDraft(requireDomainContext(), actor, purchaseId);
          onClose();
        }}
      />
    </div>
  );
}

interface PostConfirmProps {
  open: boolean;
  bill: PurchaseForEdit;
  warningCount: number;
  onOpenChange(open: boolean): void;
  onConfirm(): Promise<void>;
}

function PostConfirm({ open, bill, warningCount, onOpenChange, onConfirm }: PostConfirmProps) {
  const t = useLookup();
  const count = bill.lines.length;
  return (
    <ConfirmDialog
      open={open}
      title={t('purchases.editor.postTitle')}
      description={t('purchases.editor.postText', { count, total: formatPaisa(bill.purchase.total), supplier: bill.supplier.name })}
      confirmLabel={t('purchases.editor.postConfirm')}
      onOpenChange={onOpenChange}
      onConfirm={onConfirm}
    >
      {warningCount > 0 ? <p className="text-warn-ink">{t('purchases.editor.postWarnings', { count: warningCount })}</p> : null}
    </ConfirmDialog>
  );
}
