// Paying a supplier, or saving money a supplier paid back after returns or claims. The amount
// may carry paisa; it is offered as what is owed. The form's own checks (an amount, a reference
// where the account needs one) run before anything is sent; the service's refusals of the
// amount and the reference show on those fields, anything else under the form. It cannot be
// dismissed while saving.
import { useState, type FormEvent } from 'react';
import { toast } from 'sonner';

import { formatPaisa, paisaToInput, parseRupees } from '../../kit/format/money';
import { placeFailure } from '../../kit/forms/form_failure';
import { FormError, LoadingLine } from '../../kit/forms/PageStates';
import { requireSignedIn } from '../../kit/forms/signed_in';
import { useLookup } from '../../kit/translate/use_lookup';
import { Button } from '../../kit/ui/Button';
import { DialogActions, DialogPanel } from '../../kit/ui/Dialog';
import { PaymentFields } from '../payment-accounts/PaymentFields';
import { useAccountChoice } from '../payment-accounts/use_account_choice';
import { paySupplier, receiveSupplierRefund, type SupplierPayment, type SupplierPaymentMode } from './supplier_payments';
import type { SupplierWithBalance } from './supplier_reads';

export interface SupplierPaymentDialogProps {
  /** "pay": the store pays the supplier; "receive": the supplier pays money back. */
  mode: SupplierPaymentMode;
  /** The supplier with its balance now; the dialog is open while there is one. */
  supplier: SupplierWithBalance | null;
  onClose(): void;
  onSaved?(payment: SupplierPayment): void;
}

const FIELDS = ['amount', 'referenceNo'] as const;

export function SupplierPaymentDialog({ mode, supplier, onClose, onSaved }: SupplierPaymentDialogProps) {
  const t = useLookup();
  const [saving, setSaving] = useState(false);
  const description =
    supplier === null
      ? undefined
      : mode === 'pay'
        ? t('purchases.pay.balancePayable', { balance: formatPaisa(supplier.balance) })
        : t('purchases.pay.owesYou', { name: supplier.name, amount: formatPaisa(-supplier.balance) });
  return (
    <DialogPanel
      open={supplier !== null}
      onOpenChange={(open) => !open && !saving && onClose()}
      title={supplier === null ? '' : t(mode === 'pay' ? 'purchases.pay.payTitle' : 'purchases.pay.receiveTitle', { name: supplier.name })}
      description={description}
    >
      {supplier !== null ? (
        <PaymentForm key={`${mode}-${supplier.id}`} mode={mode} supplier={supplier} onSaving={setSaving} onDone={onClose} onSaved={onSaved} />
      ) : null}
    </DialogPanel>
  );
}

interface PaymentFormProps {
  mode: SupplierPaymentMode;
  supplier: SupplierWithBalance;
  onSaving(saving: boolean): void;
  onDone(): void;
  onSaved?(payment: SupplierPayment): void;
}

function PaymentForm({ mode, supplier, onSaving, onDone, onSaved }: PaymentFormProps) {
  const t = useLookup();
  const choice = useAccountChoice();
  const owed = mode === 'pay' ? supplier.balance : -supplier.balance;
  const [amountText, setAmountText] = useState(owed > 0 ? paisaToInput(owed) : '');
  const [reference, setReference] = useState('');
  const [fieldErrors, setFieldErrors] = useState<Record<string, string>>({});
  const [saveError, setSaveError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const formError = saveError ?? choice.loadError;
  const noAccounts = choice.accounts !== null && choice.accounts.length === 0;

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (saving || choice.account === undefined) return;
    setSaveError(null);
    const amount = parseRupees(amountText);
    const errors: Record<string, string> = {};
    if (!(amount > 0)) errors.amount = t('purchases.pay.enterAmount');
    if (choice.account.requireReference && reference.trim() === '') errors.referenceNo = t('purchases.pay.needsReference');
    setFieldErrors(errors);
    if (Object.keys(errors).length > 0) return;

    setSaving(true);
    onSaving(true);
    try {
      const { ctx, user } = requireSignedIn();
      const input = { supplierId: supplier.id, paymentAccountId: choice.accountId, amount, referenceNo: reference };
      const saved = mode === 'pay' ? await paySupplier(ctx, user, input) : await receiveSupplierRefund(ctx, user, input);
      toast.success(t(mode === 'pay' ? 'purchases.pay.paymentRecorded' : 'purchases.pay.receivedSaved'));
      onSaved?.(saved);
      onDone();
    } catch (error) {
      const placed = placeFailure(error, FIELDS, t);
      setFieldErrors(placed.fieldErrors);
      setSaveError(placed.formError);
    } finally {
      setSaving(false);
      onSaving(false);
    }
  };

  if (choice.accounts === null && formError === null) return <LoadingLine />;

  return (
    <form onSubmit={submit} noValidate className="flex flex-col gap-4">
      <PaymentFields
        id="supplier-payment"
        choice={choice}
        amount={amountText}
        onAmount={setAmountText}
        reference={reference}
        onReference={setReference}
        labels={{
          account: t(mode === 'pay' ? 'purchases.pay.paidFrom' : 'purchases.pay.receivedInto'),
          amount: t('purchases.pay.amount'),
          reference: t('purchases.pay.reference'),
        }}
        errors={fieldErrors}
        alwaysReference
        amountMaxLength={12}
        disabled={saving}
      />
      {noAccounts ? <p className="text-muted">{t('purchases.pay.noAccounts')}</p> : null}
      <FormError text={formError} />
      <DialogActions>
        <Button variant="secondary" disabled={saving} onClick={onDone}>
          {t('common.cancel')}
        </Button>
        <Button type="submit" loading={saving} disabled={saving || choice.account === undefined}>
          {t(mode === 'pay' ? 'purchases.pay.recordPayment' : 'purchases.pay.saveReceived')}
        </Button>
      </DialogActions>
    </form>
  );
}
