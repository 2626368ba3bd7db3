// The add-expense dialog's fields: the day (today at the latest), the category choice it is
// given, the amount in rupees (focused first), the account paid from, its transaction ID when
// it needs one, and a note.
import type { ReactNode } from 'react';

import { localDateText } from '../periods/period';
import { requireDomainContext } from '../../kit/store/require_domain_context';
import { useLookup } from '../../kit/translate/use_lookup';
import { Field } from '../../kit/ui/Field';
import { SelectBox } from '../../kit/ui/SelectBox';
import { TextInput } from '../../kit/ui/TextInput';
import type { PaymentAccount } from '../payment-accounts/payment_accounts';

export interface ExpenseDetails {
  date: string;
  amount: string;
  accountId: string;
  referenceNo: string;
  note: string;
}

export interface ExpenseDetailFieldsProps {
  value: ExpenseDetails;
  onChange(next: ExpenseDetails): void;
  accounts: readonly PaymentAccount[];
  needsReference: boolean;
  errors: Record<string, string>;
  categoryField: ReactNode;
}

export function ExpenseDetailFields({ value, onChange, accounts, needsReference, errors, categoryField }: ExpenseDetailFieldsProps) {
  const t = useLookup();
  const set = (part: Partial<ExpenseDetails>) => onChange({ ...value, ...part });
  const invalid = (field: string) => errors[field] !== undefined;
  return (
    <>
      <Field id="expense-date" label={t('expenses.columns.date')} error={errors.expenseDate}>
        <TextInput
          id="expense-date"
          type="date"
          max={localDateText(requireDomainContext().clock.now())}
          value={value.date}
          aria-invalid={invalid('expenseDate')}
          onChange={(e) => set({ date: e.target.value })}
        />
      </Field>
      {categoryField}
      <Field id="expense-amount" label={t('expenses.form.amount')} error={errors.amount}>
        <TextInput
          id="expense-amount"
          inputMode="decimal"
          autoFocus
          value={value.amount}
          aria-invalid={invalid('amount')}
          onChange={(e) => set({ amount: e.target.value })}
        />
      </Field>
      <Field id="expense-account" label={t('expenses.columns.paidFrom')} error={errors.paymentAccountId}>
        <SelectBox id="expense-account" value={value.accountId} aria-invalid={invalid('paymentAccountId')} onChange={(e) => set({ accountId: e.target.value })}>
          {accounts.map((a) => (
            <option key={a.id} value={a.id}>
              {a.name}
            </option>
          ))}
        </SelectBox>
      </Field>
      {needsReference ? (
        <Field id="expense-reference" label={t('expenses.form.reference')} error={errors.referenceNo}>
          <TextInput
            id="expense-reference"
            maxLength={60}
            value={value.referenceNo}
            aria-invalid={invalid('referenceNo')}
            onChange={(e) => set({ referenceNo: e.target.value })}
          />
        </Field>
      ) : null}
      <Field id="expense-note" label={t('expenses.form.note')} error={errors.note}>
        <TextInput id="expense-note" maxLength={200} value={value.note} aria-invalid={invalid('note')} onChange={(e) => set({ note: e.target.value })} />
      </Field>
    </>
  );
}
