// The top of the payments panel: the sale's number hint, the customer or the walk-in button, the
// doctor's name, and the bill's figures from the quote down to the total with its round-down
// button. Every change is reported to the selling screen, which owns the cart.
import type { ReactNode } from 'react';

import { formatRupees } from '../../kit/format';
import { useLookup } from '../../kit/translate/use_lookup';
import { Button } from '../../kit/ui/Button';
import { cn } from '../../kit/ui/cn';
import { Field } from '../../kit/ui/Field';
import { Kbd } from '../../kit/ui/Kbd';
import { TextInput } from '../../kit/ui/TextInput';
import type { Quote } from '../quote';
import type { PaymentsCustomer } from './payments_customer';

/** What a bill-wide rounding moves the total by. */
const ROUND_STEP = 1_000;
const DOCTOR_NAME_MAX = 80;

export interface BillSummaryProps {
  quote: Quote | null;
  customer: PaymentsCustomer | null;
  doctorName: string;
  roundDown: boolean;
  nextInvoiceHint: string | null;
  /** A sale's outcome is being checked: the bill cannot change. */
  locked: boolean;
  onDoctorNameChange(name: string): void;
  onRoundDownChange(on: boolean): void;
  onPickCustomer(): void;
  onClearCustomer(): void;
  onDiscount(): void;
}

export function BillSummary(props: BillSummaryProps) {
  const { quote, doctorName, roundDown, locked } = props;
  const t = useLookup();
  const discount = quote?.discount ?? 0;
  const total = quote?.total ?? 0;
  const hasLines = (quote?.lines.length ?? 0) > 0;
  return (
    <section className="flex flex-col gap-3">
      <div className="flex items-baseline justify-between gap-2">
        <h2 className="text-[15px] font-semibold">{t('sell.bill.newSale')}</h2>
        {props.nextInvoiceHint !== null ? <span className="text-xs text-muted tabular-nums">{props.nextInvoiceHint}</span> : null}
      </div>
      <CustomerBlock {...props} />
      <Field id="sell-doctor-name" label={t('sell.bill.doctor')}>
        <TextInput
          id="sell-doctor-name"
          placeholder={t('sell.bill.doctorPlaceholder')}
          maxLength={DOCTOR_NAME_MAX}
          value={doctorName}
          disabled={locked}
          onChange={(event) => props.onDoctorNameChange(event.target.value)}
        />
      </Field>
      <dl className="flex flex-col gap-1.5">
        <Figure label={t('sell.bill.subtotal')} value={formatRupees(quote?.subtotal ?? 0)} />
        <Figure
          label={
            <button
              type="button"
              className="inline-flex cursor-pointer items-center gap-1.5 text-primary hover:underline disabled:cursor-not-allowed disabled:opacity-50"
              disabled={!hasLines || locked}
              onClick={props.onDiscount}
            >
              {t('sell.bill.discount')}
              <Kbd>F4</Kbd>
            </button>
          }
          value={formatRupees(discount > 0 ? -discount : 0)}
        />
        {discount < 0 ? <Figure label={t('sell.bill.roundOff')} value={formatRupees(-discount)} /> : null}
        {(quote?.tax ?? 0) > 0 ? <Figure label={t('sell.bill.tax')} value={formatRupees(quote?.tax ?? 0)} /> : null}
        <Figure label={t('sell.bill.total')} value={formatRupees(total)} large />
      </dl>
      {quote?.canRoundDown === true ? (
        <Button variant="secondary" size="sm" disabled={locked} onClick={() => props.onRoundDownChange(!roundDown)}>
          {roundDown
            ? t('sell.bill.roundBack', { amount: formatRupees(total + ROUND_STEP) })
            : t('sell.bill.roundDown', { amount: formatRupees(total - ROUND_STEP) })}
        </Button>
      ) : null}
    </section>
  );
}

function CustomerBlock({ customer, locked, onPickCustomer, onClearCustomer }: BillSummaryProps) {
  const t = useLookup();
  if (customer === null) {
    return (
      <Button variant="secondary" kbd="F2" disabled={locked} onClick={onPickCustomer}>
        {t('sell.bill.walkIn')}
      </Button>
    );
  }
  return (
    <div className="flex items-start justify-between gap-2 rounded-lg border border-line bg-surface-2 px-3 py-2">
      <div className="flex min-w-0 flex-col">
        <span className="truncate font-medium">{customer.name}</span>
        <span className="text-xs text-muted">{customer.phone || t('sell.bill.noPhone')}</span>
        <span className="text-xs">
          {t('sell.bill.balance')} <span className="tabular-nums">{formatRupees(customer.balance)}</span>
        </span>
      </div>
      <Button variant="ghost" size="sm" disabled={locked} onClick={onClearCustomer}>
        {t('sell.bill.removeCustomer')}
      </Button>
    </div>
  );
}

function Figure({ label, value, large = false }: { label: ReactNode; value: string; large?: boolean }) {
  return (
    <div className={cn('flex items-baseline justify-between gap-2', large && 'border-t border-line pt-2')}>
      <dt className={cn(large && 'font-semibold')}>{label}</dt>
      <dd className={cn('tabular-nums', large && 'text-2xl font-semibold')}>{value}</dd>
    </div>
  );
}
