// The add or edit dialog of a bank account, mobile wallet or card machine. The built-in cash
// account is never edited here. The form checks its input before sending, so each rule's text
// shows on its field without a round trip; the save's own refusals land the same way.
import { useState, type FormEvent } from 'react';

import { validateInput } from '../../data';
import { placeFailure } from '../../kit/forms/form_failure';
import { FormError } from '../../kit/forms/PageStates';
import { requireSignedIn } from '../../kit/forms/signed_in';
import { useLookup } from '../../kit/translate/use_lookup';
import { CheckboxField } from '../../kit/ui/CheckboxField';
import { DialogPanel, SaveCancelActions } from '../../kit/ui/Dialog';
import { Field, fieldErrorId } from '../../kit/ui/Field';
import { SelectBox } from '../../kit/ui/SelectBox';
import { TextInput } from '../../kit/ui/TextInput';
import { EDITABLE_ACCOUNT_TYPES, paymentAccountInput, type EditableAccountType } from './payment_account_input';
import { createPaymentAccount, updatePaymentAccount } from './payment_account_writes';
import type { PaymentAccount } from './payment_accounts';

export interface PaymentAccountDialogProps {
  open: boolean;
  /** The account to edit; without it the dialog adds a new one. */
  account?: PaymentAccount;
  onOpenChange(open: boolean): void;
  /** Called with the saved account before the dialog closes. */
  onSaved?(account: PaymentAccount): void;
}

interface Values {
  name: string;
  type: EditableAccountType;
  accountTitle: string;
  accountNo: string;
  requireReference: boolean;
  showOnReceipt: boolean;
}

// The fields that show their own error line; anything else shows under the form.
const FIELDS = ['name', 'type', 'accountTitle', 'accountNo'] as const;

function startingValues(account: PaymentAccount | undefined): Values {
  if (account === undefined) {
    return { name: '', type: 'wallet', accountTitle: '', accountNo: '', requireReference: false, showOnReceipt: false };
  }
  return {
    name: account.name,
    type: account.type === 'cash' ? 'wallet' : account.type,
    accountTitle: account.accountTitle,
    accountNo: account.accountNo,
    requireReference: account.requireReference,
    showOnReceipt: account.showOnReceipt,
  };
}

export function PaymentAccountDialog({ open, account, onOpenChange, onSaved }: PaymentAccountDialogProps) {
  const t = useLookup();
  return (
    <DialogPanel
      open={open}
      onOpenChange={onOpenChange}
      title={account === undefined ? t('paymentAccount.addTitle') : t('paymentAccount.editTitle')}
    >
      {open ? (
        <PaymentAccountForm
          key={account?.id ?? 'new'}
          account={account}
          onCancel={() => onOpenChange(false)}
          onSaved={(saved) => {
            onSaved?.(saved);
            onOpenChange(false);
          }}
        />
      ) : null}
    </DialogPanel>
  );
}

function PaymentAccountForm({
  account,
  onCancel,
  onSaved,
}: {
  account: PaymentAccount | undefined;
  onCancel(): void;
  onSaved(account: PaymentAccount): void;
}) {
  const t = useLookup();
  const [values, setValues] = useState<Values>(() => startingValues(account));
  const [fieldErrors, setFieldErrors] = useState<Record<string, string>>({});
  const [formError, setFormError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);

  const set = <K extends keyof Values>(key: K, value: Values[K]) => {
    setValues((v) => ({ ...v, [key]: value }));
    setFieldErrors(({ [key]: _, ...rest }) => rest);
  };

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (saving) return;
    setFormError(null);
    setFieldErrors({});
    setSaving(true);
    try {
      validateInput(paymentAccountInput, values);
      const { ctx, user } = requireSignedIn();
      const saved =
        account === undefined ? await createPaymentAccount(ctx, user, values) : await updatePaymentAccount(ctx, user, account.id, values);
      onSaved(saved);
    } catch (error) {
      const placed = placeFailure(error, FIELDS, t);
      setFieldErrors(placed.fieldErrors);
      setFormError(placed.formError);
    } finally {
      setSaving(false);
    }
  };

  const text = (key: 'name' | 'accountTitle' | 'accountNo', id: string, label: string, autoFocus = false) => (
    <Field id={id} label={label} error={fieldErrors[key]}>
      <TextInput
        id={id}
        value={values[key]}
        autoFocus={autoFocus}
        aria-invalid={fieldErrors[key] !== undefined}
        aria-describedby={fieldErrors[key] !== undefined ? fieldErrorId(id) : undefined}
        onChange={(e) => set(key, e.target.value)}
      />
    </Field>
  );

  return (
    <form onSubmit={submit} noValidate className="flex flex-col gap-4">
      {text('name', 'account-name', t('paymentAccount.name'), true)}
      <Field id="account-type" label={t('paymentAccount.type')} error={fieldErrors.type}>
        <SelectBox id="account-type" value={values.type} onChange={(e) => set('type', e.target.value as EditableAccountType)}>
          {EDITABLE_ACCOUNT_TYPES.map((type) => (
            <option key={type} value={type}>
              {t(`paymentAccount.types.${type}`)}
            </option>
          ))}
        </SelectBox>
      </Field>
      {text('accountTitle', 'account-title', t('paymentAccount.accountTitle'))}
      {text('accountNo', 'account-no', t('paymentAccount.accountNo'))}
      <CheckboxField
        checked={values.requireReference}
        onCheckedChange={(v) => set('requireReference', v)}
        label={t('paymentAccount.requireReference')}
        description={t('paymentAccount.requireReferenceHint')}
      />
      <CheckboxField
        checked={values.showOnReceipt}
        onCheckedChange={(v) => set('showOnReceipt', v)}
        label={t('paymentAccount.showOnReceipt')}
        description={t('paymentAccount.showOnReceiptHint')}
      />
      <FormError text={formError} />
      <SaveCancelActions onCancel={onCancel} saving={saving} />
    </form>
  );
}
