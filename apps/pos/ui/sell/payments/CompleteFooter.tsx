// The foot of the payments panel: what is still to pay or paid too much, a line short of stock,
// the status of a sale under way, and the complete button (F9; the selling screen binds the key).
import { formatRupees } from '../../kit/format';
import { useLookup } from '../../kit/translate/use_lookup';
import { Button } from '../../kit/ui/Button';
import type { Quote } from '../quote';
import { canComplete } from './can_complete';
import type { PaymentPlan } from './plan_payments';

export interface CompleteFooterProps {
  quote: Quote | null;
  plan: PaymentPlan;
  billOnly: boolean;
  completing: boolean;
  offline: boolean;
  checking: boolean;
  quantityRefused: boolean;
  waitingForFiscalNumber: boolean;
  onComplete(): void;
}

export function CompleteFooter({ quote, plan, billOnly, waitingForFiscalNumber, onComplete, ...state }: CompleteFooterProps) {
  const t = useLookup();
  const { remaining } = plan;
  const lines: string[] = [];
  if ((quote?.lines.length ?? 0) > 0 && remaining !== 0) {
    lines.push(
      remaining > 0
        ? t('sell.payments.stillToPay', { amount: formatRupees(remaining) })
        : t('sell.payments.overpaid', { amount: formatRupees(-remaining) }),
    );
  }
  if (waitingForFiscalNumber) lines.push(t('sell.payments.fiscalWait'));
  if (state.checking) lines.push(t('sell.payments.checking'));
  else if (state.offline) lines.push(t('counters.banner.reconnecting'));
  if (plan.errors.length > 0) lines.push(t('sell.payments.fix'));
  // The button is off while a line is short; this says why.
  if (quote !== null && quote.lines.length > 0 && !quote.ok) lines.push(t('sell.complete.short'));
  return (
    <div className="flex flex-col gap-2">
      {lines.map((line) => (
        <p key={line} role="status" className="text-[13px] text-muted">
          {line}
        </p>
      ))}
      <Button size="lg" kbd="F9" loading={state.completing} disabled={!canComplete(quote, plan, state)} onClick={onComplete}>
        {billOnly ? t('sell.payments.createBill') : t('sell.payments.complete')}
      </Button>
    </div>
  );
}
