// Taking a payment against a customer's account. The payment's id is kept while the customer,
// the account, the amount and the reference stay the same, so pressing again after a lost answer
// can never take the money twice: the service answers that it was already saved. On a counter a
// lost answer leaves the payment pending: the dialog stays open with its buttons off and looks
// the id up on the main PC (while the link is up) until it knows whether the payment was saved.
import { useCallback, useEffect, useState, type FormEvent } from 'react';
import { toast } from 'sonner';

import { DomainErrorCode, isDomainError, isOutcomeUnknown } from '../../data';
import { PaymentFields, useAccountChoice } from '../../backoffice';
import { formatRupees, parseWholeRupees } from '../../kit/format/money';
import { placeFailure } from '../../kit/forms/form_failure';
import { FormError, LoadingLine } from '../../kit/forms/PageStates';
import { requireSignedIn } from '../../kit/forms/signed_in';
import { appStore } from '../../kit/store/app_store';
import { requireDomainContext } from '../../kit/store/require_domain_context';
import { useIdempotentId } from '../../kit/store/use_idempotent_id';
import { useWatchPendingSale } from '../../kit/store/use_watch_pending_sale';
import { useLookup } from '../../kit/translate/use_lookup';
import { Button } from '../../kit/ui/Button';
import { DialogActions, DialogPanel } from '../../kit/ui/Dialog';
import { findCustomerPayment, type Customer, type CustomerPayment } from './customer_reads';
import { receiveCustomerPayment } from './receive_payment';

export interface ReceivePaymentDialogProps {
  /** The customer paying; the dialog is open while there is one. */
  customer: Customer | null;
  onClose(): void;
}

/** A payment sent from a counter whose answer was lost. */
interface Pending {
  paymentId: string;
  amount: number;
}

const FIELDS = ['paymentAccountId', 'amount', 'referenceNo'] as const;

export function ReceivePaymentDialog({ customer, onClose }: ReceivePaymentDialogProps) {
  const t = useLookup();
  const [busy, setBusy] = useState(false);
  return (
    <DialogPanel
      open={customer !== null}
      onOpenChange={(open) => !open && !busy && onClose()}
      title={customer === null ? '' : t('customers.receive.title', { name: customer.name })}
      description={customer === null ? undefined : t('customers.balanceOf', { amount: formatRupees(customer.balance) })}
    >
      {customer !== null ? <ReceivePaymentForm key={customer.id} customer={customer} onBusy={setBusy} onDone={onClose} /> : null}
    </DialogPanel>
  );
}

function ReceivePaymentForm({ customer, onBusy, onDone }: { customer: Customer; onBusy(busy: boolean): void; onDone(): void }) {
  const t = useLookup();
  const ids = useIdempotentId();
  const choice = useAccountChoice();
  const { accounts, accountId, account } = choice;
  const [amountText, setAmountText] = useState(customer.balance > 0 ? String(Math.ceil(customer.balance / 100)) : '');
  const [reference, setReference] = useState('');
  const [fieldErrors, setFieldErrors] = useState<Record<string, string>>({});
  const [saveError, setFormError] = useState<string | null>(null);
  const formError = saveError ?? choice.loadError;
  const [saving, setSaving] = useState(false);
  const [pending, setPending] = useState<Pending | null>(null);

  const busy = saving || pending !== null;
  useEffect(() => onBusy(busy), [busy, onBusy]);

  const finishSaved = useCallback(
    (amount: number) => {
      toast.success(t('customers.receive.alreadySaved', { amount: formatRupees(amount) }));
      ids.reset();
      onDone();
    },
    [ids, onDone, t],
  );

  useWatchPendingSale<Pending, CustomerPayment>(
    pending,
    (p) => findCustomerPayment(requireDomainContext(), p.paymentId),
    (payment) => {
      setPending(null);
      finishSaved(payment.amount);
    },
    () => {
      setPending(null);
      setFormError(t('customers.receive.notSaved'));
    },
  );

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (busy) return;
    setFormError(null);
    const amount = parseWholeRupees(amountText);
    if (!(amount > 0)) {
      setFieldErrors({ amount: t('customers.form.wholeRupees') });
      return;
    }
    setFieldErrors({});
    const referenceNo = account?.requireReference === true ? reference : '';
    const paymentId = ids.idFor(JSON.stringify([customer.id, accountId, amount, referenceNo]));
    setSaving(true);
    try {
      const { ctx, user } = requireSignedIn();
      await receiveCustomerPayment(ctx, user, { customerId: customer.id, paymentAccountId: accountId, amount, referenceNo, paymentId });
      toast.success(t('customers.receive.received', { amount: formatRupees(amount) }));
      ids.reset();
      onDone();
    } catch (error) {
      if (isDomainError(error, DomainErrorCode.PAYMENT_ALREADY_SAVED)) {
        finishSaved(Number(error.details.amount ?? amount));
      } else if (appStore.getState().lanMode === 'counter' && isOutcomeUnknown(error)) {
        setPending({ paymentId, amount });
      } else {
        const placed = placeFailure(error, FIELDS, t);
        setFieldErrors(placed.fieldErrors);
        setFormError(placed.formError);
      }
    } finally {
      setSaving(false);
    }
  };

  if (accounts === null && formError === null) return <LoadingLine />;

  return (
    <form onSubmit={submit} noValidate className="flex flex-col gap-4">
      <PaymentFields
        id="payment"
        choice={choice}
        amount={amountText}
        onAmount={setAmountText}
        reference={reference}
        onReference={setReference}
        labels={{ account: t('customers.receive.account'), amount: t('customers.receive.amount'), reference: t('customers.receive.reference') }}
        errors={fieldErrors}
        wholeRupees
        disabled={busy}
      />
      {pending !== null ? (
        <p role="status" className="text-muted">
          {t('customers.receive.checking')}
        </p>
      ) : null}
      <FormError text={formError} />
      <DialogActions>
        <Button variant="secondary" disabled={busy} onClick={onDone}>
          {t('common.cancel')}
        </Button>
        <Button type="submit" loading={saving} disabled={busy || accounts === null || accounts.length === 0}>
          {t('customers.actions.receive')}
        </Button>
      </DialogActions>
    </form>
  );
}
