// The selling screen's customer picker, the body of its "Customer" dialog: a search over active
// customers picked with the arrows and Enter, or a short form that adds one by name and phone.
// Anyone who sells may add a customer here; the credit limit and the opening balance stay the
// owner's, on the customers page.
import { useEffect, useState, type FormEvent, type KeyboardEvent } from 'react';

import { errorMessage, validateInput } from '../../data';
import { formatRupees } from '../../kit/format/money';
import { placeFailure } from '../../kit/forms/form_failure';
import { FormError } from '../../kit/forms/PageStates';
import { requireSignedIn } from '../../kit/forms/signed_in';
import { requireDomainContext } from '../../kit/store/require_domain_context';
import { useLookup } from '../../kit/translate/use_lookup';
import { Button } from '../../kit/ui/Button';
import { cn } from '../../kit/ui/cn';
import { DialogActions } from '../../kit/ui/Dialog';
import { Field } from '../../kit/ui/Field';
import { TextInput } from '../../kit/ui/TextInput';
import { useEnterAfterAnswer } from '../../kit/ui/use_enter_after_answer';
import { CustomerInput } from './customer_input';
import { listCustomers, type Customer } from './customer_reads';
import { createCustomer } from './customer_writes';

export const PICKER_LIMIT = 30;
const SEARCH_DELAY_MS = 100;

export interface CustomerPickerProps {
  /** The customer picked or just added. */
  onPick(customer: Customer): void;
}

export function CustomerPicker({ onPick }: CustomerPickerProps) {
  const [adding, setAdding] = useState<string | null>(null);
  const [text, setText] = useState('');
  return adding === null ? (
    <CustomerSearch text={text} onText={setText} onPick={onPick} onNew={() => setAdding(text.trim())} />
  ) : (
    <NewCustomerForm name={adding} onBack={() => setAdding(null)} onAdded={onPick} />
  );
}

function CustomerSearch({ text, onText, onPick, onNew }: { text: string; onText(text: string): void; onPick(c: Customer): void; onNew(): void }) {
  const t = useLookup();
  // The rows with the text they answer (until the newest text is answered, those on show are an
  // older text's).
  const [found, setFound] = useState<{ text: string; rows: Customer[] } | null>(null);
  const [selected, setSelected] = useState(0);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let gone = false;
    const timer = setTimeout(() => {
      listCustomers(requireDomainContext(), { query: text, limit: PICKER_LIMIT }).then(
        (rows) => {
          if (gone) return;
          setFound({ text, rows });
          setSelected(0);
          setError(null);
        },
        (failure: unknown) => !gone && setError(errorMessage(failure, t)),
      );
    }, SEARCH_DELAY_MS);
    return () => {
      gone = true;
      clearTimeout(timer);
    };
  }, [text, t]);

  const rows = found?.rows ?? [];
  const answered = found !== null && found.text === text;
  const enter = useEnterAfterAnswer(answered, () => {
    if (rows[0] !== undefined) onPick(rows[0]);
  });

  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      const step = e.key === 'ArrowDown' ? 1 : -1;
      setSelected((i) => Math.min(Math.max(i + step, 0), Math.max(rows.length - 1, 0)));
    } else if (e.key === 'Enter' && !answered) {
      e.preventDefault();
      enter.wait();
    } else if (e.key === 'Enter' && rows[selected] !== undefined) {
      e.preventDefault();
      onPick(rows[selected]);
    }
  };

  return (
    <div className="flex flex-col gap-3">
      <TextInput
        autoFocus
        type="search"
        aria-label={t('customers.search')}
        placeholder={t('customers.search')}
        value={text}
        onChange={(e) => {
          enter.forget();
          onText(e.target.value);
        }}
        onKeyDown={onKeyDown}
      />
      <FormError text={error} />
      <ul role="listbox" aria-label={t('customers.picker.title')} className="flex max-h-[50vh] flex-col overflow-y-auto">
        {found !== null && rows.length === 0 ? <li className="px-2 py-1.5 text-muted">{t('customers.picker.none')}</li> : null}
        {rows.map((c, i) => (
          <li
            key={c.id}
            role="option"
            aria-selected={i === selected}
            onMouseEnter={() => setSelected(i)}
            onClick={() => onPick(c)}
            className={cn('flex cursor-pointer items-center gap-3 rounded-md px-2 py-1.5', i === selected && 'bg-surface-2')}
          >
            <span className="min-w-0 flex-1 truncate font-medium">{c.name}</span>
            <span className="text-muted">{c.phone || '-'}</span>
            <span className={cn('w-24 text-right tabular-nums', c.balance > 0 && 'font-semibold')}>{formatRupees(c.balance)}</span>
          </li>
        ))}
      </ul>
      <DialogActions>
        <Button variant="secondary" onClick={onNew}>
          {t('customers.newCustomer')}
        </Button>
      </DialogActions>
    </div>
  );
}

const PICKER_FIELDS = ['name', 'phone'] as const;
const NameAndPhone = CustomerInput.pick({ name: true, phone: true });

function NewCustomerForm({ name, onBack, onAdded }: { name: string; onBack(): void; onAdded(c: Customer): void }) {
  const t = useLookup();
  const [values, setValues] = useState({ name, phone: '' });
  const [fieldErrors, setFieldErrors] = useState<Record<string, string>>({});
  const [formError, setFormError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (saving) return;
    setFormError(null);
    setSaving(true);
    try {
      validateInput(NameAndPhone, values);
      const { ctx, user } = requireSignedIn();
      onAdded(await createCustomer(ctx, user, values));
    } catch (error) {
      const placed = placeFailure(error, PICKER_FIELDS, t);
      setFieldErrors(placed.fieldErrors);
      setFormError(placed.formError);
    } finally {
      setSaving(false);
    }
  };

  const field = (key: 'name' | 'phone', label: string, extra: { autoFocus?: boolean; placeholder?: string } = {}) => (
    <Field id={`picker-${key}`} label={label} error={fieldErrors[key]}>
      <TextInput
        id={`picker-${key}`}
        value={values[key]}
        aria-invalid={fieldErrors[key] !== undefined}
        onChange={(e) => {
          setValues((v) => ({ ...v, [key]: e.target.value }));
          setFieldErrors(({ [key]: _, ...rest }) => rest);
        }}
        {...extra}
      />
    </Field>
  );

  return (
    <form onSubmit={submit} noValidate className="flex flex-col gap-4">
      {field('name', t('customers.form.name'), { autoFocus: true })}
      {field('phone', t('customers.form.phone'), { placeholder: t('customers.form.phonePlaceholder') })}
      <FormError text={formError} />
      <DialogActions>
        <Button variant="secondary" disabled={saving} onClick={onBack}>
          {t('common.back')}
        </Button>
        <Button type="submit" loading={saving}>
          {t('customers.picker.add')}
        </Button>
      </DialogActions>
    </form>
  );
}
