// The right-hand panel of the selling screen: the bill, the payments and the complete button.
// It keeps no state: the screen owns the cart, the rows and the plan, passes them in and takes
// every change back. A bill-only PC takes no payment here: its default cash row pays the total
// and the button makes the bill.
import type { PaymentAccount } from '../../backoffice';
import type { Quote } from '../quote';
import { BillSummary } from './BillSummary';
import { CompleteFooter } from './CompleteFooter';
import type { PaymentRow } from './payment_rows';
import type { PaymentsCustomer } from './payments_customer';
import { PaymentSection } from './PaymentSection';
import type { PaymentPlan } from './plan_payments';

export interface PaymentsPanelProps {
  quote: Quote | null;
  accounts: readonly PaymentAccount[];
  rows: readonly PaymentRow[];
  /** planPayments of the quote's total (0 without a quote), the rows, the accounts and the credit switch. */
  plan: PaymentPlan;
  customer: PaymentsCustomer | null;
  creditOn: boolean;
  doctorName: string;
  roundDown: boolean;
  /** This PC only makes bills; a desk takes the money. */
  billOnly: boolean;
  completing: boolean;
  /** A counter without its main PC. */
  offline: boolean;
  /** A sale whose outcome was lost is being looked up. */
  checking: boolean;
  /** A cart row's quantity field holds a text that is not its line's quantity. */
  quantityRefused: boolean;
  waitingForFiscalNumber: boolean;
  nextInvoiceHint: string | null;
  onRowsChange(rows: PaymentRow[]): void;
  onCreditChange(on: boolean): void;
  onDoctorNameChange(name: string): void;
  onRoundDownChange(on: boolean): void;
  onPickCustomer(): void;
  onClearCustomer(): void;
  onDiscount(): void;
  onComplete(): void;
}

export function PaymentsPanel(props: PaymentsPanelProps) {
  return (
    <aside className="flex flex-col gap-4 border-l border-line bg-surface p-4">
      <BillSummary
        quote={props.quote}
        customer={props.customer}
        doctorName={props.doctorName}
        roundDown={props.roundDown}
        nextInvoiceHint={props.nextInvoiceHint}
        locked={props.checking}
        onDoctorNameChange={props.onDoctorNameChange}
        onRoundDownChange={props.onRoundDownChange}
        onPickCustomer={props.onPickCustomer}
        onClearCustomer={props.onClearCustomer}
        onDiscount={props.onDiscount}
      />
      {props.billOnly ? null : (
        <PaymentSection
          accounts={props.accounts}
          rows={props.rows}
          plan={props.plan}
          customer={props.customer}
          creditOn={props.creditOn}
          onRowsChange={props.onRowsChange}
          onCreditChange={props.onCreditChange}
        />
      )}
      <CompleteFooter
        quote={props.quote}
        plan={props.plan}
        billOnly={props.billOnly}
        completing={props.completing}
        offline={props.offline}
        checking={props.checking}
        quantityRefused={props.quantityRefused}
        waitingForFiscalNumber={props.waitingForFiscalNumber}
        onComplete={props.onComplete}
      />
    </aside>
  );
}
