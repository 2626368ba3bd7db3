// The expiry field of every stock form: a stored expiry value, so the last day of a month at
// 00:00 UTC (forms turn the typed MM/YYYY into it with expiryOfMonth).
import { z } from 'zod';

import { expiryOfMonth } from './expiry';

const NOT_A_NUMBER = 'Enter the expiry as MM/YYYY, e.g. 03/2027';
const NOT_WHOLE = 'Enter a valid expiry date';
const NOT_MONTH_END = 'Expiry must be the last day of a month';

function isMonthEnd(value: number): boolean {
  if (!Number.isSafeInteger(value)) return false;
  const date = new Date(value);
  return value === expiryOfMonth(date.getUTCMonth() + 1, date.getUTCFullYear());
}

export const expiryInput = z
  .number({ required_error: NOT_A_NUMBER, invalid_type_error: NOT_A_NUMBER })
  .superRefine((value, issues) => {
    // One text per value: a fraction is not also told it is not a month end.
    if (!Number.isInteger(value)) issues.addIssue({ code: z.ZodIssueCode.custom, message: NOT_WHOLE });
    else if (!isMonthEnd(value)) issues.addIssue({ code: z.ZodIssueCode.custom, message: NOT_MONTH_END });
  });
