// The quick receive dialog, opened from a short cart line: a new batch of the product, counted
// and priced in one of its units, saved with an owner's approval. An expiry in a past month is
// confirmed first (such stock is only kept for a supplier claim). A cancelled approval says
// nothing; other failures stay in the dialog.
import { useEffect, useState, type FormEvent } from 'react';
import { toast } from 'sonner';

import { isApprovalCancelled, useOwnerApproval } from '../../auth';
import { errorMessage } from '../../data';
import { placeFailure } from '../../kit/forms/form_failure';
import { productLabel } from '../../kit/format/text';
import { requireDomainContext } from '../../kit/store/require_domain_context';
import { useLookup } from '../../kit/translate/use_lookup';
import { Button } from '../../kit/ui/Button';
import { ConfirmDialog } from '../../kit/ui/ConfirmDialog';
import { DialogActions, DialogPanel } from '../../kit/ui/Dialog';
import { formatExpiry, liveUnits, type ProductUnit } from '../../stock';
import type { SellableProduct } from '../sellable/sellable_products';
import { quickReceive } from './quick_receive';
import { isPastMonth, readQuickReceiveForm, type QuickReceiveForm } from './quick_receive_form';
import type { QuickReceiveInput } from './quick_receive_input';
import { QuickReceiveFields, type FieldErrors } from './QuickReceiveFields';

export interface QuickReceiveDialogProps {
  product: Pick<SellableProduct, 'productId' | 'name' | 'strength'>;
  onOpenChange(open: boolean): void;
  /** After the batch is saved, with its id: the caller fetches the product again and re-quotes. */
  onReceived(batchId: string): void;
}

const FIELDS = ['batchNo', 'expiry', 'qty', 'unitId', 'mrp', 'tradePrice'] as const;
const EMPTY: QuickReceiveForm = { batchNo: '', month: '', year: '', qty: '', unitId: '', mrp: '', tradePrice: '' };

/** Every live unit of the product, largest first: stock often arrives in a pack not sold as such. */
function useUnits(productId: string): { units: ProductUnit[]; failure: unknown } {
  const [units, setUnits] = useState<ProductUnit[]>([]);
  const [failure, setFailure] = useState<unknown>(null);
  useEffect(() => {
    let current = true;
    liveUnits(requireDomainContext(), productId).then(
      (found) => current && setUnits([...found].sort((a, b) => b.factor - a.factor)),
      (error: unknown) => current && setFailure(error),
    );
    return () => {
      current = false;
    };
  }, [productId]);
  return { units, failure };
}

export function QuickReceiveDialog({ product, onOpenChange, onReceived }: QuickReceiveDialogProps) {
  const t = useLookup();
  const requestApproval = useOwnerApproval();
  const { units, failure: unitsFailure } = useUnits(product.productId);
  const [form, setForm] = useState<QuickReceiveForm>(EMPTY);
  const [errors, setErrors] = useState<FieldErrors>({});
  const [formError, setFormError] = useState<string | null>(null);
  const [pastExpiry, setPastExpiry] = useState<QuickReceiveInput | null>(null);
  const [busy, setBusy] = useState(false);
  const unitId = form.unitId !== '' ? form.unitId : (units[0]?.id ?? '');

  const receive = async (input: QuickReceiveInput) => {
    setBusy(true);
    try {
      const approver = await requestApproval({ action: 'inventory.quick_receive', details: { productId: product.productId } });
      const batchId = await quickReceive(requireDomainContext(), approver, input);
      toast.success(t('sell.quickReceive.received'));
      onReceived(batchId);
      onOpenChange(false);
    } catch (error) {
      if (isApprovalCancelled(error)) return;
      const placed = placeFailure(error, FIELDS, t);
      setErrors(placed.fieldErrors);
      // A refusal with a sentence of its own (the batch exists, too much stock) says it under the fields too.
      const said = errorMessage(error, t);
      setFormError(placed.formError ?? (Object.values(placed.fieldErrors).includes(said) ? null : said));
    } finally {
      setBusy(false);
    }
  };

  const submit = (event: FormEvent) => {
    event.preventDefault();
    setFormError(null);
    const read = readQuickReceiveForm(product.productId, { ...form, unitId });
    if (!read.ok) {
      setErrors(Object.fromEntries(Object.entries(read.errors).map(([field, key]) => [field, t(key)])));
      return;
    }
    setErrors({});
    if (isPastMonth(read.input.expiry, requireDomainContext().clock.now())) setPastExpiry(read.input);
    else void receive(read.input);
  };

  const shownError = formError ?? (unitsFailure !== null ? errorMessage(unitsFailure, t) : null);
  return (
    <DialogPanel
      open
      onOpenChange={(open) => {
        if (!busy) onOpenChange(open);
      }}
      title={t('sell.quickReceive.title', { name: productLabel(product.name, product.strength) })}
      className="max-w-[520px]"
    >
      <form onSubmit={submit} noValidate className="flex flex-col gap-4">
        <QuickReceiveFields
          form={{ ...form, unitId }}
          units={units}
          errors={errors}
          disabled={busy}
          onChange={(changed) => setForm((was) => ({ ...was, ...changed }))}
        />
        {shownError !== null ? (
          <p role="alert" className="text-danger">
            {shownError}
          </p>
        ) : null}
        <DialogActions>
          <Button variant="secondary" disabled={busy} onClick={() => onOpenChange(false)}>
            {t('common.cancel')}
          </Button>
          <Button type="submit" loading={busy} disabled={unitId === ''}>
            {t('sell.quickReceive.receive')}
          </Button>
        </DialogActions>
      </form>
      {pastExpiry !== null ? (
        <ConfirmDialog
          title={t('sell.quickReceive.pastTitle')}
          description={t('sell.quickReceive.pastText', { date: formatExpiry(pastExpiry.expiry) })}
          confirmLabel={t('sell.quickReceive.recordAnyway')}
          onConfirm={() => {
            void receive(pastExpiry);
          }}
          onOpenChange={(open) => {
            if (!open) setPastExpiry(null);
          }}
        />
      ) : null}
    </DialogPanel>
  );
}
