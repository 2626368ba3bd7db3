// The new-bill form: the supplier (or a new one, added on the spot), the distributor's invoice
// number and date, with a warning when that number was already entered for the supplier.
import { useState, type FormEvent } from 'react';

import { placeFailure } from '../../kit/forms/form_failure';
import { FormError } from '../../kit/forms/PageStates';
import { clockNow } from '../../kit/clock/clock_now';
import { formatDate } from '../../kit/format';
import type { SessionUser } from '../../kit/store/session_user';
import { requireDomainContext } from '../../kit/store/require_domain_context';
import { useLookup } from '../../kit/translate/use_lookup';
import { Button } from '../../kit/ui/Button';
import { Card, CardContent, CardHeader, CardTitle } from '../../kit/ui/Card';
import { Field, fieldErrorId } from '../../kit/ui/Field';
import { SelectBox } from '../../kit/ui/SelectBox';
import { TextInput } from '../../kit/ui/TextInput';
import { localDateText } from '../periods/period';
import type { Supplier } from '../suppliers/supplier_reads';
import { SupplierDialog } from '../suppliers/SupplierDialog';
import { invoiceDateOf } from './invoice_date';
import type { Purchase } from './purchase_reads';
import { createPurchaseDraft } from './purchase_writes';
import { useInvoiceDuplicate } from './use_invoice_duplicate';

export interface NewBillFormProps {
  actor: SessionUser;
  /** Live suppliers by name. */
  suppliers: readonly Supplier[];
  onCancel(): void;
  onCreated(purchase: Purchase): void;
}

type FieldName = 'supplierId' | 'supplierInvoiceNo' | 'invoiceDate';
const FIELDS: readonly FieldName[] = ['supplierId', 'supplierInvoiceNo', 'invoiceDate'];

const byName = (a: Supplier, b: Supplier) => a.name.localeCompare(b.name);

export function NewBillForm({ actor, suppliers, onCancel, onCreated }: NewBillFormProps) {
  const t = useLookup();
  const [added, setAdded] = useState<Supplier[]>([]);
  const [supplierId, setSupplierId] = useState('');
  const [invoiceNo, setInvoiceNo] = useState('');
  const [dateText, setDateText] = useState(() => localDateText(clockNow()));
  const [errors, setErrors] = useState<Partial<Record<FieldName, string>>>({});
  const [formError, setFormError] = useState<string | null>(null);
  const [creating, setCreating] = useState(false);
  const [addingSupplier, setAddingSupplier] = useState(false);

  const choices = [...suppliers.filter((s) => !added.some((a) => a.id === s.id)), ...added].sort(byName);

  const duplicate = useInvoiceDuplicate(supplierId, invoiceNo, dateText);

  const duplicateText =
    duplicate === null
      ? null
      : t('purchases.bills.duplicate', {
          no: invoiceNo.trim(),
          supplier: choices.find((s) => s.id === supplierId)?.name ?? '',
          date: formatDate(duplicate.invoiceDate),
          status: t(`purchases.bills.${duplicate.status}`),
        });

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    const invoiceDate = invoiceDateOf(dateText);
    const refused: Partial<Record<FieldName, string>> = {};
    if (supplierId === '') refused.supplierId = t('purchases.bills.chooseSupplier');
    if (Number.isNaN(invoiceDate)) refused.invoiceDate = t('purchases.bills.enterDate');
    setErrors(refused);
    setFormError(null);
    if (Object.keys(refused).length > 0) return;
    setCreating(true);
    try {
      const purchase = await createPurchaseDraft(requireDomainContext(), actor, { supplierId, supplierInvoiceNo: invoiceNo, invoiceDate });
      setInvoiceNo('');
      onCreated(purchase);
    } catch (error) {
      const failure = placeFailure(error, FIELDS, t);
      setErrors(failure.fieldErrors);
      setFormError(failure.formError);
    } finally {
      setCreating(false);
    }
  };

  const invalid = (field: FieldName) =>
    errors[field] !== undefined ? { 'aria-invalid': true, 'aria-describedby': fieldErrorId(`bill-${field}`) } : {};

  return (
    <Card>
      <CardHeader>
        <CardTitle>{t('purchases.bills.newBill')}</CardTitle>
      </CardHeader>
      <CardContent>
        <form className="flex flex-col gap-4" onSubmit={(e) => void submit(e)} noValidate>
          <div className="grid grid-cols-[minmax(0,2fr)_minmax(0,1fr)_minmax(0,1fr)] items-start gap-4">
            <Field id="bill-supplierId" label={t('purchases.bills.supplier')} error={errors.supplierId}>
              <div className="flex gap-2">
                <SelectBox id="bill-supplierId" className="flex-1" value={supplierId} onChange={(e) => setSupplierId(e.target.value)} {...invalid('supplierId')}>
                  <option value="" disabled>
                    {t('purchases.bills.chooseSupplier')}
                  </option>
                  {choices.map((s) => (
                    <option key={s.id} value={s.id}>
                      {s.name}
                    </option>
                  ))}
                </SelectBox>
                <Button variant="secondary" onClick={() => setAddingSupplier(true)}>
                  {t('purchases.suppliersTab.newSupplier')}
                </Button>
              </div>
            </Field>
            <Field id="bill-supplierInvoiceNo" label={t('purchases.bills.invoiceNo')} error={errors.supplierInvoiceNo}>
              <TextInput
                id="bill-supplierInvoiceNo"
                uppercase
                maxLength={40}
                value={invoiceNo}
                onChange={(e) => setInvoiceNo(e.target.value)}
                {...invalid('supplierInvoiceNo')}
              />
            </Field>
            <Field id="bill-invoiceDate" label={t('purchases.bills.invoiceDate')} error={errors.invoiceDate}>
              <TextInput
                id="bill-invoiceDate"
                type="date"
                max={localDateText(clockNow())}
                value={dateText}
                onChange={(e) => setDateText(e.target.value)}
                {...invalid('invoiceDate')}
              />
            </Field>
          </div>
          {duplicateText !== null ? (
            <p role="status" className="rounded-md bg-warn-bg px-3 py-2 text-warn-ink">
              {duplicateText}
            </p>
          ) : null}
          <FormError text={formError} />
          <div className="flex justify-end gap-2">
            <Button variant="secondary" disabled={creating} onClick={onCancel}>
              {t('common.cancel')}
            </Button>
            <Button type="submit" loading={creating}>
              {t('purchases.bills.create')}
            </Button>
          </div>
        </form>
      </CardContent>
      <SupplierDialog
        open={addingSupplier}
        onOpenChange={setAddingSupplier}
        onSaved={(supplier: Supplier) => {
          setAdded((list) => [...list, supplier]);
          setSupplierId(supplier.id);
        }}
      />
    </Card>
  );
}
