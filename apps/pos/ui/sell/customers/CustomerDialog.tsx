// The add or edit dialog of a customer. Rupee fields are read as whole rupees before anything is
// sent; the other fields are checked with the service's own rules, so each text shows on its
// field without a round trip. Editing shows the opening balance as the ledger holds it, and the
// field stays off until that is read, so a save never sends a guess. It cannot be dismissed
// while saving.
import { useState, type FormEvent } from 'react';

import { errorMessage, validateInput, type Translate } from '../../data';
import { placeFailure } from '../../kit/forms/form_failure';
import { FormError } from '../../kit/forms/PageStates';
import { useOpeningBalanceRead } from '../../kit/ledger/use_opening_balance_read';
import { requireSignedIn } from '../../kit/forms/signed_in';
import { requireDomainContext } from '../../kit/store/require_domain_context';
import { useLookup } from '../../kit/translate/use_lookup';
import { DialogPanel, SaveCancelActions } from '../../kit/ui/Dialog';
import { Field } from '../../kit/ui/Field';
import { TextField } from '../../kit/ui/TextField';
import { TextArea } from '../../kit/ui/TextInput';
import { parseWholeRupees } from '../../kit/format/money';
import { CustomerInput } from './customer_input';
import { customerOpeningBalance, type Customer } from './customer_reads';
import { createCustomer, updateCustomer } from './customer_writes';

export interface CustomerDialogProps {
  open: boolean;
  /** The customer to edit; without it the dialog adds a new one. */
  customer?: Customer;
  onOpenChange(open: boolean): void;
  onSaved?(customer: Customer): void;
}

const FIELDS = ['name', 'phone', 'creditLimit', 'openingBalance', 'notes'] as const;
type FieldName = (typeof FIELDS)[number];
type Values = Record<FieldName, string>;

interface FieldExtras {
  hint?: string;
  placeholder?: string;
  maxLength?: number;
  disabled?: boolean;
  autoFocus?: boolean;
  inputMode?: 'numeric';
}

const rupeeText = (paisa: number) => String(paisa / 100);

/** The service's rules on their fields, and "Use whole rupees" on a rupee field that is not whole rupees. */
function fieldsRefused(input: CustomerInput, t: Translate): Partial<Record<FieldName, string>> {
  const errors: Partial<Record<FieldName, string>> = {};
  try {
    validateInput(CustomerInput, input);
  } catch (error) {
    Object.assign(errors, placeFailure(error, FIELDS, t).fieldErrors);
  }
  for (const key of ['creditLimit', 'openingBalance'] as const) {
    if (Number.isNaN(input[key])) errors[key] = t('customers.form.wholeRupees');
  }
  return errors;
}

export function CustomerDialog({ open, customer, onOpenChange, onSaved }: CustomerDialogProps) {
  const t = useLookup();
  const [saving, setSaving] = useState(false);
  return (
    <DialogPanel
      open={open}
      onOpenChange={(next) => !saving && onOpenChange(next)}
      title={customer === undefined ? t('customers.newCustomer') : t('customers.editCustomer')}
    >
      {open ? (
        <CustomerForm
          key={customer?.id ?? 'new'}
          customer={customer}
          onSaving={setSaving}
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

function CustomerForm({
  customer,
  onSaving,
  onCancel,
  onSaved,
}: {
  customer: Customer | undefined;
  onSaving(saving: boolean): void;
  onCancel(): void;
  onSaved(customer: Customer): void;
}) {
  const t = useLookup();
  const editing = customer !== undefined;
  const [values, setValues] = useState<Values>(() => ({
    name: customer?.name ?? '',
    phone: customer?.phone ?? '',
    creditLimit: rupeeText(customer?.creditLimit ?? 0),
    openingBalance: editing ? '' : '0',
    notes: customer?.notes ?? '',
  }));
  const [fieldErrors, setFieldErrors] = useState<Partial<Record<FieldName, string>>>({});
  const [saveError, setFormError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const opening = useOpeningBalanceRead(
    customer?.id ?? null,
    (id) => customerOpeningBalance(requireDomainContext(), id),
    (text) => setValues((v) => ({ ...v, openingBalance: text })),
  );
  const openingLoaded = opening.loaded;
  const formError = saveError ?? (opening.failure === null ? null : errorMessage(opening.failure, t));

  const set = (key: FieldName, value: string) => {
    setValues((v) => ({ ...v, [key]: value }));
    setFieldErrors(({ [key]: _, ...rest }) => rest);
  };

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (saving || !openingLoaded) return;
    setFormError(null);
    const input = {
      name: values.name,
      phone: values.phone,
      creditLimit: parseWholeRupees(values.creditLimit),
      notes: values.notes,
      openingBalance: parseWholeRupees(values.openingBalance),
    };
    const errors = fieldsRefused(input, t);
    setFieldErrors(errors);
    if (Object.keys(errors).length > 0) return;

    setSaving(true);
    onSaving(true);
    try {
      const { ctx, user } = requireSignedIn();
      onSaved(editing ? await updateCustomer(ctx, user, customer.id, input) : await createCustomer(ctx, user, input));
    } catch (error) {
      const failure = placeFailure(error, FIELDS, t);
      setFieldErrors(failure.fieldErrors);
      setFormError(failure.formError);
    } finally {
      setSaving(false);
      onSaving(false);
    }
  };

  const field = (key: FieldName, label: string, extra: FieldExtras = {}) => (
    <TextField id={`customer-${key}`} label={label} value={values[key]} onValue={(v) => set(key, v)} error={fieldErrors[key]} {...extra} />
  );

  return (
    <form onSubmit={submit} noValidate className="flex flex-col gap-4">
      {field('name', t('customers.form.name'), { autoFocus: true })}
      {field('phone', t('customers.form.phone'), { placeholder: t('customers.form.phonePlaceholder') })}
      {field('creditLimit', t('customers.form.creditLimit'), { hint: t('customers.form.creditLimitHint'), inputMode: 'numeric' })}
      {field('openingBalance', t('customers.form.openingBalance'), {
        hint: editing ? t('customers.form.openingBalanceHintEdit') : t('customers.form.openingBalanceHintNew'),
        maxLength: 12,
        inputMode: 'numeric',
        disabled: !openingLoaded,
      })}
      <Field id="customer-notes" label={t('customers.form.notes')} error={fieldErrors.notes}>
        <TextArea id="customer-notes" rows={2} value={values.notes} onChange={(e) => set('notes', e.target.value)} />
      </Field>
      <FormError text={formError} />
      <SaveCancelActions onCancel={() => !saving && onCancel()} saving={saving} />
    </form>
  );
}
