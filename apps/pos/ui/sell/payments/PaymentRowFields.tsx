// One payment row of the panel: the account, the amount (an automatic row shows what it takes),
// the cash received and change for cash, the transaction ID for accounts that need one, and
// each of the row's errors under its field.
import { X } from 'lucide-react';

import type { PaymentAccount } from '../../backoffice';
import { formatRupees, paisaToInput } from '../../kit/format';
import { useLookup } from '../../kit/translate/use_lookup';
import { Button } from '../../kit/ui/Button';
import { Field, fieldErrorId } from '../../kit/ui/Field';
import { SelectBox } from '../../kit/ui/SelectBox';
import { TextInput } from '../../kit/ui/TextInput';
import type { PaymentField, PlannedPayment } from './plan_payments';

export interface PaymentRowFieldsProps {
  planned: PlannedPayment;
  accounts: readonly PaymentAccount[];
  errors: readonly PaymentField[];
  creditOn: boolean;
  removable: boolean;
  onAccount(accountId: string): void;
  onAmount(text: string): void;
  onReceived(text: string): void;
  onReference(text: string): void;
  onRemove(): void;
}

const ERROR_KEYS: Record<PaymentField, string> = {
  amount: 'sell.payments.errors.amount',
  received: 'sell.payments.errors.received',
  reference: 'sell.payments.errors.reference',
};

const rupeesText = (paisa: number) => (Number.isNaN(paisa) ? '' : paisaToInput(paisa));

export function PaymentRowFields({ planned, accounts, errors, creditOn, removable, ...on }: PaymentRowFieldsProps) {
  const t = useLookup();
  const { row, account } = planned;
  const id = (field: string) => `${row.key}-${field}`;
  const accountName = account?.name ?? '';
  const error = (field: PaymentField) => (errors.includes(field) ? t(ERROR_KEYS[field]) : null);
  const invalid = (field: PaymentField) =>
    errors.includes(field) ? { 'aria-invalid': true, 'aria-describedby': fieldErrorId(id(field)) } : {};
  const amountText = row.auto && !creditOn ? rupeesText(planned.amount) : row.amount;
  return (
    <div className="flex flex-col gap-2 rounded-lg border border-line p-2.5" data-testid="payment-row">
      <div className="flex items-end gap-2">
        <SelectBox
          aria-label={t('sell.payments.account')}
          className="min-w-0 flex-1"
          value={row.accountId}
          onChange={(event) => on.onAccount(event.target.value)}
        >
          {accounts.map((a) => (
            <option key={a.id} value={a.id}>
              {a.name}
            </option>
          ))}
        </SelectBox>
        <Field id={id('amount')} error={error('amount')} className="w-28">
          <TextInput
            id={id('amount')}
            aria-label={t('sell.payments.amount', { account: accountName })}
            inputMode="decimal"
            className="text-right tabular-nums"
            value={amountText}
              onChange={(event) => on.onAmount(event.target.value)}
            {...invalid('amount')}
          />
        </Field>
        {removable ? (
          <Button variant="ghost" size="sm" aria-label={t('sell.payments.remove')} onClick={on.onRemove}>
            <X size={14} aria-hidden="true" />
          </Button>
        ) : null}
      </div>
      {account?.type === 'cash' ? (
        <div className="flex items-end gap-3">
          <Field id={id('received')} label={t('sell.payments.cashReceived')} error={error('received')} className="flex-1">
            <TextInput
              id={id('received')}
              inputMode="decimal"
              className="text-right tabular-nums"
              placeholder={rupeesText(planned.amount)}
              value={row.received}
                  onChange={(event) => on.onReceived(event.target.value)}
              {...invalid('received')}
            />
          </Field>
          <div className="flex flex-col items-end">
            <span className="text-xs text-muted" id={id('change')}>
              {t('sell.payments.changeDue')}
            </span>
            <output className="text-2xl font-semibold tabular-nums" aria-labelledby={id('change')}>
              {formatRupees(planned.change)}
            </output>
          </div>
        </div>
      ) : null}
      {account?.requireReference === true ? (
        <Field id={id('reference')} label={t('sell.payments.reference', { account: accountName })} error={error('reference')}>
          <TextInput
            id={id('reference')}
            placeholder={t('sell.payments.referencePlaceholder')}
            value={row.reference}
              onChange={(event) => on.onReference(event.target.value)}
            {...invalid('reference')}
          />
        </Field>
      ) : null}
    </div>
  );
}
