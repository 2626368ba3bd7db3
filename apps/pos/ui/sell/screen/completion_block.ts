// Why a sale cannot be completed now, in the order the cashier should hear it. The first reason
// stops the sale before anything is sent; a silent one (a sale already under way, a pending
// sale being checked, a counter without its main PC) says nothing, the panel already shows it.
// A cart whose latest pricing was refused is never completed on an older price.
import { formatRupees } from '../../kit/format';
import type { PaymentPlan } from '../payments/plan_payments';
import type { Quote } from '../quote';

export interface CompletionState {
  completing: boolean;
  checking: boolean;
  offline: boolean;
  /** A quantity field holds a text that is not its line's quantity. */
  quantityRefused: boolean;
  /** Why the latest pricing of the cart failed; null when it did not. */
  quoteError: unknown;
}

export type CompletionBlock =
  | { kind: 'silent' }
  | { kind: 'say'; key: string; values?: Record<string, string> }
  | { kind: 'failed'; error: unknown };

export function completionBlock(quote: Quote | null, plan: PaymentPlan, state: CompletionState): CompletionBlock | null {
  if (state.completing || state.checking || state.offline) return { kind: 'silent' };
  if (state.quantityRefused) return { kind: 'say', key: 'sell.cart.wholeQty' };
  if (state.quoteError !== null) return { kind: 'failed', error: state.quoteError };
  if (quote === null || quote.lines.length === 0) return { kind: 'say', key: 'sell.cart.emptyHint' };
  if (plan.errors.length > 0) return { kind: 'say', key: 'sell.payments.fix' };
  if (plan.remaining > 0) return { kind: 'say', key: 'sell.payments.stillToPay', values: { amount: formatRupees(plan.remaining) } };
  if (plan.remaining < 0) return { kind: 'say', key: 'sell.payments.overpaid', values: { amount: formatRupees(-plan.remaining) } };
  if (!quote.ok) return { kind: 'say', key: 'sell.complete.short' };
  return null;
}
