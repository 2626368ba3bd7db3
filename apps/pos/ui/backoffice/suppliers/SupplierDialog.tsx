// The add or edit dialog of a supplier. The opening balance is read as whole rupees before
// anything is sent and the other fields are checked with the service's own rules, so each text
// shows on its field without a round trip; a refusal from the service (a name in use, an
// opening balance out of range) shows on its field too. Editing shows the opening balance as the
// ledger holds it, the field off until that is read. It cannot be dismissed while saving.
import { useState, type FormEvent } from 'react';

import { errorMessage, validateInput, type Translate } from '../../data';
import { parseWholeRupees } from '../../kit/format/money';
import { placeFailure } from '../../kit/forms/form_failure';
import { FormError } from '../../kit/forms/PageStates';
import { requireSignedIn } from '../../kit/forms/signed_in';
import { useOpeningBalanceRead } from '../../kit/ledger/use_opening_balance_read';
import { requireDomainContext } from '../../kit/store/require_domain_context';
import { useLookup } from '../../kit/translate/use_lookup';
import { DialogPanel, SaveCancelActions } from '../../kit/ui/Dialog';
import { TextField, type TextFieldProps } from '../../kit/ui/TextField';
import { SupplierInput } from './supplier_input';
import { openingBalanceOf, type Supplier } from './supplier_reads';
import { createSupplier, updateSupplier } from './supplier_writes';

export interface SupplierDialogProps {
  open: boolean;
  /** The supplier to edit; without it the dialog adds a new one. */
  supplier?: Supplier;
  onOpenChange(open: boolean): void;
  onSaved?(supplier: Supplier): void;
}

const FIELDS = ['name', 'phone', 'address', 'ntn', 'openingBalance'] as const;
type FieldName = (typeof FIELDS)[number];
type Values = Record<FieldName, string>;

/** The service's rules on their fields, and "Use whole rupees" on an opening balance that is not. */
function fieldsRefused(input: SupplierInput, t: Translate): Partial<Record<FieldName, string>> {
  if (Number.isNaN(input.openingBalance)) {
    return { ...fieldsRefused({ ...input, openingBalance: 0 }, t), openingBalance: t('purchases.supplier.wholeRupees') };
  }
  try {
    validateInput(SupplierInput, input);
    return {};
  } catch (error) {
    return placeFailure(error, FIELDS, t).fieldErrors;
  }
}

export function SupplierDialog({ open, supplier, onOpenChange, onSaved }: SupplierDialogProps) {
  const t = useLookup();
  const [saving, setSaving] = useState(false);
  return (
    <DialogPanel
      open={open}
      onOpenChange={(next) => !saving && onOpenChange(next)}
      title={supplier === undefined ? t('purchases.supplier.newTitle') : t('purchases.supplier.editTitle')}
    >
      {open ? (
        <SupplierForm
          key={supplier?.id ?? 'new'}
          supplier={supplier}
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

interface SupplierFormProps {
  supplier: Supplier | undefined;
  onSaving(saving: boolean): void;
  onCancel(): void;
  onSaved(supplier: Supplier): void;
}

function SupplierForm({ supplier, onSaving, onCancel, onSaved }: SupplierFormProps) {
  const t = useLookup();
  const [values, setValues] = useState<Values>(() => ({
    name: supplier?.name ?? '',
    phone: supplier?.phone ?? '',
    address: supplier?.address ?? '',
    ntn: supplier?.ntn ?? '',
    openingBalance: supplier === undefined ? '0' : '',
  }));
  const [fieldErrors, setFieldErrors] = useState<Partial<Record<FieldName, string>>>({});
  const [saveError, setSaveError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const opening = useOpeningBalanceRead(
    supplier?.id ?? null,
    (id) => openingBalanceOf(requireDomainContext(), id),
    (text) => setValues((v) => ({ ...v, openingBalance: text })),
  );
  const formError = saveError ?? (opening.failure === null ? null : errorMessage(opening.failure, t));

  const set = (key: FieldName, value: string) => {
    setValues((v) => ({ ...v, [key]: value }));
    setFieldErrors(({ [key]: _, ...rest }) => rest);
  };

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (saving || !opening.loaded) return;
    setSaveError(null);
    const input = { name: values.name, phone: values.phone, address: values.address, ntn: values.ntn, openingBalance: parseWholeRupees(values.openingBalance) };
    const errors = fieldsRefused(input, t);
    setFieldErrors(errors);
    if (Object.keys(errors).length > 0) return;

    setSaving(true);
    onSaving(true);
    try {
      const { ctx, user } = requireSignedIn();
      onSaved(supplier === undefined ? await createSupplier(ctx, user, input) : await updateSupplier(ctx, user, supplier.id, input));
    } catch (error) {
      const failure = placeFailure(error, FIELDS, t);
      setFieldErrors(failure.fieldErrors);
      setSaveError(failure.formError);
    } finally {
      setSaving(false);
      onSaving(false);
    }
  };

  const field = (key: FieldName, extra: Omit<TextFieldProps, 'id' | 'label' | 'value' | 'onValue' | 'error'> = {}) => (
    <TextField id={`supplier-${key}`} label={t(`purchases.supplier.${key}`)} value={values[key]} onValue={(v) => set(key, v)} error={fieldErrors[key]} {...extra} />
  );

  return (
    <form onSubmit={submit} noValidate className="flex flex-col gap-4">
      {field('name', { autoFocus: true })}
      {field('phone', { hint: t('purchases.supplier.phoneHint'), inputMode: 'tel' })}
      {field('address')}
      {field('ntn')}
      {field('openingBalance', {
        hint: supplier === undefined ? t('purchases.supplier.openingBalanceHintNew') : t('purchases.supplier.openingBalanceHintEdit'),
        maxLength: 12,
        inputMode: 'numeric',
        disabled: !opening.loaded,
      })}
      <FormError text={formError} />
      <SaveCancelActions onCancel={() => !saving && onCancel()} saving={saving} />
    </form>
  );
}
