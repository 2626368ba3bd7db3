// What the cash book's forms send, with the texts shown at their fields. Amounts are paisa in
// whole rupees; the database refuses anything else too, but the owner should read why.
import { z } from 'zod';

import { CASH_ENTRY_TYPES } from '../../data/schema';

const MAX_AMOUNT = 10_000_000_000;
export const USE_WHOLE_RUPEES = 'Use whole rupees';
export const CHOOSE_ACCOUNT = 'Choose a payment account';

/** Whole rupees from `min` up to the limit, with one text per failure (the first that applies). */
function rupees(min: number, belowMin: string) {
  return z.number({ invalid_type_error: USE_WHOLE_RUPEES, required_error: USE_WHOLE_RUPEES }).superRefine((value, issues) => {
    const say = (message: string) => issues.addIssue({ code: z.ZodIssueCode.custom, message });
    if (!Number.isSafeInteger(value) || value % 100 !== 0) say(USE_WHOLE_RUPEES);
    else if (value < min) say(belowMin);
    else if (value > MAX_AMOUNT) say('Amount is too large');
  });
}

const accountId = z.string({ required_error: CHOOSE_ACCOUNT }).trim().min(1, CHOOSE_ACCOUNT);
const note = z.string().trim().max(200, 'Note is too long').default('');

export const cashOpeningInput = z.object({
  balances: z
    .array(z.object({ accountId, counted: rupees(0, 'Enter the balance, 0 or more') }))
    .min(1, 'Enter at least one balance'),
  note,
});

export const cashCountInput = z.object({ accountId, counted: rupees(0, 'Enter the amount, 0 or more'), note });

const OWNER_TYPES = ['owner_out', 'owner_in'] as const satisfies readonly (typeof CASH_ENTRY_TYPES)[number][];

export const ownerCashInput = z.object({
  type: z.enum(OWNER_TYPES),
  accountId,
  amount: rupees(100, 'Enter an amount above 0'),
  note,
});

export const cashMoveInput = z.object({
  fromAccountId: accountId,
  toAccountId: accountId,
  amount: rupees(100, 'Enter an amount above 0'),
  note,
});

export type CashOpeningInput = z.input<typeof cashOpeningInput>;
export type CashCountInput = z.input<typeof cashCountInput>;
export type OwnerCashInput = z.input<typeof ownerCashInput>;
export type CashMoveInput = z.input<typeof cashMoveInput>;
