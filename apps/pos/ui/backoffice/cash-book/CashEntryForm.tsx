// The entry dialog's form. Owner money names one started account, a move a source and a
// different target (the first other one by default); an opening or a check is for the account
// it was opened on. Amounts are whole rupees; a count or check shows how it stands against the
// book before it is saved.
import { useEffect, useState, type FormEvent } from 'react';
import { toast } from 'sonner';

import { placeFailure } from '../../kit/forms/form_failure';
import { FormError } from '../../kit/forms/PageStates';
import { requireSignedIn } from '../../kit/forms/signed_in';
import { roundToRupee } from '../../kit/money/money';
import { useLookup } from '../../kit/translate/use_lookup';
import { Button } from '../../kit/ui/Button';
import { DialogActions } from '../../kit/ui/Dialog';
import { Field } from '../../kit/ui/Field';
import { SelectBox } from '../../kit/ui/SelectBox';
import { TextInput } from '../../kit/ui/TextInput';
import type { CashBookAccount } from './cash_book_reads';
import { DifferenceBadge } from './DifferenceBadge';
import { acceptsZero, saveEntry, type EntryRequest } from './entry_modes';
import { readWholeRupees } from './whole_rupee_field';

export interface CashEntryFormProps {
  request: EntryRequest;
  accounts: readonly CashBookAccount[];
  /** The catalogue path of the mode's texts. */
  texts: string;
  onBusy(busy: boolean): void;
  onDone(): void;
}

const AMOUNT_FIELDS = ['amount', 'counted', 'balances'];

export function CashEntryForm({ request, accounts, texts, onBusy, onDone }: CashEntryFormProps) {
  const t = useLookup();
  const { mode } = request;
  const started = accounts.filter((a) => a.startedAt !== null);
  const [accountId, setAccountId] = useState(request.accountId ?? started[0]?.accountId ?? '');
  const targets = started.filter((a) => a.accountId !== accountId);
  const [toAccountId, setToAccountId] = useState(targets[0]?.accountId ?? '');
  const [amountText, setAmountText] = useState('');
  const [note, setNote] = useState('');
  const [errors, setErrors] = useState<{ amount?: string; to?: string; note?: string; form?: string | null }>({});
  const [saving, setSaving] = useState(false);
  useEffect(() => onBusy(saving), [saving, onBusy]);

  // The target never equals the source: changing the source moves it to the first other account.
  const target = targets.some((a) => a.accountId === toAccountId) ? toAccountId : (targets[0]?.accountId ?? '');
  const amount = readWholeRupees(amountText, acceptsZero(mode));
  const account = accounts.find((a) => a.accountId === accountId);
  const against = mode === 'check' && amount.ok && account !== undefined ? amount.paisa - roundToRupee(account.balance) : null;

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (!amount.ok) {
      setErrors({ amount: t('cashBook.dialog.wholeRupees') });
      return;
    }
    setErrors({});
    setSaving(true);
    try {
      const { ctx, user } = requireSignedIn();
      await saveEntry(ctx, user, mode, { accountId, toAccountId: target, amount: amount.paisa, note });
      toast.success(t(`${texts}.saved`));
      onDone();
    } catch (error) {
      const placed = placeFailure(error, [...AMOUNT_FIELDS, 'toAccountId', 'note'], t);
      const at = placed.fieldErrors;
      setErrors({ amount: AMOUNT_FIELDS.map((f) => at[f]).find((m) => m !== undefined), to: at.toAccountId, note: at.note, form: placed.formError });
    } finally {
      setSaving(false);
    }
  };

  const choose = (id: string, label: string, value: string, options: readonly CashBookAccount[], onPick: (v: string) => void, error?: string) => (
    <Field id={id} label={label} error={error}>
      <SelectBox id={id} value={value} disabled={saving} onChange={(e) => onPick(e.target.value)}>
        {options.map((a) => (
          <option key={a.accountId} value={a.accountId}>
            {a.name}
          </option>
        ))}
      </SelectBox>
    </Field>
  );

  return (
    <form onSubmit={submit} noValidate className="flex flex-col gap-4">
      {mode === 'owner_in' || mode === 'owner_out' ? choose('entry-account', t('cashBook.dialog.account'), accountId, started, setAccountId) : null}
      {mode === 'move' ? (
        <>
          {choose('entry-from', t('cashBook.dialog.from'), accountId, started, setAccountId)}
          {choose('entry-to', t('cashBook.dialog.to'), target, targets, setToAccountId, errors.to)}
        </>
      ) : null}
      <Field id="entry-amount" label={t(`${texts}.amount`)} error={errors.amount}>
        <TextInput id="entry-amount" inputMode="numeric" maxLength={12} autoFocus value={amountText} disabled={saving} onChange={(e) => setAmountText(e.target.value)} />
      </Field>
      {against !== null ? (
        <p className="flex items-center gap-2 text-muted">
          {t('cashBook.dialog.againstBook')} <DifferenceBadge difference={against} />
        </p>
      ) : null}
      <Field id="entry-note" label={t('cashBook.dialog.note')} error={errors.note}>
        <TextInput id="entry-note" maxLength={200} placeholder={t(`${texts}.notePlaceholder`)} value={note} disabled={saving} onChange={(e) => setNote(e.target.value)} />
      </Field>
      <FormError text={errors.form ?? null} />
      <DialogActions>
        <Button variant="secondary" disabled={saving} onClick={onDone}>
          {t('common.cancel')}
        </Button>
        <Button type="submit" loading={saving} disabled={mode === 'move' && target === ''}>
          {t(`${texts}.save`)}
        </Button>
      </DialogActions>
    </form>
  );
}
