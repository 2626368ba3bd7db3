// The "Payment" part of the panel: the rows, "Split", and the switch that puts the rest on the
// chosen customer's account, with the credit limit warning (a warning only: the owner decided
// the limit, the cashier may still sell).
import type { PaymentAccount } from '../../backoffice';
import { formatRupees } from '../../kit/format';
import { useLookup } from '../../kit/translate/use_lookup';
import { Button } from '../../kit/ui/Button';
import { CheckboxField } from '../../kit/ui/CheckboxField';
import { creditOffRows, creditOnRows, removePayment, splitPayment, typePaymentAmount, updatePaymentRow, type PaymentRow } from './payment_rows';
import type { PaymentsCustomer } from './payments_customer';
import { PaymentRowFields } from './PaymentRowFields';
import type { PaymentPlan } from './plan_payments';

export interface PaymentSectionProps {
  accounts: readonly PaymentAccount[];
  rows: readonly PaymentRow[];
  plan: PaymentPlan;
  customer: PaymentsCustomer | null;
  creditOn: boolean;
  onRowsChange(rows: PaymentRow[]): void;
  onCreditChange(on: boolean): void;
}

export function PaymentSection({ accounts, rows, plan, customer, creditOn, onRowsChange, onCreditChange }: PaymentSectionProps) {
  const t = useLookup();
  const change = (key: string, changes: Partial<Omit<PaymentRow, 'key'>>) => onRowsChange(updatePaymentRow(rows, key, changes));
  const switchCredit = (on: boolean) => {
    onCreditChange(on);
    onRowsChange(on ? creditOnRows(plan) : creditOffRows(rows));
  };
  const balanceAfter = customer === null ? 0 : customer.balance + plan.credit;
  const overLimit = customer !== null && creditOn && customer.creditLimit > 0 && balanceAfter > customer.creditLimit;
  return (
    <section className="flex flex-col gap-2" aria-labelledby="sell-payment-title">
      <div className="flex items-center justify-between">
        <h2 id="sell-payment-title" className="text-[15px] font-semibold">
          {t('sell.payments.title')}
        </h2>
        {accounts.length > 1 ? (
          <Button variant="secondary" size="sm" onClick={() => onRowsChange(splitPayment(rows, accounts))}>
            {t('sell.payments.split')}
          </Button>
        ) : null}
      </div>
      {plan.rows.map((planned, index) => (
        <PaymentRowFields
          key={planned.row.key}
          planned={planned}
          accounts={accounts}
          errors={plan.errors.filter((e) => e.rowKey === planned.row.key).map((e) => e.field)}
          creditOn={creditOn}
          removable={index > 0}
         
          onAccount={(accountId) => change(planned.row.key, { accountId })}
          onAmount={(text) => onRowsChange(typePaymentAmount(rows, planned.row.key, text))}
          onReceived={(received) => change(planned.row.key, { received })}
          onReference={(reference) => change(planned.row.key, { reference })}
          onRemove={() => onRowsChange(removePayment(rows, planned.row.key))}
        />
      ))}
      {customer !== null ? (
        <CheckboxField
          checked={creditOn}
         
          onCheckedChange={switchCredit}
          label={
            creditOn
              ? t('sell.payments.creditOn', { amount: formatRupees(plan.credit) })
              : t('sell.payments.credit', { name: customer.name })
          }
        />
      ) : null}
      {overLimit ? (
        <p role="status" className="rounded-md bg-warn-bg px-2 py-1 text-warn-ink">
          {t('sell.payments.overLimit', { limit: formatRupees(customer.creditLimit), after: formatRupees(balanceAfter) })}
        </p>
      ) : null}
    </section>
  );
}
