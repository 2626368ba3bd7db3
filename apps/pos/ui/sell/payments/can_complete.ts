// When the payments panel lets a sale be completed: a priced cart with every line in stock and
// every quantity field holding its line's quantity, paid to the rupee without a wrong payment
// field, and nothing under way.
import type { Quote } from '../quote';
import type { PaymentPlan } from './plan_payments';

export interface CompleteState {
  completing: boolean;
  offline: boolean;
  checking: boolean;
  /** A quantity field holds a text that is not its line's quantity. */
  quantityRefused: boolean;
}

export function canComplete(quote: Quote | null, plan: PaymentPlan, state: CompleteState): boolean {
  return (
    quote !== null &&
    quote.lines.length > 0 &&
    quote.ok &&
    plan.remaining === 0 &&
    plan.errors.length === 0 &&
    !state.completing &&
    !state.offline &&
    !state.checking &&
    !state.quantityRefused
  );
}
