// Taking a payment against a customer's account. The payment's id is kept while the customer,
// the account, the amount and the reference stay the same, so pressing again after a lost answer
// can never take the money twice: the service answers that it was already saved. On a counter a
// lost answer leaves the payment pending: the dialog stays open with its buttons off and looks
// the id up on the main PC (while the link is up) until it knows whether the payment was saved.
import { useCallback, useEffect, useState, type FormEvent } from 'react';
import { toast } from 'sonner';

import { DomainErrorCode, isDomainError, isOutcomeUnknown } from '../../data';
import { activePaymentAccounts, type PaymentAccount } from '../../backoffice';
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
import { Field, fieldErrorId } from '../../kit/ui/Field';
import { SelectBox } from '../../kit/ui/SelectBox';
import { TextInput } from '../../kit/ui/TextInput';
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
  const [accounts, setAccounts] = useState<PaymentAccount[] | null>(null);
  const [accountId, setAccountId] = useState('');
  const [amountText, setAmountText] = useState(customer.balance > 0 ? String(Math.ceil(customer.balance / 100)) : '');
  const [reference, setReference] = useState('');
  const [fieldErrors, setFieldErrors] = useState<Record<string, string>>({});
  const [formError, setFormError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const [pending, setPending] = useState<Pending | null>(null);

  useEffect(() => {
    let gone = false;
    activePaymentAccounts(requireDomainContext()).then(
      (list) => {
        if (gone) return;
        setAccounts(list);
        setAccountId((current) => current || (list[0]?.id ?? ''));
      },
      (error: unknown) => !gone && setFormError(placeFailure(error, [], t).formError),
    );
    return () => {
      gone = true;
    };
  }, [t]);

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

  const account = accounts?.find((a) => a.id === accountId);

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
      <Field id="payment-account" label={t('customers.receive.account')} error={fieldErrors.paymentAccountId}>
        <SelectBox id="payment-account" value={accountId} disabled={busy} onChange={(e) => setAccountId(e.target.value)}>
          {(accounts ?? []).map((a) => (
            <option key={a.id} value={a.id}>
              {a.name}
            </option>
          ))}
        </SelectBox>
      </Field>
      <Field id="payment-amount" label={t('customers.receive.amount')} error={fieldErrors.amount}>
        <TextInput
          id="payment-amount"
          inputMode="numeric"
          autoFocus
          value={amountText}
          disabled={busy}
          aria-invalid={fieldErrors.amount !== undefined}
          aria-describedby={fieldErrors.amount !== undefined ? fieldErrorId('payment-amount') : undefined}
          onChange={(e) => setAmountText(e.target.value)}
        />
      </Field>
      {account?.requireReference === true ? (
        <Field id="payment-reference" label={t('customers.receive.reference')} error={fieldErrors.referenceNo}>
          <TextInput id="payment-reference" value={reference} disabled={busy} onChange={(e) => setReference(e.target.value)} />
        </Field>
      ) : null}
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
